#include "net/NMHTTP.h"

#include "net/HttpReply.h"
#include "ui/Application.h"
#include "ui/FormResource.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTimer>

// One Get in flight. It lives on the stack of Get; every socket signal is tied to `ctx`, so
// nothing reaches it once it is gone.
struct TNMHTTP::Request {
    explicit Request(TNMHTTP* o) : owner(o), reader(TNMHTTP::MaxBodySize) {}
    ~Request() {
        // QTcpSocket's destructor aborts and signals; cut it off from this half-destroyed object.
        QObject::disconnect(&socket, nullptr, nullptr, nullptr);
        socket.abort();
    }

    void Start(const net::HttpTarget& target, int limit);
    void Connected();
    void Readable();
    void Closed();
    void SocketError(QAbstractSocket::SocketError e);
    void Finish(int error, const char* message, bool abortKind);
    void RequestAbort();

    TNMHTTP* owner;           // null once the component is destroyed
    Request* outer = nullptr; // an ended request of the same component whose Get still waits
    QObject ctx;
    QTcpSocket socket;
    QTimer silenceTimer; // TimeOut: for the lookup and connection, then between received bytes
    int timeOut = 0;
    QEventLoop loop;
    QByteArray requestBytes;
    net::HttpReplyReader reader;
    bool connected = false;
    bool finished = false;
    bool abortQueued = false;
    int error = 0;
    const char* message = "";
    bool abortKind = false;
    // This request's own outcome, handed to the component when its Get returns: a request
    // that runs on the component meanwhile (inside a handler nested in this wait) has its own.
    std::string body;
    int status = 0;

    void Rearm() {
        if (timeOut > 0)
            silenceTimer.start(timeOut);
    }
};

