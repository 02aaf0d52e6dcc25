#include "server/HttpServer.h"

#include "server/Query.h"
#include "server/RequestLog.h"
#include "server/Service.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vocello::server {

namespace {

constexpr std::string_view kBase = "/vocello/";

// Per request: the target exactly as it came on the request line.
struct RequestState {
    std::string rawTarget;
    bool headersSeen = false;
    bool done = false; // reply made by a password worker, to be sent
    Reply reply;
};

void* OnUri(void*, const char* uri, MHD_Connection*) {
    auto* state = new RequestState;
    state->rawTarget = uri ? uri : "";
    // Next the library would store every parameter in the connection's small memory pool,
    // and a few hundred of them exhaust it: the connection then ends with no reply at all.
    // The server parses its own copy of the target, so the query is cut where it starts, in
    // the library's read buffer that uri points into, and the library finds nothing to store.
    if (char* query = uri ? const_cast<char*>(std::strchr(uri, '?')) : nullptr)
        query[1] = '\0';
    return state;
}

void OnCompleted(void*, MHD_Connection*, void** state, MHD_RequestTerminationCode) {
    delete static_cast<RequestState*>(*state);
    *state = nullptr;
}

void OnConnection(void*, MHD_Connection* connection, void**, MHD_ConnectionNotificationCode code) {
    if (code != MHD_CONNECTION_NOTIFY_STARTED)
        return;
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (!info)
        return;
    // Replies are one small write each: send them at once rather than wait for more data.
    int one = 1;
    setsockopt(info->connect_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

std::string ClientAddress(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (!info || !info->client_addr)
        return "?";
    // Stays "?" for an address family other than the two below.
    char buf[INET6_ADDRSTRLEN] = "?";
    const sockaddr* sa = info->client_addr;
    if (sa->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, buf, sizeof buf);
    } else if (sa->sa_family == AF_INET6) {
        const in6_addr& a = reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr;
        // An IPv4 client on a dual-stack socket is the same client as on an IPv4 socket.
        if (IN6_IS_ADDR_V4MAPPED(&a))
            inet_ntop(AF_INET, &a.s6_addr[12], buf, sizeof buf);
        else
            inet_ntop(AF_INET6, &a, buf, sizeof buf);
    }
    return buf;
}

MHD_Result Send(MHD_Connection* connection, const Reply& reply, bool allowGet = false) {
    // The body is copied because the Reply may be a local of OnRequest, gone before the library
    // has written it out.
    MHD_Response* response = MHD_create_response_from_buffer(
        reply.body.size(), const_cast<char*>(reply.body.data()), MHD_RESPMEM_MUST_COPY);
    if (!response)
        return MHD_NO;
    MHD_add_response_header(response, "Content-Type", "text/plain; charset=ISO-8859-1");
    MHD_add_response_header(response, "Cache-Control", "no-store");
    if (allowGet)
        MHD_add_response_header(response, "Allow", "GET");
    MHD_Result r = MHD_queue_response(connection, static_cast<unsigned>(reply.status), response);
    // Gives up only this function's reference; the queued response keeps its own until it has been
    // sent.
    MHD_destroy_response(response);
    return r;
}

const char* TargetErrorText(TargetError e) {
    switch (e) {
    case TargetError::BadEncoding:
        return "Bad Request: bad percent-encoding";
    case TargetError::TooManyParameters:
        return "Bad Request: more than 64 parameters";
    default:
        return "Bad Request: parameter given twice";
    }
}

MHD_Result OnRequest(void* cls, MHD_Connection* connection, const char*, const char* method,
                     const char* version, const char*, size_t* uploadSize, void** state) {
    auto* server = static_cast<HttpServer*>(cls);
    auto* request = static_cast<RequestState*>(*state);
    if (!request) // the library always logs the target first; stay safe if it did not
        *state = request = new RequestState{};
    // A reply queued at the first call, before the library knows the request is whole, would
    // cost the connection its keep-alive; a GET waits for the second call.
    bool get = std::strcmp(method, "GET") == 0;
    if (get && !request->headersSeen) {
        request->headersSeen = true;
        return MHD_YES;
    }
    if (get && *uploadSize != 0) {
        *uploadSize = 0; // a body on a GET is read and dropped
        return MHD_YES;
    }
    const std::string& target = request->rawTarget;
    std::string address = ClientAddress(connection);
    if (request->done) {
        server->log().Write(address, method, target, request->reply.status);
        return Send(connection, request->reply);
    }

    Reply reply;
    bool allowGet = false;
    size_t lineLength = std::strlen(method) + 1 + target.size() + 1 + std::strlen(version);
    Target parsed;
    if (lineLength > kMaxRequestLine) {
        reply = {414, "URI Too Long"};
    } else if (!get) {
        reply = {405, "Method Not Allowed"};
        allowGet = true;
    } else if (TargetError e = ParseTarget(target, parsed); e != TargetError::None) {
        reply = {400, TargetErrorText(e)};
    } else if (std::string_view(parsed.path).substr(0, kBase.size()) != kBase ||
               !Service::KnownScript(parsed.path.substr(kBase.size()))) {
        reply = {404, "Not Found"};
    } else if (std::string script = parsed.path.substr(kBase.size());
               Service::ChecksPassword(script)) {
        LoginCheck check = server->service().StartLogin(script, parsed.params, address);
        if (check.reply) {
            reply = std::move(*check.reply);
        } else {
            // Off to a password worker; the connection sleeps until the reply is made.
            MHD_suspend_connection(connection);
            std::string key = check.queueKey;
            bool posted = server->passwordWork().Post(
                key, [server, connection, request, check = std::move(check), address](bool cancel) {
                    bool wrong = false;
                    request->reply = cancel ? Reply{503, "Service Unavailable: stopping"}
                                            : server->service().FinishLogin(check, address, wrong);
                    request->done = true;
                    MHD_resume_connection(connection);
                    return wrong;
                });
            if (!posted) {
                request->reply = {503, "Service Unavailable: too many logins at once"};
                request->done = true;
                MHD_resume_connection(connection);
            }
            return MHD_YES;
        }
    } else {
        reply = server->service().Handle(script, parsed.params, address);
    }
    server->log().Write(address, method,
                        lineLength > kMaxRequestLine ? target.substr(0, 256) : target,
                        reply.status);
    return Send(connection, reply, allowGet);
}

void OnPanic(void*, const char* file, unsigned line, const char* reason) {
    fprintf(stderr, "vocello-server: libmicrohttpd failure at %s:%u: %s\n", file, line,
            reason ? reason : "");
    abort();
}

} // namespace

bool ResolveListen(const std::string& hostPort, sockaddr_storage& addr, socklen_t& len,
                   std::string& error) {
    std::string host = hostPort;
    std::string port = "80";
    // "[V6]:8437" gives host "V6" and port "8437", and "[V6]" alone keeps port 80. The brackets
    // keep the colons of the address apart from the one before the port.
    if (!host.empty() && host[0] == '[') {
        size_t close = host.find(']');
        if (close == std::string::npos) {
            error = "missing ']' in " + hostPort;
            return false;
        }
        if (close + 1 < host.size()) {
            if (host[close + 1] != ':') {
                error = "expected ':' after ']' in " + hostPort;
                return false;
            }
            port = host.substr(close + 2);
        }
        host = host.substr(1, close - 1);
    } else if (size_t colon = host.rfind(':'); colon != std::string::npos) {
        port = host.substr(colon + 1);
        host = host.substr(0, colon);
    }
    // The length and digit tests come first so that stoi cannot throw. Port 0 passes, and the
    // system then picks a free one.
    if (port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        std::stoi(port) > 65535) {
        error = "bad port in " + hostPort;
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* res = nullptr;
    // An empty host, as in ":8437", passes null, which with AI_PASSIVE yields the wildcard address
    // for listening on every interface.
    int rc = getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &res);
    if (rc != 0 || !res) {
        error = "cannot resolve " + hostPort + ": " + gai_strerror(rc);
        return false;
    }
    // Only the first result is used, and it is copied out because freeaddrinfo releases the list.
    std::memcpy(&addr, res->ai_addr, res->ai_addrlen);
    len = res->ai_addrlen;
    freeaddrinfo(res);
    return true;
}

HttpServer::~HttpServer() {
    Stop();
}

bool HttpServer::Start(const HttpOptions& o, std::string& error) {
    sockaddr_storage addr{};
    socklen_t len = 0;
    if (!ResolveListen(o.listen, addr, len, error))
        return false;
    listenFd_ = socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    if (listenFd_ < 0 || setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        listen(listenFd_, 1024) != 0) {
        error = "cannot listen on " + o.listen + ": " + std::strerror(errno);
        Stop();
        return false;
    }
    sockaddr_storage bound{};
    socklen_t boundLen = sizeof bound;
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&bound), &boundLen);
    port_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                              : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);

    unsigned threads = o.threads;
    if (threads == 0)
        threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    MHD_set_panic_func(OnPanic, nullptr);
    unsigned flags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_USE_ERROR_LOG | MHD_ALLOW_SUSPEND_RESUME;
    if (addr.ss_family == AF_INET6)
        flags |= MHD_USE_IPv6;
    auto item = [](MHD_OPTION option, intptr_t value, void* ptr = nullptr) {
        return MHD_OptionItem{option, value, ptr};
    };
    std::vector<MHD_OptionItem> options = {
        item(MHD_OPTION_LISTEN_SOCKET, listenFd_),
        item(MHD_OPTION_CONNECTION_LIMIT, o.maxConnections),
        item(MHD_OPTION_PER_IP_CONNECTION_LIMIT, o.maxPerAddress),
        item(MHD_OPTION_CONNECTION_TIMEOUT, o.timeoutSeconds),
        item(MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(o.memoryPerConnection)),
        item(MHD_OPTION_URI_LOG_CALLBACK, reinterpret_cast<intptr_t>(&OnUri)),
        item(MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&OnCompleted)),
        item(MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&OnConnection)),
    };
    if (threads > 1) // a pool of one is refused with a warning
        options.push_back(item(MHD_OPTION_THREAD_POOL_SIZE, threads));
    options.push_back(item(MHD_OPTION_END, 0));
    daemon_ = MHD_start_daemon(flags, 0, nullptr, nullptr, &OnRequest, this, MHD_OPTION_ARRAY,
                               options.data(), MHD_OPTION_END);
    passwordWork_.Start(o.passwordThreads, o.passwordQueue, o.maxPerAddress,
                        LoginDelay::FromEnvironment());
    if (!daemon_) {
        error = "the HTTP daemon did not start on " + o.listen;
        Stop();
        return false;
    }
    listenFd_ = -1; // the daemon owns the socket now and closes it when stopped
    return true;
}

void HttpServer::Stop() {
    // The workers finish first: each resumes the connection it holds.
    passwordWork_.Stop();
    // The fields are reset so that a second call finds nothing to close; the destructor calls Stop
    // even after a failed Start or an earlier Stop.
    if (daemon_) {
        MHD_stop_daemon(daemon_);
        daemon_ = nullptr;
    }
    if (listenFd_ >= 0) {
        close(listenFd_);
        listenFd_ = -1;
    }
}

} // namespace vocello::server
