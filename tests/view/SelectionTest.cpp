/*
 * Builds small texts in a rich-text view, selects parts of them with real mouse and key events,
 * and compares both the reported selection and the clipboard with what is expected. Table rows
 * give a script of view operations and two places; the script runs and is formatted first, then
 * the places become viewport pixels, because row positions exist only after formatting. Most tests
 * put a known word on the clipboard before copying, so a copy that did nothing can be told from
 * one that wrote.
 */
#include "ViewFixture.h"

#include <QClipboard>

namespace {

// A place to press or release: a row and a character index within the row's text;
// kLeftEdge and kRightEdge are the viewport's edges, row kBelow is under the text.
constexpr int kLeftEdge = -1, kRightEdge = -2, kBelow = -3;
// The index runs over the whole row, across its items, and a picture takes one place: in "ab",
// picture, "cd" the index 4 lies before the "d".
struct Spot {
    int row;
    int index;
};

struct SelectCase {
    const char* name;
    std::vector<ViewOp> ops; // each N a row of its own; rows stay short
    Spot press, release;
    std::string selected;
};

std::ostream& operator<<(std::ostream& os, const SelectCase& c) {
    return os << c.name;
}

class SelectTable : public ViewFixture, public ::testing::WithParamInterface<SelectCase> {
  protected:
    // The x of a spot, from the fonts' own advances (kerning off, as the view draws).
    int XOf(const std::vector<ViewOp>& ops, Spot s) {
        if (s.index == kLeftEdge)
            return 0;
        if (s.index == kRightEdge)
            return Viewport()->width() - 1;
        // The first N operation brings row to 0. For "ab", picture, "cd" and index 4 the loop adds
        // the width of "ab" (left 2), the picture's 20 pixels (left 1) and the width of "c" (left
        // 0).
        int row = -1, left = s.index;
        double x = view->LeftMargin;
        for (const ViewOp& op : ops) {
            if (op.kind == 'N')
                ++row;
            if (row != s.row || left == 0)
                continue;
            if (op.kind == 'P') {
                x += images->Width;
                --left;
                continue;
            }
            QFont f = Font(op.arg);
            f.setKerning(false);
            // An index past the item takes the item whole and carries the rest on to the next one.
            // The text is Latin-1, so n bytes are n characters.
            int n = std::min<int>(left, int(op.text.size()));
            x += QFontMetricsF(f).horizontalAdvance(QString::fromLatin1(op.text.data(), n));
            left -= n;
        }
        return int(x) + 1; // inside the left half of the character at the index
    }
    QPoint PointOf(const std::vector<ViewOp>& ops, Spot s) {
        // The index is ignored here. Two pixels above the bottom edge is under the text only while
        // the script has few rows.
        if (s.row == kBelow)
            return {Viewport()->width() / 2, Viewport()->height() - 2};
        return {XOf(ops, s), RowMiddle(s.row)};
    }
    void Drag(QPoint from, QPoint to) {
        QTest::mousePress(Viewport(), Qt::LeftButton, {}, from);
        QTest::mouseMove(Viewport(), (from + to) / 2);
        QTest::mouseMove(Viewport(), to);
        QTest::mouseRelease(Viewport(), Qt::LeftButton, {}, to);
    }
};

TEST_P(SelectTable, DragSelectsAndCopyPutsItOnTheClipboard) {
    const SelectCase& c = GetParam();
    Run(c.ops);
    // The table's scripts hold no F, and PointOf reads row geometry, so formatting has to come
    // before it.
    view->Format();
    QGuiApplication::clipboard()->setText("vecchio");
    Drag(PointOf(c.ops, c.press), PointOf(c.ops, c.release));
    EXPECT_EQ(view->SelectedText(), c.selected);
    view->CopyText();
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QString::fromLatin1(c.selected.data(), qsizetype(c.selected.size())));
}

