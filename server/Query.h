#pragma once
// Request target parsing for the server: path and query split, percent-decoding. Kept free of
// the HTTP library so the fuzz target and the tests link it alone.
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vocello::server {

// Decodes %XX escapes (either case of hex digit). Every other byte, '+' included, stands for
// itself: the clients encode values byte by byte and never write '+' for a space.
// Returns nothing when a '%' is not followed by two hex digits.
std::optional<std::string> PercentDecode(std::string_view in);

struct Target {
    std::string path;                          // raw, undecoded
    std::map<std::string, std::string> params; // decoded names and values, bytes
};

enum class TargetError { None, BadEncoding, DuplicateParameter, TooManyParameters };

// The scripts take at most three parameters; a request may carry a few more, not hundreds.
inline constexpr size_t kMaxParameters = 64;

// Splits "path?a=1&b=2". Empty segments are skipped; a segment without '=' is a name with an
// empty value. A name given twice is an error: the scripts take each parameter once. More than
// kMaxParameters parameters is an error.
TargetError ParseTarget(std::string_view raw, Target& out);

} // namespace vocello::server
