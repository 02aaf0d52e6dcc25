// What goes on while a Get waits: timers, clicks, aborts, other Gets, the component's end.
#include "Fetch.h"
#include "tests/harness/ScriptedServer.h"
#include "ui/Application.h"
#include "ui/Controls.h"
#include "ui/Timer.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>

using harness::Response;
using harness::ScriptedServer;
using Strings = std::vector<std::string>;

namespace {

// A timer that runs `step` at each tick until it returns true, then stops.
std::unique_ptr<TTimer> Until(std::function<bool()> step, unsigned ms = 5) {
    auto t = std::make_unique<TTimer>(nullptr);
    t->SetInterval(ms);
    TTimer* raw = t.get();
    t->OnTimer = [raw, step](TObject*) {
        if (step())
            raw->SetEnabled(false);
    };
    return t;
}

bool Logged(const EventLog& log, const std::string& entry) {
    return std::find(log.entries.begin(), log.entries.end(), entry) != log.entries.end();
}

// A user's click, queued like one: press and release posted to the button's widget.
void PostClick(QWidget* w) {
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    const QPointF global = w->mapToGlobal(at);
    QCoreApplication::postEvent(w, new QMouseEvent(QEvent::MouseButtonPress, at, global,
                                                   Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(w, new QMouseEvent(QEvent::MouseButtonRelease, at, global,
                                                   Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
}

struct AbortCase {
    const char* name;
    bool connected; // the abort comes during the transfer, or while connecting
    std::string outcome;
    Strings events;
    int errorNo;
};
void PrintTo(const AbortCase& c, std::ostream* os) {
    *os << c.name;
}

class AbortTest : public testing::TestWithParam<AbortCase> {};

// An abort from a timer tick: the waiting Get raises, and the next Get is not affected, not
// even after a connect that hung.
TEST_P(AbortTest, RunningGetGivesUpAndTheNextOneWorks) {
    const AbortCase& c = GetParam();
    ScriptedServer srv;
    harness::BlackholeListener blackhole;
    TNMHTTP http(nullptr);
    EventLog log;
    log.Watch(http);
    srv.Hold("pop.php");
    srv.Reply("pop.php", 200, "12#never#");
    // Connected: abort once the server has the request. Connecting: abort at the first tick.
    auto timer = std::make_unique<TTimer>(nullptr);
    timer->SetInterval(10);
    timer->OnTimer = [&](TObject*) {
        if (c.connected && srv.Requests().empty())
            return;
        timer->SetEnabled(false);
        log.Add("abort");
        http.Abort();
    };
    const std::string address =
        c.connected ? srv.BaseAddress() + "pop.php" : blackhole.BaseAddress() + "pop.php";
    EXPECT_EQ(Fetch(http, address, &log), c.outcome);
    Strings want = c.events;
    want.push_back("returned " + c.outcome);
    EXPECT_EQ(log.entries, want);
    EXPECT_EQ(http.LastErrorNo(), c.errorNo);

    log.entries.clear();
    srv.Release();
    srv.Reply("pop.php", 200, "13#x#");
    EXPECT_EQ(Fetch(http, srv.BaseAddress() + "pop.php", &log), "ok");
    EXPECT_EQ(http.Body, "13#x#");
    EXPECT_EQ(log.entries, (Strings{"connect", "disconnect", "returned ok"}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, AbortTest,
    testing::Values(AbortCase{"DuringTransfer",
                              true,
                              "EAbortError",
                              {"connect", "abort", "disconnect"},
                              WSAECONNABORTED},
                    AbortCase{"WhileConnecting", false, "ESockError", {"abort"}, WSAEINTR}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(Abort, WithNothingRunningDoesNothing) {
    ScriptedServer srv;
    TNMHTTP http(nullptr);
    EventLog log;
    log.Watch(http);
    http.Abort();
    EXPECT_EQ(http.LastErrorNo(), 0);
    srv.Reply("pop.php", 200, "1#");
    EXPECT_EQ(Fetch(http, srv.BaseAddress() + "pop.php", &log), "ok");
    http.Abort(); // after the end: still nothing
    EXPECT_EQ(log.entries, (Strings{"connect", "disconnect", "returned ok"}));
    EXPECT_EQ(http.LastErrorNo(), 0);
}

// Ticks and a click are handled while the reply is held back; the click lets it go.
TEST(WhileWaiting, TimersAndClicksAreHandled) {
    ScriptedServer srv;
    srv.Hold("pop.php");
    srv.Reply("pop.php", 200, "7#a#");
    TNMHTTP http(nullptr);
    TButton button(nullptr);
    button.Widget()->resize(80, 30);
    button.Widget()->show();
    int ticks = 0;
    bool clicked = false;
    button.OnClick = [&](TObject*) {
        clicked = true;
        srv.Release();
    };
    TTimer timer(nullptr);
    timer.SetInterval(5);
    timer.OnTimer = [&](TObject*) {
        if (++ticks == 3)
            PostClick(button.Widget());
    };
    EXPECT_EQ(Fetch(http, srv.BaseAddress() + "pop.php"), "ok");
    EXPECT_TRUE(clicked);
    EXPECT_GE(ticks, 3);
    EXPECT_EQ(http.Body, "7#a#");
}

// Two components, one Get inside the other's wait; whichever reply comes first, each Get
// returns only once its own request ended, and the outer one only after the inner one.
struct NestCase {
    const char* name;
    bool outerFirst; // the outer reply comes while the inner Get still waits
    Strings events;
};
void PrintTo(const NestCase& c, std::ostream* os) {
    *os << c.name;
}

class NestedGetTest : public testing::TestWithParam<NestCase> {};

TEST_P(NestedGetTest, EachGetEndsWithItsOwnRequest) {
    const NestCase& c = GetParam();
    ScriptedServer srv;
    srv.Hold("outer.php");
    srv.Hold("inner.php");
    srv.Reply("outer.php", 200, "outer");
    srv.Reply("inner.php", 200, "inner");
    TNMHTTP outer(nullptr), inner(nullptr);
    EventLog log;
    log.Watch(outer, "A ");
    log.Watch(inner, "B ");
    // The inner Get starts from a tick during the outer wait. Once both requests are held,
    // the first reply goes; the second goes when the first one's request has ended.
    // A tick may come again while the inner Get waits inside the first one: start once.
    bool started = false;
    auto start = Until([&] {
        if (srv.Requests().empty() || started)
            return started;
        started = true;
        Fetch(inner, srv.BaseAddress() + "inner.php", &log, "B ");
        return true;
    });
    const std::string first = c.outerFirst ? "outer.php" : "inner.php";
    const std::string second = c.outerFirst ? "inner.php" : "outer.php";
    const std::string firstDone = c.outerFirst ? "A disconnect" : "B returned ok";
    int step = 0;
    auto release = Until([&] {
        if (step == 0 && srv.HeldCount() == 2) {
            srv.Release(first);
            step = 1;
        } else if (step == 1 && Logged(log, firstDone)) {
            srv.Release(second);
            return true;
        }
        return false;
    });
    EXPECT_EQ(Fetch(outer, srv.BaseAddress() + "outer.php", &log, "A "), "ok");
    EXPECT_EQ(outer.Body, "outer");
    EXPECT_EQ(inner.Body, "inner");
    EXPECT_EQ(log.entries, c.events);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NestedGetTest,
    testing::Values(NestCase{"InnerReplyFirst",
                             false,
                             {"A connect", "B connect", "B disconnect", "B returned ok",
                              "A disconnect", "A returned ok"}},
                    NestCase{"OuterReplyFirst",
                             true,
                             {"A connect", "B connect", "A disconnect", "B disconnect",
                              "B returned ok", "A returned ok"}}),
    [](const auto& i) { return std::string(i.param.name); });

// A component whose request ended while its Get waits for a nested handler is free again:
// its OnDisconnect has run, so a handler may start the next request on it meanwhile.
TEST(WhileWaiting, ComponentFreeAgainOnceItsRequestEnded) {
    ScriptedServer srv;
    srv.Hold("outer.php");
    srv.Hold("inner.php");
    srv.Reply("outer.php", 500, "outer");
    srv.Reply("inner.php", 200, "inner");
    srv.Reply("again.php", 200, "again");
    TNMHTTP a(nullptr), b(nullptr);
    EventLog log;
    log.Watch(a, "A ");
    log.Watch(b, "B ");
    bool started = false;
    auto start = Until([&] {
        if (srv.Requests().empty() || started)
            return started;
        started = true;
        Fetch(b, srv.BaseAddress() + "inner.php", &log, "B ");
        return true;
    });
    int step = 0;
    auto drive = Until([&] {
        if (step == 0 && srv.HeldCount() == 2) {
            srv.Release("outer.php");
            step = 1;
        } else if (step == 1 && Logged(log, "A disconnect")) {
            step = 2;
            Fetch(a, srv.BaseAddress() + "again.php", &log, "A again ");
            log.Add("A again got " + std::to_string(a.StatusCode) + " " + a.Body);
            srv.Release("inner.php");
            return true;
        }
        return false;
    });
    EXPECT_EQ(Fetch(a, srv.BaseAddress() + "outer.php", &log, "A "), "ok");
    EXPECT_EQ(log.entries, (Strings{"A connect", "B connect", "A disconnect", "A connect",
                                    "A disconnect", "A again returned ok", "A again got 200 again",
                                    "B disconnect", "B returned ok", "A returned ok"}));
    // Each Get returns with its own request's reply, whatever ran on the component meanwhile.
    EXPECT_EQ(a.StatusCode, 500);
    EXPECT_EQ(a.Body, "outer");
    EXPECT_EQ(b.Body, "inner");
}

// Once the application is terminated every waiting Get ends at once, however deeply nested
// and however long its TimeOut, and a new Get sends nothing.
class Terminated : public testing::Test {
  protected:
    void TearDown() override { Application->ResetTerminated(); }
};

TEST_F(Terminated, WaitingGetsEndAtOnce) {
    ScriptedServer srv;
    srv.SetDefault(Response::Silent());
    TNMHTTP outer(nullptr), inner(nullptr);
    EventLog log;
    bool started = false;
    std::string innerOutcome;
    auto start = Until([&] {
        if (srv.Requests().empty() || started)
            return started;
        started = true;
        innerOutcome = Fetch(inner, srv.BaseAddress() + "inner.php", &log, "B ");
        return true;
    });
    auto terminate = Until([&] {
        if (srv.Requests().size() < 2)
            return false;
        log.Add("terminate");
        Application->Terminate();
        return true;
    });
    // A safety net, not a measurement: what still waits after 3 s is let go.
    bool stillWaiting = false;
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, [&] {
        stillWaiting = true;
        inner.Abort();
        outer.Abort();
    });
    safety.start(3000);
    EXPECT_EQ(Fetch(outer, srv.BaseAddress() + "outer.php", &log, "A "), "EAbortError");
    EXPECT_EQ(innerOutcome, "EAbortError");
    EXPECT_FALSE(stillWaiting);
    ASSERT_EQ(log.entries.size(), 3u);
    EXPECT_EQ(log.entries[0], "terminate");
    EXPECT_EQ(log.entries[1], "B returned EAbortError");
    EXPECT_EQ(log.entries[2], "A returned EAbortError");
}

TEST_F(Terminated, ANewGetSendsNothing) {
    ScriptedServer srv;
    TNMHTTP http(nullptr);
    EventLog log;
    log.Watch(http);
    Application->Terminate();
    EXPECT_EQ(Fetch(http, srv.BaseAddress() + "pop.php", &log), "EAbortError");
    harness::PumpFor(20);
    EXPECT_EQ(srv.Connections(), 0);
    EXPECT_EQ(log.entries, (Strings{"returned EAbortError"}));
}

// A second Get on a component whose Get still waits fails at once and leaves the first alone.
TEST(WhileWaiting, SecondGetOnTheSameComponentFails) {
    ScriptedServer srv;
    srv.Hold("pop.php");
    srv.Reply("pop.php", 200, "1#a#");
    TNMHTTP http(nullptr);
    std::string inner;
    auto timer = Until([&] {
        if (!inner.empty())
            return true;
        if (srv.Requests().empty())
            return false;
        inner = Fetch(http, srv.BaseAddress() + "pop.php");
        srv.Release();
        return true;
    });
    EXPECT_EQ(Fetch(http, srv.BaseAddress() + "pop.php"), "ok");
    EXPECT_EQ(inner, "ESockError");
    EXPECT_EQ(http.LastErrorNo(), WSAEINPROGRESS);
    EXPECT_EQ(http.Body, "1#a#");
    EXPECT_EQ(srv.Requests().size(), 1u);
}

// The component freed from a handler while its Get waits (a form that closes): the Get
// raises without touching the freed object, and no event of it runs any more.
TEST(WhileWaiting, ComponentFreedDuringGet) {
    ScriptedServer srv;
    srv.Hold("pop.php");
    auto* http = new TNMHTTP(nullptr);
    EventLog log;
    log.Watch(*http);
    auto timer = Until([&] {
        if (srv.Requests().empty())
            return false;
        delete http;
        log.Add("freed");
        return true;
    });
    const int level = QThread::currentThread()->loopLevel();
    EXPECT_THROW(http->Get(srv.BaseAddress() + "pop.php"), EAbortError);
    EXPECT_EQ(QThread::currentThread()->loopLevel(), level);
    EXPECT_EQ(log.entries, (Strings{"connect", "freed"}));
}

} // namespace
