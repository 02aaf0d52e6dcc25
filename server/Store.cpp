#include "server/Store.h"

#include "server/Rules.h"
#include "server/Sqlite.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sqlite3.h>
#include <unordered_map>

namespace vocello::server {

namespace {

// Lines and commands are read only by conversation and by addressee: clustered on that key,
// a poll is one range scan.
const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS account(
  name BLOB PRIMARY KEY,
  hash TEXT NOT NULL,
  present_until INTEGER NOT NULL DEFAULT 0,
  address TEXT NOT NULL DEFAULT ''
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS counter(id INTEGER PRIMARY KEY CHECK (id = 1), serial INTEGER NOT NULL);
INSERT OR IGNORE INTO counter VALUES (1, 0);
CREATE TABLE IF NOT EXISTS line(
  room BLOB NOT NULL,
  serial INTEGER NOT NULL,
  sender BLOB NOT NULL,
  text BLOB NOT NULL,
  at INTEGER NOT NULL,
  PRIMARY KEY (room, serial)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS command(
  recipient BLOB NOT NULL,
  serial INTEGER NOT NULL,
  word BLOB NOT NULL,
  arg BLOB NOT NULL,
  at INTEGER NOT NULL,
  PRIMARY KEY (recipient, serial)
) WITHOUT ROWID;
)sql";

// A presence holds only while present_until is strictly later than now and the stored address
// equals the given one: with present_until 1000 it holds at 999 and is over at 1000. False has two
// meanings, so callers look at failed next: it is set when the query itself broke, while an
// unknown name leaves it alone. It is not reset here, so the caller has to start it at false.
bool PresentAt(Connection& c, const std::string& name, const std::string& address, int64_t now,
               bool& failed) {
    Stmt s(c, "SELECT present_until, address FROM account WHERE name = ?1");
    s.Bind(1, name);
    int rc = s.Step();
    if (rc == SQLITE_DONE)
        return false;
    if (rc != SQLITE_ROW) {
        failed = true;
        return false;
    }
    return s.Int(0) > now && s.Bytes(1) == address;
}

// The serial given out last, 0 in a new database. A missing row counts as a failure too, since the
// schema inserts row 1; serial is then left as it was.
bool CurrentSerial(Connection& c, int32_t& serial) {
    Stmt s(c, "SELECT serial FROM counter WHERE id = 1");
    if (s.Step() != SQLITE_ROW)
        return false;
    serial = static_cast<int32_t>(s.Int(0));
    return true;
}

// The first column of every row; nothing on a database failure.
std::optional<std::vector<std::string>> FirstColumn(Stmt& s) {
    std::vector<std::string> values;
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW)
        values.push_back(s.Bytes(0));
    // An error ends the loop as well, so the rows read up to then are dropped instead of passing
    // for a complete list.
    if (rc != SQLITE_DONE)
        return std::nullopt;
    return values;
}

} // namespace

Store::Store(std::string path) : path_(std::move(path)), readerPath_(path_) {}

// The reload thread uses writer_, presence_ and the mutexes, so it must be joined before the
// members go. It is joinable only once StartSummary has started it; a store opened for an account
// command has no thread to stop.
Store::~Store() {
    if (reloader_.joinable()) {
        {
            // Set under the mutex the thread waits with. Otherwise the flag could change between
            // its test and its going to sleep, and the lost notification would cost up to another
            // second.
            std::lock_guard lock(stopMutex_);
            stopping_ = true;
        }
        stopCv_.notify_all();
        reloader_.join();
    }
}

bool Store::StartSummary(std::function<int64_t()> now) {
    std::lock_guard lock(writeMutex_);
    std::unique_lock summary(summaryMutex_);
    Connection& w = *writer_;
    if (!CurrentSerial(w, serial_))
        return false;
    auto loadLast = [&](const char* sql, std::unordered_map<std::string, int32_t>& out) {
        Stmt s(w, sql);
        int rc;
        while ((rc = s.Step()) == SQLITE_ROW)
            out[s.Bytes(0)] = static_cast<int32_t>(s.Int(1));
        return rc == SQLITE_DONE;
    };
    if (!loadLast("SELECT room, max(serial) FROM line GROUP BY room", roomLast_) ||
        !loadLast("SELECT recipient, max(serial) FROM command GROUP BY recipient", recipientLast_))
        return false;
    summary.unlock();
    if (!LoadPresences(now()))
        return false;
    summary_ = true;
    // Checkpoints leave the request threads: one there would stall a whole thread's
    // connections for the length of an fsync. A commit that leaves the WAL long calls for one
    // at once rather than at the next second.
    sqlite3_wal_hook(
        w.db(),
        [](void* store, sqlite3*, const char*, int frames) {
            if (frames >= kCheckpointFrames)
                static_cast<Store*>(store)->WantCheckpoint();
            return SQLITE_OK;
        },
        this);
    w.Exec("PRAGMA journal_size_limit=4194304"); // a burst of logins must not leave a huge WAL
    std::string error;
    int code = 0;
    sqlite3* checkpointDb = OpenDb(path_, SQLITE_OPEN_READWRITE, error, &code);
    if (!checkpointDb) {
        failures_.Failed(FailureReport::kCheckpoint, code, error.c_str());
        return false;
    }
    auto checkpointer =
        std::make_shared<Connection>(checkpointDb, &failures_, FailureReport::kCheckpoint);
    reloader_ = std::thread([this, now, checkpointer] {
        using Clock = std::chrono::steady_clock;
        auto nextReload = Clock::now() + std::chrono::seconds(1);
        std::unique_lock stop(stopMutex_);
        for (;;) {
            stopCv_.wait_until(stop, nextReload, [this] { return stopping_ || checkpointWanted_; });
            if (stopping_)
                return;
            checkpointWanted_ = false;
            bool reload = Clock::now() >= nextReload;
            stop.unlock();
            if (reload) {
                std::lock_guard write(writeMutex_);
                LoadPresences(now());
            }
            Checkpoint(*checkpointer);
            stop.lock();
            if (reload)
                nextReload = Clock::now() + std::chrono::seconds(1);
        }
    });
    return true;
}

void Store::WantCheckpoint() {
    {
        std::lock_guard stop(stopMutex_);
        if (checkpointWanted_)
            return;
        checkpointWanted_ = true;
    }
    stopCv_.notify_all();
}

void Store::Checkpoint(Connection& c) {
    // The pragma reads the schema first, which opens the WAL: a checkpoint on a connection
    // that has read nothing yet finds no WAL and does nothing.
    int64_t log = 0; // frames in the WAL
    auto pass = [&] {
        Stmt s(c, "PRAGMA wal_checkpoint(PASSIVE)");
        if (s.Step() != SQLITE_ROW)
            return false;
        log = s.Int(1);
        return true;
    };
    // The bulk is copied while writes go on. The WAL starts again from its beginning only
    // when a write begins with it copied whole, which steady writes would put off for ever:
    // what they added meanwhile is copied with the writes held.
    if (!pass())
        return;
    if (log > 0) {
        std::lock_guard write(writeMutex_);
        if (!pass())
            return;
    }
    c.Worked();
}

// Builds the new map apart and swaps it in, so polls are shut out for the swap and not for the
// query. The caller must hold writeMutex_: without it a login could commit and enter presence_
// after the query, then be wiped out by the older map.
bool Store::LoadPresences(int64_t now) {
    std::unordered_map<std::string, Presence> fresh;
    Stmt s(*writer_, "SELECT name, present_until, address FROM account WHERE present_until > ?1");
    s.Bind(1, now);
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW)
        fresh[s.Bytes(0)] = Presence{s.Int(1), s.Bytes(2)};
    if (rc != SQLITE_DONE)
        return false;
    std::unique_lock summary(summaryMutex_);
    // The old map is now in fresh, which was declared before the lock and is therefore freed after
    // the lock is released.
    presence_.swap(fresh);
    return true;
}

