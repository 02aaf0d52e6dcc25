#pragma once
// The program's icon in the notification area: added when the component is made, removed
// when it goes; its tip, its mouse actions as events, its popup menu on a right press, and
// the application's minimize and restore notices passed on as events.
#include "shell/NotifyIcon.h"
#include "ui/Core.h"
#include "ui/Graphics.h"
#include "ui/Menus.h"

#include <memory>

class TTrayIcon : public TComponent {
  public:
    explicit TTrayIcon(TComponent* AOwner);
    ~TTrayIcon() override;

    const AnsiString& Hint() const { return FHint; }
    virtual void SetHint(const AnsiString& Value);
    TIcon* Icon() const { return FIcon.get(); }
    virtual void SetIcon(TIcon* Value);
    TPopupMenu* PopupMenu() const { return FPopupMenu; }
    void SetPopupMenu(TPopupMenu* Value);

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TNotifyEvent OnMinimize;
    TMouseMoveEvent OnMouseMove;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TNotifyEvent OnRestore;

    // The record handed to the shell, and the hidden window's handle (0 in design mode).
    const NotifyIconData& IconData() const { return FIconData; }
    HWND WindowHandle() const { return FWindow ? FWindow->Handle() : 0; }

    // Handlers placed in the application's minimize and restore events.
    void AppMinimize(TObject* Sender);
    void AppRestore(TObject* Sender);

  protected:
    virtual void PopupAtCursor();
    virtual void Click();
    virtual void DblClick();
    virtual void RemoveIcon();
    virtual void MouseMove(TShiftState Shift, int X, int Y);
    virtual void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
    virtual void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
    virtual void WndProc(TMessage& Message);
    virtual void ModifyIcon();
    virtual void Minimize();
    virtual void Restore();

    bool Designing() const { return ComponentState.count(TComponentStateFlag::csDesigning) != 0; }

  private:
    class MenuWatch;
    struct AppEvent;

    void HandleCallback(LPARAM mouseMessage);
    void SetTip(const AnsiString& text);
    void UnbindApplication();

    NotifyIconData FIconData;
    std::unique_ptr<TIcon> FIcon;
    AnsiString FHint;
    TPopupMenu* FPopupMenu = nullptr;
    bool FLeftButtonDown = false;

    std::unique_ptr<TMessageWindow> FWindow;
    // Cleared by the menu's destruction, so a freed menu is never reached.
    MenuWatch* FMenuWatch = nullptr;
    // Shared with the handlers placed in the application's events; reset on destruction.
    std::shared_ptr<TTrayIcon*> FSelf;
};

// The keyboard part of the shift state (Shift, Ctrl, Alt); never a mouse button.
TShiftState CurrentShiftState();

// Makes "TTrayIcon" known to form resources: Icon (a picture resource loaded into the
// component's own icon), PopupMenu (the name of a TPopupMenu listed before it), Hint and the
// notify events by handler name.
void RegisterTrayComponents();
