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

std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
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

} // namespace
