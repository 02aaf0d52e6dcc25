#pragma once
// Runs the real vocello-server binary on a free loopback port with a temporary database, and
// talks to it with a tiny HTTP client over loopback.
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vocello::test {

struct HttpReply {
    int status = 0; // 0: no reply could be read
    std::string body;
};

// One request over a fresh connection. source: the local address to bind (another loopback
// address such as 127.0.0.2 plays a second machine).
HttpReply HttpGet(unsigned port, const std::string& target, const std::string& source = {});
// Sends the bytes as they are and reads the reply.
HttpReply HttpRaw(unsigned port, const std::string& request, const std::string& source = {});
// A connected socket to the server, or -1.
int ConnectTo(unsigned port, const std::string& source = {});

// Requests one after another over one kept-alive connection, for runs of thousands of requests
// that would otherwise leave as many sockets waiting out their close.
class KeepAliveClient {
  public:
    explicit KeepAliveClient(unsigned port);
    ~KeepAliveClient();
    KeepAliveClient(const KeepAliveClient&) = delete;
    KeepAliveClient& operator=(const KeepAliveClient&) = delete;
    HttpReply Get(const std::string& target); // status 0 once the connection failed

  private:
    int fd_;
    std::string pending_; // bytes read beyond the last reply
};

// Percent-encodes every byte other than the unreserved ones, as the clients do.
std::string Encode(const std::string& bytes);

// The fields of a reply, each ended by '#'; what follows the last '#' is not a field.
std::vector<std::string> Fields(const std::string& reply);

// A whole file as bytes; empty when it cannot be read.
std::string ReadFile(const std::string& path);

struct CommandResult {
    int exitCode = -1;
    std::string out, err;
};

class ServerHarness {
  public:
    ServerHarness();  // makes the temporary folder; the server is not started yet
    ~ServerHarness(); // stops the server and removes the folder

    // Runs "vocello-server ARGS..." to its end, with input on standard input. fastHash: the
    // cheap test-only password hashing. A command still running after limitSeconds is killed
    // (exit code 128 + SIGKILL). childSetup runs in the child just before the program starts.
    CommandResult Run(const std::vector<std::string>& args, const std::string& input = {},
                      bool fastHash = true, int limitSeconds = 30,
                      const std::function<void()>& childSetup = {}) const;
    // adduser on the harness's database; the name and password are Latin-1 bytes.
    void AddUser(const std::string& name, const std::string& password) const;

    // The wait after a first wrong password, for the next Start; the bound is 32 times it. A
    // millisecond unless a test asks, so that suites trying wrong passwords run at speed.
    void SetLoginDelay(int firstMs) { loginDelayMs_ = firstMs; }
    // childSetup runs in the server's process just before the program starts.
    void Start(const std::vector<std::string>& extraArgs = {},
               const std::function<void()>& childSetup = {});
    void Stop();  // SIGTERM, then wait
    void Crash(); // SIGKILL, then wait
    bool running() const { return pid_ > 0; }
    unsigned port() const { return port_; }
    pid_t pid() const { return pid_; }

    // Moves the server's clock by the given number of seconds from the real time.
    void SetClockOffset(long long seconds) const;

    HttpReply Get(const std::string& target, const std::string& source = {}) const {
        return HttpGet(port_, target, source);
    }
    std::string dir() const { return dir_; }
    std::string db() const { return dir_ + "/vocello.db"; }
    std::string logFile() const { return dir_ + "/requests.log"; }
    std::string errFile() const { return dir_ + "/server.err"; } // the server's standard error

  private:
    void End(int signal); // sends it, then waits for the end
    std::string dir_;
    pid_t pid_ = -1;
    unsigned port_ = 0;
    int loginDelayMs_ = 1;
};

} // namespace vocello::test
