// The poll: request form, reply handling, the cursor, the wait loop and its failures.
#include "tests/harness/ConnectedFailures.h"
#include "tests/pop/PopFixture.h"
#include "ui/Application.h"

#include <QTimer>
#include <algorithm>

namespace {

// Lines that end in a code, so that their text shows in the view.
const std::string A = "a" + Sec + "0";
const std::string B = "b" + Sec + "0";
const std::string X = "x" + Sec + "0";

// One row: the cursor before a poll, the reply it gets, and what cursor, view and message boxes
// must look like afterwards.
struct Reply {
    const char* name;
    std::int32_t cursorBefore;
    // The text before the first # is the serial, and each later # closes one line. "12#a..#b..#"
    // therefore gives two lines, while the same body without its last # gives only the first, as
    // the rest is dropped.
    std::string body;
    int status;
    // The cursor only moves up: serial 5 leaves 7 in place and -3 leaves 0, yet their lines are
    // still drawn. A serial with no line after it, as in "12#", does not move it either.
    std::int32_t cursorAfter;
    std::vector<std::string> shown; // texts that show, in this order
    // Counted apart from the texts because a line can be added without showing any: "12#plain#"
    // has no code at its end, so it gains one line and shows nothing.
    int lines;                      // lines the view gained
    // A serial that does not convert stops the reply before cursor and view are touched. "$1F" is
    // read as hex, 1 * 16 + 15 = 31, while 2147483648 is one above the largest 32-bit signed value
    // and is refused.
    std::string message;            // the conversion message, "" for none
};

std::ostream& operator<<(std::ostream& os, const Reply& r) {
    return os << r.name;
}

// Uses WithParamInterface rather than TestWithParam because PopTest already brings in the
// GoogleTest fixture base.
class PollReplyTest : public PopTest, public testing::WithParamInterface<Reply> {};

TEST_P(PollReplyTest, MovesCursorAndRendersItems) {
    const Reply& r = GetParam();
    Start();
    SerialCursor = r.cursorBefore;
    srv.Reply("pop.php", r.status, QByteArray::fromStdString(r.body));
    Poll();

    EXPECT_EQ(SerialCursor, r.cursorAfter);
    EXPECT_EQ(form->RichView1->LineCount(), r.lines);
    const std::string text = ViewText();
    // Each search starts where the previous text was found, which checks the order as well as the
    // presence. After a miss the position is npos, so the texts that follow are reported missing
    // too.
    std::size_t at = 0;
    for (const std::string& s : r.shown) {
        at = text.find(s, at);
        EXPECT_NE(at, std::string::npos) << "missing «" << s << "» in «" << text << "»";
    }
    if (r.message.empty()) {
        EXPECT_TRUE(boxes.Boxes().empty());
    } else {
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text, r.message);
        EXPECT_EQ(boxes.Boxes()[0].title, Application->Title);
    }
    // Checked for the failed conversions as well: a flag left set would hold up each later poll.
    EXPECT_FALSE(PollBusy);

    // The next poll asks from the cursor reached.
    Poll();
    EXPECT_EQ(LastRequest().Param("istante"), std::to_string(r.cursorAfter));
}

