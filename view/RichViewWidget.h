#pragma once
// The widget behind TRichView: draws the laid-out rows it can see, scrolls in steps of a
// settable number of pixels and selects text with the mouse.
#include "view/RichLayout.h"

#include <QAbstractScrollArea>
#include <QMargins>

class QScrollBar;

class RichViewWidget : public QAbstractScrollArea {
    Q_OBJECT
  public:
    explicit RichViewWidget(QWidget* parent = nullptr);

    RichLayout& doc() { return doc_; }
    const RichLayout& doc() const { return doc_; }

    void setStyleTable(const TRVStyle* style);
    void setMargins(int left, int right, int top, int bottom);
    const TRVStyle* styleTable() const { return style_; }
    int leftMargin() const { return left_; }
    int rightMargin() const { return right_; }
    int topMargin() const { return top_; }
    int bottomMargin() const { return bottom_; }

    void formatNow(); // lays out new items and fits the scroll range to the text
    void paintNow();  // what changed is drawn at the event loop's next pass
    void clearAll();

    int scrollPos() const; // in steps
    int scrollMax() const;
    void scrollTo(int steps);
    void setStep(int pixels);
    int step() const { return step_; }
    int scrollPixels() const; // offset of the viewport's top in the text, in pixels

    bool hasSelection() const { return anchor_ != caret_; }
    std::string selectedText() const;
    void selectAll();
    void copySelection() const;

  protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;

  private:
    int viewWidth() const; // of the viewport, also before the widget is first laid out
    int viewHeight() const;
    void measureChrome(); // the scroll bar's width and the frame's margins
    void refit();
    void fitScrollRange();
    RVPos hit(QPoint viewportPos) const;
    void drawRow(QPainter& p, int rowIndex, int yTop, RVPos selA, RVPos selB);
    void markDirty(const QRect& r); // to be drawn at the event loop's next pass
    void markAllDirty();
    void forgetAsked();

    RichLayout doc_;
    const TRVStyle* style_ = nullptr;
    int left_ = 5, right_ = 5, top_ = 5, bottom_ = 5;
    int step_ = 10;
    RVPos anchor_, caret_;
    bool dragging_ = false;
    QScrollBar* bar_;           // the vertical one, always shown
    int barWidth_ = 0;          // of the vertical scroll bar, asked on resize and style change
    QMargins margins_;          // the frame's, asked likewise
    bool movedUndrawn_ = false; // pixels were moved by a scroll since the last drawing
    bool allDirty_ = false;     // the whole viewport waits to be drawn
    QRect lastAsked_;           // the last part asked to be drawn, while it waits
    int shownPixels_ = 0;       // the scroll offset the viewport's pixels were drawn at
};