// Called after the commit and still under writeMutex_, so serials arrive in rising order and
// serial_ does not step back. The entry and serial_ change under one exclusive lock: a poll that
// saw the new serial_ without the new entry would report that number and leave out its item.
void Store::Noted(int32_t serial, std::unordered_map<std::string, int32_t>& last,
                  const std::string& key) {
    if (!summary_)
        return;
    std::unique_lock summary(summaryMutex_);
    last[key] = serial;
    serial_ = serial;
}

// True means r is the final answer, false that the database must be read. Example: serial_ is 57
// and the last line of the room is 40. A poll with after 40 gets Ok, serial 57 and no items; one
// with after 39 goes to the database. A negative after counts as 0, and serials start at 1, so a
// first poll of a room with lines goes there too.
bool Store::SummaryPoll(const std::unordered_map<std::string, int32_t>& last,
                        const std::string& key, const std::string& reader, bool needPresence,
                        const std::string& address, int32_t after, int64_t now, PollResult& r) {
    if (!summary_)
        return false;
    std::shared_lock summary(summaryMutex_);
    if (needPresence) {
        // Memory may still hold a presence that an account command ended within the last
        // second, never one the database lacks: an absence here is final.
        auto p = presence_.find(reader);
        if (p == presence_.end() || p->second.until <= now || p->second.address != address) {
            r.outcome = Outcome::NotPresent;
            return true;
        }
    }
    auto it = last.find(key);
    if (it != last.end() && it->second > std::max<int32_t>(after, 0))
        return false;
    // Every item up to serial_ is counted in last, so nothing newer than after exists.
    r.outcome = Outcome::Ok;
    r.serial = serial_;
    return true;
}

