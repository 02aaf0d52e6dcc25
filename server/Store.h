#pragma once
// The SQLite store. One writer connection behind a mutex (every write is BEGIN IMMEDIATE);
// polls run on a pool of read-only connections and never write. WAL keeps readers and the
// writer out of each other's way, and each poll is one read transaction, so its serial number
// and its items come from the same snapshot.
#include "server/Sqlite.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace vocello::server {

// A commit that leaves this many frames in the WAL (4 MiB of 4 KiB pages) calls for a
// checkpoint at once.
inline constexpr int kCheckpointFrames = 1000;

// Dropped: nothing written, and none needed (within the store only; the callers see Ok).
enum class Outcome {
    Ok,
    AlreadyPresent,
    Denied,
    Exists,
    NotFound,
    NotPresent,
    Full,
    Dropped,
    Error
};

struct PollResult {
    Outcome outcome = Outcome::Error;
    int32_t serial = 0;
    std::string items; // the reply's fields after the serial number, each ended by '#'
};

class Store {
  public:
    // Opens (creating when needed) the database; on failure returns null and fills error.
    static std::unique_ptr<Store> Open(const std::string& path, std::string& error);
    // For the commands that only read: no writer, no schema, so a database that this process
    // cannot write (a read-only file or folder) is read all the same.
    static std::unique_ptr<Store> OpenReadOnly(const std::string& path, std::string& error);
    ~Store();

    // For the serving process, the one writer of lines and commands: keeps in memory the
    // serial number, the last serial of each conversation and of each addressee's commands,
    // and the presences, so that a poll finding nothing new never reaches the database.
    // Presences are read again every second, for the account commands' changes; the server's
    // own changes go into memory as they commit. now: the server's clock.
    bool StartSummary(std::function<int64_t()> now);

    // Accounts.
    Outcome AddUser(const std::string& name, const std::string& hash);
    Outcome SetPassword(const std::string& name, const std::string& hash);
    Outcome DeleteUser(const std::string& name);
    std::optional<std::vector<std::string>> Users();
    // The stored hash, or nothing for an unknown user; Error on a database failure.
    Outcome PasswordHash(const std::string& name, std::string& hash);

    // Presence. The hash the caller verified must still be the stored one, so a password
    // changed meanwhile is not honoured. Login and Refresh report AlreadyPresent when a
    // presence was still running; both renew it.
    Outcome Login(const std::string& name, const std::string& hash, const std::string& address,
                  int64_t now);
    Outcome Refresh(const std::string& name, const std::string& hash, const std::string& address,
                    int64_t now);
    Outcome Logout(const std::string& name, const std::string& hash);
    std::optional<std::vector<std::string>> PresentUsers(int64_t now);

    // Writes that take a serial number. The sender must be present at address.
    Outcome PushLine(const std::string& sender, const std::string& room, const std::string& text,
                     const std::string& address, int64_t now);
    // Accepted when either party is present at address: a call sends one command to each. A
    // command equal to one its addressee has not fetched yet (same word, same argument) is
    // not queued again, nor one beyond kMaxLiveCommands live ones; both still answer Ok, as the
    // callers cannot tell them from a stored command.
    Outcome PushCommand(const std::string& recipient, const std::string& word,
                        const std::string& arg, const std::string& address, int64_t now);

    // Polls. reader empty: no presence needed (the global room).
    PollResult PollLines(const std::string& room, const std::string& reader, bool needPresence,
                         const std::string& address, int32_t after, int64_t now);
    // Its cursor tells which commands the addressee has fetched.
    PollResult PollCommands(const std::string& recipient, const std::string& address, int32_t after,
                            int64_t now);

  private:
    explicit Store(std::string path);
    void WantCheckpoint();          // wakes the checkpointing thread
    void Checkpoint(Connection& c); // on the checkpointing thread
    std::unique_ptr<Connection> AcquireReader();
    void ReleaseReader(std::unique_ptr<Connection> c);
    // Runs read on a pooled read-only connection; fallback when none could be opened.
    template <typename T, typename Read> T WithReader(T fallback, Read read);
    // One poll in one read transaction: the reader's presence when needed, the serial number,
    // then the items readItems appends (false on a database failure).
    template <typename ReadItems>
    PollResult ReadPoll(const std::string& reader, bool needPresence, const std::string& address,
                        int64_t now, ReadItems readItems);
    void Forget(const std::string& name); // ends the presence held in memory
    Outcome WritePresence(const std::string& name, const std::string& hash,
                          const std::string& address, int64_t until, int64_t now);
    Outcome TakeSerial(int32_t& serial);
    // A durable write of one line or command under the next serial number, once check
    // (inside the transaction) says Ok. Called under writeMutex_.
    template <typename Check>
    Outcome PushItem(const char* insertSql, std::unordered_map<std::string, int32_t>& last,
                     const std::string& key, const std::string& first, const std::string& second,
                     int64_t now, Check check);

    std::string path_;
    std::string readerPath_; // the readers' file name, or URI
    int readerFlags_ = SQLITE_OPEN_READONLY;
    FailureReport failures_; // before the connections, which report to it
    std::mutex writeMutex_;
    std::unique_ptr<Connection> writer_;
    std::mutex readersMutex_;
    std::vector<std::unique_ptr<Connection>> readers_;
    int64_t lastCommandSweep_ = 0;

    struct Presence {
        int64_t until;
        std::string address;
    };
    bool LoadPresences(int64_t now); // under writeMutex_
    // Answers the poll from memory when it can; false sends it to the database.
    bool SummaryPoll(const std::unordered_map<std::string, int32_t>& last, const std::string& key,
                     const std::string& reader, bool needPresence, const std::string& address,
                     int32_t after, int64_t now, PollResult& r);
    void Noted(int32_t serial, std::unordered_map<std::string, int32_t>& last,
               const std::string& key);

    bool summary_ = false;
    std::shared_mutex summaryMutex_;
    int32_t serial_ = 0;
    std::unordered_map<std::string, int32_t> roomLast_, recipientLast_;
    std::unordered_map<std::string, Presence> presence_;
    std::mutex stopMutex_;
    std::condition_variable stopCv_;
    bool stopping_ = false;
    bool checkpointWanted_ = false;
    // Per addressee, the highest serial number its command polls have said they hold.
    std::mutex fetchedMutex_;
    std::unordered_map<std::string, int32_t> fetched_;
    int32_t Fetched(const std::string& recipient);
    std::thread reloader_;
};

} // namespace vocello::server
