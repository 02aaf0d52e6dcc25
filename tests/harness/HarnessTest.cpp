// The scripted server itself, driven by a bare socket so nothing of the client is assumed.
#include "tests/harness/ScriptedServer.h"

#include <QCoreApplication>
#include <QTcpSocket>
#include <gtest/gtest.h>

using harness::Response;
using harness::ScriptedServer;

namespace {

// Sends one request head and reads until the server closes (or a bound passes).
struct RawClient {
    QTcpSocket sock;
    QByteArray reply;
    bool closed = false;
    // Handlers are connected before the connection starts, so no signal can be missed. QTcpSocket
    // buffers the request written before the connection is up and sends it once the event loop
    // runs.
    RawClient(quint16 port, const QByteArray& target) {
        QObject::connect(&sock, &QTcpSocket::readyRead, [this] { reply += sock.readAll(); });
        QObject::connect(&sock, &QTcpSocket::disconnected, [this] { closed = true; });
        sock.connectToHost("127.0.0.1", port);
        sock.write("GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    }
    // Needs the blank line that ends the head to have arrived; the 4 steps over its two CRLF
    // pairs.
    QByteArray Body() const { return reply.mid(reply.indexOf("\r\n\r\n") + 4); }
    bool WaitClosed() {
        return harness::PumpUntil([this] { return closed; }, 5000);
    }
};

TEST(ScriptedServer, RecordsTheRequestLineAndDecodesParameters) {
    ScriptedServer srv;
    RawClient c(srv.Port(), "/vocello/push.php?da=a%E7b&per=&mess=x%2By+z%zz&flag");
    ASSERT_TRUE(srv.WaitForRequests(1));
    const harness::RecordedRequest& r = srv.Requests()[0];
    EXPECT_EQ(r.line, "GET /vocello/push.php?da=a%E7b&per=&mess=x%2By+z%zz&flag HTTP/1.1");
    EXPECT_EQ(r.path, "/vocello/push.php");
    EXPECT_EQ(r.script, "push.php");
    // The literal is split because a hex escape takes every hex digit after it, and "b" is one:
    // joined, it would read as \xE7b.
    EXPECT_EQ(r.Param("da"), "a\xE7"
                             "b");
    // A parameter with an empty value, or with no "=" at all as in "flag", still counts as
    // present.
    EXPECT_TRUE(r.HasParam("per"));
    EXPECT_EQ(r.Param("per"), "");
    EXPECT_EQ(r.Param("mess"), "x+y+z%zz"); // "+" stays, a bad escape is kept as it stands
    EXPECT_TRUE(r.HasParam("flag"));
    EXPECT_FALSE(r.HasParam("nope"));
    // Sent as "Host" and asked for as "HOST": the lookup ignores case.
    EXPECT_EQ(r.Header("HOST"), "x");
    EXPECT_EQ(srv.BaseAddress(), "http://127.0.0.1:" + std::to_string(srv.Port()) + "/vocello/");
}

// Which reply a request gets: the callback, the script's queue, the any-script queue, the
// script's reply, the default, in that order.
TEST(ScriptedServer, ReplyChoiceOrder) {
    ScriptedServer srv;
    srv.SetDefault({200, "default"});
    srv.Reply("a.php", 200, "reply");
    srv.Enqueue({200, "any"});
    srv.Enqueue("a.php", {201, "queued"});
    // An empty optional passes the request on to the next source.
    srv.OnRequest([](const harness::RecordedRequest& r) -> std::optional<Response> {
        if (r.Param("cb") == "1")
            return Response(202, "callback");
        return std::nullopt;
    });
    // The first step is answered by the callback and uses up neither queue. The second takes
    // "queued", the third "any"; with both queues empty the fourth gets the standing reply, and
    // b.php, which has none, gets the default.
    const std::vector<std::pair<QByteArray, QByteArray>> steps = {
        {"/vocello/a.php?cb=1", "callback"}, {"/vocello/a.php", "queued"},
        {"/vocello/a.php", "any"},           {"/vocello/a.php", "reply"},
        {"/vocello/b.php", "default"},
    };
    for (const auto& [target, want] : steps) {
        RawClient c(srv.Port(), target);
        // Waiting for the close before the next client starts keeps the requests in the order of
        // the steps.
        ASSERT_TRUE(c.WaitClosed()) << target.toStdString();
        EXPECT_EQ(c.Body(), want) << target.toStdString();
    }
    EXPECT_EQ(srv.Scripts(),
              (std::vector<std::string>{"a.php", "a.php", "a.php", "a.php", "b.php"}));
}

TEST(ScriptedServer, HoldsRepliesUntilReleased) {
    ScriptedServer srv;
    srv.Reply("a.php", 200, "A");
    srv.Reply("b.php", 200, "B");
    srv.Hold("a.php");
    srv.Hold("b.php");
    RawClient a(srv.Port(), "/vocello/a.php");
    RawClient b(srv.Port(), "/vocello/b.php");
    ASSERT_TRUE(srv.WaitForRequests(2));
    EXPECT_EQ(srv.HeldCount(), 2u);
    EXPECT_TRUE(a.reply.isEmpty());
    // Releasing the later request first shows that holds are kept per script, not as one line.
    srv.Release("b.php");
    ASSERT_TRUE(b.WaitClosed());
    EXPECT_EQ(b.Body(), "B");
    EXPECT_FALSE(a.closed);
    EXPECT_EQ(srv.HeldCount(), 1u);
    // Without a name, whatever is still held goes out, here a.php.
    srv.Release();
    ASSERT_TRUE(a.WaitClosed());
    EXPECT_EQ(a.Body(), "A");
    EXPECT_TRUE(srv.WaitForIdle());
}

TEST(ScriptedServer, CloseAfterSendsPartOfTheAnnouncedBody) {
    ScriptedServer srv;
    // The head announces all 10 bytes but only the first 3, "012", are sent before the close.
    srv.Reply("a.php", Response::CloseAfter(3, 200, "0123456789"));
    RawClient c(srv.Port(), "/vocello/a.php");
    ASSERT_TRUE(c.WaitClosed());
    EXPECT_TRUE(c.reply.contains("Content-Length: 10\r\n"));
    EXPECT_EQ(c.Body(), "012");
}

TEST(RefusingPort, RefusesConnections) {
    harness::RefusingPort port;
    QTcpSocket s;
    // Starts at a value other than the expected one, so the final check passes only if the handler
    // stored the refusal.
    QAbstractSocket::SocketError error = QAbstractSocket::UnknownSocketError;
    bool failed = false;
    QObject::connect(&s, &QTcpSocket::errorOccurred, [&](QAbstractSocket::SocketError e) {
        error = e;
        failed = true;
    });
    s.connectToHost("127.0.0.1", port.Port());
    ASSERT_TRUE(harness::PumpUntil([&] { return failed; }));
    EXPECT_EQ(error, QAbstractSocket::ConnectionRefusedError);
}

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Sockets need an application object for their events, so it must exist before the tests run;
    // GoogleTest has by then taken its own flags out of argv.
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