namespace {
bool InitSqlite(std::string& error) {
    // Memory statistics take one global mutex on every allocation, which every poll thread
    // would queue on; the server reads none of them.
    static const bool configured = [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        return sqlite3_initialize() == SQLITE_OK;
    }();
    if (!configured)
        error = "SQLite did not initialise";
    return configured;
}

// Whether a connection opened so can read the schema; error filled when not. Nothing is
// reported: a failure here may be expected.
bool CanRead(const std::string& path, int flags, std::string& error) {
    sqlite3* db = OpenDb(path, flags, error);
    if (!db)
        return false;
    bool ok = sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr) ==
              SQLITE_OK;
    if (!ok)
        error = sqlite3_errmsg(db);
    sqlite3_close(db);
    return ok;
}

// A file name as a SQLite URI's path.
std::string UriPath(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == '%' || c == '?' || c == '#') {
            char esc[4];
            std::snprintf(esc, sizeof esc, "%%%02X", static_cast<unsigned char>(c));
            out.append(esc);
        } else {
            out.push_back(c);
        }
    }
    return out;
}
} // namespace

std::unique_ptr<Store> Store::OpenReadOnly(const std::string& path, std::string& error) {
    if (!InitSqlite(error))
        return nullptr;
    std::unique_ptr<Store> store(new Store(path));
    if (CanRead(path, store->readerFlags_, error))
        return store;
    // A WAL database's readers need its shared-memory file, which they cannot make in a
    // folder they may not write. With no WAL beside it nothing waits to be copied in, and the
    // database file is the whole database: it is read as it stands.
    std::error_code ec;
    if (std::filesystem::exists(path + "-wal", ec) || !std::filesystem::exists(path, ec))
        return nullptr;
    store->readerPath_ = "file:" + UriPath(path) + "?immutable=1";
    store->readerFlags_ = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
    if (!CanRead(store->readerPath_, store->readerFlags_, error))
        return nullptr;
    return store;
}

std::unique_ptr<Store> Store::Open(const std::string& path, std::string& error) {
    if (!InitSqlite(error))
        return nullptr;
    sqlite3* db = OpenDb(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, error);
    if (!db)
        return nullptr;
    std::unique_ptr<Store> store(new Store(path));
    store->writer_ = std::make_unique<Connection>(db, &store->failures_, FailureReport::kWrite);
    Connection& w = *store->writer_;
    // NORMAL: a commit survives a crash of this process; the writes that must also survive a
    // power loss (lines, commands, accounts) switch to FULL for their own transaction.
    if (!w.Exec("PRAGMA journal_mode=WAL") || !w.Exec("PRAGMA synchronous=NORMAL")) {
        error = sqlite3_errmsg(db);
        return nullptr;
    }
    WriteTxn t(w);
    if (!t.ok() || !w.Exec(kSchema) || !t.Commit()) {
        error = sqlite3_errmsg(db);
        return nullptr;
    }
    return store;
}

