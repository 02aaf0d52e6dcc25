#pragma once
// The notification-area calls: one icon per (window, id), described by a record that the
// caller keeps and passes whole to every add, modify and delete. Mouse actions over an icon
// come back as the record's callback message, sent to the record's window with the classic
// mouse message number in LParam.
#include <QIcon>
#include <QPoint>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// A window handle of our own: a number that names a live message window. Handles are never
// reused, so a handle kept after its window is gone reaches nothing.
using HWND = std::uintptr_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

constexpr unsigned WM_QUERYENDSESSION = 0x0011;
constexpr unsigned WM_ENDSESSION = 0x0016;
constexpr unsigned WM_MOUSEMOVE = 0x0200;
constexpr unsigned WM_LBUTTONDOWN = 0x0201;
constexpr unsigned WM_LBUTTONUP = 0x0202;
constexpr unsigned WM_LBUTTONDBLCLK = 0x0203;
constexpr unsigned WM_RBUTTONDOWN = 0x0204;
constexpr unsigned WM_RBUTTONUP = 0x0205;
constexpr unsigned WM_RBUTTONDBLCLK = 0x0206;
constexpr unsigned WM_MBUTTONDOWN = 0x0207;
constexpr unsigned WM_MBUTTONUP = 0x0208;
constexpr unsigned WM_MBUTTONDBLCLK = 0x0209;
constexpr unsigned WM_USER = 0x0400;

constexpr int VK_SHIFT = 16;
constexpr int VK_CONTROL = 17;
constexpr int VK_MENU = 18;

// A message as a window procedure sees it; Result starts at 0 and is the window's answer.
struct TMessage {
    unsigned Msg = 0;
    WPARAM WParam = 0;
    LPARAM LParam = 0;
    LRESULT Result = 0;
};

// A window that is never shown and only receives messages. Its procedure gets each message
// as a record; it is unbound when the window is destroyed.
class TMessageWindow {
  public:
    using Procedure = std::function<void(TMessage&)>;
    explicit TMessageWindow(Procedure procedure);
    ~TMessageWindow();
    TMessageWindow(const TMessageWindow&) = delete;
    TMessageWindow& operator=(const TMessageWindow&) = delete;

    HWND Handle() const { return handle_; }
    LRESULT Perform(unsigned msg, WPARAM wParam = 0, LPARAM lParam = 0);

  private:
    HWND handle_;
    Procedure procedure_;
};

// Delivers a message now; 0 when no window has that handle (any more).
LRESULT SendMessage(HWND window, unsigned msg, WPARAM wParam = 0, LPARAM lParam = 0);
// Queues a message for the running message loop; the handle is looked up on delivery.
void PostMessage(HWND window, unsigned msg, WPARAM wParam = 0, LPARAM lParam = 0);
// Every live message window, oldest first (session-end notices go to all of them).
std::vector<HWND> MessageWindows();

// The session manager asks whether the session may end (Qt's commitDataRequest, which it also
// sends when the session is only saved): every message window gets WM_QUERYENDSESSION. When one
// answers 0 the session goes on: each is told so (WM_ENDSESSION, WParam 0) and the answer is
// false, for the caller to cancel the logout.
bool QueryEndSession();
// The session really ends the program (the session manager tells the application to quit):
// every message window gets WM_ENDSESSION with WParam 1.
void EndSession();

constexpr unsigned NIF_MESSAGE = 1;
constexpr unsigned NIF_ICON = 2;
constexpr unsigned NIF_TIP = 4;
constexpr int NIM_ADD = 0;
constexpr int NIM_MODIFY = 1;
constexpr int NIM_DELETE = 2;
constexpr std::uint32_t NOTIFYICONDATA_V1_SIZE = 88;

// The notification-icon record in its first form, with single-byte text. The icon is carried
// as the (implicitly shared) picture handle itself.
struct NotifyIconData {
    std::uint32_t cbSize = 0;
    HWND hWnd = 0;
    std::uint32_t uID = 0;
    std::uint32_t uFlags = 0;
    std::uint32_t uCallbackMessage = 0;
    QIcon hIcon;
    char szTip[64] = {};
};

// Non-zero (true) on success.
bool Shell_NotifyIcon(int op, NotifyIconData* data);

// What the shell calls go through. The real one sits on QSystemTrayIcon; tests install a
// recorder. Key state and cursor position go through it too, so tests can set them.
class TShellBackend {
  public:
    virtual ~TShellBackend() = default;
    virtual bool NotifyIcon(int op, const NotifyIconData& data) = 0;
    virtual short KeyState(int virtualKey) = 0;
    virtual QPoint CursorPos() = 0;
};

// Installs a backend (not owned); null puts the real one back. Returns the previous one.
TShellBackend* SetShellBackend(TShellBackend* backend);
TShellBackend& ShellBackend();

// GetKeyState and GetCursorPos as seen through the installed backend.
short ShellKeyState(int virtualKey);
QPoint ShellCursorPos();

// How many icons the real backend holds now, and the one it shows for (window, id), if any.
class QSystemTrayIcon;
int RealNotifyIconCount();
QSystemTrayIcon* RealNotifyIcon(HWND window, std::uint32_t id);

// A test double: records every call with a copy of its record and answers as told. While it
// is alive it is the installed backend.
class TRecordingShell : public TShellBackend {
  public:
    struct Call {
        int op;
        NotifyIconData data;
    };
    TRecordingShell();
    ~TRecordingShell() override;

    bool NotifyIcon(int op, const NotifyIconData& data) override;
    short KeyState(int virtualKey) override;
    QPoint CursorPos() override;

    std::vector<Call> calls;
    bool addResult = true;
    bool modifyResult = true;
    bool deleteResult = true;
    std::vector<int> keysDown; // virtual keys reported as held
    QPoint cursor{0, 0};
    int cursorReads = 0;
    int keyReads = 0;

    int Count(int op) const;

  private:
    TShellBackend* previous_;
};
