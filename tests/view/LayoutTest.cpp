#include "ViewFixture.h"

#include <array>

namespace {

struct LayoutCase {
    const char* name;
    std::vector<ViewOp> ops;
    int items;     // added
    // Less than items when something was added after the last format; those items have no rows
    // yet.
    int formatted; // laid out
    int lines;
    int rows; // kWrapped: more than one
};

std::ostream& operator<<(std::ostream& os, const LayoutCase& c) {
    return os << c.name;
}

constexpr int kWrapped = -1;

class LayoutTable : public ViewFixture, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(LayoutTable, CountsItemsLinesAndRows) {
    const LayoutCase& c = GetParam();
    Run(c.ops);
    EXPECT_EQ(view->ItemCount(), c.items);
    EXPECT_EQ(view->FormattedItemCount(), c.formatted);
    EXPECT_EQ(view->LineCount(), c.lines);
    // Where text wraps, the number of rows depends on the font's metrics, so only a lower bound is
    // checked.
    if (c.rows == kWrapped)
        EXPECT_GT(view->RowCount(), c.lines);
    else
        EXPECT_EQ(view->RowCount(), c.rows);
    // Rows stack without gaps and none is empty of height.
    for (int r = 0; r < view->RowCount(); ++r) {
        EXPECT_GT(view->Row(r).height, 0) << "row " << r;
        if (r > 0)
            EXPECT_EQ(view->Row(r).top, view->Row(r - 1).top + view->Row(r - 1).height) << r;
    }
    // The text's height is the bottom of its last row; with no rows there is nothing to index, so
    // the check is skipped.
    if (view->RowCount() > 0)
        EXPECT_EQ(view->TextHeight(),
                  view->Row(view->RowCount() - 1).top + view->Row(view->RowCount() - 1).height);
}

// 350 characters: ten words of 8 with their space, then thirty of 9. Cutting it at 150, as one
// case does, falls inside "parola17": the first item ends in "parola1" and the second begins with
// "7", so a word spans two items.
const std::string kLong = [] {
    std::string s;
    for (int i = 0; i < 40; ++i)
        s += "parola" + std::to_string(i) + " ";
    return s;
}();

// UnformattedTailNotLaidOut and TailLaidOutByNextFormat differ only in the last format: without it
// one item of four is laid out, with it all four, and "y" starts the second line. ManyPicturesWrap
// has one text and 29 pictures, 30 items on one line. Its row count can be exact because pictures
// have a fixed width, unlike the wrapped text cases.
INSTANTIATE_TEST_SUITE_P(
    View, LayoutTable,
    ::testing::Values(
        LayoutCase{"Empty", {}, 0, 0, 0, 0}, LayoutCase{"FormatOfNothing", {F, D}, 0, 0, 0, 0},
        LayoutCase{"OneNewLineItem", {N(" "), F}, 1, 1, 1, 1},
        LayoutCase{
            "RenderedLine", {N(" "), F, S("alfa ", 6), F, D, S(": ciao ", 0), F, D}, 3, 3, 1, 1},
        LayoutCase{"SameLineFirstStartsALine", {S("x"), F}, 1, 1, 1, 1},
        LayoutCase{"ThreeNewLines", {N("a"), N("b"), N("c"), F}, 3, 3, 3, 3},
        LayoutCase{"EmptyTextItemStillARow", {N(""), N(""), F}, 2, 2, 2, 2},
        LayoutCase{"UnformattedTailNotLaidOut", {N(" "), F, S("x"), N("y"), P(2)}, 4, 1, 1, 1},
        LayoutCase{"TailLaidOutByNextFormat", {N(" "), F, S("x"), N("y"), P(2), F}, 4, 4, 2, 2},
        LayoutCase{"PictureContinuesTheLine", {N(" "), S("ciao "), P(9), S(" "), F}, 4, 4, 1, 1},
        LayoutCase{"PictureAfterFormatWaits", {N(" "), S("a "), F, D, P(4)}, 3, 2, 1, 1},
        LayoutCase{"LongLineWraps", {N(kLong), F}, 1, 1, 1, kWrapped},
        LayoutCase{"LongLineAcrossItemsWraps",
                   {N(kLong.substr(0, 150)), S(kLong.substr(150)), F},
                   2,
                   2,
                   1,
                   kWrapped},
        LayoutCase{"ManyPicturesWrap",
                   {N(" "), P(1), P(1), P(1), P(1), P(1), P(1), P(1), P(1), P(1), P(1),
                    P(1),   P(1), P(1), P(1), P(1), P(1), P(1), P(1), P(1), P(1), P(1),
                    P(1),   P(1), P(1), P(1), P(1), P(1), P(1), P(1), F},
                   30,
                   30,
                   1,
                   2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ViewFixture, PicturesTakeTheirPlaceOnTheRow) {
    Run({N("ab"), N("ab"), P(3), F});
    // Both rows hold the same text, so whatever they differ by is due to the picture.
    auto plain = view->Row(0), withPicture = view->Row(1);
    EXPECT_EQ(withPicture.width, plain.width + images->Width);
    EXPECT_GE(withPicture.height, images->Height);
    EXPECT_GT(withPicture.height, plain.height);
}

TEST_F(ViewFixture, AddPictureFromNewLineStartsALine) {
    view->AddTextNL("a", 0);
    // The last argument asks for a new line; the line count of 2 below depends on it.
    view->AddBulletEx(0, images.get(), true);
    view->Format();
    EXPECT_EQ(view->LineCount(), 2);
}

// Width of a row never passes the wrap width unless a single character is wider than it; the
// wrapped text, copied whole, is the text that was added.
struct WrapCase {
    const char* name;
    std::string text;
    int narrowWidth; // of the whole view
};

std::ostream& operator<<(std::ostream& os, const WrapCase& c) {
    return os << c.name;
}

class WrapTable : public ViewFixture, public ::testing::WithParamInterface<WrapCase> {};

TEST_P(WrapTable, NarrowerViewMakesMoreRowsWithinTheWidth) {
    const WrapCase& c = GetParam();
    Run({N(c.text), F});
    // Kept to compare with the layout after narrowing and again after the width is restored.
    const int wideRows = view->RowCount();
    const int wideWidth = WrapWidth();
    for (int r = 0; r < wideRows; ++r)
        EXPECT_LE(view->Row(r).width, wideWidth) << "row " << r;

    // Format is not called after the resize: the view has to lay its text out again by itself.
    view->SetBounds(0, 0, c.narrowWidth, kHeight);
    QCoreApplication::processEvents();
    EXPECT_GT(view->RowCount(), wideRows);
    for (int r = 0; r < view->RowCount(); ++r)
        EXPECT_LE(view->Row(r).width, WrapWidth()) << "row " << r;
    view->SelectAll();
    // Breaks between rows exist only in the layout: copying must add no newline and lose no space
    // at a wrap.
    EXPECT_EQ(view->SelectedText(), c.text);

    view->SetBounds(0, 0, kWidth, kHeight); // back: laid out again as at first
    QCoreApplication::processEvents();
    EXPECT_EQ(view->RowCount(), wideRows);
}

// The text of OneLongWordIsCut has no space to break at, so it must be split between characters.
// In the Latin-1 text each accented byte is followed by another escape or a space; a letter from a
// to f right after it would be read as part of the hex escape.
INSTANTIATE_TEST_SUITE_P(
    View, WrapTable,
    ::testing::Values(
        WrapCase{"Words", kLong, 200}, WrapCase{"OneLongWordIsCut", std::string(300, 'w'), 150},
        WrapCase{"WordsAndALongWord", "ciao " + std::string(120, 'x') + " come va", 120},
        WrapCase{"Latin1Words", "\xe0\xe8\xec\xf2\xf9 caff\xe8 citt\xe0 perch\xe9 " + kLong, 180}),
    [](const auto& info) { return std::string(info.param.name); });

// Where rows start when one text item is broken by the rule the view follows: breaks after
// the spaces that end a word, a word that does not fit the rest of a row goes to the next
// one, a word wider than a whole row is cut after the most characters that fit (at least
// one), and spaces may hang past the edge. Widths add up in the order the text runs.
std::vector<std::uint32_t> ReferenceRowStarts(const std::string& text,
                                              const std::array<float, 256>& advance, float wrap) {
    auto width = [&](std::size_t from, std::size_t to) {
        float w = 0;
        for (std::size_t i = from; i < to; ++i)
            w += advance[static_cast<unsigned char>(text[i])];
        return w;
    };
    std::vector<std::uint32_t> starts{0};
    float x = 0;
    bool used = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t wordEnd = text.find(' ', pos);
        wordEnd = wordEnd == std::string::npos ? text.size() : wordEnd;
        std::size_t spaceEnd = text.find_first_not_of(' ', wordEnd);
        spaceEnd = spaceEnd == std::string::npos ? text.size() : spaceEnd;
        const float word = width(pos, wordEnd);
        if (word == 0 || x + word <= wrap) {
            x += word + width(wordEnd, spaceEnd);
            used = true;
            pos = spaceEnd;
        } else if (used) {
            starts.push_back(std::uint32_t(pos));
            x = 0;
            used = false;
        } else {
            std::size_t k = 1;
            while (pos + k < wordEnd && width(pos, pos + k + 1) <= wrap)
                ++k;
            x = width(pos, pos + k);
            used = true;
            pos += k;
        }
    }
    return starts;
}

constexpr int kFullWidth = 0; // the fixture's own width

struct BreakCase {
    const char* name;
    std::string text;
    int viewWidth;       // kFullWidth or pixels
    bool checkReference; // the reference above is slow on long words
};

std::ostream& operator<<(std::ostream& os, const BreakCase& c) {
    return os << c.name;
}

std::string Word(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        s += char("wimW\xe8"
                  "0."[i % 7]);
    return s;
}

class BreakTable : public ViewFixture, public ::testing::WithParamInterface<BreakCase> {};

// Every row fits the width unless it holds a single character; the rows, read in order, give
// back the text byte for byte; and rows start where the rule says.
TEST_P(BreakTable, RowsFitAndHoldEveryByteOnce) {
    const BreakCase& c = GetParam();
    view->SetBounds(0, 0, c.viewWidth == kFullWidth ? kWidth : c.viewWidth, kHeight);
    Run({N(c.text), F});
    const RichLayout& doc = view->View()->doc();
    const float wrap = float(doc.wrapWidth());
    std::string joined;
    std::vector<std::uint32_t> starts;
    for (int r = 0; r < doc.rowCount(); ++r) {
        starts.push_back(doc.row(r).off);
        std::size_t bytes = 0;
        for (const RichLayout::Fragment& f : doc.fragments(r)) {
            joined += doc.text(f.item, f.off, f.len);
            bytes += f.len;
        }
        if (bytes > 1)
            ASSERT_LE(doc.rowWidth(r), wrap) << "row " << r;
    }
    ASSERT_EQ(joined.size(), c.text.size());
    EXPECT_TRUE(joined == c.text);
    if (c.checkReference)
        EXPECT_EQ(starts, ReferenceRowStarts(c.text, doc.metricsOf(0).advance, wrap));
}

INSTANTIATE_TEST_SUITE_P(
    View, BreakTable,
    ::testing::Values(BreakCase{"Sentence", kLong, kFullWidth, true},
                      BreakCase{"SentenceNarrow", kLong, 120, true},
                      BreakCase{"SpacesHangPastTheEdge", "ab" + std::string(400, ' ') + "cd", 100,
                                true},
                      BreakCase{"WordAfterText", "ciao " + Word(5000) + " come va", 200, true},
                      BreakCase{"WordsOfAllLengths",
                                [] {
                                    std::string s;
                                    for (std::size_t n = 1; n < 400; n += 37)
                                        s += Word(n) + (n % 2 ? " " : "   ");
                                    return s;
                                }(),
                                150, true},
                      BreakCase{"NarrowerThanACharacter", Word(300), 14, true},
                      BreakCase{"LongWord", Word(20'000), kFullWidth, true},
                      BreakCase{"MegabyteWord", Word(1 << 20), kFullWidth, false},
                      BreakCase{"MegabyteOfShortWords",
                                [] {
                                    std::string s = Word(1 << 20);
                                    for (std::size_t i = 9; i < s.size(); i += 10)
                                        s[i] = ' ';
                                    return s;
                                }(),
                                kFullWidth, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ViewFixture, FormatLaysOutOnlyTheNewRows) {
    AddLines(50);
    std::vector<int> tops;
    for (int r = 0; r < view->RowCount(); ++r)
        tops.push_back(view->Row(r).top);
    AddLines(1);
    // Stops the test if rows are missing, as the loop below indexes them by the old count.
    ASSERT_EQ(view->RowCount(), int(tops.size()) + 1);
    for (int r = 0; r < int(tops.size()); ++r)
        EXPECT_EQ(view->Row(r).top, tops[r]);
}

TEST_F(ViewFixture, ClearEmptiesTheView) {
    AddLines(30);
    // Selects first, so that Clear also has a selection to drop; SelectedText must be empty
    // afterwards.
    view->SelectAll();
    view->Clear();
    view->Format();
    EXPECT_EQ(view->ItemCount(), 0);
    EXPECT_EQ(view->RowCount(), 0);
    EXPECT_EQ(view->VScrollMax(), 0);
    EXPECT_EQ(view->SelectedText(), "");
    // A cleared view must be usable again and count its lines from the start.
    AddLines(1);
    EXPECT_EQ(view->LineCount(), 1);
}

struct StyleCase {
    int number;
    QColor colour;
    TFontStyles styles;
};

TEST(RVStyle, HoldsTheEightConversationStyles) {
    const StyleCase cases[] = {
        {0, clWindowText(), {}},
        {1, QColor(0, 0, 255), {TFontStyle::fsBold}},
        {2, QColor(0, 0, 128), {TFontStyle::fsBold}},
        {3, QColor(128, 0, 0), {TFontStyle::fsItalic}},
        {4, QColor(0, 128, 0), {TFontStyle::fsUnderline}},
        {5, QColor(0, 128, 0), {TFontStyle::fsUnderline}},
        {6, QColor(0, 0, 255), {}},
        {7, QColor(255, 0, 0), {}},
    };
    TRVStyle s(nullptr);
    // Guards the indexing below, which goes up to style 7.
    ASSERT_EQ(s.TextStyles.size(), 8u);
    for (const StyleCase& c : cases) {
        const TFont& f = s.TextStyles[c.number];
        EXPECT_EQ(f.Name, "Arial") << "style " << c.number;
        EXPECT_EQ(f.Size, 10) << "style " << c.number;
        // Compared through rgb() because QColor's own equality also takes in the alpha and the
        // colour model.
        EXPECT_EQ(f.Color.rgb(), c.colour.rgb()) << "style " << c.number;
        EXPECT_EQ(f.Style, c.styles) << "style " << c.number;
    }
    EXPECT_EQ(s.Color.rgb(), clWindow().rgb());
    EXPECT_EQ(s.SelColor.rgb(), clHighlight().rgb());
    EXPECT_EQ(s.SelTextColor.rgb(), clHighlightText().rgb());
}

} // namespace
