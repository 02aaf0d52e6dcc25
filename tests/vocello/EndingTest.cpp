// "&Chiudi" ends the program from the message loop without running the close handler, whatever
// the program waits for: requests that hang and boxes that are open end at once, nothing more
// goes to the server and no box opens on the way out. Each case runs the application's loop,
// which a termination ends, so the cases have a test program of their own.
#include "VocelloFixture.h"

#include <QElapsedTimer>

namespace vtest {
namespace {

struct Waiting {
    const char* name;
    // Sets the server up and starts what the program is to wait for.
    std::function<void(harness::ScriptedServer&)> arrange;
    // True once the program waits as the case wants: then comes "&Chiudi".
    std::function<bool(const harness::ScriptedServer&)> ready;
};

void PrintTo(const Waiting& w, std::ostream* os) {
    *os << w.name;
}

bool Asked(const harness::ScriptedServer& srv, const std::string& script) {
    const auto scripts = srv.Scripts();
    return std::find(scripts.begin(), scripts.end(), script) != scripts.end();
}

void TickSoon(TTimer* timer) {
    timer->SetInterval(20);
    timer->SetEnabled(true);
}

const Waiting kWaits[] = {
    {"TheLoginWaitsForASilentServer",
     [](harness::ScriptedServer& srv) {
         srv.Reply("login.php", harness::Response::Silent());
         QTimer::singleShot(0, [] { Form1->Button1->Click(); });
     },
     [](const harness::ScriptedServer& srv) { return Asked(srv, "login.php"); }},
    {"NestedRequestsHang",
     [](harness::ScriptedServer& srv) {
         srv.SetDefault(harness::Response::Silent());
         LoggedIn = true;
         TickSoon(Form1->Timer4);
         TickSoon(Form1->Timer1);
     },
     [](const harness::ScriptedServer& srv) {
         return Asked(srv, "pop_cmd.php") && Asked(srv, "userlst.php");
     }},
    {"AReportIsOpen",
     [](harness::ScriptedServer& srv) {
         srv.Reply("userlst.php", harness::Response::Raw(""));
         LoggedIn = true;
         TickSoon(Form1->Timer1);
     },
     [](const harness::ScriptedServer&) { return BoxCloser::OpenCount() == 1; }},
    {"AReportIsOpenWhileARequestHangs",
     [](harness::ScriptedServer& srv) {
         srv.SetDefault(harness::Response::Silent());
         srv.Reply("userlst.php", harness::Response::Raw(""));
         LoggedIn = true;
         TickSoon(Form1->Timer4);
         TickSoon(Form1->Timer1);
     },
     [](const harness::ScriptedServer& srv) {
         return Asked(srv, "pop_cmd.php") && BoxCloser::OpenCount() == 1;
     }},
};

class Chiudi : public testing::TestWithParam<Waiting> {};

TEST_P(Chiudi, EndsTheLoopAtOnceWithoutTheCloseHandlerOrAnotherRequest) {
    RegisterVocelloComponents();
    WorkDir work;
    ASSERT_TRUE(work.Entered());
    WritePicture("online.bmp", kOnlineSize, Qt::green);
    SetCommandLine(std::vector<AnsiString>{"vocello"});
    harness::ScriptedServer srv;
    BoxCloser boxes(BoxCloser::LeaveOpen());
    Application->ResetTerminated();
    Application->CreateForm(Form1);
    for (TTimer* t : {Form1->Timer1, Form1->Timer2, Form1->Timer3, Form1->Timer4})
        t->SetEnabled(false);
    ServerBaseAddress = srv.BaseAddress();
    OwnName = "alfa";
    Form1->Edit1->SetText("alfa");
    GetParam().arrange(srv);

    int boxesBefore = -1;
    std::size_t requestsBefore = 0;
    QElapsedTimer sinceChiudi;
    QTimer chiudi;
    chiudi.setInterval(5);
    QObject::connect(&chiudi, &QTimer::timeout, [&] {
        if (!GetParam().ready(srv))
            return;
        chiudi.stop();
        boxesBefore = boxes.Count();
        requestsBefore = srv.Requests().size();
        sinceChiudi.start();
        Form1->Chiudi1->Click();
    });
    chiudi.start();
    // A safety net, not a measurement: what is still waiting after 3 s is let go.
    bool stillWaiting = false;
    QTimer safety;
    safety.setInterval(3000);
    QObject::connect(&safety, &QTimer::timeout, [&] {
        if (!sinceChiudi.isValid() || sinceChiudi.elapsed() < 3000)
            return;
        stillWaiting = true;
        while (BoxCloser::CloseTop()) {
        }
        for (TNMHTTP* http : {Form1->NMHTTP1, Form1->NMHTTP2, Form1->NMHTTP3})
            http->Abort();
        LoggedIn = false;
    });
    safety.start();

    EXPECT_EQ(Application->Run(), 0);

    ASSERT_TRUE(sinceChiudi.isValid()) << "the program never waited as the case wants";
    EXPECT_FALSE(stillWaiting) << "the loop went on waiting after \"&Chiudi\"";
    EXPECT_TRUE(Application->Terminated());
    EXPECT_EQ(boxes.Count(), boxesBefore) << "a box opened on the way out";
    EXPECT_EQ(BoxCloser::OpenCount(), 0);
    EXPECT_EQ(srv.Requests().size(), requestsBefore) << "a request went out after \"&Chiudi\"";
    EXPECT_FALSE(Asked(srv, "logout.php"));
    EXPECT_FALSE(ClosingFlag); // the close handler did not run
    EXPECT_FALSE(NMHTTP1Busy || NMHTTP2Busy || NMHTTP3Busy);

    delete Form1;
    Form1 = nullptr;
    Application->ResetTerminated();
}

INSTANTIATE_TEST_SUITE_P(Waits, Chiudi, testing::ValuesIn(kWaits),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vtest
