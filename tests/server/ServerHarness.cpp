/*
 * Runs the server binary as a child process, either to its end with the output captured or in the
 * background, and speaks just enough HTTP over loopback sockets to question it. Both launches
 * prepare the child in the same order: environment, redirected descriptors, the caller's hook,
 * then exec. A background server listens on a port the kernel picks, and Start learns it by
 * polling a file, so requests make sense only after Start has succeeded. Stopping and crashing
 * share one path that signals the child, reaps it and forgets its pid.
 */
#include "ServerHarness.h"

#include "server/Terminal.h"

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vocello::test {

namespace {

// Called only in a forked child, so the test process keeps its own environment. The flag is unset
// rather than skipped when fastHash is false, because the child inherits whatever the test was
// started with.
void SetEnvironment(const std::string& dir, bool fastHash = true, int loginDelayMs = 1) {
    if (fastHash)
        setenv("VOCELLO_SERVER_FAST_HASH", "1", 1);
    else
        unsetenv("VOCELLO_SERVER_FAST_HASH");
    setenv("VOCELLO_SERVER_LOGIN_DELAY_MS", std::to_string(loginDelayMs).c_str(), 1);
    setenv("VOCELLO_SERVER_CLOCK_FILE", (dir + "/clock").c_str(), 1);
    // Names travel as UTF-8 on the command line; the server stores them as Latin-1.
    setenv("LC_ALL", "C.UTF-8", 1);
}

[[noreturn]] void Exec(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string binary = VOCELLO_SERVER_BINARY;
    argv.push_back(binary.data());
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    // Reached only when execv failed. _exit skips the exit handlers and stdio buffers that fork
    // copied from the test; Run then reports exit code 127.
    _exit(127);
}

// Collects bytes until end of file or an error. On a pipe the end comes only once every copy of
// the write end is closed; on a socket a receive timeout ends it too, and what arrived before is
// still returned.
std::string ReadAll(int fd) {
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        out.append(buf, static_cast<size_t>(n));
    return out;
}

} // namespace

int ConnectTo(unsigned port, const std::string& source) {
    // Close-on-exec keeps the socket out of servers started later; a copy held there would keep
    // the connection open after the test closes its own.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (!source.empty()) {
        sockaddr_in local{};
        // The port stays 0, so the kernel picks the source port and only the address is fixed.
        local.sin_family = AF_INET;
        inet_pton(AF_INET, source.c_str(), &local.sin_addr);
        if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            close(fd);
            return -1;
        }
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

HttpReply HttpRaw(unsigned port, const std::string& request, const std::string& source) {
    HttpReply reply;
    int fd = ConnectTo(port, source);
    if (fd < 0)
        return reply;
    // A bound on every wait, so a server that hangs fails the test instead of stalling it.
    timeval tv{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    size_t sent = 0;
    while (sent < request.size()) {
        // send may take only part of the request, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error instead of a SIGPIPE that would end the test program. After a failure the
        // reply is still read, since the server may have answered before closing.
        ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += static_cast<size_t>(n);
    }
    // Reads until the server closes, so a request that leaves the connection open waits out the
    // receive timeout first.
    std::string raw = ReadAll(fd);
    close(fd);
    size_t end = raw.find("\r\n\r\n");
    if (raw.rfind("HTTP/1.", 0) != 0 || end == std::string::npos)
        return reply;
    // The code starts at offset 9: "HTTP/1.1" takes 8 characters and a space follows. atoi stops
    // at the next space.
    reply.status = std::atoi(raw.c_str() + 9);
    reply.body = raw.substr(end + 4);
    return reply;
}

KeepAliveClient::KeepAliveClient(unsigned port) : fd_(ConnectTo(port)) {
    if (fd_ < 0)
        return;
    timeval tv{10, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

KeepAliveClient::~KeepAliveClient() {
    if (fd_ >= 0)
        close(fd_);
}

HttpReply KeepAliveClient::Get(const std::string& target) {
    HttpReply reply;
    if (fd_ < 0)
        return reply;
    std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    if (send(fd_, request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size())) {
        close(fd_);
        fd_ = -1;
        return reply;
    }
    // The server's replies always carry a Content-Length.
    size_t end, length = 0;
    // Returns false when the peer closed, the read failed or the timeout passed.
    auto readMore = [&] {
        char buf[8192];
        ssize_t n = recv(fd_, buf, sizeof buf, 0);
        if (n > 0)
            pending_.append(buf, static_cast<size_t>(n));
        return n > 0;
    };
    while ((end = pending_.find("\r\n\r\n")) == std::string::npos)
        if (!readMore())
            return reply;
    // Header names may come in any case, so the search runs on a lowered copy; the body is taken
    // from the untouched buffer.
    std::string head = pending_.substr(0, end);
    for (char& c : head)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // 17 is the length of the searched text: 2 for the line break, 14 for the name, 1 for the
    // colon. strtoul skips the blank after it.
    if (size_t at = head.find("\r\ncontent-length:"); at != std::string::npos)
        length = std::strtoul(head.c_str() + at + 17, nullptr, 10);
    // With a head of 60 bytes and a length of 2, the reply is complete at 66 bytes and its body
    // starts at 64.
    while (pending_.size() < end + 4 + length)
        if (!readMore())
            return reply;
    reply.status = std::atoi(pending_.c_str() + 9);
    reply.body = pending_.substr(end + 4, length);
    // Removes exactly this reply, so the next one starts at byte 0, where the status offset
    // expects it.
    pending_.erase(0, end + 4 + length);
    return reply;
}

HttpReply HttpGet(unsigned port, const std::string& target, const std::string& source) {
    return HttpRaw(port,
                   "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
                   source);
}

std::string Encode(const std::string& bytes) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // The unsigned type matters: byte 0xE9 gives the indexes 14 and 9, hence "%E9", where a
    // negative char would index outside the digits.
    for (unsigned char c : bytes) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

// "3#alfa##x" gives "3", "alfa" and an empty field; the "x" is dropped.
std::vector<std::string> Fields(const std::string& reply) {
    std::vector<std::string> out;
    size_t start = 0, hash;
    while ((hash = reply.find('#', start)) != std::string::npos) {
        out.push_back(reply.substr(start, hash - start));
        start = hash + 1;
    }
    return out;
}

std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

ServerHarness::ServerHarness() {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char tmpl[] = "/tmp/vocello-server-test-XXXXXX";
    if (!mkdtemp(tmpl))
        throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
}

ServerHarness::~ServerHarness() {
    // The server ends before its folder goes. The error_code form of remove_all reports a failure
    // without throwing out of the destructor.
    Stop();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

CommandResult ServerHarness::Run(const std::vector<std::string>& args, const std::string& input,
                                 bool fastHash, int limitSeconds,
                                 const std::function<void()>& childSetup) const {
    int in[2], out[2], err[2];
    // dup2 clears close-on-exec on the copies, so the program keeps only 0, 1 and 2. With its own
    // write end of the input pipe still open it would never see end of input.
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC))
        throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid == 0) {
        SetEnvironment(dir_, fastHash);
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        if (childSetup)
            childSetup();
        Exec(args);
    }
    // A command that should have ended but serves on is stopped, so the test fails instead of
    // hanging.
    std::mutex doneMutex;
    std::condition_variable doneCv;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock lock(doneMutex);
        // wait_for returns false only when the time ran out with done still false. The kill closes
        // the command's pipe ends, which lets the reads below finish.
        if (!doneCv.wait_for(lock, std::chrono::seconds(limitSeconds), [&] { return done; }))
            kill(pid, SIGKILL);
    });
    // The parent gives up its copies of the child's ends; holding the write ends would keep
    // ReadAll waiting for ever.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (!input.empty() && write(in[1], input.data(), input.size()) < 0) {
        // the command may end before reading; its status tells
    }
    close(in[1]);
    CommandResult r;
    // Both outputs are drained at once: a command blocked on a full error pipe would never close
    // its standard output.
    std::thread errReader([&] { r.err = ReadAll(err[0]); });
    r.out = ReadAll(out[0]);
    errReader.join();
    close(out[0]);
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    {
        std::lock_guard lock(doneMutex);
        done = true;
    }
    doneCv.notify_all();
    watchdog.join();
    // Death by a signal is told as the shell does: SIGKILL is 9, so 137.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

