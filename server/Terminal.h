#pragma once
// The account commands' side of the terminal: the password from standard input (echo off on
// a terminal) and the conversion between the locale's text and the Latin-1 bytes the clients
// send.
#include <optional>
#include <string>

namespace vocello::server {

// Call once at start-up, before the conversions.
void InitLocale();

// Text in the locale's encoding to Latin-1 bytes; nothing when a character has no Latin-1 form
// or the text is not valid in the locale's encoding.
std::optional<std::string> LocaleToLatin1(const std::string& s);
std::string Latin1ToLocale(const std::string& s);
// Whatever the locale: every byte is a character of U+0000..U+00FF.
std::string Latin1ToUtf8(const std::string& s);

// Reads one password line from standard input. On a terminal: prompt and echo off, asked twice
// when confirm is set. Fills error and returns nothing on failure.
std::optional<std::string> ReadPassword(const std::string& prompt, bool confirm,
                                        std::string& error);

} // namespace vocello::server
