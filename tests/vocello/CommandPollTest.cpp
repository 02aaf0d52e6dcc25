// The command poll and the conversation launch, with a stand-in `pop` on PATH that records its
// working directory and its arguments.
#include "VocelloFixture.h"
#include "shell/Shell.h"

#include <QDirIterator>
#include <QFile>
#include <algorithm>
#include <cstdlib>

namespace vtest {
namespace {

using Args = std::vector<std::string>; // the working directory, then each argument

class CommandPoll : public VocelloTest {
  protected:
    void SetUp() override {
        VocelloTest::SetUp();
        ASSERT_TRUE(standIn.isValid());
        // The script finds its output folder as "../calls" from its own place, so the two folders
        // must stay side by side.
        QDir(standIn.path()).mkdir("bin");
        QDir(standIn.path()).mkdir("calls");
        const QString script = standIn.path() + "/bin/pop";
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Each run leaves one file: "pwd\0arg1\0arg2\0...", renamed once it is complete.
        f.write("#!/bin/sh\n"
                "calls=\"$(dirname \"$0\")/../calls\"\n"
                "part=$(mktemp \"$calls/part.XXXXXX\") || exit 1\n"
                "{ printf '%s\\0' \"$(pwd -P)\"; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; }"
                " > \"$part\"\n"
                "mv \"$part\" \"$part.done\"\n");
        // Closing writes the buffered text out, so the script is complete before anything can run
        // it.
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        oldPath = qgetenv("PATH");
        // Put in front of the old value instead of replacing it, because the script itself needs
        // dirname, mktemp and mv from there.
        qputenv("PATH", (standIn.path() + "/bin:").toUtf8() + oldPath);
        // The test program's own folder comes first in the search: it must hold no `pop`.
        ASSERT_EQ(FindProgram("pop"), script.toStdString());
        LogIn("alfa");
    }
    void TearDown() override {
        // The environment belongs to the whole process; left as it was, later tests would search a
        // folder that is gone.
        qputenv("PATH", oldPath);
        VocelloTest::TearDown();
    }

    // Waits for n finished runs and gives them sorted (their order of running is the system's).
    std::vector<Args> Calls(std::size_t n) {
        // Counting only the renamed files keeps a run that is still writing out of the result.
        auto done = [this] {
            return QDir(standIn.path() + "/calls").entryList({"*.done"}, QDir::Files);
        };
        harness::PumpUntil([&] { return std::size_t(done().size()) >= n; }, 10000);
        std::vector<Args> calls;
        for (const QString& name : done()) {
            QFile f(standIn.path() + "/calls/" + name);
            EXPECT_TRUE(f.open(QIODevice::ReadOnly));
            Args args;
            // Splitting at NUL keeps empty arguments: "dir\0\0GLOBALE\0" gives "dir", "",
            // "GLOBALE" and one more empty part after the last NUL, which is dropped below.
            for (const QByteArray& part : f.readAll().split('\0'))
                args.emplace_back(part.constData(), part.size());
            args.pop_back(); // after the last NUL
            calls.push_back(args);
        }
        std::sort(calls.begin(), calls.end());
        return calls;
    }

    // The canonical path has its symbolic links resolved, as "pwd -P" prints it; a temporary
    // folder reached through a link would otherwise not compare equal.
    Args Expect(const std::string& own, const std::string& peer) const {
        return {QDir(work.Path()).canonicalPath().toStdString(), own, peer};
    }

    // Calls the timer's handler directly, so no test has to wait for the interval.
    void Poll() {
        Handle([this] { form->Timer4Timer(form->Timer4); });
    }

