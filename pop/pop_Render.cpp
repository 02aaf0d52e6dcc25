#include "pop/pop_Render.h"

namespace pop {

int StyleForSelector(char selector, int current) {
    switch (selector) {
    case '0':
        return 0;
    case '1':
        return 6;
    case '2':
        return 7;
    default:
        return current;
    }
}

int PictureForSelector(char selector) {
    // Selectors "1" to "9" and "0" in the order the picture buttons show them.
    static constexpr int byDigit[10] = {8, 9, 2, 3, 4, 5, 6, 7, 0, 1};
    if (selector < '0' || selector > '9')
        return -1;
    return byDigit[selector - '0'];
}

void RenderLineTo(const Bytes& line, TLineSink& sink) {
    const std::size_t n = line.size();
    if (n == 0)
        return;
    sink.AddTextNL(" ", 0);
    sink.Format();

    int style = 0;
    std::size_t s = 0; // where the pending run begins (0-based)
    std::size_t p = 0;

    // The run up to the code at p, followed by one space, in the current style.
    auto AddPendingRun = [&] {
        Bytes run = s < p ? line.substr(s, p - s) : Bytes();
        sink.AddText(run + " ", style);
        sink.Format();
        sink.Paint();
        s = p + 2;
    };
    auto AddPictureForDigit = [&](char digit, char selector) {
        if (digit == selector)
            sink.AddPicture(PictureForSelector(digit));
    };

    while (p < n) {
        const bool hasSelector = p + 1 < n;
        const char selector = hasSelector ? line[p + 1] : '\0';
        if (line[p] == StyleCode) {
            if (hasSelector)
                style = StyleForSelector(selector, style);
            AddPendingRun();
            p += 1; // the selector may itself start a code
        } else if (line[p] == PictureCode) {
            AddPendingRun();
            if (hasSelector)
                for (char digit : {'1', '2', '3', '4', '5', '6', '7', '8', '9', '0'})
                    AddPictureForDigit(digit, selector);
            p += 2; // the selector is never a code
        } else {
            p += 1;
        }
    }
}

} // namespace pop
