#pragma once
#include "Core.h"
#include "Graphics.h"

#include <QSize>

class QWidget;

enum class TCloseAction { caNone, caHide, caFree, caMinimize };
using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;
enum class TFormBorderStyle { bsSizeable, bsDialog };

// A top-level window. Closing the main form ends the message loop.
class TForm : public TComponent {
  public:
    explicit TForm(TComponent* AOwner);
    ~TForm() override;

    AnsiString Caption() const;
    void SetCaption(const AnsiString& caption);
    void SetClientSize(int width, int height);
    // Size including the frame. Until the window has a frame it is taken as the client size;
    // once shown and framed, the client is fitted so that the frame has this size.
    void SetOuterSize(int width, int height);
    QSize RequestedOuterSize() const { return outerSize_; } // empty when none was asked for
    void SetBorderStyle(TFormBorderStyle style);            // bsDialog: fixed frame, close box only
    void SetColor(const TColor& c);
    void SetFont(const TFont& f);
    const TFont& Font() const { return font_; }
    void SetScreenCenter(bool on); // centred on the screen when first shown

    void Show();
    void Hide();
    void BringToFront();
    bool Visible() const;
    void Close(); // runs OnClose, then hides; the main form's close ends the loop

    TNotifyEvent OnCreate;
    TCloseEvent OnClose;

    // Runs OnCreate under the guard; called by the derived form's constructor once its
    // resource has been loaded.
    void DoCreate();

    QWidget* Widget() const { return window_; }

  private:
    friend class TFormWindow;
    void HandleClose(bool& accept);
    void ApplyBorder();
    void ApplyClientSize(int width, int height);
    void CentreOnScreen(const QSize& outer);
    void FitOuterSize(); // called by the window whenever its frame may have become known
    QWidget* window_;
    TFont font_;
    TFormBorderStyle border_ = TFormBorderStyle::bsSizeable;
    bool screenCenter_ = false;
    bool shownOnce_ = false;
    QSize outerSize_;
    bool outerPending_ = false;  // outerSize_ still waits for the frame
    bool centrePending_ = false; // centred before the frame was known: centre again with it
};
