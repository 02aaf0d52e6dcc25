/*
 * Drives the layer's controls with real Qt key, mouse, focus and clipboard events, then checks the
 * outcome both through the layer's accessors and on the Qt widget underneath. Tests of visual
 * controls run on a fresh form per test; those that depend on focus or mouse position first show
 * and activate it, the others send events to a hidden widget. Picture tests add a temporary
 * working directory filled with one good bitmap and several damaged ones. Image list, icon, popup
 * menu and ownership need no form and run alone. Accented letters are written as Latin-1 bytes,
 * one byte per character.
 */
#include "ui/Controls.h"

#include "BoxCloser.h"
#include "Pump.h"
#include "WorkDir.h"
#include "ui/Application.h"
#include "ui/Exceptions.h"
#include "ui/Forms.h"
#include "ui/Menus.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Tests declare their controls as locals, so these are gone before TearDown deletes the form. That
// order matters: an owner frees the components still on its list, and a control on the stack must
// have left the list by then.
class FormFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        form = new TForm(nullptr);
        form->SetClientSize(400, 300);
    }
    void TearDown() override { delete form; }
    // Needed before anything that relies on keyboard focus or on laid-out positions. Activation is
    // asynchronous, so the wait runs the event loop until the window is active; if it times out
    // the test is marked failed, but the assertion returns from this helper alone and the test
    // body goes on.
    void ShowActive() {
        form->Show();
        QApplication::setActiveWindow(form->Widget());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form->Widget()));
    }
    TForm* form = nullptr;
};

// ---- TEdit

using EditTest = FormFixture;

TEST_F(EditTest, KeyPressSeesEnterAs13AndTypedCharacters) {
    TEdit edit(form);
    std::vector<int> keys;
    edit.OnKeyPress = [&](TObject* sender, char& key) {
        EXPECT_EQ(sender, &edit);
        // Plain char may be signed; without the cast a byte such as 0xE7 would be recorded as -25
        // instead of 231.
        keys.push_back(static_cast<unsigned char>(key));
    };
    QTest::keyClicks(edit.Widget(), "ab");
    // Return arrives as the carriage return character, code 13, and must reach the handler
    // although it adds nothing to the text.
    QTest::keyClick(edit.Widget(), Qt::Key_Return);
    QTest::keyClick(edit.Widget(), Qt::Key_Left); // no character: no key press
    EXPECT_EQ(keys, (std::vector<int>{'a', 'b', 13}));
    EXPECT_EQ(edit.Text(), "ab");
}

TEST_F(EditTest, HandlerCanSwallowOrReplaceTheKey) {
    TEdit edit(form);
    // The key is passed by reference and read back after the handler: 0 drops it, another value is
    // inserted in its place. Of "axb", the a turns into byte 0xE7, the x vanishes and the b passes
    // untouched.
    edit.OnKeyPress = [](TObject*, char& key) {
        if (key == 'x')
            key = 0;
        else if (key == 'a')
            key = '\xE7';
    };
    QTest::keyClicks(edit.Widget(), "axb");
    // The literal is split because a hex escape swallows every hex digit after it, and b is one:
    // "\xE7b" would be a single escape too large for a char.
    EXPECT_EQ(edit.Text(), "\xE7"
                           "b");
}

TEST_F(EditTest, MaxLengthLimitsTypingButNotSetText) {
    TEdit edit(form);
    edit.SetMaxLength(5);
    QTest::keyClicks(edit.Widget(), "1234567");
    EXPECT_EQ(edit.Text(), "12345");
    // 200 characters against a limit of 5: text set by the program is kept whole, and the
    // Backspace that follows must take off one character (199), not trim the text down to the
    // limit.
    const AnsiString longText(200, 'z');
    edit.SetText(longText);
    EXPECT_EQ(edit.Text(), longText);
    QTest::keyClick(edit.Widget(), Qt::Key_Backspace); // deleting is no typing
    EXPECT_EQ(edit.Text().size(), 199u);
}

