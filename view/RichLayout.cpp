#include "view/RichLayout.h"

#include "ui/Exceptions.h"
#include "view/RichView.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The font the tables are made with. Without kerning and shaping a run is as wide as the sum
// of its characters, so layout, drawing and hit-testing agree and a width is a table look-up.
QFont unshaped(const QFont& base) {
    QFont f = base;
    f.setKerning(false);
    f.setStyleStrategy(QFont::StyleStrategy(f.styleStrategy() | QFont::PreferNoShaping));
    return f;
}

void measure(RVStyleMetrics& m) {
    QFontMetricsF fm(m.font);
    // Rounded up so that whole-pixel rows have room for the full font height.
    m.ascent = int(std::ceil(fm.ascent()));
    m.descent = int(std::ceil(fm.descent()));
    m.raw = QRawFont::fromFont(m.font);
    for (int c = 0; c < 256; ++c)
        m.advance[c] = float(fm.horizontalAdvance(QChar(c)));
    // The advances are already filled in, so layout works without a raw font; the glyph table then
    // keeps its zeros.
    if (!m.raw.isValid())
        return;
    // One look-up for all 256: every Latin-1 character is a single UTF-16 unit.
    QString all(256, Qt::Uninitialized);
    for (int c = 0; c < 256; ++c)
        all[c] = QChar(c);
    const QList<quint32> g = m.raw.glyphIndexesForString(all);
    for (int c = 0; c < 256; ++c) {
        // A batch answer of another length cannot be matched to characters by position, so they
        // are looked up one at a time, with 0 where there is not exactly one glyph.
        if (g.size() == 256) {
            m.glyph[c] = g[c];
        } else {
            const QList<quint32> one = m.raw.glyphIndexesForString(QString(QChar(c)));
            m.glyph[c] = one.size() == 1 ? one[0] : 0;
        }
    }
}

QFont defaultFont() {
    QFont f(QStringLiteral("Arial"));
    f.setPointSize(10);
    return f;
}

} // namespace

RichLayout::RichLayout() {
    // The style table must not be empty, because styleMetrics falls back to entry 0.
    styles_.emplace_back(unshaped(defaultFont()), QColor(0, 0, 0));
}
RichLayout::~RichLayout() = default;

void RichLayout::push(Item it) {
    // Rows and positions hold item numbers in 32 bits, with laid_ going one past the last item.
    if (items_.size() >= std::numeric_limits<std::uint32_t>::max() - 1)
        throw EOutOfResources("Too many items in the view");
    items_.push_back(it);
}

void RichLayout::addText(std::string_view text, int styleNo, bool newLine) {
    if (text_.size() + text.size() >= std::numeric_limits<std::uint32_t>::max())
        throw EOutOfResources("Too much text in the view");
    // Made before the append, since the item's offset is the old end of text_. A negative style
    // number becomes 0.
    Item it{std::uint32_t(text_.size()), std::uint32_t(text.size()),
            std::uint16_t(std::clamp(styleNo, 0, 0xFFFF)), std::uint8_t(newLine ? kNewLine : 0), 0};
    text_.append(text);
    push(it);
}

void RichLayout::addPicture(int imageIndex, TImageList* list, bool newLine) {
    // A list is stored once however many pictures use it. Items refer to it by a one-byte index,
    // which allows 256 different lists.
    auto found = std::find(lists_.begin(), lists_.end(), list);
    if (found == lists_.end()) {
        if (lists_.size() > 0xFF)
            throw EOutOfResources("Too many image lists in the view");
        lists_.push_back(list);
        found = lists_.end() - 1;
    }
    push(Item{0, 1, std::uint16_t(std::clamp(imageIndex, 0, 0xFFFF)),
              std::uint8_t(kPicture | (newLine ? kNewLine : 0)),
              std::uint8_t(found - lists_.begin())});
}

void RichLayout::clear() {
    items_.clear();
    text_.clear();
    lists_.clear();
    rows_.clear();
    laid_ = 0;
    lines_ = 0;
    x_ = 0;
    rowUsed_ = false;
    ++generation_;
}

