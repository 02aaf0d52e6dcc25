// Each script's answers and refusals, against the real server over loopback.
#include "ServerHarness.h"

#include <gtest/gtest.h>

using namespace vocello::test;

namespace {

// Presence is tied to the address a request comes from, so a client using this one counts as being
// somewhere else.
const std::string kElsewhere = "127.0.0.2"; // a second machine, still on loopback

// Encoding matters here: "pw+beta" and "beta due" hold characters that would otherwise be misread
// or break the request line. No substitution is applied, unlike in a push.
std::string LoginTarget(const std::string& script, const std::string& user,
                        const std::string& pass) {
    return "/vocello/" + script + "?user=" + Encode(user) + "&pass=" + Encode(pass);
}

// The conversation window's send: the whole request substituted, then encoded.
std::string PushTarget(const std::string& from, const std::string& to, const std::string& text) {
    // Takes a copy, so the caller's text stays as typed and can be compared with the reply later.
    auto substitute = [](std::string s) {
        for (char& c : s) {
            if (c == ' ')
                c = '\xE7';
            else if (c == '+')
                c = '\xB0';
        }
        return s;
    };
    // Substitution must come before encoding. Once encoded, a space or plus would already be an
    // escape and the substitution would find nothing to replace.
    return "/vocello/push.php?da=" + Encode(substitute(from)) + "&per=" + Encode(substitute(to)) +
           "&mess=" + Encode(substitute(text));
}

// The roles match those of a push: da is the party who wrote, per the one who reads. The room has
// a script of its own.
std::string PopTarget(const std::string& peer, const std::string& own, int istante) {
    return std::string(peer == "GLOBALE" ? "/vocello/pop_g.php" : "/vocello/pop.php") +
           "?da=" + Encode(peer) + "&per=" + Encode(own) + "&istante=" + std::to_string(istante);
}

// The request names the addressee and the party to talk to, but no sender. The server can only
// judge it by whether one of the two is present at the source address.
std::string CmdTarget(const std::string& to, const std::string& other) {
    return "/vocello/push_cmd.php?per=" + Encode(to) + "&cmd=OPEN&nome=" + Encode(other);
}

std::string PopCmdTarget(const std::string& own, int istante) {
    return "/vocello/pop_cmd.php?per=" + Encode(own) + "&istante=" + std::to_string(istante);
}

// What the window shows of a received item: the substitution undone.
std::string Received(std::string s) {
    for (char& c : s) {
        if (c == '\xE7')
            c = ' ';
        else if (c == '\xB0')
            c = '+';
    }
    return s;
}

// Builds the line a reader should get: "alfa", own and "one" give alfa, \xA7, "1: one", \xA7, "0".
// The style digits are separate literals so that they do not join the escape.
std::string Line(const std::string& sender, bool own, const std::string& text) {
    return sender +
           (own ? "\xA7"
                  "1"
                : "\xA7"
                  "2") +
           ": " + text +
           "\xA7"
           "0";
}

// The server is a plain member, so each test starts with nobody present and serial numbers at 0.
class ScriptsTest : public testing::Test {
  protected:
    void SetUp() override {
        server.AddUser("alfa", "pw-alfa");
        // A name with a space and a password with a plus make the ordinary tests cover the
        // encoding rules too.
        server.AddUser("beta due", "pw+beta");
        server.AddUser("gamma", "pw-gamma");
        server.Start();
    }
    // Checks for 200 even when the answer is a refusal such as DENIED, because the login scripts
    // report that in the body. An empty source leaves the choice of address to the harness.
    std::string Body(const std::string& target, const std::string& source = {}) {
        HttpReply r = server.Get(target, source);
        EXPECT_EQ(r.status, 200) << target << " answered " << r.body;
        return r.body;
    }
    // Expects "OK", so it is only for users who are not yet present; a second login answers
    // PRESENTE. A failed assertion here ends this helper but not the test that called it.
    void LogIn(const std::string& user, const std::string& pass, const std::string& source = {}) {
        ASSERT_EQ(Body(LoginTarget("login.php", user, pass), source), "OK") << user;
    }
    ServerHarness server;
};

TEST_F(ScriptsTest, LoginRefreshLogoutAnswerByPresence) {
    struct Step {
        const char* what;
        std::string script, user, pass, expected;
    };
    // The rows run in order against one server, and each relies on the presence left by those
    // before it. The refresh in the first row makes alfa present, which is why the login after it
    // answers PRESENTE; the logout then lets the next login answer OK.
    const Step steps[] = {
        {"refresh with the right password opens a presence", "refresh.php", "alfa", "pw-alfa",
         "OK"},
        {"login while present", "login.php", "alfa", "pw-alfa", "PRESENTE"},
        {"logout", "logout.php", "alfa", "pw-alfa", "OK"},
        {"first login after logout", "login.php", "alfa", "pw-alfa", "OK"},
        {"second login", "login.php", "alfa", "pw-alfa", "PRESENTE"},
        {"wrong password", "login.php", "alfa", "pw-alfa ", "DENIED"},
        {"password case matters", "login.php", "alfa", "PW-ALFA", "DENIED"},
        {"unknown user", "login.php", "delta", "pw-alfa", "DENIED"},
        {"empty user", "login.php", "", "", "DENIED"},
        {"name that no account can hold", "login.php", "a#b", "x", "DENIED"},
        {"name in another case", "login.php", "ALFA", "pw-alfa", "DENIED"},
        {"plus in a password stays a plus", "login.php", "beta due", "pw+beta", "OK"},
        {"plus is not a space", "login.php", "beta due", "pw beta", "DENIED"},
        {"refresh with a wrong password", "refresh.php", "alfa", "nope", "DENIED"},
        {"logout with a wrong password", "logout.php", "alfa", "nope", "DENIED"},
        {"refresh while present", "refresh.php", "alfa", "pw-alfa", "OK"},
        {"logout of an unknown user", "logout.php", "delta", "x", "DENIED"},
    };
    for (const Step& s : steps) {
        // Puts the row's description into a failure message, as all rows fail at the same source
        // line.
        SCOPED_TRACE(s.what);
        EXPECT_EQ(Body(LoginTarget(s.script, s.user, s.pass)), s.expected);
    }
    // The failed logout left alfa present.
    EXPECT_EQ(Body("/vocello/userlst.php"), "alfa#beta due#");
}

TEST_F(ScriptsTest, UserListHoldsPresentUsersInNameOrder) {
    // An empty list is an empty body, without even a '#'. Nobody has logged in yet, so the list
    // needs no presence.
    EXPECT_EQ(Body("/vocello/userlst.php"), "");
    // Logged in against the alphabet, so the order of the reply cannot come from the order of
    // arrival.
    LogIn("gamma", "pw-gamma");
    LogIn("beta due", "pw+beta");
    LogIn("alfa", "pw-alfa", kElsewhere);
    EXPECT_EQ(Body("/vocello/userlst.php"), "alfa#beta due#gamma#");
    EXPECT_EQ(Body(LoginTarget("logout.php", "beta due", "pw+beta")), "OK");
    EXPECT_EQ(Body("/vocello/userlst.php", kElsewhere), "alfa#gamma#");
}

TEST_F(ScriptsTest, TypedLineReadsBackAsTyped) {
    LogIn("alfa", "pw-alfa");
    LogIn("beta due", "pw+beta", kElsewhere);
    // Full of characters that mean something in a URL. The typed "%41" must come back as three
    // characters; decoded once too often it would turn into "A".
    const std::string typed = "a b+c & d=e %41 \xA7"
                              "1red\xA3"
                              "3 100%";
    ASSERT_EQ(Body(PushTarget("beta due", "alfa", typed), kElsewhere), "OK");
    std::vector<std::string> f = Fields(Body(PopTarget("beta due", "alfa", 0)));
    // One serial number and one line. The "&" in the text has not cut the message short.
    ASSERT_EQ(f.size(), 2u);
    // The sender is compared with a real space: the substitution is undone in names when they
    // arrive, but in the text only by the reader.
    EXPECT_EQ(Received(f[1]), Line("beta due", false, typed));
    // Stored as it came: the spaces and plus signs still substituted in the reply itself.
    EXPECT_NE(f[1].find("a\xE7"
                        "b\xB0"
                        "c"),
              std::string::npos);
}

TEST_F(ScriptsTest, HashInALineBecomesAVisibleStandIn) {
    LogIn("alfa", "pw-alfa");
    // gamma is not logged in yet; a line may be sent to an absent user and read later.
    ASSERT_EQ(Body(PushTarget("alfa", "gamma", "#1 ## x#")), "OK");
    LogIn("gamma", "pw-gamma", kElsewhere);
    std::vector<std::string> f = Fields(Body(PopTarget("alfa", "gamma", 0), kElsewhere));
    // A '#' left in the text would have produced more than two fields.
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(Received(f[1]), Line("alfa", false,
                                   "\xA6"
                                   "1 \xA6\xA6 x\xA6"));
}

TEST_F(ScriptsTest, ConversationHoldsBothDirectionsOnly) {
    LogIn("alfa", "pw-alfa");
    LogIn("gamma", "pw-gamma", kElsewhere);
    // The four pushes take serials 1 to 4, but only the first two belong to the conversation
    // polled below.
    ASSERT_EQ(Body(PushTarget("alfa", "gamma", "one")), "OK");
    ASSERT_EQ(Body(PushTarget("gamma", "alfa", "two"), kElsewhere), "OK");
    ASSERT_EQ(Body(PushTarget("alfa", "beta due", "elsewhere")), "OK");
    ASSERT_EQ(Body(PushTarget("alfa", "GLOBALE", "room")), "OK");

    std::vector<std::string> f = Fields(Body(PopTarget("gamma", "alfa", 0)));
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(f[0], "4"); // the global serial number, past the other conversations too
    EXPECT_EQ(f[1], Line("alfa", true, "one"));
    EXPECT_EQ(f[2], Line("gamma", false, "two"));
    // The other side sees the same lines with the styles swapped.
    f = Fields(Body(PopTarget("alfa", "gamma", 0), kElsewhere));
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(f[1], Line("alfa", false, "one"));
    EXPECT_EQ(f[2], Line("gamma", true, "two"));
    // Only what is newer than the cursor.
    EXPECT_EQ(Fields(Body(PopTarget("gamma", "alfa", 1))),
              (std::vector<std::string>{"4", Line("gamma", false, "two")}));
    // With nothing new the reply is the serial number alone.
    EXPECT_EQ(Body(PopTarget("gamma", "alfa", 4)), "4#");
}

TEST_F(ScriptsTest, FirstPollGetsTheLatestFiftyLines) {
    LogIn("alfa", "pw-alfa");
    for (int i = 1; i <= 60; ++i)
        ASSERT_EQ(Body(PushTarget("alfa", "GLOBALE", std::to_string(i))), "OK");
    std::vector<std::string> f = Fields(Body(PopTarget("GLOBALE", "alfa", 0)));
    // The serial number and 50 lines. Of the 60 stored, the first ten are left out, so the list
    // starts at "11".
    ASSERT_EQ(f.size(), 51u);
    EXPECT_EQ(f[0], "60");
    EXPECT_EQ(f[1], Line("alfa", true, "11"));
    EXPECT_EQ(f[50], Line("alfa", true, "60"));
    // A cursor names its place: everything after it, more than fifty included.
    f = Fields(Body(PopTarget("GLOBALE", "alfa", 3)));
    ASSERT_EQ(f.size(), 58u);
    EXPECT_EQ(f[1], Line("alfa", true, "4"));
}

TEST_F(ScriptsTest, GlobalRoomIsReadWithoutLoginAndWrittenWithIt) {
    // A window opened before any login reads the room under an empty name.
    EXPECT_EQ(Body(PopTarget("GLOBALE", "", 0), kElsewhere), "0#");
    // The refusal must also store nothing: the two lines pushed afterwards end at serial 2.
    EXPECT_EQ(server.Get(PushTarget("gamma", "GLOBALE", "hi")).status, 403);
    LogIn("alfa", "pw-alfa");
    LogIn("gamma", "pw-gamma", kElsewhere);
    ASSERT_EQ(Body(PushTarget("alfa", "GLOBALE", "ciao a tutti")), "OK");
    ASSERT_EQ(Body(PushTarget("gamma", "GLOBALE", "ciao"), kElsewhere), "OK");
    // Read from an address where gamma is not present. The name given only decides which lines get
    // the style for the reader's own.
    EXPECT_EQ(Fields(Body(PopTarget("GLOBALE", "gamma", 0), "127.0.0.3")),
              (std::vector<std::string>{"2",
                                        Line("alfa", false,
                                             "ciao\xE7"
                                             "a\xE7tutti"),
                                        Line("gamma", true, "ciao")}));
}

TEST_F(ScriptsTest, CommandsReachTheirAddresseeAndLiveSixtySeconds) {
    LogIn("alfa", "pw-alfa");
    LogIn("beta due", "pw+beta", kElsewhere);
    // A call: one command to the called user naming the caller, one back.
    ASSERT_EQ(Body(CmdTarget("beta due", "alfa")), "OK");
    ASSERT_EQ(Body(CmdTarget("alfa", "beta due")), "OK");
    // The first field is the latest command serial overall, so it is 2 although the command to
    // beta due was the first one.
    EXPECT_EQ(Body(PopCmdTarget("beta due", 0), kElsewhere), "2#OPEN#alfa#");
    EXPECT_EQ(Body(PopCmdTarget("alfa", 0)), "2#OPEN#beta due#");
    EXPECT_EQ(Body(PopCmdTarget("alfa", 2)), "2#");
    ASSERT_EQ(Body(CmdTarget("beta due", "gamma"), kElsewhere), "OK");
    // Cursor 1 is past alfa's call, so only the new one with serial 3 comes back.
    EXPECT_EQ(Body(PopCmdTarget("beta due", 1), kElsewhere), "3#OPEN#gamma#");

    server.SetClockOffset(59);
    // At 59 seconds both commands are alive, and cursor 0 brings back even those polled before:
    // fetching does not delete them.
    EXPECT_EQ(Body(PopCmdTarget("beta due", 0), kElsewhere), "3#OPEN#alfa#OPEN#gamma#");
    server.SetClockOffset(61);
    // The commands have lapsed, but the serial number does not go back.
    EXPECT_EQ(Body(PopCmdTarget("beta due", 0), kElsewhere), "3#");
}

// The items of a command poll's reply, after its serial number.
std::vector<std::string> Commands(const std::string& body) {
    std::vector<std::string> f = Fields(body);
    // Skips at most one field, so an empty reply gives an empty list and not an iterator past the
    // end.
    return std::vector<std::string>(f.begin() + std::min<size_t>(f.size(), 1), f.end());
}

TEST_F(ScriptsTest, ACallFloodQueuesEachCallOnceUntilItIsFetched) {
    LogIn("alfa", "pw-alfa");
    LogIn("beta due", "pw+beta", kElsewhere);
    // Repeated calls still answer "OK", so the caller cannot tell that only the first was queued.
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(Body(CmdTarget("beta due", "alfa")), "OK") << i;
        ASSERT_EQ(Body(CmdTarget("alfa", "beta due")), "OK") << i;
    }
    // One window each, not 200.
    std::string polled = Body(PopCmdTarget("beta due", 0), kElsewhere);
    // Each command gives two items, the command word and the party's name.
    EXPECT_EQ(Commands(polled), (std::vector<std::string>{"OPEN", "alfa"}));
    EXPECT_EQ(Commands(Body(PopCmdTarget("alfa", 0))),
              (std::vector<std::string>{"OPEN", "beta due"}));
    // Another party's call is queued beside it.
    LogIn("gamma", "pw-gamma", kElsewhere);
    ASSERT_EQ(Body(CmdTarget("beta due", "gamma"), kElsewhere), "OK");
    // Once fetched (the next poll's cursor says so), the same call is queued again: closing a
    // window and calling once more opens a new one.
    int cursor = std::stoi(polled);
    // This poll does two jobs: it returns gamma's call and, through its cursor, tells the server
    // that alfa's has been fetched.
    EXPECT_EQ(Commands(Body(PopCmdTarget("beta due", cursor), kElsewhere)),
              (std::vector<std::string>{"OPEN", "gamma"}));
    // Sent twice on purpose. The first is queued because the earlier one was fetched, the second
    // is dropped as a repeat of one still waiting.
    ASSERT_EQ(Body(CmdTarget("beta due", "alfa")), "OK");
    ASSERT_EQ(Body(CmdTarget("beta due", "alfa")), "OK");
    // gamma's call took serial cursor + 1, so this poll skips it and must find alfa's new call
    // exactly once.
    EXPECT_EQ(Commands(Body(PopCmdTarget("beta due", cursor + 1), kElsewhere)),
              (std::vector<std::string>{"OPEN", "alfa"}));
}

