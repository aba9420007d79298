/*
 * Keeps a ring of page runs that pool workers read while the scan works on an earlier one.
 * Construction and Take happen on the scan's thread and queue the reads; a worker only fills one
 * read's buffer or stores its exception. Take waits for the oldest read and lends out its pages,
 * and the following Take frees that slot and refills the ring.
 */
#include "db/jet/RunsAhead.h"

#include "core/Assert.h"

namespace pelmora::jet {

RunsAhead::RunsAhead(WorkerPool& pool, const PageFile& file, RunSource& runs, std::uint32_t first,
                     std::uint32_t count)
    : pool_(pool), runBytes_(static_cast<std::size_t>(PageSource::kRunPages) * file.PageSize()), runs_(runs) {
    PELMORA_ASSERT(file.IsPlain() && count >= 1 && count <= PageSource::kRunPages);
    for (Read& read : reads_) read.file = &file;
    try {
        HandOver(reads_[0], first, count);
        queued_ = 1;
        Refill();
    } catch (...) {
        // No destructor runs for a constructor that raises.
        Withdraw();
        throw;
    }
}

RunsAhead::~RunsAhead() { Withdraw(); }

void RunsAhead::Withdraw() {
    for (Read& read : reads_)
        if (read.handedOver) pool_.Withdraw(read);
}

void RunsAhead::Read::Run() {
    try {
        file->ReadPagesOnce(first, count, pages.get());
    } catch (...) {
        error = std::current_exception();
    }
}

void RunsAhead::HandOver(Read& read, std::uint32_t first, std::uint32_t count) {
    PELMORA_ASSERT(!read.handedOver);
    read.first = first;
    read.count = count;
    read.error = nullptr;
    // The buffer has room for kRunPages pages, so a slot keeps it for every later run. Allocating
    // before handedOver is set means a failure here leaves Withdraw nothing to take back.
    if (!read.pages) read.pages = NewPageMemory(runBytes_);
    read.handedOver = true;
    pool_.Submit(read, this);
}

void RunsAhead::Refill() {
    while (!sourceDone_ && queued_ < kInFlight) {
        // The first free slot follows the queued ones and wraps: with oldest_ 6 and queued_ 3,
        // slots 6, 7 and 0 are taken and this is slot 1.
        Read& read = reads_[(oldest_ + queued_) % kInFlight];
        std::uint32_t first = 0, count = 0;
        try {
            if (!runs_.NextRun(first, count)) {
                sourceDone_ = true;
                return;
            }
        } catch (...) {
            // Raised when Take comes to it, after the runs before.
            read.error = std::current_exception();
            sourceDone_ = true;
            // Counted although no worker has it: handedOver stays false, so Take skips the wait
            // and finds the error.
            ++queued_;
            return;
        }
        HandOver(read, first, count);
        ++queued_;
    }
}

bool RunsAhead::Take(std::uint32_t& first, std::uint32_t& count, const std::uint8_t*& pages) {
    if (failed_) return false;
    if (inHand_) {
        // The scan is done with its pages: the buffer takes the next run.
        inHand_ = false;
        oldest_ = (oldest_ + 1) % kInFlight;
        --queued_;
        Refill();
    }
    if (queued_ == 0) return false;
    Read& read = reads_[oldest_];
    if (read.handedOver) {
        pool_.Wait(read);
        read.handedOver = false;
    }
    inHand_ = true;
    if (read.error) {
        // Nothing after it is handed out: the scan stops here.
        failed_ = sourceDone_ = true;
        std::rethrow_exception(read.error);
    }
    first = read.first;
    count = read.count;
    pages = read.pages.get();
    return true;
}

}  // namespace pelmora::jet
