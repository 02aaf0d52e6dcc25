#pragma once
// A main client form on the offscreen platform, pointed at a scripted loopback server, in a
// working directory of its own with small status pictures and banner frames.
#include "BoxCloser.h"
#include "WorkDir.h"
#include "tests/harness/ScriptedServer.h"
#include "ui/Application.h"
#include "vocello/voc_Unit1.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vtest {

using Box = BoxCloser::Box;

// Sizes that tell the pictures apart once an auto-sized TImage has loaded one.
inline const QSize kOnlineSize(10, 10);
inline const QSize kOfflineSize(12, 12);
inline QSize FrameSize(int frame) {
    return QSize(20 + frame, 8);
}

inline void WritePicture(const QString& path, QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(path, "BMP")) << path.toStdString();
}

class VocelloTest : public testing::Test {
  protected:
    void SetUp() override {
        static bool registered = false;
        if (!registered) {
            RegisterVocelloComponents();
            registered = true;
        }
        ASSERT_TRUE(work.Entered());
        WritePicture("online.bmp", kOnlineSize, Qt::green);
        WritePicture("offline.bmp", kOfflineSize, Qt::red);
        QDir().mkdir("bmp");
        for (int i = 0; i < 5; ++i)
            WritePicture(QString("bmp/%1.bmp").arg(i), FrameSize(i), Qt::blue);

        // Every flag false, every number 0 and every string empty, as when the program loads.
        ServerBaseAddress.clear();
        OwnName.clear();
        SerialCursor = 0;
        LoggedIn = ClosingFlag = NMHTTP1Busy = NMHTTP2Busy = NMHTTP3Busy = false;
        BannerFrameCounter = 0;
        SetCommandLine(std::vector<AnsiString>{"vocello"});

        form = new TForm1(nullptr);
        // The handlers are driven by the tests; no tick may come in between.
        for (TTimer* t : {form->Timer1, form->Timer2, form->Timer3, form->Timer4})
            t->SetEnabled(false);
        ServerBaseAddress = srv.BaseAddress();
    }

    void TearDown() override {
        delete form;
        Form1 = nullptr;
    }

    // As a logged-in user whose login carried `name`.
    void LogIn(const std::string& name = "alfa") {
        LoggedIn = true;
        OwnName = name;
        form->Edit1->SetText(name);
    }

    QSize StatusPicture() const { return form->Image2->Picture().size(); }

    harness::ScriptedServer srv;
    BoxCloser boxes; // every box recorded and closed
    WorkDir work;
    TForm1* form = nullptr;
};

// A handler run as the layer runs it: an exception that leaves it goes to the default handler.
inline void Handle(const std::function<void()>& handler) {
    Guarded(handler);
}

inline std::string Line(const std::string& target) {
    return "GET " + target + " HTTP/1.1";
}

} // namespace vtest
