#pragma once
// Password hashing and verification with libsodium's argon2id. The number of hashes computed
// at once is bounded, since each takes tens of megabytes and tens of milliseconds.
#include <condition_variable>
#include <mutex>
#include <string>
#include <unordered_set>

namespace vocello::server {

class Passwords {
  public:
    // fast: the minimum argon2 cost, for tests only; otherwise the interactive limits.
    Passwords(int maxConcurrent, bool fast);

    // Empty on failure (out of memory).
    std::string Hash(const std::string& password);

    // A refresh comes every 30 s from every user, so a verification that succeeded is
    // remembered: a keyed digest of (name, stored hash, password), under a key made at start-up.
    // The password itself is never kept; a changed stored hash misses the cache.
    bool Verify(const std::string& name, const std::string& storedHash,
                const std::string& password);

  private:
    std::string Digest(const std::string& name, const std::string& storedHash,
                       const std::string& password) const;

    unsigned long long opslimit_;
    size_t memlimit_;
    std::mutex mutex_;
    std::condition_variable slotFree_;
    int freeSlots_;
    std::unordered_set<std::string> verified_;
    unsigned char key_[32];
};

// Whether VOCELLO_SERVER_FAST_HASH=1 asks for the test-only cheap parameters.
bool FastHashRequested();

} // namespace vocello::server
