#include "BoxCloser.h"

#include "ui/Application.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

namespace {
// The box with this title and text that is shown, the topmost one when several match.
QMessageBox* FindBox(const QString& title, const QString& text) {
    QMessageBox* found = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w))
            if (box->isVisible() && box->windowTitle() == title && box->text() == text)
                found = box;
    if (auto* modal = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
        if (modal->windowTitle() == title && modal->text() == text)
            found = modal;
    return found;
}
} // namespace

BoxCloser::BoxCloser(Policy policy) : policy_(policy) {
    SetMessageBoxObserver([this](const AnsiString& title, const AnsiString& text) {
        boxes_.push_back({title, text});
        if (policy_.delayMs < 0)
            return;
        // Observed just before the box runs its loop; the close lands inside that loop.
        const QString t = ToQt(title), x = ToQt(text);
        QTimer::singleShot(policy_.delayMs, [t, x] {
            if (QMessageBox* box = FindBox(t, x))
                box->done(QMessageBox::Ok);
        });
    });
}

BoxCloser::~BoxCloser() {
    SetMessageBoxObserver(nullptr);
}

std::vector<AnsiString> BoxCloser::Texts() const {
    std::vector<AnsiString> texts;
    for (const Box& b : boxes_)
        texts.push_back(b.text);
    return texts;
}

bool BoxCloser::CloseTop() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box)
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible())
                box = b;
    if (!box)
        return false;
    box->done(QMessageBox::Ok);
    return true;
}

int BoxCloser::OpenCount() {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible())
            ++n;
    return n;
}