std::unique_ptr<Connection> Store::AcquireReader() {
    {
        std::lock_guard lock(readersMutex_);
        if (!readers_.empty()) {
            auto c = std::move(readers_.back());
            readers_.pop_back();
            return c;
        }
    }
    std::string error;
    int code = 0;
    sqlite3* db = OpenDb(readerPath_, readerFlags_, error, &code);
    if (!db) {
        failures_.Failed(FailureReport::kRead, code, error.c_str());
        return nullptr;
    }
    return std::make_unique<Connection>(db, &failures_, FailureReport::kRead);
}

void Store::ReleaseReader(std::unique_ptr<Connection> c) {
    // A read that failed in no statement ends the read failures reported.
    if (!c->FailedSince())
        c->Worked();
    std::lock_guard lock(readersMutex_);
    readers_.push_back(std::move(c));
}

// While read runs, no other thread has this connection. Statements and transactions must be locals
// of read, so that they are over before the connection returns to the pool; a transaction left
// open would hold the next user to an old snapshot.
template <typename T, typename Read> T Store::WithReader(T fallback, Read read) {
    auto c = AcquireReader();
    if (!c)
        return fallback;
    T out = read(*c);
    ReleaseReader(std::move(c));
    return out;
}

// Without this, polls answered from memory would accept the presence until the next reload.
// Callers hold writeMutex_, so a reload already under way cannot bring it back.
void Store::Forget(const std::string& name) {
    if (!summary_)
        return;
    std::unique_lock summary(summaryMutex_);
    presence_.erase(name);
}

namespace {
// One statement in a write transaction of its own: the number of rows it changed, or -1 on a
// failure. durable: committed with a full sync.
template <typename Bind> int WriteRows(Connection& c, bool durable, const char* sql, Bind bind) {
    // Declared before the transaction and so destroyed after it, because the sync level has to
    // change outside a transaction.
    std::optional<FullSync> sync;
    if (durable)
        sync.emplace(c);
    WriteTxn t(c);
    if (!t.ok())
        return -1;
    int changed;
    {
        Stmt s(c, sql);
        bind(s);
        if (s.Step() != SQLITE_DONE)
            return -1;
        // Read straight after the step, before another write on this connection replaces the
        // count.
        changed = sqlite3_changes(c.db());
    }
    return t.Commit() ? changed : -1;
}
} // namespace

// A name already taken makes the insert change 0 rows, which becomes Exists; the stored hash stays
// untouched.
Outcome Store::AddUser(const std::string& name, const std::string& hash) {
    std::lock_guard lock(writeMutex_);
    int inserted = WriteRows(
        *writer_, true, "INSERT INTO account(name, hash) VALUES (?1, ?2) ON CONFLICT DO NOTHING",
        [&](Stmt& s) { s.Bind(1, name).Text(2, hash); });
    if (inserted < 0)
        return Outcome::Error;
    return inserted > 0 ? Outcome::Ok : Outcome::Exists;
}

// SQLite counts the rows that WHERE matched, changed or not. Storing the same hash again is
// therefore Ok, and 0 means there is no such account.
Outcome Store::SetPassword(const std::string& name, const std::string& hash) {
    std::lock_guard lock(writeMutex_);
    // A new password also ends the presence the old one opened.
    int found =
        WriteRows(*writer_, true, "UPDATE account SET hash = ?2, present_until = 0 WHERE name = ?1",
                  [&](Stmt& s) { s.Bind(1, name).Text(2, hash); });
    if (found < 0)
        return Outcome::Error;
    Forget(name);
    return found > 0 ? Outcome::Ok : Outcome::NotFound;
}

// Presence is part of the account row and goes with it. Lines and commands that carry the name
// stay.
Outcome Store::DeleteUser(const std::string& name) {
    std::lock_guard lock(writeMutex_);
    int found = WriteRows(*writer_, true, "DELETE FROM account WHERE name = ?1",
                          [&](Stmt& s) { s.Bind(1, name); });
    if (found < 0)
        return Outcome::Error;
    Forget(name);
    return found > 0 ? Outcome::Ok : Outcome::NotFound;
}

