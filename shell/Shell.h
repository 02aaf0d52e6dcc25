#pragma once
#include "ui/Exceptions.h"
#include "ui/Text.h"

#include <QPoint>
#include <vector>

// Opens a web address through the desktop's handler; the result is not examined.
void ShellOpen(const AnsiString& address);

// A program that may not be started with the arguments it was given.
class EProgramStartError : public Exception {
    using Exception::Exception;
};

// Starts a program with an argument vector and a normal window, with no shell in between.
// The program is looked up beside the running program first, then on PATH, never in the
// working directory. Returns false when it cannot be found or started; nothing waits for it.
// An argument holding a NUL byte would arrive cut at it: that raises EProgramStartError and
// nothing starts.
bool StartProgram(const AnsiString& name, const std::vector<AnsiString>& args);
// Where StartProgram would find `name`; empty when nowhere.
AnsiString FindProgram(const AnsiString& name);

QPoint GetCursorPos();
// Negative while the key is down (VK_SHIFT 16, VK_CONTROL 17, VK_MENU 18; the mouse buttons
// VK_LBUTTON 1, VK_RBUTTON 2, VK_MBUTTON 4 as far as the application has seen them).
short GetKeyState(int virtualKey);
