/*
 * Supplies palette colours, font conversion, checked picture loading, and icon and image list
 * storage. LoadPictureFile is the gate for pictures from disk: it raises rather than return a
 * partial or unreadable one, and TIcon::LoadFromFile relies on that. Icons hold a shared record,
 * so assigned icons use one pixmap and one lazily made QIcon, and loading replaces the record
 * instead of changing it.
 */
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

// A positive Size is in points and wins; otherwise Height gives pixels with its sign dropped, so
// -11 and 11 look the same. With neither, Qt's default size stays.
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

namespace {
// Reads a little-endian number, highest byte first: bytes 2C 01 give 1, then 1 * 256 + 44 = 300.
// The caller must have checked that at + bytes lies within d.
std::uint32_t Le(const QByteArray& d, int at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(d[at + i]);
    return v;
}

// Qt's reader accepts a bitmap whose pixel rows are cut short; a picture is taken only when
// the whole of it is in the file, so an uncompressed bitmap's rows are counted here.
bool BitmapComplete(const QByteArray& d) {
    if (d.size() < 26 || !d.startsWith("BM"))
        return false;
    const std::uint64_t offBits = Le(d, 10, 4);
    const std::uint32_t headerSize = Le(d, 14, 4);
    std::int64_t width, height;
    std::uint32_t bpp, compression = 0;
    if (headerSize == 12) {
        width = Le(d, 18, 2);
        height = Le(d, 20, 2);
        bpp = Le(d, 24, 2);
    } else if (headerSize >= 40 && d.size() >= 54) {
        width = std::int32_t(Le(d, 18, 4));
        height = std::int32_t(Le(d, 22, 4));
        bpp = Le(d, 28, 2);
        compression = Le(d, 30, 4);
    } else {
        return false;
    }
    if (compression != 0 && compression != 3) // run-length data: the reader checks it
        return true;
    // Rows are padded to whole 4-byte units: 10 pixels at 24 bits are 240 bits, (240 + 31) / 32 *
    // 4 = 32 bytes. Height is negative in a top-down bitmap, hence the absolute value.
    const std::uint64_t stride = (std::uint64_t(width < 0 ? -width : width) * bpp + 31) / 32 * 4;
    return std::uint64_t(d.size()) >=
           offBits + stride * std::uint64_t(height < 0 ? -height : height);
}
} // namespace

QPixmap LoadPictureFile(const AnsiString& fileName) {
    const QString name = ToQt(fileName);
    QFile file(name);
    // isFile turns away directories and missing paths before the extension is looked at.
    if (!QFileInfo(name).isFile() || !file.open(QIODevice::ReadOnly))
        throw EFOpenError("Cannot open file " + fileName);
    const QByteArray suffix = QFileInfo(name).suffix().toLower().toLatin1();
    if (!QImageReader::supportedImageFormats().contains(suffix))
        throw EInvalidGraphic("Unknown picture file extension (." + AnsiString(suffix.constData()) +
                              ")");
    const QByteArray data = file.readAll();
    QPixmap picture;
    if (data.isEmpty() || (suffix == "bmp" && !BitmapComplete(data)) ||
        !picture.loadFromData(data, suffix.constData()))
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

// An empty source is given a record first, so that both icons share it and a handle made through
// one is seen by the other. A null source empties this icon.
void TIcon::Assign(const TIcon* other) {
    if (other && !other->data_)
        other->data_ = std::make_shared<Shared>();
    data_ = other ? other->data_ : nullptr;
}

void TIcon::LoadFromFile(const AnsiString& name) {
    // The new record replaces data_ only after loading succeeds. A failed load keeps the old
    // picture, and icons sharing the old record are unaffected.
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
    // The flag, not the icon, tells whether the handle was made, since an empty pixmap yields a
    // null QIcon.
    if (!data_->handleMade) {
        data_->icon = QIcon(data_->pixmap);
        data_->handleMade = true;
    }
    return data_->icon;
}

bool TIcon::HandleAllocated() const {
    return data_ && data_->handleMade;
}

// The pointer leads into the shared record, so it must not be kept across a later load or Assign.
const QPixmap* TIcon::Pixmap() const {
    return Empty() ? nullptr : &data_->pixmap;
}

void TImageList::Add(const QPixmap& picture) {
    images_.push_back(picture);
}

const QPixmap& TImageList::Get(int index) const {
    // The check precedes the cast, which would turn a negative index into a huge one.
    if (index < 0 || index >= Count())
        throw EStringListError("List index out of bounds (" + IntToStr(index) + ")");
    return images_[size_t(index)];
}
