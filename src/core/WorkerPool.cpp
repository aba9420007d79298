#include "core/WorkerPool.h"

#include <algorithm>
#include <system_error>

namespace pelmora {

unsigned WorkerPool::WorkersFor(unsigned processors) { return std::min(processors > 0 ? processors - 1 : 0, kMaxWorkers); }

void WorkerPool::StartThreads() {
    started_ = true;
    try {
        threads_.reserve(workers_);
        for (unsigned n = 0; n < workers_; ++n) threads_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
        // Fewer threads than asked for still serve, and with none the
        // waiters run their tasks themselves.
    }
}

WorkerPool::~WorkerPool() {
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    work_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

WorkerPool& WorkerPool::None() {
    // No threads: a pool that only runs tasks on the threads that wait.
    static WorkerPool none(0);
    return none;
}

void WorkerPool::Submit(Task& task, const void* group) {
    {
        const std::lock_guard lock(mutex_);
        task.state_.store(Task::kQueued, std::memory_order_relaxed);
        task.group_ = group;
        // Without workers it waits in the queue for its owner's Wait.
        queue_.push_back(&task);
        if (!started_) StartThreads();
    }
    if (workers_ != 0) work_.notify_one();
}

bool WorkerPool::Unqueue(Task& task) {
    if (task.state_.load(std::memory_order_relaxed) != Task::kQueued) return false;
    queue_.erase(std::find(queue_.begin(), queue_.end(), &task));
    return true;
}

WorkerPool::Task* WorkerPool::UnqueueLastOf(const void* group) {
    if (group == nullptr) return nullptr;
    for (auto at = queue_.rbegin(); at != queue_.rend(); ++at) {
        if ((*at)->group_ != group) continue;
        Task* task = *at;
        queue_.erase(std::next(at).base());
        return task;
    }
    return nullptr;
}

void WorkerPool::RunTaken(Task& task, std::unique_lock<std::mutex>& lock) {
    task.state_.store(Task::kRunning, std::memory_order_relaxed);
    lock.unlock();
    task.Run();
    lock.lock();
    task.state_.store(Task::kDone, std::memory_order_release);
    // Woken under the mutex, a waiter would only block on it again: a
    // second switch for each task on a busy pool.
    lock.unlock();
    done_.notify_all();
    lock.lock();
}

void WorkerPool::Wait(Task& task) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (Unqueue(task)) {
            RunTaken(task, lock);
            return;
        }
        if (task.state_.load(std::memory_order_relaxed) != Task::kRunning) return;
        if (Task* other = UnqueueLastOf(task.group_)) {
            RunTaken(*other, lock);
            continue;
        }
        done_.wait(lock, [&] { return task.state_.load(std::memory_order_relaxed) != Task::kRunning; });
    }
}

bool WorkerPool::Withdraw(Task& task) {
    std::unique_lock lock(mutex_);
    if (Unqueue(task)) {
        task.state_.store(Task::kIdle, std::memory_order_relaxed);
        return false;
    }
    done_.wait(lock, [&] { return task.state_.load(std::memory_order_relaxed) != Task::kRunning; });
    return task.state_.load(std::memory_order_relaxed) == Task::kDone;
}

void WorkerPool::Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        work_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        if (stop_) return;
        Task& task = *queue_.front();
        queue_.pop_front();
        RunTaken(task, lock);
    }
}

}  // namespace pelmora
