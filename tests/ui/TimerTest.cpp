#include "ui/Timer.h"

#include "Pump.h"
#include "ui/Application.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Makes the timer's underlying clock fall due now, as if its interval had just run out,
// without waiting: the tick it queues is then delivered by whatever loop runs next.
void FallDue(TTimer& t) {
    QTimer* clock = t.findChild<QTimer*>();
    ASSERT_NE(clock, nullptr);
    ASSERT_TRUE(QMetaObject::invokeMethod(clock, "timeout", Qt::DirectConnection));
}

void PumpPasses(int n) {
    for (int i = 0; i < n; ++i)
        Application->ProcessMessages();
}

TEST(Timer, FallingDueTwiceBeforeDeliveryGivesOneTick) {
    TTimer t(nullptr);
    t.SetInterval(600000); // only FallDue makes it tick
    int ticks = 0;
    t.OnTimer = [&](TObject*) { ++ticks; };
    for (int i = 0; i < 5; ++i)
        FallDue(t);
    PumpPasses(20);
    EXPECT_EQ(ticks, 1);
    FallDue(t); // once delivered, the next one queues again
    PumpPasses(20);
    EXPECT_EQ(ticks, 2);
}

// Two ticks queued together; the first one's handler switches its timer off and waits in a
// nested loop (a request). The second timer's ticks still come inside that wait.
TEST(Timer, ATickQueuedBehindAWaitingHandlerComesInItsLoop) {
    TTimer first(nullptr), second(nullptr);
    first.SetInterval(600000);
    second.SetInterval(20);
    int ticksInWait = 0;
    bool waiting = false;
    first.OnTimer = [&](TObject*) {
        first.SetEnabled(false);
        waiting = true;
        QEventLoop wait;
        QTimer::singleShot(300, &wait, &QEventLoop::quit);
        wait.exec();
        waiting = false;
    };
    second.OnTimer = [&](TObject*) { ticksInWait += waiting ? 1 : 0; };
    FallDue(first);
    FallDue(second);
    ASSERT_TRUE(PumpUntil([&] { return !first.Enabled() && !waiting; }));
    EXPECT_GE(ticksInWait, 2);
}

TEST(Timer, TicksOnlyFromARunningLoop) {
    TTimer t(nullptr);
    t.SetInterval(1);
    int ticks = 0;
    t.OnTimer = [&](TObject*) { ++ticks; };
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(ticks, 0);
    EXPECT_TRUE(PumpUntil([&] { return ticks > 0; }));
}

TEST(Timer, StallCollapsesIntoOneTick) {
    TTimer t(nullptr);
    t.SetInterval(100);
    int ticks = 0;
    t.OnTimer = [&](TObject*) { ++ticks; };
    std::this_thread::sleep_for(std::chrono::milliseconds(450)); // four intervals, no pump
    ASSERT_TRUE(PumpUntil([&] { return ticks > 0; }));
    PumpPasses(5);
    EXPECT_EQ(ticks, 1);
}

TEST(Timer, TickReentersAHandlerStillInANestedPump) {
    TTimer t(nullptr);
    t.SetInterval(2);
    int depth = 0, maxDepth = 0, calls = 0;
    t.OnTimer = [&](TObject*) {
        ++calls;
        ++depth;
        maxDepth = std::max(maxDepth, depth);
        if (calls == 1) // the first tick waits in a pump, as a blocking request does
            PumpUntil([&] { return calls >= 3; }, 5000);
        --depth;
    };
    ASSERT_TRUE(PumpUntil([&] { return calls >= 3; }));
    EXPECT_GE(maxDepth, 2);
}

TEST(Timer, SwitchingOffDropsAQueuedTick) {
    TTimer t(nullptr);
    t.SetInterval(600000);
    int ticks = 0;
    t.OnTimer = [&](TObject*) { ++ticks; };
    FallDue(t);
    t.SetEnabled(false);
    t.SetEnabled(true);
    PumpPasses(20);
    EXPECT_EQ(ticks, 0);
}

TEST(Timer, SettingTheValueItHasChangesNothing) {
    TTimer t(nullptr);
    t.SetInterval(600000);
    int ticks = 0;
    t.OnTimer = [&](TObject*) { ++ticks; };
    FallDue(t);
    t.SetEnabled(true); // already on: the queued tick stays
    t.SetInterval(600000);
    PumpPasses(20);
    EXPECT_EQ(ticks, 1);

    t.SetEnabled(false);
    FallDue(t); // a stopped timer's clock queues nothing that arrives
    t.SetEnabled(false);
    PumpPasses(20);
    EXPECT_EQ(ticks, 1);
}

TEST(Timer, SwitchedOffTimerNeverTicks) {
    TTimer t(nullptr);
    t.SetInterval(1);
    t.SetEnabled(false);
    int ticks = 0;
    t.OnTimer = [&](TObject*) { ++ticks; };
    PumpFor(30);
    EXPECT_EQ(ticks, 0);
    EXPECT_FALSE(t.Enabled());
}

// Order, not time: the timer switched on again at 290 ms must run its whole 300 ms afresh,
// so a 150 ms reference timer started at the same moment ticks first.
TEST(Timer, SwitchingOnStartsTheIntervalAfresh) {
    std::vector<std::string> order;
    TTimer a(nullptr);
    a.SetInterval(300);
    a.SetEnabled(false);
    a.OnTimer = [&](TObject*) {
        order.push_back("a");
        a.SetEnabled(false);
    };
    std::this_thread::sleep_for(std::chrono::milliseconds(290));
    a.SetEnabled(true);
    TTimer reference(nullptr);
    reference.SetInterval(150);
    reference.OnTimer = [&](TObject*) {
        order.push_back("reference");
        reference.SetEnabled(false);
    };
    ASSERT_TRUE(PumpUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<std::string>{"reference", "a"}));
}

TEST(Timer, AnExceptionInTheHandlerLeavesTheTimerTicking) {
    TTimer t(nullptr);
    t.SetInterval(600000);
    int ticks = 0;
    std::vector<AnsiString> boxes;
    SetMessageBoxObserver([&](const AnsiString&, const AnsiString& text) {
        boxes.push_back(text);
        QTimer::singleShot(0, [] {
            if (QWidget* w = QApplication::activeModalWidget())
                w->close();
        });
    });
    t.OnTimer = [&](TObject*) {
        ++ticks;
        throw std::runtime_error("tick failed");
    };
    FallDue(t);
    ASSERT_TRUE(PumpUntil([&] { return ticks == 1 && !QApplication::activeModalWidget(); }));
    FallDue(t);
    ASSERT_TRUE(PumpUntil([&] { return ticks == 2 && !QApplication::activeModalWidget(); }));
    SetMessageBoxObserver(nullptr);
    EXPECT_EQ(boxes, (std::vector<AnsiString>{"tick failed", "tick failed"}));
    EXPECT_TRUE(t.Enabled());
}

} // namespace
