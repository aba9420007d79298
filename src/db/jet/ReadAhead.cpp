/*
 * Keeps a ring of jobs that pass between the scan's thread and the pool's workers. Refill loads
 * free jobs with runs and submits them, Fill reads and counts a job's pages, and Take waits for
 * the oldest job, gives out its runs, then frees it and refills the ring. Only the scan's side
 * moves the ring's indexes, while Fill writes to nothing but its own job. After Begin a Refill
 * must come before the first Take, which returns false on an empty ring.
 */
#include "db/jet/ReadAhead.h"

#include <algorithm>
#include <cstring>

#include "core/Assert.h"
#include "db/jet/DataPage.h"

namespace pelmora::jet {

ReadAhead::ReadAhead(WorkerPool& pool) : pool_(pool), jobs_(pool.Workers() + 2) {
    // The vector is never resized afterwards, so the job addresses given to the pool stay valid.
    for (Job& job : jobs_) job.owner = this;
}

ReadAhead::~ReadAhead() { End(); }

void ReadAhead::Begin(const PageFile& file, const Layout& layout, std::uint32_t definitionPage,
                      const FixedInteger& column, RunSource& runs) {
    PELMORA_ASSERT(runs_ == nullptr && tasks_.empty());
    PELMORA_ASSERT(layout.pageSize > 0);
    file_ = &file;
    layout_ = &layout;
    definitionPage_ = definitionPage;
    column_ = column;
    runs_ = &runs;
    oldest_ = queued_ = 0;
    inHand_ = mapDone_ = draining_ = false;
}

void ReadAhead::End() {
    for (Job& job : jobs_) {
        // A job that Take has already waited for has the flag cleared and is passed over.
        if (job.handedOver) pool_.Withdraw(job);
        job.handedOver = false;
    }
    for (WorkerPool::Task* task : tasks_) pool_.Withdraw(*task);
    tasks_.clear();
    runs_ = nullptr;
}

void ReadAhead::Refill() {
    PELMORA_ASSERT(runs_ != nullptr);
    const std::size_t pageSize = layout_->pageSize;
    while (!mapDone_ && !draining_ && queued_ < jobs_.size()) {
        // The slot after the last queued one: with 3 jobs, oldest_ 2 and queued_ 1, it is (2 + 1)
        // % 3 = 0.
        Job& job = jobs_[(oldest_ + queued_++) % jobs_.size()];
        PELMORA_ASSERT(!job.handedOver);
        job.runs = job.next = job.nextAt = 0;
        job.error = nullptr;
        try {
            while (job.runs < kRunsPerJob && runs_->NextRun(job.first[job.runs], job.count[job.runs])) {
                PELMORA_ASSERT(job.count[job.runs] >= 1 && job.count[job.runs] <= PageSource::kRunPages);
                ++job.runs;
            }
            // A map that ends exactly on a full job shows only at the next one, which then holds
            // no runs and which Take steps over.
            if (job.runs < kRunsPerJob) mapDone_ = true;
        } catch (...) {
            job.error = std::current_exception();
            // The runs found before the failure are still read and handed out first.
            job.errorAt = job.runs;
            mapDone_ = true;
        }
        // Not zero-filled: every byte is read into before it is looked at.
        if (!job.run || job.pageSize != pageSize) {
            job.run = NewPageMemory(PageSource::kRunPages * pageSize);
            job.kept.reset();
            job.pageSize = pageSize;
        }
        job.handedOver = true;
        pool_.Submit(job, this);
    }
}

bool ReadAhead::Take(std::uint32_t& first, std::uint32_t& count, const std::uint8_t*& pages,
                     const std::int64_t*& counted, const std::uint16_t*& rows) {
    for (;;) {
        if (queued_ == 0) return false;
        Job& job = jobs_[oldest_];
        if (!inHand_) {
            pool_.Wait(job);
            job.handedOver = false;
            inHand_ = true;
        }
        // Tested before the runs, since a map error sits at index `runs`, one past the last.
        // `next` stays put, so another Take raises it again.
        if (job.error && job.next == job.errorAt) std::rethrow_exception(job.error);
        if (job.next < job.runs) {
            first = job.first[job.next];
            count = job.count[job.next];
            pages = job.keptRun[job.next] ? job.kept.get() + job.nextAt * layout_->pageSize : nullptr;
            counted = job.counted + job.nextAt;
            rows = job.rows + job.nextAt;
            job.nextAt += count;
            ++job.next;
            return true;
        }
        // Done with: its buffer takes the next runs.
        inHand_ = false;
        oldest_ = (oldest_ + 1) % jobs_.size();
        --queued_;
        // May give the freed job to a worker, so pointers Take returned from it earlier are no
        // longer valid.
        Refill();
    }
}

void ReadAhead::Hand(WorkerPool::Task& task) {
    if (std::find(tasks_.begin(), tasks_.end(), &task) == tasks_.end()) tasks_.push_back(&task);
    pool_.Submit(task, this);
}

void ReadAhead::Fill(Job& job) const {
    const Layout& layout = *layout_;
    std::size_t at = 0;
    for (std::size_t r = 0; r < job.runs; ++r) {
        std::uint8_t* pages = job.run.get();
        try {
            file_->ReadPagesConcurrently(job.first[r], job.count[r], pages);
        } catch (...) {
            // The runs after it are not looked at: the scan stops here.
            job.error = std::current_exception();
            // Replaces a map error, if there was one: that belongs to a later run, and the scan
            // must meet this one first.
            job.errorAt = r;
            return;
        }
        bool uncounted = false;
        WithWidths(column_, [&]<std::size_t CountSize, std::size_t Width>() {
            for (std::uint32_t k = 0; k < job.count[r]; ++k) {
                const std::uint8_t* page = pages + static_cast<std::size_t>(k) * layout.pageSize;
                const Bytes bytes(page, layout.pageSize, job.first[r] + k);
                std::int64_t& counted = job.counted[at + k];
                if (!DataPage::IsDataOf(bytes, definitionPage_)) {
                    // The page's entry in `rows` is not written here and may be left from an
                    // earlier use of the job.
                    counted = kForeign;
                    continue;
                }
                const std::uint16_t rows = bytes.U16(layout.pageRowCount);
                job.rows[at + k] = rows;
                counted = CountPlainPage<CountSize, Width>(page, layout, rows, column_.valueAt, column_.number,
                                                           job.first[r] + k, kUncounted);
                uncounted = uncounted || counted == kUncounted;
            }
        });
        job.keptRun[r] = uncounted;
        if (uncounted) {
            if (!job.kept) job.kept = NewPageMemory(kRunsPerJob * PageSource::kRunPages * layout.pageSize);
            // The next run overwrites the read buffer, hence the copy. It lands at the run's place
            // among all the job's pages: after a first run of 32 pages the second goes to page 32,
            // even if the first was not kept.
            std::memcpy(job.kept.get() + at * layout.pageSize, pages,
                        static_cast<std::size_t>(job.count[r]) * layout.pageSize);
        }
        at += job.count[r];
    }
}

}  // namespace pelmora::jet
