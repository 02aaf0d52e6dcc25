#pragma once
// The widgets behind the controls (private to ui/). They forward the user's actions to the
// owning control's handlers, each under the guard.
#include "ui/Controls.h"

#include <QLineEdit>
#include <QListWidget>
#include <QToolButton>
#include <QWidget>

class EditWidget : public QLineEdit {
  public:
    explicit EditWidget(TEdit* owner);
    int maxTyped = 0;
    bool autoSelect = true;
    QStyle* passwordStyle = nullptr; // owned as a child; set by SetPasswordChar

  protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

  private:
    void CutPasteToLimit(const QString& edited);
    TEdit* owner_;
    bool keptWhileInactive_ = false; // lost the focus only because its window was deactivated
    QString before_;                 // the text before the user's last edit
};

class ListWidget : public QListWidget {
  public:
    explicit ListWidget(TListBox* owner) : owner_(owner) {}
    int itemHeight = 0;

  protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

  private:
    TListBox* owner_;
};

class ImageWidget : public QWidget {
  public:
    explicit ImageWidget(TImage* owner) : owner_(owner) {}
    QPixmap picture;

  protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

  private:
    TImage* owner_;
    bool pressed_ = false;
};

class SpeedButtonWidget : public QToolButton {
  public:
    SpeedButtonWidget() { setFocusPolicy(Qt::NoFocus); }
};
