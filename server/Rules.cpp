/*
 * Checks names, command words and serials, and builds the conversation keys and text lines that
 * the scripts use. The functions share no mutable state, so threads can call them freely. Text is
 * handled byte by byte, one byte to a character, and the substitutions keep its length.
 */
#include "server/Rules.h"

#include <algorithm>
#include <charconv>

namespace vocello::server {

NameCheck CheckName(std::string_view name) {
    if (name.empty())
        return NameCheck::Empty;
    if (name.size() > kMaxName)
        return NameCheck::TooLong;
    // Unsigned, because where char is signed a byte such as 0xE7 would be negative and pass for a
    // control byte.
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == '#' || c == 0xE7 || c == 0xB0)
            return NameCheck::BadByte;
    }
    if (name == kGlobalRoom)
        return NameCheck::Reserved;
    return NameCheck::Ok;
}

const char* Describe(NameCheck c) {
    switch (c) {
    case NameCheck::Ok:
        return "valid";
    case NameCheck::Empty:
        return "empty name";
    case NameCheck::TooLong:
        return "name longer than 32 bytes";
    case NameCheck::BadByte:
        return "name holds a hash sign, a control byte, 0xE7 or 0xB0";
    case NameCheck::Reserved:
        return "GLOBALE is the global room";
    }
    return "invalid";
}

bool ValidCommandWord(std::string_view word) {
    if (word.empty() || word.size() > kMaxCommandWord)
        return false;
    return std::none_of(word.begin(), word.end(), [](char ch) {
        auto c = static_cast<unsigned char>(ch);
        return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == '#';
    });
}

std::string UndoSubstitution(std::string_view s) {
    std::string out(s);
    std::replace(out.begin(), out.end(), '\xE7', ' ');
    std::replace(out.begin(), out.end(), '\xB0', '+');
    return out;
}

std::string ReplaceHashes(std::string_view s) {
    std::string out(s);
    std::replace(out.begin(), out.end(), '#', kHashStandIn);
    return out;
}

std::string RoomKey(std::string_view a, std::string_view b) {
    if (a == kGlobalRoom || b == kGlobalRoom)
        return std::string(kGlobalRoom);
    // Swaps the views, not the text: (bob, anna) and (anna, bob) both give "anna", 0x01, "bob".
    if (b < a)
        std::swap(a, b);
    std::string key(a);
    key.push_back('\x01');
    key.append(b);
    return key;
}

void AppendLine(std::string& out, std::string_view sender, std::string_view text, bool own) {
    out.append(sender);
    // The literals are split because a hex escape takes every hex digit after it: "\xA71" would be
    // read as one escape.
    out.append(own ? "\xA7"
                     "1: "
                   : "\xA7"
                     "2: ");
    out.append(text);
    out.append("\xA7"
               "0");
}

std::string FormatLine(std::string_view sender, std::string_view text, bool own) {
    std::string line;
    // The 6 is the fixed part: 0xA7, a digit, ':' and a space before the text, 0xA7 and '0' after
    // it.
    line.reserve(sender.size() + text.size() + 6);
    AppendLine(line, sender, text, own);
    return line;
}

std::optional<int32_t> ParseSerial(std::string_view s) {
    // The longest value, "-2147483648", has 11 characters.
    if (s.empty() || s.size() > 11)
        return std::nullopt;
    int32_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // "12x" parses as 12 but stops before the end, and "2147483648" sets the range error; both are
    // refused.
    if (ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return v;
}

} // namespace vocello::server
