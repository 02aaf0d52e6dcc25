/*
 * Hashes and checks passwords with argon2 through libsodium, and remembers the password that last
 * matched for a name so that a repeat needs only a keyed digest. Hash and Verify first take one of
 * a fixed number of slots and may block until one is free; Remembered takes none. One mutex guards
 * both the slot count and the remembered digests, and it is not held while argon2 runs.
 * sodium_init must run before a Passwords is made.
 */
#include "server/Passwords.h"

#include <cstdlib>
#include <cstring>
#include <sodium.h>

namespace vocello::server {

namespace {
constexpr size_t kMaxCached = 100000;
} // namespace

bool FastHashRequested() {
    const char* v = std::getenv("VOCELLO_SERVER_FAST_HASH");
    return v && std::strcmp(v, "1") == 0;
}

Passwords::Passwords(int maxConcurrent, bool fast)
    : opslimit_(fast ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE),
      memlimit_(fast ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE),
      freeSlots_(maxConcurrent < 1 ? 1 : maxConcurrent) {
    randombytes_buf(key_, sizeof key_);
    unsigned char secret[32];
    randombytes_buf(secret, sizeof secret);
    // Hash needs the cost limits and the slot count, which the initializer list has set by now.
    unknownHash_ = Hash(std::string(reinterpret_cast<char*>(secret), sizeof secret));
    sodium_memzero(secret, sizeof secret);
}

namespace {
// Holds one of the bounded hashing slots for its scope.
class Slot {
  public:
    // Blocks until a slot is free. The wait releases the mutex, so a finishing hash can get in to
    // give its slot back.
    Slot(std::mutex& m, std::condition_variable& cv, int& free) : m_(m), cv_(cv), free_(free) {
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return free_ > 0; });
        --free_;
    }
    ~Slot() {
        {
            std::lock_guard lock(m_);
            ++free_;
        }
        cv_.notify_one();
    }

  private:
    std::mutex& m_;
    std::condition_variable& cv_;
    int& free_;
};
} // namespace

std::string Passwords::Hash(const std::string& password) {
    char out[crypto_pwhash_STRBYTES];
    Slot slot(mutex_, slotFree_, freeSlots_);
    if (crypto_pwhash_str(out, password.data(), password.size(), opslimit_, memlimit_) != 0)
        return {};
    return out;
}

std::string Passwords::Digest(const std::string& name, const std::string& storedHash,
                              const std::string& password) const {
    crypto_generichash_state st;
    crypto_generichash_init(&st, key_, sizeof key_, 32);
    // Lengths first, so no two different triples feed the same bytes.
    for (const std::string* part : {&name, &storedHash, &password}) {
        uint64_t n = part->size();
        crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(&n), sizeof n);
        crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(part->data()),
                                  part->size());
    }
    unsigned char digest[32];
    crypto_generichash_final(&st, digest, sizeof digest);
    return std::string(reinterpret_cast<char*>(digest), sizeof digest);
}

bool Passwords::Verify(const std::string& name, const std::string& storedHash,
                       const std::string& password) {
    bool ok;
    {
        Slot slot(mutex_, slotFree_, freeSlots_);
        verifications_.fetch_add(1);
        ok = crypto_pwhash_str_verify(storedHash.c_str(), password.data(), password.size()) == 0;
    }
    if (ok) {
        std::string digest = Digest(name, storedHash, password);
        std::lock_guard lock(mutex_);
        // A new name that finds 100000 entries empties the whole map, and each dropped name pays
        // for one argon2 run at its next check. A name already in the map only has its digest
        // replaced.
        if (verified_.size() >= kMaxCached && !verified_.count(name))
            verified_.clear();
        verified_[name] = std::move(digest);
    }
    return ok;
}

bool Passwords::Remembered(const std::string& name, const std::string& storedHash,
                           const std::string& password) const {
    std::string digest = Digest(name, storedHash, password);
    std::lock_guard lock(mutex_);
    auto it = verified_.find(name);
    // sodium_memcmp reads the same number of bytes from both sides, so the sizes must be equal
    // first. A name not in the map costs a digest as well, since that is computed before the
    // look-up.
    return it != verified_.end() && it->second.size() == digest.size() &&
           sodium_memcmp(it->second.data(), digest.data(), digest.size()) == 0;
}

bool Passwords::VerifyUnknown(const std::string& name, const std::string& password) {
    // A random 32-byte password never matches, and a match would not open an account that
    // does not exist.
    Verify(name, unknownHash_, password);
    return false;
}

} // namespace vocello::server
