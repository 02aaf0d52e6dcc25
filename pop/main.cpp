/*
 * Starts the chat client; the command line is set before creating the form that reads it.
 */
#include "pop/pop_Unit1.h"
#include "ui/Application.h"

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    SetCommandLine(argc, argv);
    InitPopApplication();
    return Application->Run();
}
