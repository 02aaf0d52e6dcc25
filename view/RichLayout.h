#pragma once
// The item list of a rich view and its incremental line layout, free of any widget.
#include <QColor>
#include <QFont>
#include <QRawFont>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TImageList;
class TRVStyle;

// A place in the item list: before character `off` of item `item` (for a picture, 0 is
// before it and 1 after it). Ordered item first.
struct RVPos {
    std::uint32_t item = 0;
    std::uint32_t off = 0;
    friend auto operator<=>(const RVPos&, const RVPos&) = default;
};

// What one text style needs for layout and drawing. Advances and glyphs come from tables of
// the 256 single-byte characters: kerning and shaping are off, so widths simply add up and a
// run is drawn as glyphs at the places the layout gave them, with no text shaping.
struct RVStyleMetrics {
    QFont font;
    QRawFont raw; // invalid: draw through QPainter::drawText
    QColor color;
    int ascent = 0;
    int descent = 0;
    std::array<float, 256> advance{};
    std::array<quint32, 256> glyph{};
};

class RichLayout {
  public:
    // One visual row. A row runs from (item, off) to the start of the next row, or to the end
    // of the laid-out items for the last one.
    struct Row {
        std::uint32_t item;
        std::uint32_t off;
        std::int32_t top; // from the top of the text, margins excluded
        std::int16_t ascent;
        std::int16_t descent;
        int height() const { return ascent + descent; }
    };
    // A piece of one item placed on a row (text from `off`, `len` bytes; a picture has len 1).
    struct Fragment {
        std::uint32_t item;
        std::uint32_t off;
        std::uint32_t len;
        float x; // from the left margin
        float width;
    };

    RichLayout();
    ~RichLayout();

    // Items; they take their place at the next format().
    void addText(std::string_view text, int styleNo, bool newLine);
    void addPicture(int imageIndex, TImageList* list, bool newLine);
    void clear();

    // Style table and the width rows wrap at. A change lays out again what was laid out.
    void setStyle(const TRVStyle* style);
    void setWrapWidth(int width);
    int wrapWidth() const { return wrapWidth_; }
    // Counts the times everything was laid out again, so that a view knows to redraw it all.
    unsigned generation() const { return generation_; }

    // Lays out the items added since the last call; only the last row can change.
    void format();

    int itemCount() const { return int(items_.size()); }
    int laidItemCount() const { return int(laid_); }
    int lineCount() const { return lines_; }
    int rowCount() const { return int(rows_.size()); }
    const Row& row(int i) const { return rows_[i]; }
    int textHeight() const; // bottom of the last row
    // The row at a vertical offset, clamped to the rows; -1 when there are none.
    int rowAt(int y) const;
    // The fragments of a row, left to right.
    std::vector<Fragment> fragments(int rowIndex) const;
    float rowWidth(int rowIndex) const; // without the spaces that end it

    RVPos hitTest(float x, int y) const;
    RVPos endPos() const; // after the last laid-out item
    // Plain text between two places: text items as they are, pictures as nothing, a new line
    // before every item that starts one.
    std::string textBetween(RVPos a, RVPos b) const;

    // Item access for drawing.
    bool isPicture(std::uint32_t item) const { return items_[item].flags & kPicture; }
    std::string_view text(std::uint32_t item, std::uint32_t off, std::uint32_t len) const {
        return std::string_view(text_).substr(items_[item].off + off, len);
    }
    const RVStyleMetrics& metricsOf(std::uint32_t item) const;
    int plainRowHeight() const; // style 0
    TImageList* listOf(std::uint32_t item) const { return lists_[items_[item].list]; }
    int imageIndexOf(std::uint32_t item) const { return items_[item].style; }
    std::size_t memoryUse() const; // bytes held by the item and row tables

  private:
    enum : std::uint8_t { kNewLine = 1, kPicture = 2 };
    // Kept small: a conversation holds hundreds of thousands of them.
    struct Item {
        std::uint32_t off; // text: into text_
        std::uint32_t len;
        std::uint16_t style; // text: style number; picture: image index
        std::uint8_t flags;
        std::uint8_t list; // picture: index into lists_
    };
    void push(Item it);
    void relayout();
    void layItem(std::uint32_t index);
    void newRow(std::uint32_t item, std::uint32_t off);
    void grow(int ascent, int descent);
    float pictureWidth(const Item& it) const;
    int pictureHeight(const Item& it) const;
    float advance(const RVStyleMetrics& m, std::uint32_t off, std::uint32_t len) const;
    bool fits(const RVStyleMetrics& m, std::uint32_t off, std::uint32_t len, float x, float wrap,
              float& width) const;
    std::uint32_t rowEndItem(int rowIndex, std::uint32_t& endOff) const;

    std::vector<Item> items_;
    std::string text_;
    std::vector<TImageList*> lists_;
    // One entry per style, measured when a style is first used: a window that shows no text
    // yet measures no font, and styles that share a font share one measurement.
    struct StyleEntry {
        StyleEntry(const QFont& f, const QColor& c) : font(f), color(c) {}
        QFont font;
        QColor color;
        bool measured = false;
        RVStyleMetrics metrics;
    };
    const RVStyleMetrics& styleMetrics(std::size_t styleNo) const;
    mutable std::vector<StyleEntry> styles_;
    const TRVStyle* style_ = nullptr;
    int wrapWidth_ = 1;
    unsigned generation_ = 0;

    std::vector<Row> rows_;
    std::uint32_t laid_ = 0;
    int lines_ = 0;
    // The open last row: where the next item goes.
    float x_ = 0;
    bool rowUsed_ = false;
};
