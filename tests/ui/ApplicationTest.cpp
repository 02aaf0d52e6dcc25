#include "ui/Application.h"

#include "BoxCloser.h"
#include "Pump.h"
#include "ui/Controls.h"
#include "ui/Exceptions.h"
#include "ui/Forms.h"
#include "ui/Timer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <limits>

namespace {

TEST(ProcessMessages, ReturnsAtOnceWithNothingWaiting) {
    // A pass that waited for an event would hang here: nothing is queued and no timer runs.
    for (int i = 0; i < 1000; ++i)
        Application->ProcessMessages();
    SUCCEED();
}

TEST(ProcessMessages, HandlesWhatIsWaiting) {
    bool ran = false;
    QTimer::singleShot(0, [&] { ran = true; });
    // Up to three passes are allowed, so the test does not depend on the first one reaching the
    // timer.
    for (int i = 0; i < 3 && !ran; ++i)
        Application->ProcessMessages();
    EXPECT_TRUE(ran);
}

TEST(ProcessMessagesWhile, RunsTheWaitingWorkUntilTheFlagClears) {
    bool busy = true;
    QTimer::singleShot(0, [&] { busy = false; });
    // The number is a limit on passes. The queued work clears the flag while the call is running,
    // so it returns long before 10000.
    Application->ProcessMessagesWhile(busy, 10000);
    EXPECT_FALSE(busy);
}

TEST(ProcessMessagesWhile, GivesUpAfterItsPassesWhenTheFlagStaysSet) {
    bool busy = true;
    int passes = 0;
    // A pass runs what waits; this re-posts itself, so each pass finds work.
    std::function<void()> again = [&] {
        ++passes;
        if (passes < 1000)
            QTimer::singleShot(0, again);
    };
    QTimer::singleShot(0, again);
    Application->ProcessMessagesWhile(busy, 5);
    EXPECT_TRUE(busy);
    EXPECT_LT(passes, 1000); // it returned long before the work ran out
    // Lets the remaining runs finish, because the queued timer refers to locals that end with this
    // test.
    PumpUntil([&] { return passes >= 1000; });
}

TEST(ProcessMessagesWhile, RunsNoPassWhenTheFlagIsClear) {
    bool busy = false;
    bool ran = false;
    QTimer::singleShot(0, [&] { ran = true; });
    Application->ProcessMessagesWhile(busy, 10000);
    EXPECT_FALSE(ran);
    // The timer still refers to a local variable, so it has to fire before the test returns.
    PumpUntil([&] { return ran; });
}

TEST(MessageBox, TimersTickWhileItIsOpenAndTheProgramGoesOnAfter) {
    // Left open on purpose: the third tick closes the box, which proves that the timer runs while
    // the box blocks its caller.
    BoxCloser boxes(BoxCloser::LeaveOpen());
    TTimer t(nullptr);
    t.SetInterval(5);
    int ticks = 0;
    bool boxOpen = false;
    int ticksInBox = 0;
    t.OnTimer = [&](TObject*) {
        // The second counter moves only while the box is open, and equals 3 once, so the box is
        // closed a single time.
        ++ticks;
        if (boxOpen && ++ticksInBox == 3)
            BoxCloser::CloseTop();
    };
    QTimer::singleShot(0, [&] {
        boxOpen = true;
        EXPECT_EQ(Application->MessageBox("Impossibile Raggiungere l'host", "Errore Socket"), 1);
        boxOpen = false;
    });
    // Both conditions are needed, because the box's caller continues only after the tick that
    // closed it.
    ASSERT_TRUE(PumpUntil([&] { return ticksInBox >= 3 && !boxOpen; }));
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes[0].title, "Errore Socket");
    EXPECT_EQ(boxes[0].text, "Impossibile Raggiungere l'host");
    // Two further ticks after this count show that the timer outlived the box.
    const int after = ticks;
    EXPECT_TRUE(PumpUntil([&] { return ticks >= after + 2; }));
    EXPECT_FALSE(Application->Terminated());
}

TEST(MessageBox, ClosingTheOnlyWindowLeavesANestedLoopRunning) {
    // A request's pump is a nested loop; a box closed inside it with no window shown must not
    // end that loop (nor the program).
    BoxCloser boxes;
    QEventLoop pump;
    QTimer::singleShot(0, [] { ShowMessage("hello"); });
    // The code 7 can come only from this exit, so a loop ended early by the closing box would
    // return something else.
    QTimer::singleShot(50, [&] { pump.exit(7); });
    EXPECT_EQ(pump.exec(), 7);
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes[0].title, Application->Title);
    EXPECT_EQ(boxes[0].text, "hello");
    EXPECT_FALSE(Application->Terminated());
}

// One thing to throw from a click handler, and the box text it should lead to.
struct Thrower {
    const char* name;
    std::function<void()> raise;
    AnsiString message;
};
// Lets gtest print a case by its name.
std::ostream& operator<<(std::ostream& os, const Thrower& t) {
    return os << t.name;
}

