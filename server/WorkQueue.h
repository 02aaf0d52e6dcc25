#pragma once
// The password checks run on a few worker threads of their own, so that an argon2 computation
// never holds up an HTTP thread and the number computed at once stays fixed. The checks wait
// in one queue per client address, served in turn: an address that floods the server with
// guesses holds at most one worker at a time, and every other address still gets its turn.
// An address whose passwords were wrong waits a delay before its next check, doubled with
// each wrong one, up to a bound.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vocello::server {

using SteadyTime = std::chrono::steady_clock::time_point;
using Millis = std::chrono::milliseconds;

// How long an address waits before its next check after wrong passwords.
struct LoginDelay {
    Millis first{250};    // after one wrong password
    Millis most{8000};    // the bound, reached after six in a row
    Millis forget{60000}; // an address with no wrong password for this long starts afresh

    // A test hook: VOCELLO_SERVER_LOGIN_DELAY_MS=N makes the first wait N ms (and the bound
    // 32 times that), so suites that try many wrong passwords need not sit through the waits.
    static LoginDelay FromEnvironment() {
        LoginDelay d;
        const char* v = std::getenv("VOCELLO_SERVER_LOGIN_DELAY_MS");
        if (v && *v) {
            char* end = nullptr;
            long ms = std::strtol(v, &end, 10);
            if (*end == '\0' && ms >= 0 && ms <= 60000) {
                d.first = Millis{ms};
                d.most = Millis{32 * ms};
            }
        }
        return d;
    }

    // The wait after `failures` wrong passwords in a row.
    Millis After(int failures) const {
        if (failures <= 0)
            return Millis{0};
        Millis d = first;
        for (int i = 1; i < failures && d < most; ++i)
            d *= 2;
        return std::min(d, most);
    }
};

// The order in which queued jobs run, keyed by client address. Holds no lock and reads no
// clock: the caller passes the time, so it can be driven step by step.
template <class Job> class FairSchedule {
  public:
    FairSchedule(size_t maxQueued, size_t maxPerKey, LoginDelay delay = {})
        : maxQueued_(maxQueued), maxPerKey_(maxPerKey), delay_(delay) {}

    // False when the key's queue or the whole is full.
    bool Push(const std::string& key, Job job) {
        if (queued_ >= maxQueued_)
            return false;
        Key& k = keys_[key];
        if (k.jobs.size() >= maxPerKey_)
            return false;
        k.jobs.push_back(std::move(job));
        ++queued_;
        if (!k.inRing) {
            k.inRing = true;
            ring_.push_back(key);
        }
        return true;
    }

    // The next job that may run at `now`: of a key with no job running and no delay left,
    // the fewest wrong passwords first (a user's first login does not queue behind guessers
    // whose delay just ran out), in turn among equals. The key goes to the back of the turn.
    std::optional<std::pair<std::string, Job>> Pop(SteadyTime now) {
        auto best = ring_.end();
        int fewest = 0;
        for (auto it = ring_.begin(); it != ring_.end(); ++it) {
            const Key& k = keys_[*it];
            if (k.running || ReadyAt(k) > now)
                continue;
            int failures = Failures(k, now);
            if (best == ring_.end() || failures < fewest) {
                best = it;
                fewest = failures;
            }
        }
        if (best != ring_.end()) {
            Key& k = keys_[*best];
            std::string key = std::move(*best);
            ring_.erase(best);
            std::pair<std::string, Job> out{key, std::move(k.jobs.front())};
            k.jobs.pop_front();
            --queued_;
            k.running = true;
            k.inRing = !k.jobs.empty();
            if (k.inRing)
                ring_.push_back(std::move(key));
            return out;
        }
        return std::nullopt;
    }

    // The key's job has ended; failed: a wrong password, which delays the key's next check.
    // A right one does not take the delay away, or a guesser could clear it with a login of
    // their own between guesses.
    void Done(const std::string& key, bool failed, SteadyTime now) {
        Key& k = keys_[key];
        k.running = false;
        if (failed) {
            k.failures = std::min(Failures(k, now) + 1, kMaxFailures);
            k.lastFailure = now;
        }
        if (keys_.size() > sweepAt_)
            Sweep(now);
    }

    // When the next held-back job may run; nullopt when no queued job waits for a delay alone.
    std::optional<SteadyTime> NextDue() const {
        std::optional<SteadyTime> next;
        for (const std::string& key : ring_) {
            const Key& k = keys_.at(key);
            if (!k.running && (!next || ReadyAt(k) < *next))
                next = ReadyAt(k);
        }
        return next;
    }

    // Takes every queued job out, in no particular order.
    std::vector<Job> TakeAll() {
        std::vector<Job> all;
        for (auto& [key, k] : keys_) {
            for (Job& j : k.jobs)
                all.push_back(std::move(j));
            k.jobs.clear();
            k.inRing = false;
        }
        ring_.clear();
        queued_ = 0;
        return all;
    }

    size_t queued() const { return queued_; }
    // Keys remembered: those with a job and those whose delay is not forgotten yet.
    size_t keys() const { return keys_.size(); }

  private:
    static constexpr int kMaxFailures = 64;

    struct Key {
        std::deque<Job> jobs;
        bool running = false;
        bool inRing = false;
        int failures = 0;
        SteadyTime lastFailure{};
    };

    // Wrong passwords in a row that still count.
    int Failures(const Key& k, SteadyTime now) const {
        return now - k.lastFailure >= delay_.forget ? 0 : k.failures;
    }

    SteadyTime ReadyAt(const Key& k) const {
        return k.failures == 0 ? SteadyTime::min()
                               : k.lastFailure + std::min(delay_.After(k.failures), delay_.forget);
    }

    // Forgets the keys with nothing queued or running and no delay worth keeping. Wrong
    // passwords come at most as fast as the workers check them, so the keys kept are few.
    void Sweep(SteadyTime now) {
        for (auto it = keys_.begin(); it != keys_.end();) {
            const Key& k = it->second;
            bool idle = k.jobs.empty() && !k.running;
            if (idle && (k.failures == 0 || now - k.lastFailure >= delay_.forget))
                it = keys_.erase(it);
            else
                ++it;
        }
        sweepAt_ = std::max<size_t>(kMinSweep, 2 * keys_.size());
    }

    static constexpr size_t kMinSweep = 1024;
    size_t maxQueued_, maxPerKey_;
    LoginDelay delay_;
    std::unordered_map<std::string, Key> keys_;
    std::deque<std::string> ring_; // keys with queued jobs, in turn
    size_t queued_ = 0;
    size_t sweepAt_ = kMinSweep;
};

