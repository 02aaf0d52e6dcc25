// The window as laid out, the picture buttons, the scroll-and-focus timer and the copy button.
#include "OnScreen.h"
#include "tests/pop/PopFixture.h"
#include "ui/Application.h"
#include "view/RichViewWidget.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

namespace {

// One row of the layout table. The name is also the lookup key for FindComponent, so it must be
// the component's own name.
struct Place {
    const char* name;
    int left, top, width, height;
};

std::ostream& operator<<(std::ostream& os, const Place& p) {
    return os << p.name;
}

class LayoutTest : public PopTest, public testing::WithParamInterface<Place> {};

TEST_P(LayoutTest, ComponentSitsAtItsPlace) {
    const Place& p = GetParam();
    Start();
    // The cast gives null both for a missing component and for one that is not a TControl; the
    // ASSERT below stops either before it is dereferenced.
    auto* c = dynamic_cast<TControl*>(form->FindComponent(p.name));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Left(), p.left);
    EXPECT_EQ(c->Top(), p.top);
    EXPECT_EQ(c->Width(), p.width);
    EXPECT_EQ(c->Height(), p.height);
    EXPECT_TRUE(c->Visible());
}

// The rows must agree with the 673 by 468 client area checked in WindowSettings: Edit1, for
// example, runs from 8 to 658 across and from 424 to 445 down.
const Place places[] = {
    {"Edit1", 8, 424, 650, 21},     {"Button1", 576, 344, 75, 65},
    {"RichView1", 8, 88, 537, 329}, {"Image1", 552, 80, 20, 20},
    {"Image2", 576, 80, 20, 20},    {"Image3", 600, 80, 20, 20},
    {"Image4", 552, 104, 20, 20},   {"Image5", 576, 104, 20, 20},
    {"Image6", 600, 104, 20, 20},   {"Image7", 552, 136, 20, 20},
    {"Image8", 576, 136, 20, 20},   {"Image9", 624, 128, 22, 29},
    {"Image10", 600, 136, 20, 20},  {"Image11", 0, 0, 505, 57},
    {"Edit3", 0, 64, 657, 17},      {"SpeedButton1", 552, 232, 23, 25},
};

INSTANTIATE_TEST_SUITE_P(Places, LayoutTest, testing::ValuesIn(places),
                         [](const testing::TestParamInfo<Place>& i) { return i.param.name; });

