#pragma once
// A conversation window on real widgets, pointed at a scripted loopback server, with every
// message box recorded and closed.
#include "pop/pop_Unit1.h"
#include "tests/harness/ScriptedServer.h"

#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

struct Box {
    std::string title;
    std::string text;
};

// Records every box the program opens and closes it from its own nested loop, after holdMs.
// `whileFirstOpen` runs inside the first box's loop, before that box is closed.
class BoxWatch {
  public:
    BoxWatch();
    ~BoxWatch();
    std::vector<Box> boxes;
    std::function<void(const Box&)> whileFirstOpen;
    int holdMs = 0; // how long each box stays open before it is closed

  private:
    void Poll();
    QTimer timer_;
    std::size_t handled_ = 0;
    qint64 openedAt_ = -1;
    QPointer<QMessageBox> hookBox_;
};

class PopTest : public testing::Test {
  protected:
    // Creates the window with this command line (program name first) against srv.
    void Start(const std::vector<std::string>& args = {"pop", "alfa", "beta"});
    void TearDown() override;

    // One poll as a tick would run it, and the request the server saw.
    void Poll();
    const harness::RecordedRequest& LastRequest() const { return srv.Requests().back(); }
    // Everything the view shows, selected and read back as plain text.
    std::string ViewText() const;

    harness::ScriptedServer srv;
    BoxWatch watch;
    TVocello* form = nullptr;
};

// Latin-1 "§" and "£" as the single bytes the lines carry.
inline const std::string Sec = "\xA7";
inline const std::string Pound = "\xA3";
