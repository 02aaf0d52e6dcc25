/*
 * Checks how queued items become lines and rows. A line begins where an item asks for a new one,
 * and a row is what fits in the wrap width, so one line can take several rows. Items count as
 * added at once but get rows only at the next Format. Tables of cases cover the counts and the
 * wrapping at different widths; the single tests cover pictures, repeated formatting, clearing and
 * the default styles.
 */
#include "ViewFixture.h"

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
