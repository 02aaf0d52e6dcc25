#include "shell/NotifyIcon.h"

#include "shell/Shell.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QSessionManager>
#include <QSystemTrayIcon>
#include <algorithm>
#include <cstring>
#include <map>

namespace {

// Live message windows by handle. Handles only grow, so a stale one never finds a newer window.
std::map<HWND, TMessageWindow*>& windows() {
    static std::map<HWND, TMessageWindow*> all;
    return all;
}
HWND nextHandle = 1;

// A session about to end asks every message window first; a window answering 0 keeps it
// going, otherwise each is told the session ends.
void watchSessionEnd() {
    static bool connected = false;
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (connected || !app)
        return;
    connected = true;
    QObject::connect(app, &QGuiApplication::commitDataRequest, app, [](QSessionManager& manager) {
        for (HWND w : MessageWindows())
            if (SendMessage(w, WM_QUERYENDSESSION) == 0) {
                manager.cancel();
                return;
            }
        for (HWND w : MessageWindows())
            SendMessage(w, WM_ENDSESSION, 1);
    });
}

QString tipText(const NotifyIconData& data) {
    if (!(data.uFlags & NIF_TIP))
        return {};
    return QString::fromLatin1(data.szTip, int(strnlen(data.szTip, sizeof data.szTip)));
}

// The mouse messages a tray activation stands for. The tray reports presses, not releases, so
// each press is followed by its release at once.
std::vector<unsigned> mouseMessagesFor(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        return {WM_LBUTTONDOWN, WM_LBUTTONUP};
    case QSystemTrayIcon::DoubleClick:
        return {WM_LBUTTONDBLCLK, WM_LBUTTONUP};
    case QSystemTrayIcon::Context:
        return {WM_RBUTTONDOWN, WM_RBUTTONUP};
    case QSystemTrayIcon::MiddleClick:
        return {WM_MBUTTONDOWN, WM_MBUTTONUP};
    default:
        return {};
    }
}

class RealShell : public TShellBackend {
  public:
    // Icons still held at exit outlive the application object; freeing them then would touch
    // a gone QApplication, so they are left to the end of the process.
    ~RealShell() override {
        for (Entry& e : icons_)
            (void)e.icon.release();
    }
    bool NotifyIcon(int op, const NotifyIconData& data) override {
        auto found = std::find_if(icons_.begin(), icons_.end(), [&](const Entry& e) {
            return e.window == data.hWnd && e.id == data.uID;
        });
        switch (op) {
        case NIM_ADD: {
            // QSystemTrayIcon needs a widget application; elsewhere an icon can never show.
            if (found != icons_.end() || !qobject_cast<QApplication*>(QCoreApplication::instance()))
                return false;
            Entry entry{data.hWnd, data.uID, std::make_unique<QSystemTrayIcon>(), 0};
            apply(entry, data);
            QSystemTrayIcon* icon = entry.icon.get();
            const HWND window = data.hWnd;
            const std::uint32_t id = data.uID;
            QObject::connect(icon, &QSystemTrayIcon::activated, icon,
                             [this, window, id](QSystemTrayIcon::ActivationReason reason) {
                                 activated(window, id, reason);
                             });
            // With no tray host running yet this still succeeds; the icon shows once one starts.
            icon->show();
            icons_.push_back(std::move(entry));
            return true;
        }
        case NIM_MODIFY:
            if (found == icons_.end())
                return false;
            apply(*found, data);
            return true;
        case NIM_DELETE:
            if (found == icons_.end())
                return false;
            found->icon->hide();
            // The icon may be the sender of the signal being handled; let the loop free it.
            found->icon.release()->deleteLater();
            icons_.erase(found);
            return true;
        default:
            return false;
        }
    }
    short KeyState(int virtualKey) override { return GetKeyState(virtualKey); }
    QPoint CursorPos() override { return GetCursorPos(); }

    int Count() const { return int(icons_.size()); }
    QSystemTrayIcon* Find(HWND window, std::uint32_t id) const {
        for (const Entry& e : icons_)
            if (e.window == window && e.id == id)
                return e.icon.get();
        return nullptr;
    }

  private:
    struct Entry {
        HWND window;
        std::uint32_t id;
        std::unique_ptr<QSystemTrayIcon> icon;
        std::uint32_t callback; // 0: no callback message
    };

