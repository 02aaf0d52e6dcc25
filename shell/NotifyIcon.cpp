#include "shell/NotifyIcon.h"

#include "shell/Shell.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPointer>
#include <QSessionManager>
#include <QSystemTrayIcon>
#include <QWidget>
#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <optional>

namespace {

// Live message windows by handle. Handles only grow, so a stale one never finds a newer window.
std::map<HWND, TMessageWindow*>& windows() {
    static std::map<HWND, TMessageWindow*> all;
    return all;
}
HWND nextHandle = 1;

void trayWindowEvent(QObject* receiver, QEvent* event);

// What the shell layer hears from the application: the session manager's ask and its order to
// quit, and the mouse events of Qt's own tray windows.
class ShellEvents : public QObject {
  public:
    using QObject::QObject;
    bool eventFilter(QObject* receiver, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Quit:
            // The session manager ends the program by telling the application object to quit;
            // the programs end themselves through their own loop, which sends no such event.
            if (receiver == QCoreApplication::instance())
                EndSession();
            break;
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            trayWindowEvent(receiver, event);
            break;
        default:
            break;
        }
        return false;
    }
};

// Made once per application object, which owns it.
void watchShellEvents() {
    static QPointer<ShellEvents> events;
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (events || !app)
        return;
    events = new ShellEvents(app);
    app->installEventFilter(events);
    QObject::connect(app, &QGuiApplication::commitDataRequest, events,
                     [](QSessionManager& manager) {
                         if (!QueryEndSession())
                             manager.cancel();
                     });
}

QString tipText(const NotifyIconData& data) {
    if (!(data.uFlags & NIF_TIP))
        return {};
    return QString::fromLatin1(data.szTip, int(strnlen(data.szTip, sizeof data.szTip)));
}

// The mouse messages a tray activation stands for, where Qt reports presses alone: each press
// is followed by its release at once.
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

// Under an X11 tray host Qt shows each icon in a window of its own, a widget of this class,
// which receives every mouse action over the icon.
bool isTrayWindow(const QObject* object) {
    return object->isWidgetType() &&
           std::strcmp(object->metaObject()->className(), "QSystemTrayIconSys") == 0;
}

// The buttons the classic messages know, as 0, 1 and 2 (left, right, middle); -1 otherwise.
int buttonIndex(Qt::MouseButton button) {
    switch (button) {
    case Qt::LeftButton:
        return 0;
    case Qt::RightButton:
        return 1;
    case Qt::MiddleButton:
        return 2;
    default:
        return -1;
    }
}

