// "&Chiudi" ends the program from the message loop without running the close handler. It ends
// the application object's loop for good, so it has a test program of its own.
#include "VocelloFixture.h"

namespace vtest {
namespace {

TEST(Chiudi, EndsTheLoopWithoutTheCloseHandlerAndLetsARunningRequestFinish) {
    RegisterVocelloComponents();
    WorkDir work;
    ASSERT_TRUE(work.Entered());
    WritePicture("online.bmp", kOnlineSize, Qt::green);
    SetCommandLine(std::vector<AnsiString>{"vocello"});
    harness::ScriptedServer srv;
    BoxCloser boxes;
    Application->CreateForm(Form1);
    ServerBaseAddress = srv.BaseAddress();
    Form1->Edit1->SetText("alfa");

    // "&Chiudi" comes while the login waits for its reply; the login still completes.
    srv.Hold("login.php");
    srv.Reply("login.php", 200, "PRESENTE");
    srv.OnRequest([&](const harness::RecordedRequest&) -> std::optional<harness::Response> {
        QTimer::singleShot(0, [&] {
            Form1->Chiudi1->Click();
            srv.Release();
        });
        return std::nullopt;
    });
    QTimer::singleShot(0, [] { Form1->Button1->Click(); });

    EXPECT_EQ(Application->Run(), 0);

    EXPECT_TRUE(Application->Terminated());
    EXPECT_TRUE(LoggedIn);
    EXPECT_EQ(OwnName, "alfa");
    EXPECT_FALSE(ClosingFlag);
    for (TTimer* t : {Form1->Timer1, Form1->Timer2, Form1->Timer3, Form1->Timer4})
        EXPECT_TRUE(t->Enabled()) << t->Name;
    EXPECT_EQ(srv.Scripts(), std::vector<std::string>{"login.php"}); // no logout
    EXPECT_EQ(boxes.Boxes(), std::vector<Box>{});
}

} // namespace
} // namespace vtest
