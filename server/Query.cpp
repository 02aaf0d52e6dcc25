/*
 * Splits a raw request target at the first '?' and cuts the rest into parameters, decoding names
 * and values only after the cuts, so an encoded & or = stays part of the text it is in.
 * ParseTarget stops at the first error and leaves in the output what it had read until then.
 */
#include "server/Query.h"

namespace vocello::server {

namespace {
int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
} // namespace

std::optional<std::string> PercentDecode(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out.push_back(in[i]);
            continue;
        }
        // Two more bytes must follow: %41 has size 3, passes and gives 4 * 16 + 1 = 65, an 'A'; %4
        // has size 2 and is refused.
        if (i + 2 >= in.size())
            return std::nullopt;
        int hi = HexValue(in[i + 1]);
        int lo = HexValue(in[i + 2]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return out;
}

TargetError ParseTarget(std::string_view raw, Target& out) {
    out.path.clear();
    out.params.clear();
    size_t q = raw.find('?');
    out.path.assign(raw.substr(0, q));
    if (q == std::string_view::npos)
        return TargetError::None;
    std::string_view query = raw.substr(q + 1);
    while (!query.empty()) {
        size_t amp = query.find('&');
        std::string_view seg = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (seg.empty())
            continue;
        size_t eq = seg.find('=');
        auto name = PercentDecode(seg.substr(0, eq));
        auto value =
            PercentDecode(eq == std::string_view::npos ? std::string_view() : seg.substr(eq + 1));
        if (!name || !value)
            return TargetError::BadEncoding;
        // Checked before the insert, so a 65th parameter is TooManyParameters even when its name
        // is a repeat.
        if (out.params.size() == kMaxParameters)
            return TargetError::TooManyParameters;
        // Names are compared decoded: a=1&%61=2 is a duplicate.
        if (!out.params.emplace(std::move(*name), std::move(*value)).second)
            return TargetError::DuplicateParameter;
    }
    return TargetError::None;
}

} // namespace vocello::server
