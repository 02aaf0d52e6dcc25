/*
 * Draws a rich text view and judges it by its pixels. The first tests feed items to the view, grab
 * a picture and count or locate pixels of a known colour, or compare the ink with text drawn
 * directly by Qt. The later ones change the view step by step, control when the event loop may
 * draw, and compare the viewport with a full drawing, where 0 means no difference. Those depend on
 * the order of calls: pending events are handled first, so that the steps start from a view
 * already on screen.
 */
#include "BoxCloser.h"
#include "OnScreen.h"
#include "ViewFixture.h"
#include "ui/Application.h"

#include <QPainter>
#include <QTimer>
#include <functional>

namespace {

const QColor kRed(255, 0, 0); // style 7
constexpr int kNear = 90;     // smoothing blends text with the background

TEST_F(ViewFixture, EmptyViewShowsTheStyleBackground) {
    QImage img = Grab();
    // The count has to equal the whole picture, so one pixel of another colour fails, margins
    // included.
    EXPECT_EQ(CountColour(img, style->Color), img.width() * img.height());
}

TEST_F(ViewFixture, ItemsShowOnlyOnceFormatted) {
    Run({N("XXXXXXXX", 7), D});
    EXPECT_EQ(CountColour(Grab(), kRed, kNear), 0);
    Run({F, D});
    // Only a loose lower bound, since the exact number of glyph pixels depends on the font and its
    // smoothing.
    EXPECT_GT(CountColour(Grab(), kRed, kNear), 20);

    Run({P(4), D}); // a picture after the last format waits for the next one
    EXPECT_EQ(CountColour(Grab(), PictureColour(4)), 0);
    Run({S("x"), F, D});
    // The exact area shows that the picture is drawn whole, at its own size, with nothing over it.
    EXPECT_EQ(CountColour(Grab(), PictureColour(4)), images->Width * images->Height);
}

TEST_F(ViewFixture, PictureSitsOnTheRowAfterTheText) {
    Run({N("ab ", 0), P(2), F});
    QImage img = Grab();
    auto row = view->Row(0);
    // Both start beyond the last pixel. If the picture is not drawn at all they stay there, and
    // the check of the left edge fails.
    int left = img.width(), top = img.height();
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixelColor(x, y).rgb() == PictureColour(2).rgb()) {
                left = std::min(left, x);
                top = std::min(top, y);
            }
    QFont f = Font(0);
    // The expected offset is the plain sum of the character widths; kerning could move
    // neighbouring letters closer and change it.
    f.setKerning(false);
    // The trailing space counts towards the offset. The tolerance of 1 allows for a fractional
    // text width against a whole pixel column.
    EXPECT_NEAR(left, view->LeftMargin + QFontMetricsF(f).horizontalAdvance("ab "), 1.0);
    // Row positions do not include the margin, so it is added before comparing with picture
    // coordinates. The picture must fit between the top and the bottom of its row.
    EXPECT_GE(top, view->TopMargin + row.top);
    EXPECT_LE(top + images->Height, view->TopMargin + row.top + row.height);
}

// Styles 0, 6 and 7 (and 4 and 5) differ only in colour; whichever of them is drawn first,
// each keeps its own colour and all give a text the same width.
struct SharedFontCase {
    const char* name;
    // Indexes into TextStyles, in the order in which the two rows are added.
    int first, second;
};
std::ostream& operator<<(std::ostream& os, const SharedFontCase& c) {
    return os << c.name;
}
// ViewFixture is already a GoogleTest fixture, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class SharedFont : public ViewFixture, public ::testing::WithParamInterface<SharedFontCase> {};

TEST_P(SharedFont, EachStyleKeepsItsColour) {
    const auto [name, first, second] = GetParam();
    Run({N("MMMMMMMM", first), F, D});
    Run({N("MMMMMMMM", second), F, D});
    EXPECT_EQ(view->Row(0).width, view->Row(1).width);
    QImage img = Grab();
    const QColor c1 = style->TextStyles[first].Color, c2 = style->TextStyles[second].Color;
    // The first strip runs from h0 to h1 and the second from h1 for the height of its own row, so
    // a colour that leaks into the other row is noticed.
    const int h0 = view->TopMargin + view->Row(0).top, h1 = view->TopMargin + view->Row(1).top;
    // The tolerance of 8 is far tighter than kNear: pixels blended with the background should not
    // be taken for the other style's colour.
    EXPECT_GT(CountColour(img.copy(0, h0, img.width(), h1 - h0), c1, 8), 10) << "first row";
    EXPECT_EQ(CountColour(img.copy(0, h0, img.width(), h1 - h0), c2, 8), 0) << "first row";
    EXPECT_GT(CountColour(img.copy(0, h1, img.width(), view->Row(1).height), c2, 8), 10)
        << "second row";
    EXPECT_EQ(CountColour(img.copy(0, h1, img.width(), view->Row(1).height), c1, 8), 0)
        << "second row";
}

