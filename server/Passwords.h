#pragma once
// Password hashing and verification with libsodium's argon2id. The number of hashes computed
// at once is bounded, since each takes tens of megabytes and tens of milliseconds.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace vocello::server {

class Passwords {
  public:
    // fast: the minimum argon2 cost, for tests only; otherwise the interactive limits.
    // Computes the stand-in hash for unknown users, so it costs one hash.
    Passwords(int maxConcurrent, bool fast);

    // Empty on failure (out of memory).
    std::string Hash(const std::string& password);

    // Runs argon2 on one of the bounded slots. A success is remembered for the name, as a
    // keyed digest of (name, stored hash, password) under a key made at start-up: never the
    // password itself, and only in memory.
    bool Verify(const std::string& name, const std::string& storedHash,
                const std::string& password);

    // Whether the password is the one last verified for the name against this stored hash:
    // no argon2 and no slot, so the refresh every 30 s costs a keyed hash. The digests are
    // compared in constant time. A changed stored hash (a new password) never matches.
    bool Remembered(const std::string& name, const std::string& storedHash,
                    const std::string& password) const;

    // The check for a name that has no account: the same work as for a wrong password, against
    // a hash of a random password made with the same cost, so the reply time does not tell
    // which names exist. Always false.
    bool VerifyUnknown(const std::string& name, const std::string& password);

    // The stand-in hash, and the number of argon2 verifications run so far (cache hits not
    // counted): for the tests.
    const std::string& unknownHash() const { return unknownHash_; }
    uint64_t verifications() const { return verifications_.load(); }

  private:
    std::string Digest(const std::string& name, const std::string& storedHash,
                       const std::string& password) const;

    unsigned long long opslimit_;
    size_t memlimit_;
    mutable std::mutex mutex_;
    std::condition_variable slotFree_;
    int freeSlots_;
    std::unordered_map<std::string, std::string> verified_; // name: digest
    unsigned char key_[32];
    std::string unknownHash_;
    std::atomic<uint64_t> verifications_{0};
};

// Whether VOCELLO_SERVER_FAST_HASH=1 asks for the test-only cheap parameters.
bool FastHashRequested();

} // namespace vocello::server
