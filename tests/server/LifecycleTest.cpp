// Presence over time, restarts, a crash in the middle of writes, and connection limits.
#include "ServerHarness.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace vocello::test;

namespace {

const std::string kLogin = "/vocello/login.php?user=alfa&pass=pw";
const std::string kRefresh = "/vocello/refresh.php?user=alfa&pass=pw";
const std::string kCommands = "/vocello/pop_cmd.php?per=alfa&istante=0";
const std::string kList = "/vocello/userlst.php";

// The message text is the number itself, so a test can read back which pushes were kept and in
// what order.
std::string Push(int n) {
    return "/vocello/push.php?da=alfa&per=GLOBALE&mess=" + std::to_string(n);
}

class LifecycleTest : public testing::Test {
  protected:
    // Each test starts with one account on a fresh server and nobody present, so a test that needs
    // a presence must log in first.
    void SetUp() override {
        server.AddUser("alfa", "pw");
        server.Start();
    }
    ServerHarness server;
};

TEST_F(LifecycleTest, PresenceLapsesNinetySecondsAfterTheLastLoginOrRefresh) {
    struct Step {
        long long at; // seconds from the start
        std::string target, body;
    };
    // The poll at 89 s does not prolong the presence, as the list is empty at 91 s. The refresh at
    // 150 s does: at 239 s alfa is still listed, 89 s after the refresh but 148 s after the login
    // at 91 s. Each row builds on those before it, so their order matters.
    const Step steps[] = {
        {0, kLogin, "OK"},     {89, kList, "alfa#"},  {89, kCommands, "0#"},
        {91, kList, ""},       {91, kLogin, "OK"}, // lapsed: a fresh presence, not PRESENTE
        {150, kRefresh, "OK"}, {239, kList, "alfa#"}, {239, kLogin, "PRESENTE"},
        {239 + 91, kList, ""},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.target + " at " + std::to_string(s.at) + " s");
        // The offset counts from the start of the test and is not added to the previous one.
        server.SetClockOffset(s.at);
        HttpReply r = server.Get(s.target);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, s.body);
    }
    // Kept out of the table because the loop expects status 200 throughout, while a command poll
    // without a presence gets 403.
    server.SetClockOffset(239 + 91);
    EXPECT_EQ(server.Get(kCommands).status, 403);
}

TEST_F(LifecycleTest, PresenceAndSerialsSurviveARestart) {
    ASSERT_EQ(server.Get(kLogin).body, "OK");
    for (int i = 1; i <= 3; ++i)
        ASSERT_EQ(server.Get(Push(i)).body, "OK");
    // The harness starts again on the same database, so the presence and the serial count must
    // come from what was stored.
    server.Stop();
    server.Start();
    EXPECT_EQ(server.Get(kList).body, "alfa#");
    EXPECT_EQ(server.Get(kLogin).body, "PRESENTE");
    ASSERT_EQ(server.Get(Push(4)).body, "OK");
    ASSERT_EQ(server.Get("/vocello/push_cmd.php?per=alfa&cmd=OPEN&nome=x").body, "OK");
    std::vector<std::string> f =
        Fields(server.Get("/vocello/pop_g.php?da=GLOBALE&per=&istante=2").body);
    // Pushes 1 to 4 took serials 1 to 4 and the command took 5, as messages and commands share one
    // count. Asking from 2 gives the newest serial, 5, and then messages 3 and 4; the command
    // itself is not among them.
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(f[0], "5");
    // The literals are split because a hex escape takes in all the hex digits that follow: "\xA72"
    // would be read as one escape, not as the byte A7 and a 2.
    EXPECT_EQ(f[1], "alfa\xA7"
                    "2: 3\xA7"
                    "0");
    EXPECT_EQ(f[2], "alfa\xA7"
                    "2: 4\xA7"
                    "0");
    EXPECT_EQ(server.Get("/vocello/pop_cmd.php?per=alfa&istante=4").body, "5#OPEN#x#");
}

TEST_F(LifecycleTest, EveryAnsweredPushSurvivesAKillOnceAndInOrder) {
    ASSERT_EQ(server.Get(kLogin).body, "OK");
    ASSERT_EQ(server.Get(Push(0)).body, "OK"); // serial 1: the cursor the read-back starts at
    // The vector belongs to the writer thread until it is joined. Meanwhile the main thread looks
    // only at the atomic count, which avoids a data race.
    std::vector<int> answered;
    std::atomic<int> count{0};
    std::thread writer([&] {
        for (int n = 1; n < 450; ++n) {
            // After the kill a push gets no OK, and that is what ends the thread.
            if (server.Get(Push(n)).body != "OK")
                return;
            answered.push_back(n);
            count.store(static_cast<int>(answered.size()));
        }
    });
    // The deadline keeps a stalled server from hanging the test; the check for 60 answers then
    // reports it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (count.load() < 60 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server.Crash();
    // Joined before the first ASSERT that follows: a failed ASSERT returns from the function, and
    // destroying a thread still joinable would end the whole program.
    writer.join();
    ASSERT_GE(answered.size(), 60u) << "the stream did not get going";
    // The loop sends at most 449 pushes, so having all of them answered would mean that the kill
    // interrupted nothing.
    ASSERT_LT(answered.size(), 449u) << "the kill came after the stream ended";

    server.Start();
    std::vector<std::string> f =
        Fields(server.Get("/vocello/pop_g.php?da=GLOBALE&per=&istante=1").body);
    ASSERT_FALSE(f.empty());
    std::vector<int> stored;
    // Field 0 is the serial, so the messages start at 1. The number follows the first ": ", and
    // stoi stops at the separator byte after it: "3", A7, "0" gives 3.
    for (size_t i = 1; i < f.size(); ++i)
        stored.push_back(std::stoi(f[i].substr(f[i].find(": ") + 2)));
    // Exactly the answered pushes, in order; the one in flight at the kill may or may not
    // have been kept.
    std::vector<int> head(stored.begin(),
                          stored.begin() + std::min(stored.size(), answered.size()));
    // If fewer were stored than answered, the head is shorter than the answered list and the
    // comparison fails, so a lost push cannot slip through.
    EXPECT_EQ(head, answered);
    ASSERT_LE(stored.size(), answered.size() + 1);
    if (stored.size() > answered.size()) {
        EXPECT_EQ(stored.back(), answered.back() + 1);
    }
    // Push 0 took serial 1 and is not read back, so 80 stored messages mean a newest serial of 81.
    EXPECT_EQ(std::stoi(f[0]), static_cast<int>(stored.size()) + 1);
}

