// The hidden window's messages: the callback's mouse messages as events, the popup menu on a
// right press, the session messages and everything else.
#include "TrayFixture.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>

namespace {

// The keys are held for the whole sequence, the messages are sent in order to one tray, and events
// is the full log expected at the end.
struct MouseCase {
    const char* name;
    friend void PrintTo(const MouseCase& c, std::ostream* os) { *os << c.name; }
    std::vector<int> keysDown;
    std::vector<LPARAM> messages;
    std::vector<std::string> events;
};

class MouseMessages : public TrayTest, public ::testing::WithParamInterface<MouseCase> {};

TEST_P(MouseMessages, FireTheirEvents) {
    auto tray = Make();
    EventLog log;
    log.Attach(*tray);
    // Keys and pointer are set once, before the first message, so the lines of a case share one
    // position.
    shell.keysDown = GetParam().keysDown;
    shell.cursor = QPoint(640, 470);
    for (LPARAM m : GetParam().messages)
        EXPECT_EQ(Mouse(*tray, m), 0) << std::hex << m;
    EXPECT_EQ(log.lines, GetParam().events);
    EXPECT_EQ(shell.calls.size(), 1u); // mouse messages send nothing to the shell
}

// The position part of a log line, which has to match the cursor set in the test above.
const std::string P = " 640,470";

// A left press arms one click, and the next left release fires it just before its own "up". Two
// presses and two releases therefore give a single click, and a release without a press gives
// none. A double click message gives "dbl" without a "down" and arms nothing, so the release after
// it is a plain "up". Right and middle buttons have no click. The handled messages run from 0x200
// to 0x209; 0x1ff and 0x20a lie just outside.
INSTANTIATE_TEST_SUITE_P(
    Sequences, MouseMessages,
    ::testing::Values(
        MouseCase{
            "leftClick", {}, {0x201, 0x202}, {"down L {Left}" + P, "click", "up L {Left}" + P}},
        MouseCase{"leftDoubleClick",
                  {},
                  {0x201, 0x202, 0x203, 0x202},
                  {"down L {Left}" + P, "click", "up L {Left}" + P, "dbl", "up L {Left}" + P}},
        MouseCase{"releaseWithoutPress", {}, {0x202}, {"up L {Left}" + P}},
        MouseCase{"twoPressesOneClick",
                  {},
                  {0x201, 0x201, 0x202, 0x202},
                  {"down L {Left}" + P, "down L {Left}" + P, "click", "up L {Left}" + P,
                   "up L {Left}" + P}},
        MouseCase{"rightPressWithoutMenu", {}, {0x204}, {"down R {Right}" + P}},
        MouseCase{"rightRelease", {}, {0x205}, {"up R {Right}" + P}},
        MouseCase{"middle", {}, {0x207, 0x208}, {"down M {Middle}" + P, "up M {Middle}" + P}},
        MouseCase{"everyDoubleClickIsOne", {}, {0x203, 0x206, 0x209}, {"dbl", "dbl", "dbl"}},
        MouseCase{"moveWithoutKeys", {}, {0x200}, {"move {}" + P}},
        MouseCase{"ctrlLeftPress", {VK_CONTROL}, {0x201}, {"down L {Ctrl,Left}" + P}},
        MouseCase{
            "shiftAltMoveHoldsKeysOnly", {VK_SHIFT, VK_MENU}, {0x200}, {"move {Shift,Alt}" + P}},
        MouseCase{"shiftRightRelease", {VK_SHIFT}, {0x205}, {"up R {Shift,Right}" + P}},
        MouseCase{"allKeysMiddleRelease",
                  {VK_SHIFT, VK_CONTROL, VK_MENU},
                  {0x208},
                  {"up M {Shift,Alt,Ctrl,Middle}" + P}},
        MouseCase{"outsideTheMouseRange", {}, {0, 0x1ff, 0x20a, 0x401, -1}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The pointer moves between press and release, and each line must show where it was at its own
// message. A click carries no position.
TEST_F(TrayTest, PositionIsReadForEveryMessage) {
    auto tray = Make();
    EventLog log;
    log.Attach(*tray);
    shell.cursor = QPoint(1, 2);
    Mouse(*tray, 0x201);
    shell.cursor = QPoint(3, 4);
    Mouse(*tray, 0x202);
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{"down L {Left} 1,2", "click", "up L {Left} 3,4"}));
}

// Virtual keys held down, and the text of the shift state they should give.
struct ShiftCase {
    const char* name;
    friend void PrintTo(const ShiftCase& c, std::ostream* os) { *os << c.name; }
    std::vector<int> keysDown;
    std::string shift;
};

class ShiftStates : public TrayTest, public ::testing::WithParamInterface<ShiftCase> {};

// Calls the function directly without a tray; the keys come from the fixture's recording shell.
TEST_P(ShiftStates, FromKeyState) {
    shell.keysDown = GetParam().keysDown;
    EXPECT_EQ(ShiftText(CurrentShiftState()), GetParam().shift);
}

// The case with three keys lists them in another order than the expected text, because the result
// follows the order of the shift set and not that of the presses.
INSTANTIATE_TEST_SUITE_P(
    Keys, ShiftStates,
    ::testing::Values(ShiftCase{"none", {}, "{}"}, ShiftCase{"shift", {VK_SHIFT}, "{Shift}"},
                      ShiftCase{"ctrl", {VK_CONTROL}, "{Ctrl}"},
                      ShiftCase{"alt", {VK_MENU}, "{Alt}"},
                      ShiftCase{"all", {VK_MENU, VK_SHIFT, VK_CONTROL}, "{Shift,Alt,Ctrl}"},
                      // the mouse buttons' own virtual keys never make a button state
                      ShiftCase{"mouseKeys", {1, 2, 4}, "{}"}),
    [](const auto& info) { return std::string(info.param.name); });

// One message sent straight to the hidden window, with the value it should return and the number
// of icon deletes it should cause.
struct OtherCase {
    const char* name;
    friend void PrintTo(const OtherCase& c, std::ostream* os) { *os << c.name; }
    unsigned msg;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT answer;
    int deletes;
};

class OtherMessages : public TrayTest, public ::testing::WithParamInterface<OtherCase> {};

TEST_P(OtherMessages, AnswerAndEffect) {
    auto tray = Make();
    EventLog log;
    log.Attach(*tray);
    const OtherCase& c = GetParam();
    EXPECT_EQ(SendMessage(tray->WindowHandle(), c.msg, c.wParam, c.lParam), c.answer);
    // Counted while the tray is still alive, so a delete sent on destruction cannot be mistaken
    // for one caused by the message.
    EXPECT_EQ(shell.Count(NIM_DELETE), c.deletes);
    if (c.deletes) {
        EXPECT_EQ(shell.calls.back().data.hWnd, tray->WindowHandle());
    }
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(shell.Count(NIM_MODIFY), 0);
}

// Message 22 removes the icon only when wParam is nonzero; with 0 the end of the session was
// called off and the icon stays. The last two cases use the numbers on either side of the
// callback's 0x401, with an lParam that would be a left press there. A mouse message sent as
// itself, and not inside the callback, fires nothing either.
INSTANTIATE_TEST_SUITE_P(Messages, OtherMessages,
                         ::testing::Values(OtherCase{"queryEndSession", 17, 0, 0, 1, 0},
                                           OtherCase{"endSessionCancelled", 22, 0, 0, 0, 0},
                                           OtherCase{"endSession", 22, 1, 0, 0, 1},
                                           OtherCase{"close", 0x10, 0, 0, 0, 0},
                                           OtherCase{"plainMouseMessage", 0x201, 0, 0x201, 0, 0},
                                           OtherCase{"wmUser", 0x400, 0, 0x201, 0, 0},
                                           OtherCase{"nextUserMessage", 0x402, 0, 0x201, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// After the session message the icon is gone but the component lives on. A new hint is still sent
// as a modify, and must not turn into a second add.
TEST_F(TrayTest, RemovedIconIsNotAddedAgain) {
    auto tray = Make();
    SendMessage(tray->WindowHandle(), WM_ENDSESSION, 1);
    tray->SetHint("Ciao");
    EXPECT_EQ(shell.Count(NIM_ADD), 1);
    EXPECT_EQ(shell.Count(NIM_DELETE), 1);
    EXPECT_EQ(shell.Count(NIM_MODIFY), 1);
}

// A descendant's window procedure receives the hidden window's messages.
class CountingTray : public TTrayIcon {
  public:
    using TTrayIcon::TTrayIcon;
    std::vector<unsigned> seen;

  protected:
    // The inherited procedure runs first and the result of 0x10 is replaced afterwards, so an
    // answer of 42 shows that the sender receives what the outermost override left in Result.
    void WndProc(TMessage& m) override {
        seen.push_back(m.Msg);
        TTrayIcon::WndProc(m);
        if (m.Msg == 0x10)
            m.Result = 42;
    }
};

TEST_F(TrayTest, DescendantWindowProcedure) {
    // Built directly, because Make creates the plain TTrayIcon.
    CountingTray tray(&owner_);
    EXPECT_EQ(SendMessage(tray.WindowHandle(), 0x10), 42);
    // The override leaves this result alone, so the inherited answer of 1 comes through.
    EXPECT_EQ(SendMessage(tray.WindowHandle(), WM_QUERYENDSESSION), 1);
    EXPECT_EQ(tray.seen, (std::vector<unsigned>{0x10, WM_QUERYENDSESSION}));
}

// Runs `step` once the modal menu is up, then lets the test look at it.
void WhenMenuOpen(std::function<void(QMenu*)> step) {
    QTimer::singleShot(0, [step] {
        QMenu* menu = TPopupMenu::ActiveMenu();
        step(menu);
        // The step may already have ended the menu by choosing an entry, so the old pointer is
        // used only if it is still the active menu. A menu left open would keep the press from
        // returning.
        if (menu && TPopupMenu::ActiveMenu() == menu)
            menu->close();
    });
}

// Sent directly to the menu, so it needs no keyboard focus and has been handled when the call
// returns.
void Press(QMenu* menu, int key, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(menu, &press);
}

// Adds a tray with a menu of three entries whose clicks go into the same log as the tray's events,
// so one list shows the order of both.
struct MenuTray : TrayTest {
    void SetUp() override {
        TrayTest::SetUp();
        tray = Make();
        log.Attach(*tray);
        menu = new TPopupMenu(&owner_);
        for (const char* caption : {"&Nascondi", "&Mostra", "&Chiudi"}) {
            auto* item = new TMenuItem(&owner_);
            item->Caption = caption;
            // Captures a pointer to a string literal, which stays valid after the loop.
            item->OnClick = [this, caption](TObject*) { log.lines.push_back(caption); };
            menu->Items.push_back(item);
        }
        tray->SetPopupMenu(menu);
        shell.cursor = QPoint(200, 150);
    }
    void TearDown() override {
        // The tray goes first, so that it takes out its own handlers before the base class puts
        // the saved ones back.
        tray.reset();
        TrayTest::TearDown();
    }
    std::unique_ptr<TTrayIcon> tray;
    // Created with owner_ as its owner, so it is not deleted here.
    TPopupMenu* menu = nullptr;
    EventLog log;
};

TEST_F(MenuTray, RightPressOpensTheMenuAtThePointer) {
    bool open = false;
    QPoint at;
    WhenMenuOpen([&](QMenu* m) {
        open = m && m->isVisible();
        if (m)
            at = m->pos();
        // Written from inside the open menu, so its place in the log shows that the press event
        // fired before the menu opened.
        log.lines.push_back("menu open");
    });
    // Cleared just before the press, so that earlier reads of the pointer do not count.
    shell.cursorReads = 0;
    EXPECT_EQ(Mouse(*tray, 0x204), 0);
    EXPECT_TRUE(open);
    EXPECT_EQ(at, QPoint(200, 150));
    EXPECT_EQ(shell.cursorReads, 2); // once for the event, once more for the menu
    EXPECT_EQ(TPopupMenu::ActiveMenu(), nullptr);
    // Sent after the menu has closed: the release is still reported, and the menu takes no part in
    // it.
    Mouse(*tray, 0x205);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"down R {Right} 200,150", "menu open",
                                                   "up R {Right} 200,150"}));
}

// The key m selects "&Mostra" by its marked letter. Nothing pumps events between the press and the
// comparison, so the entry's handler must have run before Mouse returned.
TEST_F(MenuTray, ChosenEntryRunsBeforeThePressReturns) {
    WhenMenuOpen([](QMenu* m) {
        if (m)
            Press(m, Qt::Key_M, "m");
    });
    Mouse(*tray, 0x204);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"down R {Right} 200,150", "&Mostra"}));
}

TEST_F(MenuTray, OnlyTheRightPressOpensIt) {
    int opened = 0;
    // The whole range from 0x200 to 0x209 without 0x204, the right press. The right double click,
    // 0x206, must not open the menu either.
    for (LPARAM m : {0x200, 0x201, 0x202, 0x203, 0x205, 0x206, 0x207, 0x208, 0x209}) {
        WhenMenuOpen([&](QMenu* menu) { opened += menu != nullptr; });
        Mouse(*tray, m);
        // No menu loop ran the queued step, so it is run here; left waiting, it could fire during
        // a later message.
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(opened, 0);
}

} // namespace
