// Logins under a guessing flood: the order of the password checks (one queue per address,
// served in turn), the growing delay after wrong passwords, the remembered password that needs
// no check, and the replies a right password gets while its address is slowed down.
#include "ServerHarness.h"
#include "ServiceFixture.h"
#include "server/WorkQueue.h"

#include <future>
#include <gtest/gtest.h>

using namespace vocello::server;
using vocello::test::Encode;
using vocello::test::HttpReply;
using vocello::test::ServerHarness;

namespace {

// A made-up time, so the schedule tests never sleep. The hour keeps At(0) well away from the
// clock's zero point.
SteadyTime At(int ms) {
    return SteadyTime{} + std::chrono::hours(1) + Millis{ms};
}

// Pops one job at `now` and ends it at once; "-" when none may run.
std::string RunOne(FairSchedule<std::string>& s, int now, bool failed = false) {
    // Pop gives the address and the job. The address must be handed back through Done, or it would
    // stay busy and its later jobs would never come up.
    auto next = s.Pop(At(now));
    if (!next)
        return "-";
    s.Done(next->first, failed, At(now));
    return next->second;
}

TEST(FairScheduleTest, AddressesTakeTurnsWhateverTheirQueues) {
    FairSchedule<std::string> s(100, 100);
    for (int i = 1; i <= 4; ++i)
        ASSERT_TRUE(s.Push("10.0.0.1", "a" + std::to_string(i)));
    ASSERT_TRUE(s.Push("10.0.0.2", "b1"));
    ASSERT_TRUE(s.Push("10.0.0.3", "c1"));
    ASSERT_TRUE(s.Push("10.0.0.2", "b2"));
    std::string order;
    for (int i = 0; i < 8; ++i)
        order += RunOne(s, 0) + " ";
    // The first round takes one job from each address, the second a2 and b2, and then only the
    // first address has any left. The last "-" is the empty schedule.
    EXPECT_EQ(order, "a1 b1 c1 a2 b2 a3 a4 - ");
}

TEST(FairScheduleTest, AddressesWithFewerWrongPasswordsGoFirst) {
    FairSchedule<std::string> s(100, 100);
    s.Push("10.0.0.1", "a1");
    s.Push("10.0.0.1", "a2");
    s.Push("10.0.0.1", "a3");
    s.Push("10.0.0.2", "b1");
    s.Push("10.0.0.2", "b2");
    // Both addresses now have one wrong password and must wait until 250 ms. At that moment a2
    // goes first and fails as well, so that address may not run again before 750 ms.
    ASSERT_EQ(RunOne(s, 0, true), "a1");
    ASSERT_EQ(RunOne(s, 0, true), "b1");
    ASSERT_EQ(RunOne(s, 250, true), "a2"); // two wrong now
    s.Push("10.0.0.3", "c1");
    // At 1000 ms a, b and c may all run: c has none wrong, b one, a two.
    std::string order;
    for (int i = 0; i < 3; ++i)
        order += RunOne(s, 1000) + " ";
    // The address that was pushed last goes first, so the number of wrong passwords outranks the
    // order of arrival.
    EXPECT_EQ(order, "c1 b2 a3 ");
}

TEST(FairScheduleTest, AnAddressHoldsOneWorkerAtATime) {
    FairSchedule<std::string> s(100, 100);
    s.Push("10.0.0.1", "a1");
    s.Push("10.0.0.1", "a2");
    s.Push("10.0.0.2", "b1");
    // Popped without Done, so both addresses stay busy until the test ends their jobs itself.
    auto first = s.Pop(At(0));
    auto second = s.Pop(At(0));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->second, "a1");
    EXPECT_EQ(second->second, "b1");
    EXPECT_FALSE(s.Pop(At(0))) << "a2 must wait for a1";
    s.Done("10.0.0.1", false, At(0));
    // Nothing has failed, so a2 needs no delay and may run as soon as a1 is done.
    EXPECT_EQ(RunOne(s, 0), "a2");
}

TEST(FairScheduleTest, QueuesAreBoundedPerAddressAndInAll) {
    // The first bound is for all addresses together, the second for a single one.
    FairSchedule<std::string> s(5, 3);
    EXPECT_TRUE(s.Push("10.0.0.1", "a1"));
    EXPECT_TRUE(s.Push("10.0.0.1", "a2"));
    EXPECT_TRUE(s.Push("10.0.0.1", "a3"));
    // Refused by the bound of 3 per address, though only 3 of the 5 places are taken.
    EXPECT_FALSE(s.Push("10.0.0.1", "a4"));
    EXPECT_TRUE(s.Push("10.0.0.2", "b1")) << "a full address does not shut the others out";
    EXPECT_TRUE(s.Push("10.0.0.3", "c1"));
    // This address has nothing queued, but 3 + 1 + 1 jobs fill all 5 places.
    EXPECT_FALSE(s.Push("10.0.0.4", "d1"));
    // The two refused jobs left nothing behind in the count.
    EXPECT_EQ(s.queued(), 5u);
    // Running a job frees its place, so the same push succeeds afterwards.
    RunOne(s, 0);
    EXPECT_TRUE(s.Push("10.0.0.4", "d1"));
}

