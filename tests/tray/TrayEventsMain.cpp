// tray_events: a notification icon with all its events assigned, each written to standard
// output as one line, for the end-to-end run under a real tray host. A right press opens its
// menu: "&Togli" takes the menu off the icon, "&Chiudi" ends the program.
#include "TrayEventText.h"
#include "ui/Application.h"

#include <QPixmap>
#include <QTemporaryDir>
#include <cstdio>

namespace {
void Print(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}
} // namespace

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    app.Initialize();
    QTemporaryDir dir;
    QPixmap picture(22, 22);
    picture.fill(Qt::blue);
    const QString iconFile = dir.filePath("icon.png");
    picture.save(iconFile);
    Application->Icon.LoadFromResource(iconFile);

    TComponent owner(nullptr);
    auto* tray = new TTrayIcon(&owner);
    auto* menu = new TPopupMenu(&owner);
    auto* off = new TMenuItem(&owner);
    off->Caption = "&Togli";
    off->OnClick = [tray](TObject*) {
        tray->SetPopupMenu(nullptr);
        Print("menu off");
    };
    auto* end = new TMenuItem(&owner);
    end->Caption = "&Chiudi";
    end->OnClick = [](TObject*) { Application->Terminate(); };
    menu->Items = {off, end};
    tray->SetPopupMenu(menu);
    AttachEventText(*tray, Print);
    Print("ready");
    return app.Run();
}
