#include "tests/pop/PopFixture.h"

#include "ui/Application.h"

#include <QApplication>
#include <QDateTime>
#include <QMessageBox>

BoxWatch::BoxWatch() {
    SetMessageBoxObserver([this](const AnsiString& title, const AnsiString& text) {
        boxes.push_back({title, text});
    });
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start(2);
}

BoxWatch::~BoxWatch() {
    SetMessageBoxObserver({});
}

void BoxWatch::Poll() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box)
        return;
    if (handled_ < boxes.size()) {
        handled_ = boxes.size();
        openedAt_ = QDateTime::currentMSecsSinceEpoch();
        if (whileFirstOpen && boxes.size() == 1) {
            // Run from a timer of its own: a box the hook opens must find this one free.
            hookBox_ = box;
            QTimer::singleShot(0, [this, b = boxes.back()] {
                whileFirstOpen(b);
                hookBox_ = nullptr;
            });
        }
        return;
    }
    if (box != hookBox_ && QDateTime::currentMSecsSinceEpoch() - openedAt_ >= holdMs)
        box->done(QMessageBox::Ok);
}

void PopTest::Start(const std::vector<std::string>& args) {
    RegisterNetComponents();
    RegisterViewComponents();
    qputenv("VOCELLO_PUBLIC_HOST", QByteArray::fromStdString(srv.Host()));
    SetCommandLine(args);
    BannerFrame = 0; // a process starts with it; FormCreate leaves it alone
    BannerReportOpen = SerialReportOpen = false;
    form = new TVocello(Application);
    // The tests drive the handlers themselves; the timers would add ticks of their own.
    form->Timer1->SetEnabled(false);
    form->Timer2->SetEnabled(false);
    form->Timer3->SetEnabled(false);
}

void PopTest::TearDown() {
    delete form;
    form = nullptr;
    qunsetenv("VOCELLO_PUBLIC_HOST");
}

void PopTest::Poll() {
    form->Timer1Timer(form->Timer1);
}

std::string PopTest::ViewText() const {
    form->RichView1->SelectAll();
    return form->RichView1->SelectedText();
}
