#pragma once
#include "Core.h"

#include <QPoint>

class QMenu;

class TMenuItem : public TComponent {
  public:
    explicit TMenuItem(TComponent* AOwner);
    AnsiString Caption; // "&Nascondi": the "&" marks the accelerator
    TNotifyEvent OnClick;
    void Click(); // runs OnClick under the guard
};

class TPopupMenu : public TComponent {
  public:
    explicit TPopupMenu(TComponent* AOwner);
    ~TPopupMenu() override;
    std::vector<TMenuItem*> Items;
    // Modal: shows the menu at a screen point and returns once it has closed; the chosen
    // entry's click runs before it returns.
    void Popup(int X, int Y);
    // The menu shown by the running Popup, null when none is open (for tests).
    static QMenu* ActiveMenu();
};