    QTemporaryDir standIn;
    QByteArray oldPath;
};

struct PollRow {
    const char* name;
    std::int32_t cursorBefore;
    std::string reply;
    std::int32_t cursorAfter;
    std::vector<std::string> peers;
    // Null means that no error is expected. An empty string is an expected error about an empty
    // field, so the test checks the pointer and not the text.
    const char* badSerial; // the field the conversion refuses, if any
};

// Only fields closed by a hash count: in "57#OPEN#beta" the name is dropped and OPEN gets an empty
// peer. The serial is converted only when another field follows it, so "57#" leaves the cursor
// alone and "abc#" raises no error. The cursor never goes back (80 stays 80 after 57), yet the
// commands of an older serial still run. "$1F" is read as hexadecimal, 16 + 15 = 31, and
// 2147483648 is one more than a signed 32-bit number holds. A refused serial starts no window.
const PollRow kPolls[] = {
    {"EmptyReply", 0, "", 0, {}, nullptr},
    {"NoHash", 0, "57", 0, {}, nullptr},
    {"SerialOnly", 0, "57#", 0, {}, nullptr},
    {"OneOpen", 0, "57#OPEN#beta#", 57, {"beta"}, nullptr},
    {"TwoOpens", 0, "57#OPEN#beta#OPEN#gamma#", 57, {"beta", "gamma"}, nullptr},
    {"OpenLast", 0, "57#OPEN#", 57, {""}, nullptr},
    {"PeerWithoutHashDropped", 0, "57#OPEN#beta", 57, {""}, nullptr},
    {"PeerNamedOpen", 0, "57#OPEN#OPEN#", 57, {"OPEN", ""}, nullptr},
    {"LowerCaseOpen", 0, "57#open#beta#", 57, {}, nullptr},
    {"BlankBeforeOpen", 0, "57# OPEN#beta#", 57, {}, nullptr},
    {"BlankAfterOpen", 0, "57#OPEN #beta#", 57, {}, nullptr},
    {"OtherWordPassedOver", 0, "57#PING#x#OPEN#beta#", 57, {"beta"}, nullptr},
    {"OlderSerialStillOpens", 80, "57#OPEN#beta#", 80, {"beta"}, nullptr},
    {"NegativeSerial", 0, "-3#OPEN#beta#", 0, {"beta"}, nullptr},
    {"LeadingSpaceSerial", 0, " 12#x#", 12, {}, nullptr},
    {"HexSerial", 0, "$1F#x#", 31, {}, nullptr},
    {"PeerWithBlank", 0, "57#OPEN#beta due#", 57, {"beta due"}, nullptr},
    {"LoneWordNotConverted", 0, "abc#", 0, {}, nullptr},
    {"WordSerial", 0, "abc#OPEN#beta#", 0, {}, "abc"},
    {"EmptySerial", 0, "#OPEN#beta#", 0, {}, ""},
    {"TrailingSpaceSerial", 5, "57 #OPEN#beta#", 5, {}, "57 "},
    {"SerialBeyond32Bits", 0, "2147483648#OPEN#beta#", 0, {}, "2147483648"},
};

class PollReplies : public CommandPoll, public testing::WithParamInterface<PollRow> {};

TEST_P(PollReplies, MoveTheCursorAndStartAWindowPerOpen) {
    const PollRow& row = GetParam();
    SerialCursor = row.cursorBefore;
    form->Timer4->SetEnabled(true);
    // Starts as true, so the check below fails if the callback never ran.
    bool enabledDuringRequest = true;
    srv.OnRequest([&](const harness::RecordedRequest&) -> std::optional<harness::Response> {
        enabledDuringRequest = form->Timer4->Enabled();
        return harness::Response(200, row.reply);
    });

    Poll();

    ASSERT_EQ(srv.Requests().size(), 1u);
    EXPECT_EQ(srv.Requests()[0].line,
              Line("/vocello/pop_cmd.php?per=alfa&istante=" + std::to_string(row.cursorBefore)));
    // The timer is off while the request runs, so a tick cannot start a second poll on top of it,
    // and it must be on again even after a refused serial.
    EXPECT_FALSE(enabledDuringRequest);
    EXPECT_TRUE(form->Timer4->Enabled());
    EXPECT_FALSE(NMHTTP1Busy);
    EXPECT_EQ(SerialCursor, row.cursorAfter);
    if (row.badSerial)
        EXPECT_EQ(boxes.Boxes(),
                  (std::vector<Box>{{Application->Title, std::string("'") + row.badSerial +
                                                             "' is not a valid integer value"}}));
    else
        EXPECT_TRUE(boxes.Boxes().empty());

    // "Sala Globale" last, so the count of runs to wait for is known even when none is due.
    form->Button3->Click();
    // One run is due from the button and one for each peer: the row with "beta" and "gamma" waits
    // for three.
    std::vector<Args> expected{Expect("alfa", "GLOBALE")};
    for (const std::string& peer : row.peers)
        expected.push_back(Expect("alfa", peer));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Calls(expected.size()), expected);

