#pragma once
// The nine scripts under /vocello/: parameters in, status and body out. Knows nothing of HTTP
// beyond the status numbers, so each script can be driven directly.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace vocello::server {

class Clock;
class Passwords;
class Store;

struct Reply {
    int status = 200;
    std::string body;
};

using Params = std::map<std::string, std::string>;

class Service {
  public:
    Service(Store& store, Passwords& passwords, const Clock& clock);

    static bool KnownScript(const std::string& script);
    Reply Handle(const std::string& script, const Params& params, const std::string& address);

  private:
    Reply Login(const Params& p, const std::string& address, int which);
    Reply UserList();
    Reply PushCommand(const Params& p, const std::string& address);
    Reply PopCommand(const Params& p, const std::string& address);
    Reply Push(const Params& p, const std::string& address);
    Reply Pop(const Params& p, const std::string& address, bool global);

    Store& store_;
    Passwords& passwords_;
    const Clock& clock_;

    // The user list is the same text for every caller: built at most once a second, and
    // again after a login or logout changed it.
    std::mutex listMutex_;
    int64_t listTime_ = -1;
    uint64_t listGeneration_ = 0;
    bool listBuilding_ = false;
    std::shared_ptr<const std::string> listBody_;
    std::atomic<uint64_t> generation_{1};
};

} // namespace vocello::server
