#pragma once
// The ways a request fails after its connection was made, as a scripted reply each: the
// component's disconnect event comes before the failure reaches the handler. For the tests of
// the handlers' failure paths; `timeOut` is the component's TimeOut the case needs.
#include "net/NMHTTP.h"
#include "tests/harness/ScriptedServer.h"

#include <ostream>

namespace harness {

struct ConnectedFailure {
    const char* name;
    Response response;
    int timeOut;
    int errorNo; // the component's last socket error number afterwards
};

inline void PrintTo(const ConnectedFailure& f, std::ostream* os) {
    *os << f.name;
}

inline const ConnectedFailure kConnectedFailures[] = {
    {"ClosesWithoutReply", Response::Raw(""), 60000, WSAECONNRESET},
    {"ClosesMidway", Response::CloseAfter(4, 200, "12#a#b#c#"), 60000, WSAECONNRESET},
    {"ReplyOverTheBound",
     Response::Raw("HTTP/1.1 200 OK\r\nContent-Length: " +
                   QByteArray::number(TNMHTTP::MaxBodySize + 1) + "\r\n\r\n12#"),
     60000, WSAEMSGSIZE},
    {"SilentAfterConnecting", Response::Silent(), 150, WSAETIMEDOUT},
};

} // namespace harness
