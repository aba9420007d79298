// What the files of one run print and log, kept in the files' order while
// several are checked at once. The first file not yet finished writes
// through at once; a later one is held until every file before it has
// finished, then written together. With one job at a time every file is
// first, so each line is written as it arises.
#pragma once

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/Error.h"
#include "platform/Platform.h"

namespace pelmora::cli {

// text as a terminal shows it: each control character and each byte that
// is not UTF-8 escaped (EscapeControls), so that no file or table name can
// forge a line or send the terminal a command; a final line feed is kept.
std::string TerminalText(const std::string& text);

// "pelmora-check: error N: description\n"; with `about`, that part's:
// "pelmora-check: run log: error N: description\n".
std::string ErrorLine(const Error& error, const char* about = nullptr);

class OrderedOutput {
public:
    // In place of a file's index: a line of the run as a whole, written at
    // once (after every file has finished).
    static constexpr std::size_t kRun = static_cast<std::size_t>(-1);

    // logFolder empty: no run log.
    OrderedOutput(std::ostream& out, std::ostream& err, std::optional<std::filesystem::path> logFolder,
                  std::size_t files);

    // Standard output is checked after each write. The first write that
    // fails is reported on standard error and, written through, raises that
    // Error; held, it is counted against its file (LogFailed). Once it has
    // failed, nothing more is written there (OutputFailure).
    void Out(std::size_t file, const std::string& text);
    // A line for the user, ending in a line feed, escaped by TerminalText.
    void Err(std::size_t file, const std::string& text);
    // A run log line, stamped now. Written through, it raises Error as
    // WriteLog does; held, it is written when its file's turn comes, and a
    // failure then is reported on standard error and marks the file failed.
    void Log(std::size_t file, const std::string& message);
    // Log, with a failure to write it reported on standard error instead of
    // raised: false then.
    bool LogOrReport(std::size_t file, const std::string& message);

    // The file has nothing more to write.
    void Finish(std::size_t file);
    // Whether a held log line (or output line) of the file failed to be written.
    bool LogFailed(std::size_t file) const;
    // The error of standard output, once a write to it has failed.
    std::optional<Error> OutputFailure() const;

    // A one-line status on a terminal's standard error: erased before any
    // other output and drawn again after it, until replaced by an empty one.
    void ShowStatus(const std::string& status);

private:
    enum class Kind { Out, Err, Log };
    struct Entry {
        Kind kind;
        std::string text;
        platform::LocalDateTime moment;
    };
    struct File {
        std::vector<Entry> held;
        bool finished = false;
        bool logFailed = false;
    };

    // With mutex_ held.
    void Add(std::size_t file, Entry entry);
    // Writes one entry; a log or output failure raises Error.
    void Write(const Entry& entry);
    void EraseStatus();
    void DrawStatus();

    std::ostream& out_;
    std::ostream& err_;
    const std::optional<std::filesystem::path> logFolder_;
    mutable std::mutex mutex_;
    std::vector<File> files_;
    std::size_t first_ = 0;  // the file that writes through
    std::string status_;
    bool statusShown_ = false;
    std::optional<Error> outFailure_;
};

}  // namespace pelmora::cli
