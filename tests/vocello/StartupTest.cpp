// Start-up, layout, command line, banner, links, the menu entries and the close handler.
#include "VocelloFixture.h"
#include "protocol/Settings.h"

#include <QDesktopServices>
#include <QLineEdit>
#include <QListWidget>
#include <QUrl>
#include <cstdlib>

namespace vtest {
namespace {

// The caption a newly constructed form carries before any handler has run. It is compared as a
// whole, including the three blanks after the version.
const std::string kCaption = "Vocello 1.0.0   Release 20 Novembre 2005";

// Sets an environment variable for the length of a test.
class ScopedEnv {
  public:
    // Only the pointer to the name is kept, so the name must outlive the object; the tests pass
    // string literals. The old value is copied into a string instead, because the setenv that
    // follows may invalidate what getenv returned.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        setenv(name, value, 1);
    }
    // A variable that was absent is removed again rather than set to an empty string, so code that
    // tells the two apart sees what it saw before the test.
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

  private:
    const char* name_;
    // Empty when the variable did not exist; holds an empty string when it existed without a
    // value.
    std::optional<std::string> old_;
};

struct CommandLineRow {
    const char* name;
    std::vector<AnsiString> args; // after the program's name
    bool local;
};

// The local server is chosen only when the first argument is exactly "locale", in lower case and
// with no blank or extra letter. Later arguments have no effect: {"", "locale"} has an empty first
// argument and so ends at the public server.
const CommandLineRow kCommandLines[] = {
    {"NoArgument", {}, false},
    {"Locale", {"locale"}, true},
    {"LocaleThenMore", {"locale", "x", "y"}, true},
    {"CapitalL", {"Locale"}, false},
    {"AllCapitals", {"LOCALE"}, false},
    {"BeginsWithLocale", {"localex"}, false},
    {"LeadingBlank", {" locale"}, false},
    {"EmptyFirst", {"", "locale"}, false},
    {"LocaleSecondOnly", {"x", "locale"}, false},
};

class CommandLine : public VocelloTest, public testing::WithParamInterface<CommandLineRow> {};

TEST_P(CommandLine, ChoosesTheServer) {
    ScopedEnv local("VOCELLO_LOCAL_HOST", "127.0.0.1:1111");
    ScopedEnv pub("VOCELLO_PUBLIC_HOST", "public.example:2222");
    std::vector<AnsiString> args{"vocello"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    SetCommandLine(args);
    form->FormCreate(form);
    EXPECT_EQ(ServerBaseAddress, GetParam().local ? "http://127.0.0.1:1111/vocello/"
                                                  : "http://public.example:2222/vocello/");
}

INSTANTIATE_TEST_SUITE_P(Arguments, CommandLine, testing::ValuesIn(kCommandLines),
                         [](const auto& info) { return std::string(info.param.name); });

// Every value is first moved away from its starting state, otherwise a reset could not be told
// from a value that was never touched. The name, the cursor and the caption must come through
// unchanged.
TEST_F(VocelloTest, FormCreateResetsFlagsAndBoxesButKeepsNameAndCursor) {
    ClosingFlag = NMHTTP1Busy = NMHTTP2Busy = NMHTTP3Busy = LoggedIn = true;
    BannerFrameCounter = 3;
    OwnName = "alfa";
    SerialCursor = 42;
    form->Edit1->SetText("a");
    form->Edit2->SetText("b");
    form->SetCaption("other");
    form->FormCreate(form);
    EXPECT_FALSE(ClosingFlag || NMHTTP1Busy || NMHTTP2Busy || NMHTTP3Busy || LoggedIn);
    EXPECT_EQ(BannerFrameCounter, 0);
    EXPECT_EQ(form->Edit1->Text(), "");
    EXPECT_EQ(form->Edit2->Text(), "");
    EXPECT_EQ(OwnName, "alfa");
    EXPECT_EQ(SerialCursor, 42);
    EXPECT_EQ(form->Caption(), "other");
}

// A second form is needed because the fixture switches the timers of its own form off and changes
// the server address after construction. This one is read before anything has altered it.
TEST_F(VocelloTest, FreshFormHasTheResourceStateAndTicksFromLoad) {
    TForm1 fresh(nullptr);
    Form1 = form; // the fixture's form stays the one the unit names
    EXPECT_EQ(fresh.Caption(), kCaption);
    EXPECT_EQ(fresh.Edit1->Text(), "");
    EXPECT_EQ(fresh.Edit2->Text(), "");
    EXPECT_EQ(fresh.ListBox1->Items.Count(), 0);
    EXPECT_EQ(fresh.Image1->Picture().size(), QSize(468, 60));
    EXPECT_EQ(fresh.Image2->Picture().size(), QSize(35, 39));
    EXPECT_EQ(fresh.Image3->Picture().size(), QSize(242, 36));
    // Intervals are in milliseconds, so 5000 is one tick every five seconds.
    const std::pair<TTimer*, unsigned> timers[] = {
        {fresh.Timer1, 5000}, {fresh.Timer2, 6000}, {fresh.Timer3, 30000}, {fresh.Timer4, 6000}};
    for (auto [timer, interval] : timers) {
        EXPECT_TRUE(timer->Enabled()) << timer->Name;
        EXPECT_EQ(timer->Interval(), interval) << timer->Name;
    }
    for (TNMHTTP* http : {fresh.NMHTTP1, fresh.NMHTTP2, fresh.NMHTTP3})
        EXPECT_EQ(http->TimeOut, 15000) << http->Name;
    ASSERT_EQ(fresh.PopupMenu1->Items.size(), 3u);
    // Entries are compared by pointer, so each position must hold the form's own menu item and not
    // merely one with the same caption.
    EXPECT_EQ(fresh.PopupMenu1->Items[0], fresh.Nascondi1);
    EXPECT_EQ(fresh.PopupMenu1->Items[1], fresh.Mostra1);
    EXPECT_EQ(fresh.PopupMenu1->Items[2], fresh.Chiudi1);
    EXPECT_EQ(fresh.Nascondi1->Caption, "&Nascondi");
    EXPECT_EQ(fresh.Mostra1->Caption, "&Mostra");
    EXPECT_EQ(fresh.Chiudi1->Caption, "&Chiudi");
}

// The name is looked up among the form's components and also serves as the name of the test case,
// so it must match the component exactly.
struct PlaceRow {
    const char* name;
    int left, top, width, height; // width 0: sized to its text
};

const PlaceRow kPlaces[] = {
    {"Image1", 8, 8, 468, 60},     {"Image3", 280, 80, 242, 36},    {"Label1", 16, 80, 0, 0},
    {"Label2", 16, 96, 0, 0},      {"ListBox1", 16, 112, 241, 393}, {"Button1", 272, 128, 67, 25},
    {"Button2", 272, 160, 67, 25}, {"Button3", 272, 232, 75, 25},   {"Image2", 504, 128, 35, 39},
    {"Label3", 352, 136, 0, 0},    {"Edit1", 352, 152, 121, 21},    {"Label4", 352, 184, 0, 0},
    {"Edit2", 352, 200, 121, 21},
};

class Layout : public VocelloTest, public testing::WithParamInterface<PlaceRow> {};

TEST_P(Layout, PutsEachControlInItsPlace) {
    const PlaceRow& row = GetParam();
    // A name that is missing, or that belongs to something other than a control, gives null here.
    // The assertion then ends the case before the pointer is used.
    auto* control = dynamic_cast<TControl*>(form->FindComponent(row.name));
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->Left(), row.left);
    EXPECT_EQ(control->Top(), row.top);
    // Labels take their size from their text and font, so only their position is checked.
    if (row.width) {
        EXPECT_EQ(control->Width(), row.width);
        EXPECT_EQ(control->Height(), row.height);
    }
}

INSTANTIATE_TEST_SUITE_P(Controls, Layout, testing::ValuesIn(kPlaces),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VocelloTest, WindowTextsAndPasswordBox) {
    EXPECT_EQ(form->Label1->Caption(), "Lista Utenti ,");
    EXPECT_EQ(form->Label2->Caption(), "Doppio click per aprire un canale ");
    EXPECT_EQ(form->Label3->Caption(), "Username");
    EXPECT_EQ(form->Label4->Caption(), "Password");
    EXPECT_EQ(form->Button1->Caption(), "Login");
    EXPECT_EQ(form->Button2->Caption(), "Logout");
    EXPECT_EQ(form->Button3->Caption(), "Sala Globale");
    EXPECT_EQ(qobject_cast<QLineEdit*>(form->Edit2->Widget())->echoMode(), QLineEdit::Password);
    EXPECT_EQ(qobject_cast<QLineEdit*>(form->Edit1->Widget())->echoMode(), QLineEdit::Normal);
    // Before the window is framed the outer size is all the layer knows to apply.
    EXPECT_EQ(form->Widget()->size(), QSize(573, 537));
    EXPECT_EQ(form->Widget()->font().family(), QString("MS Sans Serif"));
}

TEST_F(VocelloTest, TabOrderListAndPointerSettings) {
    // Tab goes Login, the two boxes, the list, Logout, "Sala Globale".
    const std::vector<QWidget*> ordered{form->Button1->Widget(), form->Edit1->Widget(),
                                        form->Edit2->Widget(),   form->ListBox1->Widget(),
                                        form->Button2->Widget(), form->Button3->Widget()};
    // The focus chain is a ring that also runs through widgets not in the list, and those are
    // passed over. The first widget is recorded before the condition is tested, because the walk
    // starts on it. The walk ends after six finds or on coming back to the start, so a widget
    // absent from the ring makes the comparison fail instead of looping for ever.
    std::vector<QWidget*> chain;
    QWidget* w = ordered.front();
    do {
        if (std::find(ordered.begin(), ordered.end(), w) != ordered.end())
            chain.push_back(w);
        w = w->nextInFocusChain();
    } while (w != ordered.front() && chain.size() < ordered.size());
    EXPECT_EQ(chain, ordered);

    auto* list = qobject_cast<QListWidget*>(form->ListBox1->Widget());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
    // Sorting has to stay off so that the names keep the order in which they were added.
    EXPECT_FALSE(list->isSortingEnabled());
    // The row height can only be measured on an existing item, hence the added name.
    form->ListBox1->Items.Add("alfa");
    EXPECT_EQ(list->visualItemRect(list->item(0)).height(), 13);

    // The password box shows a star for every character, whatever the style's own bullet.
    form->Edit2->SetText("p w");
    // The blank in "p w" counts as a character, so three stars are expected.
    EXPECT_EQ(qobject_cast<QLineEdit*>(form->Edit2->Widget())->displayText(), QString("***"));

    EXPECT_EQ(form->Image1->Widget()->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(form->Image3->Widget()->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(form->Image2->Widget()->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(form->Widget()->palette().color(QPalette::Window), clBtnFace());
    EXPECT_EQ(form->Widget()->font().pixelSize(), 11);
}

// The counter names the frame to load next and moves on only after a successful load. Two ticks
// show frames 0 and 1 and leave it at 2. With bmp/2.bmp gone, two more ticks each report the
// error, keep frame 1 on show and leave the counter at 2. Once the file is back the ticks show 2,
// 3, 4 and 0, and the counter ends at 1.
TEST_F(VocelloTest, BannerCyclesFramesAndRetriesAMissingOne) {
    // The tick runs through Handle because a failed load leaves the handler as an exception, which
    // the default handler turns into a recorded box.
    auto tick = [this] { Handle([this] { form->Timer2Timer(form->Timer2); }); };
    tick();
    EXPECT_EQ(form->Image1->Picture().size(), FrameSize(0));
    tick();
    EXPECT_EQ(form->Image1->Picture().size(), FrameSize(1));
    ASSERT_TRUE(QFile::rename("bmp/2.bmp", "frame2.bmp"));
    tick();
    tick();
    EXPECT_EQ(form->Image1->Picture().size(), FrameSize(1));
    EXPECT_EQ(BannerFrameCounter, 2);
    const Box missing{Application->Title, "Cannot open file bmp/2.bmp"};
    EXPECT_EQ(boxes.Boxes(), (std::vector<Box>{missing, missing}));
    ASSERT_TRUE(QFile::rename("frame2.bmp", "bmp/2.bmp"));
    for (int frame : {2, 3, 4, 0}) {
        tick();
        EXPECT_EQ(form->Image1->Picture().size(), FrameSize(frame)) << "frame " << frame;
    }
    EXPECT_EQ(BannerFrameCounter, 1);
    EXPECT_EQ(form->Image1->Left(), 8);
    EXPECT_EQ(form->Image1->Top(), 8);
}

// Takes the addresses the desktop would open.
class UrlRecorder : public QObject {
    Q_OBJECT
  public:
    std::vector<std::string> opened;
  public slots:
    // Qt finds this slot by the name given to setUrlHandler, so renaming it means changing that
    // string too. It also needs the meta-object code included at the end of the file.
    void open(const QUrl& url) { opened.push_back(url.toString().toStdString()); }
};

TEST_F(VocelloTest, BannerAndLogoOpenTheirPages) {
    ScopedEnv banner("VOCELLO_BANNER_URL", "http://banner.example/page");
    ScopedEnv logo("VOCELLO_LOGO_URL", "http://logo.example/home");
    UrlRecorder recorder;
    // The handler applies to the whole process. It is removed after the clicks, while the recorder
    // still exists, so that later tests do not reach it.
    QDesktopServices::setUrlHandler("http", &recorder, "open");
    form->Image1->Click();
    form->Image3->Click();
    QDesktopServices::unsetUrlHandler("http");
    EXPECT_EQ(recorder.opened,
              (std::vector<std::string>{"http://banner.example/page", "http://logo.example/home"}));
}

// Each entry is clicked twice to show that it sets a state and does not toggle it: a second hide
// must not bring the window back.
TEST_F(VocelloTest, HideAndShowFromTheMenu) {
    form->Show();
    form->Nascondi1->Click();
    EXPECT_FALSE(form->Visible());
    form->Nascondi1->Click();
    EXPECT_FALSE(form->Visible());
    form->Mostra1->Click();
    EXPECT_TRUE(form->Visible());
    form->Mostra1->Click();
    EXPECT_TRUE(form->Visible());
}

TEST_F(VocelloTest, CloseSetsTheFlagAndSwitchesEveryTimerOff) {
    // The fixture leaves the timers off, so they are switched on first; otherwise the check after
    // closing would prove nothing.
    for (TTimer* t : {form->Timer1, form->Timer2, form->Timer3, form->Timer4})
        t->SetEnabled(true);
    form->Close();
    EXPECT_TRUE(ClosingFlag);
    for (TTimer* t : {form->Timer1, form->Timer2, form->Timer3, form->Timer4})
        EXPECT_FALSE(t->Enabled()) << t->Name;
    EXPECT_TRUE(srv.Requests().empty()); // no logout
}

// Three requests in flight, one inside the other; closing aborts all three and the failure
// paths stay silent.
TEST_F(VocelloTest, CloseAbortsAllThreeComponents) {
    LogIn();
    srv.Reply("pop_cmd.php", harness::Response::Silent());
    srv.Reply("userlst.php", harness::Response::Silent());
    srv.Reply("refresh.php", harness::Response::Silent());
    std::vector<std::string> finished;
    // Each request starts the next step through a zero timer, so that step runs from the event
    // loop while the earlier handler is still waiting for its reply. Returning nullopt leaves the
    // silent replies set above in force.
    srv.OnRequest([&](const harness::RecordedRequest& r) -> std::optional<harness::Response> {
        if (r.script == "pop_cmd.php")
            QTimer::singleShot(0, [&] {
                Handle([&] { form->Timer1Timer(form->Timer1); });
                finished.push_back("userlist");
            });
        if (r.script == "userlst.php")
            QTimer::singleShot(0, [&] {
                Handle([&] { form->Timer3Timer(form->Timer3); });
                finished.push_back("refresh");
            });
        if (r.script == "refresh.php")
            QTimer::singleShot(0, [&] { form->Close(); });
        return std::nullopt;
    });
    Handle([&] { form->Timer4Timer(form->Timer4); });
    // The handlers unwind from the inside out: refresh started last and returns first, then the
    // user list, and last the command poll, whose return ends the Handle call above. The requests
    // were sent in the opposite order.
    EXPECT_EQ(finished, (std::vector<std::string>{"refresh", "userlist"}));
    EXPECT_EQ(srv.Scripts(),
              (std::vector<std::string>{"pop_cmd.php", "userlst.php", "refresh.php"}));
    EXPECT_TRUE(ClosingFlag);
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_FALSE(NMHTTP1Busy || NMHTTP2Busy || NMHTTP3Busy);
    EXPECT_TRUE(LoggedIn);
}

// The flag is a plain switch and not a count: two connects followed by one disconnect leave it
// clear. The handlers are called with a null sender, so they must find their flag without it.
TEST_F(VocelloTest, ConnectAndDisconnectOnlyMoveTheirOwnFlag) {
    form->NMHTTP2Connect(nullptr);
    EXPECT_TRUE(NMHTTP2Busy);
    EXPECT_FALSE(NMHTTP1Busy || NMHTTP3Busy);
    form->NMHTTP2Connect(nullptr);
    EXPECT_TRUE(NMHTTP2Busy);
    form->NMHTTP2Disconnect(nullptr);
    EXPECT_FALSE(NMHTTP2Busy);
    form->NMHTTP1Connect(nullptr);
    form->NMHTTP3Connect(nullptr);
    EXPECT_TRUE(NMHTTP1Busy && NMHTTP3Busy);
    form->NMHTTP1Disconnect(nullptr);
    form->NMHTTP3Disconnect(nullptr);
    EXPECT_FALSE(NMHTTP1Busy || NMHTTP3Busy || NMHTTP2Busy);
}

} // namespace
} // namespace vtest

#include "StartupTest.moc"
