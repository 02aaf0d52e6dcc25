// The shell side: message windows, and the real notification area on QSystemTrayIcon.
#include "shell/NotifyIcon.h"

#include <QCoreApplication>
#include <QSystemTrayIcon>
#include <cstring>
#include <gtest/gtest.h>
#include <ostream>

namespace {

TEST(MessageWindow, AnswerStartsAtZeroAndIsTheProcedures) {
    std::vector<unsigned> seen;
    TMessageWindow w([&](TMessage& m) {
        EXPECT_EQ(m.Result, 0);
        seen.push_back(m.Msg);
        // Only message 7 sets an answer: 40 + 2 = 42. Message 8 leaves the result alone, so its
        // sender gets the starting 0.
        if (m.Msg == 7)
            m.Result = m.LParam + LRESULT(m.WParam);
    });
    EXPECT_EQ(w.Perform(7, 2, 40), 42);
    EXPECT_EQ(SendMessage(w.Handle(), 8, 1, 1), 0);
    EXPECT_EQ(seen, (std::vector<unsigned>{7, 8}));
}

TEST(MessageWindow, PostedMessagesArriveFromTheLoopAndNeverAfterTheWindow) {
    std::vector<unsigned> seen;
    auto w = std::make_unique<TMessageWindow>([&](TMessage& m) { seen.push_back(m.Msg); });
    PostMessage(w->Handle(), 1);
    // Posting only queues; the procedure has not run until the loop does.
    EXPECT_TRUE(seen.empty());
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, std::vector<unsigned>{1});
    PostMessage(w->Handle(), 2);
    // The handle is copied out because the window object is gone after the reset.
    const HWND gone = w->Handle();
    w.reset();
    QCoreApplication::processEvents();
    // Message 2 was still queued when its window ended and is dropped. Sending to the old handle
    // gives 0 and does not reach the procedure, so the list still holds just 1.
    EXPECT_EQ(SendMessage(gone, 3), 0);
    EXPECT_EQ(seen, std::vector<unsigned>{1});
}

// Fills a record with message, icon and tip all flagged as present; tests clear flags to see what
// a missing one does. The callback number is the one RealShellTest's window listens for.
NotifyIconData Record(HWND window, std::uint32_t id, const char* tip) {
    NotifyIconData d;
    d.cbSize = NOTIFYICONDATA_V1_SIZE;
    d.hWnd = window;
    d.uID = id;
    d.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    d.uCallbackMessage = WM_USER + 1;
    QPixmap p(16, 16);
    p.fill(Qt::red);
    d.hIcon = QIcon(p);
    std::strncpy(d.szTip, tip, sizeof d.szTip - 1);
    return d;
}

// The window's procedure writes to seen, so seen is declared first: members are destroyed in
// reverse order, and the window goes before the list.
struct RealShellTest : ::testing::Test {
    std::vector<std::pair<WPARAM, LPARAM>> seen;
    TMessageWindow window{[this](TMessage& m) {
        if (m.Msg == WM_USER + 1)
            seen.emplace_back(m.WParam, m.LParam);
    }};
};

TEST_F(RealShellTest, AddModifyDeleteByWindowAndId) {
    // Counts are compared with this starting value, so icons that already exist do not disturb the
    // test.
    const int before = RealNotifyIconCount();
    NotifyIconData d = Record(window.Handle(), 0, "Vocello");
    ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, &d));
    EXPECT_FALSE(Shell_NotifyIcon(NIM_ADD, &d)) << "one icon per window and id";
    QSystemTrayIcon* icon = RealNotifyIcon(window.Handle(), 0);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->toolTip(), "Vocello");
    EXPECT_TRUE(icon->contextMenu() == nullptr); // the component opens its own menu

    // \xe8 is a single Latin-1 byte and must be decoded as such for the tooltip.
    std::strcpy(d.szTip, "Ci\xe8o");
    EXPECT_TRUE(Shell_NotifyIcon(NIM_MODIFY, &d));
    EXPECT_EQ(icon->toolTip(), QString::fromLatin1("Ci\xe8o"));
    // The text is still in szTip, but without its flag a modify clears the tooltip; it does not
    // keep the old one.
    d.uFlags &= ~NIF_TIP;
    EXPECT_TRUE(Shell_NotifyIcon(NIM_MODIFY, &d));
    EXPECT_EQ(icon->toolTip(), "");

    // Same window, other id: both calls must fail and leave the first icon in place, as the count
    // then shows.
    NotifyIconData other = Record(window.Handle(), 1, "");
    EXPECT_FALSE(Shell_NotifyIcon(NIM_MODIFY, &other));
    EXPECT_FALSE(Shell_NotifyIcon(NIM_DELETE, &other));
    EXPECT_EQ(RealNotifyIconCount(), before + 1);
    EXPECT_TRUE(Shell_NotifyIcon(NIM_DELETE, &d));
    EXPECT_FALSE(Shell_NotifyIcon(NIM_DELETE, &d));
    EXPECT_EQ(RealNotifyIconCount(), before);
    EXPECT_EQ(RealNotifyIcon(window.Handle(), 0), nullptr);
    QCoreApplication::processEvents();
}

