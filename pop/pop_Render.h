#pragma once
// How one received line becomes items of the conversation view, free of any widget: the rule
// drives an abstract sink, which the form binds to its view and the tests to a recorder.
#include <string>

namespace pop {

using Bytes = std::string; // single-byte Latin-1 text

// The operations the rule uses, in the view's own terms.
class TLineSink {
  public:
    virtual ~TLineSink() = default;
    virtual void AddTextNL(const Bytes& text, int styleNo) = 0; // starts a new line
    virtual void AddText(const Bytes& text, int styleNo) = 0;   // continues the current line
    virtual void AddPicture(int imageIndex) = 0;                // continues the current line
    virtual void Format() = 0;
    virtual void Paint() = 0;
};

constexpr char StyleCode = '\xA7';   // followed by a style selector
constexpr char PictureCode = '\xA3'; // followed by a picture selector

// The style a style selector chooses; `current` when it chooses none (none: selector 0).
int StyleForSelector(char selector, int current);
// The emoticon a picture selector chooses; -1 when it chooses none.
int PictureForSelector(char selector);

// Appends the items of one line to the sink. An empty line adds nothing; the text after the
// last code is not shown.
void RenderLineTo(const Bytes& line, TLineSink& sink);

} // namespace pop
