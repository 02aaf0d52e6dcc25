/*
 * Checks that each setting comes from its environment variable when that is set and not empty, and
 * from a built-in value otherwise, and that a base address is put together around a host. The
 * table test changes the process environment between calls to the same reader, so a reader must
 * look the variable up on each call.
 */
#include "protocol/Settings.h"

#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>

namespace {

struct SettingCase {
    const char* name;
    const char* variable;
    const char* builtIn;
    std::function<std::string()> read;
};
void PrintTo(const SettingCase& c, std::ostream* os) {
    *os << c.variable;
}

class SettingTest : public testing::TestWithParam<SettingCase> {
  protected:
    // Runs after a failed check too, so an override cannot leak into later tests of the same
    // process.
    void TearDown() override { ::unsetenv(GetParam().variable); }
};

TEST_P(SettingTest, BuiltInUnlessTheEnvironmentSaysOtherwise) {
    const SettingCase& c = GetParam();
    ::unsetenv(c.variable);
    // Remembering this first result inside the reader would break the next two checks.
    EXPECT_EQ(c.read(), c.builtIn);
    ::setenv(c.variable, "example.test:9000", 1);
    EXPECT_EQ(c.read(), "example.test:9000");
    ::setenv(c.variable, "", 1); // an empty variable names nothing: the built-in value stays
    EXPECT_EQ(c.read(), c.builtIn);
}

INSTANTIATE_TEST_SUITE_P(
    All, SettingTest,
    testing::Values(
        SettingCase{"PublicHost", "VOCELLO_PUBLIC_HOST", EXPECT_PUBLIC_HOST, settings::PublicHost},
        SettingCase{"LocalHost", "VOCELLO_LOCAL_HOST", EXPECT_LOCAL_HOST, settings::LocalHost},
        SettingCase{"BannerUrl", "VOCELLO_BANNER_URL", EXPECT_BANNER_URL, settings::BannerUrl},
        SettingCase{"LogoUrl", "VOCELLO_LOGO_URL", EXPECT_LOGO_URL, settings::LogoUrl}),
    [](const testing::TestParamInfo<SettingCase>& i) { return std::string(i.param.name); });

// The host goes in unchanged, with or without a port.
TEST(BaseAddress, HostBetweenSchemeAndPath) {
    EXPECT_EQ(settings::BaseAddress("127.0.0.1:8437"), "http://127.0.0.1:8437/vocello/");
    EXPECT_EQ(settings::BaseAddress("chat.example.org"), "http://chat.example.org/vocello/");
}

} // namespace
