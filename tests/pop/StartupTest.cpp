// Start-up from the command line, the banner and the close handler.
#include "WorkDir.h"
#include "protocol/Settings.h"
#include "tests/pop/PopFixture.h"
#include "ui/Application.h"

#include <QDesktopServices>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QUrl>

namespace {

// One start: the arguments, the names the window should take from them, and the first poll that
// should follow.
struct CommandLine {
    const char* name;
    std::vector<std::string> args; // program first
    std::string own, peer;
    std::string pollTarget; // the first poll's target
};

std::ostream& operator<<(std::ostream& os, const CommandLine& c) {
    return os << c.name;
}

class CommandLineTest : public PopTest, public testing::WithParamInterface<CommandLine> {};

TEST_P(CommandLineTest, SetsNamesHeaderAndPollRequest) {
    const CommandLine& c = GetParam();
    Start(c.args);
    EXPECT_EQ(OwnName, c.own);
    EXPECT_EQ(PeerName, c.peer);
    EXPECT_EQ(form->Edit3->Text(), " Collegamento con " + c.peer);
    // The timers are off after Start, so this is the sole poll and exactly one request is
    // expected.
    Poll();
    ASSERT_EQ(srv.Requests().size(), 1u);
    EXPECT_EQ(LastRequest().target, c.pollTarget);
}

// A poll names the peer in da and the own name in per, the reverse of a send, since it asks for
// what the peer wrote. Only the exact upper-case GLOBALE selects pop_g.php; "Globale" and
// "globale" are ordinary names. Missing arguments become empty names. Unlike a send, a poll does
// not substitute blank and plus: " a+b " travels as %20a%2Bb%20. The cursor starts at 0, hence
// istante=0.
const CommandLine commandLines[] = {
    {"NoArguments", {"pop"}, "", "", "/vocello/pop.php?da=&per=&istante=0"},
    {"OneArgument", {"pop", "alfa"}, "alfa", "", "/vocello/pop.php?da=&per=alfa&istante=0"},
    {"TwoArguments",
     {"pop", "alfa", "beta"},
     "alfa",
     "beta",
     "/vocello/pop.php?da=beta&per=alfa&istante=0"},
    {"ThirdArgumentIgnored",
     {"pop", "alfa", "beta", "gamma"},
     "alfa",
     "beta",
     "/vocello/pop.php?da=beta&per=alfa&istante=0"},
    {"GlobalRoom",
     {"pop", "alfa", "GLOBALE"},
     "alfa",
     "GLOBALE",
     "/vocello/pop_g.php?da=GLOBALE&per=alfa&istante=0"},
    {"GlobaleIsAPeerName",
     {"pop", "alfa", "Globale"},
     "alfa",
     "Globale",
     "/vocello/pop.php?da=Globale&per=alfa&istante=0"},
    {"LowerCaseGlobaleIsAPeerName",
     {"pop", "alfa", "globale"},
     "alfa",
     "globale",
     "/vocello/pop.php?da=globale&per=alfa&istante=0"},
    {"NameWithABlankIsOneArgument",
     {"pop", "mario rossi", "beta"},
     "mario rossi",
     "beta",
     "/vocello/pop.php?da=beta&per=mario%20rossi&istante=0"},
    {"EmptyOwnNameInGlobalRoom",
     {"pop", "", "GLOBALE"},
     "",
     "GLOBALE",
     "/vocello/pop_g.php?da=GLOBALE&per=&istante=0"},
    {"NamesTakenAsTheyCome",
     {"pop", " a+b ", "B\xE8ta"},
     " a+b ",
     "B\xE8ta",
     "/vocello/pop.php?da=B%E8ta&per=%20a%2Bb%20&istante=0"},
};

INSTANTIATE_TEST_SUITE_P(Args, CommandLineTest, testing::ValuesIn(commandLines),
                         [](const testing::TestParamInfo<CommandLine>& i) { return i.param.name; });

TEST_F(PopTest, FormCreateStartsAFreshConversation) {
    // Leftovers of an earlier window in this process must not survive FormCreate.
    Closing = PollBusy = SendBusy = true;
    // Any value other than 0 will do, so that the 0 expected below proves a reset.
    SerialCursor = 99;
    Start();
    EXPECT_FALSE(Closing);
    EXPECT_FALSE(PollBusy);
    EXPECT_FALSE(SendBusy);
    EXPECT_EQ(SerialCursor, 0);
    // The base address comes from the host that Start puts into the environment before it creates
    // the window.
    EXPECT_EQ(ServerBase, srv.BaseAddress());
    EXPECT_EQ(form->Edit1->Text(), "");
    EXPECT_EQ(form->RichView1->ItemCount(), 0);
    EXPECT_EQ(form->RichView1->VSmallStep(), 1);
    EXPECT_EQ(form->Caption(), "Vocello");
    // This zero is set by the fixture's Start and not by FormCreate, so it shows only that
    // creating the window does not advance the banner.
    EXPECT_EQ(BannerFrame, 0);
}

// ---- banner

class BannerTest : public PopTest {
  protected:
    void SetUp() override {
        // The frames have relative paths, so the test has to be in its own directory before any of
        // them is written.
        ASSERT_TRUE(work.Entered());
        QDir().mkdir("bmp");
        // Frame 2 is left out on purpose; the tests that need it write it later.
        for (int k : {0, 1, 3, 4})
            WriteFrame(k);
        Start();
    }
    // Frame k is 100 + k pixels wide, so the banner's width tells which frame it shows.
    static void WriteFrame(int k) {
        QImage img(100 + k, 57, QImage::Format_RGB32);
        img.fill(QColor(40 * k, 100, 200));
        ASSERT_TRUE(img.save(QString("bmp/%1.bmp").arg(k), "BMP"));
    }
    void Tick() { form->Timer2Timer(form->Timer2); }
    // The test for an empty picture comes first, because the image is laid out 505 wide before any
    // frame and the subtraction would then give 405.
    int ShownFrame() const {
        return form->Image11->Picture().isNull() ? -1 : form->Image11->Width() - 100;
    }

