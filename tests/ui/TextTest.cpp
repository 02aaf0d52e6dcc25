/*
 * Checks the helpers that turn byte strings into other values and back: integers parsed and
 * printed, window titles derived from program paths, Latin-1 text carried to QString and back, and
 * command line arguments read by position. The integer and title rules are tables of named rows,
 * and a parameterised fixture runs each row as a test of its own. The ParamStr tests differ from
 * the rest in that they replace a command line which later calls read, so their fixture puts a
 * fixed one in place after each test.
 */
#include "ui/Text.h"

#include "ui/Application.h"
#include "ui/Exceptions.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {

// A row with valid false expects an error, and its value is then not looked at; the 0 there only
// fills the field.
struct IntCase {
    const char* name;
    AnsiString text;
    bool valid;
    std::int32_t value;
};

// GoogleTest prints a parameter through this operator, so a failure names the row instead of
// dumping the bytes of the struct.
std::ostream& operator<<(std::ostream& os, const IntCase& c) {
    return os << c.name;
}

class StrToIntTest : public ::testing::TestWithParam<IntCase> {};

TEST_P(StrToIntTest, ConvertsOrRaises) {
    const IntCase& c = GetParam();
    if (c.valid) {
        EXPECT_EQ(StrToInt(c.text), c.value) << "text '" << c.text << "'";
    } else {
        // The message is checked as well as the type, hence the explicit try. FAIL() leaves the
        // test at once and is reached only when StrToInt returns. An exception of another type
        // passes this handler and GoogleTest reports it as a failure.
        try {
            StrToInt(c.text);
            FAIL() << "no error for '" << c.text << "'";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message, "'" + c.text + "' is not a valid integer value");
        }
    }
}

