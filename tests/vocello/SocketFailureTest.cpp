// Every request against a loopback port that refuses connections: the report texts, the busy
// flag cleared last, the timers switched back on, and silence while closing.
#include "VocelloFixture.h"
#include "tests/harness/ConnectedFailures.h"

#include <algorithm>
#include <tuple>

namespace vtest {
namespace {

const std::string kCaption = "Vocello 1.0.0   Release 20 Novembre 2005";

struct FailureRow {
    const char* name;
    void (*invoke)(TForm1*);
    std::vector<std::string> texts; // the reports, in order
    bool* busy;                     // the flag the handler holds
    TTimer* TForm1::*timer;         // the timer it switches back on, if any
    std::string caption;            // the caption afterwards
};

const FailureRow kFailures[] = {
    {"Login",
     [](TForm1* f) { f->Button1->Click(); },
     {" Login : Impossibile Raggiungere l'host"},
     &NMHTTP1Busy,
     nullptr,
     kCaption},
    {"Logout",
     [](TForm1* f) { f->Button2->Click(); },
     {"Logout :Impossibile Raggiungere l'host"},
     &NMHTTP1Busy,
     nullptr,
     "Log OUT Failed"},
    {"Refresh",
     [](TForm1* f) { Handle([f] { f->Timer3Timer(f->Timer3); }); },
     {" Refresh :Impossibile Raggiungere l'host"},
     &NMHTTP3Busy,
     &TForm1::Timer3,
     kCaption},
    {"UserList",
     [](TForm1* f) { Handle([f] { f->Timer1Timer(f->Timer1); }); },
     {"Userlist : Impossibile Raggiungere l'host"},
     &NMHTTP2Busy,
     &TForm1::Timer1,
     kCaption},
    {"CommandPoll",
     [](TForm1* f) { Handle([f] { f->Timer4Timer(f->Timer4); }); },
     {" Polling : Impossibile Raggiungere l'host"},
     &NMHTTP1Busy,
     &TForm1::Timer4,
     kCaption},
    {"Call",
     [](TForm1* f) { f->ListBox1->DblClick(); },
     {"Impossibile Raggiungere l'host", "SendCmd :Impossibile Raggiungere l'host"},
     &NMHTTP1Busy,
     nullptr,
     "Call Failed"},
};

class SocketFailure : public VocelloTest, public testing::WithParamInterface<FailureRow> {
  protected:
    void Arrange() {
        ServerBaseAddress = refusing.BaseAddress();
        LogIn();
        form->ListBox1->Items.Add("beta");
        form->ListBox1->SetItemIndex(0);
    }
    harness::RefusingPort refusing;
};

TEST_P(SocketFailure, ReportsWhileTheFlagIsStillHeldThenClearsIt) {
    const FailureRow& row = GetParam();
    Arrange();
    std::vector<bool> busyWhileOpen;
    boxes.WhileOpen([&] { busyWhileOpen.push_back(*row.busy); });

    row.invoke(form);

    std::vector<Box> expected;
    for (const std::string& text : row.texts)
        expected.push_back({"Errore Socket", text});
    EXPECT_EQ(boxes.Boxes(), expected);
    EXPECT_EQ(busyWhileOpen, std::vector<bool>(row.texts.size(), true));
    EXPECT_FALSE(*row.busy);
    if (row.timer)
        EXPECT_TRUE((form->*row.timer)->Enabled());
    EXPECT_EQ(form->Caption(), row.caption);
    EXPECT_TRUE(LoggedIn);
    EXPECT_EQ(OwnName, "alfa");
    EXPECT_EQ(form->ListBox1->Items.Count(), 1);
}

TEST_P(SocketFailure, ShowsNothingWhileClosing) {
    const FailureRow& row = GetParam();
    Arrange();
    ClosingFlag = true;
    row.invoke(form);
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_FALSE(*row.busy);
    if (row.timer)
        EXPECT_TRUE((form->*row.timer)->Enabled());
    EXPECT_EQ(form->Caption(), row.caption);
}

INSTANTIATE_TEST_SUITE_P(Handlers, SocketFailure, testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// While a report is open the timer runs again but its ticks find the flag set and skip, so an
// unreachable server shows one box at a time.
struct TickRow {
    const char* name;
    void (TForm1::*tick)(TObject*);
    const char* text;
    TTimer* TForm1::*timer;
    TNMHTTP* TForm1::*http;
    const char* script;
    bool* busy;
};

void PrintTo(const TickRow& row, std::ostream* os) {
    *os << row.name;
}

const TickRow kTicks[] = {
    {"UserList", &TForm1::Timer1Timer, "Userlist : Impossibile Raggiungere l'host", &TForm1::Timer1,
     &TForm1::NMHTTP2, "userlst.php", &NMHTTP2Busy},
    {"CommandPoll", &TForm1::Timer4Timer, " Polling : Impossibile Raggiungere l'host",
     &TForm1::Timer4, &TForm1::NMHTTP1, "pop_cmd.php", &NMHTTP1Busy},
    {"Refresh", &TForm1::Timer3Timer, " Refresh :Impossibile Raggiungere l'host", &TForm1::Timer3,
     &TForm1::NMHTTP3, "refresh.php", &NMHTTP3Busy},
};

class OneBoxAtATime : public VocelloTest, public testing::WithParamInterface<TickRow> {};

TEST_P(OneBoxAtATime, TicksDuringTheReportDoNothing) {
    const TickRow& row = GetParam();
    harness::RefusingPort refusing;
    ServerBaseAddress = refusing.BaseAddress();
    LogIn();
    auto tick = [this, &row] { Handle([this, &row] { (form->*row.tick)(nullptr); }); };
    boxes.WhileOpen([&] {
        tick();
        tick();
    });
    tick();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    // Once the box is closed the next tick asks again.
    boxes.WhileOpen(nullptr);
    tick();
    EXPECT_EQ(boxes.Boxes(),
              (std::vector<Box>{{"Errore Socket", row.text}, {"Errore Socket", row.text}}));
}

INSTANTIATE_TEST_SUITE_P(Timers, OneBoxAtATime, testing::ValuesIn(kTicks),
                         [](const auto& info) { return std::string(info.param.name); });

// The same for a request that fails after it got connected, whose disconnect event has cleared
// the flag before the report: the timer ticks every 20 ms while each box stays open 300 ms.
class ConnectedFailureOneBox
    : public VocelloTest,
      public testing::WithParamInterface<std::tuple<TickRow, harness::ConnectedFailure>> {};

TEST_P(ConnectedFailureOneBox, OneReportAtATimeAndTheTimerGoesOnAfterIt) {
    const auto& [row, failure] = GetParam();
    srv.Reply(row.script, failure.response);
    (form->*row.http)->TimeOut = failure.timeOut;
    LogIn();
    int mostOpen = 0;
    std::vector<bool> busyWhileOpen;
    boxes.SetPolicy(BoxCloser::AfterMs(300));
    boxes.WhileOpen([&] {
        mostOpen = std::max(mostOpen, BoxCloser::OpenCount());
        busyWhileOpen.push_back(*row.busy);
        if (mostOpen > 1)
            LoggedIn = false; // boxes pile up: let them unwind and fail below
    });
    TTimer* timer = form->*row.timer;
    timer->SetInterval(20);
    timer->SetEnabled(true);
    ASSERT_TRUE(harness::PumpUntil([&] { return boxes.Count() >= 3 || !LoggedIn; }, 20000));
    LoggedIn = false; // the ticks from now on do nothing
    ASSERT_TRUE(harness::PumpUntil([&] { return !*row.busy && BoxCloser::OpenCount() == 0; }));

    EXPECT_EQ(mostOpen, 1);
    EXPECT_EQ(busyWhileOpen, std::vector<bool>(busyWhileOpen.size(), true));
    const auto scripts = srv.Scripts();
    const auto requests = std::count(scripts.begin(), scripts.end(), row.script);
    EXPECT_EQ(requests, std::ptrdiff_t(scripts.size()));
    EXPECT_EQ(boxes.Boxes(), std::vector<Box>(std::size_t(requests), {"Errore Socket", row.text}));
    EXPECT_EQ((form->*row.http)->LastErrorNo(), failure.errorNo);
    EXPECT_TRUE(timer->Enabled());
}

INSTANTIATE_TEST_SUITE_P(Timers, ConnectedFailureOneBox,
                         testing::Combine(testing::ValuesIn(kTicks),
                                          testing::ValuesIn(harness::kConnectedFailures)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    std::get<1>(info.param).name;
                         });

} // namespace
} // namespace vtest
