#pragma once
// Incremental reader of one HTTP/1.x response: status line, headers, then a body framed by
// Content-Length, chunked transfer coding, or the end of the connection. Free of sockets so
// it can be fed byte by byte in tests.
#include <QByteArray>
#include <string>

namespace net {

// "http://host[:port]/path?query" split for the socket and the request line. The path is
// kept byte for byte; a missing one is "/". IPv6 literals come in brackets.
struct HttpTarget {
    std::string host; // for the connection: no brackets
    unsigned short port = 80;
    std::string hostHeader; // as written in the address, with its port when it names one
    std::string path;       // request target: path and query, never a fragment
};
// False for another scheme, an empty host or a bad port.
bool ParseHttpAddress(const std::string& address, HttpTarget& out);

class HttpReplyReader {
  public:
    enum class State { NeedMore, Complete, Failed };

    explicit HttpReplyReader(qint64 maxBody) : maxBody_(maxBody) {}

    // Takes the next bytes received; returns Complete once the whole response is in.
    State Feed(const char* data, qsizetype size);
    State Feed(const QByteArray& bytes) { return Feed(bytes.constData(), bytes.size()); }
    // The peer closed the connection: completes a body that runs until the close.
    State Close();

    State state() const { return state_; }
    bool TooLarge() const { return tooLarge_; }
    const std::string& Error() const { return error_; }
    int Status() const { return status_; }
    std::string& Body() { return body_; }

    static constexpr qsizetype MaxHeaderBytes = 64 * 1024;

  private:
    enum class Stage { Head, Length, ChunkSize, ChunkData, ChunkEnd, Trailer, UntilClose, Done };
    State Fail(std::string message, bool tooLarge = false);
    State Run();
    bool ParseHead(const QByteArray& head);
    bool Append(const char* p, qsizetype n);
    // Moves up to remaining_ pending bytes into the body: true once the last has come, false
    // while more are awaited or when the body was refused.
    bool TakeCounted();
    bool TakeLine(QByteArray& line);

    qint64 maxBody_;
    State state_ = State::NeedMore;
    Stage stage_ = Stage::Head;
    QByteArray pending_; // bytes not yet consumed by the current stage
    int status_ = 0;
    qint64 remaining_ = 0; // body or chunk bytes still to come
    std::string body_;
    std::string error_;
    bool tooLarge_ = false;
};

} // namespace net