TEST_F(PopTest, WindowSettings) {
    Start();
    QWidget* w = form->Widget();
    EXPECT_EQ(w->contentsRect().size(), QSize(673, 468));
    EXPECT_EQ(w->palette().color(w->backgroundRole()), QColor(Qt::white));
    EXPECT_TRUE(w->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(w->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(w->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(form->Font().Name, "MS Sans Serif");
    EXPECT_EQ(form->Font().Height, 11);
    EXPECT_EQ(form->Button1->Caption(), "Invia");

    // The frame, font and read-only state are read from the Qt widget behind the component.
    auto* edit3 = qobject_cast<QLineEdit*>(form->Edit3->Widget());
    ASSERT_NE(edit3, nullptr);
    EXPECT_FALSE(edit3->hasFrame());
    EXPECT_TRUE(edit3->font().bold());
    EXPECT_EQ(edit3->font().pixelSize(), 13);
    EXPECT_FALSE(edit3->isReadOnly());

    // Start only disables the timers, so their intervals can still be read here.
    EXPECT_EQ(form->Timer1->Interval(), 1000u);
    EXPECT_EQ(form->Timer2->Interval(), 5000u);
    EXPECT_EQ(form->Timer3->Interval(), 500u);
    EXPECT_EQ(form->NMHTTP1->TimeOut, 60000);
    EXPECT_EQ(form->NMHTTP2->TimeOut, 60000);
    EXPECT_EQ(form->SpeedButton1->Hint(), "Copia il testo selezionato negli appunti");
    EXPECT_EQ(form->RichView1->Style, form->RVStyle1);
    EXPECT_EQ(form->RichView1->LeftMargin, 5);
    EXPECT_EQ(form->RichView1->RightMargin, 5);
    // The valid indexes are 0 to 9, the range the loop below walks through.
    EXPECT_EQ(form->ImageList1->Count(), 10);
    EXPECT_EQ(form->ImageList1->Width, 20);
    EXPECT_EQ(form->ImageList1->Height, 20);
    for (int i = 0; i < form->ImageList1->Count(); ++i)
        EXPECT_EQ(form->ImageList1->Get(i).size(), QSize(20, 20)) << "emoticon " << i;
    EXPECT_TRUE(form->Image11->Picture().isNull());
}

TEST_F(PopTest, ControlSettings) {
    Start();
    // The header line: black on white; the input line in the form's font.
    const QPalette header = form->Edit3->Widget()->palette();
    EXPECT_EQ(header.color(QPalette::Text), QColor(Qt::black));
    EXPECT_EQ(header.color(QPalette::Base), QColor(Qt::white));
    EXPECT_EQ(form->Edit1->Widget()->font().family(), "MS Sans Serif");
    EXPECT_EQ(form->Edit1->Widget()->font().pixelSize(), 11);

    // The view: a scroll bar always shown whose box the text follows while dragged.
    auto* view = form->RichView1->View();
    EXPECT_EQ(view->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_TRUE(view->verticalScrollBar()->hasTracking());
    EXPECT_TRUE(view->focusPolicy() & Qt::TabFocus);

    // The copy button: a glyph of its own for the greyed state.
    auto* copy = qobject_cast<QToolButton*>(form->SpeedButton1->Widget());
    ASSERT_NE(copy, nullptr);
    const QSize glyph(16, 16);
    EXPECT_EQ(copy->iconSize(), glyph);
    EXPECT_NE(copy->icon().pixmap(glyph, QIcon::Normal).toImage(),
              copy->icon().pixmap(glyph, QIcon::Disabled).toImage());
}

// Builds the window with the same steps as Start but without switching the timers off, since that
// would hide the state being tested. The test runs no event loop afterwards, so it drives no
// ticks.
TEST_F(PopTest, TimersRunFromCreation) {
    RegisterNetComponents();
    RegisterViewComponents();
    SetCommandLine({"pop", "alfa", "beta"});
    qputenv("VOCELLO_PUBLIC_HOST", QByteArray::fromStdString(srv.Host()));
    form = new TVocello(Application);
    EXPECT_TRUE(form->Timer1->Enabled());
    EXPECT_TRUE(form->Timer2->Enabled());
    EXPECT_TRUE(form->Timer3->Enabled());
}

// One expected text style; number is its index in TextStyles.
struct StyleRow {
    int number;
    QColor color; // invalid: the system window-text colour
    bool bold, italic, underline;
};

TEST_F(PopTest, TextStyleTable) {
    Start();
    const StyleRow rows[] = {
        {0, QColor(), false, false, false},          {1, QColor(0, 0, 255), true, false, false},
        {2, QColor(0, 0, 128), true, false, false},  {3, QColor(128, 0, 0), false, true, false},
        {4, QColor(0, 128, 0), false, false, true},  {5, QColor(0, 128, 0), false, false, true},
        {6, QColor(0, 0, 255), false, false, false}, {7, QColor(255, 0, 0), false, false, false},
    };
    const auto& styles = form->RVStyle1->TextStyles;
    // Fatal because the loop indexes the table directly with numbers up to 7.
    ASSERT_EQ(styles.size(), 8u);
    for (const StyleRow& r : rows) {
        const TFont& f = styles[r.number];
        SCOPED_TRACE("style " + std::to_string(r.number));
        EXPECT_EQ(f.Name, "Arial");
        EXPECT_EQ(f.Size, 10);
        // An invalid QColor marks the row that follows the system's window-text colour, which can
        // differ between desktops and so cannot be a constant.
        if (r.color.isValid())
            EXPECT_EQ(f.Color, r.color);
        else
            EXPECT_EQ(f.Color, clWindowText());
        // Style is a set of flags, so a count of 1 means the flag is present.
        EXPECT_EQ(f.Style.count(TFontStyle::fsBold) == 1, r.bold);
        EXPECT_EQ(f.Style.count(TFontStyle::fsItalic) == 1, r.italic);
        EXPECT_EQ(f.Style.count(TFontStyle::fsUnderline) == 1, r.underline);
    }
}

// ---- picture buttons

struct Button {
    const char* name;
    // The last character of the inserted code, after the pound byte.
    char selector;
};

std::ostream& operator<<(std::ostream& os, const Button& b) {
    return os << b.name;
}

class PictureButtonTest : public PopTest, public testing::WithParamInterface<Button> {};

// A click appends four bytes: the section sign, "0", the pound sign and the selector. Starting
// from the 160 characters that typing allows, the text must reach 164, so the typing limit must
// not cut off a code added by a button. No request may go out, because the click only edits the
// line.
TEST_P(PictureButtonTest, ClickAppendsStyleAndPictureCode) {
    const Button& b = GetParam();
    Start();
    auto* image = dynamic_cast<TImage*>(form->FindComponent(b.name));
    ASSERT_NE(image, nullptr);
    const std::string full(160, 'x'); // as far as typing can go
    form->Edit1->SetText(full);
    image->Click();
    const std::string expected = full +
                                 "\xA7"
                                 "0\xA3" +
                                 b.selector;
    EXPECT_EQ(form->Edit1->Text(), expected);
    EXPECT_EQ(form->Edit1->Text().size(), 164u);
    EXPECT_TRUE(srv.Requests().empty());
}

// The selector is the last digit of the button's name, so Image10 gives '0'.
const Button buttons[] = {
    {"Image1", '1'}, {"Image2", '2'}, {"Image3", '3'}, {"Image4", '4'}, {"Image5", '5'},
    {"Image6", '6'}, {"Image7", '7'}, {"Image8", '8'}, {"Image9", '9'}, {"Image10", '0'},
};

INSTANTIATE_TEST_SUITE_P(Buttons, PictureButtonTest, testing::ValuesIn(buttons),
                         [](const testing::TestParamInfo<Button>& i) { return i.param.name; });

TEST_F(PopTest, PictureButtonShowsItsEmoticon) {
    Start();
    // The index in the image list is not always the selector the button types: Image1 types '1'
    // but shows picture 9, Image8 types '8' but shows 0, and Image10 types '0' but shows 8.
    // Changing one mapping to match the other would break this.
    const std::pair<TImage*, int> shows[] = {
        {form->Image1, 9}, {form->Image2, 2}, {form->Image3, 3},
        {form->Image4, 4}, {form->Image5, 5}, {form->Image6, 6},
        {form->Image7, 7}, {form->Image8, 0}, {form->Image10, 8},
    };
    for (const auto& [image, k] : shows)
        EXPECT_EQ(image->Picture().toImage(), form->ImageList1->Get(k).toImage())
            << image->Name << " should show emoticon " << k;
    // Image9 has a 22 by 29 picture, larger than the 20 by 20 entries of the list, so only its
    // size is checked.
    EXPECT_EQ(form->Image9->Picture().size(), QSize(22, 29));
}

// ---- scrolling, focus and copying

class ShownWindowTest : public PopTest {
  protected:
    // Focus and drawing need a window that is shown and active, and the pumping lets those events
    // arrive. Tests on this fixture must not call Start again: it would overwrite form, and
    // TearDown deletes only the window form points to.
    void SetUp() override {
        Start();
        form->Show();
        QApplication::setActiveWindow(form->Widget());
        harness::PumpFor(10);
    }
    // Puts n lines into the view directly, without a poll or a server reply.
    void RenderLines(int n) {
        for (int i = 0; i < n; ++i)
            RenderLine("line " + std::to_string(i) + Sec + "0");
    }
};

TEST_F(ShownWindowTest, InputLineHasTheFocusAndTabRunsButtonViewHeader) {
    EXPECT_TRUE(form->Edit1->Focused());
    for (TControl* next : std::initializer_list<TControl*>{form->Button1, form->RichView1,
                                                           form->Edit3, form->Edit1}) {
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        // Each Tab goes to whichever widget has the focus at that moment, so the loop follows the
        // real chain and ends where it began, at the input line.
        QApplication::sendEvent(QApplication::focusWidget(), &tab);
        EXPECT_TRUE(next->Focused()) << "expected the focus on " << next->Name;
    }
}

TEST_F(ShownWindowTest, TypingStopsAt160CharactersButSetTextDoesNot) {
    // Ten more key presses than the line accepts; the surplus must be dropped. SetText is not
    // bound by the limit, which the picture buttons rely on when the line is already full.
    for (int i = 0; i < 170; ++i) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
        QApplication::sendEvent(form->Edit1->Widget(), &key);
    }
    EXPECT_EQ(form->Edit1->Text(), std::string(160, 'a'));
    form->Edit1->SetText(std::string(200, 'b'));
    EXPECT_EQ(form->Edit1->Text().size(), 200u);
}

TEST_F(ShownWindowTest, Timer3BringsAScrolledViewBackToItsEnd) {
    RenderLines(60);
    TRichView* v = form->RichView1;
    // Makes sure that 60 lines overflow the view; otherwise the position and the maximum would
    // both be 0 and the final check would prove nothing.
    ASSERT_GT(v->VScrollMax(), 0);
    v->ScrollTo(0);
    ASSERT_EQ(v->VScrollPos(), 0);
    form->Timer3Timer(form->Timer3);
    EXPECT_EQ(v->VScrollPos(), v->VScrollMax());
}

// ---- what the view shows on screen: drawn at the event loop's passes, not line by line

int ViewportDifferences(TVocello* form) {
    // The tests take 0 to mean that the pixels on screen equal those of a complete redraw.
    return DiffersFromAFullDrawing(form->RichView1->View()->viewport());
}

// Builds a poll reply in which "#" ends each item. ReplyOf(1) is "7#alfa", the section sign, "1:
// riga 0", the section sign and "0#". The leading "7#" adds no line to the view: ReplyOf(40)
// yields a LineCount of 40.
std::string ReplyOf(int lines) {
    std::string reply = "7#";
    for (int i = 0; i < lines; ++i)
        reply += "alfa" + Sec + "1: riga " + std::to_string(i) + Sec + "0#";
    return reply;
}

TEST_F(ShownWindowTest, AReplyIsShownAtItsEndAfterTheScrollTick) {
    srv.Reply("pop.php", 200, QByteArray::fromStdString(ReplyOf(300)));
    Poll();
    form->Timer3Timer(form->Timer3);
    // Must come after the scroll tick, since drawing waits for a pass of the event loop; without
    // it the viewport would be compared before the new lines were painted.
    Application->ProcessMessages(); // the main loop's pass that draws
    TRichView* v = form->RichView1;
    EXPECT_GT(v->VScrollMax(), 0);
    EXPECT_EQ(v->VScrollPos(), v->VScrollMax());
    EXPECT_EQ(ViewportDifferences(form), 0);
}

TEST_F(ShownWindowTest, ATicksLinesAreShownBeforeTheNextTicksRequest) {
    srv.Reply("pop.php", 200, QByteArray::fromStdString(ReplyOf(40)));
    // A start value that cannot pass the final check, so the test also fails if the callback never
    // measures anything.
    int differ = -2;
    srv.OnRequest([&](const harness::RecordedRequest&) -> std::optional<harness::Response> {
        // The second request is already in the list when the callback runs. At that moment the
        // first poll's lines must be on screen, although the test ran no event loop between the
        // two polls.
        if (srv.Requests().size() == 2)
            differ = ViewportDifferences(form);
        return std::nullopt;
    });
    Poll();
    ASSERT_EQ(form->RichView1->LineCount(), 40);
    Poll();
    EXPECT_EQ(differ, 0);
}

TEST_F(ShownWindowTest, ATicksLinesAreShownBeforeAReportOpens) {
    srv.Reply("pop.php", 200, QByteArray::fromStdString(ReplyOf(40)));
    Poll();
    harness::RefusingPort refusing;
    // Changed only after the first poll has delivered its lines, so the second poll fails and
    // opens a report over lines that have not been drawn by a pass of the main loop.
    ServerBase = refusing.BaseAddress();
    // A list, because one failure may open more than one box. Only the first entry counts, as
    // later boxes open after the first one's event loop has had a chance to draw.
    std::vector<int> differ;
    SetMessageBoxObserver([&](const AnsiString&, const AnsiString&) {
        differ.push_back(ViewportDifferences(form));
        // The box is closed from a timer because the observer is called before the box can be
        // dismissed; the timer fires in the box's own event loop.
        QTimer::singleShot(0, [] { BoxCloser::CloseTop(); });
    });
    Poll();
    // The observer refers to local variables of this test and must not outlive them.
    SetMessageBoxObserver(nullptr);
    ASSERT_FALSE(differ.empty());
    EXPECT_EQ(differ[0], 0);
}

TEST_F(ShownWindowTest, Timer3LeavesAViewThatFitsWhereItIs) {
    RenderLines(2);
    TRichView* v = form->RichView1;
    // Two lines fit, so there is no scroll range and the tick must leave the position at 0.
    EXPECT_EQ(v->VScrollMax(), 0);
    form->Timer3Timer(form->Timer3);
    EXPECT_EQ(v->VScrollPos(), 0);
}

TEST_F(ShownWindowTest, Timer3GivesTheFocusBackToTheInputLineEveryTick) {
    // Edit1 itself is in the list, so a tick that finds the focus already in place is covered as
    // well.
    for (TControl* other : std::initializer_list<TControl*>{form->RichView1, form->Button1,
                                                            form->Edit3, form->Edit1}) {
        other->SetFocus();
        // Lets the focus change settle before the tick, so the tick really starts from the other
        // control.
        harness::PumpFor(5);
        form->Timer3Timer(form->Timer3);
        harness::PumpFor(5);
        EXPECT_TRUE(form->Edit1->Focused()) << "focus was on " << other->Name;
    }
}

// Another program's window in front of the conversation window.
class BehindAnotherWindowTest : public ShownWindowTest {
  protected:
    // The other window belongs to this process but takes the activation just as a foreign one
    // would. Activation is asynchronous, so both helpers pump until Qt reports it. A failed ASSERT
    // here leaves only the helper, and the test goes on.
    void Deactivate() {
        other.resize(100, 100);
        other.show();
        other.activateWindow();
        ASSERT_TRUE(harness::PumpUntil([&] { return QApplication::activeWindow() == &other; }));
    }
    void Reactivate() {
        form->Widget()->activateWindow();
        ASSERT_TRUE(
            harness::PumpUntil([&] { return QApplication::activeWindow() == form->Widget(); }));
    }
    // The cast relies on Edit1 being backed by a QLineEdit.
    QString Selected() const {
        return static_cast<QLineEdit*>(form->Edit1->Widget())->selectedText();
    }
    QWidget other;
};

TEST_F(BehindAnotherWindowTest, Timer3TakesTheFocusWithinTheWindowWithoutActivatingIt) {
    form->Edit1->SetText("draft");
    form->RichView1->SetFocus();
    Deactivate();

    form->Timer3Timer(form->Timer3);
    harness::PumpFor(20);
    EXPECT_EQ(QApplication::activeWindow(), &other); // the tick does not pull the window forward
    // While the window is inactive, its own focusWidget tells which child will get the keyboard on
    // return; the application-wide focus is elsewhere.
    EXPECT_EQ(form->Widget()->focusWidget(), form->Edit1->Widget());

    // Back in the window, the input line has the focus, taken over from the view.
    Reactivate();
    EXPECT_TRUE(form->Edit1->Focused());
    // Taking the focus over from the view selects the whole text, which sets this case apart from
    // the next test.
    EXPECT_EQ(Selected(), "draft");
}

TEST_F(BehindAnotherWindowTest, InputLineThatKeptTheFocusKeepsItsCaret) {
    form->Edit1->SetText("draft");
    // Starts without a selection, so any selection found at the end was caused by the tick or by
    // the return to the window. An input line that already has the focus must not be focused
    // afresh, or the user's caret would be lost in a selection of the whole draft.
    static_cast<QLineEdit*>(form->Edit1->Widget())->deselect();
    ASSERT_TRUE(form->Edit1->Focused());
    Deactivate();
    form->Timer3Timer(form->Timer3);
    Reactivate();
    EXPECT_TRUE(form->Edit1->Focused());
    EXPECT_EQ(Selected(), "");
}

TEST_F(ShownWindowTest, CopyPutsTheSelectedTextOnTheClipboard) {
    RenderLine("hello" + Sec + "1world" + Sec + "0");
    // A known text on the clipboard shows whether the copy replaced it.
    QGuiApplication::clipboard()->setText("before");
    form->RichView1->SelectAll();
    form->SpeedButton1->Click();
    const QString copied = QGuiApplication::clipboard()->text();
    // Looks for the two words separately, which leaves open how the view joins differently styled
    // pieces of a line.
    EXPECT_TRUE(copied.contains("hello")) << copied.toStdString();
    EXPECT_TRUE(copied.contains("world")) << copied.toStdString();
}

TEST_F(ShownWindowTest, CopyWithoutSelectionLeavesTheClipboard) {
    RenderLine("hello" + Sec + "1");
    QGuiApplication::clipboard()->setText("before");
    // With nothing selected the click must do nothing, rather than overwrite the clipboard with an
    // empty text.
    form->SpeedButton1->Click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
}

} // namespace
