/*
 * Checks the text of complete request addresses: base, script and then the parameters as
 * name=value pairs. Each table row is built twice from the same input, once by BuildRequest and
 * once by BuildSendRequest, which replaces space and plus before the values are encoded. A
 * separate test uses a base, script and name with such characters to show which parts are
 * substituted and which are encoded.
 */
#include "Cases.h"
#include "protocol/Protocol.h"

#include <gtest/gtest.h>

using namespace protocol;

namespace {

// Holds neither a space nor a plus, so the send substitution leaves it alone and both tests can
// expect the same prefix.
const Bytes kBase = "http://127.0.0.1:8437/vocello/";

struct RequestCase {
    const char* name;
    Bytes script;
    Params params;
    // Expected text without the base, which the tests put in front.
    Bytes plain; // BuildRequest
    Bytes send;  // BuildSendRequest
};
void PrintTo(const RequestCase& c, std::ostream* os) {
    *os << c.name;
}

class BuildRequestTest : public testing::TestWithParam<RequestCase> {};

TEST_P(BuildRequestTest, Plain) {
    // Both sides go through Visible, so a raw high byte in a wrong result prints as "\xE7" and
    // does not garble the output.
    EXPECT_EQ(Visible(BuildRequest(kBase, GetParam().script, GetParam().params)),
              Visible(kBase + GetParam().plain));
}

TEST_P(BuildRequestTest, WithSendSubstitution) {
    EXPECT_EQ(Visible(BuildSendRequest(kBase, GetParam().script, GetParam().params)),
              Visible(kBase + GetParam().send));
}

// The order of the two steps shows in "ciao a+b": plain encoding gives "ciao%20a%2Bb", while the
// send form first turns the space into 0xE7 and the plus into 0xB0 and then encodes those bytes as
// "%E7" and "%B0". Encoding first would leave no space or plus to replace. A typed 0xE7 gives
// "%E7" in both forms, the same as a sent space. Parameters keep the order given, z, a, m, and
// without any there is no "?".
INSTANTIATE_TEST_SUITE_P(
    Table, BuildRequestTest,
    testing::Values(RequestCase{"NoParameters", "userlst.php", {}, "userlst.php", "userlst.php"},
                    RequestCase{"Poll",
                                "pop.php",
                                {{"da", "beta"}, {"per", "alfa"}, {"istante", "12"}},
                                "pop.php?da=beta&per=alfa&istante=12",
                                "pop.php?da=beta&per=alfa&istante=12"},
                    RequestCase{"OrderAsGiven",
                                "x.php",
                                {{"z", "1"}, {"a", "2"}, {"m", "3"}},
                                "x.php?z=1&a=2&m=3",
                                "x.php?z=1&a=2&m=3"},
                    RequestCase{"EmptyValueLeavesNothingAfterEquals",
                                "push.php",
                                {{"da", "alfa"}, {"per", "beta"}, {"mess", ""}},
                                "push.php?da=alfa&per=beta&mess=",
                                "push.php?da=alfa&per=beta&mess="},
                    RequestCase{"SpaceAndPlus",
                                "push.php",
                                {{"da", "al fa"}, {"per", "b+c"}, {"mess", "ciao a+b"}},
                                "push.php?da=al%20fa&per=b%2Bc&mess=ciao%20a%2Bb",
                                "push.php?da=al%E7fa&per=b%B0c&mess=ciao%E7a%B0b"},
                    RequestCase{"DelimitersAddNoParameter",
                                "push.php",
                                {{"da", "a"}, {"per", "b"}, {"mess", "x&y=z#w%v"}},
                                "push.php?da=a&per=b&mess=x%26y%3Dz%23w%25v",
                                "push.php?da=a&per=b&mess=x%26y%3Dz%23w%25v"},
                    RequestCase{"TypedCCedillaAndDegree",
                                "push.php",
                                {{"da", "a"}, {"per", "b"}, {"mess", "\xE7\xB0"}},
                                "push.php?da=a&per=b&mess=%E7%B0",
                                "push.php?da=a&per=b&mess=%E7%B0"},
                    RequestCase{"HighBytesAndNul",
                                "push.php",
                                {{"mess", std::string("\xFF\0\x80", 3)}},
                                "push.php?mess=%FF%00%80",
                                "push.php?mess=%FF%00%80"}),
    CaseName<RequestCase>);

// The substitution covers every part, the base address and the names too; only values are
// encoded, so substituted bytes of the base, script and names travel raw.
TEST(BuildSendRequest, SubstitutesEveryPartAndEncodesOnlyValues) {
    // Here each part has something to replace: a space in host, script, name and value, and a plus
    // in the path.
    Bytes got = BuildSendRequest("http://my host/vo+cello/", "pu sh.php", {{"d a", "x y"}});
    // Only the value's space ends as the three characters "%E7"; the others are single raw bytes.
    // The literal is broken before "cello" and "a" because c and a are hex digits and would be
    // drawn into the escape.
    EXPECT_EQ(Visible(got), Visible("http://my\xE7host/vo\xB0"
                                    "cello/pu\xE7sh.php?d\xE7"
                                    "a=x%E7y"));
    // The plain form leaves the spaces of base and name as they are and encodes just the one in
    // the value.
    Bytes plain = BuildRequest("http://my host/", "p.php", {{"d a", "x y"}});
    EXPECT_EQ(Visible(plain), Visible("http://my host/p.php?d a=x%20y"));
}

} // namespace
