/*
 * Converts between Latin-1 byte strings, Qt strings and integers, and holds the program's
 * arguments. The arguments live in one static vector: SetCommandLine replaces it whole, and
 * ParamCount and ParamStr read it. Until it has been set, the count is 0 and each position reads
 * as an empty string.
 */
#include "ui/Text.h"

#include "ui/Exceptions.h"

#include <QStringDecoder>
#include <climits>

QString ToQt(const AnsiString& s) {
    // The length is passed along so that zero bytes inside the text survive.
    return QString::fromLatin1(s.data(), qsizetype(s.size()));
}

AnsiString FromQt(const QString& s) {
    AnsiString out;
    out.reserve(size_t(s.size()));
    for (QChar c : s)
        out.push_back(c.unicode() <= 0xFF ? char(c.unicode()) : '?');
    return out;
}

AnsiString IntToStr(std::int64_t v) {
    return std::to_string(v);
}

std::int32_t StrToInt(const AnsiString& s) {
    auto fail = [&s]() -> std::int32_t {
        throw EConvertError("'" + s + "' is not a valid integer value");
    };
    size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
        negative = s[i] == '-';
        ++i;
    }
    bool hex = false;
    if (i < s.size() && (s[i] == '$' || s[i] == 'x' || s[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    // Input without digits ends here, such as "", "-", "$" or "0x".
    if (i == s.size())
        return fail();
    // Accumulate in 64 bits and stop as soon as the magnitude leaves the 32-bit range.
    const std::int64_t limit = negative ? std::int64_t(INT32_MAX) + 1 : INT32_MAX;
    // The minus sign raises the limit by one: "-2147483648" passes and "2147483648" fails.
    // "$FFFFFFFF" fails as well; it does not wrap round to -1.
    std::int64_t value = 0;
    for (; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return fail();
        // The value was within the limit before this step, so one more digit cannot overflow 64
        // bits.
        value = value * (hex ? 16 : 10) + digit;
        if (value > limit)
            return fail();
    }
    return std::int32_t(negative ? -value : value);
}

AnsiString ReplaceByte(AnsiString s, char from, char to) {
    for (char& c : s)
        if (c == from)
            c = to;
    return s;
}

namespace {
std::vector<AnsiString>& CommandLine() {
    static std::vector<AnsiString> args;
    return args;
}
} // namespace

int ParamCount() {
    // Entry 0 is the program and is not counted; the empty case is split off so that the result
    // does not become -1.
    return CommandLine().empty() ? 0 : int(CommandLine().size()) - 1;
}

AnsiString ParamStr(int n) {
    const auto& args = CommandLine();
    if (n < 0 || n >= int(args.size()))
        return {};
    return args[size_t(n)];
}

namespace {
// Operating-system boundary: arguments arrive as UTF-8 (StartProgram writes them so, whatever
// the locale); a byte sequence that is no valid UTF-8 is taken as Latin-1 bytes as it stands.
AnsiString ArgumentFromSystem(const char* arg) {
    const QByteArray bytes(arg ? arg : "");
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8.decode(bytes);
    // The error state is known only once decode has run, so this test has to follow it.
    if (utf8.hasError())
        return AnsiString(bytes.constData(), size_t(bytes.size()));
    return FromQt(decoded);
}
} // namespace

void SetCommandLine(int argc, char** argv) {
    std::vector<AnsiString> args;
    for (int i = 0; i < argc; ++i)
        args.push_back(ArgumentFromSystem(argv[i]));
    CommandLine() = std::move(args);
}

void SetCommandLine(const std::vector<AnsiString>& args) {
    CommandLine() = args;
}
