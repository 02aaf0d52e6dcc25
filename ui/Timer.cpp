#include "ui/Timer.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

namespace {
const QEvent::Type TickEventType = QEvent::Type(QEvent::registerEventType());

// A queued tick; it carries the generation it was posted in so that a tick posted before the
// timer was switched off or restarted is dropped on arrival.
class TickEvent : public QEvent {
  public:
    explicit TickEvent(unsigned generation) : QEvent(TickEventType), generation(generation) {}
    unsigned generation;
};
} // namespace

TTimer::TTimer(TComponent* AOwner)
    : QObject(nullptr), TComponent(AOwner), timer_(new QTimer(this)) {
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, [this] { Due(); });
    timer_->start(int(interval_));
}

TTimer::~TTimer() {
    timer_->stop();
}

void TTimer::Due() {
    // QTimer keeps running; we only queue one tick at a time, delivered by whatever loop runs.
    if (pending_) {
        // Still queued: a loop nested in the handler of an earlier queued event may not look at
        // the queue again until something new is queued, so tell it to.
        if (auto* dispatcher = QAbstractEventDispatcher::instance())
            dispatcher->wakeUp();
        return;
    }
    pending_ = true;
    QCoreApplication::postEvent(this, new TickEvent(generation_));
}

bool TTimer::event(QEvent* e) {
    if (e->type() != TickEventType)
        return QObject::event(e);
    if (static_cast<TickEvent*>(e)->generation != generation_ || !enabled_)
        return true;
    // Cleared before the handler runs, so a nested pump inside it can take the next tick.
    pending_ = false;
    if (OnTimer)
        Guarded([this] { OnTimer(this); });
    return true;
}

void TTimer::SetEnabled(bool on) {
    if (on == enabled_)
        return;
    enabled_ = on;
    ++generation_;
    pending_ = false;
    if (on && interval_ > 0)
        timer_->start(int(interval_));
    else
        timer_->stop();
}

void TTimer::SetInterval(unsigned ms) {
    if (ms == interval_)
        return;
    interval_ = ms;
    ++generation_;
    pending_ = false;
    if (enabled_ && interval_ > 0)
        timer_->start(int(interval_));
    else
        timer_->stop();
}