TEST_F(ScriptsTest, AnAddresseeHoldsAtMostThirtyTwoLiveCommands) {
    // Present where the commands come from, so any party may be named.
    LogIn("beta due", "pw+beta");
    // The names differ, so the rule against repeats does not apply and only the bound can limit
    // the queue. Commands beyond it are dropped but still answered "OK".
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(Body(CmdTarget("beta due", "n" + std::to_string(i))), "OK") << i;
    std::vector<std::string> items = Commands(Body(PopCmdTarget("beta due", 0)));
    // Two items for each of 32 commands. The earliest are kept, n0 to n31, and later ones do not
    // push them out.
    ASSERT_EQ(items.size(), 64u);
    EXPECT_EQ(items[1], "n0");
    EXPECT_EQ(items[63], "n31");
    // The bound counts live commands: once the first have lapsed there is room again.
    server.SetClockOffset(61);
    ASSERT_EQ(Body(CmdTarget("beta due", "n100")), "OK");
    EXPECT_EQ(Commands(Body(PopCmdTarget("beta due", 0))),
              (std::vector<std::string>{"OPEN", "n100"}));
}

// An empty source means the harness's usual address, where the test logs its users in.
struct RefusalCase {
    const char* name;
    std::string target;
    std::string source;
};

// Takes only the parameter interface, because ScriptsTest already derives from testing::Test;
// TestWithParam would bring in that base a second time.
class RefusalTest : public ScriptsTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTest, OnlyFromWhereTheUserIsPresent) {
    // The cases rely on this state: alfa present at the usual address, beta due logged out again,
    // gamma never logged in.
    LogIn("alfa", "pw-alfa");
    LogIn("beta due", "pw+beta");
    EXPECT_EQ(Body(LoginTarget("logout.php", "beta due", "pw+beta")), "OK");
    HttpReply r = server.Get(GetParam().target, GetParam().source);
    EXPECT_EQ(r.status, 403) << r.body;
    EXPECT_FALSE(r.body.empty());
    // Without a '#' the refusal cannot be mistaken for a list of items.
    EXPECT_EQ(r.body.find('#'), std::string::npos) << r.body;
    // Nothing was stored by the refused request.
    EXPECT_EQ(Body(PopTarget("GLOBALE", "", 0)), "0#");
    EXPECT_EQ(Body(PopCmdTarget("alfa", 0)), "0#");
}

