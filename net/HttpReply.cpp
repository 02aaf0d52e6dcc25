/*
 * Splits an http address into its connection parts and reads one HTTP response that arrives in
 * pieces of any size. Feed adds bytes to pending_, and Run takes them through a chain of stages,
 * each using what it needs and leaving the rest for the next; when a stage runs short, Run returns
 * and the next Feed resumes there. ParseHead picks the stage that reads the body. Once state_
 * leaves NeedMore it no longer changes, and Close settles a reply that the end of the connection
 * completes or cuts off.
 */
#include "net/HttpReply.h"

#include <QList>

namespace net {

namespace {

// Finds the end of the header block; accepts bare LF line ends as well as CR LF.
qsizetype HeadEnd(const QByteArray& b, qsizetype& sepLen) {
    // Whichever blank line comes first ends the headers, so a CR LF pair inside the body cannot
    // win over an earlier bare LF pair. With neither present the result is -1 and sepLen means
    // nothing.
    qsizetype crlf = b.indexOf("\r\n\r\n");
    qsizetype lf = b.indexOf("\n\n");
    if (lf >= 0 && (crlf < 0 || lf < crlf)) {
        sepLen = 2;
        return lf;
    }
    sepLen = 4;
    return crlf;
}

bool ParseDecimal(const QByteArray& text, qint64& out) {
    QByteArray t = text.trimmed();
    if (t.isEmpty())
        return false;
    out = 0;
    for (char c : t) {
        // Only digits pass, so a sign is refused. The limit is tested before the multiplication: a
        // value of at most (INT64_MAX - 9) / 10, times ten plus nine, still fits.
        if (c < '0' || c > '9' || out > (INT64_MAX - 9) / 10)
            return false;
        out = out * 10 + (c - '0');
    }
    return true;
}

} // namespace

bool ParseHttpAddress(const std::string& address, HttpTarget& out) {
    static const std::string scheme = "http://";
    if (address.size() < scheme.size() ||
        QByteArray(address.data(), scheme.size()).toLower() != scheme.c_str())
        return false;
    std::size_t start = scheme.size();
    std::size_t end = address.find_first_of("/?#", start);
    if (end == std::string::npos)
        end = address.size();
    std::string authority = address.substr(start, end - start);
    if (std::size_t at = authority.rfind('@'); at != std::string::npos)
        authority.erase(0, at + 1); // user information plays no part
    out.hostHeader = authority;
    std::string portText;
    if (!authority.empty() && authority[0] == '[') {
        std::size_t close = authority.find(']');
        if (close == std::string::npos)
            return false;
        out.host = authority.substr(1, close - 1);
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':')
                return false;
            portText = authority.substr(close + 2);
        }
    } else {
        std::size_t colon = authority.rfind(':');
        out.host = authority.substr(0, colon);
        if (colon != std::string::npos)
            portText = authority.substr(colon + 1);
    }
    if (out.host.empty())
        return false;
    out.port = 80;
    // A colon inside the brackets belongs to the IPv6 literal. In "[::1]" the last colon is at 3,
    // before the "]" at 4, so port 80 stays; in "[::1]:81" it is at 5 and introduces a port.
    if (std::size_t colon = authority.rfind(':');
        colon != std::string::npos && (authority[0] != '[' || colon > authority.find(']'))) {
        qint64 port = 0;
        if (portText.empty()) {
            out.hostHeader.pop_back(); // "host:" names no port
        } else if (!ParseDecimal(QByteArray::fromStdString(portText), port) || port < 1 ||
                   port > 65535) {
            return false;
        } else {
            out.port = static_cast<unsigned short>(port);
        }
    }
    std::size_t hash = address.find('#', end);
    std::string rest =
        address.substr(end, hash == std::string::npos ? std::string::npos : hash - end);
    if (rest.empty() || rest[0] != '/')
        rest.insert(0, "/");
    out.path = rest;
    return true;
}

// Returns the new state so that Run can fail and return in one statement. Moving to Done as well
// keeps any stage from working on the rest of the bytes.
HttpReplyReader::State HttpReplyReader::Fail(std::string message, bool tooLarge) {
    error_ = std::move(message);
    tooLarge_ = tooLarge;
    stage_ = Stage::Done;
    return state_ = State::Failed;
}

bool HttpReplyReader::Append(const char* p, qsizetype n) {
    // Tested before the copy, so body_ never outgrows maxBody_, even when the reply declares no
    // length.
    if (static_cast<qint64>(body_.size()) + n > maxBody_) {
        Fail("Reply too large", true);
        return false;
    }
    body_.append(p, static_cast<std::size_t>(n));
    return true;
}

bool HttpReplyReader::TakeCounted() {
    // With 10 bytes remaining and 3 pending, 3 move over, 7 remain and the result is false. Bytes
    // beyond the count stay pending for the next stage.
    qsizetype n = static_cast<qsizetype>(std::min<qint64>(remaining_, pending_.size()));
    if (!Append(pending_.constData(), n))
        return false;
    pending_.remove(0, n);
    remaining_ -= n;
    return remaining_ <= 0;
}

bool HttpReplyReader::TakeLine(QByteArray& line) {
    qsizetype nl = pending_.indexOf('\n');
    // An unfinished line stays in pending_ and is searched again when more bytes come.
    if (nl < 0)
        return false;
    line = pending_.left(nl);
    if (line.endsWith('\r'))
        line.chop(1);
    pending_.remove(0, nl + 1);
    return true;
}

