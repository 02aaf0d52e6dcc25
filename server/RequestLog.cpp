/*
 * Appends one line of text per request to a log file. Open has to succeed first; until then Write
 * returns without doing anything. Write builds the whole line in a local string and holds the
 * mutex only for the output, so lines from several threads do not mix. Method and target go
 * through the escaper, which turns spaces and line breaks into %XX, so neither can add a field or
 * a line.
 */
#include "server/RequestLog.h"

#include "server/Query.h"

#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace vocello::server {

RequestLog::~RequestLog() {
    if (file_)
        std::fclose(file_);
}

bool RequestLog::Open(const std::string& path) {
    // The log names who talked to whom: readable by the server's user alone.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // On success the stream owns the descriptor, and the destructor's fclose closes both; on
    // failure the descriptor is still ours to close.
    file_ = ::fdopen(fd, "a");
    if (!file_) {
        ::close(fd);
        return false;
    }
    return true;
}

namespace {
void AppendEscaped(std::string& out, std::string_view s) {
    static const char* hex = "0123456789ABCDEF";
    // Unsigned, so that the shift gives an index from 0 to 15: 0xE7 becomes hex[14] and hex[7],
    // "E7".
    for (unsigned char c : s) {
        if (c > 0x20 && c < 0x7F) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
}
} // namespace

std::string LoggableTarget(std::string_view target) {
    std::string out;
    size_t q = target.find('?');
    AppendEscaped(out, target.substr(0, q));
    if (q == std::string_view::npos)
        return out;
    out.push_back('?');
    std::string_view query = target.substr(q + 1);
    bool first = true;
    // Unlike ParseTarget, this keeps empty segments, so "a=1&&b=2" is logged with both '&' signs.
    while (true) {
        size_t amp = query.find('&');
        std::string_view seg = query.substr(0, amp);
        if (!first)
            out.push_back('&');
        first = false;
        size_t eq = seg.find('=');
        std::string_view name = seg.substr(0, eq);
        // Decoded, so "pas%73" is caught as well; an undecodable name is masked too.
        auto decoded = PercentDecode(name);
        bool secret = !decoded || *decoded == "pass";
        AppendEscaped(out, name);
        if (eq != std::string_view::npos) {
            out.push_back('=');
            if (secret)
                out.append("***");
            else
                AppendEscaped(out, seg.substr(eq + 1));
        }
        if (amp == std::string_view::npos)
            break;
        query = query.substr(amp + 1);
    }
    return out;
}

void RequestLog::Write(const std::string& address, std::string_view method, std::string_view target,
                       int status) {
    if (!file_)
        return;
    char when[32];
    std::time_t t = std::time(nullptr);
    std::tm tm;
    gmtime_r(&t, &tm);
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &tm);
    std::string line = when;
    line.push_back(' ');
    line.append(address);
    line.push_back(' ');
    AppendEscaped(line, method);
    line.push_back(' ');
    line.append(LoggableTarget(target));
    line.push_back(' ');
    line.append(std::to_string(status));
    line.push_back('\n');
    std::lock_guard lock(mutex_);
    // Flushed line by line, so a crash of the process does not lose lines left in the stream's
    // buffer.
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fflush(file_);
}

} // namespace vocello::server
