// The send: captions, the busy flag, what the server receives and the failure paths.
#include "tests/pop/PopFixture.h"
#include "ui/Application.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>

namespace {

// One row of the send table: own and peer go onto the command line, text goes into the input line,
// and target must match the request path exactly. own comes back as da, peer as per and text as
// mess.
struct Sent {
    const char* name;
    std::string own, peer, text;
    std::string target; // as the server receives it, byte for byte
};

// gtest prints a failing parameter through this operator; without it the row would appear as a
// dump of its raw bytes.
std::ostream& operator<<(std::ostream& os, const Sent& s) {
    return os << s.name;
}

class SendRequestTest : public PopTest, public testing::WithParamInterface<Sent> {};

TEST_P(SendRequestTest, ServerReceivesTheSubstitutedLine) {
    const Sent& s = GetParam();
    Start({"pop", s.own, s.peer});
    form->Edit1->SetText(s.text);
    form->Button1Click(form->Button1);
    // Fatal on purpose: LastRequest calls back() on the request list, which is undefined when
    // nothing arrived.
    ASSERT_EQ(srv.Requests().size(), 1u);
    EXPECT_EQ(LastRequest().line, "GET " + s.target + " HTTP/1.1");
    EXPECT_EQ(form->Caption(), " OK ");
    EXPECT_EQ(form->Edit1->Text(), "");
    EXPECT_FALSE(SendBusy);
}

// A space is replaced by byte E7 and a plus by byte B0, and only then are bytes percent-encoded,
// so "a b+c" becomes a%E7b%B0c. A typed E7 or B0 gives the same output, so the server cannot tell
// it from a substitution. The separators &, =, # and % are encoded and stay inside mess. The
// picture code is split into several literals because a hex escape would otherwise swallow the
// digit after it.
const Sent sends[] = {
    {"PlainWord", "alfa", "beta", "ciao", "/vocello/push.php?da=alfa&per=beta&mess=ciao"},
    {"SpaceAndPlusSubstituted", "alfa", "beta", "a b+c",
     "/vocello/push.php?da=alfa&per=beta&mess=a%E7b%B0c"},
    {"TypedCedillaAndDegreeTravelAsThemselves", "alfa", "beta", "\xE7\xB0",
     "/vocello/push.php?da=alfa&per=beta&mess=%E7%B0"},
    {"SeparatorsAddNoParameter", "alfa", "beta", "&x=1#%",
     "/vocello/push.php?da=alfa&per=beta&mess=%26x%3D1%23%25"},
    {"EmptyLine", "alfa", "beta", "", "/vocello/push.php?da=alfa&per=beta&mess="},
    {"NamesSubstitutedToo", "mario rossi", "a+b", "x",
     "/vocello/push.php?da=mario%E7rossi&per=a%B0b&mess=x"},
    {"GlobalRoom", "alfa", "GLOBALE", "hi", "/vocello/push.php?da=alfa&per=GLOBALE&mess=hi"},
    {"PictureCodes", "alfa", "beta",
     "ok\xA7"
     "0\xA3"
     "1",
     "/vocello/push.php?da=alfa&per=beta&mess=ok%A70%A31"},
    {"UnreservedBytesStay", "alfa", "beta", "A-z_0.9~",
     "/vocello/push.php?da=alfa&per=beta&mess=A-z_0.9~"},
};

INSTANTIATE_TEST_SUITE_P(Sends, SendRequestTest, testing::ValuesIn(sends),
                         [](const testing::TestParamInfo<Sent>& i) { return i.param.name; });

TEST_F(PopTest, SendShowsSendingDuringItsRequest) {
    Start();
    std::string during;
    bool busyDuring = false;
    // The callback runs while Button1Click is still waiting for its answer, the only moment when
    // the caption and flag of a running send can be seen. Returning nullopt supplies no response
    // here, and the send still ends in " OK ".
    srv.OnRequest([&](const harness::RecordedRequest&) -> std::optional<harness::Response> {
        during = form->Caption();
        busyDuring = SendBusy;
        return std::nullopt;
    });
    form->Edit1->SetText("x");
    form->Button1Click(form->Button1);
    EXPECT_EQ(during, " Sending... ");
    EXPECT_TRUE(busyDuring);
    EXPECT_EQ(form->Caption(), " OK ");
}

TEST_F(PopTest, SendWhileBusyOnlySaysWait) {
    Start();
    // Setting the flag by hand imitates a running send without needing a held request.
    SendBusy = true;
    form->Edit1->SetText("keep");
    form->Button1Click(form->Button1);
    // Gives a wrongly started request time to reach the server, so that the empty request list
    // below means something.
    harness::PumpFor(20);
    EXPECT_EQ(form->Caption(), " Wait for Sending... ");
    EXPECT_EQ(form->Edit1->Text(), "keep");
    EXPECT_TRUE(srv.Requests().empty());
}

TEST_F(PopTest, EnterDuringARunningSendWaitsAndTheSendEmptiesTheLine) {
    Start();
    // The held reply keeps the first send waiting in its event loop, which is where the zero-delay
    // timer below gets to run.
    srv.Hold("push.php");
    std::string captionAfterSecond;
    srv.OnRequest([&](const harness::RecordedRequest&) -> std::optional<harness::Response> {
        // Deferred so that the key press happens after this callback has returned, nested in the
        // first send's wait. The second attempt only changes the caption; Release then lets the
        // first send finish, and it empties the line even though the text there is no longer the
        // one it sent.
        QTimer::singleShot(0, [&] {
            form->Edit1->SetText("typed meanwhile");
            char key = 13;
            form->Edit1KeyPress(form->Edit1, key);
            captionAfterSecond = form->Caption();
            srv.Release();
        });
        return std::nullopt;
    });
    form->Edit1->SetText("first");
    form->Button1Click(form->Button1);
    ASSERT_EQ(srv.Requests().size(), 1u);
    EXPECT_EQ(LastRequest().Param("mess"), "first");
    EXPECT_EQ(captionAfterSecond, " Wait for Sending... ");
    EXPECT_EQ(form->Caption(), " OK ");
    EXPECT_EQ(form->Edit1->Text(), "");
    EXPECT_FALSE(SendBusy);
}

// The first send's request has ended (its disconnect event cleared the flag) but its Get
// waits under a poll nested in it; a second send runs to the end meanwhile. Each send reads
// the status of its own request: the first one failed whatever the second one got.
TEST_F(PopTest, EachSendReadsTheStatusOfItsOwnRequest) {
    Start();
    srv.Hold("push.php");
    srv.Hold("pop.php");
    // Replies are used up in order: the first push.php request gets the 500, the second the 200.
    srv.Enqueue("push.php", {500, "refused"});
    srv.Enqueue("push.php", {200, "taken"});
    std::string secondCaption;
    // Queued before the click, so it fires once the first send starts its event loop. The ASSERTs
    // inside the lambdas leave only the lambda, not the test.
    QTimer::singleShot(0, [&] { // inside the first send's wait
        ASSERT_TRUE(harness::PumpUntil([&] { return srv.HeldCount() == 1; }));
        // Has to be queued before Poll, because Poll does not return until its own held reply is
        // released.
        QTimer::singleShot(0, [&] { // inside the poll's wait, inside the first send's
            ASSERT_TRUE(harness::PumpUntil([&] { return srv.HeldCount() == 2; }));
            srv.Release("push.php");
            // The first request is now over and a new send is allowed, yet the first Button1Click
            // cannot return: its stack frame lies beneath the running poll.
            ASSERT_TRUE(harness::PumpUntil([] { return !SendBusy; }));
            form->Edit1->SetText("AAAB");
            form->Button1Click(form->Button1);
            secondCaption = form->Caption();
            // Ends the poll, which unwinds the stack and at last lets the first send read its
            // result.
            srv.Release("pop.php");
        });
        Poll();
    });
    form->Edit1->SetText("AAA");
    form->Button1Click(form->Button1);

    ASSERT_EQ(srv.Scripts(), (std::vector<std::string>{"push.php", "pop.php", "push.php"}));
    EXPECT_EQ(srv.Requests()[0].Param("mess"), "AAA");
    EXPECT_EQ(srv.Requests()[2].Param("mess"), "AAAB");
    EXPECT_EQ(secondCaption, " OK ");
    EXPECT_EQ(form->Caption(), " Failed "); // the first send, refused, ended last
    // Both sends share NMHTTP2, so the first send's 500 and "refused" must be back in it after the
    // second send has stored its 200 there.
    EXPECT_EQ(form->NMHTTP2->StatusCode, 500);
    EXPECT_EQ(form->NMHTTP2->Body, "refused");
    EXPECT_FALSE(SendBusy);
    EXPECT_TRUE(boxes.Boxes().empty());
}

// One row of the status table; ok says whether the send counts as successful with that status.
struct Refusal {
    const char* name;
    int status;
    bool ok;
};

std::ostream& operator<<(std::ostream& os, const Refusal& r) {
    return os << r.name;
}

class SendStatusTest : public PopTest, public testing::WithParamInterface<Refusal> {};

TEST_P(SendStatusTest, AnErrorStatusIsAFailedSendWithoutABox) {
    const Refusal& r = GetParam();
    Start();
    srv.Reply("push.php", r.status, "refused");
    form->Edit1->SetText("line");
    form->Button1Click(form->Button1);
    EXPECT_EQ(form->Caption(), r.ok ? " OK " : " Failed ");
    // A failed send keeps the line, so the user can send it again without retyping.
    EXPECT_EQ(form->Edit1->Text(), r.ok ? "" : "line");
    EXPECT_FALSE(SendBusy);
    EXPECT_TRUE(boxes.Boxes().empty());
}

// The limit lies between 399 and 400: everything tested below 400, the redirect included, is a
// success.
const Refusal statuses[] = {
    {"Ok200", 200, true},           {"Redirect302", 302, true},  {"Status399", 399, true},
    {"BadRequest400", 400, false},  {"NotFound404", 404, false}, {"ServerError500", 500, false},
    {"Unavailable503", 503, false},
};

INSTANTIATE_TEST_SUITE_P(Statuses, SendStatusTest, testing::ValuesIn(statuses),
                         [](const testing::TestParamInfo<Refusal>& i) { return i.param.name; });

TEST_F(PopTest, SendToUnreachableServerReportsAndKeepsTheLine) {
    harness::RefusingPort refusing;
    Start();
    // Replaced after Start, so the window is created as usual and only the send meets the refusing
    // port.
    ServerBase = refusing.BaseAddress();
    std::string captionDuringBox;
    boxes.WhileOpen([&] { captionDuringBox = form->Caption(); });
    form->Edit1->SetText("again");
    form->Button1Click(form->Button1);
    // An unreachable host gives two boxes, the fixed socket message first and then the numbered
    // one. The number is read from NMHTTP2 instead of being written here, so the test does not
    // depend on the platform's error codes.
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(boxes.Boxes()[0].title, "Errore Socket");
    EXPECT_EQ(boxes.Boxes()[0].text, "Impossibile Raggiungere l'host");
    EXPECT_EQ(boxes.Boxes()[1].title, Application->Title);
    EXPECT_EQ(boxes.Boxes()[1].text, "Error No " + std::to_string(form->NMHTTP2->LastErrorNo()));
    EXPECT_EQ(captionDuringBox, " Sending... "); // the caption changes after the boxes
    EXPECT_EQ(form->Caption(), " Failed ");
    EXPECT_EQ(form->Edit1->Text(), "again");
    EXPECT_FALSE(SendBusy);
}

TEST_F(PopTest, ClosingDuringASendShowsNothing) {
    Start();
    form->Show();
    // This reply is never released, so the send can end only because the window closes. Close
    // leaves the form object alive until TearDown, which is why its caption can still be read
    // below.
    srv.Hold("push.php");
    srv.OnRequest([&](const harness::RecordedRequest&) -> std::optional<harness::Response> {
        QTimer::singleShot(0, [&] { form->Close(); });
        return std::nullopt;
    });
    form->Edit1->SetText("bye");
    form->Button1Click(form->Button1);
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(form->Caption(), " Failed ");
    EXPECT_FALSE(SendBusy);
}

// One key press: qtKey and text fill the Qt event, and sends says whether a request must follow.
struct Key {
    const char* name;
    int qtKey;
    QString text;
    bool sends;
};

std::ostream& operator<<(std::ostream& os, const Key& k) {
    return os << k.name;
}

class EnterKeyTest : public PopTest, public testing::WithParamInterface<Key> {};

TEST_P(EnterKeyTest, OnlyEnterInTheInputLineSends) {
    const Key& k = GetParam();
    Start();
    form->Edit1->SetText("hello");
    QKeyEvent press(QEvent::KeyPress, k.qtKey, Qt::NoModifier, k.text);
    // Goes through the real widget instead of calling Edit1KeyPress, so the link from widget to
    // handler is tested too. sendEvent is synchronous: the whole send is over when it returns.
    QApplication::sendEvent(form->Edit1->Widget(), &press);
    EXPECT_EQ(srv.Requests().size(), k.sends ? 1u : 0u);
    if (k.sends) {
        EXPECT_EQ(LastRequest().Param("mess"), "hello");
    }
}

const Key keys[] = {
    {"Return", Qt::Key_Return, "\r", true},
    {"Enter", Qt::Key_Enter, "\r", true},
    {"Letter", Qt::Key_A, "a", false},
    {"Space", Qt::Key_Space, " ", false},
};

INSTANTIATE_TEST_SUITE_P(Keys, EnterKeyTest, testing::ValuesIn(keys),
                         [](const testing::TestParamInfo<Key>& i) { return i.param.name; });

TEST_F(PopTest, KeyPressPassesTheKeyOnUnchanged) {
    Start();
    for (char key : {char(13), 'a'}) {
        // The handler gets a copy it could modify, while key keeps the original for the
        // comparison. With 13 the handler also runs a send, and the character must still come back
        // as 13.
        char k = key;
        form->Edit1KeyPress(form->Edit1, k);
        EXPECT_EQ(k, key);
    }
}

} // namespace
