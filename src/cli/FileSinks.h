// The two ways pelmora-check reports one file: text lines, or JSON Lines.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "cli/OrderedOutput.h"
#include "cli/RunTotals.h"
#include "core/Error.h"
#include "report/Results.h"

namespace pelmora::cli {

class FileSink : public ResultSink {
public:
    // quiet: the repairs and errors alone, no first line and no summary.
    FileSink(OrderedOutput& output, std::size_t index, std::string file, bool quiet)
        : output_(output), index_(index), file_(std::move(file)), quiet_(quiet) {}
    // Before anything else of the file.
    virtual void OnStart(bool dryRun) = 0;
    // A database that tables of this one are linked to; `unreachable`: why
    // it cannot be read from here. Not a failure of this file.
    virtual void OnLinks(const LinkedDatabase& linked, const std::optional<Error>& unreachable) = 0;
    void OnFinished() override {}

protected:
    OrderedOutput& output_;
    const std::size_t index_;
    const std::string file_;
    const bool quiet_;
};

// Repair and summary lines on standard output as soon as they are reported,
// errors and notes on standard error.
class TextSink final : public FileSink {
public:
    using FileSink::FileSink;
    void OnStart(bool dryRun) override;
    void OnLinks(const LinkedDatabase& linked, const std::optional<Error>& unreachable) override;
    void OnRepair(const Repair& repair) override;
    void OnSummary(const Summary& summary) override;
    void OnFailure(const Failure& failure) override;

private:
    // A line for standard output, its control characters spelt out.
    void Print(const std::string& line);
};

// One JSON object a line on standard output, errors included.
class JsonSink final : public FileSink {
public:
    using FileSink::FileSink;
    void OnStart(bool dryRun) override;
    void OnLinks(const LinkedDatabase& linked, const std::optional<Error>& unreachable) override;
    void OnRepair(const Repair& repair) override;
    void OnSummary(const Summary& summary) override;
    void OnFailure(const Failure& failure) override;
};

std::unique_ptr<FileSink> MakeFileSink(bool json, bool quiet, OrderedOutput& output, std::size_t index,
                                       const std::string& file);

// The last line of a --json run: the counts of the end line, how long the
// run took and its exit status; interruptedBy names the signal, if any.
std::string JsonEndLine(const RunTotals& totals, double seconds, const char* interruptedBy);

// "pelmora-check: FILE: TEXT": a line of standard error about one file.
std::string FileLine(const std::string& file, const std::string& text);

// "pelmora-check: FILE: note: TEXT": a line of standard error that tells,
// not warns.
std::string NoteLine(const std::string& file, const std::string& text);

// For a failure within a table, "table T (seed written): " (or "seed not
// written", "seed may have been written"); else "".
std::string FailedTablePrefix(const Failure& failure);

// The first line of a file in the text and in the run log.
std::string VerifyingLine(const std::string& file, bool dryRun);

}  // namespace pelmora::cli
