// The user list and calls: how replies fill the list, and the two opening commands.
#include "VocelloFixture.h"

#include <QListWidget>
#include <QTest>

namespace vtest {
namespace {

using Entries = std::vector<std::string>;

// Copies the list box into a vector, top to bottom, so that a whole list can be compared at once
// and printed when it differs.
Entries ListEntries(TForm1* form) {
    Entries out;
    for (int i = 0; i < form->ListBox1->Items.Count(); ++i)
        out.push_back(form->ListBox1->Items.Strings(i));
    return out;
}

struct ListRow {
    const char* name;
    std::string reply;
    Entries entries;
};

// A hash ends an entry; it does not merely separate two. "alfa##" therefore gives "alfa" and an
// empty entry, while in "alfa#beta" the last name has no closing hash and is dropped. Blanks,
// duplicates and bytes outside ASCII pass through unchanged.
const ListRow kLists[] = {
    {"TwoNamesInReplyOrder", "zeta#alfa#", {"zeta", "alfa"}},
    {"HashAloneIsOneEmptyEntry", "#", {""}},
    {"NameThenEmptyEntry", "alfa##", {"alfa", ""}},
    {"TextAfterLastHashDropped", "alfa#beta", {"alfa"}},
    {"EmptyReplyEmptiesTheList", "", {}},
    {"NoHashEmptiesTheList", "alfa", {}},
    {"DuplicatesKept", "alfa#alfa#", {"alfa", "alfa"}},
    {"BytesKeptAsTheyCome", " a b #\xE7\xB0+#", {" a b ", "\xE7\xB0+"}},
};

class UserListReplies : public VocelloTest, public testing::WithParamInterface<ListRow> {};

TEST_P(UserListReplies, ReplaceTheWholeList) {
    LogIn();
    // An old, selected entry is there beforehand, so every row, even one with an empty reply,
    // shows that the contents are replaced and the selection is lost.
    form->ListBox1->Items.Add("old");
    form->ListBox1->SetItemIndex(0);
    form->Timer1->SetEnabled(true);
    const ListRow& row = GetParam();
    // Starts as true so that the check below fails if no request ever arrives. The callback then
    // records whether the timer was off while the request was in flight.
    bool enabledDuringRequest = true;
    srv.OnRequest([&](const harness::RecordedRequest&) -> std::optional<harness::Response> {
        enabledDuringRequest = form->Timer1->Enabled();
        return harness::Response(200, row.reply);
    });
    Handle([this] { form->Timer1Timer(form->Timer1); });
    ASSERT_EQ(srv.Requests().size(), 1u);
    EXPECT_EQ(srv.Requests()[0].line, Line("/vocello/userlst.php"));
    EXPECT_EQ(ListEntries(form), row.entries);
    EXPECT_EQ(form->ListBox1->ItemIndex(), -1);
    EXPECT_FALSE(enabledDuringRequest);
    EXPECT_TRUE(form->Timer1->Enabled());
    EXPECT_FALSE(NMHTTP2Busy);
}

INSTANTIATE_TEST_SUITE_P(Replies, UserListReplies, testing::ValuesIn(kLists),
                         [](const auto& info) { return std::string(info.param.name); });

// The two guards are tried one at a time: first logged out with the component free, then logged in
// with its flag set. The timer must still be on afterwards, or the list would never be refreshed
// again.
TEST_F(VocelloTest, UserListTickDoesNothingWhileLoggedOutOrBusy) {
    form->Timer1->SetEnabled(true);
    Handle([this] { form->Timer1Timer(form->Timer1); });
    LoggedIn = true;
    NMHTTP2Busy = true;
    Handle([this] { form->Timer1Timer(form->Timer1); });
    EXPECT_TRUE(srv.Requests().empty());
    EXPECT_TRUE(form->Timer1->Enabled());
}

// The status is not looked at for the user list: the body of a 500 reply is split at its hashes
// like any other.
TEST_F(VocelloTest, UserListErrorStatusBodyFillsTheList) {
    LogIn();
    srv.Reply("userlst.php", 500, "err#");
    Handle([this] { form->Timer1Timer(form->Timer1); });
    EXPECT_EQ(ListEntries(form), Entries{"err"});
}

class CallTest : public VocelloTest {
  protected:
    // Appends to whatever the list already holds. The index counts from 0, and -1 leaves nothing
    // selected.
    void Select(const Entries& entries, int index) {
        for (const std::string& e : entries)
            form->ListBox1->Items.Add(e);
        form->ListBox1->SetItemIndex(index);
    }
    void Call() { form->ListBox1->DblClick(); }
};

struct CallRow {
    const char* name;
    std::string own, called;
    std::string first, second; // request targets
};

// The first command goes to the called user and names the caller; the second swaps the two. Names
// are percent-encoded, a blank becoming %20 and not a plus: "b+e&t=a" is sent as b%2Be%26t%3Da, so
// its & and = cannot split the query.
const CallRow kCalls[] = {
    {"Plain", "alfa", "beta", "/vocello/push_cmd.php?per=beta&cmd=OPEN&nome=alfa",
     "/vocello/push_cmd.php?per=alfa&cmd=OPEN&nome=beta"},
    {"NamesEncoded", "al fa", "b+e&t=a",
     "/vocello/push_cmd.php?per=b%2Be%26t%3Da&cmd=OPEN&nome=al%20fa",
     "/vocello/push_cmd.php?per=al%20fa&cmd=OPEN&nome=b%2Be%26t%3Da"},
    {"EmptyEntry", "alfa", "", "/vocello/push_cmd.php?per=&cmd=OPEN&nome=alfa",
     "/vocello/push_cmd.php?per=alfa&cmd=OPEN&nome="},
    {"OwnName", "alfa", "alfa", "/vocello/push_cmd.php?per=alfa&cmd=OPEN&nome=alfa",
     "/vocello/push_cmd.php?per=alfa&cmd=OPEN&nome=alfa"},
};

class Calls : public CallTest, public testing::WithParamInterface<CallRow> {};

TEST_P(Calls, SendBothOpeningCommandsByteForByte) {
    const CallRow& row = GetParam();
    LogIn(row.own);
    // The name sits at index 1 behind a dummy entry, so a handler that took the first entry
    // instead of the selected one would be caught.
    Select({"x", row.called}, 1);
    std::vector<std::string> captions;
    srv.OnRequest([&](const harness::RecordedRequest&) -> std::optional<harness::Response> {
        // The caption is read as each request arrives, which shows that it changes to "Call Done"
        // before the second command is sent.
        captions.push_back(form->Caption());
        return std::nullopt;
    });
    Call();
    ASSERT_EQ(srv.Requests().size(), 2u);
    EXPECT_EQ(srv.Requests()[0].line, Line(row.first));
    EXPECT_EQ(srv.Requests()[1].line, Line(row.second));
    EXPECT_EQ(captions, (Entries{"Calling " + row.called, "Call Done"}));
    EXPECT_EQ(form->Caption(), "Call Done");
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_FALSE(NMHTTP1Busy);
}

INSTANTIATE_TEST_SUITE_P(Names, Calls, testing::ValuesIn(kCalls),
                         [](const auto& info) { return std::string(info.param.name); });

// The refill removes "beta" from the list while the first command is waiting. The second command
// must still name "beta", so the handler has to take the name before the first request and not
// read the list again.
TEST_F(CallTest, CalledNameSurvivesARefillDuringTheFirstCommand) {
    LogIn();
    Select({"beta", "gamma"}, 0);
    form->Timer1->SetEnabled(true);
    srv.Reply("userlst.php", 200, "gamma#delta#");
    // The first command's reply waits until a user-list tick has refilled the list.
    srv.Hold("push_cmd.php");
    srv.OnRequest([&](const harness::RecordedRequest& r) -> std::optional<harness::Response> {
        // Only the first command has per=beta; the second has per=alfa and so starts no further
        // tick. The reply is released after the tick has returned, when the list is already
        // refilled.
        if (r.script == "push_cmd.php" && r.Param("per") == "beta")
            QTimer::singleShot(0, [this] {
                Handle([this] { form->Timer1Timer(form->Timer1); });
                srv.Release();
            });
        return std::nullopt;
    });
    Call();
    ASSERT_EQ(srv.Scripts(), (Entries{"push_cmd.php", "userlst.php", "push_cmd.php"}));
    EXPECT_EQ(srv.Requests()[2].line, Line("/vocello/push_cmd.php?per=alfa&cmd=OPEN&nome=beta"));
    EXPECT_EQ(ListEntries(form), (Entries{"gamma", "delta"}));
}

TEST_F(CallTest, FirstCommandFailingStillSendsTheSecond) {
    harness::RefusingPort refusing;
    LogIn();
    Select({"beta"}, 0);
    ServerBaseAddress = refusing.BaseAddress();
    const std::string reachable = srv.BaseAddress();
    // The report of the first failure is open between the two commands. Changing the address at
    // that moment lets the second command reach the server, which works because the address is
    // read anew for each request.
    boxes.WhileOpen([&] { ServerBaseAddress = reachable; });
    Call();
    EXPECT_EQ(boxes.Boxes(),
              (std::vector<Box>{{"Errore Socket", "Impossibile Raggiungere l'host"}}));
    // The second command's success does not overwrite the failure caption.
    EXPECT_EQ(form->Caption(), "Call Failed");
    ASSERT_EQ(srv.Requests().size(), 1u);
    EXPECT_EQ(srv.Requests()[0].line, Line("/vocello/push_cmd.php?per=alfa&cmd=OPEN&nome=beta"));
    EXPECT_FALSE(NMHTTP1Busy);
}

TEST_F(CallTest, SecondCommandFailingKeepsCallDone) {
    harness::RefusingPort refusing;
    LogIn();
    Select({"beta"}, 0);
    const std::string unreachable = refusing.BaseAddress();
    srv.OnRequest([&](const harness::RecordedRequest&) -> std::optional<harness::Response> {
        // The first request has already arrived when the address changes, so it completes normally
        // and only the second command meets the refusing port.
        ServerBaseAddress = unreachable;
        return std::nullopt;
    });
    Call();
    EXPECT_EQ(boxes.Boxes(),
              (std::vector<Box>{{"Errore Socket", "SendCmd :Impossibile Raggiungere l'host"}}));
    EXPECT_EQ(form->Caption(), "Call Done");
    EXPECT_EQ(srv.Requests().size(), 1u);
    EXPECT_FALSE(NMHTTP1Busy);
}

struct StatusRow {
    const char* name;
    int first, second;
    const char* caption;
};

// Only the first status decides the caption: 399 still counts as done, 404 and 500 as failed. A
// 500 on the second command changes nothing.
const StatusRow kStatuses[] = {
    {"FirstRefused", 500, 200, "Call Failed"},
    {"FirstNotFound", 404, 200, "Call Failed"},
    {"FirstAt399", 399, 200, "Call Done"},
    {"SecondRefused", 200, 500, "Call Done"},
};

class CallStatus : public CallTest, public testing::WithParamInterface<StatusRow> {};

TEST_P(CallStatus, AnErrorStatusOnTheFirstCommandIsAFailedCall) {
    LogIn();
    Select({"beta"}, 0);
    // Queued replies are used up in order, one for each request, so the two commands can get
    // different statuses.
    srv.Enqueue("push_cmd.php", harness::Response(GetParam().first, ""));
    srv.Enqueue("push_cmd.php", harness::Response(GetParam().second, ""));
    Call();
    EXPECT_EQ(srv.Requests().size(), 2u);
    EXPECT_EQ(form->Caption(), GetParam().caption);
    // Unlike a refused connection, an error status is shown in the caption alone and opens no box.
    EXPECT_TRUE(boxes.Boxes().empty());
}

INSTANTIATE_TEST_SUITE_P(Statuses, CallStatus, testing::ValuesIn(kStatuses),
                         [](const auto& info) { return std::string(info.param.name); });

// Reading entry -1 throws before a request is sent, so neither the caption nor the busy flag has
// changed when the default handler shows the message.
TEST_F(CallTest, NothingSelectedGoesToTheDefaultHandler) {
    LogIn();
    Select({"beta"}, -1);
    Call();
    EXPECT_EQ(boxes.Boxes(),
              (std::vector<Box>{{Application->Title, "List index out of bounds (-1)"}}));
    EXPECT_TRUE(srv.Requests().empty());
    EXPECT_EQ(form->Caption(), "Vocello 1.0.0   Release 20 Novembre 2005");
    EXPECT_FALSE(NMHTTP1Busy);
}

// A real double-click on the empty part of the list, below the entries, calls the entry
// that is selected.
TEST_F(CallTest, DoubleClickBelowTheEntriesCallsTheSelectedEntry) {
    LogIn();
    Select({"x", "y"}, 1);
    form->Show();
    auto* w = static_cast<QListWidget*>(form->ListBox1->Widget());
    const QPoint below(20, w->visualItemRect(w->item(1)).bottom() + 40);
    ASSERT_FALSE(w->indexAt(below).isValid());
    QTest::mouseClick(w->viewport(), Qt::LeftButton, {}, below);
    QTest::mouseDClick(w->viewport(), Qt::LeftButton, {}, below);
    EXPECT_TRUE(boxes.Boxes().empty());
    ASSERT_EQ(srv.Requests().size(), 2u);
    EXPECT_EQ(srv.Requests()[0].line, Line("/vocello/push_cmd.php?per=y&cmd=OPEN&nome=alfa"));
    EXPECT_EQ(srv.Requests()[1].line, Line("/vocello/push_cmd.php?per=alfa&cmd=OPEN&nome=y"));
    EXPECT_EQ(form->Caption(), "Call Done");
}

TEST_F(CallTest, DoesNothingWhileLoggedOutOrWhileTheComponentIsBusy) {
    Select({"beta"}, 0);
    Call(); // logged out
    // The flag is set directly because the second call must get past the login check and be
    // stopped by the busy flag alone.
    LoggedIn = true;
    NMHTTP1Busy = true;
    Call();
    EXPECT_TRUE(srv.Requests().empty());
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(form->Caption(), "Vocello 1.0.0   Release 20 Novembre 2005");
}

} // namespace
} // namespace vtest
