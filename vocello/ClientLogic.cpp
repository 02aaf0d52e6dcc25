/*
 * Stateless functions that turn reply texts and command fields into lists and names for the caller
 * to act on, so they can be called in any order.
 */
#include "vocello/ClientLogic.h"

namespace vocello {

std::vector<LoginStep> LoginReplySteps(LoginRequest request, const std::string& body) {
    using S = LoginStep;
    if (request == LoginRequest::Logout) {
        if (body == "OK")
            return {S::ClearLoggedIn, S::LoadOffline, S::ClearUserList};
        return {};
    }
    // The login and the refresh test the three words one after another on the same body.
    std::vector<LoginStep> steps;
    // The words differ, so at most one matches and the steps are added once. A refresh leaves out
    // saving the name.
    for (const char* word : {"OK", "PRESENTE"}) {
        if (body == word) {
            steps.push_back(S::SetLoggedIn);
            steps.push_back(S::LoadOnline);
            if (request == LoginRequest::Login)
                steps.push_back(S::SaveOwnName);
        }
    }
    if (body == "DENIED") {
        steps.push_back(S::ClearLoggedIn);
        steps.push_back(S::LoadOffline);
    }
    return steps;
}

const char* LoginScript(LoginRequest request) {
    switch (request) {
    case LoginRequest::Login:
        return "login.php";
    case LoginRequest::Refresh:
        return "refresh.php";
    case LoginRequest::Logout:
        return "logout.php";
    }
    // Reached only by a value outside the enumeration.
    return "";
}

std::vector<std::string> OpenedPeers(const std::vector<std::string>& fields) {
    std::vector<std::string> peers;
    for (size_t i = 1; i < fields.size(); ++i) {
        // The index moves on by one even after a match: the fields 7, OPEN, OPEN, bob give the
        // peers "OPEN" and "bob".
        if (fields[i] == "OPEN")
            peers.push_back(i + 1 < fields.size() ? fields[i + 1] : std::string());
    }
    return peers;
}

std::string BannerFrameFile(unsigned frame) {
    return "bmp/" + std::to_string(frame) + ".bmp";
}

} // namespace vocello