// The first three rows form a ring, 0 to 7, 7 to 6 and 6 to 0, so each of these styles is once the
// first drawn and once the second.
INSTANTIATE_TEST_SUITE_P(View, SharedFont,
                         ::testing::Values(SharedFontCase{"PlainThenRed", 0, 7},
                                           SharedFontCase{"RedThenBlue", 7, 6},
                                           SharedFontCase{"BlueThenPlain", 6, 0},
                                           SharedFontCase{"BoldBlueThenNavy", 1, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ViewFixture, SelectionIsDrawnInTheSelectionColours) {
    Run({N("WWWWWWWW", 0), N("MMMMMMMM", 7), F});
    // The selection colour must be absent beforehand, or the counts below would prove nothing.
    EXPECT_EQ(CountColour(Grab(), style->SelColor), 0);
    view->SelectAll();
    QImage img = Grab();
    EXPECT_GT(CountColour(img, style->SelColor), 100);
    EXPECT_GT(CountColour(img, style->SelTextColor, kNear), 20);
    EXPECT_EQ(CountColour(img, kRed, kNear), 0); // selected text takes the selection's colour
}

TEST_F(ViewFixture, ScrolledViewDrawsTheRowsAtTheTop) {
    for (int i = 0; i < 100; ++i)
        Run({N("riga", 0), F});
    Run({N("XXXXXXXX", 7), F, D});
    EXPECT_EQ(CountColour(Grab(), kRed, kNear), 0); // below the viewport
    // The maximum is read after the last row has been formatted, so that it takes in the full
    // height.
    view->ScrollTo(view->VScrollMax());
    view->Paint();
    EXPECT_GT(CountColour(Grab(), kRed, kNear), 20);
}

// The horizontal extent of the ink (non-background pixels) in a picture.
std::pair<int, int> InkExtent(const QImage& img, QColor background) {
    // Without any ink these starting values are returned, with the low end above the high one.
    // Otherwise both ends are inclusive: ink in columns 12 to 40 gives {12, 40}.
    int lo = img.width(), hi = -1;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixelColor(x, y).rgb() != background.rgb()) {
                lo = std::min(lo, x);
                hi = std::max(hi, x);
            }
    return {lo, hi};
}

TEST_F(ViewFixture, Latin1BytesAreDrawnAsTheirCharacters) {
    // Nine single bytes, matched one for one by the nine characters below. Bytes read in another
    // encoding would give other glyphs and so, as a rule, another extent.
    const std::string bytes = "\xe0\xe8\xe9\xec\xf2\xf9\xff\xc0\xc8";
    const QString chars = QString::fromUtf8("àèéìòùÿÀÈ");
    Run({N(bytes, 0), F, D});
    QImage shown = Grab();

    QImage expected(shown.size(), shown.format());
    expected.fill(style->Color);
    QPainter p(&expected);
    QFont f = Font(0);
    f.setKerning(false);
    p.setFont(f);
    p.setPen(style->TextStyles[0].Color);
    auto row = view->Row(0);
    // drawText with a point takes the baseline, not the top of the text, so the ascent is added,
    // rounded up to a whole pixel: 12.3 becomes 13.
    int baseline = view->TopMargin + row.top + int(std::ceil(QFontMetricsF(f).ascent()));
    p.drawText(QPointF(view->LeftMargin, baseline), chars);
    // Painting has to be finished before the image is read.
    p.end();

    // Only the left and right ends are compared, each within one pixel, so small differences in
    // smoothing or height do not matter.
    auto a = InkExtent(shown, style->Color), b = InkExtent(expected, style->Color);
    EXPECT_NEAR(a.first, b.first, 1);
    EXPECT_NEAR(a.second, b.second, 1);
    EXPECT_NEAR(view->Row(0).width, QFontMetricsF(f).horizontalAdvance(chars), 1.0);
}

// Paint draws only what changed, at the event loop's next pass, and scrolling moves pixels
// already drawn; what reaches the screen must still be what a full drawing gives. The steps
// run no event loop: pixels reach the screen only where a step lets the loop draw (Drawn).
void Drawn() {
    // Delivers the posted update requests of all widgets and leaves other kinds of posted event in
    // the queue, so a step draws without running anything else.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}
// The row is built in pieces, with a paint asked for while it is half complete and again once it
// has grown. A partial drawing therefore has to extend a row that may already be on screen.
void Line(TRichView& v, int i) {
    v.AddTextNL(" ", 0);
    v.Format();
    v.AddText("riga " + std::to_string(i) + " ", 6);
    v.Format();
    v.Paint();
    v.AddText(": ciao come va ", 0);
    v.Format();
    v.Paint();
}
void Lines(TRichView& v, int from, int to) {
    for (int i = from; i < to; ++i)
        Line(v, i);
}

struct ScreenCase {
    const char* name;
    // Runs on a view that already shows one row. It may leave its last change undrawn, since the
    // test paints and draws once more afterwards.
    std::function<void(TRichView&)> steps;
};

std::ostream& operator<<(std::ostream& os, const ScreenCase& c) {
    return os << c.name;
}

class ScreenFixture : public ViewFixture {
  protected:
    int DifferFromAFullDrawing() const { return DiffersFromAFullDrawing(Viewport()); }
};

class PaintOnScreen : public ScreenFixture, public ::testing::WithParamInterface<ScreenCase> {};

TEST_P(PaintOnScreen, MatchesAFullDrawing) {
    Run({N("prima"), F, D});
    // Brings the first row to the screen before the steps, so that they work against pixels
    // already drawn.
    QCoreApplication::processEvents();
    GetParam().steps(*view);
    view->Paint();
    Drawn();
    EXPECT_EQ(DifferFromAFullDrawing(), 0);
}

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
  public:
    // QObject removes the filter when the counter is destroyed, so a counter local to a test may
    // go before its widget.
    explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
    int count = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        count += e->type() == QEvent::Paint;
        // False lets the event go on to the widget, which is still painted; true would swallow it.
        return false;
    }
};

