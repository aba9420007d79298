#include "cli/OrderedOutput.h"

#include <cerrno>
#include <cstring>

#include "core/Error.h"
#include "platform/FileError.h"
#include "platform/Platform.h"
#include "report/RunLog.h"

namespace pelmora::cli {

std::string TerminalText(const std::string& text) {
    if (text.empty() || text.back() != '\n') return EscapeControls(text);
    return EscapeControls(text.substr(0, text.size() - 1)) + '\n';
}

std::string ErrorLine(const Error& error, const char* about) {
    return std::string("pelmora-check: ") + (about != nullptr ? std::string(about) + ": " : std::string()) +
           "error " + std::to_string(error.Number()) + ": " + error.Description() + '\n';
}

namespace {

// A full disk is told apart, as for a database file, so that the user knows
// what to free.
Error OutputError(int code) {
    if (code == ENOSPC) return platform::NumberedFileError(platform::errc::DiskFull, "standard output");
    if (code == 0) code = EIO;  // a stream that failed without telling why
    return Error(errc::IoError, "Cannot write to standard output: " + std::string(std::strerror(code)) + ".");
}

}  // namespace

OrderedOutput::OrderedOutput(std::ostream& out, std::ostream& err, std::optional<std::filesystem::path> logFolder,
                             std::size_t files)
    : out_(out), err_(err), logFolder_(std::move(logFolder)), files_(files) {}

void OrderedOutput::Out(std::size_t file, const std::string& text) {
    std::lock_guard lock(mutex_);
    Add(file, {Kind::Out, text, {}});
}

void OrderedOutput::Err(std::size_t file, const std::string& text) {
    std::lock_guard lock(mutex_);
    Add(file, {Kind::Err, TerminalText(text), {}});
}

void OrderedOutput::Log(std::size_t file, const std::string& message) {
    if (!logFolder_) return;
    // The clock is read under the lock too: local time goes through the C
    // library's time-zone state, which is not safe to set up from two threads.
    std::lock_guard lock(mutex_);
    Add(file, {Kind::Log, message, platform::Now()});
}

bool OrderedOutput::LogOrReport(std::size_t file, const std::string& message) {
    try {
        Log(file, message);
        return true;
    } catch (const Error& error) {
        Err(file, ErrorLine(error, "run log"));
        return false;
    }
}

void OrderedOutput::Add(std::size_t file, Entry entry) {
    if (file == first_ || file == kRun) {
        Write(entry);
    } else {
        files_[file].held.push_back(std::move(entry));
    }
}

void OrderedOutput::Write(const Entry& entry) {
    switch (entry.kind) {
    case Kind::Out: {
        // Reported once; the run is stopping.
        if (outFailure_) return;
        EraseStatus();
        errno = 0;
        out_ << entry.text;
        out_.flush();
        if (!out_) {
            outFailure_ = OutputError(errno);
            err_ << ErrorLine(*outFailure_);
            err_.flush();
            DrawStatus();
            throw *outFailure_;
        }
        DrawStatus();
        break;
    }
    case Kind::Err:
        // Nowhere left to tell of a standard error that fails.
        EraseStatus();
        err_ << entry.text;
        err_.flush();
        DrawStatus();
        break;
    case Kind::Log:
        WriteLogIn(*logFolder_, entry.text, entry.moment);
        break;
    }
}

void OrderedOutput::Finish(std::size_t file) {
    std::lock_guard lock(mutex_);
    files_[file].finished = true;
    while (first_ < files_.size() && files_[first_].finished) {
        if (++first_ == files_.size()) break;
        File& next = files_[first_];
        for (const Entry& entry : next.held) {
            try {
                Write(entry);
            } catch (const Error& error) {
                next.logFailed = true;
                // An output failure has been reported where it arose.
                if (entry.kind == Kind::Log) {
                    err_ << TerminalText(ErrorLine(error, "run log"));
                    err_.flush();
                }
            }
        }
        next.held.clear();
    }
}

bool OrderedOutput::LogFailed(std::size_t file) const {
    std::lock_guard lock(mutex_);
    return files_[file].logFailed;
}

std::optional<Error> OrderedOutput::OutputFailure() const {
    std::lock_guard lock(mutex_);
    return outFailure_;
}

void OrderedOutput::ShowStatus(const std::string& status) {
    std::lock_guard lock(mutex_);
    EraseStatus();
    status_ = status;
    DrawStatus();
}

void OrderedOutput::EraseStatus() {
    if (!statusShown_) return;
    // Back to the start of the line and clear to its end.
    err_ << "\r\x1b[K";
    err_.flush();
    statusShown_ = false;
}

void OrderedOutput::DrawStatus() {
    if (status_.empty()) return;
    err_ << status_;
    err_.flush();
    statusShown_ = true;
}

}  // namespace pelmora::cli
