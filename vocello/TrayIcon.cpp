/*
 * Keeps one icon in the notification area while the component lives and turns the shell's messages
 * about it into component events. FIconData is the shared record: construction adds the icon with
 * it, setters change it and send it again, and destruction removes the icon. Mouse messages reach
 * WndProc through the component's own message window and are sorted out in HandleCallback.
 * Minimise and restore arrive through handlers placed in the application's events, which hold only
 * a weak reference to the component. While designing, no window, shell icon or application handler
 * is set up.
 */
#include "vocello/TrayIcon.h"

#include "ui/Application.h"
#include "ui/Exceptions.h"
#include "ui/FormResource.h"

#include <QJsonObject>
#include <algorithm>
#include <cstring>

namespace {
// The shell sends this number for each mouse event on the icon, so the registration in the
// constructor and the case in WndProc must both use it.
constexpr unsigned kCallbackMessage = WM_USER + 1;
// The first version of the shell record has room for 64 characters in the tip, the closing zero
// included.
constexpr std::size_t kTipLength = 63;
} // namespace

// Owned by the popup menu, so the menu's destruction frees it and tells the tray icon.
class TTrayIcon::MenuWatch : public TComponent {
  public:
    MenuWatch(TPopupMenu* menu, TTrayIcon* tray) : TComponent(menu), tray_(tray) {}
    ~MenuWatch() override {
        // tray_ is null when the tray icon itself deletes the watch. Otherwise the menu is going
        // away, and both pointers are cleared so that neither is used or deleted later.
        if (tray_) {
            tray_->FPopupMenu = nullptr;
            tray_->FMenuWatch = nullptr;
        }
    }
    TTrayIcon* tray_;
};

// The handler placed in an application event. It reaches the component only while the
// component lives, and lets the destructor recognise its own handlers.
struct TTrayIcon::AppEvent {
    // Refers to a shared slot that holds the component's address. The slot does not own the
    // component; it expires when UnbindApplication resets FSelf.
    std::weak_ptr<TTrayIcon*> self;
    bool minimize;
    void operator()(TObject* Sender) const {
        if (auto alive = self.lock()) {
            if (minimize)
                (*alive)->AppMinimize(Sender);
            else
                (*alive)->AppRestore(Sender);
        }
    }
};

TTrayIcon::TTrayIcon(TComponent* AOwner) : TComponent(AOwner) {
    // A component placed on a form in a designer is designing too.
    if (AOwner && AOwner->ComponentState.count(TComponentStateFlag::csDesigning))
        ComponentState.insert(TComponentStateFlag::csDesigning);
    FIcon = std::make_unique<TIcon>();
    if (Application)
        FIcon->Assign(&Application->Icon);
    // Everything below touches the shell or the application, so a designing component ends up with
    // just its icon object.
    if (Designing())
        return;

    FIconData = NotifyIconData{};
    FIconData.cbSize = NOTIFYICONDATA_V1_SIZE;
    // The window must exist before the icon is added, because its handle tells the shell where to
    // send the messages.
    FWindow = std::make_unique<TMessageWindow>([this](TMessage& m) { WndProc(m); });
    FIconData.hWnd = FWindow->Handle();
    FIconData.hIcon = FIcon->Handle();
    const AnsiString title = Application ? Application->Title : AnsiString();
    SetTip(title);
    // The flags name the fields the shell should read; the tip is announced only when there is
    // text for it.
    FIconData.uFlags = NIF_MESSAGE | NIF_ICON;
    if (!title.empty())
        FIconData.uFlags |= NIF_TIP;
    FIconData.uCallbackMessage = kCallbackMessage;
    if (!Shell_NotifyIcon(NIM_ADD, &FIconData))
        throw EOutOfResources("Cannot create shell notification icon");

    // Done after the last step that can raise here: a throwing constructor does not run the
    // destructor, so handlers placed earlier would not be taken out.
    FSelf = std::make_shared<TTrayIcon*>(this);
    if (Application) {
        // Replaces whatever handler was there, so of several tray icons the one created last
        // receives these events.
        Application->OnMinimize = AppEvent{FSelf, true};
        Application->OnRestore = AppEvent{FSelf, false};
    }
}

TTrayIcon::~TTrayIcon() {
    FIcon.reset();
    // The shell finds the icon by its window handle, so the icon is removed before FWindow is
    // destroyed.
    if (!Designing())
        Shell_NotifyIcon(NIM_DELETE, &FIconData);
    UnbindApplication();
    FWindow.reset();
    if (FMenuWatch) {
        // Clearing tray_ first keeps the watch's destructor from writing into this object while it
        // is being destroyed.
        FMenuWatch->tray_ = nullptr;
        delete FMenuWatch;
    }
}