class WorkQueue {
  public:
    // cancelled: the queue is stopping and the job was never run; it answers its client
    // without doing the work. Returns whether the check failed (a wrong password).
    using Job = std::function<bool(bool cancelled)>;

    WorkQueue() = default;
    ~WorkQueue() { Stop(); }
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    void Start(unsigned threads, size_t maxQueued, size_t maxPerKey, LoginDelay delay = {}) {
        schedule_.emplace(maxQueued, maxPerKey, delay);
        for (unsigned i = 0; i < threads; ++i)
            threads_.emplace_back([this] { Work(); });
    }

    // False when the key's queue or the whole is full, or the queue is stopping: the caller
    // answers "busy" itself.
    bool Post(const std::string& key, Job job) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_ || threads_.empty() || !schedule_->Push(key, std::move(job)))
                return false;
        }
        cv_.notify_one();
        return true;
    }

    // Lets the running jobs end, cancels the queued ones, then ends the threads.
    void Stop() {
        std::vector<Job> left;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            if (schedule_)
                left = schedule_->TakeAll();
        }
        cv_.notify_all();
        for (Job& job : left)
            job(true);
        for (std::thread& t : threads_)
            t.join();
        threads_.clear();
    }

  private:
    void Work() {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            if (auto next = schedule_->Pop(std::chrono::steady_clock::now())) {
                lock.unlock();
                bool failed = next->second(false);
                lock.lock();
                schedule_->Done(next->first, failed, std::chrono::steady_clock::now());
                continue;
            }
            if (std::optional<SteadyTime> due = schedule_->NextDue())
                cv_.wait_until(lock, *due);
            else
                cv_.wait(lock);
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::optional<FairSchedule<Job>> schedule_;
    std::vector<std::thread> threads_;
    bool stopping_ = false;
};

} // namespace vocello::server
