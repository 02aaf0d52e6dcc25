#include "ui/Forms.h"

#include "ui/Application.h"
#include "ui/FormWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QWindowStateChangeEvent>

void TFormWindow::closeEvent(QCloseEvent* e) {
    bool accept = true;
    form_->HandleClose(accept);
    if (accept)
        e->accept();
    else
        e->ignore();
}

// A window manager frames a window some time after it is shown and moves it as it does: each
// of these may be the first moment the frame is known.
void TFormWindow::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    form_->FitOuterSize();
    QTimer::singleShot(0, this, [this] { form_->FitOuterSize(); });
}

void TFormWindow::moveEvent(QMoveEvent* e) {
    QWidget::moveEvent(e);
    form_->FitOuterSize();
}

void TFormWindow::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    form_->FitOuterSize();
}

void TFormWindow::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::ActivationChange)
        form_->FitOuterSize();
    if (e->type() != QEvent::WindowStateChange || !Application || Application->MainForm() != form_)
        return;
    const auto* change = static_cast<QWindowStateChangeEvent*>(e);
    const bool wasMinimized = change->oldState() & Qt::WindowMinimized;
    const bool isMinimized = windowState() & Qt::WindowMinimized;
    if (isMinimized && !wasMinimized)
        Application->NotifyMinimize();
    else if (wasMinimized && !isMinimized)
        Application->NotifyRestore();
}

TForm::TForm(TComponent* AOwner) : TComponent(AOwner), window_(new TFormWindow(this)) {
    window_->setAttribute(Qt::WA_DeleteOnClose, false);
    window_->resize(320, 240);
    SetFont(font_);
}

TForm::~TForm() {
    if (Application)
        Application->ForgetForm(this);
    // Controls go first, while the window that holds their widgets still exists.
    DestroyComponents();
    delete window_;
}

AnsiString TForm::Caption() const {
    return FromQt(window_->windowTitle());
}

void TForm::SetCaption(const AnsiString& caption) {
    window_->setWindowTitle(ToQt(caption));
}

void TForm::SetClientSize(int width, int height) {
    outerPending_ = false; // the latest request wins
    ApplyClientSize(width, height);
}

void TForm::ApplyClientSize(int width, int height) {
    if (border_ == TFormBorderStyle::bsDialog)
        window_->setFixedSize(width, height);
    else
        window_->resize(width, height);
}

void TForm::SetOuterSize(int width, int height) {
    outerSize_ = QSize(width, height);
    outerPending_ = true;
    // Without a frame (not shown yet, or no window manager) the outer size is the client size.
    ApplyClientSize(width, height);
    FitOuterSize();
}

void TForm::FitOuterSize() {
    if (!outerPending_ || !window_->isVisible())
        return;
    const QSize frame = window_->frameGeometry().size() - window_->size();
    if (frame.isNull())
        return; // no frame yet; the client already has the outer size
    outerPending_ = false;
    ApplyClientSize(outerSize_.width() - frame.width(), outerSize_.height() - frame.height());
    if (centrePending_) {
        centrePending_ = false;
        CentreOnScreen(window_->frameGeometry().size());
    }
}

void TForm::CentreOnScreen(const QSize& outer) {
    QScreen* screen = window_->screen() ? window_->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // A top-level widget's position is that of its frame.
    window_->move(
        QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, outer, screen->availableGeometry())
            .topLeft());
}

void TForm::SetBorderStyle(TFormBorderStyle style) {
    border_ = style;
    ApplyBorder();
}

void TForm::ApplyBorder() {
    const bool visible = window_->isVisible();
    if (border_ == TFormBorderStyle::bsDialog) {
        window_->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                                Qt::CustomizeWindowHint);
        window_->setFixedSize(window_->size());
    } else {
        window_->setWindowFlags(Qt::Window);
        window_->setMinimumSize(0, 0);
        window_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    if (visible) // changing the flags hides a shown window
        window_->show();
}

void TForm::SetColor(const TColor& c) {
    QPalette p = window_->palette();
    p.setColor(QPalette::Window, c);
    window_->setPalette(p);
    window_->setAutoFillBackground(true);
}

void TForm::SetFont(const TFont& f) {
    font_ = f;
    window_->setFont(f.ToQFont());
    if (f.Color.isValid()) {
        QPalette p = window_->palette();
        p.setColor(QPalette::WindowText, f.Color);
        p.setColor(QPalette::ButtonText, f.Color);
        p.setColor(QPalette::Text, f.Color);
        window_->setPalette(p);
    }
}

void TForm::SetScreenCenter(bool on) {
    screenCenter_ = on;
}

void TForm::Show() {
    if (!shownOnce_) {
        shownOnce_ = true;
        if (screenCenter_) {
            // The frame is not known yet: centre by the size asked for, and again once framed.
            CentreOnScreen(outerPending_ ? outerSize_ : window_->frameGeometry().size());
            centrePending_ = outerPending_;
        }
    }
    if (window_->isMinimized())
        window_->showNormal();
    else
        window_->show();
    window_->raise();
    window_->activateWindow();
}

void TForm::Hide() {
    window_->hide();
}

void TForm::BringToFront() {
    window_->raise();
    window_->activateWindow();
}

bool TForm::Visible() const {
    return window_->isVisible();
}

void TForm::Close() {
    bool accept = true;
    HandleClose(accept);
    if (accept)
        window_->hide();
}

void TForm::HandleClose(bool& accept) {
    TCloseAction action = TCloseAction::caHide;
    if (OnClose)
        Guarded([&] { OnClose(this, action); });
    if (action == TCloseAction::caNone) {
        accept = false;
        return;
    }
    if (Application && Application->MainForm() == this) {
        Application->Terminate();
        accept = true;
        return;
    }
    if (action == TCloseAction::caMinimize) {
        window_->showMinimized();
        accept = false;
        return;
    }
    accept = true; // caHide and caFree both hide; the owner frees the form
}

void TForm::DoCreate() {
    if (OnCreate)
        Guarded([this] { OnCreate(this); });
}
