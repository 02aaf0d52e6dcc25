// The account commands: their misuse, their effect on a running server, the stored hashes and
// the request log.
#include "ServerHarness.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sstream>
#include <unistd.h>

using namespace vocello::test;

namespace {

struct MisuseCase {
    const char* name;
    std::vector<std::string> args; // "DB" stands for the harness's database
    std::string input;
    // In the table, 2 goes with a command line or password that is refused as given, and 1 with a
    // command that fails later, such as on an unknown account or a bad port.
    int exitCode;
    std::string message; // a part of what standard error says
};

class MisuseTest : public testing::TestWithParam<MisuseCase> {};

TEST_P(MisuseTest, FailsWithAClearMessage) {
    ServerHarness h;
    // The account gives adduser_existing a name to collide with, and gives the last check a list
    // that must come back unchanged.
    h.AddUser("alfa", "pw");
    std::vector<std::string> args = GetParam().args;
    // The database path is known only once the harness exists, so the rows carry a placeholder
    // that is replaced in a copy of the arguments.
    for (std::string& a : args)
        if (a == "DB")
            a = h.db();
    CommandResult r = h.Run(args, GetParam().input);
    EXPECT_EQ(r.exitCode, GetParam().exitCode) << r.err;
    // Only a part of the message is looked for, so its wording may change around the words that
    // tell one misuse from another.
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    // A misuse leaves the accounts as they were.
    EXPECT_EQ(h.Run({"users", "--db", h.db()}).out, "alfa\n");
}

// The long name has 33 bytes, one over the limit of 32. The bytes C3 A7 are a c with cedilla in
// UTF-8, which is the single byte 0xE7 in Latin-1 and is refused by that value; the euro sign has
// no Latin-1 byte at all. No input and a bare newline are separate cases: the first has no
// password, the second an empty one.
INSTANTIATE_TEST_SUITE_P(
    Cases, MisuseTest,
    testing::Values(
        MisuseCase{"no_command", {}, "", 2, "no command"},
        MisuseCase{"unknown_command", {"addusr", "x"}, "", 2, "unknown command"},
        MisuseCase{"adduser_without_name", {"adduser", "--db", "DB"}, "pw\n", 2, "one NAME"},
        MisuseCase{"adduser_two_names", {"adduser", "--db", "DB", "a", "b"}, "pw\n", 2, "one NAME"},
        MisuseCase{
            "adduser_name_with_hash", {"adduser", "--db", "DB", "a#b"}, "pw\n", 2, "hash sign"},
        MisuseCase{
            "adduser_room_name", {"adduser", "--db", "DB", "GLOBALE"}, "pw\n", 2, "global room"},
        MisuseCase{"adduser_long_name",
                   {"adduser", "--db", "DB", std::string(33, 'n')},
                   "pw\n",
                   2,
                   "32 bytes"},
        MisuseCase{
            "adduser_c_cedilla", {"adduser", "--db", "DB", "fran\xC3\xA7oise"}, "pw\n", 2, "0xE7"},
        MisuseCase{"adduser_outside_latin1",
                   {"adduser", "--db", "DB", "\xE2\x82\xAC"},
                   "pw\n",
                   2,
                   "outside Latin-1"},
        MisuseCase{"adduser_no_password", {"adduser", "--db", "DB", "beta"}, "", 2, "no password"},
        MisuseCase{"adduser_empty_password", {"adduser", "--db", "DB", "beta"}, "\n", 2, "empty"},
        MisuseCase{
            "adduser_existing", {"adduser", "--db", "DB", "alfa"}, "pw\n", 1, "exists already"},
        MisuseCase{"passwd_unknown", {"passwd", "--db", "DB", "beta"}, "pw\n", 1, "no account"},
        MisuseCase{"deluser_unknown", {"deluser", "--db", "DB", "beta"}, "", 1, "no account"},
        MisuseCase{
            "unknown_option", {"adduser", "--dv", "DB", "beta"}, "pw\n", 2, "unknown option"},
        MisuseCase{"option_without_value", {"users", "--db"}, "", 2, "needs a value"},
        MisuseCase{"serve_bad_port",
                   {"serve", "--db", "DB", "--listen", "127.0.0.1:99999"},
                   "",
                   1,
                   "bad port"},
        MisuseCase{"serve_zero_threads",
                   {"serve", "--db", "DB", "--threads", "0"},
                   "",
                   2,
                   "positive number"},
        MisuseCase{"serve_stray_argument", {"serve", "--db", "DB", "now"}, "", 2, "no argument"}),
    [](const auto& info) { return std::string(info.param.name); });

std::string LoginTarget(const std::string& script, const std::string& user,
                        const std::string& pass) {
    // User and password go through Encode, so the callers pass raw Latin-1 bytes such as 0xE9. The
    // script name is put in as it stands.
    return "/vocello/" + script + "?user=" + Encode(user) + "&pass=" + Encode(pass);
}

// Follows one account through a password change and its deletion while the server keeps running.
// The commands write to the same database the server has open, so each step checks that the server
// takes up a change made behind it.
TEST(AccountsTest, ChangesReachTheRunningServer) {
    ServerHarness h;
    h.AddUser("Jos\xE9", "vecchia"); // typed as UTF-8, stored as the clients' Latin-1
    h.AddUser("alfa", "pw");
    h.Start();
    // The command line speaks UTF-8 in both directions: the stored byte 0xE9 is printed as C3 A9,
    // while the HTTP requests below send the single byte.
    EXPECT_EQ(h.Run({"users", "--db", h.db()}).out, "Jos\xC3\xA9\nalfa\n");
    ASSERT_EQ(h.Get(LoginTarget("login.php", "Jos\xE9", "vecchia")).body, "OK");
    // The login opens a presence and the refresh uses the same password again, so the old password
    // is known to the server in both ways before it is changed.
    ASSERT_EQ(h.Get(LoginTarget("refresh.php", "Jos\xE9", "vecchia")).body, "OK");

    // The new password ends in C3 A8 here, and the login further down sends 0xE8 for the same
    // letter. It matches only if the command turns the password into Latin-1 before hashing it.
    CommandResult r = h.Run({"passwd", "--db", h.db(), "Jos\xC3\xA9"}, "nuova\xC3\xA8\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The old password no longer works, even after a verification that was remembered, and
    // the presence it opened has ended.
    EXPECT_EQ(h.Get(LoginTarget("refresh.php", "Jos\xE9", "vecchia")).body, "DENIED");
    EXPECT_EQ(h.Get("/vocello/userlst.php").body, "");
    // The server notices the ended presence within its one-second reload; bounded wait.
    int status = 0;
    // At most 100 tries with 50 ms between them, so the pauses add up to about five seconds before
    // the test gives up.
    for (int i = 0; i < 100 && status != 403; ++i) {
        // This request carries a name and no password, so its answer depends on the presence
        // alone.
        status = h.Get("/vocello/pop_cmd.php?per=Jos%E9&istante=0").status;
        if (status != 403)
            usleep(50000);
    }
    EXPECT_EQ(status, 403);
    // OK, and not PRESENTE, also shows that the earlier presence is gone.
    EXPECT_EQ(h.Get(LoginTarget("login.php", "Jos\xE9", "nuova\xE8")).body, "OK");

    r = h.Run({"deluser", "--db", h.db(), "Jos\xC3\xA9"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(h.Get(LoginTarget("login.php", "Jos\xE9", "nuova\xE8")).body, "DENIED");
    // The login just before opened a new presence, so an empty list means that deluser ended it
    // along with the account.
    EXPECT_EQ(h.Get("/vocello/userlst.php").body, "");
    EXPECT_EQ(h.Run({"users", "--db", h.db()}).out, "alfa\n");
}

TEST(AccountsTest, ThePasswordIsNeitherStoredNorLogged) {
    ServerHarness h;
    // An unusual text, so that finding it in the log or the database cannot be a chance match.
    const std::string password = "Segreto-7e3f";
    h.AddUser("alfa", password);
    h.Start();
    ASSERT_EQ(h.Get(LoginTarget("login.php", "alfa", password)).body, "OK");
    ASSERT_EQ(h.Get(LoginTarget("refresh.php", "alfa", password)).body, "OK");
    ASSERT_EQ(h.Get("/vocello/pop_cmd.php?per=alfa&istante=0").body, "0#");
    // The wrong password contains the right one, so the search below would also catch a refused
    // login whose password was written out.
    ASSERT_EQ(h.Get(LoginTarget("logout.php", "alfa", "wrong-" + password)).body, "DENIED");
    // The files are read only after the server has stopped, so it is no longer writing to them.
    h.Stop();

    std::string log = ReadFile(h.logFile());
    // The whole end of the line is matched, up to the status and newline, so the password must be
    // replaced by the three stars and nothing may follow them. The poll's line is expected with
    // its query intact, as it holds no password.
    EXPECT_NE(log.find(" 127.0.0.1 GET /vocello/login.php?user=alfa&pass=*** 200\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("/vocello/pop_cmd.php?per=alfa&istante=0 200\n"), std::string::npos);
    EXPECT_EQ(log.find(password), std::string::npos) << log;
    // In write-ahead mode SQLite puts new pages in the -wal file before they reach the main one,
    // so looking at the main file alone could miss a fresh write.
    for (const char* file : {"/vocello.db", "/vocello.db-wal"})
        EXPECT_EQ(ReadFile(h.dir() + file).find(password), std::string::npos) << file;

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(h.db().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    // SQLite never treats a text value as equal to a blob, so the literal is cast to match a name
    // stored as a blob.
    sqlite3_prepare_v2(db, "SELECT hash FROM account WHERE name = CAST('alfa' AS BLOB)", -1, &st,
                       nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    // The text belongs to the statement and is gone after sqlite3_finalize, so it is copied into a
    // string first.
    std::string hash = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    sqlite3_close(db);
    // Searching backwards from position 0 can match only at the start, which makes this a test of
    // the prefix.
    EXPECT_EQ(hash.rfind("$argon2id$", 0), 0u) << hash;
}

struct OtherPathCase {
    const char* name;
    // Makes another path to the harness's database in its folder and returns it.
    std::function<std::string(const std::string& dir, const std::string& db)> make;
};

// Without this GoogleTest would print the raw bytes of the struct, std::function included.
void PrintTo(const OtherPathCase& c, std::ostream* os) {
    *os << c.name;
}

class OneServerPerDatabaseTest : public testing::TestWithParam<OtherPathCase> {};

// The rows reach one database file by different paths, so comparing path texts would not be enough
// to refuse the second server.
TEST_P(OneServerPerDatabaseTest, ASecondServeIsRefusedWhileTheFirstServes) {
    ServerHarness h;
    h.AddUser("alfa", "pw");
    h.Start();
    // The path is made after AddUser has written the account, because a hard link needs a file
    // that exists.
    std::string other = GetParam().make(h.dir(), h.db());
    // A second server would answer polls from a summary that misses the first one's writes.
    CommandResult r = h.Run({"serve", "--db", other, "--listen", "127.0.0.1:0"}, {}, true, 10);
    // The second server asks for port 0, which lets the system choose a free one, so the failure
    // cannot come from a port in use. The message below pins down the reason.
    EXPECT_EQ(r.exitCode, 1) << other;
    EXPECT_NE(r.err.find("another vocello-server"), std::string::npos) << r.err;
    EXPECT_EQ(h.Get("/vocello/login.php?user=alfa&pass=pw").body, "OK");
    // Once the first has stopped, the same path serves.
    h.Stop();
    h.Start({"--db", other});
    // PRESENTE, not OK: the presence opened before the stop is found through the other path, so
    // both paths do lead to the same data.
    EXPECT_EQ(h.Get("/vocello/login.php?user=alfa&pass=pw").body, "PRESENTE");
}

INSTANTIATE_TEST_SUITE_P(
    Paths, OneServerPerDatabaseTest,
    testing::Values(OtherPathCase{"same_path",
                                  [](const std::string&, const std::string& db) { return db; }},
                    OtherPathCase{"symbolic_link",
                                  [](const std::string& dir, const std::string& db) {
                                      std::filesystem::create_symlink(db, dir + "/link.db");
                                      return dir + "/link.db";
                                  }},
                    OtherPathCase{"hard_link",
                                  [](const std::string& dir, const std::string& db) {
                                      // A hard link is a second name of the same file with no
                                      // target to resolve, so even fully resolved paths differ
                                      // here; only the file's own identity matches.
                                      std::filesystem::create_hard_link(db, dir + "/hard.db");
                                      return dir + "/hard.db";
                                  }},
                    OtherPathCase{"dot_dot",
                                  [](const std::string& dir, const std::string&) {
                                      // The folder must exist, because the system looks up "sub"
                                      // before it steps back out through "..".
                                      std::filesystem::create_directory(dir + "/sub");
                                      return dir + "/sub/../vocello.db";
                                  }},
                    OtherPathCase{"linked_folder",
                                  [](const std::string& dir, const std::string&) {
                                      // The link lies in the folder it points to, so
                                      // alias/vocello.db leads back to the harness's own database.
                                      std::filesystem::create_directory_symlink(dir,
                                                                                dir + "/alias");
                                      return dir + "/alias/vocello.db";
                                  }},
                    OtherPathCase{"relative",
                                  [](const std::string&, const std::string& db) {
                                      // Relative to the test's current directory, so the path
                                      // holds for a server started in that same directory.
                                      return std::filesystem::relative(db).string();
                                  }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AccountsTest, DefaultHashCostIsTheInteractiveOne) {
    ServerHarness h;
    // Without the test switch: the interactive limits, 64 MiB and two passes.
    CommandResult r = h.Run({"adduser", "--db", h.db(), "alfa"}, "pw\n", /*fastHash=*/false);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(h.db().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    // No name is needed in the query: the harness is new and alfa is its only account.
    sqlite3_prepare_v2(db, "SELECT hash FROM account", -1, &st, nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    std::string hash = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    sqlite3_close(db);
    // The m value counts KiB: 65536 KiB are 64 MiB. The comma at the end keeps "t=2" from also
    // matching a longer number such as 20.
    EXPECT_EQ(hash.rfind("$argon2id$v=19$m=65536,t=2,", 0), 0u) << hash;
}

} // namespace
