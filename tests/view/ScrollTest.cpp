/*
 * Checks the vertical scroll range and position. Positions count steps of VSmallStep pixels, so
 * the tests convert between steps and pixels, and ExpectedMax works out the greatest position
 * independently of the view. Tables vary the amount of text, the step and the target; the single
 * tests check that formatting, dragging the box and changing the step leave the position where it
 * belongs.
 */
#include "ViewFixture.h"

namespace {

// The greatest position shows the end of the text: the text's height with its margins, less
// the viewport, in whole steps rounded up.
int ExpectedMax(const TRichView& v, int viewportHeight) {
    // With a text of 1000 pixels with margins, a viewport of 329 and a step of 10, 671 pixels are
    // left over and (671 + 9) / 10 gives 68 steps. Text that fits gives 0, because the excess is
    // never negative.
    int text = v.TopMargin + v.TextHeight() + v.BottomMargin;
    int over = std::max(0, text - viewportHeight);
    return (over + v.VSmallStep() - 1) / v.VSmallStep();
}

struct RangeCase {
    const char* name;
    int lines;
    int step;
};

std::ostream& operator<<(std::ostream& os, const RangeCase& c) {
    return os << c.name;
}

class ScrollRange : public ViewFixture, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(ScrollRange, MaxCoversTheWholeText) {
    const RangeCase& c = GetParam();
    view->SetVSmallStep(c.step);
    AddLines(c.lines, false);
    EXPECT_EQ(view->VScrollMax(), ExpectedMax(*view, Viewport()->height()));
    if (c.lines > 30)
        EXPECT_GT(view->VScrollMax(), 0);
    view->ScrollTo(view->VScrollMax());
    EXPECT_EQ(view->VScrollPos(), view->VScrollMax());
    // At the greatest position the last row shows whole, and nothing lies beyond.
    if (view->RowCount() > 0) {
        auto last = view->Row(view->RowCount() - 1);
        // Turns the last row's bottom into a viewport coordinate by taking off the pixels
        // scrolled.
        int bottom = view->TopMargin + last.top + last.height - view->View()->scrollPixels();
        EXPECT_LE(bottom, Viewport()->height());
        // Rounding up can scroll past the end of the text by at most one pixel less than a step,
        // so less than a step of empty space may follow the bottom margin. Text that fits can
        // leave more, hence the condition.
        if (view->VScrollMax() > 0)
            EXPECT_GT(bottom + view->BottomMargin + c.step, Viewport()->height());
    }
}

INSTANTIATE_TEST_SUITE_P(View, ScrollRange,
                         ::testing::Values(RangeCase{"EmptyStepOne", 0, 1},
                                           RangeCase{"FitsStepOne", 5, 1},
                                           RangeCase{"OverflowsStepOne", 200, 1},
                                           RangeCase{"OverflowsStepTen", 200, 10},
                                           RangeCase{"OverflowsStepSeven", 123, 7}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ScrollToCase {
    const char* name;
    int target; // kMax: the greatest position, offsets from it below
    int expected;
};

std::ostream& operator<<(std::ostream& os, const ScrollToCase& c) {
    return os << c.name;
}
// Stands for the real maximum, which is known only once the text is laid out.
constexpr int kMax = 1 << 20;

class ScrollToTable : public ViewFixture, public ::testing::WithParamInterface<ScrollToCase> {};

TEST_P(ScrollToTable, PositionIsKeptWithinTheRange) {
    const ScrollToCase& c = GetParam();
    AddLines(100, false);
    const int max = view->VScrollMax();
    // Keeps the plain targets, such as 37, inside the range, so they are not clamped by accident.
    ASSERT_GT(max, 100);
    // Values from half of kMax up are offsets from the real maximum, others are taken as they are.
    // With a maximum of 1500, kMax + 100 becomes 1600, which ScrollTo must bring back to 1500,
    // while -5 stays -5.
    auto resolve = [max](int v) { return v >= kMax / 2 ? max + (v - kMax) : v; };
    view->ScrollTo(resolve(c.target));
    EXPECT_EQ(view->VScrollPos(), resolve(c.expected));
}

INSTANTIATE_TEST_SUITE_P(View, ScrollToTable,
                         ::testing::Values(ScrollToCase{"Top", 0, 0},
                                           ScrollToCase{"Inside", 37, 37},
                                           ScrollToCase{"Negative", -5, 0},
                                           ScrollToCase{"AtMax", kMax, kMax},
                                           ScrollToCase{"OneBelowMax", kMax - 1, kMax - 1},
                                           ScrollToCase{"PastMax", kMax + 100, kMax}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ViewFixture, UnformattedItemsStayOutOfTheScrollRange) {
    AddLines(60, false);
    const int max = view->VScrollMax();
    for (int i = 0; i < 40; ++i)
        view->AddTextNL("non ancora", 0);
    // Painting must not lay out the forty waiting items; the range grows only with the Format
    // below.
    view->Paint();
    EXPECT_EQ(view->VScrollMax(), max);
    view->Format();
    EXPECT_GT(view->VScrollMax(), max);
    EXPECT_EQ(view->VScrollMax(), ExpectedMax(*view, Viewport()->height()));
}

TEST_F(ViewFixture, FormatKeepsThePosition) {
    AddLines(100, false);
    view->ScrollTo(40);
    AddLines(10);
    EXPECT_EQ(view->VScrollPos(), 40);
}

TEST_F(ViewFixture, ScrollBarIsAlwaysShownAndFollowsTheBox) {
    EXPECT_TRUE(view->View()->verticalScrollBar()->isVisible()); // also with no text
    EXPECT_TRUE(view->View()->verticalScrollBar()->hasTracking());
    AddLines(100, false);
    // With tracking on, moving the slider changes the bar's value at once, so the view follows
    // during the drag and not only on release.
    view->View()->verticalScrollBar()->setSliderPosition(55); // as a drag of the box does
    EXPECT_EQ(view->VScrollPos(), 55);
}

TEST_F(ViewFixture, StepChangeKeepsThePlaceInPixels) {
    AddLines(100, false);
    view->ScrollTo(95);
    view->SetVSmallStep(10);
    // The place at 95 lies between two steps of ten pixels; 95 / 10 is rounded down to 9.
    EXPECT_EQ(view->VScrollPos(), 9);
    EXPECT_EQ(view->VScrollMax(), ExpectedMax(*view, Viewport()->height()));
}

} // namespace
