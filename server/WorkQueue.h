#pragma once
// A few worker threads with a bounded queue: the password checks run here, so that an argon2
// computation never holds up an HTTP thread and the number computed at once stays fixed.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vocello::server {

class WorkQueue {
  public:
    WorkQueue() = default;
    ~WorkQueue() { Stop(); }
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    void Start(unsigned threads, size_t maxQueued) {
        maxQueued_ = maxQueued;
        for (unsigned i = 0; i < threads; ++i)
            threads_.emplace_back([this] { Work(); });
    }

    // False when the queue is full or stopping: the caller answers "busy" itself.
    bool Post(std::function<void()> job) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_ || threads_.empty() || queue_.size() >= maxQueued_)
                return false;
            queue_.push_back(std::move(job));
        }
        cv_.notify_one();
        return true;
    }

    // Runs what is queued, then ends the threads.
    void Stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        cv_.notify_all();
        for (std::thread& t : threads_)
            t.join();
        threads_.clear();
    }

  private:
    void Work() {
        std::unique_lock lock(mutex_);
        while (true) {
            cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty())
                return;
            std::function<void()> job = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            job();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> threads_;
    size_t maxQueued_ = 0;
    bool stopping_ = false;
};

} // namespace vocello::server
