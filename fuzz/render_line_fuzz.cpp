// The line rule on arbitrary bytes: it must never read past the line, and the operations it
// gives must keep their shape (one leading new-line item, then each text item formatted and
// painted, pictures only after a text item, only known styles and emoticons).
#include "pop/pop_Render.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

class Checker : public pop::TLineSink {
  public:
    enum Last { None, NewLine, Text, Formatted, Painted, Picture };
    Last last = None;
    std::size_t texts = 0;
    void AddTextNL(const pop::Bytes& t, int y) override {
        Expect(last == None && t == " " && y == 0);
        last = NewLine;
    }
    void AddText(const pop::Bytes& t, int y) override {
        Expect((last == Painted || last == Picture || (last == Formatted && texts == 0)) &&
               !t.empty() && t.back() == ' ' && (y == 0 || y == 6 || y == 7));
        last = Text;
        ++texts;
    }
    void AddPicture(int k) override {
        Expect(last == Painted && k >= 0 && k <= 9);
        last = Picture;
    }
    void Format() override {
        Expect(last == NewLine || last == Text);
        last = Formatted;
    }
    void Paint() override {
        Expect(last == Formatted && texts > 0);
        last = Painted;
    }
    static void Expect(bool ok) {
        if (!ok)
            std::abort();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    const std::string copy = line;
    Checker c;
    pop::RenderLineTo(line, c);
    std::size_t codes = 0;
    for (std::size_t p = 0; p < line.size(); ++p) {
        if (line[p] == pop::StyleCode)
            ++codes;
        else if (line[p] == pop::PictureCode) {
            ++codes;
            ++p; // its selector is never a code
        }
    }
    Checker::Expect(c.texts == codes); // one text item for each code
    Checker::Expect(line.empty() == (c.last == Checker::None));
    Checker::Expect(line == copy);
    return 0;
}