class DefaultHandlerTest : public ::testing::TestWithParam<Thrower> {};

TEST_P(DefaultHandlerTest, HandlerExceptionShowsABoxAndTheProgramGoesOn) {
    BoxCloser boxes;
    TForm form(nullptr);
    TButton button(&form);
    int clicks = 0;
    button.OnClick = [&](TObject*) {
        // Throws on the first click alone. The second click then shows that the button still works
        // and that no further box appears.
        if (++clicks == 1)
            GetParam().raise();
    };
    static_cast<QAbstractButton*>(button.Widget())->click(); // as the user clicks
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes[0].title, Application->Title);
    EXPECT_EQ(boxes[0].text, GetParam().message);
    static_cast<QAbstractButton*>(button.Widget())->click();
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(boxes.Count(), 1);
}

// The cases cover the layer's own exceptions, a standard one and a thrown int, which has no
// message and gets a fixed text. The byte E9 is a Latin-1 letter that has to reach the box and
// come back as the same single byte.
INSTANTIATE_TEST_SUITE_P(
    Kinds, DefaultHandlerTest,
    ::testing::Values(Thrower{"LayerException",
                              [] { throw EConvertError("'x' is not a valid integer value"); },
                              "'x' is not a valid integer value"},
                      Thrower{"StdException", [] { throw std::runtime_error("broken"); }, "broken"},
                      Thrower{"Latin1Message", [] { throw Exception("perch\xE9"); }, "perch\xE9"},
                      Thrower{"NotAnException", [] { throw 42; }, "Unknown exception"}),
    [](const auto& info) { return std::string(info.param.name); });

class MainLoopTest : public ::testing::Test {
  protected:
    // The terminated flag sits on the global object, so one left over from an earlier test is
    // cleared first.
    void SetUp() override { Application->ResetTerminated(); }
    void TearDown() override {
        // Closing a form does not free it, so that is done here. The clean-up must also free the
        // place of the main form, because CreateForm gives it to the first form and the next test
        // needs it for its own.
        delete form;
        Application->ResetTerminated();
    }
    TForm* form = nullptr;
};

TEST_F(MainLoopTest, RunShowsTheMainFormAndClosingItEndsTheLoop) {
    Application->CreateForm(form);
    ASSERT_EQ(Application->MainForm(), form);
    bool shownInLoop = false;
    // Queued before Run and so handled inside its loop. If closing the form did not end the loop,
    // the test would hang here.
    QTimer::singleShot(0, [&] {
        shownInLoop = form->Visible();
        form->Close();
    });
    EXPECT_EQ(Application->Run(), 0);
    EXPECT_TRUE(shownInLoop);
    EXPECT_TRUE(Application->Terminated());
}

// Terminate must not cut short a loop nested inside the main one. The inner loop returns its own 5
// after 20 ms, and only then does Run end, with 0.
TEST_F(MainLoopTest, TerminateInANestedPumpEndsTheLoopOnlyWhenControlReturns) {
    Application->CreateForm(form);
    int nestedResult = -1;
    QTimer::singleShot(0, [&] {
        Application->Terminate();
        QEventLoop request; // a blocking request asked to finish after Terminate
        QTimer::singleShot(20, [&] { request.exit(5); });
        nestedResult = request.exec();
    });
    EXPECT_EQ(Application->Run(), 0);
    EXPECT_EQ(nestedResult, 5);
}

// Terminate from a handler deep in nested waits: a wait loop inside a box inside the main
// loop. Each wait ends at once, innermost first, and then the main loop.
TEST_F(MainLoopTest, TerminateEndsEveryNestedWaitAtOnce) {
    Application->CreateForm(form);
    BoxCloser boxes(BoxCloser::LeaveOpen());
    std::vector<std::string> steps;
    bool busy = true; // never cleared by the program
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(0, [&] {                                    // inside the box
            QTimer::singleShot(10, [&] { Application->Terminate(); }); // inside the wait loop
            Application->ProcessMessagesWhile(busy, std::numeric_limits<int>::max());
            steps.push_back("wait loop returned");
        });
        steps.push_back("box returned " +
                        std::to_string(Application->MessageBox("waiting", "Errore Socket")));
    });
    // A safety net, not a measurement: what still waits after 3 s is let go.
    bool stillWaiting = false;
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, [&] {
        stillWaiting = true;
        busy = false;
        BoxCloser::CloseTop();
    });
    safety.start(3000);
    EXPECT_EQ(Application->Run(), 0);
    EXPECT_FALSE(stillWaiting);
    EXPECT_EQ(steps, (std::vector<std::string>{"wait loop returned", "box returned 0"}));
    EXPECT_EQ(boxes.Count(), 1);
    EXPECT_EQ(BoxCloser::OpenCount(), 0);
    EXPECT_TRUE(busy);
}

