#pragma once
// Wall-clock seconds for presence and command lifetimes.
#include <cstdint>
#include <string>

namespace vocello::server {

class Clock {
  public:
    // offsetFile: a test hook; when not empty, the file holds a number of seconds added to the
    // real time, read again at every call (a missing or unreadable file adds nothing).
    explicit Clock(std::string offsetFile = {}) : offsetFile_(std::move(offsetFile)) {}
    int64_t Now() const;

  private:
    std::string offsetFile_;
};

} // namespace vocello::server
