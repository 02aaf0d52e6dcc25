#pragma once
// The system's texts are single-byte Latin-1 strings. They stay bytes end to end and are
// converted only where they meet a widget or the operating system.
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

using AnsiString = std::string;

// Widget boundary: Latin-1 bytes to and from Qt's UTF-16 strings. A character above U+00FF
// typed into a widget becomes '?'.
QString ToQt(const AnsiString& s);
AnsiString FromQt(const QString& s);

AnsiString IntToStr(std::int64_t v);

// The class library's text-to-integer conversion: leading spaces skipped, optional sign,
// "$", "x", "X", "0x" or "0X" for hexadecimal, signed 32-bit range. Raises EConvertError
// "'%s' is not a valid integer value" otherwise.
std::int32_t StrToInt(const AnsiString& s);

// Replaces every occurrence of one byte by another.
AnsiString ReplaceByte(AnsiString s, char from, char to);

// Command-line arguments by position, read whole; n = 0 is the program. A missing one is "".
int ParamCount();
AnsiString ParamStr(int n);
// Set from main(); tests may set their own vector.
void SetCommandLine(int argc, char** argv);
void SetCommandLine(const std::vector<AnsiString>& args);
