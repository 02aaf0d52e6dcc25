// A name without an account costs the same password check as a wrong password, so the reply
// time does not tell which names exist. Driven in-process, to count the argon2 runs.
#include "ServiceFixture.h"

#include <gtest/gtest.h>
#include <sodium.h>

using namespace vocello::server;

namespace {

// Everything up to the salt: "$argon2id$v=19$m=...,t=...,p=...".
std::string CostPart(const std::string& hash) {
    // The last '$' stands before the digest and the one before it ahead of the salt; the cut is
    // made at the latter. "$argon2id$v=19$m=8,t=1,p=1$SALT$DIGEST" leaves
    // "$argon2id$v=19$m=8,t=1,p=1".
    size_t salt = hash.rfind('$');
    return salt == std::string::npos ? hash : hash.substr(0, hash.rfind('$', salt - 1));
}

class UnknownUserTest : public vocello::test::ServiceFixture {
  protected:
    std::string Call(const std::string& script, const std::string& user, const std::string& pass) {
        Reply r = service_->Handle(script, {{"user", user}, {"pass", pass}}, "127.0.0.1");
        // A refusal is also a 200; the verdict is in the body. EXPECT is used because a fatal
        // assertion cannot return from a function that yields a value.
        EXPECT_EQ(r.status, 200) << r.body;
        return r.body;
    }
};

struct CheckCase {
    const char* name;
    const char* script;
    const char* user;
    const char* pass;
    const char* expected;
};
void PrintTo(const CheckCase& c, std::ostream* os) {
    *os << c.name;
}

// The fixture already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class OneCheckTest : public UnknownUserTest, public testing::WithParamInterface<CheckCase> {};

TEST_P(OneCheckTest, RunsExactlyOneVerification) {
    const CheckCase& c = GetParam();
    // The difference is compared, so anything counted during set-up drops out.
    uint64_t before = passwords_->verifications();
    EXPECT_EQ(Call(c.script, c.user, c.pass), c.expected);
    EXPECT_EQ(passwords_->verifications() - before, 1u);
}

// Each case gets a new store and service from SetUp, so no success remembered from another case
// can spare the check in "RightPassword".
INSTANTIATE_TEST_SUITE_P(
    Cases, OneCheckTest,
    testing::Values(CheckCase{"UnknownLogin", "login.php", "delta", "pw-alfa", "DENIED"},
                    CheckCase{"UnknownRefresh", "refresh.php", "delta", "pw-alfa", "DENIED"},
                    CheckCase{"UnknownLogout", "logout.php", "delta", "pw-alfa", "DENIED"},
                    CheckCase{"UnknownWithEmptyPassword", "login.php", "delta", "", "DENIED"},
                    CheckCase{"NameInAnotherCase", "login.php", "ALFA", "pw-alfa", "DENIED"},
                    CheckCase{"WrongPassword", "login.php", "alfa", "nope", "DENIED"},
                    CheckCase{"WrongPasswordRefresh", "refresh.php", "alfa", "nope", "DENIED"},
                    CheckCase{"RightPassword", "login.php", "alfa", "pw-alfa", "OK"}),
    [](const testing::TestParamInfo<CheckCase>& info) { return info.param.name; });

TEST_F(UnknownUserTest, EveryAttemptOnAFreeNameIsCheckedAndNoneOpensIt) {
    // A remembered success makes a real user's refresh cheap; a free name never gets one.
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(Call("refresh.php", "delta", "pw-alfa"), "DENIED");
        // The absolute count must equal the number of tries, so each refusal cost one check and
        // the hash made in SetUp counted for none.
        EXPECT_EQ(passwords_->verifications(), static_cast<uint64_t>(i));
    }
    // The refused refreshes must not list anyone as present either.
    EXPECT_EQ(store_->PresentUsers(clock_.Now()), std::vector<std::string>{});
}

TEST_F(UnknownUserTest, AnAccountAddedLaterIsCheckedAgainstItsOwnHash) {
    EXPECT_EQ(Call("login.php", "delta", "pw-delta"), "DENIED");
    // The account goes straight into the store while the service is live; the same name and
    // password must then pass, so the earlier refusal may not be remembered.
    ASSERT_EQ(store_->AddUser("delta", passwords_->Hash("pw-delta")), Outcome::Ok);
    EXPECT_EQ(Call("login.php", "delta", "pw-delta"), "OK");
}

class StandInCostTest : public testing::TestWithParam<bool> {};

TEST_P(StandInCostTest, StandInHashHasTheAccountsCost) {
    // This suite does not use ServiceFixture, so it initialises libsodium itself; a repeated call
    // returns 1, which passes too.
    ASSERT_GE(sodium_init(), 0);
    Passwords passwords(1, GetParam());
    std::string account = passwords.Hash("pw");
    ASSERT_FALSE(account.empty());
    // rfind from position 0 can match only at the start, so this is a prefix test.
    ASSERT_EQ(passwords.unknownHash().rfind("$argon2id$", 0), 0u) << passwords.unknownHash();
    // Equal parameters make a check against either hash do the same amount of work.
    EXPECT_EQ(CostPart(passwords.unknownHash()), CostPart(account));
    // Its own random salt and password, not a fixed one anybody could know.
    Passwords other(1, GetParam());
    EXPECT_NE(other.unknownHash(), passwords.unknownHash());
}

INSTANTIATE_TEST_SUITE_P(Costs, StandInCostTest, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "TestCost" : "InteractiveCost";
                         });

} // namespace