void TTrayIcon::UnbindApplication() {
    // FSelf is empty while designing, and then there is nothing to take out.
    if (!FSelf)
        return;
    // Only handlers that still lead here are taken out; a later component's stay.
    auto ours = [this](TNotifyEvent& event) {
        // target gives null for an empty event or for a handler of another type, so foreign
        // handlers are left alone.
        if (const AppEvent* h = event.target<AppEvent>())
            if (!h->self.owner_before(FSelf) && !FSelf.owner_before(h->self))
                event = nullptr;
    };
    if (Application) {
        ours(Application->OnMinimize);
        ours(Application->OnRestore);
    }
    // Copies of the handlers held elsewhere now fail to lock and do nothing.
    FSelf.reset();
}

void TTrayIcon::SetTip(const AnsiString& text) {
    const std::size_t n = std::min(text.size(), kTipLength);
    // Clearing the whole field first leaves no rest of a longer old text and supplies the closing
    // zero. A text of 80 bytes keeps its first 63.
    std::memset(FIconData.szTip, 0, sizeof FIconData.szTip);
    std::memcpy(FIconData.szTip, text.data(), n);
}

void TTrayIcon::SetHint(const AnsiString& Value) {
    if (Value == FHint)
        return;
    // FHint keeps the full text; only the copy in the shell record is shortened.
    FHint = Value;
    SetTip(Value);
    if (!Value.empty())
        FIconData.uFlags |= NIF_TIP;
    else
        FIconData.uFlags &= ~NIF_TIP;
    ModifyIcon();
}

void TTrayIcon::SetIcon(TIcon* Value) {
    if (Value == FIcon.get())
        return;
    // An empty reference clears the picture, as assigning an empty icon would.
    FIcon->Assign(Value);
    // The record holds a handle and not the icon object, so it is read again after the picture
    // changes.
    FIconData.hIcon = FIcon->Handle();
    ModifyIcon();
}

void TTrayIcon::SetPopupMenu(TPopupMenu* Value) {
    if (Value == FPopupMenu)
        return;
    if (FMenuWatch) {
        // The old menu lives on, so its watch is detached and deleted here; otherwise destroying
        // that menu later would clear the pointer to the new one.
        FMenuWatch->tray_ = nullptr;
        delete FMenuWatch;
        FMenuWatch = nullptr;
    }
    FPopupMenu = Value;
    if (Value)
        FMenuWatch = new MenuWatch(Value, this);
}

void TTrayIcon::ModifyIcon() {
    if (!Designing())
        Shell_NotifyIcon(NIM_MODIFY, &FIconData);
}

// Needs no design check: it is called from WndProc, and a designing component has no message
// window.
void TTrayIcon::RemoveIcon() {
    Shell_NotifyIcon(NIM_DELETE, &FIconData);
}

void TTrayIcon::PopupAtCursor() {
    if (!FPopupMenu)
        return;
    const QPoint p = ShellCursorPos();
    FPopupMenu->Popup(p.x(), p.y());
}

// Like the other event methods here, does nothing while no handler is set and otherwise passes
// this component as the sender.
void TTrayIcon::Click() {
    if (OnClick)
        OnClick(this);
}

void TTrayIcon::DblClick() {
    if (OnDblClick)
        OnDblClick(this);
}

void TTrayIcon::Minimize() {
    if (OnMinimize)
        OnMinimize(this);
}

void TTrayIcon::Restore() {
    if (OnRestore)
        OnRestore(this);
}

void TTrayIcon::MouseMove(TShiftState Shift, int X, int Y) {
    if (OnMouseMove)
        OnMouseMove(this, Shift, X, Y);
}

void TTrayIcon::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (OnMouseDown)
        OnMouseDown(this, Button, Shift, X, Y);
}

void TTrayIcon::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (OnMouseUp)
        OnMouseUp(this, Button, Shift, X, Y);
}

// The application's sender is dropped; handlers of OnMinimize receive the tray icon instead.
void TTrayIcon::AppMinimize(TObject*) {
    Minimize();
}

void TTrayIcon::AppRestore(TObject*) {
    Restore();
}

void TTrayIcon::WndProc(TMessage& Message) {
    switch (Message.Msg) {
    case WM_QUERYENDSESSION:
        // A nonzero answer agrees to the end of the session.
        Message.Result = 1;
        break;
    case WM_ENDSESSION:
        // Zero means the session is not ending after all, so the icon stays.
        if (Message.WParam != 0)
            RemoveIcon();
        break;
    case kCallbackMessage:
        // For this version of the record LParam carries the plain mouse message.
        HandleCallback(Message.LParam);
        break;
    default:
        break;
    }
}