    WorkDir work;
};

TEST_F(BannerTest, CyclesFramesAndRetriesAMissingOne) {
    EXPECT_EQ(ShownFrame(), -1);
    EXPECT_EQ(form->Image11->Width(), 505);
    EXPECT_EQ(form->Image11->Height(), 57);

    Tick();
    EXPECT_EQ(ShownFrame(), 0);
    Tick();
    EXPECT_EQ(ShownFrame(), 1);
    EXPECT_TRUE(boxes.Boxes().empty());

    // A failed load leaves both the shown frame and the counter alone, so each of the two ticks
    // tries frame 2 again and reports it once more.
    for (int i = 0; i < 2; ++i) {
        Tick();
        EXPECT_EQ(ShownFrame(), 1);
        EXPECT_EQ(BannerFrame, 2);
    }
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    for (const Box& b : boxes.Boxes()) {
        EXPECT_EQ(b.title, Application->Title);
        EXPECT_EQ(b.text, "Cannot open file bmp/2.bmp");
    }

    // With the file in place the retry succeeds, and after frame 4 the count wraps to 0. The box
    // count checked at the end is still 2, so none of these ticks reported anything.
    WriteFrame(2);
    for (int expected : {2, 3, 4, 0, 1}) {
        Tick();
        EXPECT_EQ(ShownFrame(), expected);
    }
    EXPECT_EQ(form->Image11->Left(), 0);
    EXPECT_EQ(form->Image11->Top(), 0);
    EXPECT_EQ(boxes.Boxes().size(), 2u);
}

TEST_F(BannerTest, AFrameThatIsNoPictureIsReportedAndRetried) {
    // The file exists and opens, unlike the missing frame above, so the failure comes from its
    // content. The counter stays at 0 for the retry.
    QFile bad("bmp/0.bmp");
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly | QIODevice::Truncate));
    bad.write("not a bitmap");
    bad.close();
    Tick();
    EXPECT_EQ(ShownFrame(), -1);
    EXPECT_EQ(BannerFrame, 0);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, Application->Title);
}

TEST_F(BannerTest, TicksWhileTheReportIsOpenShowNoSecondOne) {
    QFile::remove("bmp/0.bmp");
    // The callback runs inside the outer Tick, while its report is open. Frame 0 is missing for
    // the two inner ticks too, yet one box is all that gets recorded.
    boxes.WhileOpen([this] {
        Tick();
        Tick();
        EXPECT_EQ(BannerFrame, 0);
    });
    Tick();
    EXPECT_EQ(boxes.Boxes().size(), 1u);
    // Once it has been closed, the next failure is reported again.
    boxes.WhileOpen(nullptr);
    Tick();
    EXPECT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(ShownFrame(), -1);
}

// Stands in for the browser. QDesktopServices calls its handler as a slot by name, so this has to
// be a QObject with moc data, which the include at the end of the file supplies.
class UrlCatcher : public QObject {
    Q_OBJECT
  public:
    std::vector<QUrl> opened;
  public slots:
    void open(const QUrl& url) { opened.push_back(url); }
};

TEST_F(PopTest, BannerClickOpensTheBannerPageBeforeAnyFrame) {
    qputenv("VOCELLO_BANNER_URL", "http://127.0.0.1:9/banner?x=1");
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("http", &catcher, "open");
    Start();
    form->Image11->Click();
    // The handler and the variable belong to the whole process, so both are undone before the
    // first ASSERT, which could leave the test early.
    QDesktopServices::unsetUrlHandler("http");
    qunsetenv("VOCELLO_BANNER_URL");
    ASSERT_EQ(catcher.opened.size(), 1u);
    EXPECT_EQ(catcher.opened[0].toString().toStdString(), "http://127.0.0.1:9/banner?x=1");
    EXPECT_TRUE(boxes.Boxes().empty());
}

// ---- closing

TEST_F(PopTest, CloseStopsTimersAndSendsNothing) {
    Start();
    // Start switched the timers off; they are switched on again so that finding them off after
    // Close means something.
    form->Timer1->SetEnabled(true);
    form->Timer2->SetEnabled(true);
    form->Timer3->SetEnabled(true);
    form->Show();
    form->Close();
    EXPECT_TRUE(Closing);
    EXPECT_FALSE(form->Timer1->Enabled());
    EXPECT_FALSE(form->Timer2->Enabled());
    EXPECT_FALSE(form->Timer3->Enabled());
    // Leaves time for a late tick or request to show up before both lists are checked for being
    // empty.
    harness::PumpFor(50);
    EXPECT_TRUE(srv.Requests().empty());
    EXPECT_TRUE(boxes.Boxes().empty());
}

} // namespace

#include "StartupTest.moc"
