#pragma once
// A conversation window on real widgets, pointed at a scripted loopback server, with every
// message box recorded and closed.
#include "BoxCloser.h"
#include "pop/pop_Unit1.h"
#include "tests/harness/ScriptedServer.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using Box = BoxCloser::Box;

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
    BoxCloser boxes; // every box recorded and closed
    TVocello* form = nullptr;
};

// Latin-1 "§" and "£" as the single bytes the lines carry.
inline const std::string Sec = "\xA7";
inline const std::string Pound = "\xA3";
