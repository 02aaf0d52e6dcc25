#include "shell/Shell.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QUrl>

void ShellOpen(const AnsiString& address) {
    QDesktopServices::openUrl(QUrl(ToQt(address), QUrl::TolerantMode));
}

namespace {
bool IsProgram(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}
} // namespace

AnsiString FindProgram(const AnsiString& name) {
    const QString program = ToQt(name);
    if (program.isEmpty())
        return {};
    if (program.contains('/')) // an absolute path is taken as it stands; a relative one would
        return QDir::isAbsolutePath(program) && IsProgram(program) ? name : AnsiString(); // be cwd
    const QString beside = QCoreApplication::applicationDirPath() + '/' + program;
    if (!QCoreApplication::applicationDirPath().isEmpty() && IsProgram(beside))
        return FromQt(QFileInfo(beside).absoluteFilePath());
    // PATH, skipping empty and relative entries: both would mean the working directory.
    const QString path = qEnvironmentVariable("PATH");
    for (const QString& dir : path.split(':', Qt::SkipEmptyParts)) {
        if (!QDir::isAbsolutePath(dir))
            continue;
        const QString candidate = dir + '/' + program;
        if (IsProgram(candidate))
            return FromQt(candidate);
    }
    return {};
}

bool StartProgram(const AnsiString& name, const std::vector<AnsiString>& args) {
    for (size_t i = 0; i < args.size(); ++i)
        if (args[i].find('\0') != AnsiString::npos)
            throw EProgramStartError("Cannot start " + name + ": argument " + IntToStr(int(i + 1)) +
                                     " holds a NUL byte, which a program argument cannot carry");
    const AnsiString found = FindProgram(name);
    if (found.empty())
        return false;
    QStringList arguments;
    for (const AnsiString& a : args)
        arguments << ToQt(a);
    // An argument vector straight to the new process: no shell sees the names. Qt writes each
    // argument as UTF-8 whatever the locale, and SetCommandLine reads that back to the same
    // Latin-1 bytes.
    return QProcess::startDetached(ToQt(found), arguments, QDir::currentPath());
}

QPoint GetCursorPos() {
    return QCursor::pos();
}

short GetKeyState(int virtualKey) {
    const Qt::KeyboardModifiers mods = QGuiApplication::queryKeyboardModifiers();
    const Qt::MouseButtons buttons = QGuiApplication::mouseButtons();
    bool down = false;
    switch (virtualKey) {
    case 1:
        down = buttons & Qt::LeftButton;
        break; // VK_LBUTTON
    case 2:
        down = buttons & Qt::RightButton;
        break; // VK_RBUTTON
    case 4:
        down = buttons & Qt::MiddleButton;
        break; // VK_MBUTTON
    case 16:
        down = mods & Qt::ShiftModifier;
        break;
    case 17:
        down = mods & Qt::ControlModifier;
        break;
    case 18:
        down = mods & Qt::AltModifier;
        break;
    default:
        break;
    }
    return down ? short(-128) : short(0);
}
