#pragma once
// Thin wrappers over the SQLite C interface for the store: a connection that keeps its prepared
// statements, a statement reset at the end of its scope, the transactions, and the report of
// the database's failures on standard error.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <sqlite3.h>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace vocello::server {

// Tells standard error of the database's failures: each kind (SQLite's extended result code)
// once while it lasts, and that it ended, so a full disk shows without a line per request.
// Failures and their ends are counted per kind of work, since reads may go on while writes fail.
class FailureReport {
  public:
    enum Work { kWrite, kRead, kCheckpoint, kWorkCount };
    void Failed(Work work, int code, const char* message);
    // The work succeeded: the failures it had reported are over. Cheap when there were none.
    void Worked(Work work) {
        if (failing_[work].load(std::memory_order_relaxed))
            Recovered(work);
    }

  private:
    void Recovered(Work work);
    std::mutex mutex_;
    std::atomic<bool> failing_[kWorkCount] = {};
    std::set<int> told_[kWorkCount];
};

// One SQLite connection with its prepared statements, reused for the connection's life. Its
// failures go to the report, when it has one, as failures of its kind of work.
class Connection {
  public:
    explicit Connection(sqlite3* db, FailureReport* report = nullptr,
                        FailureReport::Work work = FailureReport::kRead)
        : db_(db), report_(report), work_(work) {}
    ~Connection() {
        for (auto& [sql, stmt] : cache_)
            sqlite3_finalize(stmt);
        sqlite3_close(db_);
    }
    sqlite3* db() const { return db_; }
    sqlite3_stmt* Prepare(const char* sql) {
        auto it = cache_.find(sql);
        if (it != cache_.end())
            return it->second;
        sqlite3_stmt* stmt = nullptr;
        if (int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
            rc != SQLITE_OK) {
            Failed(rc);
            return nullptr;
        }
        cache_.emplace(sql, stmt);
        return stmt;
    }
    bool Exec(const char* sql) {
        int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            Failed(rc);
        return rc == SQLITE_OK;
    }
    // A statement without result rows, prepared once: BEGIN and COMMIT run on every poll.
    bool Run(const char* sql) {
        sqlite3_stmt* stmt = Prepare(sql);
        if (!stmt)
            return false;
        int rc = sqlite3_step(stmt);
        sqlite3_reset(stmt);
        if (rc != SQLITE_DONE)
            Failed(rc);
        return rc == SQLITE_DONE;
    }
    // A statement's result: failures go to the report.
    int Checked(int rc) {
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            Failed(rc);
        return rc;
    }
    // Since the last call: whether anything failed. A whole piece of work that ends with no
    // failure ends the failures reported for its kind.
    bool FailedSince() { return std::exchange(failed_, false); }
    void Worked() {
        if (report_)
            report_->Worked(work_);
    }

  private:
    void Failed(int rc) {
        failed_ = true;
        if (!report_)
            return;
        int code = sqlite3_extended_errcode(db_);
        report_->Failed(work_, code != SQLITE_OK ? code : rc, sqlite3_errmsg(db_));
    }
    sqlite3* db_;
    FailureReport* report_;
    FailureReport::Work work_;
    bool failed_ = false;
    std::unordered_map<const char*, sqlite3_stmt*> cache_;
};

// A cached statement, reset for its next use when the scope ends.
class Stmt {
  public:
    Stmt(Connection& c, const char* sql) : c_(c), s_(c.Prepare(sql)) {}
    ~Stmt() {
        if (s_) {
            sqlite3_reset(s_);
            sqlite3_clear_bindings(s_);
        }
    }
    explicit operator bool() const { return s_ != nullptr; }
    Stmt& Bind(int i, const std::string& v) {
        sqlite3_bind_blob(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
        return *this;
    }
    Stmt& Text(int i, const std::string& v) {
        sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
        return *this;
    }
    Stmt& Bind(int i, int64_t v) {
        sqlite3_bind_int64(s_, i, v);
        return *this;
    }
    // A statement that could not be prepared was reported then.
    int Step() { return s_ ? c_.Checked(sqlite3_step(s_)) : SQLITE_ERROR; }
    int64_t Int(int i) { return sqlite3_column_int64(s_, i); }
    // Valid until the next step.
    std::string_view View(int i) {
        const void* p = sqlite3_column_blob(s_, i);
        int n = sqlite3_column_bytes(s_, i);
        return p ? std::string_view(static_cast<const char*>(p), static_cast<size_t>(n))
                 : std::string_view();
    }
    std::string Bytes(int i) {
        const void* p = sqlite3_column_blob(s_, i);
        int n = sqlite3_column_bytes(s_, i);
        return p ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
    }

  private:
    Connection& c_;
    sqlite3_stmt* s_;
};

// BEGIN IMMEDIATE takes the write lock at once, so a write never fails half-way on a lock.
class WriteTxn {
  public:
    explicit WriteTxn(Connection& c) : c_(c), open_(c.Run("BEGIN IMMEDIATE")) {}
    ~WriteTxn() {
        if (open_)
            c_.Run("ROLLBACK");
    }
    bool ok() const { return open_; }
    bool Commit() {
        open_ = false;
        if (c_.Run("COMMIT")) {
            c_.Worked();
            return true;
        }
        // Some failures (a full disk) end the transaction already.
        if (!sqlite3_get_autocommit(c_.db()))
            c_.Run("ROLLBACK");
        return false;
    }

  private:
    Connection& c_;
    bool open_;
};

// A read transaction: every statement inside sees one snapshot.
class ReadTxn {
  public:
    explicit ReadTxn(Connection& c) : c_(c), open_(c.Run("BEGIN")) {}
    ~ReadTxn() {
        if (open_)
            c_.Run("COMMIT");
    }
    bool ok() const { return open_; }

  private:
    Connection& c_;
    bool open_;
};

// Durable commit for the transactions that must outlive a power cut.
struct FullSync {
    explicit FullSync(Connection& c) : c_(c) { c_.Exec("PRAGMA synchronous=FULL"); }
    ~FullSync() { c_.Exec("PRAGMA synchronous=NORMAL"); }
    Connection& c_;
};

// Opens a connection for one thread's use at a time (busy time-out 5 s, extended result codes);
// null with error and code filled on failure.
sqlite3* OpenDb(const std::string& path, int flags, std::string& error, int* code = nullptr);

} // namespace vocello::server