// The selected range runs from the lower index up to, but not including, the higher one: in
// "abcDEFghk" 1 to 7 gives "bcDEFg". Rows are joined by one newline, with none after the last, and
// a backward drag gives the same text as a forward one.
INSTANTIATE_TEST_SUITE_P(
    View, SelectTable,
    ::testing::Values(
        SelectCase{"InsideOneItem", {N("abcdef ghk")}, {0, 2}, {0, 4}, "cd"},
        SelectCase{
            "AcrossItemsAndStyles", {N("abc"), S("DEF", 1), S("ghk", 6)}, {0, 1}, {0, 7}, "bcDEFg"},
        SelectCase{"AcrossLines", {N("abc"), N("def"), N("ghk")}, {0, 1}, {2, 2}, "bc\ndef\ngh"},
        SelectCase{"Backwards", {N("abc"), N("def"), N("ghk")}, {2, 2}, {0, 1}, "bc\ndef\ngh"},
        SelectCase{
            "MarginToMargin", {N("abc"), S(" def")}, {0, kLeftEdge}, {0, kRightEdge}, "abc def"},
        SelectCase{"PastTheEndOfTheText", {N("abc"), N("def")}, {0, 1}, {kBelow, 0}, "bc\ndef"},
        SelectCase{"PicturesCopyAsNothing", {N("ab"), P(3), S("cd")}, {0, 1}, {0, 4}, "bc"},
        SelectCase{"Latin1Letters",
                   {N("caff\xe8 citt\xe0 \xe0\xe8\xec\xf2\xf9\xff")},
                   {0, 0},
                   {0, 18},
                   "caff\xe8 citt\xe0 \xe0\xe8\xec\xf2\xf9\xff"},
        SelectCase{"BoldRun", {N("ab"), S("CDEF", 1), S("gh")}, {0, 3}, {0, 7}, "DEFg"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ViewFixture, Latin1SelectionCopiesAsUnicodeCharacters) {
    Run({N("perch\xe9 "), S("\xe0\xfc\xff", 6), F});
    view->SelectAll();
    view->CopyText();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8("perché àüÿ"));
}

// Without a selection the clipboard keeps what it held.
struct NoSelectionCase {
    const char* name;
    bool addText;
    bool clickOnce;
    bool selectAll;
};

std::ostream& operator<<(std::ostream& os, const NoSelectionCase& c) {
    return os << c.name;
}

class NoSelection : public ViewFixture, public ::testing::WithParamInterface<NoSelectionCase> {};

TEST_P(NoSelection, CopyLeavesTheClipboard) {
    const NoSelectionCase& c = GetParam();
    if (c.addText)
        Run({N("ciao come va"), F});
    if (c.clickOnce)
        QTest::mouseClick(Viewport(), Qt::LeftButton, {}, QPoint(30, 12)); // on the first row
    if (c.selectAll)
        view->SelectAll();
    // Set after the gestures, so only CopyText could still change it.
    QGuiApplication::clipboard()->setText("vecchio");
    view->CopyText();
    EXPECT_EQ(view->SelectedText(), "");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "vecchio");
}

INSTANTIATE_TEST_SUITE_P(View, NoSelection,
                         ::testing::Values(NoSelectionCase{"FreshView", true, false, false},
                                           NoSelectionCase{"ClickWithoutDrag", true, true, false},
                                           NoSelectionCase{"SelectAllOfEmptyView", false, false,
                                                           true},
                                           NoSelectionCase{"ClickOnEmptyView", false, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ViewFixture, CtrlCCopiesTheSelection) {
    Run({N("uno"), N("due"), F});
    view->SelectAll();
    QGuiApplication::clipboard()->setText("vecchio");
    // The key goes to the outer widget, and CopyText is not called, so the shortcut itself must do
    // the copy.
    QTest::keyClick(view->Widget(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "uno\ndue");
}

TEST_F(ViewFixture, TakesTheFocusOnAClick) {
    Run({N("uno"), F});
    EXPECT_NE(view->Widget()->focusPolicy() & Qt::ClickFocus, 0);
    EXPECT_NE(view->Widget()->focusPolicy() & Qt::TabFocus, 0);
}

TEST_F(ViewFixture, SelectionSurvivesLaterLines) {
    Run({N("abc"), N("def"), F});
    view->SelectAll();
    // Each added line formats three times and paints twice, so the selection has to outlive nine
    // formats and must not grow over the new rows.
    AddLines(3);
    EXPECT_EQ(view->SelectedText(), "abc\ndef");
}

} // namespace
