#pragma once
#include "Core.h"

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <memory>

using TColor = QColor;
// The system colours resolve through the widget palette at the time of use.
TColor clWindowText();
TColor clWindow();
TColor clBtnFace();
TColor clHighlight();
TColor clHighlightText();
inline TColor clWhite() {
    return QColor(255, 255, 255);
}
inline TColor clBlack() {
    return QColor(0, 0, 0);
}

enum class TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = std::set<TFontStyle>;

struct TFont {
    AnsiString Name = "MS Sans Serif";
    int Height = 11;         // character height in pixels at 96 dpi (used when Size is 0)
    int Size = 0;            // points; when non-zero it wins over Height
    TColor Color = QColor(); // invalid: the system window-text colour
    TFontStyles Style;
    QFont ToQFont() const;
};

// A picture shared by assignment, its handle made the first time it is asked for.
class TIcon : public TObject {
  public:
    TIcon();
    void Assign(const TIcon* other);           // both share one picture afterwards
    void LoadFromFile(const AnsiString& name); // raises EFOpenError / EInvalidGraphic
    void LoadFromResource(const QString& path);
    bool Empty() const;
    const QIcon& Handle(); // made on first use
    bool HandleAllocated() const;
    const QPixmap* Pixmap() const;

  private:
    struct Shared;
    mutable std::shared_ptr<Shared> data_; // shared with the icons assigned from this one
};

// Pictures of one size with their transparency masks, addressed by index.
class TImageList : public TComponent {
  public:
    using TComponent::TComponent;
    int Width = 16;
    int Height = 16;
    void Add(const QPixmap& picture);
    int Count() const { return int(images_.size()); }
    const QPixmap& Get(int index) const; // raises EStringListError outside the list

  private:
    std::vector<QPixmap> images_;
};

// Loads a picture file by its name, relative to the working directory, choosing the kind by
// the extension. Raises EFOpenError("Cannot open file <name>") when the file cannot be opened
// and EInvalidGraphic when it is no readable picture.
QPixmap LoadPictureFile(const AnsiString& fileName);
