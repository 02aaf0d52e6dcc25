/*
 * Builds a temporary QMenu from the item list for each Popup call and runs the chosen item's click
 * after the menu has closed.
 */
#include "ui/Menus.h"

#include <QAction>
#include <QMenu>

namespace {
QMenu* activeMenu = nullptr;
}

TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner) {}

void TMenuItem::Click() {
    if (OnClick)
        Guarded([this] { OnClick(this); });
}

TPopupMenu::TPopupMenu(TComponent* AOwner) : TComponent(AOwner) {}

TPopupMenu::~TPopupMenu() = default;

void TPopupMenu::Popup(int X, int Y) {
    QMenu menu;
    std::vector<std::pair<QAction*, TMenuItem*>> actions;
    for (TMenuItem* item : Items) {
        if (item->Caption == "-")
            menu.addSeparator();
        else
            actions.emplace_back(menu.addAction(ToQt(item->Caption)), item);
    }
    // Popup can be re-entered from the event loop that exec runs, so the outer menu is put back
    // afterwards, before the click handler runs.
    QMenu* outer = activeMenu;
    activeMenu = &menu;
    QAction* chosen = menu.exec(QPoint(X, Y));
    activeMenu = outer;
    for (auto& [action, item] : actions)
        if (action == chosen) {
            item->Click();
            break;
        }
}

QMenu* TPopupMenu::ActiveMenu() {
    return activeMenu;
}
