// The serial cursor rule with the class library's own text-to-integer conversion.
#include "protocol/Protocol.h"
#include "ui/Exceptions.h"
#include "ui/Text.h"

#include <gtest/gtest.h>

namespace {

// Each row pairs a raw reply and a starting cursor with the cursor and the error text expected
// afterwards.
struct Case {
    const char* name;
    std::string reply;
    std::int32_t before;
    std::int32_t after;
    std::string error; // the conversion message, "" when none
};
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name << ": " << c.reply;
}

class CursorConversionTest : public testing::TestWithParam<Case> {};

// AdvanceCursor changes the cursor in place, so the test hands it a copy of the starting value.
// That copy is compared after the catch, which means a failed conversion must leave it as it was.
// The error text starts empty, so a row that raises nothing compares "" with "".
TEST_P(CursorConversionTest, PollReplyMovesTheCursor) {
    const Case& c = GetParam();
    std::int32_t cursor = c.before;
    std::string error;
    try {
        protocol::AdvanceCursor(cursor, protocol::SplitFields(c.reply), StrToInt);
    } catch (const EConvertError& e) {
        error = e.Message;
    }
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(cursor, c.after);
}

// A leading space or plus is accepted and "$" marks hexadecimal, so "$1F" gives 16 + 15 = 31, yet
// a trailing space is refused. 2147483648 is one more than std::int32_t can hold and gives the
// same message as letters do.
INSTANTIATE_TEST_SUITE_P(
    Table, CursorConversionTest,
    testing::Values(Case{"Empty", "", 0, 0, ""}, Case{"NoHash", "12", 0, 0, ""},
                    Case{"OneField", "12#", 0, 0, ""}, Case{"Raised", "12#a#b#", 0, 12, ""},
                    Case{"TailDropped", "12#a#b", 0, 12, ""},
                    Case{"EmptyLine", "12##b#", 0, 12, ""}, Case{"SmallerKept", "5#x#", 7, 7, ""},
                    Case{"Negative", "-3#x#", 0, 0, ""}, Case{"LeadingSpace", " 12#x#", 0, 12, ""},
                    Case{"PlusSign", "+12#x#", 0, 12, ""}, Case{"Hexadecimal", "$1F#x#", 0, 31, ""},
                    Case{"TrailingSpace", "12 #x#", 0, 0, "'12 ' is not a valid integer value"},
                    Case{"Letters", "abc#x#", 0, 0, "'abc' is not a valid integer value"},
                    Case{"EmptySerial", "#x#", 0, 0, "'' is not a valid integer value"},
                    Case{"OutOfRange", "2147483648#x#", 0, 0,
                         "'2147483648' is not a valid integer value"}),
    [](const auto& i) { return std::string(i.param.name); });

} // namespace