std::optional<std::vector<std::string>> Store::Users() {
    return WithReader(std::optional<std::vector<std::string>>(), [](Connection& c) {
        Stmt s(c, "SELECT name FROM account ORDER BY name");
        return FirstColumn(s);
    });
}

// hash is written only together with Ok, so the outcome has to be looked at first.
Outcome Store::PasswordHash(const std::string& name, std::string& hash) {
    return WithReader(Outcome::Error, [&](Connection& c) {
        Stmt s(c, "SELECT hash FROM account WHERE name = ?1");
        s.Bind(1, name);
        int rc = s.Step();
        if (rc == SQLITE_ROW) {
            hash = s.Bytes(0);
            return Outcome::Ok;
        }
        return rc == SQLITE_DONE ? Outcome::NotFound : Outcome::Error;
    });
}

// Compares the hash and writes the presence in one transaction, so the password cannot change in
// between, not even from another process. An unknown name and a differing hash both give Denied.
// wasPresent is taken before the update: with now 1000, a present_until of 1001 gives
// AlreadyPresent and one of 1000 gives Ok. The address is replaced as well, so a login from a
// second address moves the presence there.
Outcome Store::WritePresence(const std::string& name, const std::string& hash,
                             const std::string& address, int64_t until, int64_t now) {
    std::lock_guard lock(writeMutex_);
    WriteTxn t(*writer_);
    if (!t.ok())
        return Outcome::Error;
    bool wasPresent = false;
    {
        Stmt s(*writer_, "SELECT hash, present_until FROM account WHERE name = ?1");
        s.Bind(1, name);
        int rc = s.Step();
        if (rc == SQLITE_DONE)
            return Outcome::Denied;
        if (rc != SQLITE_ROW)
            return Outcome::Error;
        if (s.Bytes(0) != hash)
            return Outcome::Denied;
        wasPresent = s.Int(1) > now;
    }
    {
        Stmt s(*writer_, "UPDATE account SET present_until = ?2, address = ?3 WHERE name = ?1");
        s.Bind(1, name).Bind(2, until).Text(3, address);
        if (s.Step() != SQLITE_DONE)
            return Outcome::Error;
    }
    if (!t.Commit())
        return Outcome::Error;
    // After the commit, so memory does not show a presence the database refused, and still under
    // writeMutex_, so a reload cannot put an older map over it.
    if (summary_) {
        std::unique_lock summary(summaryMutex_);
        presence_[name] = Presence{until, address};
    }
    return wasPresent ? Outcome::AlreadyPresent : Outcome::Ok;
}

Outcome Store::Login(const std::string& name, const std::string& hash, const std::string& address,
                     int64_t now) {
    return WritePresence(name, hash, address, now + kPresenceSeconds, now);
}

// The same write as Login, so it also opens a presence that has run out; Ok instead of
// AlreadyPresent tells the caller so.
Outcome Store::Refresh(const std::string& name, const std::string& hash, const std::string& address,
                       int64_t now) {
    return WritePresence(name, hash, address, now + kPresenceSeconds, now);
}

// An unknown name and a differing hash both match no row and give Denied. The write is not
// durable: if a power loss undoes it, the presence still ends at its old present_until.
Outcome Store::Logout(const std::string& name, const std::string& hash) {
    std::lock_guard lock(writeMutex_);
    int found = WriteRows(*writer_, false,
                          "UPDATE account SET present_until = 0 WHERE name = ?1 AND hash = ?2",
                          [&](Stmt& s) { s.Bind(1, name).Text(2, hash); });
    if (found < 0)
        return Outcome::Error;
    Forget(name);
    return found > 0 ? Outcome::Ok : Outcome::Denied;
}

// Asks the database and not presence_, so it works without a summary and sees what other processes
// have committed.
std::optional<std::vector<std::string>> Store::PresentUsers(int64_t now) {
    return WithReader(std::optional<std::vector<std::string>>(), [&](Connection& c) {
        Stmt s(c, "SELECT name FROM account WHERE present_until > ?1 ORDER BY name");
        s.Bind(1, now);
        return FirstColumn(s);
    });
}

