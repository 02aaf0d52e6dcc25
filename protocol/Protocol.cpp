#include "protocol/Protocol.h"

#include <algorithm>

namespace protocol {

namespace {

bool Unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

constexpr char kSendSpace = '\xE7';
constexpr char kSendPlus = '\xB0';

void AppendEncoded(Bytes& out, const Bytes& value) {
    static constexpr char hex[] = "0123456789ABCDEF";
    for (unsigned char c : value) {
        if (Unreserved(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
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

void SplitFields(const Bytes& reply, std::vector<Bytes>& out) {
    out.clear();
    std::size_t begin = 0;
    for (std::size_t hash = reply.find('#'); hash != Bytes::npos; hash = reply.find('#', begin)) {
        out.emplace_back(reply, begin, hash - begin);
        begin = hash + 1;
    }
}

std::vector<Bytes> SplitFields(const Bytes& reply) {
    std::vector<Bytes> out;
    SplitFields(reply, out);
    return out;
}

} // namespace protocol
