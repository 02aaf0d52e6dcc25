// The end of the session: the session manager's ask is only an ask, and the icon goes when
// the session really ends the program.
#include "TrayFixture.h"

#include <QCoreApplication>
#include <QEvent>
#include <cstdlib>

namespace {

// Another program part's message window: answers the ask as told, records what it is told.
struct OtherWindow {
    explicit OtherWindow(LRESULT answer)
        : window([this, answer](TMessage& m) {
              if (m.Msg == WM_QUERYENDSESSION)
                  m.Result = answer;
              if (m.Msg == WM_QUERYENDSESSION || m.Msg == WM_ENDSESSION)
                  seen.push_back(std::to_string(m.Msg) + "/" + std::to_string(m.WParam));
          }) {}
    std::vector<std::string> seen;
    TMessageWindow window;
};

struct AskCase {
    const char* name;
    friend void PrintTo(const AskCase& c, std::ostream* os) { *os << c.name; }
    LRESULT otherAnswer;
    bool sessionMayEnd;
    std::vector<std::string> otherSees;
};

class SessionAsk : public TrayTest, public ::testing::WithParamInterface<AskCase> {};

TEST_P(SessionAsk, LeavesTheIconWhateverTheAnswer) {
    auto tray = Make();
    OtherWindow other(GetParam().otherAnswer);
    EXPECT_EQ(QueryEndSession(), GetParam().sessionMayEnd);
    EXPECT_EQ(other.seen, GetParam().otherSees);
    EXPECT_EQ(shell.Count(NIM_DELETE), 0) << "the icon went on an ask";
    EXPECT_EQ(shell.Count(NIM_ADD), 1);
}

INSTANTIATE_TEST_SUITE_P(Answers, SessionAsk,
                         ::testing::Values(AskCase{"everyoneAgrees", 1, true, {"17/0"}},
                                           // the session goes on: everyone asked hears so
                                           AskCase{"oneRefuses", 0, false, {"17/0", "22/0"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TrayTest, TheRealEndRemovesTheIcon) {
    auto tray = Make();
    OtherWindow other(1);
    ASSERT_TRUE(QueryEndSession());
    EndSession();
    EXPECT_EQ(shell.Count(NIM_DELETE), 1);
    EXPECT_EQ(shell.calls.back().data.hWnd, tray->WindowHandle());
    EXPECT_EQ(other.seen, (std::vector<std::string>{"17/0", "22/1"}));
}

TEST_F(TrayTest, SessionEndingTheProgramRemovesTheIcon) {
    // The session manager ends a program by sending the application object a Quit event.
    // That also stops Qt's event loops in this process for good, so it runs in a child.
    EXPECT_EXIT(
        {
            auto tray = Make();
            QEvent quit(QEvent::Quit);
            QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
            std::exit(shell.Count(NIM_DELETE) == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(TrayTest, AnAskAloneIsNoEnd) {
    auto tray = Make();
    ASSERT_TRUE(QueryEndSession());
    ASSERT_TRUE(QueryEndSession());
    tray->SetHint("Ciao");
    EXPECT_EQ(shell.Count(NIM_DELETE), 0);
    EXPECT_EQ(shell.Count(NIM_MODIFY), 1) << "the icon is still there to change";
}

} // namespace