TEST_F(LifecycleTest, SlowConnectionsDoNotHoldUpAPoll) {
    // Thirty clients that send half a request and then say nothing more.
    std::vector<int> slow;
    for (int i = 0; i < 30; ++i) {
        int fd = ConnectTo(server.port());
        ASSERT_GE(fd, 0);
        const char part[] = "GET /vocello/pop_g.php?da=GLOBALE&per=&ist";
        // The length leaves out the literal's closing NUL. MSG_NOSIGNAL turns a write to a closed
        // connection into an error instead of a signal that would end the test.
        ASSERT_GT(send(fd, part, sizeof part - 1, MSG_NOSIGNAL), 0);
        slow.push_back(fd);
    }
    // The client's receive time-out bounds the wait; the poll must simply be answered.
    HttpReply r = server.Get("/vocello/pop_g.php?da=GLOBALE&per=&istante=0");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "0#");
    // Closed only now, since the connections must stay half-finished while the poll is answered.
    for (int fd : slow)
        close(fd);
}

// Waits (bounded) for the server to close a connection; true when it did.
bool ClosedByServer(int fd) {
    pollfd p{fd, POLLIN, 0};
    // Waits at most ten seconds; a time-out and an error both count as not closed.
    if (poll(&p, 1, 10000) <= 0)
        return false;
    char c;
    // A readable socket that yields zero bytes has been closed by the other side. Data would give
    // 1 and an error -1, and both return false.
    return recv(fd, &c, 1, 0) == 0;
}

TEST(ConnectionLimitsTest, IdleConnectionsAreClosedAfterTheTimeOut) {
    ServerHarness server;
    server.Start({"--timeout", "1"});
    int fd = ConnectTo(server.port());
    ASSERT_GE(fd, 0);
    // The blank line that ends the headers is missing, so the request stays incomplete and only
    // the one-second time-out can end it.
    const char part[] = "GET /vocello/userlst.php HTTP/1.1\r\n";
    ASSERT_GT(send(fd, part, sizeof part - 1, MSG_NOSIGNAL), 0);
    EXPECT_TRUE(ClosedByServer(fd));
    close(fd);
}

// A kept-alive connection that has had one reply: surely counted by the server.
int HeldConnection(unsigned port) {
    int fd = ConnectTo(port);
    if (fd < 0)
        return -1;
    const char req[] = "GET /vocello/userlst.php HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    if (send(fd, req, sizeof req - 1, MSG_NOSIGNAL) <= 0)
        return -1;
    std::string got;
    char buf[512];
    pollfd p{fd, POLLIN, 0};
    // Reads on until the blank line after the headers, as a reply may arrive in several pieces.
    while (got.find("\r\n\r\n") == std::string::npos && poll(&p, 1, 10000) > 0) {
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return -1;
        got.append(buf, static_cast<size_t>(n));
    }
    return got.rfind("HTTP/1.1 200", 0) == 0 ? fd : -1;
}

TEST(ConnectionLimitsTest, OneAddressCannotTakeEveryConnection) {
    ServerHarness server;
    server.Start({"--max-per-address", "4"});
    std::vector<int> held;
    for (int i = 0; i < 4; ++i) {
        held.push_back(HeldConnection(server.port()));
        ASSERT_GE(held.back(), 0);
    }
    // Status 0 means that no HTTP reply came back at all, which is how a refused connection looks
    // to the client.
    HttpReply refused = server.Get("/vocello/userlst.php");
    EXPECT_EQ(refused.status, 0) << "a fifth connection from the same address was served";
    EXPECT_EQ(server.Get("/vocello/userlst.php", "127.0.0.2").status, 200);
    for (int fd : held)
        close(fd);
    // The server frees the address's slots once its threads see the closes, which may be a
    // moment after close() returns here.
    int status = 0;
    // At most 100 tries, with 50 ms after each refusal.
    for (int i = 0; i < 100 && status != 200; ++i) {
        status = server.Get("/vocello/userlst.php").status;
        if (status != 200)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(status, 200) << "the address's connections were closed, but it is still refused";
}

} // namespace
