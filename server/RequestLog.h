#pragma once
// One line per request: time, client address, script, parameters, status. The value of "pass"
// is never written.
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace vocello::server {

class RequestLog {
  public:
    RequestLog() = default;
    ~RequestLog();
    RequestLog(const RequestLog&) = delete;
    RequestLog& operator=(const RequestLog&) = delete;

    bool Open(const std::string& path);
    bool enabled() const { return file_ != nullptr; }
    // target: the raw request target, query included.
    void Write(const std::string& address, std::string_view method, std::string_view target,
               int status);

  private:
    std::mutex mutex_;
    FILE* file_ = nullptr;
};

// The target as logged: pass's value masked, bytes outside printable ASCII escaped as %XX.
std::string LoggableTarget(std::string_view target);

} // namespace vocello::server
