#pragma once
#include "Core.h"
#include "Graphics.h"

#include <QPointer>
#include <vector>

class QWidget;
class TForm;

enum class TCursor { crDefault, crHandPoint };

// A visible control: a widget placed on its form at a fixed position.
class TControl : public TComponent {
  public:
    TControl(TComponent* AOwner, QWidget* widget);
    ~TControl() override;
    void SetParentForm(TForm* form);
    void SetBounds(int left, int top, int width, int height);
    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    void SetVisible(bool on);
    bool Visible() const;
    void SetCursor(TCursor c);
    void SetFont(const TFont& f);
    void SetColor(const TColor& c);
    void SetTabOrder(int order); // controls that take the focus, in tab order
    void SetFocus();
    bool Focused() const;
    QWidget* Widget() const { return widget_; }

  protected:
    QWidget* widget_;

  private:
    QPointer<QWidget> alive_; // the form's window may have freed the widget already
};

class TEdit : public TControl {
  public:
    explicit TEdit(TComponent* AOwner);
    AnsiString Text() const;
    void SetText(const AnsiString& text); // not bounded by MaxLength
    void SetMaxLength(int n);             // 0: no limit; limits typing only
    void SetPasswordChar(char c);         // 0: shown as typed
    void SetAutoSelect(bool on);          // default true: whole text selected when the focus
                                          // comes from another control
    void SetBorder(bool on);
    void SetReadOnly(bool on);
    TKeyPressEvent OnKeyPress; // sees Enter as 13; Key may be changed or set to 0
};

class TButton : public TControl {
  public:
    explicit TButton(TComponent* AOwner);
    AnsiString Caption() const;
    void SetCaption(const AnsiString& c);
    TNotifyEvent OnClick;
    void Click(); // as a user's click
};

class TLabel : public TControl {
  public:
    explicit TLabel(TComponent* AOwner);
    AnsiString Caption() const;
    void SetCaption(const AnsiString& c); // auto-sized to its text
};

class TListBox;
// The entries of a list box.
class TListBoxItems {
  public:
    explicit TListBoxItems(TListBox* owner) : owner_(owner) {}
    void Clear(); // afterwards nothing is selected
    void Add(const AnsiString& s);
    int Count() const;
    AnsiString Strings(int index) const; // raises EStringListError "List index out of bounds (%d)"
    AnsiString operator[](int index) const { return Strings(index); }

  private:
    TListBox* owner_;
};

class TListBox : public TControl {
  public:
    explicit TListBox(TComponent* AOwner);
    // An entry shows at most this many bytes (far more than the box's width shows); it keeps
    // all of its text.
    static constexpr std::size_t MaxShownBytes = 256;
    TListBoxItems Items{this};
    int ItemIndex() const; // -1 with nothing selected
    void SetItemIndex(int i);
    void SetItemHeight(int h);
    TNotifyEvent OnDblClick;
    void DblClick(); // as a user's double-click

  private:
    friend class TListBoxItems;
    std::vector<AnsiString> entries_; // each entry's whole text, row by row
};

class TImage : public TControl {
  public:
    explicit TImage(TComponent* AOwner);
    // Loads a .bmp (or other picture) by a name relative to the working directory. On failure
    // the shown picture stays and the error is raised ("Cannot open file %s" for a missing one).
    void LoadFromFile(const AnsiString& fileName);
    void SetPicture(const QPixmap& p);
    const QPixmap& Picture() const;
    void SetAutoSize(bool on); // takes the picture's size, the top-left corner staying put
    TNotifyEvent OnClick;
    void Click();

  private:
    QPixmap picture_;
    bool autoSize_ = false;
};

class TSpeedButton : public TControl {
  public:
    explicit TSpeedButton(TComponent* AOwner);
    // A glyph of NumGlyphs pictures side by side: normal, then greyed.
    void SetGlyph(const QPixmap& glyph, int numGlyphs);
    void SetHint(const AnsiString& hint); // shown while the pointer rests on the button
    AnsiString Hint() const;
    TNotifyEvent OnClick;
    void Click();
};
