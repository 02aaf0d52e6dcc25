// TNMHTTP against real loopback sockets: the events, the outcomes and the error numbers.
#include "Fetch.h"
#include "tests/harness/ScriptedServer.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <functional>
#include <memory>

using harness::Response;
using harness::ScriptedServer;

namespace {

using Strings = std::vector<std::string>;

// Holds the servers one case may talk to. The scripted server exists for each case; the other two
// stay null until a case's arrange function creates them. Ownership sits here because arrange
// returns only an address, and the port behind it has to stay as arranged until the Get has ended.
struct Peers {
    ScriptedServer srv;
    std::unique_ptr<harness::RefusingPort> refusing;
    std::unique_ptr<harness::BlackholeListener> blackhole;
};

struct OutcomeCase {
    const char* name;
    // Runs inside the test body, before the Get. Whatever it creates must go into Peers, since a
    // local would be gone by the time the address is used.
    std::function<std::string(Peers&)> arrange; // returns the address to get
    int timeOut;
    std::string outcome;
    Strings events; // without the final "returned"
    int errorNo;    // LastErrorNo afterwards (0: untouched)
    // Compared, like body, only when the outcome is "ok"; the 0 and "" in the failing rows are
    // placeholders.
    int status;
    std::string body;
};
void PrintTo(const OutcomeCase& c, std::ostream* os) {
    *os << c.name;
}

// Queues the reply and returns the matching address in one step, so the script name that is
// answered and the one that is requested cannot drift apart.
std::string Scripted(Peers& p, const std::string& script, Response r) {
    p.srv.Reply(script, std::move(r));
    return p.srv.BaseAddress() + script;
}

// Also used by failures that strike after the connection stood: a disconnect must follow each
// connect, whatever the outcome. Failures before that point expect no event at all.
const Strings kConnected{"connect", "disconnect"};

class GetOutcomeTest : public testing::TestWithParam<OutcomeCase> {
  protected:
    // Declared before the component and so destroyed after it: the servers outlive the client that
    // talks to them.
    Peers peers;
    TNMHTTP http{nullptr};
    EventLog log;
};

// Each way a request can end, then a good request on the same component: nothing of the
// first one is left over.
TEST_P(GetOutcomeTest, EventsOutcomeAndErrorNumber) {
    const OutcomeCase& c = GetParam();
    http.TimeOut = c.timeOut;
    log.Watch(http);
    const std::string address = c.arrange(peers);
    EXPECT_EQ(Fetch(http, address, &log), c.outcome);
    Strings want = c.events;
    // The whole log is compared, so "returned" being last also proves that both events ran before
    // Get gave control back.
    want.push_back("returned " + c.outcome);
    EXPECT_EQ(log.entries, want);
    EXPECT_EQ(http.LastErrorNo(), c.errorNo);
    // Zero is accepted because the refused, never accepted and unresolvable cases never reach this
    // server.
    EXPECT_LE(peers.srv.Requests().size(), 1u) << "one Get, one request: no redirect, no resend";
    if (c.outcome == "ok") {
        EXPECT_EQ(http.StatusCode, c.status);
        EXPECT_EQ(http.Body, c.body);
    }

    // Without this the second comparison would still see the first request's entries. After
    // NotFoundIsNoFailure, for example, StatusCode must move from 404 to 200 and Body from "No
    // such script" to "1#ok#".
    log.entries.clear();
    peers.srv.Reply("after.php", 200, "1#ok#");
    EXPECT_EQ(Fetch(http, peers.srv.BaseAddress() + "after.php", &log), "ok");
    EXPECT_EQ(log.entries, (Strings{"connect", "disconnect", "returned ok"}));
    EXPECT_EQ(http.Body, "1#ok#");
    EXPECT_EQ(http.StatusCode, 200);
}

INSTANTIATE_TEST_SUITE_P(
    Table, GetOutcomeTest,
    testing::Values(
        OutcomeCase{"Good",
                    [](Peers& p) {
                        return Scripted(p, "pop.php", {200, "12#a#b#"});
                    },
                    60000, "ok", kConnected, 0, 200, "12#a#b#"},
        OutcomeCase{"NotFoundIsNoFailure",
                    [](Peers& p) {
                        return Scripted(p, "nope.php", {404, "No such script"});
                    },
                    60000, "ok", kConnected, 0, 404, "No such script"},
        OutcomeCase{"ServerErrorIsNoFailure",
                    [](Peers& p) {
                        return Scripted(p, "pop.php", {500, "boom#"});
                    },
                    60000, "ok", kConnected, 0, 500, "boom#"},
        OutcomeCase{"RedirectNotFollowed",
                    [](Peers& p) {
                        Response r(302, "moved");
                        r.headers.push_back({"Location", "/vocello/elsewhere.php"});
                        return Scripted(p, "pop.php", r);
                    },
                    60000, "ok", kConnected, 0, 302, "moved"},
        OutcomeCase{"Refused",
                    [](Peers& p) {
                        p.refusing = std::make_unique<harness::RefusingPort>();
                        return p.refusing->BaseAddress() + "pop.php";
                    },
                    60000,
                    "ESockError",
                    {},
                    WSAECONNREFUSED,
                    0,
                    ""},
        OutcomeCase{"ListenerNeverAccepts",
                    [](Peers& p) {
                        p.blackhole = std::make_unique<harness::BlackholeListener>();
                        return p.blackhole->BaseAddress() + "pop.php";
                    },
                    300,
                    "ESockError",
                    {},
                    WSAETIMEDOUT,
                    0,
                    ""},
        OutcomeCase{"HostNotFound",
                    [](Peers&) { return std::string("http://no host/x.php"); },
                    60000,
                    "ESockError",
                    {},
                    WSAHOST_NOT_FOUND,
                    0,
                    ""},
        OutcomeCase{"NotAnHttpAddress",
                    [](Peers&) { return std::string("ftp://127.0.0.1/x.php"); },
                    60000,
                    "ESockError",
                    {},
                    WSAHOST_NOT_FOUND,
                    0,
                    ""},
        OutcomeCase{"ServerClosesMidway",
                    [](Peers& p) {
                        return Scripted(p, "pop.php", Response::CloseAfter(4, 200, "12#a#b#c#"));
                    },
                    60000, "ESockError", kConnected, WSAECONNRESET, 0, ""},
        OutcomeCase{"ServerAcceptsAndNeverAnswers",
                    [](Peers& p) { return Scripted(p, "pop.php", Response::Silent()); }, 300,
                    "ESockError", kConnected, WSAETIMEDOUT, 0, ""},
        OutcomeCase{"ServerClosesWithoutReply",
                    [](Peers& p) { return Scripted(p, "pop.php", Response::Raw("")); }, 60000,
                    "ESockError", kConnected, WSAECONNRESET, 0, ""},
        OutcomeCase{"NotHttp",
                    [](Peers& p) { return Scripted(p, "pop.php", Response::Raw("hello\r\n\r\n")); },
                    60000, "ESockError", kConnected, WSAECONNABORTED, 0, ""},
        OutcomeCase{"AnnouncedBodyOverLimit",
                    [](Peers& p) {
                        return Scripted(p, "pop.php",
                                        Response::Raw("HTTP/1.1 200 OK\r\nContent-Length: " +
                                                      QByteArray::number(TNMHTTP::MaxBodySize + 1) +
                                                      "\r\n\r\n12#"));
                    },
                    60000, "ESockError", kConnected, WSAEMSGSIZE, 0, ""}),
    [](const auto& i) { return std::string(i.param.name); });

// TimeOut bounds the silence since the last byte, not the whole transfer: a reply that comes
// two bytes at a time, each well within TimeOut, arrives whole though it takes longer.
TEST(Get, SilenceIsCountedFromTheLastByteReceived) {
    const QByteArray reply = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n7#a#";
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    QTcpSocket* peer = nullptr; // owned by the listener
    qsizetype sent = 0;
    QTimer drip;
    QObject::connect(&listener, &QTcpServer::newConnection, [&] {
        peer = listener.nextPendingConnection();
        drip.start(40);
    });
    QObject::connect(&drip, &QTimer::timeout, [&] {
        peer->write(reply.mid(sent, 2));
        sent += 2;
        if (sent >= reply.size())
            drip.stop();
    });
    TNMHTTP http(nullptr);
    http.TimeOut = 400; // the whole reply takes about 900 ms
    EXPECT_EQ(Fetch(http, "http://127.0.0.1:" + std::to_string(listener.serverPort()) + "/x.php"),
              "ok");
    EXPECT_EQ(http.Body, "7#a#");
    EXPECT_GE(sent, reply.size());
}

// The request line and headers the server sees, byte for byte.
TEST(Get, SendsTheAddressAsItStands) {
    ScriptedServer srv;
    TNMHTTP http(nullptr);
    // Holds an escaped byte and an empty last value, the two parts that re-encoding or tidying the
    // address would change.
    const std::string target = "/vocello/push.php?da=a%E7b&per=GLOBALE&mess=";
    EXPECT_EQ(Fetch(http, srv.Origin() + target), "ok");
    ASSERT_EQ(srv.Requests().size(), 1u);
    const harness::RecordedRequest& r = srv.Requests()[0];
    EXPECT_EQ(r.line, "GET " + target + " HTTP/1.1");
    EXPECT_EQ(r.Header("Host"), srv.Host());
    EXPECT_EQ(r.Header("Connection"), "close");
    // The literal is split because a hex escape takes in every hex digit after it: written in one
    // piece, the b would become part of the number.
    EXPECT_EQ(r.Param("da"), "a\xE7"
                             "b");
    EXPECT_TRUE(r.HasParam("mess"));
}

// Every byte value, NUL included, under each way of framing a body.
class BodyFramingTest : public testing::TestWithParam<Response::Framing> {};

TEST_P(BodyFramingTest, BodyArrivesWhole) {
    ScriptedServer srv;
    QByteArray body;
    // Gives 300 * 256 = 76800 bytes. Each round starts one value later (round 0 runs 0 to 255,
    // round 1 runs 1 to 255 and then 0), so a lost or repeated block of 256 bytes would show up in
    // the content too.
    for (int round = 0; round < 300; ++round)
        for (int b = 0; b < 256; ++b)
            body += char((b + round) & 0xFF);
    srv.Reply("pop.php", Response(200, body).With(GetParam()));
    TNMHTTP http(nullptr);
    EXPECT_EQ(Fetch(http, srv.BaseAddress() + "pop.php"), "ok");
    EXPECT_EQ(http.Body.size(), std::size_t(body.size()));
    // Compared through EXPECT_TRUE so that a failure prints the short message instead of both
    // binary bodies.
    EXPECT_TRUE(http.Body == body.toStdString()) << "the body changed on the way";
}

INSTANTIATE_TEST_SUITE_P(All, BodyFramingTest,
                         testing::Values(Response::Framing::ContentLength,
                                         Response::Framing::Chunked, Response::Framing::UntilClose),
                         [](const auto& i) {
                             switch (i.param) {
                             case Response::Framing::ContentLength:
                                 return "ContentLength";
                             case Response::Framing::Chunked:
                                 return "Chunked";
                             // Gives the lambda a return on every path. A framing added to the
                             // list needs its own case, or two tests would share this name, which
                             // GoogleTest rejects.
                             default:
                                 return "UntilClose";
                             }
                         });

// A body that runs until the close is bounded while it arrives, not only by its header.
TEST(Get, BodyBoundedAtSixteenMebibytes) {
    ScriptedServer srv;
    TNMHTTP http(nullptr);
    // Exactly the limit, which must still pass; the second half adds a single byte to the same
    // buffer, so the two requests pin the boundary from both sides.
    QByteArray full(TNMHTTP::MaxBodySize, 'x');
    srv.Reply("full.php", Response(200, full).With(Response::Framing::UntilClose));
    EXPECT_EQ(Fetch(http, srv.BaseAddress() + "full.php"), "ok");
    EXPECT_EQ(http.Body.size(), std::size_t(TNMHTTP::MaxBodySize));

    // Framed by the close, this reply announces no length, so the limit has to be enforced on the
    // bytes as they come in.
    srv.Reply("over.php", Response(200, full + "y").With(Response::Framing::UntilClose));
    EXPECT_EQ(Fetch(http, srv.BaseAddress() + "over.php"), "ESockError");
    EXPECT_EQ(http.LastErrorNo(), WSAEMSGSIZE);
}

} // namespace