void TNMHTTP::Request::Start(const net::HttpTarget& target, int limit) {
    requestBytes = "GET " + QByteArray::fromStdString(target.path) +
                   " HTTP/1.1\r\nHost: " + QByteArray::fromStdString(target.hostHeader) +
                   "\r\nAccept: */*\r\nUser-Agent: Vocello\r\nConnection: close\r\n\r\n";
    socket.setProxy(QNetworkProxy::NoProxy);
    QObject::connect(&socket, &QTcpSocket::connected, &ctx, [this] { Connected(); });
    QObject::connect(&socket, &QTcpSocket::readyRead, &ctx, [this] { Readable(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, &ctx, [this] { Closed(); });
    QObject::connect(&socket, &QTcpSocket::errorOccurred, &ctx,
                     [this](QAbstractSocket::SocketError e) { SocketError(e); });
    silenceTimer.setSingleShot(true);
    silenceTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&silenceTimer, &QTimer::timeout, &ctx,
                     [this] { Finish(WSAETIMEDOUT, "Connection timed out", false); });
    timeOut = limit;
    Rearm();
    socket.connectToHost(QString::fromLatin1(target.host.data(), qsizetype(target.host.size())),
                         target.port);
}

void TNMHTTP::Request::Connected() {
    if (finished)
        return;
    connected = true;
    // A server that accepts and then says nothing must not hold the request for ever.
    Rearm();
    socket.write(requestBytes);
    if (owner && owner->OnConnect) {
        // A copy: the handler may free the component and with it OnConnect.
        TNotifyEvent handler = owner->OnConnect;
        TNMHTTP* o = owner;
        Guarded([&handler, o] { handler(o); });
    }
}

void TNMHTTP::Request::Readable() {
    if (finished)
        return;
    const QByteArray bytes = socket.readAll();
    if (!bytes.isEmpty())
        Rearm();
    auto state = reader.Feed(bytes);
    if (state == net::HttpReplyReader::State::Complete)
        Finish(0, "", false);
    else if (state == net::HttpReplyReader::State::Failed)
        Finish(reader.TooLarge() ? WSAEMSGSIZE : WSAECONNABORTED, reader.Error().c_str(), false);
}

void TNMHTTP::Request::Closed() {
    if (finished)
        return;
    if (socket.bytesAvailable() > 0) {
        Readable();
        if (finished)
            return;
    }
    if (reader.Close() == net::HttpReplyReader::State::Complete)
        Finish(0, "", false);
    else
        Finish(reader.TooLarge() ? WSAEMSGSIZE : WSAECONNRESET, reader.Error().c_str(), false);
}

void TNMHTTP::Request::SocketError(QAbstractSocket::SocketError e) {
    if (finished)
        return;
    switch (e) {
    case QAbstractSocket::RemoteHostClosedError:
        if (connected)
            return; // `disconnected` follows and decides whether the reply was whole
        Finish(WSAECONNRESET, "Connection reset by peer", false);
        break;
    case QAbstractSocket::ConnectionRefusedError:
        Finish(WSAECONNREFUSED, "Connection refused", false);
        break;
    case QAbstractSocket::HostNotFoundError:
        Finish(WSAHOST_NOT_FOUND, "Host not found", false);
        break;
    case QAbstractSocket::SocketTimeoutError:
        Finish(WSAETIMEDOUT, "Connection timed out", false);
        break;
    case QAbstractSocket::NetworkError:
        Finish(connected ? WSAECONNRESET : WSAEHOSTUNREACH,
               connected ? "Connection reset by peer" : "Host unreachable", false);
        break;
    default:
        Finish(connected ? WSAECONNABORTED : WSAEHOSTUNREACH,
               connected ? "Connection aborted" : "Host unreachable", false);
        break;
    }
}

// Closes the connection, reports the disconnect of a connected request, and lets Get return.
void TNMHTTP::Request::Finish(int err, const char* msg, bool abort) {
    if (finished)
        return;
    finished = true;
    error = err;
    message = msg;
    abortKind = abort;
    silenceTimer.stop();
    QObject::disconnect(&socket, nullptr, &ctx, nullptr);
    socket.abort();
    if (!err) {
        body = std::move(reader.Body());
        status = reader.Status();
    }
    if (owner && err)
        owner->lastError_ = err;
    if (connected && owner && owner->OnDisconnect) {
        TNotifyEvent handler = owner->OnDisconnect;
        TNMHTTP* o = owner;
        Guarded([&handler, o] { handler(o); });
    }
    loop.exit();
}

// Abort is called from any handler; the request ends from the event loop, as a socket event
// would, so the caller of Abort never sees OnDisconnect run inside its own call.
void TNMHTTP::Request::RequestAbort() {
    if (finished || abortQueued)
        return;
    abortQueued = true;
    const bool transfer = connected;
    silenceTimer.stop();
    QObject::disconnect(&socket, nullptr, &ctx, nullptr);
    socket.abort();
    QMetaObject::invokeMethod(
        &ctx,
        [this, transfer] {
            Finish(transfer ? WSAECONNABORTED : WSAEINTR,
                   transfer ? "Transfer aborted" : "Request aborted", transfer);
        },
        Qt::QueuedConnection);
}

TNMHTTP::TNMHTTP(TComponent* AOwner) : TComponent(AOwner) {}

TNMHTTP::~TNMHTTP() {
    // Gets still wait further down the stack: end them without touching this object.
    for (Request* r = running_; r; r = r->outer) {
        r->owner = nullptr;
        r->Finish(WSAECONNABORTED, "Component destroyed", true);
    }
}

void TNMHTTP::Get(const AnsiString& address) {
    // A request that ended but whose Get waits for a nested handler to return no longer holds
    // the component (its OnDisconnect has run): a new Get may start inside that handler.
    if (running_ && !running_->finished) {
        lastError_ = WSAEINPROGRESS;
        throw ESockError("A request is already in progress", WSAEINPROGRESS);
    }
    Body.clear();
    StatusCode = 0;
    if (Application && Application->Terminated()) {
        // The program is on its way out: nothing more goes on the wire.
        lastError_ = WSAEINTR;
        throw EAbortError("Request aborted", WSAEINTR);
    }
    net::HttpTarget target;
    if (!net::ParseHttpAddress(address, target)) {
        lastError_ = WSAHOST_NOT_FOUND;
        throw ESockError("Invalid address " + address, WSAHOST_NOT_FOUND);
    }
    Request req(this);
    req.outer = running_;
    running_ = &req;
    req.Start(target, TimeOut);
    if (!req.finished) {
        // Ended at once when the application is terminated, wherever this wait is nested.
        TApplication::TNestedWait wait([&req] { req.RequestAbort(); });
        req.loop.exec();
    }
    if (!req.owner)
        throw EAbortError("Request aborted", WSAECONNABORTED); // this object is gone
    running_ = req.outer; // nested loops end innermost first, so this is a stack
    Body = std::move(req.body);
    StatusCode = req.status;
    if (req.error) {
        if (req.abortKind)
            throw EAbortError(req.message, req.error);
        throw ESockError(req.message, req.error);
    }
}

void TNMHTTP::Abort() {
    if (running_)
        running_->RequestAbort();
}

void RegisterNetComponents() {
    RegisterComponentClass("TNMHTTP", [](TForm* form, const QJsonObject& props,
                                         const TFormBindings& bindings) {
        auto* http = new TNMHTTP(form);
        http->Name = FromQt(props.value("name").toString());
        if (props.contains("TimeOut"))
            http->TimeOut = props.value("TimeOut").toInt(http->TimeOut);
        if (props.contains("OnConnect"))
            http->OnConnect = bindings.Notify(FromQt(props.value("OnConnect").toString()));
        if (props.contains("OnDisconnect"))
            http->OnDisconnect = bindings.Notify(FromQt(props.value("OnDisconnect").toString()));
        return http;
    });
}
