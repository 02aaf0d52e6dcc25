// Bad requests get a clear HTTP error, and none of them hurts the server.
#include "ServerHarness.h"

#include <fstream>
#include <gtest/gtest.h>

using namespace vocello::test;

namespace {

// One request sent byte for byte and the status it must draw. The name becomes the test's suffix,
// so it has to be unique and made of letters, digits and underscores.
struct BadCase {
    const char* name;
    std::string request; // whole request bytes
    int status;
};

// The target goes in unescaped, so a case can carry a broken escape exactly as written.
std::string Get(const std::string& target) {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
}

// An empty body is declared, so a POST or PUT is complete and only its method can be the reason
// for the refusal.
std::string Method(const std::string& method, const std::string& target) {
    return method + " " + target +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

// Ends at the equals sign so that a case appends just the value; appending "0&istante=1" gives the
// parameter twice.
const std::string kPop = "/vocello/pop_cmd.php?per=alfa&istante=";

// The user list's target with count distinct parameters.
std::string WithParameters(int count) {
    // A count of 3 gives "p0=1&p1=1&p2=1". The names differ, so the duplicate rule cannot answer
    // in place of the limit on the count.
    std::string target = "/vocello/userlst.php?";
    for (int i = 0; i < count; ++i)
        target += (i ? "&p" : "p") + std::to_string(i) + "=1";
    return target;
}

// Pads the last parameter's value until the request line is length bytes long.
std::string Padded(std::string target, size_t length) {
    // The method, the two spaces and the version take 13 bytes, so a length of 8192 means a target
    // of 8179. The target must not be longer than that beforehand: the subtraction is unsigned and
    // would wrap to a huge count.
    target.append(length - std::string("GET  HTTP/1.1").size() - target.size(), 'x');
    return target;
}

// As many one-byte parameters as fit in the longest request line allowed.
std::string ParametersFillingTheLine() {
    std::string target = "/vocello/userlst.php?";
    // Each name is the counter itself, one to four digits plus "&", so the margin of 8 keeps the
    // target within its 8179 bytes. The loop stops at 8171 bytes with 1852 names, and the padding
    // adds a last name of eight x's.
    for (int i = 0; target.size() + 8 < 8192 - std::string("GET  HTTP/1.1").size(); ++i)
        target += std::to_string(i) + "&";
    return Padded(target, 8192);
}

// The tests of a suite share one server, so what one stores the next can see. GoogleTest counts
// the TEST_P cases and the TEST_F tests as two suites, and each gets its own setup and a fresh
// server.
class MalformedTest : public testing::TestWithParam<BadCase> {
  protected:
    static void SetUpTestSuite() {
        server = new ServerHarness;
        server->AddUser("alfa", "pw");
        server->Start();
        // The login has to come first, because a line from a user who is not present is refused.
        // The line pushed next takes serial 1, which later tests count on.
        ASSERT_EQ(server->Get("/vocello/login.php?user=alfa&pass=pw").body, "OK");
        ASSERT_EQ(server->Get("/vocello/push.php?da=alfa&per=GLOBALE&mess=kept").body, "OK");
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    // Static because GoogleTest builds a new fixture object for each test, while the server must
    // outlive them all. Owned from suite setup to suite teardown.
    static ServerHarness* server;
};
ServerHarness* MalformedTest::server = nullptr;

TEST_P(MalformedTest, AnsweredWithAClearErrorAndTheServerGoesOn) {
    // Sent raw, since some cases are not well-formed HTTP at all.
    HttpReply r = HttpRaw(server->port(), GetParam().request);
    EXPECT_EQ(r.status, GetParam().status) << r.body;
    // Script replies use '#' to end each item, so an error text holding one could be read as data
    // by a client.
    EXPECT_EQ(r.body.find('#'), std::string::npos) << r.body;
    // Still up, and the stored line is still there.
    std::string body = server->Get("/vocello/pop_g.php?da=GLOBALE&per=alfa&istante=0").body;
    // Compared from the first '#', which leaves out the serial number. A refused push that was
    // stored after all would show up here as a second line. The literals are split because a digit
    // right after \xA7 would be read as part of the escape.
    EXPECT_EQ(body.substr(body.find('#')), "#alfa\xA7"
                                           "1: kept\xA7"
                                           "0#");
}

// Each row tries to break one rule, and the sizes sit just past a limit where there is one: 33
// bytes for a name, 2049 for a message, 257 for a password, 65 parameters. The "%23" rows show
// that names and command words are checked after decoding.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedTest,
    testing::Values(
        BadCase{"unknown_script", Get("/vocello/nope.php"), 404},
        BadCase{"script_outside_base", Get("/login.php?user=a&pass=b"), 404},
        BadCase{"base_alone", Get("/vocello/"), 404},
        BadCase{"script_with_trailing_path", Get("/vocello/userlst.php/x"), 404},
        BadCase{"script_in_other_case", Get("/vocello/USERLST.PHP"), 404},
        BadCase{"post", Method("POST", "/vocello/userlst.php"), 405},
        BadCase{"put", Method("PUT", "/vocello/push.php?da=alfa&per=GLOBALE&mess=x"), 405},
        BadCase{"delete", Method("DELETE", "/vocello/userlst.php"), 405},
        BadCase{"missing_user", Get("/vocello/login.php?pass=pw"), 400},
        BadCase{"missing_pass", Get("/vocello/logout.php?user=alfa"), 400},
        BadCase{"missing_istante", Get("/vocello/pop_cmd.php?per=alfa"), 400},
        BadCase{"missing_mess", Get("/vocello/push.php?da=alfa&per=GLOBALE"), 400},
        BadCase{"missing_nome", Get("/vocello/push_cmd.php?per=alfa&cmd=OPEN"), 400},
        BadCase{"missing_da", Get("/vocello/pop_g.php?per=alfa&istante=0"), 400},
        BadCase{"bad_escape", Get("/vocello/push.php?da=alfa&per=GLOBALE&mess=50%"), 400},
        BadCase{"bad_escape_digit", Get("/vocello/push.php?da=alfa&per=GLOBALE&mess=%4x"), 400},
        BadCase{"duplicate_parameter", Get(kPop + "0&istante=1"), 400},
        BadCase{"istante_word", Get(kPop + "abc"), 400}, BadCase{"istante_empty", Get(kPop), 400},
        BadCase{"istante_fraction", Get(kPop + "1.5"), 400},
        BadCase{"istante_beyond_32_bits", Get(kPop + "2147483648"), 400},
        BadCase{"name_of_33_bytes",
                Get("/vocello/login.php?user=" + std::string(33, 'a') + "&pass=x"), 400},
        BadCase{"reader_of_33_bytes",
                Get("/vocello/pop_g.php?da=GLOBALE&per=" + std::string(33, 'a') + "&istante=0"),
                400},
        BadCase{"sender_with_hash", Get("/vocello/push.php?da=al%23fa&per=GLOBALE&mess=x"), 400},
        BadCase{"peer_empty", Get("/vocello/pop.php?da=&per=alfa&istante=0"), 400},
        BadCase{"peer_is_the_room", Get("/vocello/pop.php?da=GLOBALE&per=alfa&istante=0"), 400},
        BadCase{"command_word_with_hash", Get("/vocello/push_cmd.php?per=alfa&cmd=OP%23EN&nome=b"),
                400},
        BadCase{"mess_over_2_kib",
                Get("/vocello/push.php?da=alfa&per=GLOBALE&mess=" + std::string(2049, 'm')), 400},
        BadCase{"password_over_256",
                Get("/vocello/login.php?user=alfa&pass=" + std::string(257, 'p')), 400},
        BadCase{"request_line_over_8_kib", Get("/vocello/userlst.php?x=" + std::string(8200, 'x')),
                414},
        BadCase{"request_line_of_40_kib", Get("/vocello/userlst.php?x=" + std::string(40000, 'x')),
                414},
        BadCase{"parameters_65", Get(WithParameters(65)), 400},
        BadCase{"parameters_240", Get(WithParameters(240)), 400},
        BadCase{"parameters_filling_8_kib", Get(ParametersFillingTheLine()), 400},
        BadCase{"no_http_version", "GET /vocello/userlst.php\r\n\r\n", 400},
        BadCase{"garbage", std::string("\x01\x02\xFF zz\r\n\r\n"), 400}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MalformedTest, LimitsAreInclusive) {
    // The largest allowed values still go through.
    const std::string mess(2048, 'm');
    // Takes serial 2 in a private conversation, so the room poll below must report the number
    // without showing the line.
    EXPECT_EQ(server->Get("/vocello/push.php?da=alfa&per=alfa&mess=" + mess).status, 200);
    // The 32-byte reader has no account, which reading the room does not need. Cursor 1 skips the
    // line stored at setup, leaving only the latest serial.
    EXPECT_EQ(
        server->Get("/vocello/pop_g.php?da=GLOBALE&per=" + std::string(32, 'a') + "&istante=1")
            .body,
        "2#");
    std::string target = Padded("/vocello/userlst.php?pad=", 8192);
    EXPECT_EQ(server->Get(target).status, 200);
    EXPECT_EQ(server->Get(target + "x").status, 414);
    // 64 parameters, and 64 in the longest line.
    EXPECT_EQ(server->Get(WithParameters(64)).status, 200);
    // The padding lengthens the value of p63, so the count stays at 64.
    target = Padded(WithParameters(64), 8192);
    EXPECT_EQ(server->Get(target).status, 200);
    EXPECT_EQ(server->Get(target + "x").status, 414);
}

TEST_F(MalformedTest, ARefusalIsLogged) {
    // With 240 parameters the target is 1590 bytes long, and the log must hold it whole.
    const std::string target = WithParameters(240);
    EXPECT_EQ(server->Get(target).status, 400);
    std::ifstream log(server->logFile());
    std::string line, last;
    // Keeps the last line, as the refused request is the latest one the server answered. What the
    // log puts before the address is not compared.
    while (std::getline(log, line))
        last = line;
    EXPECT_NE(last.find(" 127.0.0.1 GET " + target + " 400"), std::string::npos) << last;
}

} // namespace
