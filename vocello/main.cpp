/*
 * Starts the GUI program, registering component kinds before the form that needs them is created.
 */
#include "ui/Application.h"
#include "vocello/voc_Unit1.h"

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    RegisterVocelloComponents();
    Application->Initialize();
    Application->CreateForm(Form1);
    return Application->Run();
}
