/*
 * Loads a form from a JSON document and checks that its components, settings, tab order and
 * handlers come out as described. The test form fills a bindings object with its fields and
 * handlers, passes it to the loader together with the document, and then runs its creation event;
 * handlers append their names to a list that the tests compare. The fixture builds a valid
 * document around a picture in a temporary directory and can splice in an additional component or
 * form setting. The failure tests use this to put a single fault into a document that is otherwise
 * good.
 */
#include "ui/FormResource.h"

#include "BoxCloser.h"
#include "ui/Application.h"
#include "ui/Exceptions.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A small form as the programs describe theirs: its components, settings and handler names.
class TSmallForm : public TForm {
  public:
    // The fields start as null and are set by the loader through the bindings, matched by
    // component name. A field that is still null after loading had no matching component.
    TEdit* Edit1 = nullptr;
    TButton* Button1 = nullptr;
    TLabel* Label1 = nullptr;
    TListBox* ListBox1 = nullptr;
    TImage* Image1 = nullptr;
    TSpeedButton* SpeedButton1 = nullptr;
    TTimer* Timer1 = nullptr;
    TPopupMenu* PopupMenu1 = nullptr;
    TMenuItem* Nascondi1 = nullptr;
    TImageList* ImageList1 = nullptr;
    std::vector<std::string> calls;

    // The order matters: the bindings must be complete before the load, because a handler name
    // that is not among them raises an error. DoCreate comes last so that the creation handler
    // finds the fields already set.
    TSmallForm(TComponent* owner, const QByteArray& json) : TForm(owner) {
        TFormBindings b;
        b.Field("Edit1", Edit1);
        b.Field("Button1", Button1);
        b.Field("Label1", Label1);
        b.Field("ListBox1", ListBox1);
        b.Field("Image1", Image1);
        b.Field("SpeedButton1", SpeedButton1);
        b.Field("Timer1", Timer1);
        b.Field("PopupMenu1", PopupMenu1);
        b.Field("Nascondi1", Nascondi1);
        b.Field("ImageList1", ImageList1);
        // The name is captured by value. It points to a string literal, so it stays valid for as
        // long as the handler does.
        for (const char* name : {"FormCreate", "Button1Click", "Timer1Timer", "Image1Click",
                                 "Nascondi1Click", "ListBox1DblClick", "SpeedButton1Click"})
            b.notify[name] = [this, name](TObject*) { calls.push_back(name); };
        // Handlers with other parameters have their own maps, so a name has to be registered under
        // the kind of event that uses it.
        b.keyPress["Edit1KeyPress"] = [this](TObject*, char&) { calls.push_back("Edit1KeyPress"); };
        b.close["FormClose"] = [this](TObject*, TCloseAction&) { calls.push_back("FormClose"); };
        LoadFormFromJson(*this, json, b);
        DoCreate();
    }
};

// The next widget in the focus chain that the Tab key stops at.
QWidget* NextTabStop(QWidget* w) {
    // The focus chain is a ring, so the walk ends at w at the latest. If no other widget takes the
    // Tab key, w itself is returned.
    QWidget* n = w->nextInFocusChain();
    while (n != w && !(n->focusPolicy() & Qt::TabFocus))
        n = n->nextInFocusChain();
    return n;
}

