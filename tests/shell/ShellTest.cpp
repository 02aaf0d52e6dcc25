/*
 * Starts real child programs and checks what reaches them, and checks where a program name is
 * looked up. A started child writes what it received to the file named by an environment variable;
 * the test pumps events until that file exists, then reads it. The writers rename a finished file
 * into place, so its existence means it is complete. The fixture gives each test a new folder and
 * afterwards restores PATH and the working directory, which belong to the whole test process.
 */
#include "shell/Shell.h"

#include "Pump.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Reads what ArgvDump wrote: the working directory, then each argument.
std::vector<AnsiString> ReadDump(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = f.readAll();
    std::vector<AnsiString> entries;
    qsizetype at = 0;
    // The length decides where an entry ends, so newlines and colons inside an argument do no
    // harm. For "5:mario\n" the colon is at 1 and n is 5, so the next entry starts at 1 + 1 + 5 +
    // 1 = 8. "0:\n" is an empty argument.
    while (at < all.size()) {
        const qsizetype colon = all.indexOf(':', at);
        const int n = all.mid(at, colon - at).toInt();
        entries.emplace_back(all.constData() + colon + 1, size_t(n));
        at = colon + 1 + n + 1;
    }
    return entries;
}

void MakeProgram(const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\nexit 0\n");
    // Closed before use: Linux refuses to run a file that is still open for writing.
    f.close();
    ASSERT_TRUE(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

class ShellFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        savedPath = qgetenv("PATH");
        savedCwd = QDir::currentPath();
        dump = dir.filePath("argv.txt");
        // Children inherit the environment, so this has to be set before anything is started.
        qputenv("VOCELLO_ARGV_DUMP", dump.toLocal8Bit());
    }
    // Runs even after a failed assertion in the test body. It also leaves the temporary folder
    // before the destructor of dir removes it.
    void TearDown() override {
        qputenv("PATH", savedPath);
        QDir::setCurrent(savedCwd);
        qunsetenv("VOCELLO_ARGV_DUMP");
    }
    QTemporaryDir dir;
    QByteArray savedPath;
    QString savedCwd;
    QString dump;
};

struct ArgsCase {
    const char* name;
    std::vector<AnsiString> args;
};
std::ostream& operator<<(std::ostream& os, const ArgsCase& c) {
    return os << c.name;
}

class StartProgramArgs : public ShellFixture, public ::testing::WithParamInterface<ArgsCase> {};

TEST_P(StartProgramArgs, TheProgramReceivesExactlyItsArguments) {
    ASSERT_TRUE(StartProgram("argv_dump", GetParam().args));
    // The child runs on its own after StartProgram returns, so its file has to be waited for.
    ASSERT_TRUE(PumpUntil([&] { return QFileInfo::exists(dump); }));
    std::vector<AnsiString> got = ReadDump(dump);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front(), FromQt(QDir::currentPath())); // started in our working directory
    // Without the folder entry the two lists are compared whole, which shows a lost, added, split
    // or reordered argument.
    got.erase(got.begin());
    EXPECT_EQ(got, GetParam().args);
}

// These are arguments that joining, splitting, quoting or re-encoding would change. "EmptyFirst"
// must arrive as two entries, the first of length 0. The bytes C3 A9 are two Latin-1 characters;
// taken for UTF-8 they would shrink to the single byte E9.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartProgramArgs,
    ::testing::Values(
        ArgsCase{"TwoNames", {"mario", "GLOBALE"}},
        ArgsCase{"Blanks", {"mario rossi", "  two  spaces  "}},
        ArgsCase{"EmptyFirst", {"", "anna"}}, ArgsCase{"EmptySecond", {"anna", ""}},
        ArgsCase{"BothEmpty", {"", ""}},
        ArgsCase{"ShellMetacharacters", {"; $(touch pwned) | * `id` && x", "'\"\\ > out < in #"}},
        ArgsCase{"GlobAndTilde", {"*", "~"}}, ArgsCase{"DashesLikeOptions", {"-e", "--help"}},
        ArgsCase{"Latin1Bytes", {"Andr\xE9 \xE7\xB0", "\xA3\xA7"}},
        ArgsCase{"Latin1Names", {"caf\xE9", "gi\xE7\xB0"}},
        // Latin-1 text that reads as UTF-8, and the C1 range
        ArgsCase{"Latin1LooksLikeUtf8", {"\xC3\xA9", "\x80\x9F\xFF"}},
        // the program's own, even when the toolkit has options of these names
        ArgsCase{"ToolkitOptionNames", {"-reverse", "-style", "fusion", "--platform", "offscreen"}},
        ArgsCase{"NewlineAndTab", {"a\nb", "c\td"}}, ArgsCase{"NoArguments", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// An argument holding a NUL byte would reach the program cut at it: nothing is started, and
// the refusal says which argument it was.
TEST_F(ShellFixture, ArgumentHoldingANulIsRefused) {
    // The explicit lengths build strings that go on past the NUL; a plain literal would end there.
    // The messages count arguments from 1.
    const struct {
        std::vector<AnsiString> args;
        const char* message;
    } cases[] = {
        {{AnsiString("a\0b", 3), "x"},
         "Cannot start argv_dump: argument 1 holds a NUL byte, which a program argument cannot "
         "carry"},
        {{"x", AnsiString("\0", 1)},
         "Cannot start argv_dump: argument 2 holds a NUL byte, which a program argument cannot "
         "carry"},
    };
    for (const auto& c : cases) {
        try {
            StartProgram("argv_dump", c.args);
            // Reached only if no exception came, which would otherwise pass unnoticed.
            ADD_FAILURE() << "started with " << c.message;
        } catch (const EProgramStartError& e) {
            EXPECT_EQ(e.Message, c.message);
        }
    }
    // An absence cannot be waited for, so a child started by mistake gets 300 ms to write its
    // file.
    PumpFor(300);
    EXPECT_FALSE(QFileInfo::exists(dump));
}

TEST_F(ShellFixture, MetacharactersRunNothing) {
    // A touch run by a shell would leave its file in the working directory, so that is moved to
    // where the checks look.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    ASSERT_TRUE(StartProgram("argv_dump", {"$(touch pwned1)", "; touch pwned2"}));
    // Once the dump exists the program has run, so the missing files below mean something.
    ASSERT_TRUE(PumpUntil([&] { return QFileInfo::exists(dump); }));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("pwned1")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("pwned2")));
}

