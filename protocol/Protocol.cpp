#include "protocol/Protocol.h"

#include <algorithm>
#include <cstring>

namespace protocol {

namespace {

bool Unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

constexpr char kSendSpace = '\xE7';
constexpr char kSendPlus = '\xB0';

// Sizes the output once, then writes into it: the encoding runs on every request.
void AppendEncoded(Bytes& out, const Bytes& value) {
    static constexpr char hex[] = "0123456789ABCDEF";
    // A reserved byte grows from one to three, so it adds two: "a b" needs 3 + 2 = 5 bytes for
    // "a%20b".
    std::size_t extra = 0;
    for (unsigned char c : value)
        extra += Unreserved(c) ? 0 : 2;
    std::size_t at = out.size();
    out.resize(at + value.size() + extra);
    char* p = out.data() + at;
    for (unsigned char c : value) {
        if (Unreserved(c)) {
            *p++ = static_cast<char>(c);
        } else {
            *p++ = '%';
            *p++ = hex[c >> 4];
            *p++ = hex[c & 0x0F];
        }
    }
}

} // namespace

Bytes PercentEncode(const Bytes& value) {
    Bytes out;
    out.reserve(value.size() * 3);
    AppendEncoded(out, value);
    return out;
}

Bytes BuildRequest(const Bytes& base, const Bytes& script, const Params& params) {
    Bytes out;
    // An upper bound: two bytes per parameter for the separator and "=", and values as if every
    // byte were encoded, so the appends below stay within one allocation.
    std::size_t size = base.size() + script.size() + 1;
    for (const auto& [name, value] : params)
        size += name.size() + 2 + value.size() * 3;
    out.reserve(size);
    out += base;
    out += script;
    bool first = true;
    for (const auto& [name, value] : params) {
        out += first ? '?' : '&';
        first = false;
        out += name;
        out += '=';
        AppendEncoded(out, value);
    }
    return out;
}

Bytes BuildSendRequest(const Bytes& base, const Bytes& script, const Params& params) {
    Params substituted;
    substituted.reserve(params.size());
    // The substitution comes before encoding, so a value "a b+c" goes out as "a%E7b%B0c", without
    // %20 or %2B.
    for (const auto& [name, value] : params)
        substituted.emplace_back(SubstituteForSend(name), SubstituteForSend(value));
    return BuildRequest(SubstituteForSend(base), SubstituteForSend(script), substituted);
}

Bytes SubstituteForSend(Bytes s) {
    std::replace(s.begin(), s.end(), ' ', kSendSpace);
    std::replace(s.begin(), s.end(), '+', kSendPlus);
    return s;
}

Bytes UndoSubstitution(Bytes s) {
    std::replace(s.begin(), s.end(), kSendSpace, ' ');
    std::replace(s.begin(), s.end(), kSendPlus, '+');
    return s;
}

void SplitFields(const Bytes& reply, std::vector<Bytes>& out, std::size_t maxFields) {
    // The entries already in the list are overwritten in place, so a list reused poll after
    // poll keeps its storage instead of allocating every field again.
    std::size_t n = 0;
    const char* p = reply.data();
    const char* const end = p + reply.size();
    while (n < maxFields) {
        const char* hash = static_cast<const char*>(std::memchr(p, '#', std::size_t(end - p)));
        if (!hash)
            break;
        if (n < out.size())
            out[n].assign(p, hash);
        else
            out.emplace_back(p, hash);
        ++n;
        p = hash + 1;
    }
    out.resize(n);
}

std::vector<Bytes> SplitFields(const Bytes& reply) {
    std::vector<Bytes> out;
    SplitFields(reply, out);
    return out;
}

} // namespace protocol