// Runs inside the caller's transaction, so the number is used up only if the item commits with it.
// A counter at 41 becomes 42, and 42 is returned. At the top the WHERE matches no row, so the
// first step is already SQLITE_DONE and gives Full.
Outcome Store::TakeSerial(int32_t& serial) {
    // The serial number is a signed 32-bit integer that only grows: at its top, writes stop.
    Stmt s(*writer_, "UPDATE counter SET serial = serial + 1 WHERE id = 1 AND serial < 2147483647 "
                     "RETURNING serial");
    int rc = s.Step();
    if (rc == SQLITE_DONE)
        return Outcome::Full;
    if (rc != SQLITE_ROW)
        return Outcome::Error;
    serial = static_cast<int32_t>(s.Int(0));
    // The returned row comes first; one more step has to reach SQLITE_DONE before the update
    // counts as finished.
    return s.Step() == SQLITE_DONE ? Outcome::Ok : Outcome::Error;
}

// The order is check, serial, insert, commit, then memory; a refusal or failure on the way returns
// before the commit. insertSql must number its parameters serial, key, first, second, time,
// whatever the table's own column order. key has to be what last is keyed by: the room for lines,
// the recipient for commands.
template <typename Check>
Outcome Store::PushItem(const char* insertSql, std::unordered_map<std::string, int32_t>& last,
                        const std::string& key, const std::string& first, const std::string& second,
                        int64_t now, Check check) {
    FullSync sync(*writer_);
    WriteTxn t(*writer_);
    if (!t.ok())
        return Outcome::Error;
    if (Outcome o = check(*writer_); o != Outcome::Ok)
        return o;
    int32_t serial = 0;
    if (Outcome o = TakeSerial(serial); o != Outcome::Ok)
        return o;
    Stmt s(*writer_, insertSql);
    s.Bind(1, serial).Bind(2, key).Bind(3, first).Bind(4, second).Bind(5, now);
    if (s.Step() != SQLITE_DONE || !t.Commit())
        return Outcome::Error;
    Noted(serial, last, key);
    return Outcome::Ok;
}

Outcome Store::PushLine(const std::string& sender, const std::string& room, const std::string& text,
                        const std::string& address, int64_t now) {
    std::lock_guard lock(writeMutex_);
    return PushItem("INSERT INTO line(serial, room, sender, text, at) VALUES (?1, ?2, ?3, ?4, ?5)",
                    roomLast_, room, sender, text, now, [&](Connection& w) {
                        // Looked up inside the write transaction, so a logout cannot fall between
                        // this test and the insert.
                        bool failed = false;
                        if (!PresentAt(w, sender, address, now, failed))
                            return failed ? Outcome::Error : Outcome::NotPresent;
                        return Outcome::Ok;
                    });
}

int32_t Store::Fetched(const std::string& recipient) {
    std::lock_guard lock(fetchedMutex_);
    auto it = fetched_.find(recipient);
    return it == fetched_.end() ? 0 : it->second;
}

Outcome Store::PushCommand(const std::string& recipient, const std::string& word,
                           const std::string& arg, const std::string& address, int64_t now) {
    std::lock_guard lock(writeMutex_);
    bool sweep = now - lastCommandSweep_ >= kCommandSeconds;
    Outcome o = PushItem(
        "INSERT INTO command(serial, recipient, word, arg, at) VALUES (?1, ?2, ?3, ?4, ?5)",
        recipientLast_, recipient, word, arg, now, [&](Connection& w) {
            bool failed = false;
            if (!PresentAt(w, recipient, address, now, failed) &&
                !PresentAt(w, arg, address, now, failed))
                return failed ? Outcome::Error : Outcome::NotPresent;
            if (sweep) {
                // Commands live 60 s; the dead ones go now and then, with a write that happens
                // anyway.
                Stmt s(w, "DELETE FROM command WHERE at <= ?1");
                s.Bind(1, now - kCommandSeconds);
                if (s.Step() != SQLITE_DONE)
                    return Outcome::Error;
            }
            // A flood of calls must not become a flood of windows: the same command waiting
            // unfetched is not queued twice, and the live ones are bounded.
            Stmt s(w, "SELECT count(*), count(CASE WHEN serial > ?3 AND word = ?4 AND arg = ?5 "
                      "THEN 1 END) FROM command WHERE recipient = ?1 AND at > ?2");
            s.Bind(1, recipient).Bind(2, now - kCommandSeconds).Bind(3, Fetched(recipient));
            s.Bind(4, word).Bind(5, arg);
            if (s.Step() != SQLITE_ROW)
                return Outcome::Error;
            if (s.Int(0) >= kMaxLiveCommands || s.Int(1) > 0)
                return Outcome::Dropped;
            return Outcome::Ok;
        });
    if (o == Outcome::Ok && sweep)
        lastCommandSweep_ = now;
    return o == Outcome::Dropped ? Outcome::Ok : o;
}