class FormResource : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        picture = dir.filePath("pic.png");
        // The size serves several checks at once: the auto-sized image must become 32 wide, and
        // the speed button's two glyphs are 16x16 each.
        QPixmap p(32, 16);
        p.fill(Qt::red);
        ASSERT_TRUE(p.save(picture, "PNG"));
    }
    // Both arguments are JSON text without a leading comma: a whole component object for the
    // first, a name and value pair for the second. When left empty they add nothing, and the
    // document is valid as it stands.
    QByteArray Document(const QString& extraComponent = {}, const QString& extraForm = {}) const {
        QString json = R"({
  "name": "Form1", "Caption": "Vocello \u00e7", "ClientWidth": 300, "ClientHeight": 200,
  "BorderStyle": "bsDialog", "Color": "clWhite", "Position": "poScreenCenter",
  "Font": {"Name": "MS Sans Serif", "Height": 11, "Style": []},
  "OnCreate": "FormCreate", "OnClose": "FormClose" %EXTRAFORM%,
  "components": [
    {"class": "TEdit", "name": "Edit1", "Left": 8, "Top": 170, "Width": 200, "Height": 21,
     "MaxLength": 4, "TabOrder": 0, "OnKeyPress": "Edit1KeyPress", "Font": {"Name": "Arial", "Height": 13}},
    {"class": "TButton", "name": "Button1", "Left": 212, "Top": 168, "Width": 80, "Height": 25,
     "Caption": "Invia", "TabOrder": 1, "OnClick": "Button1Click"},
    {"class": "TLabel", "name": "Label1", "Left": 8, "Top": 4, "Caption": "Utenti"},
    {"class": "TListBox", "name": "ListBox1", "Left": 8, "Top": 20, "Width": 120, "Height": 100,
     "ItemHeight": 16, "TabOrder": 2, "Items": ["uno", "due"], "OnDblClick": "ListBox1DblClick"},
    {"class": "TImage", "name": "Image1", "Left": 140, "Top": 20, "Width": 5, "Height": 5,
     "AutoSize": true, "Picture": "%PIC%", "Cursor": "crHandPoint", "OnClick": "Image1Click"},
    {"class": "TSpeedButton", "name": "SpeedButton1", "Left": 140, "Top": 60, "Width": 23,
     "Height": 22, "Glyph": "%PIC%", "NumGlyphs": 2, "Hint": "Sorriso", "ShowHint": true,
     "OnClick": "SpeedButton1Click"},
    {"class": "TTimer", "name": "Timer1", "Interval": 500, "Enabled": false, "OnTimer": "Timer1Timer"},
    {"class": "TPopupMenu", "name": "PopupMenu1",
     "Items": [{"name": "Nascondi1", "Caption": "&Nascondi", "OnClick": "Nascondi1Click"}]},
    {"class": "TImageList", "name": "ImageList1", "Width": 16, "Height": 16,
     "Pictures": ["%PIC%", "%PIC%"]} %EXTRA%
  ]
})";
        // The picture path goes in before the additional parts, so a %PIC% written inside one of
        // those would stay as it is.
        json.replace("%PIC%", picture);
        // The comma is added only together with a part, since JSON allows no trailing comma. The
        // closing percent sign keeps %EXTRA% from matching the start of %EXTRAFORM%.
        json.replace("%EXTRA%", extraComponent.isEmpty() ? QString() : "," + extraComponent);
        json.replace("%EXTRAFORM%", extraForm.isEmpty() ? QString() : "," + extraForm);
        return json.toUtf8();
    }
    QTemporaryDir dir;
    QString picture;
};

TEST_F(FormResource, ASmallFormOpensWithItsComponentsAndHandlers) {
    TSmallForm form(nullptr, Document());
    EXPECT_EQ(form.Name, "Form1");
    EXPECT_EQ(form.Caption(), "Vocello \xE7");
    // The creation handler has run exactly once by now, before the form is shown, and setting the
    // properties has set off no other handler.
    EXPECT_EQ(form.calls, (std::vector<std::string>{"FormCreate"}));
    // The checks below go through these pointers, so the test must stop here if one of them is
    // null.
    ASSERT_TRUE(form.Edit1 && form.Button1 && form.Label1 && form.ListBox1 && form.Image1 &&
                form.SpeedButton1 && form.Timer1 && form.PopupMenu1 && form.Nascondi1 &&
                form.ImageList1);

    form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.Widget()));
    EXPECT_TRUE(form.Visible());
    EXPECT_EQ(form.Widget()->size(), QSize(300, 200));
    EXPECT_EQ(form.Widget()->minimumSize(), form.Widget()->maximumSize()); // fixed frame
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Only the horizontal centre is compared, with 20 pixels of tolerance.
    EXPECT_LE(std::abs(form.Widget()->frameGeometry().center().x() - screen.center().x()), 20);

    EXPECT_EQ(form.Edit1->Left(), 8);
    EXPECT_EQ(form.Edit1->Width(), 200);
    EXPECT_EQ(form.Edit1->Widget()->font().family(), "Arial");
    EXPECT_EQ(form.Button1->Caption(), "Invia");
    EXPECT_EQ(form.Label1->Caption(), "Utenti");
    EXPECT_EQ(form.ListBox1->Items.Count(), 2);
    EXPECT_EQ(form.Image1->Width(), 32); // auto-sized to its picture
    EXPECT_EQ(form.Image1->Widget()->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(form.SpeedButton1->Hint(), "Sorriso");
    EXPECT_EQ(form.Timer1->Interval(), 500u);
    // The timer is loaded as disabled, which is why Timer1Timer is absent from the calls expected
    // at the end.
    EXPECT_FALSE(form.Timer1->Enabled());
    ASSERT_EQ(form.PopupMenu1->Items.size(), 1u);
    EXPECT_EQ(form.PopupMenu1->Items[0], form.Nascondi1);
    EXPECT_EQ(form.Nascondi1->Caption, "&Nascondi");
    EXPECT_EQ(form.ImageList1->Count(), 2);

    // Tab order as numbered, and the handlers bound by name.
    EXPECT_EQ(NextTabStop(form.Edit1->Widget()), form.Button1->Widget());
    // The speed button and the other widgets that Tab does not stop at are skipped, leaving the
    // order 0, 1, 2 as numbered in the document.
    EXPECT_EQ(NextTabStop(form.Button1->Widget()), form.ListBox1->Widget());
    form.Button1->Click();
    form.Image1->Click();
    form.Nascondi1->Click();
    form.ListBox1->DblClick();
    // The handler sees all six keys, but MaxLength lets only four into the text. The list of calls
    // therefore holds Edit1KeyPress six times while the text is "1234".
    QTest::keyClicks(form.Edit1->Widget(), "123456");
    EXPECT_EQ(form.Edit1->Text(), "1234");
    form.Close();
    EXPECT_EQ(form.calls, (std::vector<std::string>{
                              "FormCreate", "Button1Click", "Image1Click", "Nascondi1Click",
                              "ListBox1DblClick", "Edit1KeyPress", "Edit1KeyPress", "Edit1KeyPress",
                              "Edit1KeyPress", "Edit1KeyPress", "Edit1KeyPress", "FormClose"}));
}

