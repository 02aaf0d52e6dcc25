#pragma once
#include "ui/Core.h"
#include "ui/Exceptions.h"

#include <QByteArray>
#include <memory>

// Socket failure of a request: lookup, connect, time-out, transfer, abort.
class ESockError : public Exception {
  public:
    ESockError(AnsiString message, int errorCode)
        : Exception(std::move(message)), ErrorCode(errorCode) {}
    int ErrorCode;
};
// An abort while the transfer runs; also what every Get raises once the application is
// terminated.
class EAbortError : public ESockError {
    using ESockError::ESockError;
};

// The classic socket error numbers the component reports as its last error.
enum : int {
    WSAEINTR = 10004,
    WSAEINPROGRESS = 10036,
    WSAEMSGSIZE = 10040,
    WSAECONNABORTED = 10053,
    WSAECONNRESET = 10054,
    WSAETIMEDOUT = 10060,
    WSAECONNREFUSED = 10061,
    WSAEHOSTUNREACH = 10065,
    WSAHOST_NOT_FOUND = 11001,
};

// HTTP client component: a blocking Get that runs a nested message loop while it waits, so
// timers, sockets and clicks go on. A status above 399 is no failure. No proxy, no redirects;
// the port comes from the address (80 when it names none).
class TNMHTTP : public TComponent {
  public:
    explicit TNMHTTP(TComponent* AOwner);
    ~TNMHTTP() override;

    // Raises ESockError (EAbortError for an abort during the transfer). When it returns, Body
    // and StatusCode are those of this Get's own request, whatever ran on the component in a
    // handler nested in the wait; Body holds the whole response body as bytes (NUL bytes
    // included). A reply over MaxBodySize fails. Once the application is terminated, a
    // waiting Get ends at once and a new one raises without sending anything.
    void Get(const AnsiString& address);
    AnsiString Body;
    int StatusCode = 0;

    // Longest wait, in ms, for the host lookup plus the connection, and then for each next
    // byte of the reply: a connected server silent that long fails the request (WSAETIMEDOUT).
    int TimeOut = 60000;
    static constexpr qint64 MaxBodySize = 16 * 1024 * 1024;

    // The running Get gives up and raises; a later request is not affected.
    void Abort();
    int LastErrorNo() const { return lastError_; }

    TNotifyEvent OnConnect;    // once connected
    TNotifyEvent OnDisconnect; // when a connected request's connection closes; never after a
                               // failed lookup or connect

  private:
    struct Request;
    Request* running_ = nullptr;
    int lastError_ = 0;
};

// Lets form resources create "TNMHTTP" components (TimeOut, OnConnect, OnDisconnect).
void RegisterNetComponents();
