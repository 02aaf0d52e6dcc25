// The login reply table and the command list walk, tested without any window.
#include "vocello/ClientLogic.h"

#include <gtest/gtest.h>

namespace {

using vocello::LoginRequest;
using vocello::LoginStep;
using Steps = std::vector<LoginStep>;

// The tests compare whole vectors, so the order of the steps counts as well as their presence. A
// login and a refresh that succeed differ only in the last step, saving the name.
const Steps kLoggedIn = {LoginStep::SetLoggedIn, LoginStep::LoadOnline};
const Steps kLoginLoggedIn = {LoginStep::SetLoggedIn, LoginStep::LoadOnline,
                              LoginStep::SaveOwnName};
const Steps kRefused = {LoginStep::ClearLoggedIn, LoginStep::LoadOffline};
const Steps kLoggedOut = {LoginStep::ClearLoggedIn, LoginStep::LoadOffline,
                          LoginStep::ClearUserList};
// An empty list means that the reply changes nothing.
const Steps kNothing = {};

struct ReplyCase {
    const char* name;
    // A std::string rather than a C string, because one row has a NUL inside: its three bytes must
    // reach the function, which may not take them for "OK".
    std::string body;
    Steps login, refresh, logout;
};

// The body has to match a word exactly, in case and length; one extra blank, hash or line end
// makes it unknown. PRESENTE counts as OK for a login and a refresh but does nothing for a logout,
// and so does DENIED.
const ReplyCase kReplies[] = {
    {"OK", "OK", kLoginLoggedIn, kLoggedIn, kLoggedOut},
    {"PRESENTE", "PRESENTE", kLoginLoggedIn, kLoggedIn, kNothing},
    {"DENIED", "DENIED", kRefused, kRefused, kNothing},
    {"LowerCaseOk", "ok", kNothing, kNothing, kNothing},
    {"OkWithHash", "OK#", kNothing, kNothing, kNothing},
    {"OkWithSpace", "OK ", kNothing, kNothing, kNothing},
    {"OkWithLineEnd", "OK\n", kNothing, kNothing, kNothing},
    {"OkWithCrLf", "OK\r\n", kNothing, kNothing, kNothing},
    {"LeadingSpace", " OK", kNothing, kNothing, kNothing},
    {"Empty", "", kNothing, kNothing, kNothing},
    {"DeniedLowerCase", "denied", kNothing, kNothing, kNothing},
    {"PresenteWithHash", "PRESENTE#", kNothing, kNothing, kNothing},
    {"OkWithNul", std::string("OK\0", 3), kNothing, kNothing, kNothing},
};

class LoginReplyTable : public testing::TestWithParam<ReplyCase> {};

// The same body is given to all three requests, since its meaning depends on which of them was
// sent.
TEST_P(LoginReplyTable, EachRequestTakesItsOwnSteps) {
    const ReplyCase& c = GetParam();
    EXPECT_EQ(vocello::LoginReplySteps(LoginRequest::Login, c.body), c.login);
    EXPECT_EQ(vocello::LoginReplySteps(LoginRequest::Refresh, c.body), c.refresh);
    EXPECT_EQ(vocello::LoginReplySteps(LoginRequest::Logout, c.body), c.logout);
}

INSTANTIATE_TEST_SUITE_P(Bodies, LoginReplyTable, testing::ValuesIn(kReplies),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LoginScript, NamesTheThreeScripts) {
    EXPECT_STREQ(vocello::LoginScript(LoginRequest::Login), "login.php");
    EXPECT_STREQ(vocello::LoginScript(LoginRequest::Refresh), "refresh.php");
    EXPECT_STREQ(vocello::LoginScript(LoginRequest::Logout), "logout.php");
}

using Fields = std::vector<std::string>;

struct WalkCase {
    const char* name;
    Fields fields; // the serial number first
    Fields peers;
};

// The walk moves one field at a time, so a peer is itself looked at as a command. In "57", "OPEN",
// "OPEN" the first OPEN gives the peer "OPEN", and the second, with no field after it, gives an
// empty peer. The first field is skipped even when it reads "OPEN", and words are compared
// exactly, blanks and case included.
const WalkCase kWalks[] = {
    {"NoFields", {}, {}},
    {"SerialOnly", {"57"}, {}},
    {"OneOpen", {"57", "OPEN", "beta"}, {"beta"}},
    {"TwoOpensInOrder", {"57", "OPEN", "beta", "OPEN", "gamma"}, {"beta", "gamma"}},
    {"OpenLastHasEmptyPeer", {"57", "OPEN"}, {""}},
    {"PeerNamedOpenIsAnotherOpen", {"57", "OPEN", "OPEN"}, {"OPEN", ""}},
    {"LowerCaseOpen", {"57", "open", "beta"}, {}},
    {"BlankBeforeOpen", {"57", " OPEN", "beta"}, {}},
    {"BlankAfterOpen", {"57", "OPEN ", "beta"}, {}},
    {"OtherWordsPassedOver", {"57", "PING", "x", "OPEN", "beta"}, {"beta"}},
    {"PeerWithBlank", {"57", "OPEN", "beta due"}, {"beta due"}},
    {"EmptyPeer", {"57", "OPEN", "", "OPEN", "beta"}, {"", "beta"}},
    {"SerialFieldIsNeverACommand", {"OPEN", "beta"}, {}},
    {"ThreeOpensInARow", {"1", "OPEN", "OPEN", "OPEN"}, {"OPEN", "OPEN", ""}},
};

class CommandWalk : public testing::TestWithParam<WalkCase> {};

TEST_P(CommandWalk, GivesThePeerOfEveryOpenInOrder) {
    EXPECT_EQ(vocello::OpenedPeers(GetParam().fields), GetParam().peers);
}

INSTANTIATE_TEST_SUITE_P(Lists, CommandWalk, testing::ValuesIn(kWalks),
                         [](const auto& info) { return std::string(info.param.name); });

// The frame number goes into the name as it is, counted from 0 and without padding.
TEST(BannerFrameFile, NamesTheFramesUnderBmp) {
    EXPECT_EQ(vocello::BannerFrameFile(0), "bmp/0.bmp");
    EXPECT_EQ(vocello::BannerFrameFile(4), "bmp/4.bmp");
}

} // namespace