struct DelayCase {
    // Wrong passwords in a row from one address.
    int failures;
    int expectedMs;
};

void PrintTo(const DelayCase& c, std::ostream* os) {
    *os << c.failures << " wrong: " << c.expectedMs << " ms";
}

class LoginDelayTest : public testing::TestWithParam<DelayCase> {};

TEST_P(LoginDelayTest, DoublesUpToItsBound) {
    // A default LoginDelay is used, so the table pins the built-in first delay and bound.
    EXPECT_EQ(LoginDelay{}.After(GetParam().failures).count(), GetParam().expectedMs);
}

// The delay is 250 ms doubled for each further wrong password: 5 give 250 * 16 = 4000 and 6 give
// 8000. Seven would give 16000 and are held at 8000. The rows with 64 and 1000 go far past the
// point where plain doubling would overflow an integer.
INSTANTIATE_TEST_SUITE_P(Cases, LoginDelayTest,
                         testing::Values(DelayCase{0, 0}, DelayCase{1, 250}, DelayCase{2, 500},
                                         DelayCase{3, 1000}, DelayCase{5, 4000}, DelayCase{6, 8000},
                                         DelayCase{7, 8000}, DelayCase{64, 8000},
                                         DelayCase{1000, 8000}),
                         [](const testing::TestParamInfo<DelayCase>& info) {
                             return std::to_string(info.param.failures) + "_wrong";
                         });

TEST(FairScheduleTest, WrongPasswordsDelayTheAddressGrowingAndBounded) {
    FairSchedule<std::string> s(100, 100);
    // Nine jobs for eight wrong passwords, so that one is always waiting and NextDue has a time to
    // give.
    for (int i = 0; i < 9; ++i)
        s.Push("10.0.0.1", "a" + std::to_string(i));
    int now = 0;
    std::vector<int> waits;
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(RunOne(s, now, /*failed=*/true), "a" + std::to_string(i));
        auto due = s.NextDue();
        ASSERT_TRUE(due);
        int wait = static_cast<int>(std::chrono::duration_cast<Millis>(*due - At(now)).count());
        waits.push_back(wait);
        // A Pop that comes too early must return nothing and leave the job queued, since the next
        // round runs that same job.
        EXPECT_EQ(RunOne(s, now + wait - 1), "-") << "one millisecond early";
        now += wait;
    }
    EXPECT_EQ(waits, (std::vector<int>{250, 500, 1000, 2000, 4000, 8000, 8000, 8000}));
    // Another address is not held up meanwhile.
    s.Push("10.0.0.2", "b");
    // The waits add up to 31750 ms, so b runs at 31749 while a8 is still held back until 31750.
    EXPECT_EQ(RunOne(s, now - 1), "b");
    EXPECT_EQ(RunOne(s, now), "a8");
}

TEST(FairScheduleTest, ARightPasswordKeepsTheCountAndQuietTimeEndsIt) {
    FairSchedule<std::string> s(100, 100);
    for (const char* job : {"wrong", "right", "wrong again", "next"})
        s.Push("10.0.0.1", job);
    ASSERT_EQ(RunOne(s, 0, true), "wrong");
    // A right password adds no delay of its own, so the next job may run in the same millisecond.
    ASSERT_EQ(RunOne(s, 250, false), "right");
    // The right password did not clear the first wrong one: this is the second in a row.
    ASSERT_EQ(RunOne(s, 250, true), "wrong again");
    // Two wrong passwords mean 500 ms, counted from the second one at 250, so the job is due at
    // 750. Had the count been cleared, it would have been due at 500.
    EXPECT_EQ(RunOne(s, 749), "-");
    EXPECT_EQ(RunOne(s, 750), "next");
    // A minute without a wrong password: the count starts afresh.
    s.Push("10.0.0.1", "after a pause");
    // The last wrong password was at 250 ms, more than a minute before. This one counts as the
    // first again and costs 250 ms; as a third in a row it would have cost 1000.
    ASSERT_EQ(RunOne(s, 70000, true), "after a pause");
    s.Push("10.0.0.1", "again");
    EXPECT_EQ(RunOne(s, 70249), "-");
    EXPECT_EQ(RunOne(s, 70250), "again");
}

