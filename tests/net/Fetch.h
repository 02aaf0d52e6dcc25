#pragma once
// What every live test of TNMHTTP needs: the events in order, and a Get that reports how it
// ended and checks that it left no event loop of its own running.
#include "net/NMHTTP.h"

#include <QThread>
#include <gtest/gtest.h>
#include <string>
#include <vector>

struct EventLog {
    std::vector<std::string> entries;
    void Watch(TNMHTTP& http, const std::string& tag = "") {
        http.OnConnect = [this, tag](TObject*) { entries.push_back(tag + "connect"); };
        http.OnDisconnect = [this, tag](TObject*) { entries.push_back(tag + "disconnect"); };
    }
    void Add(std::string e) { entries.push_back(std::move(e)); }
};

// "ok", "ESockError" or "EAbortError"; the outcome goes to the log as "<tag>returned <how>".
inline std::string Fetch(TNMHTTP& http, const std::string& address, EventLog* log = nullptr,
                         const std::string& tag = "") {
    const int level = QThread::currentThread()->loopLevel();
    std::string how;
    try {
        http.Get(address);
        how = "ok";
    } catch (const EAbortError&) {
        how = "EAbortError";
    } catch (const ESockError&) {
        how = "ESockError";
    }
    EXPECT_EQ(QThread::currentThread()->loopLevel(), level) << "Get left its loop running";
    if (log)
        log->Add(tag + "returned " + how);
    return how;
}
