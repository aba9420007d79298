// The program's worker pool: who runs a task, and what waiting for it or
// taking it back does; and how many workers a process is given.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#ifdef __linux__
#include <sched.h>
#endif

#include "core/WorkerPool.h"
#include "support/Gate.h"
#include "platform/Processors.h"

namespace pelmora {
namespace {

// A task that notes the thread it ran on, and can be held in its run until
// released.
class NotedTask final : public WorkerPool::Task {
public:
    explicit NotedTask(bool held = false) : gate_(held) {}
    void Run() override { gate_.Pass(); }
    void WaitUntilStarted() { gate_.WaitForAPass(); }
    bool StartsWithin(std::chrono::milliseconds time) { return gate_.PassedWithin(time); }
    void Release() { gate_.LetGo(); }
    int Runs() { return gate_.Passes(); }
    std::thread::id RanOn() { return gate_.LastThread(); }

private:
    test::Gate gate_;
};

TEST(WorkerPool, WithoutWorkersATaskRunsOnTheThreadThatWaitsForItOrNotAtAll) {
    WorkerPool pool(0);
    EXPECT_EQ(pool.Workers(), 0u);
    NotedTask waited, withdrawn;
    pool.Submit(waited);
    pool.Submit(withdrawn);
    EXPECT_EQ(waited.Runs(), 0) << "nothing runs until it is waited for";
    pool.Wait(waited);
    EXPECT_EQ(waited.Runs(), 1);
    EXPECT_EQ(waited.RanOn(), std::this_thread::get_id());
    EXPECT_TRUE(waited.Finished());

    EXPECT_FALSE(pool.Withdraw(withdrawn));
    pool.Wait(withdrawn);  // taken back: nothing left to run
    EXPECT_EQ(withdrawn.Runs(), 0);
    EXPECT_FALSE(withdrawn.Finished());
}

TEST(WorkerPool, ATaskRunsOnAWorkerAndWaitingForItBlocksUntilItHasRun) {
    WorkerPool pool(2);
    NotedTask task(true);
    pool.Submit(task);
    task.WaitUntilStarted();
    EXPECT_FALSE(task.Finished());
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        task.Release();
    });
    pool.Wait(task);
    release.join();
    EXPECT_TRUE(task.Finished());
    EXPECT_EQ(task.Runs(), 1);
    EXPECT_NE(task.RanOn(), std::this_thread::get_id());
    // Taking back a task that has run waits for nothing and says it ran.
    EXPECT_TRUE(pool.Withdraw(task));
}

TEST(WorkerPool, ATaskNoBusyWorkerHasStartedIsRunByItsWaiterOrTakenBack) {
    WorkerPool pool(1);
    NotedTask busy(true), next, dropped;
    pool.Submit(busy);
    busy.WaitUntilStarted();
    pool.Submit(next);
    pool.Submit(dropped);
    // The one worker is held: waiting does not wait on it.
    pool.Wait(next);
    EXPECT_EQ(next.RanOn(), std::this_thread::get_id());
    EXPECT_FALSE(pool.Withdraw(dropped));
    busy.Release();
    EXPECT_TRUE(pool.Withdraw(busy));
    EXPECT_EQ(dropped.Runs(), 0);
    // Handed over again, it runs.
    pool.Submit(dropped);
    pool.Wait(dropped);
    EXPECT_EQ(dropped.Runs(), 1);
}

TEST(WorkerPool, AWaiterWhoseTaskAWorkerRunsRunsTheLastQueuedTaskOfItsGroupMeanwhile) {
    WorkerPool pool(1);
    int group = 0, other = 0;
    NotedTask busy(true), first, last, foreign;
    pool.Submit(busy, &group);
    busy.WaitUntilStarted();
    pool.Submit(first, &group);
    pool.Submit(foreign, &other);
    pool.Submit(last, &group);
    std::thread::id waiter;
    std::thread waiting([&] {
        waiter = std::this_thread::get_id();
        pool.Wait(busy);
    });
    // The worker is held in `busy`: only the waiter can run these.
    const bool lastStarted = last.StartsWithin(std::chrono::seconds(10));
    const bool firstStarted = first.StartsWithin(std::chrono::seconds(10));
    busy.Release();
    waiting.join();
    pool.Wait(first);
    pool.Wait(last);
    EXPECT_TRUE(lastStarted);
    EXPECT_TRUE(firstStarted);
    EXPECT_EQ(last.RanOn(), waiter);
    EXPECT_EQ(first.RanOn(), waiter);
    // Another group's task is left to the workers or its own waiter.
    pool.Wait(foreign);
    EXPECT_EQ(foreign.Runs(), 1);
}

TEST(WorkerPool, OneWorkerFewerThanTheProcessorsAndNoMoreThanTheMost) {
    const struct {
        unsigned processors, workers;
    } cases[] = {{0, 0}, {1, 0}, {2, 1}, {4, 3}, {5, 4}, {15, WorkerPool::kMaxWorkers}};
    for (const auto& c : cases) EXPECT_EQ(WorkerPool::WorkersFor(c.processors), c.workers) << c.processors;
}

TEST(Processors, AQuotaAllowsItsShareOfAPeriodRoundedUp) {
    const struct {
        const char* cpuMax;
        unsigned processors;
    } cases[] = {
        {"max 100000\n", 0},  {"100000 100000\n", 1}, {"150000 100000\n", 2}, {"50000 100000", 1},
        {"400000 100000", 4}, {"", 0},                {"max", 0},             {"100 0", 0},
        {"-5 100000", 0},     {"12x 100000", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::ProcessorsOfQuota(c.cpuMax), c.processors) << c.cpuMax;
}

#ifdef __linux__
TEST(Processors, APinnedProcessUsesOneProcessor) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    const unsigned before = platform::UsableProcessors();
    EXPECT_GE(before, 1u);
    EXPECT_LE(before, static_cast<unsigned>(CPU_COUNT(&all)));
    int first = 0;
    while (!CPU_ISSET(first, &all)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(platform::UsableProcessors(), 1u);
    EXPECT_EQ(platform::ProgramWorkers(), 0u);
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
}
#endif

}  // namespace
}  // namespace pelmora