const Reply replies[] = {
    {"EmptyBody", 0, "", 200, 0, {}, 0, ""},
    {"NoFieldAtAll", 0, "12", 200, 0, {}, 0, ""},
    {"SerialAlone", 0, "12#", 200, 0, {}, 0, ""},
    {"TwoLines", 0, "12#" + A + "#" + B + "#", 200, 12, {"a", "b"}, 2, ""},
    {"TextAfterLastHashDropped", 0, "12#" + A + "#" + B, 200, 12, {"a"}, 1, ""},
    {"EmptyLineDrawsNothing", 0, "12##" + B + "#", 200, 12, {"b"}, 1, ""},
    {"LineWithoutCodeAddsALine", 0, "12#plain#", 200, 12, {}, 1, ""},
    {"LowerSerialKeepsCursorButRenders", 7, "5#" + X + "#", 200, 7, {"x"}, 1, ""},
    {"NegativeSerial", 0, "-3#" + X + "#", 200, 0, {"x"}, 1, ""},
    {"LeadingSpaceConverts", 0, " 12#" + X + "#", 200, 12, {"x"}, 1, ""},
    {"HexSerial", 0, "$1F#" + X + "#", 200, 31, {"x"}, 1, ""},
    {"TrailingSpaceIsNoNumber",
     0,
     "12 #" + X + "#",
     200,
     0,
     {},
     0,
     "'12 ' is not a valid integer value"},
    {"LettersAreNoNumber",
     0,
     "abc#" + X + "#",
     200,
     0,
     {},
     0,
     "'abc' is not a valid integer value"},
    {"EmptySerialIsNoNumber", 0, "#" + X + "#", 200, 0, {}, 0, "'' is not a valid integer value"},
    {"SerialOutOfRange",
     0,
     "2147483648#" + X + "#",
     200,
     0,
     {},
     0,
     "'2147483648' is not a valid integer value"},
    {"SubstitutionUndone",
     0,
     "3#a\xE7"
     "b\xB0"
     "c" +
         Sec + "0#",
     200,
     3,
     {"a b+c"},
     1,
     ""},
    {"ErrorStatusIsAReplyLikeAny", 0, "9#" + X + "#", 500, 9, {"x"}, 1, ""},
};

INSTANTIATE_TEST_SUITE_P(Replies, PollReplyTest, testing::ValuesIn(replies),
                         [](const testing::TestParamInfo<Reply>& i) { return i.param.name; });

TEST_F(PopTest, PollTimerIsOffDuringItsRequestAndOnAfterwards) {
    Start();
    form->Timer1->SetEnabled(true);
    // Starts as true so that the test fails if the request callback never runs.
    bool enabledDuring = true;
    srv.OnRequest([&](const harness::RecordedRequest&) -> std::optional<harness::Response> {
        enabledDuring = form->Timer1->Enabled();
        return std::nullopt;
    });
    Poll();
    EXPECT_FALSE(enabledDuring);
    EXPECT_TRUE(form->Timer1->Enabled());
}

TEST_F(PopTest, WaitLoopGivesUpWhileTheFlagStaysSet) {
    Start();
    PollBusy = true;
    Poll();
    // Leaves time for a request that was merely delayed to reach the server before the count is
    // checked.
    harness::PumpFor(20);
    EXPECT_TRUE(srv.Requests().empty());
    // The poll that gives up did not set the flag, so it must not clear it for the one that did.
    EXPECT_TRUE(PollBusy);
}

TEST_F(PopTest, WaitLoopPollsOnceTheFlagClearsWithTheCursorOfTheTick) {
    Start();
    PollBusy = true;
    // Posted now, handled by one of the wait loop's passes.
    QTimer::singleShot(0, [] {
        PollBusy = false;
        SerialCursor = 50;
    });
    Poll();
    ASSERT_EQ(srv.Requests().size(), 1u);
    // The tick's cursor was taken before the wait, so the request carries 0 although SerialCursor
    // is already 50 when it goes out.
    EXPECT_EQ(LastRequest().Param("istante"), "0");
}

TEST_F(PopTest, ReportOfAFailedConversionStaysAloneWhileOpen) {
    Start();
    srv.Reply("pop.php", 200, "abc#" + QByteArray::fromStdString(X) + "#");
    // Runs while the first report is on screen. Both polls inside get the same bad serial, so only
    // the open box keeps them from adding reports of their own.
    boxes.WhileOpen([this] {
        Poll();
        Poll();
    });
    Poll();
    // One outer poll plus the two made while the box was open.
    EXPECT_EQ(srv.Requests().size(), 3u); // the polls inside went to the server all the same
    EXPECT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(form->RichView1->LineCount(), 0);
    EXPECT_EQ(SerialCursor, 0);
    // Removed so that the next box does not start two more polls. That box then shows that reports
    // are held back only while one is open.
    boxes.WhileOpen(nullptr);
    Poll();
    EXPECT_EQ(boxes.Boxes().size(), 2u);
}

