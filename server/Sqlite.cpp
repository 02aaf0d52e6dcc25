/*
 * Reports database failures on standard error, one line per kind of work and result code until
 * that work succeeds again, and opens connections. The mutex guards told_; failing_ mirrors it as
 * an atomic, so that Worked can skip the lock.
 */
#include "server/Sqlite.h"

#include <cstdio>

namespace vocello::server {

namespace {
const char* WorkName(FailureReport::Work work) {
    switch (work) {
    case FailureReport::kWrite:
        return "writes";
    case FailureReport::kRead:
        return "reads";
    default:
        return "checkpoints";
    }
}
} // namespace

void FailureReport::Failed(Work work, int code, const char* message) {
    std::lock_guard lock(mutex_);
    failing_[work].store(true, std::memory_order_relaxed);
    if (!told_[work].insert(code).second)
        return;
    std::fprintf(stderr, "vocello-server: database %s fail: %s (SQLite code %d)\n", WorkName(work),
                 message ? message : sqlite3_errstr(code), code);
}

void FailureReport::Recovered(Work work) {
    std::lock_guard lock(mutex_);
    // Two threads may both have seen failing_ set; the second finds told_ empty and prints
    // nothing.
    if (told_[work].empty())
        return;
    told_[work].clear();
    failing_[work].store(false, std::memory_order_relaxed);
    std::fprintf(stderr, "vocello-server: database %s work again\n", WorkName(work));
}

sqlite3* OpenDb(const std::string& path, int flags, std::string& error, int* code) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        if (code)
            *code = db ? sqlite3_extended_errcode(db) : rc;
        error = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        // SQLite can hand back a handle even when the open fails, and it must be closed. The error
        // text is copied first, because it belongs to the handle.
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, 5000);
    sqlite3_extended_result_codes(db, 1);
    return db;
}

} // namespace vocello::server
