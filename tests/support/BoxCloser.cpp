/*
 * Records each message box through the ui layer's observer and dismisses it from a timer that
 * fires inside the box's own loop. The observer runs before that loop, so it can only queue work:
 * the WhileOpen step first, if there is one, then the closing. A closing timer carries the title
 * and text and looks the box up when it fires, so a box already gone is simply not found.
 */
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
    // The widget list promises no stacking order, so the active modal box is asked last and wins.
    if (auto* modal = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
        if (modal->windowTitle() == title && modal->text() == text)
            found = modal;
    return found;
}
} // namespace

BoxCloser::BoxCloser(Policy policy) : policy_(policy) {
    SetMessageBoxObserver([this](const AnsiString& title, const AnsiString& text) {
        boxes_.push_back({title, text});
        // Observed just before the box runs its loop; what is queued here lands inside it.
        const QString t = ToQt(title), x = ToQt(text);
        if (whileOpen_ && !inStep_) {
            QTimer::singleShot(0, &context_, [this, t, x, step = whileOpen_] {
                // Boxes the step opens reach the observer while this is set and go straight to
                // Close; otherwise each would start the step again.
                inStep_ = true;
                step();
                inStep_ = false;
                // The policy is read after the step, so a SetPolicy inside it already applies to
                // this box.
                Close(t, x, policy_.delayMs);
            });
            return;
        }
        Close(t, x, policy_.delayMs);
    });
}

void BoxCloser::Close(const QString& title, const QString& text, int delayMs) {
    if (delayMs < 0)
        return;
    QTimer::singleShot(delayMs, [title, text] {
        if (QMessageBox* box = FindBox(title, text))
            box->done(QMessageBox::Ok);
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