TEST(WorkQueueTest, StoppingCancelsWhatWaitsAndLetsTheRunningJobEnd) {
    WorkQueue q;
    // With a single worker, the first job blocks the others for as long as it runs.
    q.Start(1, 10, 10);
    // The first promise tells the test that the job is running, and the second lets that job go
    // on.
    std::promise<void> started, release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<bool> first, second, third;
    ASSERT_TRUE(q.Post("10.0.0.1", [&](bool cancelled) {
        started.set_value();
        released.wait();
        first.set_value(cancelled);
        return false;
    }));
    // Without this wait Stop could find the first job still queued and cancel it too.
    started.get_future().wait();
    // One job waits behind the same address and the next one at another address; both must be
    // cancelled.
    ASSERT_TRUE(q.Post("10.0.0.1", [&](bool cancelled) {
        second.set_value(cancelled);
        return false;
    }));
    ASSERT_TRUE(q.Post("10.0.0.2", [&](bool cancelled) {
        third.set_value(cancelled);
        return false;
    }));
    // Stop runs on a thread of its own because it may wait for the running job, which ends only
    // after the release further down.
    std::thread stopper([&] { q.Stop(); });
    // Both results arrive before the release, so the waiting jobs are told of the cancellation
    // without waiting for the running one.
    EXPECT_TRUE(second.get_future().get());
    EXPECT_TRUE(third.get_future().get());
    release.set_value();
    EXPECT_FALSE(first.get_future().get());
    stopper.join();
    // A stopped queue takes no more work and says so through the return value.
    EXPECT_FALSE(q.Post("10.0.0.3", [](bool) { return false; }));
}

struct GroupCase {
    const char* name;
    const char* address;
    const char* group;
};

void PrintTo(const GroupCase& c, std::ostream* os) {
    *os << c.address;
}

class AddressGroupTest : public testing::TestWithParam<GroupCase> {};

TEST_P(AddressGroupTest, OneQueueForOneMachineOrNetwork) {
    EXPECT_EQ(AddressGroup(GetParam().address), GetParam().group);
}

// An IPv4 address is its own group. An IPv6 address is cut to its first 64 bits, so two hosts
// under 2001:db8:1:2 share one queue and cannot gain turns by changing the rest. Text that is no
// address, such as "?", is passed through as it is.
INSTANTIATE_TEST_SUITE_P(
    Cases, AddressGroupTest,
    testing::Values(GroupCase{"Ipv4", "127.0.0.7", "127.0.0.7"},
                    GroupCase{"Ipv6", "2001:db8:1:2:3:4:5:6", "2001:db8:1:2::/64"},
                    GroupCase{"Ipv6SameNetwork", "2001:db8:1:2:ffff::1", "2001:db8:1:2::/64"},
                    GroupCase{"Ipv6Loopback", "::1", "::/64"}, GroupCase{"Unknown", "?", "?"}),
    [](const testing::TestParamInfo<GroupCase>& info) { return info.param.name; });

// Which logins need argon2.
class RememberedTest : public vocello::test::ServiceFixture {
  protected:
    // The result has a reply when no password check is needed. Without one, the caller must hand
    // it to FinishLogin, which runs the check.
    LoginCheck Start(const std::string& script, const std::string& pass) {
        return service_->StartLogin(script, {{"user", "alfa"}, {"pass", pass}}, "127.0.0.1");
    }
};

TEST_F(RememberedTest, OnlyTheVerifiedPasswordIsRemembered) {
    EXPECT_FALSE(passwords_->Remembered("alfa", hash_, "pw-alfa")) << "nothing verified yet";
    // A failed check must leave nothing behind, as the next line confirms.
    EXPECT_FALSE(passwords_->Verify("alfa", hash_, "wrong"));
    EXPECT_FALSE(passwords_->Remembered("alfa", hash_, "wrong"));
    EXPECT_TRUE(passwords_->Verify("alfa", hash_, "pw-alfa"));
    // Taken after both checks, so the count at the end must be the same if the look-ups ran none.
    uint64_t runs = passwords_->verifications();
    EXPECT_TRUE(passwords_->Remembered("alfa", hash_, "pw-alfa"));
    EXPECT_FALSE(passwords_->Remembered("alfa", hash_, "pw-alfa "));
    EXPECT_FALSE(passwords_->Remembered("alfa", hash_, ""));
    EXPECT_FALSE(passwords_->Remembered("beta", hash_, "pw-alfa")) << "bound to the name";
    // Hashing the same password again gives a different text because of its new salt, so the
    // remembered entry must not match it.
    EXPECT_FALSE(passwords_->Remembered("alfa", passwords_->Hash("pw-alfa"), "pw-alfa"))
        << "bound to the stored hash";
    EXPECT_EQ(passwords_->verifications(), runs) << "a look-up runs no argon2";
}

