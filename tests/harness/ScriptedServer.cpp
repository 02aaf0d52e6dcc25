/*
 * Answers HTTP requests with scripted replies, from the thread that runs the test, and records
 * what was asked. Accept wraps each new socket in a Conn, Read gathers bytes until the request
 * head is complete, ParseHead splits the head into a RecordedRequest, and Choose picks the reply,
 * which Send writes or held_ keeps for a later release. All of this hangs on Qt signals, so
 * nothing moves unless an event loop runs; the Wait methods pump it through PumpUntil. Two further
 * classes use plain POSIX sockets to produce a refused connection and one that never completes.
 */
#include "tests/harness/ScriptedServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace harness {

namespace {

// Gives -1 for anything but a hex digit, which lets Decode tell a real escape from a stray "%".
int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Percent-decoding only: a "+" stays a "+", as the client never writes spaces that way.
std::string Decode(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        int hi, lo;
        // An escape needs two hex digits behind the "%": "%E7" becomes the single byte 14 * 16 + 7
        // = 231, while "%E" at the end or "%zz" is copied as it stands. hi and lo are set inside
        // the condition and read only when both passed.
        if (s[i] == '%' && i + 2 < s.size() && (hi = HexValue(s[i + 1])) >= 0 &&
            (lo = HexValue(s[i + 2])) >= 0) {
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string Lower(std::string s) {
    // The parameter is unsigned char because tolower has no defined result for a negative char,
    // which a byte above 0x7F can be.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

std::string Trim(const std::string& s) {
    // A value of blanks alone leaves b at npos, and substr would throw on that start, so it
    // returns early.
    std::size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return {};
    std::size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

QByteArray ReasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    // Codes outside the list still get a phrase, so the status line keeps its three parts.
    default:
        return "Status";
    }
}

RecordedRequest ParseHead(const std::string& head) {
    RecordedRequest r;
    std::size_t eol = head.find("\r\n");
    r.line = head.substr(0, eol);
    // The method ends at the first space and the version starts after the last one, so a stray
    // space stays in the target: "GET /a b HTTP/1.1" gives "/a b". With a single space both
    // positions are equal, the rest goes to the target and the version stays empty.
    std::size_t sp1 = r.line.find(' ');
    std::size_t sp2 = r.line.rfind(' ');
    r.method = r.line.substr(0, sp1);
    if (sp1 != std::string::npos && sp2 > sp1) {
        r.target = r.line.substr(sp1 + 1, sp2 - sp1 - 1);
        r.version = r.line.substr(sp2 + 1);
    } else if (sp1 != std::string::npos) {
        r.target = r.line.substr(sp1 + 1);
    }
    std::size_t q = r.target.find('?');
    r.path = r.target.substr(0, q);
    if (q != std::string::npos)
        r.query = r.target.substr(q + 1);
    // A path that ends in a slash gives an empty script name.
    std::size_t slash = r.path.rfind('/');
    r.script = slash == std::string::npos ? r.path : r.path.substr(slash + 1);
    if (q != std::string::npos) {
        std::size_t b = 0;
        // For "a=1&b" the segments start at 0 and 4, then b becomes 6, past the size of 5, and the
        // loop ends. The <= also admits the empty segment behind a trailing "&", which is skipped
        // like the one in "a&&b".
        while (b <= r.query.size()) {
            std::size_t e = r.query.find('&', b);
            if (e == std::string::npos)
                e = r.query.size();
            std::string segment = r.query.substr(b, e - b);
            if (!segment.empty()) {
                // Only the first "=" splits, so a value may contain more of them. Decoding comes
                // after the splitting; done earlier, an encoded "%26" or "%3D" would be taken for
                // a separator.
                std::size_t eq = segment.find('=');
                if (eq == std::string::npos)
                    r.params.emplace_back(Decode(segment), "");
                else
                    r.params.emplace_back(Decode(segment.substr(0, eq)),
                                          Decode(segment.substr(eq + 1)));
            }
            b = e + 1;
        }
    }
    std::size_t pos = eol == std::string::npos ? head.size() : eol + 2;
    while (pos < head.size()) {
        // Read passes the head without its closing blank line, so the last header has no CR LF
        // behind it and runs to the end of the text.
        std::size_t e = head.find("\r\n", pos);
        if (e == std::string::npos)
            e = head.size();
        std::string h = head.substr(pos, e - pos);
        std::size_t colon = h.find(':');
        if (colon != std::string::npos)
            r.headers.emplace_back(h.substr(0, colon), Trim(h.substr(colon + 1)));
        pos = e + 2;
    }
    return r;
}

sockaddr_in Loopback(quint16 port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A TCP socket bound to 127.0.0.1 and a free port; returns the port.
quint16 BindLoopback(int& fd) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("socket() failed");
    sockaddr_in a = Loopback(0);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        throw std::runtime_error("bind() failed");
    // Port 0 lets the kernel pick at bind time, so the chosen number has to be read back, in
    // network byte order.
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

std::string LoopbackBase(quint16 port) {
    return "http://127.0.0.1:" + std::to_string(port) + "/vocello/";
}

} // namespace

std::string RecordedRequest::Param(const std::string& name) const {
    for (const auto& [n, v] : params)
        if (n == name)
            return v;
    return {};
}

// Tells a parameter sent with an empty value from one that is absent; Param returns "" for both.
bool RecordedRequest::HasParam(const std::string& name) const {
    return std::any_of(params.begin(), params.end(),
                       [&](const auto& p) { return p.first == name; });
}

std::string RecordedRequest::Header(const std::string& name) const {
    for (const auto& [n, v] : headers)
        if (Lower(n) == Lower(name))
            return v;
    return {};
}

// With the default framing, CloseAfter(5, 200, "0123456789") announces a Content-Length of 10 and
// sends "01234", so the client sees the connection end too early.
Response Response::CloseAfter(qsizetype bytes, int status, QByteArray body) {
    Response r(status, std::move(body));
    r.kind = Kind::CloseAfter;
    r.cutAfter = bytes;
    return r;
}

Response Response::Silent() {
    Response r;
    r.kind = Kind::Silent;
    return r;
}

Response Response::Raw(QByteArray bytes) {
    // The status of 0 never reaches the wire, since Send writes a Raw body without building a
    // head.
    Response r(0, std::move(bytes));
    r.kind = Kind::Raw;
    return r;
}

// State of one accepted socket. sock turns null once the socket is deleted, and Accept takes that
// as the sign to drop the entry. The object lives on the heap because the readyRead handler keeps
// a plain pointer to it while conns_ grows and moves its elements.
struct ScriptedServer::Conn {
    QPointer<QTcpSocket> sock;
    QByteArray buffer;
    bool requested = false;
    int ordinal = 0;
};

ScriptedServer::ScriptedServer() : server_(new QTcpServer(this)) {
    if (!server_->listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("ScriptedServer: cannot listen on 127.0.0.1");
    connect(server_, &QTcpServer::newConnection, this, [this] { Accept(); });
}

ScriptedServer::~ScriptedServer() {
    server_->close();
    for (auto& c : conns_)
        if (c->sock) {
            // Cuts the readyRead connection first, so closing cannot call Read on a server that is
            // being torn down. The socket is then deleted at once, as deleteLater would need an
            // event loop that may not run again.
            c->sock->disconnect(this);
            c->sock->abort();
            delete c->sock.data();
        }
}

quint16 ScriptedServer::Port() const {
    return server_->serverPort();
}
std::string ScriptedServer::Origin() const {
    return "http://" + Host();
}
std::string ScriptedServer::BaseAddress() const {
    return Origin() + "/vocello/";
}
std::string ScriptedServer::Host() const {
    return "127.0.0.1:" + std::to_string(Port());
}

void ScriptedServer::Reply(const std::string& script, int status, QByteArray body) {
    replies_[script] = Response(status, std::move(body));
}
void ScriptedServer::Reply(const std::string& script, Response r) {
    replies_[script] = std::move(r);
}
void ScriptedServer::Enqueue(const std::string& script, Response r) {
    queues_[script].push_back(std::move(r));
}
void ScriptedServer::Enqueue(Response r) {
    anyQueue_.push_back(std::move(r));
}
void ScriptedServer::SetDefault(Response r) {
    default_ = std::move(r);
}
void ScriptedServer::OnRequest(RequestHandler handler) {
    handler_ = std::move(handler);
}

void ScriptedServer::Hold(const std::string& script) {
    if (script.empty())
        holdAll_ = true;
    else
        holds_.push_back(script);
}

void ScriptedServer::Release() {
    holdAll_ = false;
    holds_.clear();
    SendHeld([](const HeldReply&) { return true; });
}

void ScriptedServer::Release(const std::string& script) {
    // Removes every copy of the name, so a script held twice needs one release. holdAll_ is left
    // alone: after Hold("") this sends what is waiting for the script, but its later replies are
    // held again.
    std::erase(holds_, script);
    SendHeld([&](const HeldReply& h) { return h.script == script; });
}

// Splits held_ in arrival order and stores the remainder before anything is sent. A reply whose
// client has gone is dropped, because its QPointer is null by then. The Conn is looked up by
// socket, as Accept may have erased entries since the request came.
void ScriptedServer::SendHeld(const std::function<bool(const HeldReply&)>& which) {
    std::vector<HeldReply> go;
    std::vector<HeldReply> stay;
    for (auto& h : held_)
        (which(h) ? go : stay).push_back(std::move(h));
    held_ = std::move(stay);
    for (auto& h : go) {
        if (!h.sock)
            continue;
        auto it = std::find_if(conns_.begin(), conns_.end(),
                               [&](const auto& c) { return c->sock == h.sock; });
        if (it != conns_.end())
            Send(**it, h.response);
    }
}

// Counts only replies that still have a connected client; one whose client gave up stays in held_
// until a release but no longer counts.
std::size_t ScriptedServer::HeldCount() const {
    return std::count_if(held_.begin(), held_.end(), [](const auto& h) {
        return h.sock && h.sock->state() == QAbstractSocket::ConnectedState;
    });
}

bool ScriptedServer::IsHeld(const std::string& script) const {
    return holdAll_ || std::find(holds_.begin(), holds_.end(), script) != holds_.end();
}

std::vector<std::string> ScriptedServer::Targets() const {
    std::vector<std::string> out;
    for (const auto& r : requests_)
        out.push_back(r.target);
    return out;
}

std::vector<std::string> ScriptedServer::Scripts() const {
    std::vector<std::string> out;
    for (const auto& r : requests_)
        out.push_back(r.script);
    return out;
}

void ScriptedServer::ClearRequests() {
    // accepted_ is not reset, so connection ordinals go on rising, while WaitForRequests starts
    // counting from zero again.
    requests_.clear();
}

bool ScriptedServer::WaitForRequests(std::size_t n, int timeoutMs) {
    return PumpUntil([&] { return requests_.size() >= n; }, timeoutMs);
}

bool ScriptedServer::WaitForIdle(int timeoutMs) {
    return PumpUntil(
        [&] {
            // A deleted socket counts as closed, and so does one that is unconnected but not yet
            // deleted. A held or Silent reply keeps its connection open, so the wait then ends
            // only when the client closes or the time is up.
            return std::none_of(conns_.begin(), conns_.end(), [](const auto& c) {
                return c->sock && c->sock->state() != QAbstractSocket::UnconnectedState;
            });
        },
        timeoutMs);
}

void ScriptedServer::Accept() {
    // Forget connections that are gone, so long test runs keep a short list.
    std::erase_if(conns_, [](const auto& c) { return !c->sock; });
    while (QTcpSocket* s = server_->nextPendingConnection()) {
        auto c = std::make_unique<Conn>();
        c->sock = s;
        c->ordinal = ++accepted_;
        // Moving the unique_ptr leaves the Conn where it is, so raw stays valid. The entry is
        // erased only after its socket is gone, when no readyRead can arrive any more.
        Conn* raw = c.get();
        conns_.push_back(std::move(c));
        connect(s, &QTcpSocket::readyRead, this, [this, raw] { Read(*raw); });
        // Deletion is deferred because the signal comes from the socket itself, which must outlive
        // its own emission.
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        // Bytes may have come in before readyRead was connected, and no further signal is certain
        // for them.
        if (s->bytesAvailable() > 0)
            Read(*raw);
    }
}

void ScriptedServer::Read(Conn& c) {
    if (!c.sock)
        return;
    c.buffer += c.sock->readAll();
    if (c.requested)
        return; // one request per connection: the client asks for Connection: close
    // A head can arrive in several reads, so bytes pile up in the buffer until the blank line
    // shows. What follows it is not parsed, so a request body is not recorded.
    qsizetype end = c.buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    c.requested = true;
    RecordedRequest r = ParseHead(c.buffer.left(end).toStdString());
    r.connection = c.ordinal;
    // Recorded before the reply is chosen, so a handler that looks at Requests() already finds the
    // current one there.
    requests_.push_back(r);
    Response resp = Choose(r);
    if (IsHeld(r.script))
        held_.push_back({c.sock, r.script, std::move(resp)});
    else
        Send(c, resp);
}

Response ScriptedServer::Choose(const RecordedRequest& r) {
    if (handler_)
        if (std::optional<Response> resp = handler_(r))
            return *resp;
    // A drained queue stays in the map, hence the test for empty. With one 500 enqueued and a
    // Reply of 200 for the same script, the first request gets 500 and later ones 200, unless the
    // handler or the any-script queue answers first.
    if (auto q = queues_.find(r.script); q != queues_.end() && !q->second.empty()) {
        Response resp = std::move(q->second.front());
        q->second.pop_front();
        return resp;
    }
    if (!anyQueue_.empty()) {
        Response resp = std::move(anyQueue_.front());
        anyQueue_.pop_front();
        return resp;
    }
    if (auto it = replies_.find(r.script); it != replies_.end())
        return it->second;
    return default_;
}

void ScriptedServer::Send(Conn& c, const Response& r) {
    QTcpSocket* s = c.sock;
    // Silent returns without touching the socket, so the client waits on an open connection.
    if (!s || r.kind == Response::Kind::Silent)
        return;
    if (r.kind == Response::Kind::Raw) {
        s->write(r.body);
        s->disconnectFromHost();
        return;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(r.status) + " " + ReasonPhrase(r.status) +
                      "\r\nContent-Type: text/html; charset=ISO-8859-1\r\nConnection: close\r\n";
    // Extra headers are added behind the fixed ones and do not replace them.
    for (const auto& [n, v] : r.headers)
        head += n + ": " + v + "\r\n";
    QByteArray payload;
    switch (r.framing) {
    case Response::Framing::ContentLength:
        head += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
        payload = r.body;
        break;
    case Response::Framing::Chunked:
        head += "Transfer-Encoding: chunked\r\n";
        // Uneven chunk sizes, so a reader that assumes one chunk is caught.
        for (qsizetype pos = 0, n = 1; pos < r.body.size(); pos += n, n = n * 3 + 2) {
            // n runs through 1, 5, 17, 53 and mid shortens the last piece, so "12#a#b#" goes out
            // as chunks of 1, 5 and 1 bytes. The size line is hexadecimal, as chunked coding
            // demands.
            QByteArray part = r.body.mid(pos, n);
            payload += QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n";
        }
        payload += "0\r\n\r\n";
        break;
    case Response::Framing::UntilClose:
        // No length is announced here; the close below is what marks the end of the body.
        payload = r.body;
        break;
    }
    head += "\r\n";
    // The cut comes after the head is built, so a Content-Length in it still states the full size.
    if (r.kind == Response::Kind::CloseAfter)
        payload = r.body.left(r.cutAfter);
    s->write(head);
    s->write(payload);
    s->disconnectFromHost(); // flushes what was written, then closes
}

RefusingPort::RefusingPort() {
    // The descriptor stays open for the life of the object, which keeps the port from being handed
    // to another socket.
    port_ = BindLoopback(fd_);
}
RefusingPort::~RefusingPort() {
    ::close(fd_);
}
std::string RefusingPort::BaseAddress() const {
    return LoopbackBase(port_);
}

BlackholeListener::BlackholeListener() {
    port_ = BindLoopback(fd_);
    if (::listen(fd_, 0) != 0)
        throw std::runtime_error("listen() failed");
    // A backlog of 0 still queues one connection; the second one waits in SYN-SENT. Once the
    // first is established the queue is full and the kernel drops every further SYN.
    for (int i = 0; i < 2; ++i) {
        // Non-blocking, since the second connect would otherwise hang the constructor.
        int f = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in a = Loopback(port_);
        ::connect(f, reinterpret_cast<sockaddr*>(&a), sizeof a);
        fillers_.push_back(f);
    }
    // Waits up to 2 seconds for the first filler to become writable, the sign that its handshake
    // is over and it holds the one place in the queue.
    pollfd p{fillers_[0], POLLOUT, 0};
    ::poll(&p, 1, 2000);
}

BlackholeListener::~BlackholeListener() {
    for (int f : fillers_)
        ::close(f);
    ::close(fd_);
}

std::string BlackholeListener::BaseAddress() const {
    return LoopbackBase(port_);
}

bool PumpUntil(const std::function<bool()>& pred, int timeoutMs) {
    // A short wake-up timer lets the wait block in the dispatcher instead of spinning.
    QTimer wake;
    wake.setTimerType(Qt::PreciseTimer);
    wake.start(5);
    QDeadlineTimer deadline(timeoutMs, Qt::PreciseTimer);
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // timeout of 0, and one met in the last round is not lost. The 5 ms timer bounds each blocking
    // wait, so both tests are repeated even when no other event comes.
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void PumpFor(int ms) {
    // The condition never holds, so only the deadline ends the wait.
    PumpUntil([] { return false; }, ms);
}

} // namespace harness
