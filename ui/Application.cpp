#include "ui/Application.h"

#include "ui/Dialogs.h"
#include "ui/Exceptions.h"
#include "ui/Forms.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QMessageBox>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

TApplication* Application = nullptr;

namespace {
TMessageBoxObserver& Observer() {
    static TMessageBoxObserver observer;
    return observer;
}

char LowerLatin1(char ch) {
    const unsigned char c = static_cast<unsigned char>(ch);
    // Latin-1 capitals lie 0x20 below their small letters, so 0xC9 becomes 0xE9; 0xD7 is the
    // multiplication sign and has no case.
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return char(c + 0x20);
    return ch;
}

// The session manager ends a program by sending the application object a Quit event. Qt would
// answer it with QCoreApplication::exit, which leaves our own main loop running; the program
// ends through Terminate instead, as "&Chiudi" ends it.
class QuitWatcher : public QObject {
  public:
    using QObject::QObject;
    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (event->type() != QEvent::Quit || receiver != QCoreApplication::instance() ||
            !Application)
            return false;
        Application->Terminate();
        return true;
    }
};
} // namespace

AnsiString DefaultTitleFor(const AnsiString& programPath) {
    const size_t slash = programPath.find_last_of('/');
    AnsiString name = slash == AnsiString::npos ? programPath : programPath.substr(slash + 1);
    const size_t dot = name.find('.');
    if (dot != AnsiString::npos)
        name.resize(dot);
    // The first letter stays as it stands: "vocello" is titled "vocello".
    for (size_t i = 1; i < name.size(); ++i)
        name[i] = LowerLatin1(name[i]);
    return name;
}

void SetMessageBoxObserver(TMessageBoxObserver observer) {
    Observer() = std::move(observer);
}

TApplication::TApplication(int& argc, char** argv) : TComponent(nullptr), qapp_(nullptr) {
    if (argc > 0 && argv[0]) {
        qtArgc_ = 1;
        qtArgv_[0] = argv[0];
    }
    if (!QApplication::instance())
        qapp_ = new QApplication(qtArgc_, qtArgv_);
    QApplication::setQuitOnLastWindowClosed(false);
    QCoreApplication::instance()->installEventFilter(new QuitWatcher(QCoreApplication::instance()));
    SetCommandLine(argc, argv);
    AnsiString program = FromQt(QCoreApplication::applicationFilePath());
    if (program.empty() && argc > 0 && argv[0])
        program = argv[0];
    Title = DefaultTitleFor(program);
    Application = this;
}

TApplication::~TApplication() {
    // Owned components go first, while Application and the QApplication that their widgets need
    // still exist.
    DestroyComponents();
    if (Application == this)
        Application = nullptr;
    delete qapp_;
}

void TApplication::Initialize() {}

void TApplication::CreateFormImpl(const std::function<TForm*()>& make) {
    if (mainForm_) {
        make();
        return;
    }
    TForm* form = nullptr;
    try {
        form = make();
    } catch (const std::exception& e) {
        HandleException(e);
        // _Exit does not flush the stdio buffers itself.
        std::fflush(nullptr);
        std::_Exit(1); // the half-made program cannot go on; nothing else is torn down
    }
    mainForm_ = form;
}

int TApplication::Run() {
    if (terminated_)
        return 0;
    if (!Icon.Empty())
        QApplication::setWindowIcon(Icon.Handle());
    if (mainForm_)
        mainForm_->Show();
    // Our own loop rather than QApplication::exec: QCoreApplication::exit would also end every
    // nested QEventLoop (a request's pump, a message box), which the programs never expect.
    while (!terminated_)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
    return 0;
}

void TApplication::Terminate() {
    terminated_ = true;
    // A copy: a stop may end its wait, and so unregister it, before it returns.
    const std::vector<TNestedWait*> waits = waits_;
    for (auto it = waits.rbegin(); it != waits.rend(); ++it)
        if (std::find(waits_.begin(), waits_.end(), *it) != waits_.end() && (*it)->stop_)
            (*it)->stop_();
    if (auto* dispatcher = QAbstractEventDispatcher::instance())
        dispatcher->wakeUp();
}

TApplication::TNestedWait::TNestedWait(std::function<void()> stop) : stop_(std::move(stop)) {
    if (Application)
        Application->waits_.push_back(this);
}

TApplication::TNestedWait::~TNestedWait() {
    if (Application)
        std::erase(Application->waits_, this);
}

void TApplication::ProcessMessages() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TApplication::ProcessMessagesWhile(const bool& busy, int maxPasses) {
    for (int pass = 0; busy && pass < maxPasses && !terminated_; ++pass)
        ProcessMessages();
}

void TApplication::HandleException(const std::exception& e) {
    MessageBox(e.what(), Title, MB_ICONSTOP);
}

int TApplication::MessageBox(const AnsiString& text, const AnsiString& caption, int flags) {
    if (terminated_)
        return 0; // the program is ending: nothing more to tell or to wait for
    // Widgets draw from the event loop; what they were asked to draw shows before the box.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    if (Observer())
        Observer()(caption, text);
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (flags & 0xF0) {
    case MB_ICONSTOP:
        icon = QMessageBox::Critical;
        break;
    case MB_ICONEXCLAMATION:
        icon = QMessageBox::Warning;
        break;
    case MB_ICONINFORMATION:
        icon = QMessageBox::Information;
        break;
    default:
        break;
    }
    QMessageBox box(icon, ToQt(caption), ToQt(text), QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    TNestedWait wait([&box] { box.done(QMessageBox::Ok); });
    box.exec();                 // a nested loop: timers, sockets and clicks go on meanwhile
    return terminated_ ? 0 : 1; // IDOK
}

void ShowMessage(const AnsiString& text) {
    if (Application)
        Application->MessageBox(text, Application->Title, MB_OK);
}

void TApplication::NotifyMinimize() {
    if (OnMinimize)
        Guarded([this] { OnMinimize(this); });
}

void TApplication::NotifyRestore() {
    if (OnRestore)
        Guarded([this] { OnRestore(this); });
}

void TApplication::ForgetForm(TForm* form) {
    if (mainForm_ == form)
        mainForm_ = nullptr;
}