// A paste is typing: only what fits under MaxLength goes in, cut at the paste's end; text the
// program set longer than the limit stays, and a paste into it adds nothing.
TEST_F(EditTest, PasteInsertsOnlyWhatFitsUnderMaxLength) {
    TEdit edit(form);
    auto* line = static_cast<QLineEdit*>(edit.Widget());
    edit.SetMaxLength(6);
    edit.SetText("ab");
    line->setCursorPosition(1);
    QGuiApplication::clipboard()->setText("123456789");
    // The limit of 6 less the 2 characters present leaves room for 4, so "1234" goes in between a
    // and b and the cursor moves from 1 to 5.
    line->paste();
    EXPECT_EQ(edit.Text(), "a1234b");
    EXPECT_EQ(line->cursorPosition(), 5);

    // Here 8 characters already exceed the limit of 6, so the room is negative and must count as
    // none, not as a reason to cut the existing text.
    edit.SetText("abcdefgh");
    line->setCursorPosition(8);
    line->paste();
    EXPECT_EQ(edit.Text(), "abcdefgh");

    edit.SetMaxLength(0); // no limit
    edit.SetText("");
    line->paste();
    EXPECT_EQ(edit.Text(), "123456789");
}

TEST_F(EditTest, PasswordCharHidesTheTextButKeepsIt) {
    TEdit edit(form);
    edit.SetPasswordChar('*');
    edit.SetText("segreto");
    EXPECT_EQ(static_cast<QLineEdit*>(edit.Widget())->echoMode(), QLineEdit::Password);
    EXPECT_EQ(edit.Text(), "segreto");
    // Character 0 means no masking and brings the normal echo mode back.
    edit.SetPasswordChar(0);
    EXPECT_EQ(static_cast<QLineEdit*>(edit.Widget())->echoMode(), QLineEdit::Normal);
}

// Every character shows as the password character asked for, not as the style's own bullet,
// also once typed, after a change of character and with the form on screen.
TEST_F(EditTest, PasswordCharIsTheOneShown) {
    TEdit edit(form);
    auto* line = static_cast<QLineEdit*>(edit.Widget());
    edit.SetPasswordChar('*');
    edit.SetText("segr\xE9to");
    // One mark per character: seven letters, the accented one included, give seven marks.
    EXPECT_EQ(line->displayText(), QString("*******"));
    ShowActive();
    edit.SetFocus();
    // Without this key the typed "xy" would replace the selected text instead of extending it to
    // nine characters.
    QTest::keyClick(line, Qt::Key_End); // the focus selected the whole text
    QTest::keyClicks(line, "xy");
    EXPECT_EQ(edit.Text(), "segr\xE9toxy");
    EXPECT_EQ(line->displayText(), QString(9, '*'));
    edit.SetPasswordChar('#');
    EXPECT_EQ(line->displayText(), QString(9, '#'));
    edit.SetPasswordChar(0);
    EXPECT_EQ(line->displayText(), QString::fromLatin1("segr\xE9toxy"));
}

TEST_F(EditTest, AutoSelectWhenTheFocusComesFromAnotherControl) {
    TEdit first(form), second(form);
    first.SetBounds(0, 0, 100, 20);
    second.SetBounds(0, 30, 100, 20);
    first.SetTabOrder(0);
    second.SetTabOrder(1);
    second.SetText("hello");
    ShowActive();
    first.SetFocus();
    // The Tab key goes to whichever widget holds the focus, so the move to the second edit follows
    // the tab order as it would for a user.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(second.Focused());
    EXPECT_EQ(static_cast<QLineEdit*>(second.Widget())->selectedText(), "hello");

    // QLineEdit selects its text by itself when Tab brings the focus, so switching the option off
    // has to undo that, not merely add no selection. The focus returns to the first edit so that
    // the second one gains it anew.
    second.SetAutoSelect(false);
    first.SetFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(second.Focused());
    EXPECT_TRUE(static_cast<QLineEdit*>(second.Widget())->selectedText().isEmpty());
}

// ---- TListBox

using ListBoxTest = FormFixture;

TEST_F(ListBoxTest, ItemsSelectionAndClear) {
    TListBox list(form);
    list.Items.Add("mario");
    list.Items.Add("Sala \xE7");
    EXPECT_EQ(list.Items.Count(), 2);
    EXPECT_EQ(list.Items[1], "Sala \xE7");
    // Adding entries selects none of them; -1 stands for no selection, and clearing the list
    // returns to it.
    EXPECT_EQ(list.ItemIndex(), -1);
    list.SetItemIndex(1);
    EXPECT_EQ(list.ItemIndex(), 1);
    list.Items.Clear();
    EXPECT_EQ(list.Items.Count(), 0);
    EXPECT_EQ(list.ItemIndex(), -1);
}

