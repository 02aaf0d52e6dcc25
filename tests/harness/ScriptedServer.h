#pragma once
// An in-process HTTP server for tests, on 127.0.0.1 and a free port. It lives in the test's
// own thread and serves from whatever event loop runs there, so it answers while a blocking
// Get pumps its nested loop. Scoped: the destructor closes every connection and stops it.
//
//   harness::ScriptedServer srv;
//   srv.Reply("pop.php", 200, "12#a#b#");          // every request for pop.php, until changed
//   srv.Enqueue("push.php", {500, "oops"});         // next push.php only, then back to Reply
//   srv.OnRequest([](const harness::RecordedRequest& r) -> harness::Response { ... });
//   form.Edit(srv.BaseAddress());                   // "http://127.0.0.1:<port>/vocello/"
//   srv.WaitForRequests(1, 2000);                   // pumps the event loop
//   srv.Requests()[0].target;                       // "/vocello/push.php?da=alfa&mess=a%E7b"
//   srv.Requests()[0].Param("mess");                // "a\xE7" "b" (percent-decoded bytes)
//
// Which reply a request gets, first match wins: the OnRequest callback (when it returns a
// Response), the request's script queue, the any-script queue (Enqueue(Response)), the
// script's Reply, the default (SetDefault; 200 with an empty body unless set).
//
// Hold(script) keeps the replies of that script back (Hold("") keeps every reply back) until
// Release(); the request is recorded at once, its reply chosen on arrival and sent on release.
// Response::CloseAfter(n) announces the whole body, sends n bytes of it, then closes;
// Response::Silent() never answers and keeps the connection open.
//
// Helpers for failure tests: RefusingPort (a loopback port where connections are refused) and
// BlackholeListener (a loopback listener with a full backlog: connections never complete).
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace harness {

struct RecordedRequest {
    std::string line;    // the request line byte for byte, without CR LF
    std::string method;  // "GET"
    std::string target;  // raw target: "/vocello/pop.php?da=a&per=b&istante=0"
    std::string version; // "HTTP/1.1"
    std::string path;    // target up to "?": "/vocello/pop.php"
    std::string script;  // last segment of path: "pop.php"
    std::string query;   // raw text after "?" ("" when none)
    std::vector<std::pair<std::string, std::string>> params;  // percent-decoded, in order
    std::vector<std::pair<std::string, std::string>> headers; // as sent, names unchanged
    int connection = 0; // ordinal of the connection it came on, from 1

    // Decoded value of the first parameter of that name; "" when there is none.
    std::string Param(const std::string& name) const;
    bool HasParam(const std::string& name) const;
    std::string Header(const std::string& name) const; // case-insensitive; "" when none
};

struct Response {
    enum class Framing { ContentLength, Chunked, UntilClose };
    enum class Kind { Normal, CloseAfter, Silent, Raw };

    Response() = default;
    Response(int status, QByteArray body) : status(status), body(std::move(body)) {}
    Response(int status, const char* body) : status(status), body(body) {}
    Response(int status, const std::string& body)
        : status(status), body(body.data(), static_cast<qsizetype>(body.size())) {}

    int status = 200;
    QByteArray body;
    Framing framing = Framing::ContentLength;
    Kind kind = Kind::Normal;
    qsizetype cutAfter = 0;                                 // CloseAfter: body bytes sent
    std::vector<std::pair<QByteArray, QByteArray>> headers; // extra response headers

    static Response CloseAfter(qsizetype bytes, int status, QByteArray body);
    static Response Silent();
    static Response Raw(QByteArray bytes); // sent verbatim, then the connection closes
    Response& With(Framing f) {
        framing = f;
        return *this;
    }
};

using RequestHandler = std::function<std::optional<Response>(const RecordedRequest&)>;

class ScriptedServer : public QObject {
  public:
    ScriptedServer();
    ~ScriptedServer() override;

    quint16 Port() const;
    std::string Origin() const;      // "http://127.0.0.1:<port>"
    std::string BaseAddress() const; // "http://127.0.0.1:<port>/vocello/"
    std::string Host() const;        // "127.0.0.1:<port>", for the settings

    void Reply(const std::string& script, int status, QByteArray body);
    void Reply(const std::string& script, Response r);
    void Enqueue(const std::string& script, Response r);
    void Enqueue(Response r);
    void SetDefault(Response r);
    void OnRequest(RequestHandler handler); // an empty function removes it

    void Hold(const std::string& script = ""); // "" holds every script
    void Release();                            // sends every held reply and holds no more
    void Release(const std::string& script);   // the same for one script only
    std::size_t HeldCount() const;

    const std::vector<RecordedRequest>& Requests() const { return requests_; }
    std::vector<std::string> Targets() const; // every target, in arrival order
    std::vector<std::string> Scripts() const; // every script name, in arrival order
    void ClearRequests();
    int Connections() const { return accepted_; } // connections accepted so far

    // Pumps the event loop until n requests were recorded in all, or timeoutMs passed.
    bool WaitForRequests(std::size_t n, int timeoutMs = 5000);
    // Pumps until no connection of this server stays open, or timeoutMs passed.
    bool WaitForIdle(int timeoutMs = 5000);

  private:
    struct Conn;
    void Accept();
    void Read(Conn& c);
    Response Choose(const RecordedRequest& r);
    void Send(Conn& c, const Response& r);
    bool IsHeld(const std::string& script) const;

    QTcpServer* server_;
    std::vector<std::unique_ptr<Conn>> conns_;
    std::vector<RecordedRequest> requests_;
    std::map<std::string, Response> replies_;
    std::map<std::string, std::deque<Response>> queues_;
    std::deque<Response> anyQueue_;
    Response default_;
    RequestHandler handler_;
    std::vector<std::string> holds_;
    bool holdAll_ = false;
    struct HeldReply {
        QPointer<QTcpSocket> sock;
        std::string script;
        Response response;
    };
    std::vector<HeldReply> held_;
    void SendHeld(const std::function<bool(const HeldReply&)>& which);
    int accepted_ = 0;
};

// A loopback port bound to a socket that does not listen: every connection is refused.
class RefusingPort {
  public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    quint16 Port() const { return port_; }
    std::string BaseAddress() const;

  private:
    int fd_ = -1;
    quint16 port_ = 0;
};

// A loopback listener with a backlog of 0 filled by its own connections, so the kernel drops
// every further SYN: a connection to it neither completes nor fails until the client gives up.
class BlackholeListener {
  public:
    BlackholeListener();
    ~BlackholeListener();
    BlackholeListener(const BlackholeListener&) = delete;
    BlackholeListener& operator=(const BlackholeListener&) = delete;
    quint16 Port() const { return port_; }
    std::string BaseAddress() const;

  private:
    int fd_ = -1;
    quint16 port_ = 0;
    std::vector<int> fillers_;
};

// Pumps the event loop for about ms milliseconds (never a measurement, only a pause).
void PumpFor(int ms);
// Pumps until pred() holds or timeoutMs passed; returns pred().
bool PumpUntil(const std::function<bool()>& pred, int timeoutMs = 5000);

} // namespace harness
