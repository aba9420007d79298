// What each file's check came to, and what the end of a run counts from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "report/Results.h"

namespace pelmora::cli {

struct FileOutcome {
    bool started = false;    // false: the run stopped before the file was opened
    bool completed = false;  // the pass reached its summary
    std::int32_t tablesWritten = 0;
    int status = 0;  // the file's ExitStatus bits
};

// Follows one file's results into its FileOutcome.
class OutcomeSink final : public ResultSink {
public:
    OutcomeSink() { outcome_.started = true; }
    void OnRepair(const Repair& repair) override;
    void OnSummary(const Summary&) override { outcome_.completed = true; }
    void OnFinished() override {}
    void OnFailure(const Failure& failure) override;

    // The failure reported as a result, if any: which table, and whether
    // its seed had reached the file.
    const std::optional<Failure>& Reported() const { return reported_; }
    // A failure not reported as a result: the run log or standard output
    // could not be written.
    void WriteFailed();
    const FileOutcome& Outcome() const { return outcome_; }

private:
    FileOutcome outcome_;
    std::optional<Failure> reported_;
};

// The counts of the end line and the end event. A file may count both as
// repaired and as still needing repair.
struct RunTotals {
    std::size_t checked = 0;      // files opened or tried
    std::size_t repaired = 0;     // files with a seed written
    std::int64_t tables = 0;      // seeds written in all
    std::size_t needing = 0;      // files with repairs left undone
    std::size_t failed = 0;       // files that could not be checked
    std::size_t healthy = 0;      // files checked in full that needed nothing
    std::size_t interrupted = 0;  // files stopped part-way
    std::size_t notChecked = 0;   // files the run stopped before
    int status = 0;               // the files' status bits OR-ed

    static RunTotals Of(const std::vector<FileOutcome>& files);
};

// "pelmora-check: N databases checked: ..." for standard error.
std::string EndLine(const RunTotals& totals);

}  // namespace pelmora::cli