// A long entry shows only its start but keeps its whole text, every byte of it.
TEST_F(ListBoxTest, LongEntryShowsItsStartAndKeepsItsText) {
    TListBox list(form);
    // The text runs six bytes past the shown limit: the 0xE7 byte, "tail" and a zero byte. The
    // zero is appended as a char because a C string would end at it, and it reveals any step that
    // copies the text as one.
    const AnsiString longName = AnsiString(TListBox::MaxShownBytes, 'n') + "\xE7tail" + '\0';
    list.Items.Add("short");
    list.Items.Add(longName);
    auto* w = static_cast<QListWidget*>(list.Widget());
    EXPECT_EQ(w->item(0)->text(), "short");
    EXPECT_EQ(w->item(1)->text(), QString(int(TListBox::MaxShownBytes), 'n'));
    EXPECT_EQ(list.Items.Strings(1), longName);
    list.SetItemIndex(1);
    // Callers read the chosen entry this way, so the lookup must give the full text and not the
    // shortened one held by the widget.
    EXPECT_EQ(list.Items[list.ItemIndex()], longName);
}

// With two entries the valid indexes are 0 and 1; the parameters take the value just below, the
// first one past the end, and some further out.
class ListIndexTest : public FormFixture, public ::testing::WithParamInterface<int> {};

TEST_P(ListIndexTest, ReadingOutsideTheItemsRaisesTheListError) {
    TListBox list(form);
    list.Items.Add("a");
    list.Items.Add("b");
    // Caught by hand rather than with EXPECT_THROW because the message is checked too: index 2
    // must give "List index out of bounds (2)".
    try {
        list.Items.Strings(GetParam());
        FAIL() << "no error for index " << GetParam();
    } catch (const EStringListError& e) {
        EXPECT_EQ(e.Message, "List index out of bounds (" + IntToStr(GetParam()) + ")");
    }
}

INSTANTIATE_TEST_SUITE_P(Indexes, ListIndexTest, ::testing::Values(-1, 2, 3, 1000),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so the minus sign has to be spelled out.
                             return info.param < 0 ? std::string("Minus1")
                                                   : "At" + std::to_string(info.param);
                         });