template <typename ReadItems>
PollResult Store::ReadPoll(const std::string& reader, bool needPresence, const std::string& address,
                           int64_t now, ReadItems readItems) {
    return WithReader(PollResult(), [&](Connection& c) {
        // Starts as Error with serial 0 and stays so when the transaction does not begin, the
        // presence lookup breaks or the counter cannot be read. An absent reader is turned away
        // before any item is read.
        PollResult r;
        ReadTxn t(c);
        bool failed = !t.ok();
        if (!failed && needPresence && !PresentAt(c, reader, address, now, failed))
            r.outcome = failed ? Outcome::Error : Outcome::NotPresent;
        else if (!failed && CurrentSerial(c, r.serial))
            r.outcome = readItems(c, r.items) ? Outcome::Ok : Outcome::Error;
        return r;
    });
}

PollResult Store::PollLines(const std::string& room, const std::string& reader, bool needPresence,
                            const std::string& address, int32_t after, int64_t now) {
    PollResult r;
    if (SummaryPoll(roomLast_, room, reader, needPresence, address, after, now, r))
        return r;
    return ReadPoll(reader, needPresence, address, now, [&](Connection& c, std::string& items) {
        // The newest ones, in serial order.
        Stmt s(c, "SELECT sender, text FROM (SELECT serial, sender, text FROM line "
                  "WHERE room = ?1 AND serial > ?2 ORDER BY serial DESC LIMIT ?3) "
                  "ORDER BY serial");
        s.Bind(1, room).Bind(2, std::max<int64_t>(after, 0));
        s.Bind(3, after <= 0 ? kFirstPollLines : kMaxPollItems);
        int rc;
        while ((rc = s.Step()) == SQLITE_ROW) {
            std::string_view sender = s.View(0);
            AppendLine(items, sender, s.View(1), sender == reader);
            items.push_back('#');
        }
        return rc == SQLITE_DONE;
    });
}

PollResult Store::PollCommands(const std::string& recipient, const std::string& address,
                               int32_t after, int64_t now) {
    PollResult r;
    if (!SummaryPoll(recipientLast_, recipient, recipient, true, address, after, now, r)) {
        r = ReadPoll(recipient, true, address, now, [&](Connection& c, std::string& items) {
            Stmt s(c, "SELECT word, arg FROM command WHERE recipient = ?1 AND serial > ?2 "
                      "AND at > ?3 ORDER BY serial LIMIT ?4");
            s.Bind(1, recipient).Bind(2, after).Bind(3, now - kCommandSeconds);
            s.Bind(4, kMaxPollItems);
            int rc;
            while ((rc = s.Step()) == SQLITE_ROW) {
                items.append(s.View(0)).push_back('#');
                items.append(s.View(1)).push_back('#');
            }
            return rc == SQLITE_DONE;
        });
    }
    if (r.outcome == Outcome::Ok && after > 0) {
        // The cursor is the serial number of an earlier reply, so the addressee holds every
        // command up to it; never beyond what exists.
        int32_t held = std::min(after, r.serial);
        std::lock_guard lock(fetchedMutex_);
        auto [it, added] = fetched_.try_emplace(recipient, held);
        if (!added && held > it->second)
            it->second = held;
    }
    return r;
}

} // namespace vocello::server
