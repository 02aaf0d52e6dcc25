/*
 * Hands Qt's close, state, show, move and resize events to the form behind the window, which
 * decides on closing and refits its outer size.
 */
#pragma once
// The top-level widget behind a TForm (private to ui/).
#include "ui/Forms.h"

#include <QWidget>

class TFormWindow : public QWidget {
  public:
    explicit TFormWindow(TForm* form) : form_(form) {}
    TForm* Form() const { return form_; }

  protected:
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

  private:
    TForm* form_;
};
