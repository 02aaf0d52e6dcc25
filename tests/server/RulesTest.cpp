// The pure rules under the scripts: decoding, splitting, names, serials, the logged target.
#include "server/Rules.h"

#include "server/Query.h"
#include "server/RequestLog.h"

#include <gtest/gtest.h>

using namespace vocello::server;
using namespace std::string_literals;

namespace {

// An empty optional as output means the whole input is refused, with no partly decoded text.
struct DecodeCase {
    const char* name;
    std::string in;
    std::optional<std::string> out;
};

class PercentDecodeTest : public testing::TestWithParam<DecodeCase> {};

// Comparing optionals keeps a refusal apart from a successful decode to an empty string.
TEST_P(PercentDecodeTest, DecodesBytesAndRefusesBrokenEscapes) {
    EXPECT_EQ(PercentDecode(GetParam().in), GetParam().out);
}

// Decoding makes a single pass: "100%25" gives "100%", and the new percent sign is not looked at
// again. A plus is left alone, unlike in form encoding. The s suffix gives the expected text its
// full three bytes; a plain literal would end at the NUL.
INSTANTIATE_TEST_SUITE_P(Cases, PercentDecodeTest,
                         testing::Values(DecodeCase{"plain", "abc", "abc"},
                                         DecodeCase{"space", "a%20b", "a b"},
                                         DecodeCase{"plus_stays_plus", "a+b", "a+b"},
                                         DecodeCase{"lower_case_hex", "%e7%b0", "\xE7\xB0"},
                                         DecodeCase{"nul_byte_kept", "a%00b", "a\0b"s},
                                         DecodeCase{"escaped_percent", "100%25", "100%"},
                                         DecodeCase{"high_raw_byte", "\xA7", "\xA7"},
                                         DecodeCase{"lone_percent", "%", std::nullopt},
                                         DecodeCase{"one_digit", "ab%4", std::nullopt},
                                         DecodeCase{"not_hex", "%zz", std::nullopt},
                                         DecodeCase{"half_hex", "%4g", std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ParseTargetTest, SplitsPathAndParameters) {
    Target t;
    // The query splits at "&" first and each piece at its first "=", so "mess=x=y+z" keeps "x=y+z"
    // as its value. The empty piece in "&&" is skipped, and "flag" without "=" gets an empty
    // value.
    ASSERT_EQ(ParseTarget("/vocello/push.php?da=a%20b&per=&mess=x=y+z&&flag", t),
              TargetError::None);
    EXPECT_EQ(t.path, "/vocello/push.php");
    EXPECT_EQ(t.params, (std::map<std::string, std::string>{
                            {"da", "a b"}, {"per", ""}, {"mess", "x=y+z"}, {"flag", ""}}));
    // The same object is parsed into again, so this also shows that parameters from the earlier
    // call do not linger.
    ASSERT_EQ(ParseTarget("/vocello/userlst.php", t), TargetError::None);
    EXPECT_TRUE(t.params.empty());
}

TEST(ParseTargetTest, RefusesDuplicatesAndBadEscapes) {
    Target t;
    EXPECT_EQ(ParseTarget("/p?a=1&a=2", t), TargetError::DuplicateParameter);
    // "%61" decodes to "a", so duplicates are found by decoded name and not by spelling.
    EXPECT_EQ(ParseTarget("/p?a=1&%61=2", t), TargetError::DuplicateParameter);
    EXPECT_EQ(ParseTarget("/p?a=%2", t), TargetError::BadEncoding);
    // Escapes are checked in names as well as in values.
    EXPECT_EQ(ParseTarget("/p?%G1=2", t), TargetError::BadEncoding);
}

TEST(ParseTargetTest, TakesAtMostSixtyFourParameters) {
    std::string target = "/p?";
    // Every name is followed by "&", so the target ends in an empty piece. Adding "&&" therefore
    // adds nothing, while "b" fills that piece and becomes parameter 65.
    for (size_t i = 0; i < kMaxParameters; ++i)
        target += "a" + std::to_string(i) + "&";
    Target t;
    EXPECT_EQ(ParseTarget(target, t), TargetError::None);
    // Pins the limit to 64 as a number, so a changed constant is noticed here.
    EXPECT_EQ(t.params.size(), 64u);
    EXPECT_EQ(ParseTarget(target + "&&", t), TargetError::None)
        << "empty segments are no parameters";
    EXPECT_EQ(ParseTarget(target + "b", t), TargetError::TooManyParameters);
}

// The value is a std::string so that it can hold a NUL byte.
struct NameCase {
    const char* name;
    std::string value;
    NameCheck expected;
};

class NameTest : public testing::TestWithParam<NameCase> {};

TEST_P(NameTest, Checks) {
    EXPECT_EQ(CheckName(GetParam().value), GetParam().expected);
}

// Lengths are counted in bytes, 32 at most. \xE7 and \xB0 are refused because they stand for space
// and plus on the wire: a name holding one would turn into another name once the substitution is
// undone. '#' would split a reply. The room's name is reserved in exactly this case, so "globale"
// is an ordinary name.
INSTANTIATE_TEST_SUITE_P(
    Cases, NameTest,
    testing::Values(NameCase{"plain", "alfa", NameCheck::Ok},
                    NameCase{"space_and_plus", "beta due+", NameCheck::Ok},
                    NameCase{"latin1_letters", "Jos\xE9", NameCheck::Ok},
                    NameCase{"exactly_32", std::string(32, 'x'), NameCheck::Ok},
                    NameCase{"global_in_lower_case", "globale", NameCheck::Ok},
                    NameCase{"empty", "", NameCheck::Empty},
                    NameCase{"33_bytes", std::string(33, 'x'), NameCheck::TooLong},
                    NameCase{"hash", "a#b", NameCheck::BadByte},
                    NameCase{"tab", "a\tb", NameCheck::BadByte},
                    NameCase{"nul", "a\0b"s, NameCheck::BadByte},
                    NameCase{"del", "a\x7F", NameCheck::BadByte},
                    NameCase{"c1_control", "a\x85", NameCheck::BadByte},
                    NameCase{"c_cedilla", "fran\xE7oise", NameCheck::BadByte},
                    NameCase{"degree", "x\xB0", NameCheck::BadByte},
                    NameCase{"global_room", "GLOBALE", NameCheck::Reserved}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty optional means the text is not a serial number.
struct SerialCase {
    const char* name;
    std::string text;
    std::optional<int32_t> value;
};

class SerialTest : public testing::TestWithParam<SerialCase> {};

TEST_P(SerialTest, Parses) {
    EXPECT_EQ(ParseSerial(GetParam().text), GetParam().value);
}

// The whole text must be a decimal number within 32 bits. A minus sign is taken, but a plus sign,
// surrounding spaces and a hex prefix are not, and 2147483648 is refused rather than wrapped to a
// negative value.
INSTANTIATE_TEST_SUITE_P(Cases, SerialTest,
                         testing::Values(SerialCase{"zero", "0", 0},
                                         SerialCase{"plain", "12345", 12345},
                                         SerialCase{"negative", "-3", -3},
                                         SerialCase{"max", "2147483647", INT32_MAX},
                                         SerialCase{"min", "-2147483648", INT32_MIN},
                                         SerialCase{"too_big", "2147483648", std::nullopt},
                                         SerialCase{"empty", "", std::nullopt},
                                         SerialCase{"plus_sign", "+5", std::nullopt},
                                         SerialCase{"leading_space", " 5", std::nullopt},
                                         SerialCase{"trailing_space", "5 ", std::nullopt},
                                         SerialCase{"hex", "0x10", std::nullopt},
                                         SerialCase{"word", "abc", std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LineRulesTest, SubstitutionUndoneOnNamesOnly) {
    // The literals are split since b and c are hex digits and would be swallowed by the escape
    // before them.
    EXPECT_EQ(UndoSubstitution("a\xE7"
                               "b\xB0"
                               "c"),
              "a b+c");
    // Each '#' is replaced by one byte, so the length does not change.
    EXPECT_EQ(ReplaceHashes("#a##"), "\xA6"
                                     "a\xA6\xA6");
}

TEST(LineRulesTest, RoomKeyIsTheSameBothWays) {
    // Both parties must reach the same conversation, whichever of them is named first.
    EXPECT_EQ(RoomKey("alfa", "beta"), RoomKey("beta", "alfa"));
    EXPECT_NE(RoomKey("alfa", "beta"), RoomKey("alfa", "betaa"));
    // A name that is a prefix of another, glued differently, must not meet it.
    EXPECT_NE(RoomKey("ab", "c"), RoomKey("a", "bc"));
    // With the room as addressee the sender drops out of the key, so everybody shares one
    // conversation.
    EXPECT_EQ(RoomKey("alfa", "GLOBALE"), "GLOBALE");
}

TEST(LineRulesTest, LineEndsWithStyleZero) {
    // The flag says whether the line is the reader's own: style 1 if so, 2 if not. The closing
    // style 0 comes even after an empty text.
    EXPECT_EQ(FormatLine("alfa", "ciao", true), "alfa\xA7"
                                                "1: ciao\xA7"
                                                "0");
    EXPECT_EQ(FormatLine("beta", "", false), "beta\xA7"
                                             "2: \xA7"
                                             "0");
}

// Both targets are in raw, still encoded form.
struct LogCase {
    const char* name;
    std::string target;
    std::string logged;
};

class LogTargetTest : public testing::TestWithParam<LogCase> {};

TEST_P(LogTargetTest, NeverShowsThePassword) {
    EXPECT_EQ(LoggableTarget(GetParam().target), GetParam().logged);
}

// The name is decoded only to recognise it: "pas%73" is masked as "pass" but logged as it was
// sent. A name that cannot be decoded has its value masked too, since it might have been meant as
// the password. Escapes already present stay as they are, while raw control and high bytes are
// escaped, so a newline in a target cannot start a new log entry.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogTargetTest,
    testing::Values(LogCase{"masked", "/vocello/login.php?user=alfa&pass=s3cret",
                            "/vocello/login.php?user=alfa&pass=***"},
                    LogCase{"masked_when_encoded", "/l?pas%73=s3cret&user=a",
                            "/l?pas%73=***&user=a"},
                    LogCase{"masked_when_name_undecodable", "/l?pa%s=s3cret", "/l?pa%s=***"},
                    LogCase{"masked_twice", "/l?pass=a&pass=b", "/l?pass=***&pass=***"},
                    LogCase{"other_values_kept", "/p?mess=a%20b", "/p?mess=a%20b"},
                    LogCase{"raw_bytes_escaped", "/p?mess=a\x01\n\xE7", "/p?mess=a%01%0A%E7"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
