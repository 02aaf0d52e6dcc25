#pragma once
// What both programs say to the server, free of any widget.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace protocol {

using Bytes = std::string; // single-byte Latin-1 text
using Params = std::vector<std::pair<Bytes, Bytes>>;

// RFC 3986 percent-encoding, byte by byte: letters, digits, "-._~" stay, every other byte
// becomes "%" and two upper-case hexadecimal digits.
Bytes PercentEncode(const Bytes& value);

// base + script + ("?" name=value joined by "&", each value percent-encoded) when params
// are given.
Bytes BuildRequest(const Bytes& base, const Bytes& script, const Params& params);

// The same with the line text substitution applied to every part before encoding.
Bytes BuildSendRequest(const Bytes& base, const Bytes& script, const Params& params);

// Sending: every space becomes 0xE7, then every "+" becomes 0xB0.
Bytes SubstituteForSend(Bytes s);
// Receiving: every 0xE7 becomes a space, then every 0xB0 a "+".
Bytes UndoSubstitution(Bytes s);

// "#"-ended fields; text after the last "#" is dropped; "##" gives an empty field. At most
// maxFields are taken, the first ones; the rest of the reply is not looked at.
void SplitFields(const Bytes& reply, std::vector<Bytes>& out,
                 std::size_t maxFields = std::size_t(-1));
std::vector<Bytes> SplitFields(const Bytes& reply);

// The serial cursor rule: with more than one field, the first field converted (by the
// conversion `toInt`, which may throw) raises the cursor when greater.
template <class ToInt>
void AdvanceCursor(std::int32_t& cursor, const std::vector<Bytes>& fields, ToInt toInt) {
    if (fields.size() < 2)
        return;
    std::int32_t serial = toInt(fields[0]);
    if (serial > cursor)
        cursor = serial;
}

} // namespace protocol