void RichLayout::setStyle(const TRVStyle* style) {
    if (style == style_)
        return;
    style_ = style;
    styles_.clear();
    if (style)
        for (const TFont& f : style->TextStyles)
            styles_.emplace_back(unshaped(f.ToQFont()),
                                 f.Color.isValid() ? f.Color : clWindowText());
    // A null style or one without entries gets the default font, which keeps entry 0 present.
    if (styles_.empty())
        styles_.emplace_back(unshaped(defaultFont()), QColor(0, 0, 0));
    relayout();
}

void RichLayout::setWrapWidth(int width) {
    width = std::max(width, 1);
    if (width == wrapWidth_)
        return;
    wrapWidth_ = width;
    relayout();
}

void RichLayout::format() {
    // Finished rows are left alone, so the cost depends on the new items and not on the length of
    // the list.
    for (std::uint32_t i = laid_; i < items_.size(); ++i)
        layItem(i);
    laid_ = std::uint32_t(items_.size());
}

void RichLayout::relayout() {
    ++generation_;
    rows_.clear();
    lines_ = 0;
    x_ = 0;
    rowUsed_ = false;
    // Stops at laid_, so items added since the last format() still wait for the next one.
    for (std::uint32_t i = 0; i < laid_; ++i)
        layItem(i);
}

// Measures on first use. The reference points into styles_, so it must not be kept across a
// setStyle call, which refills that table.
const RVStyleMetrics& RichLayout::styleMetrics(std::size_t styleNo) const {
    StyleEntry& e = styles_[styleNo < styles_.size() ? styleNo : 0];
    if (e.measured)
        return e.metrics;
    auto same = std::find_if(styles_.begin(), styles_.end(),
                             [&](const StyleEntry& o) { return o.measured && o.font == e.font; });
    if (same != styles_.end()) {
        e.metrics = same->metrics;
    } else {
        e.metrics.font = e.font;
        measure(e.metrics);
    }
    // Set after the copy, because metrics taken from another entry with the same font carry that
    // entry's colour.
    e.metrics.color = e.color;
    e.measured = true;
    return e.metrics;
}

const RVStyleMetrics& RichLayout::metricsOf(std::uint32_t item) const {
    return styleMetrics(items_[item].style);
}

int RichLayout::plainRowHeight() const {
    const RVStyleMetrics& m = styleMetrics(0);
    return m.ascent + m.descent;
}

float RichLayout::pictureWidth(const Item& it) const {
    // The list may be null; the picture then takes up no width and no height.
    const TImageList* l = lists_[it.list];
    return l ? float(l->Width) : 0.f;
}

int RichLayout::pictureHeight(const Item& it) const {
    const TImageList* l = lists_[it.list];
    return l ? l->Height : 0;
}

float RichLayout::advance(const RVStyleMetrics& m, std::uint32_t off, std::uint32_t len) const {
    float w = 0;
    // Read as unsigned, so bytes from 128 up index the upper half of the table instead of becoming
    // negative.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text_.data()) + off;
    for (std::uint32_t i = 0; i < len; ++i)
        w += m.advance[p[i]];
    return w;
}

void RichLayout::newRow(std::uint32_t item, std::uint32_t off) {
    // The top is fixed from the height the previous row has now, so a row must have finished
    // growing before the next one opens.
    std::int32_t top = rows_.empty() ? 0 : rows_.back().top + rows_.back().height();
    rows_.push_back(Row{item, off, top, 0, 0});
    x_ = 0;
    rowUsed_ = false;
}

// Ascent and descent grow separately, which keeps one baseline per row. A picture counts as pure
// ascent: text of 12 and 3 beside a picture 20 high gives 20 and 3, a row of 23.
void RichLayout::grow(int ascent, int descent) {
    Row& r = rows_.back();
    r.ascent = std::int16_t(std::max<int>(r.ascent, ascent));
    r.descent = std::int16_t(std::max<int>(r.descent, descent));
}