    // The next poll asks from where this one left the cursor.
    srv.OnRequest({});
    // The callback was cleared just before, so this poll is not answered with the row's list
    // again.
    Poll();
    ASSERT_EQ(srv.Requests().size(), 2u);
    // The cursor is sent in decimal whatever form it came in: after "$1F" the next poll asks with
    // 31.
    EXPECT_EQ(srv.Requests()[1].Param("istante"), std::to_string(row.cursorAfter));
}

INSTANTIATE_TEST_SUITE_P(Replies, PollReplies, testing::ValuesIn(kPolls),
                         [](const auto& info) { return std::string(info.param.name); });

// A NUL byte cannot travel in a program argument: that name starts no window (it would
// reach pop cut, as another user's name), the default handler says why, and the other
// opening commands of the reply still start theirs.
TEST_F(CommandPoll, PeerNameHoldingANulStartsNoWindow) {
    srv.Reply("pop_cmd.php", 200, QByteArray("57#OPEN#a\0b#OPEN#beta#", 23));
    Poll();
    EXPECT_EQ(SerialCursor, 57);
    EXPECT_EQ(boxes.Boxes(),
              (std::vector<Box>{{Application->Title,
                                 "Cannot start pop: argument 2 holds a NUL byte, which a "
                                 "program argument cannot carry"}}));
    form->Button3->Click();
    EXPECT_EQ(Calls(2), (std::vector<Args>{Expect("alfa", "GLOBALE"), Expect("alfa", "beta")}));
}

TEST_F(CommandPoll, SalaGlobaleBeforeAnyLoginPassesAnEmptyName) {
    // SetUp has logged in already, so the state from before a login is put back by hand.
    LoggedIn = false;
    OwnName.clear();
    form->Button3->Click();
    form->Button3->Click();
    // Two clicks start two runs, and the empty name is still passed as an argument of its own,
    // which keeps "GLOBALE" in second place.
    EXPECT_EQ(Calls(2), (std::vector<Args>{Expect("", "GLOBALE"), Expect("", "GLOBALE")}));
    EXPECT_TRUE(srv.Requests().empty());
}

TEST_F(CommandPoll, TickSendsNothingWhileLoggedOutOrWhileTheComponentIsBusy) {
    form->Timer4->SetEnabled(true);
    LoggedIn = false;
    Poll();
    // Logged in again, so that only the busy flag can hold back the second tick.
    LoggedIn = true;
    NMHTTP1Busy = true; // a login, logout or call holds the component
    Poll();
    EXPECT_TRUE(srv.Requests().empty());
    // A skipped tick must leave the timer on, or polling would end there.
    EXPECT_TRUE(form->Timer4->Enabled());
}

TEST_F(CommandPoll, AnErrorStatusBodyIsStillACommandList) {
    srv.Reply("pop_cmd.php", 503, "9#OPEN#beta#");
    Poll();
    EXPECT_EQ(SerialCursor, 9);
    EXPECT_EQ(Calls(1), (std::vector<Args>{Expect("alfa", "beta")}));
}

TEST_F(CommandPoll, LaunchUsesTheNameOfTheLastLoginAfterALogout) {
    srv.Reply("logout.php", 200, "OK");
    form->Button2->Click();
    // Makes sure that the logout took effect; it clears the flag but not the own name, which the
    // launch goes on using.
    ASSERT_FALSE(LoggedIn);
    form->Button3->Click();
    EXPECT_EQ(Calls(1), (std::vector<Args>{Expect("alfa", "GLOBALE")}));
}

} // namespace
} // namespace vtest