// The session manager ends a program by sending the application object a Quit event: the
// program ends as through Terminate, also from inside a box, and Qt's own exit (which would
// leave our loop running and end every later nested loop at once) is never called.
TEST_F(MainLoopTest, TheSessionManagersQuitEndsTheProgram) {
    Application->CreateForm(form);
    BoxCloser boxes(BoxCloser::LeaveOpen());
    int boxResult = -1;
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(10, [] {
            QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::Quit));
        });
        boxResult = Application->MessageBox("waiting", "Errore Socket");
    });
    bool stillWaiting = false; // a safety net, not a measurement
    QTimer::singleShot(3000, [&] {
        stillWaiting = true;
        Application->Terminate();
    });
    EXPECT_EQ(Application->Run(), 0);
    EXPECT_FALSE(stillWaiting);
    EXPECT_EQ(boxResult, 0);
    EXPECT_TRUE(Application->Terminated());
    QEventLoop later;
    QTimer::singleShot(0, [&] { later.exit(7); });
    EXPECT_EQ(later.exec(), 7) << "a nested loop after the quit still runs";
}

// On the way out nothing is shown: no box, no message, no exception report.
TEST_F(MainLoopTest, NothingIsShownOnceTerminated) {
    BoxCloser boxes;
    Application->Terminate();
    EXPECT_EQ(Application->MessageBox("Impossibile Raggiungere l'host", "Errore Socket"), 0);
    ShowMessage("Error No 10061");
    Application->HandleException(Exception("Cannot open file bmp/0.bmp"));
    Guarded([] { throw EConvertError("'x' is not a valid integer value"); });
    EXPECT_EQ(boxes.Count(), 0);
    EXPECT_EQ(BoxCloser::OpenCount(), 0);
}

// The first close is refused by setting caNone and the second goes through, so the handler runs
// twice and Run returns after the second.
TEST_F(MainLoopTest, CloseActionNoneKeepsTheMainFormAndTheLoop) {
    Application->CreateForm(form);
    int closes = 0;
    form->OnClose = [&](TObject*, TCloseAction& action) {
        if (++closes == 1)
            action = TCloseAction::caNone;
    };
    QTimer::singleShot(0, [&] {
        form->Widget()->close(); // the close box
        EXPECT_TRUE(form->Visible());
        EXPECT_FALSE(Application->Terminated());
        form->Widget()->close();
    });
    Application->Run();
    EXPECT_EQ(closes, 2);
}

TEST_F(MainLoopTest, MinimizeAndRestoreOfTheMainFormAreAnnounced) {
    Application->CreateForm(form);
    form->Show();
    std::vector<std::string> events;
    Application->OnMinimize = [&](TObject*) { events.push_back("minimize"); };
    Application->OnRestore = [&](TObject*) { events.push_back("restore"); };
    // Changes the state on the Qt window itself, so the application has to notice it through the
    // form.
    form->Widget()->setWindowState(Qt::WindowMinimized);
    form->Widget()->setWindowState(Qt::WindowNoState);
    // The handlers refer to a local list, so they are taken out before it goes.
    Application->OnMinimize = nullptr;
    Application->OnRestore = nullptr;
    EXPECT_EQ(events, (std::vector<std::string>{"minimize", "restore"}));
}

TEST_F(MainLoopTest, ASecondFormIsNotTheMainForm) {
    Application->CreateForm(form);
    TForm* second = nullptr;
    Application->CreateForm(second);
    // The first form created stays the main one, which is why closing the second does not end the
    // program.
    EXPECT_EQ(Application->MainForm(), form);
    second->Close(); // hides it, the loop goes on
    EXPECT_FALSE(Application->Terminated());
    delete second;
}

// Throws while it is being constructed, so CreateForm never receives a finished form.
class FailingForm : public TForm {
  public:
    explicit FailingForm(TComponent* owner) : TForm(owner) {
        throw EFOpenError("Cannot open file bmp/0.bmp");
    }
};

TEST(MainFormCreation, AnExceptionShowsItsMessageAndEndsWithCodeOne) {
    // Runs in a child process, because the expected outcome is that the process exits. The parent
    // sees just the exit code and the error output.
    EXPECT_EXIT(
        {
            SetMessageBoxObserver([](const AnsiString& title, const AnsiString& text) {
                // Written to the error output, where the parent matches it. The pattern accepts
                // any title that is not empty.
                fprintf(stderr, "box [%s] %s\n", title.c_str(), text.c_str());
                // Queued so that it runs from the box's own loop; without it the box would stay
                // open and the child would not exit.
                QTimer::singleShot(0, [] { BoxCloser::CloseTop(); });
            });
            FailingForm* f = nullptr;
            Application->CreateForm(f);
        },
        ::testing::ExitedWithCode(1), "box \\[.+\\] Cannot open file bmp/0.bmp");
}

} // namespace
