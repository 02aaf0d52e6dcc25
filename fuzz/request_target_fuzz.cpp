// libFuzzer target: the server's request target parsing, percent-decoding and the checks the
// scripts apply to the decoded values. Any input must parse or fail cleanly.
#include "server/Query.h"
#include "server/RequestLog.h"
#include "server/Rules.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace vocello::server;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view raw(reinterpret_cast<const char*>(data), size);
    Target t;
    TargetError e = ParseTarget(raw, t);
    if (e == TargetError::None) {
        if (t.params.size() > kMaxParameters)
            std::abort();
        // The path is the raw text before the first '?'.
        if (t.path != raw.substr(0, raw.find('?')))
            std::abort();
        for (const auto& [name, value] : t.params) {
            CheckName(value);
            ValidCommandWord(value);
            ParseSerial(value);
            std::string undone = UndoSubstitution(value);
            if (undone.size() != value.size())
                std::abort();
            if (ReplaceHashes(value).find('#') != std::string::npos)
                std::abort();
            FormatLine(name, value, value.size() % 2 == 0);
            RoomKey(name, value);
        }
    }
    // Decoding never yields more bytes than it was given.
    if (auto d = PercentDecode(raw); d && d->size() > size)
        std::abort();
    // The logged form never carries a password value or an unprintable byte.
    std::string logged = LoggableTarget(raw);
    for (unsigned char c : logged)
        if (c <= 0x20 || c >= 0x7F)
            std::abort();
    return 0;
}