TEST_F(ListBoxTest, DoubleClickRunsTheHandlerWithTheClickedEntrySelected) {
    TListBox list(form);
    list.SetBounds(0, 0, 200, 200);
    list.Items.Add("anna");
    list.Items.Add("bruno");
    // Starts at -2 because -1 is a real answer (nothing selected); a remaining -2 tells that the
    // handler did not run.
    int selectedAtClick = -2;
    list.OnDblClick = [&](TObject*) { selectedAtClick = list.ItemIndex(); };
    ShowActive();
    auto* w = static_cast<QListWidget*>(list.Widget());
    const QPoint at = w->visualItemRect(w->item(1)).center();
    // Item views take mouse events on their viewport, and visualItemRect is given in its
    // coordinates; events sent to the list widget itself would miss the entry.
    QTest::mouseClick(w->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(w->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(selectedAtClick, 1);
}

// A click or a double-click below the entries hits none: the selection stays, so the
// double-click handler sees the entry that was selected, and nothing stays selected when
// nothing was.
TEST_F(ListBoxTest, ClickBelowTheEntriesKeepsTheSelection) {
    TListBox list(form);
    list.SetBounds(0, 0, 200, 200);
    list.SetItemHeight(13);
    list.Items.Add("x");
    list.Items.Add("y");
    std::vector<int> selectedAtDblClick;
    list.OnDblClick = [&](TObject*) { selectedAtDblClick.push_back(list.ItemIndex()); };
    ShowActive();
    auto* w = static_cast<QListWidget*>(list.Widget());
    const QPoint below(20, w->visualItemRect(w->item(1)).bottom() + 40);
    // Guards the test's premise: were an entry under this point, the clicks below would select it
    // and say nothing about empty space.
    ASSERT_FALSE(w->indexAt(below).isValid());

    QTest::mouseClick(w->viewport(), Qt::LeftButton, {}, below);
    EXPECT_EQ(list.ItemIndex(), -1);
    QTest::mouseDClick(w->viewport(), Qt::LeftButton, {}, below);
    EXPECT_EQ(list.ItemIndex(), -1);

    QTest::mouseClick(w->viewport(), Qt::LeftButton, {}, w->visualItemRect(w->item(1)).center());
    ASSERT_EQ(list.ItemIndex(), 1);
    QTest::mouseClick(w->viewport(), Qt::LeftButton, {}, below);
    EXPECT_EQ(list.ItemIndex(), 1);
    QTest::mouseDClick(w->viewport(), Qt::LeftButton, {}, below);
    EXPECT_EQ(list.ItemIndex(), 1);
    // The handler runs for both double-clicks although neither hits an entry: first with no
    // selection, then with entry 1 still selected.
    EXPECT_EQ(selectedAtDblClick, (std::vector<int>{-1, 1}));
}

// ---- TImage

QPixmap Solid(int w, int h, QColor c) {
    QPixmap p(w, h);
    p.fill(c);
    return p;
}

// Both sides are converted to one format, so a difference in depth or alpha channel between a
// loaded and a drawn picture does not count; sizes must match as well.
bool SamePicture(const QPixmap& a, const QPixmap& b) {
    return a.size() == b.size() && a.toImage().convertToFormat(QImage::Format_RGB32) ==
                                       b.toImage().convertToFormat(QImage::Format_RGB32);
}

class PictureDir : public FormFixture {
  protected:
    void SetUp() override {
        // Creates the form the images are placed on. A fatal failure anywhere in SetUp makes
        // GoogleTest skip the test body, so no test runs on a half-made folder.
        FormFixture::SetUp();
        ASSERT_TRUE(work.Entered()); // names are relative to the working directory
        QDir().mkdir("bmp");
        ASSERT_TRUE(Solid(30, 20, Qt::red).save("bmp/0.bmp", "BMP"));
        QFile good("bmp/0.bmp");
        ASSERT_TRUE(good.open(QIODevice::ReadOnly));
        // The damaged files are cut from a bitmap known to be good, so each differs from a
        // loadable one just by its missing end.
        const QByteArray bytes = good.readAll();
        WriteFile("bmp/garbage.bmp", "this is no picture at all");
        // The two headers of a BMP take at least 54 bytes, so 40 bytes stop inside the second one.
        WriteFile("bmp/truncated.bmp", bytes.left(40));
        WriteFile("bmp/empty.bmp", "");
        // Headers stay intact and announce the full size; just the last pixels are missing, the
        // case where a decoder could hand back a partly filled picture.
        WriteFile("bmp/shortpixels.bmp", bytes.left(bytes.size() - 10));
    }
    static void WriteFile(const char* name, const QByteArray& data) {
        // The file is closed, and its data written out, when f goes out of scope, so it is
        // complete by the time a test loads it.
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    WorkDir work;
};

TEST_F(PictureDir, LoadReplacesThePictureAndAutoSizeKeepsTheCorner) {
    TImage image(form);
    image.SetBounds(10, 15, 5, 5);
    image.SetAutoSize(true);
    image.LoadFromFile("bmp/0.bmp");
    EXPECT_TRUE(SamePicture(image.Picture(), Solid(30, 20, Qt::red)));
    EXPECT_EQ(image.Left(), 10);
    EXPECT_EQ(image.Top(), 15);
    // The 5x5 bounds grow to the picture's 30x20 while left and top stay at 10 and 15.
    EXPECT_EQ(image.Width(), 30);
    EXPECT_EQ(image.Height(), 20);
}

struct LoadFailure {
    const char* name;
    const char* file;
    bool missing; // EFOpenError, else EInvalidGraphic
};
std::ostream& operator<<(std::ostream& os, const LoadFailure& f) {
    return os << f.name;
}

class PictureLoadFailure : public PictureDir, public ::testing::WithParamInterface<LoadFailure> {};

// A failed load must leave the image as it was, so the new picture may replace the old one only
// after it has been read completely. With auto-size on, a width still at 12 shows that the layout
// was not touched either.
TEST_P(PictureLoadFailure, RaisesAndKeepsTheOldPicture) {
    TImage image(form);
    image.SetAutoSize(true);
    const QPixmap old = Solid(12, 8, Qt::blue);
    image.SetPicture(old);
    const LoadFailure& c = GetParam();
    if (c.missing) {
        try {
            image.LoadFromFile(c.file);
            FAIL() << "no error";
        } catch (const EFOpenError& e) {
            // The message carries the name exactly as the caller gave it, relative path included.
            EXPECT_EQ(e.Message, AnsiString("Cannot open file ") + c.file);
        }
    } else {
        EXPECT_THROW(image.LoadFromFile(c.file), EInvalidGraphic);
    }
    EXPECT_TRUE(SamePicture(image.Picture(), old));
    EXPECT_EQ(image.Width(), 12);
}

INSTANTIATE_TEST_SUITE_P(Cases, PictureLoadFailure,
                         ::testing::Values(LoadFailure{"MissingFile", "bmp/5.bmp", true},
                                           LoadFailure{"MissingFolder", "nobmp/0.bmp", true},
                                           LoadFailure{"FolderNotFile", "bmp", true},
                                           LoadFailure{"Garbage", "bmp/garbage.bmp", false},
                                           LoadFailure{"Truncated", "bmp/truncated.bmp", false},
                                           LoadFailure{"EmptyFile", "bmp/empty.bmp", false},
                                           LoadFailure{"PixelsCutShort", "bmp/shortpixels.bmp",
                                                       false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PictureDir, ClickAndHandCursor) {
    TImage image(form);
    image.SetBounds(0, 0, 50, 50);
    image.SetCursor(TCursor::crHandPoint);
    int clicks = 0;
    image.OnClick = [&](TObject*) { ++clicks; };
    ShowActive();
    QTest::mouseClick(image.Widget(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(image.Widget()->cursor().shape(), Qt::PointingHandCursor);
}

// ---- TSpeedButton, TImageList, TIcon

using SpeedButtonTest = FormFixture;

TEST_F(SpeedButtonTest, GlyphHalvesHintAndNoFocus) {
    TSpeedButton button(form);
    // Two 20x20 pictures on a white ground; the bottom-left pixel names the transparent colour.
    QPixmap glyph(40, 20);
    glyph.fill(Qt::white);
    {
        // The block ends the painter before the glyph is handed over; a pixmap should not be
        // copied or converted while a painter is active on it.
        QPainter p(&glyph);
        p.fillRect(2, 2, 16, 16, Qt::green);
        p.fillRect(22, 2, 16, 16, Qt::gray);
    }
    // The 40 pixel strip is cut into two 20 pixel pictures: the left for the normal state, the
    // right for the disabled one. Column 5 of the right half is column 25 of the strip, inside the
    // grey square.
    button.SetGlyph(glyph, 2);
    button.SetHint("Sorriso");
    auto* w = static_cast<QToolButton*>(button.Widget());
    EXPECT_EQ(w->iconSize(), QSize(20, 20));
    const QImage normal = w->icon().pixmap(20, 20, QIcon::Normal).toImage();
    const QImage greyed = w->icon().pixmap(20, 20, QIcon::Disabled).toImage();
    EXPECT_EQ(QColor(normal.pixel(5, 5)), QColor(Qt::green));
    EXPECT_EQ(QColor(greyed.pixel(5, 5)), QColor(Qt::gray));
    // The bottom-left pixel is white, so the white ground becomes transparent, that pixel
    // included.
    EXPECT_EQ(qAlpha(normal.pixel(0, 19)), 0);
    EXPECT_EQ(button.Hint(), "Sorriso");
    EXPECT_EQ(w->toolTip(), "Sorriso");
    // A click on the button must not take the focus away from the control being typed in.
    EXPECT_EQ(w->focusPolicy(), Qt::NoFocus);
    int clicks = 0;
    button.OnClick = [&](TObject*) { ++clicks; };
    w->click();
    EXPECT_EQ(clicks, 1);
}

TEST(ImageList, GetOutsideRaises) {
    TImageList list(nullptr);
    list.Add(Solid(16, 16, Qt::red));
    EXPECT_EQ(list.Count(), 1);
    EXPECT_NO_THROW(list.Get(0));
    // Index 1 equals the count, the first one outside.
    EXPECT_THROW(list.Get(1), EStringListError);
    EXPECT_THROW(list.Get(-1), EStringListError);
}

TEST(Icon, AssignSharesOnePictureAndTheHandleIsMadeOnFirstUse) {
    TIcon a, b;
    EXPECT_TRUE(a.Empty());
    // A picture built into Qt's own resources, so the test depends on no file.
    a.LoadFromResource(":/qt-project.org/styles/commonstyle/images/up-16.png");
    ASSERT_FALSE(a.Empty());
    EXPECT_FALSE(a.HandleAllocated());
    b.Assign(&a);
    EXPECT_EQ(b.Pixmap(), a.Pixmap());
    EXPECT_FALSE(b.Handle().isNull());
    // Asking b for its handle also allocates a's, which shows that Assign shares the picture
    // instead of copying it.
    EXPECT_TRUE(a.HandleAllocated());
    EXPECT_THROW(a.LoadFromFile("no-such-icon.ico"), EFOpenError);
    // The failed load above leaves the earlier picture in place.
    EXPECT_FALSE(a.Empty());
}

// ---- TPopupMenu

TEST(PopupMenu, ModalPopupRunsTheChosenEntry) {
    TComponent owner(nullptr);
    TPopupMenu menu(&owner);
    std::vector<std::string> ran;
    for (const char* caption : {"&Nascondi", "&Mostra", "-", "&Chiudi"}) {
        auto* item = new TMenuItem(&owner);
        item->Caption = caption;
        // The caption is captured as a pointer, which stays valid because it points to a string
        // literal; the log is captured by reference and outlives the menu.
        item->OnClick = [&ran, caption](TObject*) { ran.push_back(caption); };
        menu.Items.push_back(item);
    }
    bool sawMenu = false;
    // Popup blocks until the menu closes, so the step that operates it is queued beforehand and
    // runs inside the menu's own loop.
    QTimer::singleShot(0, [&] {
        QMenu* m = TPopupMenu::ActiveMenu();
        sawMenu = m != nullptr;
        if (!m)
            return;
        // The "-" entry becomes an action too, a separator, so it counts among the four; index 1
        // is "&Mostra".
        EXPECT_EQ(m->actions().size(), 4);
        m->setActiveAction(m->actions()[1]);
        QTest::keyClick(m, Qt::Key_Return);
    });
    menu.Popup(100, 100);
    EXPECT_TRUE(sawMenu);
    EXPECT_EQ(ran, (std::vector<std::string>{"&Mostra"}));
    EXPECT_EQ(TPopupMenu::ActiveMenu(), nullptr);

    // Escape closes the menu without a choice: Popup still returns and no handler runs, so the log
    // keeps its one line.
    QTimer::singleShot(0, [] { QTest::keyClick(TPopupMenu::ActiveMenu(), Qt::Key_Escape); });
    menu.Popup(100, 100);
    EXPECT_EQ(ran.size(), 1u);
}

// ---- ownership

TEST(Component, OwnerFreesInReverseOrderAndFindsByName) {
    // Declared first because each probe holds a reference to it and writes there while being
    // destroyed.
    std::vector<std::string> freed;
    struct Probe : TComponent {
        Probe(TComponent* o, std::vector<std::string>& log, const char* n)
            : TComponent(o), log(log) {
            Name = n;
        }
        // Runs before the base destructor, so the name is still there to log.
        ~Probe() override { log.push_back(Name); }
        std::vector<std::string>& log;
    };
    auto* owner = new TComponent(nullptr);
    new Probe(owner, freed, "Timer1");
    auto* second = new Probe(owner, freed, "Edit1");
    new Probe(owner, freed, "NMHTTP1");
    EXPECT_EQ(owner->FindComponent("Edit1"), second);
    EXPECT_EQ(owner->FindComponent("Nope"), nullptr);
    // A component deleted by hand must unregister itself, or the owner would free it a second
    // time; two of the three remain.
    delete second; // leaves its owner's list
    EXPECT_EQ(owner->Components().size(), 2u);
    delete owner;
    // Edit1 went first by hand; the owner then frees the rest from the newest back, NMHTTP1 before
    // Timer1.
    EXPECT_EQ(freed, (std::vector<std::string>{"Edit1", "NMHTTP1", "Timer1"}));
}

} // namespace
