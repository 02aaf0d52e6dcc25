#pragma once
// The nine scripts under /vocello/: parameters in, status and body out. Knows nothing of HTTP
// beyond the status numbers, so each script can be driven directly.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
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

// A login, refresh or logout, taken in two steps so that the password hash can run on a
// worker: StartLogin answers at once whatever needs no hash (a bad request, a password that
// matches the one remembered for the name); otherwise FinishLogin runs the check.
struct LoginCheck {
    std::optional<Reply> reply; // the answer, when no hash is needed
    std::string queueKey;       // the client's address: whose turn the check waits for
    int which = 0;
    bool known = false; // the name has an account, with this stored hash
    std::string user, pass, hash;
};

// Whose turn a password check waits for: the client's address; for IPv6 its /64, which one
// machine or one home network usually holds whole.
std::string AddressGroup(const std::string& address);

class Service {
  public:
    Service(Store& store, Passwords& passwords, const Clock& clock);

    static bool KnownScript(const std::string& script);
    // The scripts that check a password: login.php, refresh.php, logout.php.
    static bool ChecksPassword(const std::string& script);
    // Any script, the password check included, on the calling thread.
    Reply Handle(const std::string& script, const Params& params, const std::string& address);

    // For a script that checks a password.
    LoginCheck StartLogin(const std::string& script, const Params& params,
                          const std::string& address);
    // wrongPassword: set when the password did not match, whether the name exists or not.
    Reply FinishLogin(const LoginCheck& check, const std::string& address, bool& wrongPassword);

  private:
    Reply Present(const LoginCheck& check, const std::string& address);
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