void ServerHarness::AddUser(const std::string& name, const std::string& password) const {
    CommandResult r = Run({"adduser", "--db", db(), server::Latin1ToUtf8(name)}, password + "\n");
    // A failed assertion returns from this method only; the calling test goes on.
    ASSERT_EQ(r.exitCode, 0) << "adduser " << name << ": " << r.err;
}

void ServerHarness::Start(const std::vector<std::string>& extraArgs,
                          const std::function<void()>& childSetup) {
    std::string portFile = dir_ + "/port";
    // A file left by an earlier Start would be read at once and give the old port.
    std::filesystem::remove(portFile);
    std::vector<std::string> args = {"serve", "--listen", "127.0.0.1:0", "--db",  db(),
                                     "--log", logFile(),  "--port-file", portFile};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    pid_ = fork();
    if (pid_ == 0) {
        SetEnvironment(dir_, true, loginDelayMs_);
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        // Kept beside the database for a look after a failure, out of the test's output.
        int err = open((dir_ + "/server.err").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        // Appending keeps the messages of earlier servers across a restart.
        dup2(err, 2);
        if (childSetup)
            childSetup();
        Exec(args);
    }
    // The port file appears once the server listens; bounded, so a broken start fails fast.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream f(portFile);
        if (f >> port_ && port_ > 0)
            return;
        int status;
        // WNOHANG looks without blocking, but it also reaps an ended child, so the pid is cleared
        // before anything can signal it. On a timeout the pid stays, and Stop still ends the
        // process.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            FAIL() << "vocello-server ended at start-up";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    FAIL() << "vocello-server did not write its port file";
}

void ServerHarness::Stop() {
    End(SIGTERM);
}

void ServerHarness::Crash() {
    End(SIGKILL);
}

void ServerHarness::End(int signal) {
    // kill with 0 or -1 would signal the test's process group or every process it may reach.
    if (pid_ <= 0)
        return;
    kill(pid_, signal);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

void ServerHarness::SetClockOffset(long long seconds) const {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes it
    // before the rename puts the whole file in place at once.
    std::ofstream(dir_ + "/clock.tmp") << seconds << "\n";
    std::filesystem::rename(dir_ + "/clock.tmp", dir_ + "/clock");
}

} // namespace vocello::test
