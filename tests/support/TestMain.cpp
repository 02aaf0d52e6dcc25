// The main of every widget test: Qt runs on the offscreen platform unless the environment
// names another platform, or sets VOCELLO_TEST_DISPLAY to run on the X display in DISPLAY
// (exit code 77, a skip for CTest, when there is none). One TApplication lives for the whole
// run, as in the programs.
#include "ui/Application.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Death tests re-run the binary instead of forking a process that holds Qt's state.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (std::getenv("VOCELLO_TEST_DISPLAY")) { // this run wants the real X display
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) {
            std::fprintf(stderr, "no DISPLAY: skipped\n");
            return 77;
        }
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    } else {
        setenv("QT_QPA_PLATFORM", "offscreen", /*overwrite=*/0);
    }
    TApplication app(argc, argv);
    app.Initialize();
    return RUN_ALL_TESTS();
}