TEST_F(PopTest, UnreachableServerShowsOneReportWhileTicksGoOn) {
    harness::RefusingPort refusing;
    Start();
    ServerBase = refusing.BaseAddress();
    int ticks = 0;
    // Wraps the form's own handler to count the ticks and still lets each of them poll.
    form->Timer1->OnTimer = [&](TObject* Sender) {
        ++ticks;
        form->Timer1Timer(Sender);
    };
    form->Timer1->SetInterval(60);
    // With a tick every 60 ms, about four fall due in the 250 ms a box stays open.
    boxes.SetPolicy(BoxCloser::AfterMs(250)); // several ticks fall due while each box is open
    form->Timer1->SetEnabled(true);
    // Four boxes make two full pairs, enough to see that a new report follows once the first pair
    // is closed.
    ASSERT_TRUE(harness::PumpUntil([&] { return boxes.Boxes().size() >= 4; }, 5000));
    form->Timer1->SetEnabled(false);
    // A poll may still be under way after the timer stops; it has to end before the boxes are
    // compared and the locals go.
    harness::PumpUntil([] { return !PollBusy; });

    // One failure, one pair of messages; the next pair only after the first was closed.
    const std::string errorNo = "Error No " + std::to_string(form->NMHTTP1->LastErrorNo());
    // Steps by pairs and skips a last box whose partner has not been shown.
    for (std::size_t i = 0; i + 1 < boxes.Boxes().size(); i += 2) {
        EXPECT_EQ(boxes.Boxes()[i].title, "Errore Socket");
        EXPECT_EQ(boxes.Boxes()[i].text, "Impossibile Raggiungere l'host");
        EXPECT_EQ(boxes.Boxes()[i + 1].title, Application->Title);
        EXPECT_EQ(boxes.Boxes()[i + 1].text, errorNo);
    }
    EXPECT_NE(form->NMHTTP1->LastErrorNo(), 0);
    EXPECT_GT(ticks, int(boxes.Boxes().size())); // ticks went on while the boxes were open
    EXPECT_EQ(SerialCursor, 0);
    EXPECT_EQ(form->RichView1->LineCount(), 0);
}

// A poll that fails after it got connected: its disconnect event clears the flag before the
// failure path reports. Ticks come every 20 ms while each box stays open 300 ms: still one
// report at a time, each failed request one report, and polling goes on once it is closed.
class ConnectedPollFailureTest : public PopTest,
                                 public testing::WithParamInterface<harness::ConnectedFailure> {};