// Whether `len` bytes from `off` fit between x and the wrap width, and if so their width:
// the sum of their advances, added in the same order as advance(), stops as soon as it passes
// the edge, so a test costs at most a row's worth of bytes however long the word. A word of
// no width always fits.
bool RichLayout::fits(const RVStyleMetrics& m, std::uint32_t off, std::uint32_t len, float x,
                      float wrap, float& width) const {
    float w = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text_.data()) + off;
    for (std::uint32_t i = 0; i < len; ++i) {
        w += m.advance[p[i]];
        if (w != 0 && x + w > wrap)
            return false;
    }
    width = w;
    return true;
}

// Places one item on the open row, opening rows as it wraps. Breaks fall after spaces and
// between items; a word wider than a whole row is cut between characters. Each word's end is
// found once and each fitting test stops at the row's edge, so a word of any length is laid
// out in time linear in its length.
void RichLayout::layItem(std::uint32_t index) {
    const Item& it = items_[index];
    if (rows_.empty() || (it.flags & kNewLine)) {
        newRow(index, 0);
        ++lines_;
    }
    const float wrap = float(wrapWidth_);
    if (it.flags & kPicture) {
        float w = pictureWidth(it);
        if (rowUsed_ && x_ + w > wrap)
            newRow(index, 0);
        grow(pictureHeight(it), 0);
        x_ += w;
        rowUsed_ = true;
        return;
    }
    const RVStyleMetrics& m = metricsOf(index);
    grow(m.ascent, m.descent);
    const char* s = text_.data() + it.off;
    std::uint32_t pos = 0;
    std::uint32_t wordEnd = 0, spaceEnd = 0; // of the word that holds pos, once pos < wordEnd
    while (pos < it.len) {
        if (pos >= wordEnd) {
            wordEnd = pos;
            while (wordEnd < it.len && s[wordEnd] != ' ')
                ++wordEnd;
            spaceEnd = wordEnd;
            while (spaceEnd < it.len && s[spaceEnd] == ' ')
                ++spaceEnd;
        }
        if (rowUsed_ || wordEnd == pos) {
            float wordW;
            if (fits(m, it.off + pos, wordEnd - pos, x_, wrap, wordW)) { // spaces may hang past
                x_ += wordW + advance(m, it.off + wordEnd, spaceEnd - wordEnd);
                rowUsed_ = true;
                pos = spaceEnd;
            } else {
                newRow(index, pos);
                grow(m.ascent, m.descent);
            }
            continue;
        }
        // First on its row (x_ is 0): take what fits, at least one character; all of the word
        // when it fits, its spaces then follow as on a used row. One pass over what is taken.
        std::uint32_t k = 0;
        float w = 0;
        while (pos + k < wordEnd) {
            float a = m.advance[static_cast<unsigned char>(s[pos + k])];
            if (k > 0 && x_ + w + a > wrap)
                break;
            if (k == 0 && x_ + a > wrap) {
                w = a;
                k = 1;
                break;
            }
            w += a;
            ++k;
        }
        x_ += w;
        rowUsed_ = true;
        pos += k;
    }
}

int RichLayout::textHeight() const {
    return rows_.empty() ? 0 : rows_.back().top + rows_.back().height();
}

int RichLayout::rowAt(int y) const {
    if (rows_.empty())
        return -1;
    // Finds the first row that starts below y and steps back one. With tops 0, 15 and 30, y = 15
    // finds the third row and returns 1. An offset past the bottom gives the last row.
    auto it = std::upper_bound(rows_.begin(), rows_.end(), y,
                               [](int v, const Row& r) { return v < r.top; });
    return it == rows_.begin() ? 0 : int(it - rows_.begin()) - 1;
}

std::uint32_t RichLayout::rowEndItem(int rowIndex, std::uint32_t& endOff) const {
    // A row's end is the start of the next one. The last row ends at item laid_, offset 0, one
    // past the laid-out items.
    if (rowIndex + 1 < int(rows_.size())) {
        endOff = rows_[rowIndex + 1].off;
        return rows_[rowIndex + 1].item;
    }
    endOff = 0;
    return laid_;
}