// A reply's lines each ask for a paint after every run; the view is drawn once, when the event
// loop next passes, and then shows them all. (Grabbing the viewport paints it too: it comes
// after the counts.)
TEST_F(ScreenFixture, PaintsOfOnePassAreDrawnOnce) {
    // Paints still pending from the setup are used up here, before the counter exists, and so are
    // not counted.
    QCoreApplication::processEvents();
    PaintCounter paints(Viewport());
    // Each line asks for two paints, so 200 lines make 400 requests, and the scroll comes on top.
    // None may draw at once, and all must end in a single paint event.
    Lines(*view, 0, 200);
    view->ScrollTo(view->VScrollMax());
    EXPECT_EQ(paints.count, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(paints.count, 1);
    EXPECT_EQ(DifferFromAFullDrawing(), 0);
}

// A box runs a loop of its own; the view shows its lines before the box opens over it.
TEST_F(ScreenFixture, DrawnBeforeABoxOpens) {
    QCoreApplication::processEvents();
    Lines(*view, 0, 30);
    // Any start value but 0 would do: if the observer is never called, the final check fails.
    int differ = -2;
    SetMessageBoxObserver([&](const AnsiString&, const AnsiString&) {
        differ = DifferFromAFullDrawing();
        // The close is queued for the loop that the box runs. Without it MessageBox would wait for
        // a user and the test would hang.
        QTimer::singleShot(0, [] { BoxCloser::CloseTop(); });
    });
    Application->MessageBox("Impossibile Raggiungere l'host", "Errore Socket", 0);
    // The observer refers to a local variable, so it has to be removed before the test returns.
    SetMessageBoxObserver(nullptr);
    EXPECT_EQ(differ, 0);
}

// Each case leaves a different mix of new rows, scrolls and size changes waiting when the drawing
// comes. The names become test names and must be unique.
INSTANTIATE_TEST_SUITE_P(
    View, PaintOnScreen,
    ::testing::Values(ScreenCase{"LinesAppendedInView", [](TRichView& v) { Lines(v, 0, 8); }},
                      ScreenCase{"LinesPastTheBottom", [](TRichView& v) { Lines(v, 0, 40); }},
                      ScreenCase{"FollowingTheEnd",
                                 [](TRichView& v) {
                                     // Nothing is drawn inside the loop, so forty lines and forty
                                     // scrolls are settled in one drawing. The next case runs the
                                     // same steps but draws after each line, which tests the small
                                     // moves one at a time.
                                     for (int i = 0; i < 40; ++i) {
                                         Line(v, i);
                                         v.ScrollTo(v.VScrollMax());
                                     }
                                 }},
                      ScreenCase{"FollowingTheEndDrawnEachLine",
                                 [](TRichView& v) {
                                     for (int i = 0; i < 40; ++i) {
                                         Line(v, i);
                                         v.ScrollTo(v.VScrollMax());
                                         Drawn();
                                     }
                                 }},
                      ScreenCase{"ScrollBackUpInSteps",
                                 [](TRichView& v) {
                                     Lines(v, 0, 60);
                                     v.ScrollTo(v.VScrollMax());
                                     Drawn();
                                     // Twelve steps of 23 go up by 276 in all. Each builds on the
                                     // pixels left by the one before, so a strip drawn wrongly
                                     // would be carried along and show in the final comparison.
                                     for (int k = 0; k < 12; ++k) {
                                         v.ScrollTo(v.VScrollPos() - 23);
                                         v.Paint();
                                         Drawn();
                                     }
                                 }},
                      ScreenCase{"ScrolledTwiceBeforeDrawn",
                                 [](TRichView& v) {
                                     Lines(v, 0, 60);
                                     v.ScrollTo(v.VScrollMax());
                                     Drawn();
                                     // Two opposite scrolls with a new line between them wait
                                     // together: 23 up and then 40 down asks for a position 17
                                     // below the one last drawn.
                                     v.ScrollTo(v.VScrollPos() - 23);
                                     Line(v, 60);
                                     v.ScrollTo(v.VScrollPos() + 40);
                                 }},
                      ScreenCase{"LineInViewThenScrolled",
                                 [](TRichView& v) {
                                     Lines(v, 0, 60);
                                     v.ScrollTo(v.VScrollMax());
                                     Drawn();
                                     Line(v, 60); // below the end: drawn by the scroll
                                     v.ScrollTo(v.VScrollMax());
                                 }},
                      ScreenCase{"ResizedWhileAllWaits",
                                 [](TRichView& v) {
                                     Lines(v, 0, 60);
                                     v.ScrollTo(v.VScrollMax());
                                     Drawn();
                                     v.ScrollTo(v.VScrollPos() - 400); // all of it waits
                                     // The size changes while the scroll is still undrawn, so the
                                     // area waiting to be drawn has to follow the new size.
                                     v.SetBounds(0, 0, 600, 380);
                                     Line(v, 60);
                                 }},
                      ScreenCase{"JumpFartherThanAPage",
                                 [](TRichView& v) {
                                     Lines(v, 0, 60);
                                     v.ScrollTo(v.VScrollMax());
                                     Drawn();
                                     // After so long a jump no row on screen stays in view, so
                                     // there are no old pixels to move and everything is drawn
                                     // anew.
                                     v.ScrollTo(3);
                                 }},
                      ScreenCase{"SelectAllThenMore",
                                 [](TRichView& v) {
                                     Lines(v, 0, 5);
                                     v.SelectAll();
                                     // The new lines arrive after the selection was made, so
                                     // selected and later rows have to be drawn side by side.
                                     Lines(v, 5, 7);
                                 }},
                      ScreenCase{"ClearAndRefill",
                                 [](TRichView& v) {
                                     Lines(v, 0, 30);
                                     v.ScrollTo(v.VScrollMax());
                                     Drawn();
                                     // The view is at the end of 30 lines when its content goes.
                                     // The old rows must leave the screen, and the three new lines
                                     // must show correctly although the earlier scroll position
                                     // lay far beyond them.
                                     v.Clear();
                                     v.Format();
                                     Lines(v, 0, 3);
                                 }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
