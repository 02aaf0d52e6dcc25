#include "ui/Graphics.h"

#include "ui/Exceptions.h"

#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QImageReader>
#include <QPalette>

TColor clWindowText() {
    return QGuiApplication::palette().color(QPalette::WindowText);
}
TColor clWindow() {
    return QGuiApplication::palette().color(QPalette::Base);
}
TColor clBtnFace() {
    return QGuiApplication::palette().color(QPalette::Button);
}
TColor clHighlight() {
    return QGuiApplication::palette().color(QPalette::Highlight);
}
TColor clHighlightText() {
    return QGuiApplication::palette().color(QPalette::HighlightedText);
}

QFont TFont::ToQFont() const {
    QFont f(ToQt(Name));
    if (Size > 0)
        f.setPointSize(Size);
    else if (Height != 0)
        f.setPixelSize(Height < 0 ? -Height : Height);
    f.setBold(Style.count(TFontStyle::fsBold) != 0);
    f.setItalic(Style.count(TFontStyle::fsItalic) != 0);
    f.setUnderline(Style.count(TFontStyle::fsUnderline) != 0);
    f.setStrikeOut(Style.count(TFontStyle::fsStrikeOut) != 0);
    return f;
}

QPixmap LoadPictureFile(const AnsiString& fileName) {
    const QString name = ToQt(fileName);
    QFile file(name);
    if (!QFileInfo(name).isFile() || !file.open(QIODevice::ReadOnly))
        throw EFOpenError("Cannot open file " + fileName);
    const QByteArray suffix = QFileInfo(name).suffix().toLower().toLatin1();
    if (!QImageReader::supportedImageFormats().contains(suffix))
        throw EInvalidGraphic("Unknown picture file extension (." + AnsiString(suffix.constData()) +
                              ")");
    const QByteArray data = file.readAll();
    QPixmap picture;
    if (data.isEmpty() || !picture.loadFromData(data, suffix.constData()))
        throw EInvalidGraphic("Bitmap image is not valid");
    return picture;
}

struct TIcon::Shared {
    QPixmap pixmap;
    QIcon icon;
    bool handleMade = false;
};

// The picture is made on first use: the application object holds a TIcon before Qt's
// application exists, and no pixmap may be made before it.
TIcon::TIcon() = default;

void TIcon::Assign(const TIcon* other) {
    if (other && !other->data_)
        other->data_ = std::make_shared<Shared>();
    data_ = other ? other->data_ : nullptr;
}

void TIcon::LoadFromFile(const AnsiString& name) {
    auto fresh = std::make_shared<Shared>();
    fresh->pixmap = LoadPictureFile(name);
    data_ = std::move(fresh);
}

void TIcon::LoadFromResource(const QString& path) {
    auto fresh = std::make_shared<Shared>();
    if (!fresh->pixmap.load(path))
        throw EInvalidGraphic("Cannot load icon " + FromQt(path));
    data_ = std::move(fresh);
}

bool TIcon::Empty() const {
    return !data_ || data_->pixmap.isNull();
}

const QIcon& TIcon::Handle() {
    if (!data_)
        data_ = std::make_shared<Shared>();
    if (!data_->handleMade) {
        data_->icon = QIcon(data_->pixmap);
        data_->handleMade = true;
    }
    return data_->icon;
}

bool TIcon::HandleAllocated() const {
    return data_ && data_->handleMade;
}

const QPixmap* TIcon::Pixmap() const {
    return Empty() ? nullptr : &data_->pixmap;
}

void TImageList::Add(const QPixmap& picture) {
    images_.push_back(picture);
}

const QPixmap& TImageList::Get(int index) const {
    if (index < 0 || index >= Count())
        throw EStringListError("List index out of bounds (" + IntToStr(index) + ")");
    return images_[size_t(index)];
}
