#pragma once
#include "Core.h"

#include <QObject>

class QTimer;

// A timer with the classic semantics: a tick is a queued message, at most one pending per
// timer, delivered by whichever message loop runs, and it may re-enter a handler of the same
// timer that still waits in a nested pump. Enabled := true on a stopped timer starts the
// interval afresh; assigning the value it already has changes nothing.
class TTimer : public QObject, public TComponent {
    Q_OBJECT
  public:
    explicit TTimer(TComponent* AOwner);
    ~TTimer() override;
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool on);
    unsigned Interval() const { return interval_; }
    void SetInterval(unsigned ms); // restarts a running timer
    TNotifyEvent OnTimer;

  protected:
    bool event(QEvent* e) override;

  private:
    void Due();
    QTimer* timer_;
    bool enabled_ = true;
    unsigned interval_ = 1000;
    bool pending_ = false;
    unsigned generation_ = 0;
};
