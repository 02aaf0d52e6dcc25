#pragma once
// The HTTP front: libmicrohttpd with its own epoll threads, explicit connection limits and
// time-out, TCP_NODELAY on every connection, and the request target taken raw so that the
// values reach the scripts as the client's bytes.
#include "server/WorkQueue.h"

#include <cstdint>
#include <string>
#include <sys/socket.h>

struct MHD_Daemon;

namespace vocello::server {

class RequestLog;
class Service;

struct HttpOptions {
    std::string listen = "127.0.0.1:8437"; // HOST:PORT, [V6]:PORT, HOST (port 80)
    unsigned maxConnections = 1024;
    unsigned maxPerAddress = 64;
    unsigned timeoutSeconds = 15;
    size_t memoryPerConnection = 16 * 1024;
    unsigned threads = 0;         // 0: one per processor, at most 8
    unsigned passwordThreads = 2; // password checks computed at once
    size_t passwordQueue = 1024;  // checks waiting beyond that get 503
};

inline constexpr size_t kMaxRequestLine = 8192;

class HttpServer {
  public:
    HttpServer(Service& service, RequestLog& log) : service_(service), log_(log) {}
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    bool Start(const HttpOptions& options, std::string& error);
    void Stop();
    uint16_t port() const { return port_; }

    // Called by the library's threads.
    Service& service() { return service_; }
    RequestLog& log() { return log_; }
    WorkQueue& passwordWork() { return passwordWork_; }

  private:
    Service& service_;
    RequestLog& log_;
    WorkQueue passwordWork_;
    MHD_Daemon* daemon_ = nullptr;
    int listenFd_ = -1;
    uint16_t port_ = 0;
};

// Splits HOST:PORT and resolves it; false with a message when it cannot.
bool ResolveListen(const std::string& hostPort, sockaddr_storage& addr, socklen_t& len,
                   std::string& error);

} // namespace vocello::server
