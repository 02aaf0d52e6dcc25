#pragma once
#include "ui/Controls.h"
#include "ui/Graphics.h"

#include <QAbstractScrollArea>

class RichViewWidget;

// The table of text styles a TRichView draws with.
class TRVStyle : public TComponent {
  public:
    explicit TRVStyle(TComponent* AOwner); // eight entries as the conversation window needs
    std::vector<TFont> TextStyles;
    TColor Color = clWindow();
    TColor SelColor = clHighlight();
    TColor SelTextColor = clHighlightText();
};

// A scrolling view of text items in numbered styles and of pictures from an image list,
// laid out incrementally so that appending costs the same at any length.
class TRichView : public TControl {
  public:
    explicit TRichView(TComponent* AOwner);
    ~TRichView() override;
    TRVStyle* Style = nullptr;
    int LeftMargin = 5;
    int RightMargin = 5;
    int TopMargin = 5;
    int BottomMargin = 5;

    void AddTextNL(const AnsiString& text, int styleNo); // starts a new line
    void AddText(const AnsiString& text, int styleNo);   // continues the current line
    void AddBulletEx(int imageIndex, TImageList* list, bool fromNewLine);
    void Clear();
    void Format(); // items added before it get their place; the scroll range covers the text
    void Paint();  // draws the laid-out items at the event loop's next pass, or before a box
    int VScrollPos() const;
    int VScrollMax() const;
    void ScrollTo(int y);
    void SetVSmallStep(int pixels);
    void CopyText(); // the selection as plain text; nothing without a selection

    int ItemCount() const;
    AnsiString SelectedText() const;
    void SelectAll(); // for tests and the keyboard

    // Introspection, for tests and benchmarks. Lines start at new-line items; rows are the
    // lines as wrapped. Only laid-out items count.
    int FormattedItemCount() const;
    int LineCount() const;
    int RowCount() const;
    struct RowGeometry {
        int top; // in the text, from its first row
        int height;
        int width; // of the items on the row, less the spaces that end it
        int firstItem;
    };
    RowGeometry Row(int index) const;
    int TextHeight() const; // all rows, margins excluded
    int VSmallStep() const;
    std::size_t MemoryUse() const; // bytes held by the item and row tables
    RichViewWidget* View() const { return view_; }

  private:
    void Sync(); // hands the public settings to the widget
    RichViewWidget* view_;
};

void RegisterViewComponents();
