// Replies come off the network: the field splitting and the HTTP reply reader must take any
// bytes. Checks: the fields put back together give the reply up to its last "#", and the
// reader gives the same result whatever the split of the bytes into reads.
#include "net/HttpReply.h"
#include "protocol/Protocol.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string reply(reinterpret_cast<const char*>(data), size);

    std::string joined;
    for (const std::string& f : protocol::SplitFields(reply))
        joined += f + "#";
    const std::size_t last = reply.rfind('#');
    if (joined != (last == std::string::npos ? std::string() : reply.substr(0, last + 1)))
        std::abort();

    constexpr qint64 limit = 4096;
    net::HttpReplyReader whole(limit), inSteps(limit);
    whole.Feed(reply.data(), qsizetype(size));
    whole.Close();
    // The first byte picks the read size for the second reader.
    const qsizetype step = size ? 1 + data[0] % 13 : 1;
    for (qsizetype i = 0; i < qsizetype(size); i += step)
        inSteps.Feed(reply.data() + i, std::min<qsizetype>(step, qsizetype(size) - i));
    inSteps.Close();
    if (whole.state() != inSteps.state() || whole.Body() != inSteps.Body() ||
        qint64(whole.Body().size()) > limit)
        std::abort();
    return 0;
}
