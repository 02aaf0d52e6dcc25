#pragma once
// The main client's decisions over reply texts, free of any widget: what a login, refresh or
// logout reply makes the form do, and which conversations a command list opens.
#include <string>
#include <vector>

namespace vocello {

// The three requests whose reply is a login word.
enum class LoginRequest { Login, Refresh, Logout };

// What the form does with a login reply, one step at a time and in this order. The form runs
// them one after another, so a step that raises (a picture that will not load) stops the rest.
enum class LoginStep {
    SetLoggedIn,
    ClearLoggedIn,
    LoadOnline,
    LoadOffline,
    SaveOwnName,
    ClearUserList
};

// The whole body is compared byte for byte with "OK", "PRESENTE" and "DENIED" in turn (the
// logout looks for "OK" alone); anything else gives no step.
std::vector<LoginStep> LoginReplySteps(LoginRequest request, const std::string& body);

// Script name of each request.
const char* LoginScript(LoginRequest request);

// Walks the items of a command list (every field after the serial number) and gives the peer
// name of each "OPEN" item in order: the field right after it, empty when the "OPEN" is last.
// An item that is the argument of an "OPEN" is still read as an item in its own right.
std::vector<std::string> OpenedPeers(const std::vector<std::string>& fields);

// File names of the banner frames, relative to the working directory: "bmp/0.bmp" to "bmp/4.bmp".
std::string BannerFrameFile(unsigned frame);

} // namespace vocello
