/*
 * Waits by running the Qt event loop and asking the condition again after each pass; PumpFor is
 * the same wait with elapsed time as its condition.
 */
#include "Pump.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

bool PumpUntil(const std::function<bool()>& done, int limitMs) {
    QElapsedTimer clock;
    clock.start();
    QTimer wake; // keeps WaitForMoreEvents from sleeping past the limit
    wake.start(2);
    while (!done()) {
        if (clock.elapsed() > limitMs)
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void PumpFor(int ms) {
    QElapsedTimer clock;
    clock.start();
    // The extra second keeps the limit from ending the wait early.
    PumpUntil([&] { return clock.elapsed() >= ms; }, ms + 1000);
}