std::vector<RichLayout::Fragment> RichLayout::fragments(int rowIndex) const {
    std::vector<Fragment> out;
    const Row& r = rows_[rowIndex];
    std::uint32_t endOff;
    std::uint32_t endItem = rowEndItem(rowIndex, endOff);
    float x = 0;
    for (std::uint32_t i = r.item; i <= endItem && i < laid_; ++i) {
        const Item& it = items_[i];
        std::uint32_t o0 = i == r.item ? r.off : 0;
        std::uint32_t o1 = i == endItem ? endOff : it.len;
        // Drops empty items, and also the end item when the next row starts at its offset 0, as
        // nothing of it lies on this row.
        if (o1 <= o0)
            continue;
        float w =
            (it.flags & kPicture) ? pictureWidth(it) : advance(metricsOf(i), it.off + o0, o1 - o0);
        out.push_back(Fragment{i, o0, o1 - o0, x, w});
        x += w;
    }
    return out;
}

// Spaces that end a row hang past its edge and do not count.
float RichLayout::rowWidth(int rowIndex) const {
    // Walks from the right past fragments made up of spaces, until a picture or a visible
    // character ends the row.
    auto frags = fragments(rowIndex);
    for (auto f = frags.rbegin(); f != frags.rend(); ++f) {
        if (isPicture(f->item))
            return f->x + f->width;
        std::string_view t = text(f->item, f->off, f->len);
        std::size_t end = t.find_last_not_of(' ');
        if (end != std::string_view::npos)
            return f->x + advance(metricsOf(f->item), items_[f->item].off + f->off,
                                  std::uint32_t(end + 1));
    }
    return 0.f;
}

RVPos RichLayout::endPos() const {
    if (laid_ == 0)
        return {};
    return {laid_ - 1, items_[laid_ - 1].len};
}

RVPos RichLayout::hitTest(float x, int y) const {
    if (rows_.empty() || y < 0)
        return {};
    if (y >= textHeight())
        return endPos();
    int ri = rowAt(y);
    auto frags = fragments(ri);
    for (const Fragment& f : frags) {
        const Item& it = items_[f.item];
        if (it.flags & kPicture) {
            // The right half falls through: the next fragment then answers, or the return after
            // the loop gives the place after the picture.
            if (x < f.x + f.width / 2)
                return {f.item, 0};
            continue;
        }
        const RVStyleMetrics& m = metricsOf(f.item);
        float cx = f.x;
        for (std::uint32_t k = 0; k < f.len; ++k) {
            float a = m.advance[static_cast<unsigned char>(text_[it.off + f.off + k])];
            // Picks the nearer gap between characters: with a first character 10 wide at 0, x = 4
            // gives offset 0 and x = 5 gives offset 1.
            if (x < cx + a / 2)
                return {f.item, f.off + k};
            cx += a;
        }
    }
    // A row holding just an empty text item has no fragments, so its own start is the answer.
    if (frags.empty())
        return {rows_[ri].item, rows_[ri].off};
    return {frags.back().item, frags.back().off + frags.back().len};
}

std::string RichLayout::textBetween(RVPos a, RVPos b) const {
    if (b < a)
        std::swap(a, b);
    // Cuts the range at the laid-out items; a start beyond that end yields an empty string.
    b = std::min(b, endPos());
    std::string out;
    for (std::uint32_t i = a.item; i <= b.item && i < laid_; ++i) {
        const Item& it = items_[i];
        // The first item adds no new line, since the range begins inside it. The test comes before
        // the picture check so that a picture starting a line still breaks it.
        if (i > a.item && (it.flags & kNewLine))
            out += '\n';
        if (it.flags & kPicture)
            continue;
        std::uint32_t o0 = i == a.item ? std::min(a.off, it.len) : 0;
        std::uint32_t o1 = i == b.item ? std::min(b.off, it.len) : it.len;
        if (o1 > o0)
            out.append(text_, it.off + o0, o1 - o0);
    }
    return out;
}

std::size_t RichLayout::memoryUse() const {
    // Uses capacities, so reserved but unused room counts too; the style tables are not included.
    return items_.capacity() * sizeof(Item) + text_.capacity() + rows_.capacity() * sizeof(Row) +
           lists_.capacity() * sizeof(TImageList*);
}