    static void apply(Entry& entry, const NotifyIconData& data) {
        if (data.uFlags & NIF_ICON)
            entry.icon->setIcon(data.hIcon);
        entry.icon->setToolTip(tipText(data));
        entry.callback = (data.uFlags & NIF_MESSAGE) ? data.uCallbackMessage : 0;
    }

    void activated(HWND window, std::uint32_t id, QSystemTrayIcon::ActivationReason reason) {
        auto found = std::find_if(icons_.begin(), icons_.end(),
                                  [&](const Entry& e) { return e.window == window && e.id == id; });
        if (found == icons_.end() || found->callback == 0)
            return;
        const unsigned callback = found->callback;
        const std::vector<unsigned> messages = mouseMessagesFor(reason);
        // Delivered from the message loop, not from inside the tray's own mouse handler: the
        // press may open a modal menu, and its release is delivered after that menu has closed.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [window, id, callback, messages] {
                for (unsigned m : messages)
                    SendMessage(window, callback, id, LPARAM(m));
            },
            Qt::QueuedConnection);
    }

    std::vector<Entry> icons_;
};

RealShell& realShell() {
    static RealShell shell;
    return shell;
}
TShellBackend* installed = nullptr;

} // namespace

TMessageWindow::TMessageWindow(Procedure procedure)
    : handle_(nextHandle++), procedure_(std::move(procedure)) {
    windows()[handle_] = this;
    watchSessionEnd();
}

TMessageWindow::~TMessageWindow() {
    windows().erase(handle_);
}

LRESULT TMessageWindow::Perform(unsigned msg, WPARAM wParam, LPARAM lParam) {
    TMessage message{msg, wParam, lParam, 0};
    if (procedure_)
        procedure_(message);
    return message.Result;
}

LRESULT SendMessage(HWND window, unsigned msg, WPARAM wParam, LPARAM lParam) {
    auto found = windows().find(window);
    return found == windows().end() ? 0 : found->second->Perform(msg, wParam, lParam);
}

void PostMessage(HWND window, unsigned msg, WPARAM wParam, LPARAM lParam) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [window, msg, wParam, lParam] { SendMessage(window, msg, wParam, lParam); },
        Qt::QueuedConnection);
}

std::vector<HWND> MessageWindows() {
    std::vector<HWND> handles;
    for (const auto& [handle, window] : windows())
        handles.push_back(handle);
    return handles;
}

bool Shell_NotifyIcon(int op, NotifyIconData* data) {
    return data && ShellBackend().NotifyIcon(op, *data);
}

TShellBackend* SetShellBackend(TShellBackend* backend) {
    TShellBackend* previous = installed;
    installed = backend;
    return previous;
}

TShellBackend& ShellBackend() {
    return installed ? *installed : realShell();
}

short ShellKeyState(int virtualKey) {
    return ShellBackend().KeyState(virtualKey);
}
QPoint ShellCursorPos() {
    return ShellBackend().CursorPos();
}

int RealNotifyIconCount() {
    return realShell().Count();
}

QSystemTrayIcon* RealNotifyIcon(HWND window, std::uint32_t id) {
    return realShell().Find(window, id);
}

TRecordingShell::TRecordingShell() : previous_(SetShellBackend(this)) {}

TRecordingShell::~TRecordingShell() {
    SetShellBackend(previous_);
}

bool TRecordingShell::NotifyIcon(int op, const NotifyIconData& data) {
    calls.push_back({op, data});
    switch (op) {
    case NIM_ADD:
        return addResult;
    case NIM_MODIFY:
        return modifyResult;
    case NIM_DELETE:
        return deleteResult;
    default:
        return false;
    }
}

short TRecordingShell::KeyState(int virtualKey) {
    ++keyReads;
    const bool down = std::find(keysDown.begin(), keysDown.end(), virtualKey) != keysDown.end();
    return down ? short(-128) : short(0);
}

QPoint TRecordingShell::CursorPos() {
    ++cursorReads;
    return cursor;
}

int TRecordingShell::Count(int op) const {
    return int(
        std::count_if(calls.begin(), calls.end(), [op](const Call& c) { return c.op == op; }));
}
