#pragma once
// A vertical scroll bar drawn as plain bevelled boxes. The view's range grows with every
// line, so the bar is redrawn with almost every paint; the platform styles spend hundreds of
// microseconds on that, this one a few. Behaviour (arrows, paging, dragging) is QScrollBar's.
#include <QScrollBar>

class RVScrollBar : public QScrollBar {
  public:
    explicit RVScrollBar(QWidget* parent = nullptr) : QScrollBar(Qt::Vertical, parent) {}

  protected:
    void paintEvent(QPaintEvent* e) override;
    // The range grows with every line: one request to be drawn stands for all the changes
    // until the drawing, which shows the latest of them.
    void sliderChange(SliderChange change) override;

  private:
    bool drawPending_ = false;
};
