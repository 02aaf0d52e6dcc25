// What outlives what: the application's events, the hidden window and the popup menu.
#include "TrayFixture.h"

namespace {

TEST_F(TrayTest, DestructionDeletesTheIconOnce) {
    HWND window = 0;
    {
        auto tray = Make();
        tray->SetHint("Ciao");
        // Kept because the delete record must name this window, and the tray can no longer be
        // asked by then.
        window = tray->WindowHandle();
    }
    ASSERT_EQ(shell.Count(NIM_DELETE), 1);
    const NotifyIconData& d = shell.calls.back().data;
    EXPECT_EQ(shell.calls.back().op, NIM_DELETE);
    EXPECT_EQ(d.hWnd, window);
    EXPECT_EQ(d.uID, 0u);
    // The delete carries the component's current record, so the tip is the hint written last and
    // not the title.
    EXPECT_EQ(TipOf(d), "Ciao");
    EXPECT_TRUE(owner_.Components().empty());
}

// The application has one slot per event, and a new tray puts its own handler there, displacing
// the one before. On destruction a tray empties a slot only if its own handler is still in it, so
// the order in which trays go does not matter.
TEST_F(TrayTest, OnlyTheLastComponentGetsMinimizeAndRestore) {
    auto first = Make();
    auto second = Make();
    EventLog one, two;
    one.Attach(*first);
    two.Attach(*second);
    Application->NotifyMinimize();
    Application->NotifyRestore();
    EXPECT_TRUE(one.lines.empty());
    EXPECT_EQ(two.lines, (std::vector<std::string>{"min", "restore"}));
    // The first one's going leaves the second one's handlers in place.
    first.reset();
    Application->NotifyMinimize();
    // The earlier "min" and "restore" plus the new "min" make three lines.
    EXPECT_EQ(two.lines.size(), 3u);
    // The second one's going takes its own handlers out.
    second.reset();
    // The slots end up empty; the handlers displaced earlier do not come back.
    EXPECT_FALSE(Application->OnMinimize);
    EXPECT_FALSE(Application->OnRestore);
}

// Just one of the two slots is taken over, which shows that they are judged separately: OnMinimize
// still holds the tray's handler and is emptied, while OnRestore is left alone.
TEST_F(TrayTest, ForeignHandlersOutliveTheComponent) {
    auto tray = Make();
    int foreign = 0;
    Application->OnRestore = [&](TObject*) { ++foreign; };
    tray.reset();
    EXPECT_FALSE(Application->OnMinimize);
    ASSERT_TRUE(Application->OnRestore);
    Application->OnRestore(nullptr);
    EXPECT_EQ(foreign, 1);
}

// A window number and a copied handler can both outlive the tray. Using either must do nothing,
// and must not reach the destroyed component.
TEST_F(TrayTest, DestroyedComponentIsNotReached) {
    std::vector<std::string> lines;
    HWND window = 0;
    TNotifyEvent keptMinimize;
    {
        auto tray = Make();
        window = tray->WindowHandle();
        keptMinimize = Application->OnMinimize; // a copy held elsewhere
        tray->OnClick = [&](TObject*) { lines.push_back("click"); };
        tray->OnMinimize = [&](TObject*) { lines.push_back("min"); };
        tray->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int, int) {
            lines.push_back("down");
        };
    }
    EXPECT_EQ(SendMessage(window, WM_USER + 1, 0, 0x201), 0);
    // A live tray answers 1 to this message, so the 0 shows that the window is gone. The press
    // above returns 0 in both cases and is judged by the empty log.
    EXPECT_EQ(SendMessage(window, WM_QUERYENDSESSION), 0); // no window answers any more
    keptMinimize(nullptr);
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(shell.Count(NIM_DELETE), 1);
}

// A late message sent to an old window must not land in a newer tray, so a freed number is not
// given out again.
TEST_F(TrayTest, WindowHandlesAreNotReused) {
    HWND old = 0;
    {
        auto tray = Make();
        old = tray->WindowHandle();
    }
    auto next = Make();
    EXPECT_NE(next->WindowHandle(), old);
}

TEST_F(TrayTest, MenuDestroyedFirstIsNotReached) {
    auto tray = Make();
    EventLog log;
    log.Attach(*tray);
    auto* menu = new TPopupMenu(&owner_);
    tray->SetPopupMenu(menu);
    ASSERT_EQ(tray->PopupMenu(), menu);
    delete menu;
    ASSERT_EQ(tray->PopupMenu(), nullptr); // going on would reach the freed menu
    shell.cursor = QPoint(5, 6);
    // Without a menu the right press still fires its event and then returns.
    Mouse(*tray, 0x204);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"down R {Right} 5,6"}));
}

// While a tray uses a menu, the menu's component list holds one entry for it. Setting another
// menu, destroying the tray and setting null must each remove that entry, or the menu would keep a
// pointer to a tray that has moved on or gone.
TEST_F(TrayTest, ComponentDestroyedFirstLeavesTheMenuClean) {
    auto* menu = new TPopupMenu(&owner_);
    auto tray = Make();
    tray->SetPopupMenu(menu);
    auto other = std::make_unique<TPopupMenu>(nullptr);
    tray->SetPopupMenu(other.get()); // moving on leaves nothing behind in the first menu
    EXPECT_TRUE(menu->Components().empty());
    EXPECT_EQ(other->Components().size(), 1u);
    tray.reset();
    EXPECT_TRUE(other->Components().empty());
    tray = Make();
    tray->SetPopupMenu(menu);
    tray->SetPopupMenu(nullptr);
    EXPECT_EQ(tray->PopupMenu(), nullptr);
    EXPECT_TRUE(menu->Components().empty());
}

} // namespace
