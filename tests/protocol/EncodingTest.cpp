/*
 * Checks the two byte-level steps a value goes through on its way into a request: the substitution
 * of space and plus by 0xE7 and 0xB0, and percent-encoding. Tables give known pairs for both, a
 * loop runs the encoder over the 256 byte values, and the substitution table is used in both
 * directions. The round trip is deliberately lossy, so the expected way back is worked out from
 * the typed text and not assumed equal to it.
 */
#include "Cases.h"
#include "protocol/Protocol.h"

#include <gtest/gtest.h>

using namespace protocol;

namespace {

struct EncodeCase {
    const char* name;
    std::string in;
    std::string out;
};
void PrintTo(const EncodeCase& c, std::ostream* os) {
    *os << c.name << ": " << Visible(c.in);
}

class PercentEncodeTest : public testing::TestWithParam<EncodeCase> {};

TEST_P(PercentEncodeTest, EncodesByteByByte) {
    // The input is added in readable form because it may hold a NUL or bytes above 0x7F.
    EXPECT_EQ(PercentEncode(GetParam().in), GetParam().out) << Visible(GetParam().in);
}

// The "Nul" row builds its input with an explicit length, since a plain literal would end at the
// NUL and become the empty string. "UpperCaseHex" also pins the padding: 0x0F must give "%0F", not
// "%F".
INSTANTIATE_TEST_SUITE_P(
    Table, PercentEncodeTest,
    testing::Values(EncodeCase{"Letters", "azAZmQ", "azAZmQ"},
                    EncodeCase{"Digits", "0123456789", "0123456789"},
                    EncodeCase{"UnreservedMarks", "-._~", "-._~"}, EncodeCase{"Space", " ", "%20"},
                    EncodeCase{"Plus", "+", "%2B"}, EncodeCase{"Ampersand", "&", "%26"},
                    EncodeCase{"Equals", "=", "%3D"}, EncodeCase{"Hash", "#", "%23"},
                    EncodeCase{"Percent", "%", "%25"}, EncodeCase{"CCedilla", "\xE7", "%E7"},
                    EncodeCase{"Degree", "\xB0", "%B0"}, EncodeCase{"ByteFF", "\xFF", "%FF"},
                    EncodeCase{"Empty", "", ""}, EncodeCase{"Nul", std::string(1, '\0'), "%00"},
                    EncodeCase{"UpperCaseHex", "\xab\x0f", "%AB%0F"},
                    EncodeCase{"ReservedGenDelims", "/?:@[]", "%2F%3F%3A%40%5B%5D"},
                    EncodeCase{"Mixed", "ciao a+b=c&d#e%f", "ciao%20a%2Bb%3Dc%26d%23e%25f"}),
    CaseName<EncodeCase>);

// The c < 0x80 test keeps the answer independent of the locale: under a Latin-1 locale
// std::isalnum may accept 0xE7 as a letter, yet that byte has to be encoded.
bool Unreserved(unsigned char c) {
    return (std::isalnum(c) && c < 0x80) || c == '-' || c == '.' || c == '_' || c == '~';
}

// Every one of the 256 bytes: unreserved ones stay, the others become exactly "%XX" with
// upper-case digits, and nothing else is ever written.
TEST(PercentEncode, EveryByteValue) {
    for (int b = 0; b < 256; ++b) {
        unsigned char c = static_cast<unsigned char>(b);
        std::string got = PercentEncode(std::string(1, static_cast<char>(c)));
        if (Unreserved(c)) {
            EXPECT_EQ(got, std::string(1, static_cast<char>(c))) << "byte " << b;
        } else {
            // Room for the percent sign, two digits and the closing NUL. "%%" prints one percent
            // sign and "%02X" pads, so b = 10 gives "%0A".
            char want[4];
            std::snprintf(want, sizeof want, "%%%02X", b);
            EXPECT_EQ(got, want) << "byte " << b;
        }
    }
}

struct SubstCase {
    const char* name;
    std::string typed;
    std::string sent;
};
void PrintTo(const SubstCase& c, std::ostream* os) {
    *os << c.name << ": " << Visible(c.typed);
}

class SubstitutionTest : public testing::TestWithParam<SubstCase> {};

TEST_P(SubstitutionTest, SendReplacesSpaceAndPlus) {
    EXPECT_EQ(Visible(SubstituteForSend(GetParam().typed)), Visible(GetParam().sent));
}

TEST_P(SubstitutionTest, ReceiveRestoresSpaceAndPlus) {
    // What was sent comes back as typed, except typed 0xE7/0xB0 which return as space/"+".
    std::string back = GetParam().typed;
    // Works out the lossy result on a copy: a typed 0xE7 is sent unchanged and cannot be told from
    // a replaced space, so it is expected back as a space.
    for (char& c : back)
        c = c == '\xE7' ? ' ' : c == '\xB0' ? '+' : c;
    EXPECT_EQ(Visible(UndoSubstitution(GetParam().sent)), Visible(back));
}

// Literals are split after "\xE7" and "\xB0" where a, b, c or d follows, because a hex escape
// takes in every hex digit after it and "\xE7b" would be read as one oversized character. The NUL
// row passes its length of 4 for both strings, so the bytes behind the NUL are compared too.
INSTANTIATE_TEST_SUITE_P(
    Table, SubstitutionTest,
    testing::Values(SubstCase{"Empty", "", ""}, SubstCase{"Space", " ", "\xE7"},
                    SubstCase{"Plus", "+", "\xB0"},
                    SubstCase{"EveryOccurrence", "a b  c++d",
                              "a\xE7"
                              "b\xE7\xE7"
                              "c\xB0\xB0"
                              "d"},
                    SubstCase{"OtherBytesUntouched", "x=1&y#%\t\n", "x=1&y#%\t\n"},
                    SubstCase{"TypedCCedillaTravelsAsItself", "\xE7", "\xE7"},
                    SubstCase{"TypedDegreeTravelsAsItself", "\xB0", "\xB0"},
                    SubstCase{"NulKept", std::string("a\0 b", 4),
                              std::string("a\0\xE7"
                                          "b",
                                          4)}),
    CaseName<SubstCase>);

// Text that never went through the substitution must pass unchanged; the second check turns three
// substituted bytes into space, plus, space.
TEST(UndoSubstitution, LeavesSpacesAndPlusesAsTheyAre) {
    EXPECT_EQ(UndoSubstitution("a b+c"), "a b+c");
    EXPECT_EQ(UndoSubstitution("\xE7\xB0\xE7"), " + ");
}

} // namespace