// One way of activating the icon and the callback messages expected for it, in order.
struct ActivationCase {
    const char* name;
    friend void PrintTo(const ActivationCase& c, std::ostream* os) { *os << c.name; }
    QSystemTrayIcon::ActivationReason reason;
    std::vector<LPARAM> messages;
};

class Activations : public RealShellTest, public ::testing::WithParamInterface<ActivationCase> {};

TEST_P(Activations, BecomeClassicMouseMessages) {
    NotifyIconData d = Record(window.Handle(), 3, "Vocello");
    ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, &d));
    // Raises the tray's signal directly, so no real click is needed.
    emit RealNotifyIcon(window.Handle(), 3)->activated(GetParam().reason);
    EXPECT_TRUE(seen.empty()) << "delivered from the loop, not from the tray's handler";
    QCoreApplication::processEvents();
    std::vector<LPARAM> got;
    // WPARAM carries the icon's id, 3 here, and LPARAM the mouse message.
    for (auto [wParam, lParam] : seen) {
        EXPECT_EQ(wParam, 3u);
        got.push_back(lParam);
    }
    EXPECT_EQ(got, GetParam().messages);
    Shell_NotifyIcon(NIM_DELETE, &d);
    QCoreApplication::processEvents();
}

// Each known reason becomes two messages, and an unknown one becomes none. A double click ends
// with the same 0x202 as a trigger but starts with 0x203.
INSTANTIATE_TEST_SUITE_P(
    Reasons, Activations,
    ::testing::Values(ActivationCase{"trigger", QSystemTrayIcon::Trigger, {0x201, 0x202}},
                      ActivationCase{"doubleClick", QSystemTrayIcon::DoubleClick, {0x203, 0x202}},
                      ActivationCase{"context", QSystemTrayIcon::Context, {0x204, 0x205}},
                      ActivationCase{"middle", QSystemTrayIcon::MiddleClick, {0x207, 0x208}},
                      ActivationCase{"unknown", QSystemTrayIcon::Unknown, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RealShellTest, NoCallbackWithoutTheMessageFlag) {
    NotifyIconData d = Record(window.Handle(), 4, "");
    // The callback number stays in the record; only its flag is missing, so the flag alone
    // decides. With it, a Context activation would have brought two messages.
    d.uFlags = NIF_ICON;
    ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, &d));
    emit RealNotifyIcon(window.Handle(), 4)->activated(QSystemTrayIcon::Context);
    QCoreApplication::processEvents();
    EXPECT_TRUE(seen.empty());
    Shell_NotifyIcon(NIM_DELETE, &d);
    QCoreApplication::processEvents();
}

// Each recording shell puts back the backend it found, so nested ones have to end in reverse
// order, as the scopes here make them.
TEST(RecordingShell, InstallsItselfAndPutsThePreviousBack) {
    TShellBackend* real = &ShellBackend();
    {
        TRecordingShell outer;
        EXPECT_EQ(&ShellBackend(), &outer);
        {
            TRecordingShell inner;
            EXPECT_EQ(&ShellBackend(), &inner);
        }
        EXPECT_EQ(&ShellBackend(), &outer);
        outer.keysDown = {VK_CONTROL};
        // A key held down reads as negative and one that is up as 0, so callers test the sign.
        EXPECT_LT(ShellKeyState(VK_CONTROL), 0);
        EXPECT_EQ(ShellKeyState(VK_SHIFT), 0);
    }
    EXPECT_EQ(&ShellBackend(), real);
}

} // namespace
