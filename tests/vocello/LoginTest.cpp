// Login, logout and presence refresh against a scripted server.
#include "VocelloFixture.h"

namespace vtest {
namespace {

const std::string kCaption = "Vocello 1.0.0   Release 20 Novembre 2005";
const Box kLoginFailed{"Login Failed", "Errore , Username o Password Errate"};

enum class Handler { Login, Refresh, Logout };
// The tests tell the pictures apart by size alone. Warning is whatever the form shows before any
// reply has come.
enum class Picture { Warning, Online, Offline };

// One reply to one request, with the state before it and everything it may change. The flags are
// kept apart because a reply can change one and leave the others, as a DENIED refresh does: it
// logs out but keeps the list.
struct ReplyRow {
    const char* name;
    Handler handler;
    std::string body;
    bool startLoggedIn;
    bool loggedIn;   // after the reply
    Picture picture; // the status picture after the reply
    bool nameSaved;  // own name set from the request's user name
    bool listEmptied;
    bool loginFailedBox;
};

constexpr auto In = true, Out = false;
// An unknown body leaves the logged-in flag and the picture as they were. The failure box follows
// the flag after a login reply and not the reply itself: "ok" brings the box when logged out, but
// none when already logged in. A refresh never shows it. A logout acts only on "OK", even when
// already logged out, and DENIED or PRESENTE leave the user in.
const ReplyRow kRows[] = {
    {"Login_OK", Handler::Login, "OK", Out, In, Picture::Online, true, false, false},
    {"Login_PRESENTE", Handler::Login, "PRESENTE", Out, In, Picture::Online, true, false, false},
    {"Login_DENIED", Handler::Login, "DENIED", Out, Out, Picture::Offline, false, false, true},
    {"Login_ok", Handler::Login, "ok", Out, Out, Picture::Warning, false, false, true},
    {"Login_OKhash", Handler::Login, "OK#", Out, Out, Picture::Warning, false, false, true},
    {"Login_OKspace", Handler::Login, "OK ", Out, Out, Picture::Warning, false, false, true},
    {"Login_OKnewline", Handler::Login, "OK\n", Out, Out, Picture::Warning, false, false, true},
    {"Login_empty", Handler::Login, "", Out, Out, Picture::Warning, false, false, true},
    {"Login_DENIED_whileIn", Handler::Login, "DENIED", In, Out, Picture::Offline, false, false,
     true},
    {"Login_ok_whileIn", Handler::Login, "ok", In, In, Picture::Warning, false, false, false},
    {"Login_OK_whileIn", Handler::Login, "OK", In, In, Picture::Online, true, false, false},
    {"Refresh_OK", Handler::Refresh, "OK", In, In, Picture::Online, false, false, false},
    {"Refresh_PRESENTE", Handler::Refresh, "PRESENTE", In, In, Picture::Online, false, false,
     false},
    {"Refresh_DENIED", Handler::Refresh, "DENIED", In, Out, Picture::Offline, false, false, false},
    {"Refresh_ok", Handler::Refresh, "ok", In, In, Picture::Warning, false, false, false},
    {"Refresh_OKhash", Handler::Refresh, "OK#", In, In, Picture::Warning, false, false, false},
    {"Refresh_OKspace", Handler::Refresh, "OK ", In, In, Picture::Warning, false, false, false},
    {"Refresh_OKnewline", Handler::Refresh, "OK\n", In, In, Picture::Warning, false, false, false},
    {"Refresh_empty", Handler::Refresh, "", In, In, Picture::Warning, false, false, false},
    {"Logout_OK", Handler::Logout, "OK", In, Out, Picture::Offline, false, true, false},
    {"Logout_PRESENTE", Handler::Logout, "PRESENTE", In, In, Picture::Warning, false, false, false},
    {"Logout_DENIED", Handler::Logout, "DENIED", In, In, Picture::Warning, false, false, false},
    {"Logout_ok", Handler::Logout, "ok", In, In, Picture::Warning, false, false, false},
    {"Logout_OKhash", Handler::Logout, "OK#", In, In, Picture::Warning, false, false, false},
    {"Logout_OKspace", Handler::Logout, "OK ", In, In, Picture::Warning, false, false, false},
    {"Logout_OKnewline", Handler::Logout, "OK\n", In, In, Picture::Warning, false, false, false},
    {"Logout_empty", Handler::Logout, "", In, In, Picture::Warning, false, false, false},
    {"Logout_OK_whileOut", Handler::Logout, "OK", Out, Out, Picture::Offline, false, true, false},
};

const char* Script(Handler h) {
    return h == Handler::Login ? "login.php" : h == Handler::Refresh ? "refresh.php" : "logout.php";
}

// Login and logout go through their buttons. The refresh has no button here, so its timer handler
// is called directly instead of waiting for a tick.
void Invoke(TForm1* form, Handler h) {
    switch (h) {
    case Handler::Login:
        form->Button1->Click();
        break;
    case Handler::Refresh:
        Handle([form] { form->Timer3Timer(form->Timer3); });
        break;
    case Handler::Logout:
        form->Button2->Click();
        break;
    }
}

class LoginReplies : public VocelloTest, public testing::WithParamInterface<ReplyRow> {};

TEST_P(LoginReplies, SetFlagPictureNameListAndBoxes) {
    const ReplyRow& row = GetParam();
    // Read before any reply, as the size to expect in rows where the picture must not change.
    const QSize warning = StatusPicture();
    LoggedIn = row.startLoggedIn;
    // Differs from the name in the box, so the test can see whether the login stored the new name
    // or left the old one.
    OwnName = "earlier";
    form->Edit1->SetText("alfa");
    form->Edit2->SetText("pw");
    // Two entries make an emptied list (0) differ from one that was kept (2).
    form->ListBox1->Items.Add("x");
    form->ListBox1->Items.Add("y");
    srv.Reply(Script(row.handler), 200, QByteArray(row.body.data(), qsizetype(row.body.size())));

    Invoke(form, row.handler);

    // Stops the test here unless exactly one request was made, to the script that belongs to the
    // handler.
    ASSERT_EQ(srv.Scripts(), std::vector<std::string>{Script(row.handler)});
    EXPECT_EQ(LoggedIn, row.loggedIn);
    const QSize expected = row.picture == Picture::Online    ? kOnlineSize
                           : row.picture == Picture::Offline ? kOfflineSize
                                                             : warning;
    EXPECT_EQ(StatusPicture(), expected);
    EXPECT_EQ(OwnName, row.nameSaved ? "alfa" : "earlier");
    EXPECT_EQ(form->ListBox1->Items.Count(), row.listEmptied ? 0 : 2);
    const std::vector<Box> expectedBoxes =
        row.loginFailedBox ? std::vector<Box>{kLoginFailed} : std::vector<Box>{};
    EXPECT_EQ(boxes.Boxes(), expectedBoxes);
    // The caption reports that the logout has finished, not that it was accepted: a DENIED logout
    // leaves the user logged in and still ends with "Logged OUT".
    EXPECT_EQ(form->Caption(), row.handler == Handler::Logout ? "Logged OUT" : kCaption);
    // Both flags must be free again whatever the reply was, since a flag left set would block the
    // requests that come after.
    EXPECT_FALSE(NMHTTP1Busy);
    EXPECT_FALSE(NMHTTP3Busy);
}

INSTANTIATE_TEST_SUITE_P(Bodies, LoginReplies, testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

struct RequestRow {
    const char* name;
    Handler handler;
    const char* target;
};

// All three scripts get the same parameters. A space becomes %20 and a plus %2B, so the two stay
// distinct; a bare "&" would start a new parameter and a bare "#" would cut the query off.
const RequestRow kRequests[] = {
    {"Login", Handler::Login, "/vocello/login.php?user=al%20fa&pass=p%2Bw%26x%3D%23"},
    {"Refresh", Handler::Refresh, "/vocello/refresh.php?user=al%20fa&pass=p%2Bw%26x%3D%23"},
    {"Logout", Handler::Logout, "/vocello/logout.php?user=al%20fa&pass=p%2Bw%26x%3D%23"},
};

class LoginRequests : public VocelloTest, public testing::WithParamInterface<RequestRow> {};

TEST_P(LoginRequests, CarryTheBoxesEncodedAndUnsubstituted) {
    // The refresh sends nothing while logged out, so its row needs the flag set.
    LoggedIn = true;
    form->Edit1->SetText("al fa");
    form->Edit2->SetText("p+w&x=#");
    Invoke(form, GetParam().handler);
    ASSERT_EQ(srv.Requests().size(), 1u);
    EXPECT_EQ(srv.Requests()[0].line, Line(GetParam().target));
}

INSTANTIATE_TEST_SUITE_P(Scripts, LoginRequests, testing::ValuesIn(kRequests),
                         [](const auto& info) { return std::string(info.param.name); });

// The name is taken when the request is made. Reading the box again after the reply would store
// "zeta", a user who never logged in.
TEST_F(VocelloTest, LoginSavesTheNameTheRequestCarriedNotTheEditedBox) {
    form->Edit1->SetText("alfa");
    srv.OnRequest([this](const harness::RecordedRequest&) -> std::optional<harness::Response> {
        form->Edit1->SetText("zeta"); // edited while the request runs
        return harness::Response(200, "OK");
    });
    form->Button1->Click();
    EXPECT_TRUE(LoggedIn);
    EXPECT_EQ(OwnName, "alfa");
}

TEST_F(VocelloTest, SecondLoginClickWhileTheFirstRunsIsIgnored) {
    form->Edit1->SetText("alfa");
    srv.OnRequest([this](const harness::RecordedRequest&) -> std::optional<harness::Response> {
        // Clicks again from inside the running request, so the handler is entered a second time
        // before the first call has returned. The second call must go away quietly, with neither a
        // request nor a failure box.
        form->Button1->Click();
        return harness::Response(200, "OK");
    });
    form->Button1->Click();
    EXPECT_EQ(srv.Scripts(), std::vector<std::string>{"login.php"});
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(VocelloTest, LogoutGivesUpWhenTheComponentStaysBusy) {
    LoggedIn = true;
    // Nothing in this test clears the flag, so the wait has to end by itself. The flag belongs to
    // whoever set it: giving up must not clear it, and the caption stays at "Logging OUT".
    NMHTTP1Busy = true;
    form->Button2->Click();
    EXPECT_EQ(form->Caption(), "Logging OUT");
    EXPECT_TRUE(srv.Requests().empty());
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_TRUE(NMHTTP1Busy);
    EXPECT_TRUE(LoggedIn);
}

TEST_F(VocelloTest, LogoutWaitsForTheComponentByHandlingMessages) {
    LoggedIn = true;
    NMHTTP1Busy = true;
    // A chain of queued messages, each posting the next, the last freeing the component: only
    // pass after pass of the wait loop gets to the end of it.
    std::function<void(int)> hop = [&hop](int left) {
        if (left == 0)
            NMHTTP1Busy = false;
        else
            QMetaObject::invokeMethod(
                qApp, [&hop, left] { hop(left - 1); }, Qt::QueuedConnection);
    };
    // This call posts only the first message and returns with the flag still set. The 200th queued
    // message clears it, and those messages are handled only once the click below waits.
    hop(200);
    srv.Reply("logout.php", 200, "OK");
    form->Button2->Click();
    EXPECT_EQ(srv.Scripts(), std::vector<std::string>{"logout.php"});
    EXPECT_EQ(form->Caption(), "Logged OUT");
    EXPECT_FALSE(LoggedIn);
}

TEST_F(VocelloTest, RefreshSwitchesTimer3OffForItsRequestAndOnAfterwards) {
    LogIn();
    // Switched on first, so that both changes can be seen: off inside the request and on after it.
    form->Timer3->SetEnabled(true);
    bool enabledDuringRequest = true;
    srv.OnRequest([&](const harness::RecordedRequest&) -> std::optional<harness::Response> {
        enabledDuringRequest = form->Timer3->Enabled();
        return harness::Response(200, "PRESENTE");
    });
    Handle([this] { form->Timer3Timer(form->Timer3); });
    EXPECT_FALSE(enabledDuringRequest);
    EXPECT_TRUE(form->Timer3->Enabled());
    EXPECT_TRUE(LoggedIn);
}

TEST_F(VocelloTest, RefreshDeniedLogsOutSilentlyAndKeepsTheList) {
    LogIn();
    form->ListBox1->Items.Add("beta");
    form->Edit1->SetText("");
    form->Edit2->SetText("");
    srv.Reply("refresh.php", 200, "DENIED");
    Handle([this] { form->Timer3Timer(form->Timer3); });
    ASSERT_EQ(srv.Requests().size(), 1u);
    // The refresh sends what the boxes hold now, here nothing, and not the name saved at login.
    // That saved name survives the denial, as checked below.
    EXPECT_EQ(srv.Requests()[0].target, "/vocello/refresh.php?user=&pass=");
    EXPECT_FALSE(LoggedIn);
    EXPECT_EQ(StatusPicture(), kOfflineSize);
    EXPECT_EQ(form->ListBox1->Items.Count(), 1);
    EXPECT_EQ(OwnName, "alfa");
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(form->Caption(), kCaption);
}

TEST_F(VocelloTest, RefreshSendsNothingWhileLoggedOutOrBusy) {
    Handle([this] { form->Timer3Timer(form->Timer3); });
    LoggedIn = true;
    // The refresh has a busy flag of its own; the logout and the command poll look at NMHTTP1Busy
    // instead. The first call above is stopped by the logged-out state, this one by the flag
    // alone.
    NMHTTP3Busy = true;
    Handle([this] { form->Timer3Timer(form->Timer3); });
    EXPECT_TRUE(srv.Requests().empty());
}

// Here loggedIn and caption give the state in which the handler stopped, partway through its
// steps.
struct MissingPictureRow {
    const char* name;
    Handler handler;
    const char* body;
    const char* missing;
    bool loggedIn;
    std::string caption;
};

// The flag is changed before the picture is loaded, so it already has its new value in each row:
// true after OK to a login, false after DENIED or a logout. Only the steps after the picture are
// lost.
const MissingPictureRow kMissing[] = {
    // The name is saved after the picture: it stays as it was, and no "Login Failed" box.
    {"LoginOkWithoutOnline", Handler::Login, "OK", "online.bmp", true, kCaption},
    {"LoginDeniedWithoutOffline", Handler::Login, "DENIED", "offline.bmp", false, kCaption},
    // The list is emptied after the picture, and "Logged OUT" never comes.
    {"LogoutOkWithoutOffline", Handler::Logout, "OK", "offline.bmp", false, "Logging OUT"},
    {"RefreshOkWithoutOnline", Handler::Refresh, "OK", "online.bmp", true, kCaption},
};

class MissingPicture : public VocelloTest, public testing::WithParamInterface<MissingPictureRow> {};

TEST_P(MissingPicture, StopsTheHandlerAtThatStep) {
    const MissingPictureRow& row = GetParam();
    // The name is relative to the working directory, and removal fails if the file is not there,
    // so this also proves that the picture existed until now.
    ASSERT_TRUE(QFile::remove(row.missing));
    // A login starts from logged out, the other two from logged in, which the refresh needs to
    // send its request at all.
    LoggedIn = row.handler != Handler::Login;
    OwnName = "earlier";
    form->Edit1->SetText("alfa");
    form->ListBox1->Items.Add("beta");
    form->Timer3->SetEnabled(true);
    const QSize before = StatusPicture();
    srv.Reply(Script(row.handler), 200, row.body);

    Invoke(form, row.handler);

    const Box cannotOpen{Application->Title, std::string("Cannot open file ") + row.missing};
    // Exactly one box: the file error takes the place of "Login Failed" in the denied login and
    // does not come on top of it.
    EXPECT_EQ(boxes.Boxes(), std::vector<Box>{cannotOpen});
    EXPECT_EQ(LoggedIn, row.loggedIn);
    EXPECT_EQ(OwnName, "earlier");
    EXPECT_EQ(form->ListBox1->Items.Count(), 1);
    // A load that fails leaves the old picture showing.
    EXPECT_EQ(StatusPicture(), before);
    EXPECT_EQ(form->Caption(), row.caption);
    // Stopping early must not skip the clean-up: the timer is on and both busy flags are free, so
    // the next request can run.
    EXPECT_TRUE(form->Timer3->Enabled());
    EXPECT_FALSE(NMHTTP1Busy);
    EXPECT_FALSE(NMHTTP3Busy);
}

INSTANTIATE_TEST_SUITE_P(Pictures, MissingPicture, testing::ValuesIn(kMissing),
                         [](const auto& info) { return std::string(info.param.name); });

// The handler goes by the body and not by the status code: a 403 whose body is "OK" logs in like
// any other reply.
TEST_F(VocelloTest, AnErrorStatusIsNoFailureItsBodyIsTheReply) {
    srv.Reply("login.php", 403, "OK");
    form->Edit1->SetText("alfa");
    form->Button1->Click();
    EXPECT_TRUE(LoggedIn);
    EXPECT_TRUE(boxes.Boxes().empty());
}

} // namespace
} // namespace vtest