TEST_F(ShellFixture, FoundBesideTheRunningProgramBeforePath) {
    QDir(dir.path()).mkdir("bin");
    // A second program of the same name on PATH: searching PATH first would find this one and fail
    // the test.
    MakeProgram(dir.filePath("bin/argv_dump"));
    qputenv("PATH", dir.filePath("bin").toLocal8Bit());
    EXPECT_EQ(FindProgram("argv_dump"),
              FromQt(QCoreApplication::applicationDirPath() + "/argv_dump"));
}

TEST_F(ShellFixture, FoundOnPathWhenNotBeside) {
    QDir(dir.path()).mkdir("bin");
    MakeProgram(dir.filePath("bin/vocello_only_on_path"));
    // The missing folder comes first, so the search must pass over it and go on.
    qputenv("PATH", ("/nonexistent:" + dir.filePath("bin")).toLocal8Bit());
    EXPECT_EQ(FindProgram("vocello_only_on_path"),
              FromQt(dir.filePath("bin/vocello_only_on_path")));
}

TEST_F(ShellFixture, NeverFromTheWorkingDirectory) {
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    // Both files exist and are executable, so only the rule about folders can keep them from being
    // found.
    MakeProgram(dir.filePath("vocello_cwd_only"));
    QDir(dir.path()).mkdir("rel");
    MakeProgram(dir.filePath("rel/vocello_cwd_only"));
    // Empty, "." and relative entries would all mean the working directory.
    qputenv("PATH", QByteArray(":.:rel:./rel::"));
    // Split at the colons, the value gives an empty entry, ".", "rel", "./rel" and two more empty
    // ones.
    EXPECT_EQ(FindProgram("vocello_cwd_only"), "");
    EXPECT_FALSE(StartProgram("vocello_cwd_only", {}));
    // A name with a slash is commonly taken as a path from the working directory; here it must
    // find nothing.
    EXPECT_EQ(FindProgram("./vocello_cwd_only"), "");
}

TEST_F(ShellFixture, NonExecutableFilesAreSkipped) {
    QDir(dir.path()).mkdir("a");
    QDir(dir.path()).mkdir("b");
    // Has the right name and comes first on PATH, but is created without the execute bit.
    QFile plain(dir.filePath("a/vocello_tool"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    MakeProgram(dir.filePath("b/vocello_tool"));
    qputenv("PATH", (dir.filePath("a") + ":" + dir.filePath("b")).toLocal8Bit());
    EXPECT_EQ(FindProgram("vocello_tool"), FromQt(dir.filePath("b/vocello_tool")));
}

TEST_F(ShellFixture, MissingProgramIsNotStarted) {
    qputenv("PATH", QByteArray("/nonexistent"));
    EXPECT_EQ(FindProgram("no_such_vocello_program"), "");
    EXPECT_FALSE(StartProgram("no_such_vocello_program", {"x"}));
    // An empty name joined to a folder would name the folder itself, so it must be refused too.
    EXPECT_FALSE(StartProgram("", {}));
}

} // namespace

namespace {

// The desktop's handler for web addresses is xdg-open; a stand-in on PATH records the call.
// Only a desktop platform has that handler: the test runs on the X display (see CMakeLists).
TEST_F(ShellFixture, ShellOpenHandsTheAddressToTheDesktopHandler) {
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs the X display";
    QDir(dir.path()).mkdir("bin");
    const QString fake = dir.filePath("bin/xdg-open");
    QFile f(fake);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // printf '%s' adds no newline, so the file holds exactly the first argument. It is written
    // aside and moved, as the wait below needs a complete file.
    f.write(("#!/bin/sh\nprintf '%s' \"$1\" > '" + dump + ".part' && mv '" + dump + ".part' '" +
             dump + "'\n")
                .toLocal8Bit());
    f.close();
    ASSERT_TRUE(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // The old PATH stays behind the new folder because the script itself needs mv.
    qputenv("PATH", (dir.filePath("bin") + ":" + savedPath).toLocal8Bit());
    ShellOpen("http://127.0.0.1:8437/banner?x=1&y=2");
    ASSERT_TRUE(PumpUntil([&] { return QFileInfo::exists(dump); }, 10000));
    QFile got(dump);
    ASSERT_TRUE(got.open(QIODevice::ReadOnly));
    // The '?' and '&' would be altered or cut by an unquoted pass through a shell, so equal bytes
    // show that the address arrived as one argument.
    EXPECT_EQ(got.readAll(), "http://127.0.0.1:8437/banner?x=1&y=2");
}

} // namespace