bool HttpReplyReader::ParseHead(const QByteArray& head) {
    QList<QByteArray> lines = head.split('\n');
    QByteArray statusLine = lines.value(0).trimmed();
    // "HTTP/1.1 200 OK": a version, then three digits.
    QList<QByteArray> parts = statusLine.split(' ');
    bool ok = false;
    int code = parts.size() >= 2 ? parts[1].toInt(&ok) : 0;
    // ok is true only when parts[1] exists, so it has to be tested before parts[1].size(). The
    // lower bound refuses three characters such as "099".
    if (!statusLine.startsWith("HTTP/") || !ok || parts[1].size() != 3 || code < 100) {
        Fail("Invalid reply from the server");
        return false;
    }
    status_ = code;
    bool chunked = false;
    bool haveLength = false;
    qint64 length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines[i].trimmed();
        qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        QByteArray name = line.left(colon).trimmed().toLower();
        QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "transfer-encoding") {
            // Chunked has to be the last coding named, as in "gzip, chunked". A later
            // Transfer-Encoding line replaces the verdict of an earlier one, while for
            // Content-Length the first line counts.
            chunked = value.toLower().endsWith("chunked");
        } else if (name == "content-length" && !haveLength) {
            if (!ParseDecimal(value, length)) {
                Fail("Invalid reply from the server");
                return false;
            }
            haveLength = true;
        }
    }
    if (code < 200) {
        stage_ = Stage::Head; // an interim reply: the real one follows
        return true;
    }
    // These statuses carry no body, whatever the headers announce. After them, chunked coding
    // outranks a Content-Length.
    if (code == 204 || code == 304) {
        stage_ = Stage::Done;
    } else if (chunked) {
        stage_ = Stage::ChunkSize;
    } else if (haveLength) {
        // Refused before the reserve below, so a huge declared length cannot cause a huge
        // allocation.
        if (length > maxBody_) {
            Fail("Reply too large", true);
            return false;
        }
        body_.reserve(static_cast<std::size_t>(length));
        remaining_ = length;
        stage_ = length ? Stage::Length : Stage::Done;
    } else {
        stage_ = Stage::UntilClose;
    }
    return true;
}

HttpReplyReader::State HttpReplyReader::Run() {
    // A break only leaves the switch: the next stage then works on the bytes already pending. A
    // reply that came in one read would stall if each stage waited for another Feed.
    for (;;) {
        switch (stage_) {
        case Stage::Head: {
            qsizetype sepLen = 0;
            qsizetype end = HeadEnd(pending_, sepLen);
            if (end < 0) {
                if (pending_.size() > MaxHeaderBytes)
                    return Fail("Reply headers too large", true);
                return state_;
            }
            QByteArray head = pending_.left(end);
            pending_.remove(0, end + sepLen);
            if (!ParseHead(head))
                return state_;
            break;
        }
        case Stage::Length: {
            if (!TakeCounted())
                return state_;
            stage_ = Stage::Done;
            break;
        }
        case Stage::ChunkSize: {
            QByteArray line;
            if (!TakeLine(line)) {
                if (pending_.size() > MaxHeaderBytes)
                    return Fail("Invalid reply from the server");
                return state_;
            }
            qsizetype semi = line.indexOf(';');
            QByteArray hex = (semi >= 0 ? line.left(semi) : line).trimmed();
            bool ok = false;
            qint64 size = hex.toLongLong(&ok, 16);
            // Fifteen hex digits stay below 2^60, so the sum with the body size below fits in
            // qint64. "1a;x=y" gives 26, as the part after ";" is cut off.
            if (!ok || size < 0 || hex.size() > 15)
                return Fail("Invalid reply from the server");
            if (static_cast<qint64>(body_.size()) + size > maxBody_)
                return Fail("Reply too large", true);
            remaining_ = size;
            // A zero size marks the last chunk; what follows is trailer lines, dropped up to the
            // first blank one.
            stage_ = size ? Stage::ChunkData : Stage::Trailer;
            break;
        }
        case Stage::ChunkData: {
            if (!TakeCounted())
                return state_;
            stage_ = Stage::ChunkEnd;
            break;
        }
        case Stage::ChunkEnd: {
            QByteArray line;
            // A line end takes at most two bytes, so three pending bytes without an LF show that
            // the chunk does not end where its size said.
            if (!TakeLine(line))
                return pending_.size() > 2 ? Fail("Invalid reply from the server") : state_;
            if (!line.isEmpty())
                return Fail("Invalid reply from the server");
            stage_ = Stage::ChunkSize;
            break;
        }
        case Stage::Trailer: {
            QByteArray line;
            if (!TakeLine(line))
                return pending_.size() > MaxHeaderBytes ? Fail("Reply headers too large", true)
                                                        : state_;
            if (line.isEmpty())
                stage_ = Stage::Done;
            break;
        }
        case Stage::UntilClose:
            // The state stays NeedMore even with all bytes stored, since only Close can tell that
            // this body is whole.
            if (!Append(pending_.constData(), pending_.size()))
                return state_;
            pending_.clear();
            return state_;
        case Stage::Done:
            // Fail also moves to Done, so only NeedMore may turn into Complete here.
            if (state_ == State::NeedMore)
                state_ = State::Complete;
            return state_;
        }
    }
}

HttpReplyReader::State HttpReplyReader::Feed(const char* data, qsizetype size) {
    if (state_ != State::NeedMore)
        return state_;
    pending_.append(data, size);
    return Run();
}

HttpReplyReader::State HttpReplyReader::Close() {
    if (state_ != State::NeedMore)
        return state_;
    // Run has already moved the pending bytes into the body in this stage, so nothing is left to
    // collect. In the other stages a close means a truncated reply.
    if (stage_ == Stage::UntilClose) {
        stage_ = Stage::Done;
        return state_ = State::Complete;
    }
    return Fail("Connection closed by the server");
}

} // namespace net
