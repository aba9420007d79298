// A place in a test's code that threads pass through: it counts them, notes
// the thread that passed last, and holds each one while it is held, so that
// a test can stop a worker in the middle of its work and look.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace pelmora::test {

class Gate {
public:
    explicit Gate(bool held) : held_(held) {}

    // Counts this thread, then waits while the gate is held.
    void Pass() {
        std::unique_lock lock(mutex_);
        last_ = std::this_thread::get_id();
        ++passes_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return !held_; });
    }
    void WaitForAPass() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return passes_ > 0; });
    }
    bool PassedWithin(std::chrono::milliseconds time) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, time, [&] { return passes_ > 0; });
    }
    void LetGo() {
        const std::lock_guard lock(mutex_);
        held_ = false;
        changed_.notify_all();
    }
    int Passes() {
        const std::lock_guard lock(mutex_);
        return passes_;
    }
    std::thread::id LastThread() {
        const std::lock_guard lock(mutex_);
        return last_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_;
    int passes_ = 0;
    std::thread::id last_;
};

}  // namespace pelmora::test