TEST_P(ConnectedPollFailureTest, OneReportAtATimeAndPollingGoesOnAfterIt) {
    const harness::ConnectedFailure& f = GetParam();
    Start();
    srv.Reply("pop.php", f.response);
    form->NMHTTP1->TimeOut = f.timeOut;
    int ticks = 0;
    bool stopped = false;
    form->Timer1->OnTimer = [&](TObject* Sender) {
        ++ticks;
        if (!stopped)
            form->Timer1Timer(Sender);
    };
    int mostOpen = 0;
    std::vector<bool> busyWhileOpen;
    boxes.SetPolicy(BoxCloser::AfterMs(300));
    boxes.WhileOpen([&] {
        mostOpen = std::max(mostOpen, BoxCloser::OpenCount());
        busyWhileOpen.push_back(PollBusy);
        stopped = stopped || mostOpen > 1; // boxes pile up: let them unwind and fail below
    });
    form->Timer1->SetInterval(20);
    form->Timer1->SetEnabled(true);
    ASSERT_TRUE(harness::PumpUntil([&] { return boxes.Count() >= 6 || stopped; }, 20000));
    stopped = true;
    ASSERT_TRUE(harness::PumpUntil([&] { return !PollBusy && BoxCloser::OpenCount() == 0; }));

    EXPECT_EQ(mostOpen, 1);
    EXPECT_EQ(busyWhileOpen, std::vector<bool>(busyWhileOpen.size(), true));
    const std::vector<Box> pair{{"Errore Socket", "Impossibile Raggiungere l'host"},
                                {Application->Title, "Error No " + std::to_string(f.errorNo)}};
    std::vector<Box> expected;
    for (std::size_t i = 0; i < srv.Requests().size(); ++i)
        expected.insert(expected.end(), pair.begin(), pair.end());
    EXPECT_EQ(boxes.Boxes(), expected); // one failed request, one report
    EXPECT_GE(srv.Requests().size(), 3u);
    EXPECT_GT(ticks, 2 * boxes.Count()); // the ticks went on while the boxes were open
    EXPECT_EQ(SerialCursor, 0);
    EXPECT_EQ(form->RichView1->LineCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Failures, ConnectedPollFailureTest,
                         testing::ValuesIn(harness::kConnectedFailures),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(PopTest, FailedPollLeavesTimerOnAndFlagClear) {
    harness::RefusingPort refusing;
    Start();
    ServerBase = refusing.BaseAddress();
    Poll();
    EXPECT_TRUE(form->Timer1->Enabled());
    EXPECT_FALSE(PollBusy);
    ASSERT_EQ(boxes.Boxes().size(), 2u);
}

// The window closed while the host report is open: the error number is not shown after it,
// and the rest of the failure path still runs.
struct ClosedDuringReport {
    const char* name;
    // True drives the send button, false the poll; both paths must react alike to the closed
    // window.
    bool send;
};

std::ostream& operator<<(std::ostream& os, const ClosedDuringReport& c) {
    return os << c.name;
}

class ClosedDuringReportTest : public PopTest,
                               public testing::WithParamInterface<ClosedDuringReport> {};

TEST_P(ClosedDuringReportTest, ShowsNoErrorNumber) {
    harness::RefusingPort refusing;
    Start();
    ServerBase = refusing.BaseAddress();
    form->Show();
    // Closes the form from inside the host report, so the code after that box resumes with Closing
    // already set.
    boxes.WhileOpen([this] { form->Close(); });
    form->Edit1->SetText("kept");
    if (GetParam().send)
        form->Button1Click(form->Button1);
    else
        Poll();
    // One box, where the same failure with the window open gives two.
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Impossibile Raggiungere l'host");
    EXPECT_TRUE(Closing);
    EXPECT_FALSE(PollBusy);
    EXPECT_FALSE(SendBusy);
    if (GetParam().send) {
        EXPECT_EQ(form->Caption(), " Failed ");
        // A failed send must keep what the user typed.
        EXPECT_EQ(form->Edit1->Text(), "kept");
    }
}

const ClosedDuringReport closedDuring[] = {{"Poll", false}, {"Send", true}};

INSTANTIATE_TEST_SUITE_P(Requests, ClosedDuringReportTest, testing::ValuesIn(closedDuring),
                         [](const testing::TestParamInfo<ClosedDuringReport>& i) {
                             return i.param.name;
                         });

TEST_F(PopTest, ClosingDuringAPollShowsNothing) {
    Start();
    form->Show();
    // Nothing releases this reply, so Poll can return only because the form closes.
    srv.Hold("pop.php");
    srv.OnRequest([&](const harness::RecordedRequest&) -> std::optional<harness::Response> {
        // Posted instead of called directly, so that the close arrives from the event loop while
        // the poll waits, as a user's would.
        QTimer::singleShot(0, [&] { form->Close(); });
        return std::nullopt;
    });
    Poll();
    EXPECT_TRUE(Closing);
    EXPECT_FALSE(PollBusy);
    // The Get ended by the close counts as no failure to report, unlike a refused connection.
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(form->RichView1->LineCount(), 0);
}

} // namespace