TEST_F(FormResource, RegisteredKindsComeFromTheirFactory) {
    // The factory stays registered after this test ends, so it must not refer to an ordinary
    // local. A static can be used without a capture and lives on.
    static int made = 0;
    RegisterComponentClass(
        "TFakeSocket",
        [](TForm* form, const QJsonObject& props, const TFormBindings&) -> TComponent* {
            TResourceProps p(props, "fake");
            EXPECT_EQ(p.Int("TimeOut", 0), 15000);
            p.Finish();
            ++made;
            // The factory gives the component its owner but no name. The search for NMHTTP1 below
            // succeeds because the loader sets the name on what the factory returns.
            return new TComponent(form);
        });
    TSmallForm form(nullptr,
                    Document(R"({"class": "TFakeSocket", "name": "NMHTTP1", "TimeOut": 15000})"));
    EXPECT_EQ(made, 1);
    ASSERT_NE(form.FindComponent("NMHTTP1"), nullptr);
}

// One fault is placed either among the components or among the form's settings; the other part is
// an empty string, which Document leaves out.
struct BadDocument {
    const char* name;
    const char* component; // appended to the components
    const char* formPart;  // appended to the form's settings
    const char* expected;  // a part of the message
};
std::ostream& operator<<(std::ostream& os, const BadDocument& d) {
    return os << d.name;
}

class BadFormResource : public FormResource, public ::testing::WithParamInterface<BadDocument> {};

// The load runs inside the form's constructor, so the error leaves the constructor and no form
// comes into being. The catch takes the common base class, and only a part of the message is
// compared, so the loader may add where the fault lies.
TEST_P(BadFormResource, RaisesNamingTheFault) {
    const BadDocument& d = GetParam();
    try {
        TSmallForm form(nullptr, Document(d.component, d.formPart));
        FAIL() << "loaded";
    } catch (const Exception& e) {
        EXPECT_NE(e.Message.find(d.expected), AnsiString::npos) << e.Message;
    }
}

// The faults cover unknown names, values of the wrong type and unreadable pictures. A number in
// quotes, such as "500", is refused and not converted. The wrong kind case names a label Edit1,
// while the form binds that name to a TEdit pointer.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadFormResource,
    ::testing::Values(
        BadDocument{"MisspeltProperty", R"({"class": "TButton", "name": "B2", "Captoin": "x"})", "",
                    "unknown property Captoin"},
        BadDocument{"UnknownClass", R"({"class": "TMemo", "name": "Memo1"})", "",
                    "unknown class TMemo"},
        BadDocument{"UnknownHandler",
                    R"({"class": "TButton", "name": "B2", "OnClick": "Button9Click"})", "",
                    "unknown handler Button9Click"},
        BadDocument{"WrongKindForField", R"({"class": "TLabel", "name": "Edit1"})", "",
                    "wrong kind"},
        BadDocument{"UnknownColour", R"({"class": "TEdit", "name": "E2", "Color": "clPink"})", "",
                    "unknown colour clPink"},
        BadDocument{"TextWhereNumberWanted",
                    R"({"class": "TTimer", "name": "T2", "Interval": "500"})", "",
                    "a number is wanted"},
        BadDocument{"MissingName", R"({"class": "TTimer"})", "", "class and a name"},
        BadDocument{"MisspeltFormProperty", "", R"("Captoin": "x")", "unknown property Captoin"},
        BadDocument{
            "UnknownMenuItemProperty",
            R"({"class": "TPopupMenu", "name": "P2", "Items": [{"name": "X1", "Hint": "h"}]})", "",
            "unknown property Hint"},
        BadDocument{"UnreadablePicture",
                    R"({"class": "TImage", "name": "I2", "Picture": ":/no/such.png"})", "",
                    "cannot read picture"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FormResourceDocument, MalformedJsonRaises) {
    TForm form(nullptr);
    // The text breaks off after the colon, so it is no complete JSON document. The next line names
    // a resource that does not exist; both must raise and not leave the form silently empty.
    EXPECT_THROW(LoadFormFromJson(form, "{ \"name\": ", TFormBindings{}), Exception);
    EXPECT_THROW(LoadFormResource(form, ":/no/such/form.json", TFormBindings{}), Exception);
}

} // namespace
