// The program's helper threads: created once by the program and handed down
// to the engine, as the file system is, so that nothing starts threads of
// its own. Work is handed over as tasks; whoever needs a task's result waits
// for it, and runs it itself when no worker has started it yet, so a pool of
// 0 workers runs everything on the threads that wait, and work of several
// callers sharing the pool never waits on itself.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace pelmora {

class WorkerPool {
public:
    // A unit of work. Run must not throw: a task keeps what it met for its
    // owner. The owner keeps the task alive until Wait or Withdraw returns.
    class Task {
    public:
        virtual void Run() = 0;
        // Whether it has run since it was handed over; what it wrote is then
        // the caller's to read.
        bool Finished() const { return state_.load(std::memory_order_acquire) == kDone; }

    protected:
        Task() = default;
        Task(const Task&) = delete;
        Task& operator=(const Task&) = delete;
        ~Task() = default;

    private:
        friend class WorkerPool;
        enum State : int { kIdle, kQueued, kRunning, kDone };
        std::atomic<int> state_{kIdle};
        const void* group_ = nullptr;  // set by Submit; guarded by the pool's mutex
    };

    // More helpers than this crowd each other in the page cache and on the
    // memory bus (bench/README.md).
    static constexpr unsigned kMaxWorkers = 4;
    // The workers for a process that may run on `processors` processors:
    // one fewer, for the thread that hands out the work, and at most
    // kMaxWorkers.
    static unsigned WorkersFor(unsigned processors);

    // A pool of `workers` threads, started at the first Submit (a run that
    // hands nothing over starts none); 0: none ever. When the system gives
    // fewer threads, the tasks that no thread takes run on their waiters.
    explicit WorkerPool(unsigned workers) : workers_(workers) {}
    // Every task handed over must have been waited for or withdrawn.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // The pool of no workers, for callers that are given none.
    static WorkerPool& None();

    unsigned Workers() const { return workers_; }

    // Queues `task` for the next free worker. A task that has not been
    // waited for or withdrawn since it was last handed over may not be
    // handed over again. `group`: the caller's tasks that its waits may run
    // (below); null, none.
    void Submit(Task& task, const void* group = nullptr);
    // Returns once `task` has run: runs it on this thread when no worker has
    // started it. While a worker runs it, this thread runs the task of the
    // same group queued last, the one the workers would come to last,
    // rather than sleep: with few workers a caller that only waited would
    // leave its work to them alone. A task never handed over returns at once.
    void Wait(Task& task);
    // Returns once no worker runs `task`: a task no worker has started is
    // taken back without running. Returns whether it ran.
    bool Withdraw(Task& task);

private:
    void Work();
    // Under mutex_.
    void StartThreads();
    // Under mutex_: takes `task` out of the queue when it is there.
    bool Unqueue(Task& task);
    // Under mutex_: takes the task of `group` queued last out of the queue,
    // or returns null.
    Task* UnqueueLastOf(const void* group);
    // Runs `task`, taken out of the queue under `lock`, with the lock let go.
    void RunTaken(Task& task, std::unique_lock<std::mutex>& lock);

    std::mutex mutex_;
    std::condition_variable work_;  // a worker waits for a task
    std::condition_variable done_;  // a caller waits for a task to finish
    std::deque<Task*> queue_;
    bool stop_ = false;
    const unsigned workers_;
    bool started_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace pelmora
