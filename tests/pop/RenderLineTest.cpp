// The line rule as a sequence of view operations, recorded through a sink.
#include "pop/pop_Render.h"

#include <gtest/gtest.h>

namespace {

// Writes each operation as N(«t»,y) S(«t»,y) P(k) F D, joined by blanks.
class Recorder : public pop::TLineSink {
  public:
    // Grows across calls and is cleared nowhere here, so one recorder fed two lines holds both
    // sequences in order.
    std::string ops;
    void AddTextNL(const pop::Bytes& t, int y) override {
        Add("N(«" + t + "»," + std::to_string(y) + ")");
    }
    void AddText(const pop::Bytes& t, int y) override {
        Add("S(«" + t + "»," + std::to_string(y) + ")");
    }
    void AddPicture(int k) override { Add("P(" + std::to_string(k) + ")"); }
    void Format() override { Add("F"); }
    void Paint() override { Add("D"); }

  private:
    // The blank goes in only before a second or later item, so a sink that receives nothing leaves
    // an empty string to compare with.
    void Add(const std::string& op) { ops += (ops.empty() ? "" : " ") + op; }
};

// Latin-1 "§" and "£" as the single bytes the lines carry.
const std::string S = "\xA7";
const std::string L = "\xA3";
// One blank in style 0 on a new line, then a Format with no Paint after it.
const std::string Lead = "N(« »,0) F";

struct Case {
    const char* name;
    std::string line;
    std::string ops; // after the leading item, which every non-empty line gets
};

std::ostream& operator<<(std::ostream& os, const Case& c) {
    return os << c.name;
}

class RenderLineTest : public testing::TestWithParam<Case> {};

TEST_P(RenderLineTest, GivesTheseViewOperations) {
    const Case& c = GetParam();
    const std::string before = c.line;
    Recorder r;
    pop::RenderLineTo(c.line, r);
    // Three outcomes: an empty line gives nothing at all, a line with no shown run gives Lead
    // alone without a trailing blank, and otherwise the case's operations follow Lead after one
    // blank.
    const std::string expected = c.line.empty() ? "" : (c.ops.empty() ? Lead : Lead + " " + c.ops);
    EXPECT_EQ(r.ops, expected);
    EXPECT_EQ(c.line, before);
}

// A code ends the run before it, which is shown with a blank appended and then formatted and
// painted. In "ab§1: ciao§0" the §1 shows "ab " in style 6 and the §0 shows ": ciao " in style 0.
// Selector 2 gives style 7, and other selectors keep the current style. A £ shows its run in the
// current style before adding a picture: £1 adds 9, £8 adds 0, £9 adds 1 and £0 adds 8. After § a
// second § still counts as a code, while £ consumes whatever byte follows it.
const Case cases[] = {
    {"StyleCodesColourTheRunBefore", "ab" + S + "1: ciao" + S + "0",
     "S(«ab »,6) F D S(«: ciao »,0) F D"},
    {"TypedTextWithPictureButtonCodes", "ciao" + S + "0" + L + "1",
     "S(«ciao »,0) F D S(« »,0) F D P(9)"},
    {"PictureRunKeepsCurrentStyle", "a" + S + "2b" + L + "4c" + S + "0",
     "S(«a »,7) F D S(«b »,7) F D P(4) S(«c »,0) F D"},
    {"EmptyLineAddsNothing", "", ""},
    {"LineWithoutCodeShowsNoText", "hello world", ""},
    {"StyleCodeAtStartColoursOnlyItsEmptyRun", S + "1ab" + S + "0", "S(« »,6) F D S(«ab »,0) F D"},
    {"UnknownStyleSelectorKeepsStyle", "x" + S + "3y" + S + "0", "S(«x »,0) F D S(«y »,0) F D"},
    {"LetterStyleSelectorKeepsStyle", "x" + S + "2y" + S + "zw" + S + "0",
     "S(«x »,7) F D S(«y »,7) F D S(«w »,0) F D"},
    {"SpaceStyleSelectorKeepsStyle", "x" + S + " y" + S + "0", "S(«x »,0) F D S(«y »,0) F D"},
    {"StyleSelectorIsItselfACode", S + S + "1", "S(« »,0) F D S(« »,6) F D"},
    {"StyleSelectorPoundIsAPictureCode", S + L + "5", "S(« »,0) F D S(« »,0) F D P(5)"},
    {"PictureSelectorIsNeverACode", L + S + "1x", "S(« »,0) F D"},
    {"StyleCodeInLastPosition", "a" + S, "S(«a »,0) F D"},
    {"PictureCodeInLastPosition", "a" + L, "S(«a »,0) F D"},
    {"UnknownPictureSelectorAddsNoPicture", "a" + L + "xb" + S + "0",
     "S(«a »,0) F D S(«b »,0) F D"},
    {"EveryPictureSelector",
     L + "1" + L + "2" + L + "3" + L + "4" + L + "5" + L + "6" + L + "7" + L + "8" + L + "9" + L +
         "0",
     "S(« »,0) F D P(9) S(« »,0) F D P(2) S(« »,0) F D P(3) S(« »,0) F D P(4) "
     "S(« »,0) F D P(5) S(« »,0) F D P(6) S(« »,0) F D P(7) S(« »,0) F D P(0) "
     "S(« »,0) F D P(1) S(« »,0) F D P(8)"},
    {"TextAfterLastCodeIsDropped", "a" + S + "0tail", "S(«a »,0) F D"},
    {"StyleDoesNotCarryAcrossLines", "b" + S + "9", "S(«b »,0) F D"},
    {"NulBytesAreTextAndSelectNothing", std::string("a\0b", 3) + S + '\0' + "c" + S + "1",
     std::string("S(«a") + '\0' + "b »,0) F D S(«c »,6) F D"},
    {"HighBytesAreText", "\xE8 caf\xE9" + S + "1", "S(«\xE8 caf\xE9 »,6) F D"},
};

INSTANTIATE_TEST_SUITE_P(Lines, RenderLineTest, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& i) { return i.param.name; });

// Each line starts from style 0 whatever the line before it reached.
TEST(RenderLineSequence, StyleReachedAtEndDoesNotCarryIntoNextLine) {
    // The selector 9 is unknown and keeps the current style, so the second line shows in 0 if each
    // line starts afresh and would show in 7 if the first line's §2 carried over.
    Recorder r;
    pop::RenderLineTo("a" + S + "2", r);
    pop::RenderLineTo("b" + S + "9", r);
    EXPECT_EQ(r.ops, Lead + " S(«a »,7) F D " + Lead + " S(«b »,0) F D");
}

} // namespace