TEST_F(RememberedTest, ARememberedPasswordIsAnsweredAtOnce) {
    LoginCheck first = Start("login.php", "pw-alfa");
    ASSERT_FALSE(first.reply) << "the first login needs a check";
    // Starts as true, so the check below proves that FinishLogin set it to false.
    bool wrong = true;
    EXPECT_EQ(service_->FinishLogin(first, "127.0.0.1", wrong).body, "OK");
    EXPECT_FALSE(wrong);

    uint64_t runs = passwords_->verifications();
    // The first login opened a presence, so the refresh gives OK and the second login PRESENTE.
    for (const char* script : {"refresh.php", "login.php"}) {
        LoginCheck again = Start(script, "pw-alfa");
        ASSERT_TRUE(again.reply) << script;
        EXPECT_EQ(again.reply->body, std::string(script) == "login.php" ? "PRESENTE" : "OK");
    }
    EXPECT_EQ(passwords_->verifications(), runs);

    // A wrong password is not answered from memory: it takes the check, and counts as wrong.
    LoginCheck guess = Start("refresh.php", "pw-alfb");
    ASSERT_FALSE(guess.reply);
    EXPECT_EQ(service_->FinishLogin(guess, "127.0.0.1", wrong).body, "DENIED");
    EXPECT_TRUE(wrong);
    // Exactly one more check: the guess cost a single argon2 run, and the remembered answers cost
    // none.
    EXPECT_EQ(passwords_->verifications(), runs + 1);
}

TEST_F(RememberedTest, ANewPasswordForgetsTheOldOne) {
    LoginCheck first = Start("login.php", "pw-alfa");
    bool wrong = false;
    ASSERT_EQ(service_->FinishLogin(first, "127.0.0.1", wrong).body, "OK");
    // Makes sure the old password is remembered before the change; otherwise the missing reply
    // later on would prove nothing.
    ASSERT_TRUE(Start("refresh.php", "pw-alfa").reply);
    // What `passwd` does to the database.
    ASSERT_EQ(store_->SetPassword("alfa", passwords_->Hash("pw-nuova")), Outcome::Ok);
    LoginCheck old = Start("refresh.php", "pw-alfa");
    ASSERT_FALSE(old.reply) << "the remembered password must not outlive its hash";
    EXPECT_EQ(service_->FinishLogin(old, "127.0.0.1", wrong).body, "DENIED");
    LoginCheck fresh = Start("login.php", "pw-nuova");
    ASSERT_FALSE(fresh.reply);
    // OK and not PRESENTE: the presence opened with the old password has ended by now.
    EXPECT_EQ(service_->FinishLogin(fresh, "127.0.0.1", wrong).body, "OK");
}

std::string LoginTarget(const std::string& script, const std::string& user,
                        const std::string& pass) {
    return "/vocello/" + script + "?user=" + Encode(user) + "&pass=" + Encode(pass);
}

TEST(LoginFloodTest, ARightPasswordFromASlowedAddressIsAnsweredOk) {
    ServerHarness h;
    h.AddUser("alfa", "pw-alfa");
    h.SetLoginDelay(100); // 100, 200, 400 ms...
    h.Start();
    const std::string from = "127.0.0.7";
    // These two run one after the other, so the address already stands at the second delay, 200
    // ms, when the next requests arrive.
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(h.Get(LoginTarget("login.php", "alfa", "guess" + std::to_string(i)), from).body,
                  "DENIED");
    // Guesses and the right password at once, all waiting in this address's queue.
    std::vector<std::future<HttpReply>> guesses;
    // The index is captured by copy because the loop goes on changing it while the threads run;
    // what is captured by reference outlives them.
    for (int i = 2; i < 5; ++i)
        guesses.push_back(std::async(std::launch::async, [&, i] {
            return h.Get(LoginTarget("login.php", "alfa", "guess" + std::to_string(i)), from);
        }));
    auto right = std::async(std::launch::async, [&] {
        return h.Get(LoginTarget("login.php", "alfa", "pw-alfa"), from);
    });
    // The right password may land anywhere among the guesses. Wherever that is, it must wait its
    // turn and then get a normal reply, not an error for having come from a slowed address.
    HttpReply r = right.get();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "OK");
    for (auto& g : guesses)
        EXPECT_EQ(g.get().body, "DENIED");
    // Remembered now: answered without waiting for the address's turn.
    EXPECT_EQ(h.Get(LoginTarget("refresh.php", "alfa", "pw-alfa"), from).body, "OK");
    // The guesses have raised the address's delay further, yet the presence opened by the right
    // login is intact.
    EXPECT_EQ(h.Get(LoginTarget("login.php", "alfa", "pw-alfa"), from).body, "PRESENTE");
    EXPECT_EQ(h.Get("/vocello/userlst.php").body, "alfa#");
}

} // namespace