// The mouse message of a tray window's event; 0 when it has none. Qt gives a double-click as
// press, release, double-click, release, as the classic messages come.
unsigned mouseMessageFor(QEvent::Type type, Qt::MouseButton button) {
    if (type == QEvent::MouseMove)
        return WM_MOUSEMOVE;
    static const unsigned down[] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
    const int b = buttonIndex(button);
    if (b < 0)
        return 0;
    switch (type) {
    case QEvent::MouseButtonPress:
        return down[b];
    case QEvent::MouseButtonRelease:
        return down[b] + 1;
    case QEvent::MouseButtonDblClick:
        return down[b] + 2;
    default:
        return 0;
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
            watchShellEvents();
            Entry entry{data.hWnd, data.uID, std::make_unique<QSystemTrayIcon>(), 0, {}};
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
    QSystemTrayIcon* Find(HWND window, std::uint32_t id) {
        const Entry* entry = find(window, id);
        return entry ? entry->icon.get() : nullptr;
    }

    // Every mouse event of the application passes here: those of Qt's tray windows become
    // the icons' callback messages.
    void trayWindowEvent(QObject* receiver, QEvent* event) {
        if (icons_.empty())
            return;
        const auto* mouse = static_cast<const QMouseEvent*>(event);
        const int button = buttonIndex(mouse->button());
        if (!isTrayWindow(receiver)) {
            // A press on an icon may open a menu that takes the pointer, and with it the
            // release: the release still belongs to the icon pressed.
            // Widgets only: a widget's window sees each of its events first.
            if (event->type() != QEvent::MouseButtonRelease || !receiver->isWidgetType() ||
                button < 0 || !pressed_[button])
                return;
            const Pressed icon = *pressed_[button];
            pressed_[button].reset();
            if (Entry* entry = find(icon.window, icon.id))
                post(*entry, mouseMessageFor(event->type(), mouse->button()));
            return;
        }
        auto* window = static_cast<QWidget*>(receiver);
        Entry* entry = entryOf(window);
        if (!entry)
            return;
        // A move over the icon, not one the window sees while a button held on it is dragged.
        if (event->type() == QEvent::MouseMove &&
            !window->rect().contains(mouse->position().toPoint()))
            return;
        const unsigned message = mouseMessageFor(event->type(), mouse->button());
        if (message == 0)
            return;
        if (button >= 0)
            pressed_[button] = event->type() == QEvent::MouseButtonRelease
                                   ? std::nullopt
                                   : std::optional<Pressed>(Pressed{entry->window, entry->id});
        post(*entry, message);
    }

  private:
    struct Entry {
        HWND window;
        std::uint32_t id;
        std::unique_ptr<QSystemTrayIcon> icon;
        std::uint32_t callback; // 0: no callback message
        // Qt's window for the icon under an X11 tray host, once one of its events was seen;
        // Qt makes a new one when the tray host changes.
        QPointer<QWidget> trayWindow;
    };

    static void apply(Entry& entry, const NotifyIconData& data) {
        if (data.uFlags & NIF_ICON)
            entry.icon->setIcon(data.hIcon);
        entry.icon->setToolTip(tipText(data));
        entry.callback = (data.uFlags & NIF_MESSAGE) ? data.uCallbackMessage : 0;
    }

    Entry* find(HWND window, std::uint32_t id) {
        auto found = std::find_if(icons_.begin(), icons_.end(),
                                  [&](const Entry& e) { return e.window == window && e.id == id; });
        return found == icons_.end() ? nullptr : &*found;
    }

    void activated(HWND window, std::uint32_t id, QSystemTrayIcon::ActivationReason reason) {
        Entry* entry = find(window, id);
        // An icon with a tray window of its own has its presses delivered from that window.
        if (!entry || entry->callback == 0 || entry->trayWindow)
            return;
        const unsigned callback = entry->callback;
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

    // The icon a tray window shows: the one it was seen for before, or else the one whose
    // geometry is that window's (Qt reports an icon's geometry as its window's).
    Entry* entryOf(QWidget* trayWindow) {
        for (Entry& e : icons_)
            if (e.trayWindow == trayWindow)
                return &e;
        const QRect at(trayWindow->mapToGlobal(QPoint(0, 0)), trayWindow->size());
        if (at.isEmpty())
            return nullptr;
        for (Entry& e : icons_)
            if (!e.trayWindow && e.icon->geometry() == at) {
                e.trayWindow = trayWindow;
                return &e;
            }
        return nullptr;
    }

    // Posted, as the shell posts its callbacks: a press may open a modal menu.
    static void post(const Entry& entry, unsigned message) {
        if (entry.callback != 0)
            PostMessage(entry.window, entry.callback, entry.id, LPARAM(message));
    }

    struct Pressed {
        HWND window;
        std::uint32_t id;
    };
    // Per button (left, right, middle): the icon it was last pressed on, until its release.
    std::array<std::optional<Pressed>, 3> pressed_;
    std::vector<Entry> icons_;
};

RealShell& realShell() {
    static RealShell shell;
    return shell;
}
TShellBackend* installed = nullptr;

void trayWindowEvent(QObject* receiver, QEvent* event) {
    realShell().trayWindowEvent(receiver, event);
}

} // namespace

TMessageWindow::TMessageWindow(Procedure procedure)
    : handle_(nextHandle++), procedure_(std::move(procedure)) {
    windows()[handle_] = this;
    watchShellEvents();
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

bool QueryEndSession() {
    const std::vector<HWND> asked = MessageWindows();
    for (HWND w : asked)
        if (SendMessage(w, WM_QUERYENDSESSION) == 0) {
            for (HWND told : asked)
                SendMessage(told, WM_ENDSESSION, 0);
            return false;
        }
    return true;
}

void EndSession() {
    for (HWND w : MessageWindows())
        SendMessage(w, WM_ENDSESSION, 1);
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
