/*
 * Checks how a server reply is cut into fields at each '#' and how a poll cursor follows the
 * serial in the first field. The tests are table-driven: a row holds a reply and what must come of
 * it, and the parameterised suites pass it to SplitFields or AdvanceCursor. Field lists are
 * compared as the text Show makes of them, so a failure prints both lists. The cursor rows go
 * through SplitFields first, so they rest on the splitting rules tested before them.
 */
#include "Cases.h"
#include "protocol/Protocol.h"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace protocol;

namespace {

using Fields = std::vector<Bytes>;

// The separator goes in front of each field but the first, so an empty list gives "[]" and two
// fields have a single ", " between them.
std::string Show(const Fields& f) {
    std::string out = "[";
    for (std::size_t i = 0; i < f.size(); ++i)
        out += (i ? ", " : "") + Visible(f[i]);
    return out + "]";
}

struct SplitCase {
    const char* name;
    Bytes reply;
    Fields fields;
};
void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << c.name << ": " << Visible(c.reply);
}

class SplitFieldsTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitFieldsTest, HashEndedFields) {
    EXPECT_EQ(Show(SplitFields(GetParam().reply)), Show(GetParam().fields));
}

// The target list is emptied first: nothing of an earlier reply survives.
TEST_P(SplitFieldsTest, ReplacesWhatTheListHeld) {
    // Three old entries are more than a row such as OneField yields, so overwriting slots without
    // shrinking the list would leave leftovers that show here.
    Fields list{"old", "entries", "here"};
    SplitFields(GetParam().reply, list);
    EXPECT_EQ(Show(list), Show(GetParam().fields));
}

// A field exists only once its '#' has come: "12#a#b" gives 12 and a, and "12" alone gives
// nothing. A '#' with nothing before it still ends an empty field, so "##" gives two. The NUL row
// passes explicit lengths because a plain literal would be cut at its first NUL.
INSTANTIATE_TEST_SUITE_P(
    Table, SplitFieldsTest,
    testing::Values(SplitCase{"Empty", "", {}}, SplitCase{"NoHash", "12", {}},
                    SplitCase{"OneField", "12#", {"12"}},
                    SplitCase{"SerialAndTwoLines", "12#a#b#", {"12", "a", "b"}},
                    SplitCase{"TailDropped", "12#a#b", {"12", "a"}},
                    SplitCase{"EmptyLineBetween", "12##b#", {"12", "", "b"}},
                    SplitCase{"LoneHash", "#", {""}}, SplitCase{"TwoHashes", "##", {"", ""}},
                    SplitCase{"EmptySerial", "#x#", {"", "x"}},
                    SplitCase{"SpacesKept", " 12 # a #", {" 12 ", " a "}},
                    SplitCase{"NulAndHighBytes",
                              Bytes("1\0#\xE7\xB0\xFF\0#", 8),
                              {Bytes("1\0", 2), Bytes("\xE7\xB0\xFF\0", 4)}},
                    SplitCase{"LongField", Bytes(100000, 'x') + "#", {Bytes(100000, 'x')}}),
    CaseName<SplitCase>);

// A bound on the fields: the first ones are taken whole, the rest of the reply is dropped.
struct BoundedSplitCase {
    const char* name;
    Bytes reply;
    // Zero is a valid bound: no field is taken, yet the old entries must still go.
    std::size_t maxFields;
    Fields fields;
};
void PrintTo(const BoundedSplitCase& c, std::ostream* os) {
    *os << c.name << ": " << Visible(c.reply) << " at most " << c.maxFields;
}

class BoundedSplitTest : public testing::TestWithParam<BoundedSplitCase> {};

TEST_P(BoundedSplitTest, TakesTheFirstFieldsOnly) {
    // Five old entries exceed the largest bound in the table, 3, so a list that was not emptied
    // cannot pass.
    Fields list{"old", "entries", "here", "and", "more"};
    SplitFields(GetParam().reply, list, GetParam().maxFields);
    EXPECT_EQ(Show(list), Show(GetParam().fields));
}