// Blanks are skipped before the sign but nowhere else, and a tab is not a blank. The sign comes
// before the hex prefix, so "-$10" is 16 negated. Hex obeys the same upper limit as decimal:
// "$7FFFFFFF" is the largest value and "$80000000" raises instead of wrapping to a negative
// number. Row names become part of the test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Table, StrToIntTest,
    ::testing::Values(
        IntCase{"Zero", "0", true, 0}, IntCase{"Decimal", "1234", true, 1234},
        IntCase{"LeadingZeros", "000042", true, 42}, IntCase{"LeadingSpaces", "   17", true, 17},
        IntCase{"Plus", "+5", true, 5}, IntCase{"Minus", "-5", true, -5},
        IntCase{"SpacesThenSign", "  -12", true, -12},
        IntCase{"Max", "2147483647", true, INT32_MAX},
        IntCase{"Min", "-2147483648", true, INT32_MIN}, IntCase{"DollarHex", "$1F", true, 31},
        IntCase{"LowerXHex", "x1f", true, 31}, IntCase{"UpperXHex", "X1F", true, 31},
        IntCase{"ZeroXHex", "0x10", true, 16}, IntCase{"ZeroUpperXHex", "0XfF", true, 255},
        IntCase{"NegativeHex", "-$10", true, -16}, IntCase{"HexMax", "$7FFFFFFF", true, INT32_MAX},
        IntCase{"Empty", "", false, 0}, IntCase{"OnlySpaces", "   ", false, 0},
        IntCase{"OnlySign", "-", false, 0}, IntCase{"TrailingSpace", "12 ", false, 0},
        IntCase{"TrailingLetter", "12a", false, 0}, IntCase{"InnerSpace", "1 2", false, 0},
        IntCase{"SpaceAfterSign", "- 1", false, 0}, IntCase{"TwoSigns", "+-1", false, 0},
        IntCase{"Tab", "\t1", false, 0}, IntCase{"Overflow", "2147483648", false, 0},
        IntCase{"Underflow", "-2147483649", false, 0},
        IntCase{"HugeDecimal", "99999999999999999999", false, 0},
        IntCase{"HexOverflow", "$80000000", false, 0}, IntCase{"HexWithoutDigits", "$", false, 0},
        IntCase{"ZeroXWithoutDigits", "0x", false, 0}, IntCase{"HexDigitInDecimal", "1F", false, 0},
        IntCase{"Fraction", "1.5", false, 0}, IntCase{"Latin1Byte", "1\xE7", false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct TitleCase {
    const char* name;
    AnsiString path;
    AnsiString title;
};
std::ostream& operator<<(std::ostream& os, const TitleCase& c) {
    return os << c.name;
}

class TitleRuleTest : public ::testing::TestWithParam<TitleCase> {};

TEST_P(TitleRuleTest, FileNameCutAtFirstDotRestInLowerCase) {
    EXPECT_EQ(DefaultTitleFor(GetParam().path), GetParam().title) << GetParam().path;
}

// "/opt/VOCELLO.EXE" loses its folder, then everything from the first dot, which leaves "VOCELLO";
// the first character stays as it is and the rest is lowered, giving "Vocello". The folder has to
// go first, or "/a.b/c.d/client" would be cut inside its path. Lowering covers accented Latin-1
// letters too: C9 becomes E9.
INSTANTIATE_TEST_SUITE_P(
    Table, TitleRuleTest,
    ::testing::Values(TitleCase{"Plain", "vocello", "vocello"},
                      TitleCase{"WithFolder", "/usr/local/bin/pop", "pop"},
                      TitleCase{"UpperCase", "/opt/VOCELLO.EXE", "Vocello"},
                      TitleCase{"MixedCase", "PoP", "Pop"},
                      TitleCase{"LowerFirstUpperRest", "pOP", "pop"},
                      TitleCase{"CutAtFirstDot", "my.prog.v2", "my"},
                      TitleCase{"DotsInFolderOnly", "/a.b/c.d/client", "client"},
                      TitleCase{"DigitFirst", "9Lives", "9lives"},
                      TitleCase{"Latin1FirstKept", "\xE0\xC9\xC7", "\xE0\xE9\xE7"},
                      TitleCase{"Latin1CapitalFirstKept", "\xC0\xC9\xE7", "\xC0\xE9\xE7"},
                      TitleCase{"LeadingDot", "/x/.hidden", ""}, TitleCase{"Empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TitleRule, ApplicationTakesItFromTheProgramFile) {
    EXPECT_EQ(Application->Title, DefaultTitleFor(FromQt(QCoreApplication::applicationFilePath())));
    // Without this, two empty strings would pass as a match above.
    EXPECT_FALSE(Application->Title.empty());
}

TEST(Latin1Text, EveryByteSurvivesTheWidgetBoundary) {
    AnsiString all;
    for (int i = 0; i < 256; ++i)
        all.push_back(char(i));
    const QString q = ToQt(all);
    // One byte gives exactly one QChar, the zero byte included. The test stops here on a wrong
    // size, because at() below needs the index to exist.
    ASSERT_EQ(q.size(), 256);
    EXPECT_EQ(q.at(0xE7), QChar(0x00E7));
    EXPECT_EQ(FromQt(q), all);
}

TEST(Latin1Text, CharactersBeyondLatin1BecomeQuestionMarks) {
    // The three bytes E2 82 AC are one character, U+20AC, so a single question mark is expected.
    // The literal is split because "b" is a hex digit and would otherwise be read as part of the
    // escape.
    EXPECT_EQ(FromQt(QString::fromUtf8("a\xE2\x82\xAC"
                                       "b")),
              "a?b");
}

TEST(Latin1Text, ReplaceByteReplacesEveryOccurrence) {
    EXPECT_EQ(ReplaceByte("a b  c", ' ', '\xE7'), "a\xE7"
                                                  "b\xE7\xE7"
                                                  "c");
    EXPECT_EQ(ReplaceByte("1+1", '+', '\xB0'), "1\xB0"
                                               "1");
}

TEST(Latin1Text, IntToStrIsDecimal) {
    EXPECT_EQ(IntToStr(0), "0");
    EXPECT_EQ(IntToStr(-2147483648LL), "-2147483648");
}

class ParamStrTest : public ::testing::Test {
  protected:
    // Runs after a failed test as well, so arguments set by one test do not reach the next.
    void TearDown() override { SetCommandLine(std::vector<AnsiString>{"test"}); }
};

TEST_F(ParamStrTest, ArgumentsByPositionWholeAndMissingAsEmpty) {
    SetCommandLine(std::vector<AnsiString>{"/bin/pop", "mario rossi", "", "x"});
    // The program name is not counted: four entries give 3. An empty argument in the middle does
    // count, so ParamStr(2) and the out of range ParamStr(4) look alike and only the count tells
    // them apart.
    EXPECT_EQ(ParamCount(), 3);
    EXPECT_EQ(ParamStr(0), "/bin/pop");
    EXPECT_EQ(ParamStr(1), "mario rossi");
    EXPECT_EQ(ParamStr(2), "");
    EXPECT_EQ(ParamStr(3), "x");
    EXPECT_EQ(ParamStr(4), "");
    EXPECT_EQ(ParamStr(-1), "");
}

TEST_F(ParamStrTest, SystemArgumentsDecodeUtf8AndKeepOtherBytes) {
    char prog[] = "pop";
    char utf8[] = "Andr\xC3\xA9"; // as StartProgram passes "Andr\xE9"
    char latin1[] = "Andr\xE9";   // no valid UTF-8: taken byte for byte
    char* argv[] = {prog, utf8, latin1};
    // The array has no closing null pointer, so the count alone marks its end. Decoding is decided
    // for each argument separately, as a valid and an invalid one stand side by side here.
    SetCommandLine(3, argv);
    EXPECT_EQ(ParamStr(1), "Andr\xE9");
    EXPECT_EQ(ParamStr(2), "Andr\xE9");
}

} // namespace