// Each row fails on presence alone, as the requests are well formed. In
// "command_from_another_address" alfa is present, but not where the request comes from; in
// "command_naming_no_present_party" neither of the two is present anywhere.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusalTest,
    testing::Values(
        RefusalCase{"push_from_another_address", PushTarget("alfa", "gamma", "x"), kElsewhere},
        RefusalCase{"push_as_user_never_logged_in", PushTarget("gamma", "alfa", "x"), ""},
        RefusalCase{"push_after_logout", PushTarget("beta due", "alfa", "x"), ""},
        RefusalCase{"push_to_room_from_another_address", PushTarget("alfa", "GLOBALE", "x"),
                    kElsewhere},
        RefusalCase{"poll_as_absent_reader", PopTarget("alfa", "gamma", 0), ""},
        RefusalCase{"poll_from_another_address", PopTarget("gamma", "alfa", 0), kElsewhere},
        RefusalCase{"command_poll_from_another_address", PopCmdTarget("alfa", 0), kElsewhere},
        RefusalCase{"command_poll_after_logout", PopCmdTarget("beta due", 0), ""},
        RefusalCase{"command_naming_no_present_party", CmdTarget("gamma", "beta due"), ""},
        RefusalCase{"command_from_another_address", CmdTarget("alfa", "gamma"), kElsewhere}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScriptsTest, LoginMovesPresenceToTheNewAddress) {
    LogIn("alfa", "pw-alfa", kElsewhere);
    // PRESENTE reports that the user was already present, yet this login still takes effect: the
    // presence now belongs to the new address and the old one is refused.
    EXPECT_EQ(Body(LoginTarget("login.php", "alfa", "pw-alfa")), "PRESENTE");
    EXPECT_EQ(server.Get(PopCmdTarget("alfa", 0), kElsewhere).status, 403);
    EXPECT_EQ(Body(PopCmdTarget("alfa", 0)), "0#");
}

} // namespace
