#include "tests/pop/PopFixture.h"

#include "ui/Application.h"

#include <QApplication>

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
