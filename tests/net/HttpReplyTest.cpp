/*
 * Checks the reply parser and the address splitter on plain strings, without a socket. Each reply
 * case holds the raw bytes of a server and the state they must lead to; FeedAll pushes them into
 * an HttpReplyReader in pieces of a given size and reports the close where the case asks for it.
 * Each address case runs through ParseHttpAddress once and has its parts compared. Case names
 * become part of the test names, so within a table they must be unique and consist of letters,
 * digits and underscores.
 */
#include "net/HttpReply.h"

#include <gtest/gtest.h>

using net::HttpReplyReader;
using net::HttpTarget;

namespace {

using State = HttpReplyReader::State;

// Makes bytes outside printable ASCII readable in failure messages: 0xE7 becomes the four
// characters "\xE7" and a NUL becomes "\x00". Both sides of a comparison pass through it.
std::string Visible(const std::string& s) {
    std::string out;
    // Taken as unsigned char, so a byte above 0x7F is not negative and prints as two hex digits.
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out;
}

// One row of the reply table. status and body are compared only when want is Complete, so failing
// rows carry 0 and "" there.
struct ReplyCase {
    const char* name;
    std::string wire; // everything the server sends before it closes
    bool closeAfter;  // the server closes after the bytes
    State want;
    int status;
    std::string body;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ReplyCase. It prints the name in place of the raw bytes.
void PrintTo(const ReplyCase& c, std::ostream* os) {
    *os << c.name;
}

// Largest body the readers here accept: the table expects 64 bytes to pass and 65 to fail.
const qint64 kLimit = 64;

State FeedAll(HttpReplyReader& r, const ReplyCase& c, qsizetype step) {
    State s = State::NeedMore;
    // Feeding stops as soon as the reader reaches a verdict, so later bytes are not offered to it.
    // The last piece is cut to what is left: 20 bytes in steps of 7 go as 7, 7 and 6.
    for (qsizetype i = 0; i < qsizetype(c.wire.size()) && s == State::NeedMore; i += step)
        s = r.Feed(c.wire.data() + i, std::min<qsizetype>(step, c.wire.size() - i));
    // The close is reported only while the reader still wants more. It completes a body that runs
    // until the close and fails one that was cut short.
    if (s == State::NeedMore && c.closeAfter)
        s = r.Close();
    return s;
}

class HttpReplyReaderTest : public testing::TestWithParam<ReplyCase> {};

// Fed whole, then one byte at a time: the split of the bytes into reads never matters.
TEST_P(HttpReplyReaderTest, WholeAndByteByByte) {
    const ReplyCase& c = GetParam();
    // Size + 1 puts everything in one Feed, 1 splits every CR LF pair, and 7 places the breaks at
    // varying points. Each step needs a fresh reader, because the state carries over between
    // feeds.
    for (qsizetype step : {qsizetype(c.wire.size() + 1), qsizetype(1), qsizetype(7)}) {
        HttpReplyReader r(kLimit);
        EXPECT_EQ(FeedAll(r, c, step), c.want) << "reads of " << step << ": " << r.Error();
        if (c.want == State::Complete) {
            EXPECT_EQ(r.Status(), c.status);
            EXPECT_EQ(Visible(r.Body()), Visible(c.body)) << "reads of " << step;
        }
    }
}

// The explicit length keeps both NUL bytes; built from the pointer alone, the string would end
// after "a".
const std::string kNul("a\0b\0", 4);

// Where closeAfter is false, the verdict must come from the bytes alone. Chunk sizes are
// hexadecimal: in Chunked, 3 and A give 3 + 10 = 13 body bytes, with the extension and the trailer
// left out. In ChunksOverLimit the sizes 20 and 21 mean 32 + 33 = 65, one over the limit, and the
// second size line must fail before any of its data arrives. Rows that complete come first, rows
// that fail after them.
INSTANTIATE_TEST_SUITE_P(
    Table, HttpReplyReaderTest,
    testing::Values(
        ReplyCase{"ContentLength", "HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\n12#a#b#", false,
                  State::Complete, 200, "12#a#b#"},
        ReplyCase{"ContentLengthIgnoresExtraBytes",
                  "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n12#junk", false, State::Complete,
                  200, "12#"},
        ReplyCase{"ContentLengthZero", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false,
                  State::Complete, 200, ""},
        ReplyCase{"NulBytesKept", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n" + kNul, false,
                  State::Complete, 200, kNul},
        ReplyCase{"Chunked",
                  "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\n12#\r\n"
                  "A;ext=1\r\na#bcdefghi\r\n0\r\nX-Trailer: 1\r\n\r\n",
                  false, State::Complete, 200, "12#a#bcdefghi"},
        ReplyCase{"ChunkedWinsOverLength",
                  "HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: chunked\r\n\r\n"
                  "2\r\nok\r\n0\r\n\r\n",
                  false, State::Complete, 200, "ok"},
        ReplyCase{"UntilClose", "HTTP/1.0 200 OK\r\n\r\n12#a#", true, State::Complete, 200,
                  "12#a#"},
        ReplyCase{"BareLineFeeds", "HTTP/1.1 200 OK\nContent-Length: 2\n\nok", false,
                  State::Complete, 200, "ok"},
        ReplyCase{"InterimReplySkipped",
                  "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx",
                  false, State::Complete, 200, "x"},
        ReplyCase{"NotFoundKeepsItsBody",
                  "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found", false,
                  State::Complete, 404, "not found"},
        ReplyCase{"RedirectIsAReply",
                  "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1/\r\nContent-Length: 0\r\n\r\n",
                  false, State::Complete, 302, ""},
        ReplyCase{"NoContentHasNoBody", "HTTP/1.1 204 No Content\r\n\r\n", false, State::Complete,
                  204, ""},
        ReplyCase{"AtTheLimit",
                  "HTTP/1.1 200 OK\r\nContent-Length: 64\r\n\r\n" + std::string(64, 'x'), false,
                  State::Complete, 200, std::string(64, 'x')},
        ReplyCase{"ClosedBeforeLength", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n12345", true,
                  State::Failed, 0, ""},
        ReplyCase{"ClosedInHeaders", "HTTP/1.1 200 OK\r\nContent-Le", true, State::Failed, 0, ""},
        ReplyCase{"ClosedBeforeLastChunk",
                  "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n", true,
                  State::Failed, 0, ""},
        ReplyCase{"NotHttp", "SSH-2.0-OpenSSH\r\n\r\n", false, State::Failed, 0, ""},
        ReplyCase{"BadStatusCode", "HTTP/1.1 2x0 OK\r\n\r\n", false, State::Failed, 0, ""},
        ReplyCase{"BadLength", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", false,
                  State::Failed, 0, ""},
        ReplyCase{"BadChunkSize", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
                  false, State::Failed, 0, ""},
        ReplyCase{"LengthOverLimit", "HTTP/1.1 200 OK\r\nContent-Length: 65\r\n\r\n", false,
                  State::Failed, 0, ""},
        ReplyCase{"UntilCloseOverLimit", "HTTP/1.1 200 OK\r\n\r\n" + std::string(65, 'x'), true,
                  State::Failed, 0, ""},
        ReplyCase{"ChunksOverLimit",
                  "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n20\r\n" +
                      std::string(32, 'x') + "\r\n21\r\n",
                  false, State::Failed, 0, ""}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(HttpReplyReader, OversizeIsToldApartFromMalformed) {
    HttpReplyReader big(kLimit);
    // The announced length of 65 is enough to fail; no body byte is fed.
    big.Feed(QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 65\r\n\r\n"));
    EXPECT_TRUE(big.TooLarge());
    HttpReplyReader bad(kLimit);
    bad.Feed(QByteArray("garbage\r\n\r\n"));
    EXPECT_EQ(bad.state(), State::Failed);
    EXPECT_FALSE(bad.TooLarge());
}

// One row of the address table. host is what the socket connects to and hostHeader what the
// request names, so an IPv6 literal loses its brackets in the first and keeps them in the second.
// With ok false the remaining fields are not compared.
struct AddressCase {
    const char* name;
    std::string address;
    bool ok;
    std::string host;
    unsigned short port;
    std::string hostHeader;
    std::string path;
};
void PrintTo(const AddressCase& c, std::ostream* os) {
    *os << c.address;
}

class ParseHttpAddressTest : public testing::TestWithParam<AddressCase> {};

TEST_P(ParseHttpAddressTest, SplitsForSocketAndRequestLine) {
    const AddressCase& c = GetParam();
    HttpTarget t;
    // Ends the test on a mismatch, as the parts of t mean nothing when the outcome itself is
    // wrong.
    ASSERT_EQ(net::ParseHttpAddress(c.address, t), c.ok);
    if (!c.ok)
        return;
    EXPECT_EQ(t.host, c.host);
    EXPECT_EQ(t.port, c.port);
    EXPECT_EQ(t.hostHeader, c.hostHeader);
    EXPECT_EQ(Visible(t.path), Visible(c.path));
}

// The raw byte case splits its literal after \xE7 because a hex escape takes in every hex digit
// that follows, and the "ce" of "cello" would be swallowed. 65536 is one above the highest port,
// and "8o" ends in a letter. A query without a path gets a "/" in front, so the request line stays
// valid.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseHttpAddressTest,
    testing::Values(
        AddressCase{"PortGiven", "http://127.0.0.1:8437/vocello/pop.php?da=a&per=b", true,
                    "127.0.0.1", 8437, "127.0.0.1:8437", "/vocello/pop.php?da=a&per=b"},
        AddressCase{"DefaultPort", "http://chat.example.org/vocello/", true, "chat.example.org", 80,
                    "chat.example.org", "/vocello/"},
        AddressCase{"SchemeAnyCase", "HTTP://h/x", true, "h", 80, "h", "/x"},
        AddressCase{"NoPath", "http://h:81", true, "h", 81, "h:81", "/"},
        AddressCase{"QueryWithoutPath", "http://h?a=1", true, "h", 80, "h", "/?a=1"},
        AddressCase{"EmptyPortMeans80", "http://h:/x", true, "h", 80, "h", "/x"},
        AddressCase{"FragmentDropped", "http://h/x?a=1#frag", true, "h", 80, "h", "/x?a=1"},
        AddressCase{"RawBytesKept",
                    "http://h/vo\xE7"
                    "cello/p.php?m=%E7",
                    true, "h", 80, "h",
                    "/vo\xE7"
                    "cello/p.php?m=%E7"},
        AddressCase{"Ipv6Literal", "http://[::1]:9000/v/", true, "::1", 9000, "[::1]:9000", "/v/"},
        AddressCase{"OtherScheme", "https://h/", false, "", 0, "", ""},
        AddressCase{"NoScheme", "h/vocello/", false, "", 0, "", ""},
        AddressCase{"EmptyHost", "http:///vocello/", false, "", 0, "", ""},
        AddressCase{"PortTooLarge", "http://h:65536/", false, "", 0, "", ""},
        AddressCase{"PortNotANumber", "http://h:8o/", false, "", 0, "", ""}),
    [](const auto& i) { return std::string(i.param.name); });

} // namespace
