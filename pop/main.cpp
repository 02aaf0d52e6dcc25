#include "net/NMHTTP.h"
#include "pop/pop_Unit1.h"
#include "ui/Application.h"
#include "view/RichView.h"

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    SetCommandLine(argc, argv);
    RegisterNetComponents();
    RegisterViewComponents();
    Application->Initialize();
    InitPopResources();
    Application->Icon.LoadFromResource(":/pop/icon.xpm");
    Application->CreateForm(Vocello);
    return Application->Run();
}
