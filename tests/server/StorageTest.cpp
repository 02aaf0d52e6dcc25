// The database on disk: the WAL stays bounded, storage failures are told on standard error, and
// the read-only command reads a database it cannot write.
#include "ServerHarness.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vocello::test;

namespace {

const std::string kLogin = "/vocello/login.php?user=alfa&pass=pw";

std::string Push(int n, const std::string& padding = {}) {
    return "/vocello/push.php?da=alfa&per=GLOBALE&mess=" + std::to_string(n) + padding;
}

uintmax_t FileSize(const std::string& path) {
    std::error_code ec;
    uintmax_t size = std::filesystem::file_size(path, ec);
    return ec ? 0 : size;
}

TEST(StorageTest, TheWalStaysUnderEightMegabytesThroughTenThousandPushes) {
    ServerHarness server;
    server.AddUser("alfa", "pw");
    server.Start();
    KeepAliveClient client(server.port());
    ASSERT_EQ(client.Get(kLogin).body, "OK");
    const std::string wal = server.db() + "-wal";
    uintmax_t largest = 0;
    for (int n = 1; n <= 10000; ++n) {
        ASSERT_EQ(client.Get(Push(n)).body, "OK") << "push " << n;
        if (n % 250 == 0)
            largest = std::max(largest, FileSize(wal));
    }
    largest = std::max(largest, FileSize(wal));
    // Each push adds about 8.7 KB of WAL: unchecked, 10,000 of them leave some 87 MB.
    EXPECT_LT(largest, 8u << 20) << "largest WAL seen: " << largest << " bytes";
    // The lines are all there.
    std::vector<std::string> f =
        Fields(server.Get("/vocello/pop_g.php?da=GLOBALE&per=&istante=9990").body);
    ASSERT_EQ(f.size(), 11u);
    EXPECT_EQ(f.front(), "10000");
}

// The number of lines that hold part.
size_t Lines(const std::string& text, const std::string& part) {
    std::istringstream in(text);
    size_t n = 0;
    for (std::string line; std::getline(in, line);)
        n += line.find(part) != std::string::npos;
    return n;
}

// Waits (bounded) for the server's standard error to hold part; what it holds then.
std::string WaitForTold(const ServerHarness& server, const std::string& part) {
    std::string told;
    for (int i = 0; i < 200; ++i) {
        told = ReadFile(server.errFile());
        if (told.find(part) != std::string::npos)
            break;
        usleep(50000);
    }
    return told;
}

TEST(StorageTest, AFullDiskIsToldOnceWhileItLastsAndItsEndToo) {
    ServerHarness server;
    server.AddUser("alfa", "pw");
    const std::string padding(2000, 'x');
    server.Start();
    ASSERT_EQ(server.Get(kLogin).body, "OK");
    for (int n = 0; n < 60; ++n)
        ASSERT_EQ(server.Get(Push(n, padding)).body, "OK");
    server.Stop(); // a clean stop leaves the database whole and no WAL
    ASSERT_FALSE(std::filesystem::exists(server.db() + "-wal"));

    // No file of the server's may grow past the database's size now: the WAL soon cannot
    // grow, nor the database take what the WAL holds, as on a full disk. The request log goes
    // where the limit does not reach.
    const rlim_t full = FileSize(server.db());
    server.Start({"--log", "/dev/null"}, [full] {
        rlimit limit{full, RLIM_INFINITY};
        setrlimit(RLIMIT_FSIZE, &limit);
        signal(SIGXFSZ, SIG_IGN); // the write fails rather than ending the process
    });
    KeepAliveClient client(server.port());
    int n = 100;
    HttpReply r;
    for (; n < 2000 && (r = client.Get(Push(n, padding))).status == 200; ++n)
        ASSERT_EQ(r.body, "OK");
    ASSERT_EQ(r.status, 503) << "pushed up to " << n << ": " << r.body;
    std::string told = WaitForTold(server, "database checkpoints fail: ");
    EXPECT_EQ(Lines(told, "vocello-server: database writes fail: "), 1u) << told;
    EXPECT_EQ(Lines(told, "vocello-server: database checkpoints fail: "), 1u) << told;
    // It lasts: every write fails, and says nothing new; reading goes on.
    for (int i = 1; i <= 50; ++i)
        ASSERT_EQ(client.Get(Push(n + i, padding)).status, 503) << i;
    EXPECT_EQ(client.Get("/vocello/pop_g.php?da=GLOBALE&per=alfa&istante=0").status, 200);
    EXPECT_EQ(ReadFile(server.errFile()), told);

    // Room again: the writes work, and say so once.
    rlimit lifted{RLIM_INFINITY, RLIM_INFINITY};
    ASSERT_EQ(prlimit(server.pid(), RLIMIT_FSIZE, &lifted, nullptr), 0);
    EXPECT_EQ(client.Get(Push(n + 51)).body, "OK");
    EXPECT_EQ(client.Get(Push(n + 52)).body, "OK");
    told = WaitForTold(server, "database checkpoints work again");
    EXPECT_EQ(Lines(told, "vocello-server: database writes work again"), 1u) << told;
    EXPECT_EQ(Lines(told, "vocello-server: database checkpoints work again"), 1u) << told;
}

struct ReadOnlyCase {
    const char* name;
    std::filesystem::perms file, folder;
};

void PrintTo(const ReadOnlyCase& c, std::ostream* os) {
    *os << c.name;
}

class ReadOnlyTest : public testing::TestWithParam<ReadOnlyCase> {};

TEST_P(ReadOnlyTest, UsersListsADatabaseItCannotWrite) {
    using std::filesystem::perms;
    ServerHarness h;
    h.AddUser("alfa", "pw");
    h.AddUser("beta", "pw");
    std::filesystem::permissions(h.db(), GetParam().file);
    std::filesystem::permissions(h.dir(), GetParam().folder);
    // Permissions bind everyone but root: as root, the command runs as nobody.
    CommandResult r = h.Run({"users", "--db", h.db()}, {}, true, 30, [] {
        if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(99);
    });
    std::filesystem::permissions(h.dir(), perms::owner_all);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "alfa\nbeta\n");
    EXPECT_EQ(r.err, "");
}

using std::filesystem::perms;
INSTANTIATE_TEST_SUITE_P(
    Modes, ReadOnlyTest,
    testing::Values(ReadOnlyCase{"read_only_file",
                                 perms::owner_read | perms::group_read | perms::others_read,
                                 perms::all},
                    ReadOnlyCase{"read_only_folder",
                                 perms::owner_read | perms::owner_write | perms::group_read |
                                     perms::group_write | perms::others_read | perms::others_write,
                                 perms::owner_read | perms::owner_exec | perms::group_read |
                                     perms::group_exec | perms::others_read | perms::others_exec},
                    ReadOnlyCase{"both_read_only",
                                 perms::owner_read | perms::group_read | perms::others_read,
                                 perms::owner_read | perms::owner_exec | perms::group_read |
                                     perms::group_exec | perms::others_read | perms::others_exec}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
