#pragma once
#include "TrayEventText.h"
#include "shell/NotifyIcon.h"
#include "ui/Application.h"
#include "vocello/TrayIcon.h"

#include <QColor>
#include <QDir>
#include <QPixmap>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

// Every event of a tray icon, written down as text in the order it fired.
struct EventLog {
    std::vector<std::string> lines;
    void Attach(TTrayIcon& tray) {
        AttachEventText(tray, [this](std::string line) { lines.push_back(std::move(line)); });
    }
};

inline std::string TipOf(const NotifyIconData& d) {
    // The length is bounded by the array, so a tip without a closing zero is not read past its
    // end.
    return std::string(d.szTip, strnlen(d.szTip, sizeof d.szTip));
}

// A recording shell, an owner, and the application's title, icon and events put back after.
class TrayTest : public ::testing::Test {
  protected:
    // A tray takes its tip and icon from the application when it is constructed, so a test that
    // wants another title must set it before calling Make.
    void SetUp() override {
        savedTitle_ = Application->Title;
        savedMinimize_ = Application->OnMinimize;
        savedRestore_ = Application->OnRestore;
        savedIcon_.Assign(&Application->Icon);
        Application->Title = "Vocello";
        Application->Icon.LoadFromResource(ToQt(Picture("app", Qt::red, 32)));
    }
    // Trays local to a test body are gone by now. A fixture that holds one must destroy it before
    // this runs, because a tray's destruction can empty the application's handlers.
    void TearDown() override {
        Application->Title = savedTitle_;
        Application->OnMinimize = savedMinimize_;
        Application->OnRestore = savedRestore_;
        Application->Icon.Assign(&savedIcon_);
    }

    // A picture file of one colour; its path stays valid for the test.
    AnsiString Picture(const std::string& name, QColor color, int size) {
        // A second call with the same name overwrites the first file, so pictures used side by
        // side need different names.
        QPixmap p(size, size);
        p.fill(color);
        const QString path = dir_.filePath(QString::fromStdString(name) + ".png");
        p.save(path);
        return FromQt(path);
    }

    std::unique_ptr<TTrayIcon> Make() { return std::make_unique<TTrayIcon>(&owner_); }

    static LRESULT Mouse(const TTrayIcon& tray, LPARAM message) {
        // WM_USER + 1 is 1025, the callback number checked in the add record. The mouse message
        // travels in lParam.
        return SendMessage(tray.WindowHandle(), WM_USER + 1, 0, message);
    }

    TRecordingShell shell;
    // Declared after the shell and therefore destroyed before it.
    TComponent owner_{nullptr};

  private:
    QTemporaryDir dir_;
    AnsiString savedTitle_;
    TNotifyEvent savedMinimize_, savedRestore_;
    TIcon savedIcon_;
};