// Empty fields use up the bound like others: "####" at most 2 gives two empty ones. Room left
// under the bound does not rescue an unfinished tail: "a#b" at most 3 gives a alone.
INSTANTIATE_TEST_SUITE_P(
    Table, BoundedSplitTest,
    testing::Values(BoundedSplitCase{"NoneAllowed", "a#b#", 0, {}},
                    BoundedSplitCase{"UnderTheBound", "a#b#", 3, {"a", "b"}},
                    BoundedSplitCase{"AtTheBound", "a#b#c#", 3, {"a", "b", "c"}},
                    BoundedSplitCase{"PastTheBound", "a#b#c#d#", 3, {"a", "b", "c"}},
                    BoundedSplitCase{"EmptyFieldsCount", "####", 2, {"", ""}},
                    BoundedSplitCase{"TailStillDropped", "a#b", 3, {"a"}}),
    CaseName<BoundedSplitCase>);

// Stands in for the class library's conversion: the digits it accepts, an error otherwise.
std::int32_t StubToInt(const Bytes& s) {
    // " 12" is listed and "12 " is not, so a leading space converts and a trailing one throws; two
    // cursor rows depend on that difference.
    static const std::pair<const char*, std::int32_t> known[] = {
        {"12", 12}, {"5", 5}, {"-3", -3}, {" 12", 12}, {"7", 7}, {"2147483647", 2147483647}};
    for (const auto& [text, value] : known)
        if (s == text)
            return value;
    throw std::invalid_argument("'" + s + "' is not a valid integer value");
}

struct CursorCase {
    const char* name;
    Bytes reply;
    std::int32_t before;
    std::int32_t after;
    // When set, the conversion's exception must reach the caller and the cursor must stay at its
    // old value.
    bool conversionFails;
};
void PrintTo(const CursorCase& c, std::ostream* os) {
    *os << c.name << ": " << Visible(c.reply) << " at " << c.before;
}

class AdvanceCursorTest : public testing::TestWithParam<CursorCase> {};

TEST_P(AdvanceCursorTest, RaisesOnlyOnGreaterSerialWithItems) {
    const CursorCase& c = GetParam();
    std::int32_t cursor = c.before;
    // Wrapped in a lambda so that the same call can stand in either expectation below.
    auto run = [&] { AdvanceCursor(cursor, SplitFields(c.reply), StubToInt); };
    if (c.conversionFails)
        EXPECT_THROW(run(), std::invalid_argument);
    else
        EXPECT_NO_THROW(run());
    // Checked on both paths, so a conversion that throws must not have touched the cursor.
    EXPECT_EQ(cursor, c.after);
}

// The serial is converted only when at least one item follows it: "abc#" passes quietly, while
// "abc#x#" throws. An empty item counts, so "12##" moves the cursor from 0 to 12. Only a strictly
// greater serial moves it: at 7, both 5 and 7 leave it at 7.
INSTANTIATE_TEST_SUITE_P(
    Table, AdvanceCursorTest,
    testing::Values(CursorCase{"EmptyBody", "", 0, 0, false},
                    CursorCase{"NoHash", "12", 0, 0, false},
                    CursorCase{"SingleFieldChangesNothing", "12#", 0, 0, false},
                    CursorCase{"SingleBadFieldNotConverted", "abc#", 0, 0, false},
                    CursorCase{"SerialWithItems", "12#a#b#", 0, 12, false},
                    CursorCase{"TailDroppedStillRaises", "12#a#b", 0, 12, false},
                    CursorCase{"EmptyItemCounts", "12##", 0, 12, false},
                    CursorCase{"SmallerSerialKeepsCursor", "5#x#", 7, 7, false},
                    CursorCase{"EqualSerialKeepsCursor", "7#x#", 7, 7, false},
                    CursorCase{"NegativeSerial", "-3#x#", 0, 0, false},
                    CursorCase{"LeadingSpace", " 12#x#", 0, 12, false},
                    CursorCase{"MaximumSerial", "2147483647#x#", 12, 2147483647, false},
                    CursorCase{"TrailingSpaceFails", "12 #x#", 3, 3, true},
                    CursorCase{"LettersFail", "abc#x#", 3, 3, true},
                    CursorCase{"EmptySerialFails", "#x#", 3, 3, true}),
    CaseName<CursorCase>);

} // namespace