void TTrayIcon::HandleCallback(LPARAM mouseMessage) {
    // Takes the set by value, so the caller's copy is unchanged. The button is added by hand
    // because CurrentShiftState reads only Shift, Ctrl and Alt.
    auto with = [](TShiftState s, TShiftKey button) {
        s.insert(button);
        return s;
    };
    switch (mouseMessage) {
    case WM_MOUSEMOVE: {
        const TShiftState s = CurrentShiftState();
        const QPoint p = ShellCursorPos();
        MouseMove(s, p.x(), p.y());
        break;
    }
    case WM_LBUTTONDOWN: {
        const TShiftState s = CurrentShiftState();
        const QPoint p = ShellCursorPos();
        MouseDown(TMouseButton::mbLeft, with(s, TShiftKey::ssLeft), p.x(), p.y());
        FLeftButtonDown = true;
        break;
    }
    case WM_LBUTTONUP: {
        // A click needs a press seen on the icon first. A double click arrives as down, up,
        // double-click, up; the last release finds the flag cleared, so it makes one Click and one
        // DblClick.
        if (FLeftButtonDown) {
            FLeftButtonDown = false;
            Click();
        }
        // Read after Click returns, so MouseUp reports the keys and the pointer as they are by
        // then.
        const TShiftState s = CurrentShiftState();
        const QPoint p = ShellCursorPos();
        MouseUp(TMouseButton::mbLeft, with(s, TShiftKey::ssLeft), p.x(), p.y());
        break;
    }
    case WM_RBUTTONDOWN: {
        const TShiftState s = CurrentShiftState();
        const QPoint p = ShellCursorPos();
        MouseDown(TMouseButton::mbRight, with(s, TShiftKey::ssRight), p.x(), p.y());
        // The menu opens on the press, after the MouseDown handler has run, so that handler can
        // still adjust the menu.
        PopupAtCursor();
        break;
    }
    case WM_RBUTTONUP: {
        const TShiftState s = CurrentShiftState();
        const QPoint p = ShellCursorPos();
        MouseUp(TMouseButton::mbRight, with(s, TShiftKey::ssRight), p.x(), p.y());
        break;
    }
    case WM_MBUTTONDOWN: {
        const TShiftState s = CurrentShiftState();
        const QPoint p = ShellCursorPos();
        MouseDown(TMouseButton::mbMiddle, with(s, TShiftKey::ssMiddle), p.x(), p.y());
        break;
    }
    case WM_MBUTTONUP: {
        const TShiftState s = CurrentShiftState();
        const QPoint p = ShellCursorPos();
        MouseUp(TMouseButton::mbMiddle, with(s, TShiftKey::ssMiddle), p.x(), p.y());
        break;
    }
    // All three buttons end in the same event, which does not say which one it was.
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
        DblClick();
        break;
    default:
        break;
    }
}

TShiftState CurrentShiftState() {
    TShiftState s;
    // A negative key state has its top bit set, which means the key is down.
    if (ShellKeyState(VK_SHIFT) < 0)
        s.insert(TShiftKey::ssShift);
    if (ShellKeyState(VK_CONTROL) < 0)
        s.insert(TShiftKey::ssCtrl);
    if (ShellKeyState(VK_MENU) < 0)
        s.insert(TShiftKey::ssAlt);
    return s;
}

void RegisterTrayComponents() {
    RegisterComponentClass(
        "TTrayIcon",
        [](TForm* form, const QJsonObject& props, const TFormBindings& bindings) -> TComponent* {
            const AnsiString name = FromQt(props.value("name").toString());
            static const char* const known[] = {"class",      "name",       "Icon",
                                                "PopupMenu",  "Hint",       "OnClick",
                                                "OnDblClick", "OnMinimize", "OnRestore"};
            // Names and the menu are checked before the component exists, so a bad resource raises
            // without an icon appearing.
            for (const QString& key : props.keys())
                if (std::none_of(std::begin(known), std::end(known),
                                 [&](const char* k) { return key == QLatin1String(k); }))
                    throw Exception(name + "." + FromQt(key) + ": unknown setting");
            TPopupMenu* menu = nullptr;
            if (props.contains("PopupMenu")) {
                const AnsiString menuName = FromQt(props.value("PopupMenu").toString());
                menu = dynamic_cast<TPopupMenu*>(form->FindComponent(menuName));
                if (!menu)
                    throw Exception(name + ".PopupMenu: no popup menu " + menuName +
                                    " listed before it");
            }
            // The constructor already shows the icon, with the application's picture and title;
            // the settings below adjust it afterwards.
            auto* tray = new TTrayIcon(form);
            try {
                tray->Name = name;
                // Read into the component's own icon in place: the shown icon stays the one
                // taken at construction.
                if (props.contains("Icon"))
                    tray->Icon()->LoadFromResource(props.value("Icon").toString());
                // The menu is null when the resource names none, which leaves the icon without a
                // popup.
                tray->SetPopupMenu(menu);
                if (props.contains("Hint"))
                    tray->SetHint(FromQt(props.value("Hint").toString()));
                if (props.contains("OnClick"))
                    tray->OnClick = bindings.Notify(FromQt(props.value("OnClick").toString()));
                if (props.contains("OnDblClick"))
                    tray->OnDblClick =
                        bindings.Notify(FromQt(props.value("OnDblClick").toString()));
                if (props.contains("OnMinimize"))
                    tray->OnMinimize =
                        bindings.Notify(FromQt(props.value("OnMinimize").toString()));
                if (props.contains("OnRestore"))
                    tray->OnRestore = bindings.Notify(FromQt(props.value("OnRestore").toString()));
            } catch (...) {
                // Deleting takes the icon out of the notification area and releases the
                // application's events. Without it the form would keep a half-configured
                // component.
                delete tray;
                throw;
            }
            return tray;
        });
}
