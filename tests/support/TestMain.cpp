// The main of every widget test: Qt runs on the offscreen platform unless the test's
// environment names another (QT_QPA_PLATFORM=xcb with a DISPLAY), then one TApplication
// lives for the whole run, as in the programs.
#include "ui/Application.h"

#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Death tests re-run the binary instead of forking a process that holds Qt's state.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("QT_QPA_PLATFORM", "offscreen", /*overwrite=*/0);
    TApplication app(argc, argv);
    app.Initialize();
    return RUN_ALL_TESTS();
}
