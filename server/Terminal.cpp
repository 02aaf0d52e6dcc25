/*
 * Reads a password line and converts text between the locale's encoding and Latin-1. InitLocale
 * sets g_utf8, which LocaleToLatin1 and Latin1ToLocale consult; until then it is false and they
 * pass bytes through unchanged. ReadPassword picks hidden or plain reading, then checks and
 * converts the line, so callers get Latin-1 bytes.
 */
#include "server/Terminal.h"

#include <clocale>
#include <cstdio>
#include <cstring>
#include <langinfo.h>
#include <termios.h>
#include <unistd.h>

namespace vocello::server {

namespace {
bool g_utf8 = false;

// One line without its end; nothing at end of input before any byte.
std::optional<std::string> ReadLine(FILE* in) {
    std::string line;
    int c;
    bool any = false;
    while ((c = std::fgetc(in)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        line.push_back(static_cast<char>(c));
    }
    if (!any)
        return std::nullopt;
    // Input with CRLF ends: "abc\r\n" gives "abc". A bare newline gives an empty string and not
    // nothing, which lets ReadPassword tell an empty password from missing input.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

// The prompt goes to stderr, which keeps standard output free for results. If the terminal
// settings cannot be read, they are neither changed nor restored.
std::optional<std::string> ReadHidden(const std::string& prompt) {
    std::fprintf(stderr, "%s", prompt.c_str());
    std::fflush(stderr);
    termios saved{};
    bool restore = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (restore) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // Still echoes the Enter key, so the next output starts on a new line. TCSAFLUSH below
        // also drops whatever was typed before the prompt.
        quiet.c_lflag |= ECHONL;
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    auto line = ReadLine(stdin);
    if (restore)
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    return line;
}
} // namespace

// Only the character type category is taken from the environment; number formats and the like stay
// as in the C locale.
void InitLocale() {
    std::setlocale(LC_CTYPE, "");
    g_utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

// Example: é is C3 A9 in UTF-8; (C3 & 03) << 6 is C0, A9 & 3F is 29, together E9. The euro sign
// starts with E2 and gives nothing, as does a lead byte at the end of the text.
std::optional<std::string> LocaleToLatin1(const std::string& s) {
    if (!g_utf8)
        return s;
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < s.size() &&
                   (static_cast<unsigned char>(s[i + 1]) & 0xC0) == 0x80) {
            // U+0080..U+00FF, the whole of Latin-1 above ASCII, is exactly these two leads.
            out.push_back(static_cast<char>(((c & 0x03) << 6) |
                                            (static_cast<unsigned char>(s[i + 1]) & 0x3F)));
            ++i;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

// The reverse split: E9 becomes C0 | 3 = C3 and 80 | 29 = A9. The loop variable is unsigned, so
// bytes from 80 up do not turn negative before the shift.
std::string Latin1ToUtf8(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::string Latin1ToLocale(const std::string& s) {
    return g_utf8 ? Latin1ToUtf8(s) : s;
}

std::optional<std::string> ReadPassword(const std::string& prompt, bool confirm,
                                        std::string& error) {
    std::optional<std::string> first;
    if (isatty(STDIN_FILENO)) {
        first = ReadHidden(prompt);
        if (first && confirm) {
            auto again = ReadHidden("Again: ");
            if (!again || *again != *first) {
                error = "the two passwords differ";
                return std::nullopt;
            }
        }
    } else {
        // Piped input is read once, without a prompt, even when confirm is set.
        first = ReadLine(stdin);
    }
    if (!first) {
        error = "no password on standard input";
        return std::nullopt;
    }
    if (first->empty()) {
        error = "the password is empty";
        return std::nullopt;
    }
    auto latin1 = LocaleToLatin1(*first);
    if (!latin1) {
        error = "the password holds a character outside Latin-1";
        return std::nullopt;
    }
    // Measured after the conversion: 200 letters é are 400 bytes in UTF-8 but count as 200 here.
    if (latin1->size() > 256) {
        error = "the password is longer than 256 bytes";
        return std::nullopt;
    }
    return latin1;
}

} // namespace vocello::server
