/*
 * Keeps a map of the files being checked and has a background thread turn it, every 200 ms, into
 * one status line handed to OrderedOutput. Callers only update the map through Started, AtTable
 * and Done; mutex_ guards it and stop_. The destructor stops the thread before it clears the line.
 */
#include "cli/Progress.h"

#include "cli/Terminal.h"

namespace pelmora::cli {

namespace {

using namespace std::chrono_literals;

constexpr auto kQuiet = 1s;  // a run quicker than this shows nothing
constexpr auto kEvery = 200ms;

// Cut to fit one line (a wrapped line could not be erased), never inside a
// UTF-8 sequence.
std::string Fit(std::string line, std::size_t width) {
    // With width 80, a line of 100 bytes is cut at 79; if byte 79 continues a character, the cut
    // moves back to its lead byte and the whole character goes.
    if (line.size() < width) return line;
    std::size_t cut = width > 1 ? width - 1 : 0;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    line.resize(cut);
    return line;
}

}  // namespace

Progress::Progress(OrderedOutput& output, bool enabled, std::size_t files)
    : output_(output), enabled_(enabled), files_(files), since_(std::chrono::steady_clock::now()) {
    if (enabled_) thread_ = std::thread([this] { Tick(); });
}

Progress::~Progress() {
    if (!enabled_) return;
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
    // Only after the join, or the thread could draw the line again.
    output_.ShowStatus("");
}

void Progress::Started(std::size_t index, const std::string& file, const std::atomic<std::uint64_t>* rows) {
    if (!enabled_) return;
    std::lock_guard lock(mutex_);
    running_[index] = Running{file, "", rows};
}

void Progress::AtTable(std::size_t index, const std::string& table) {
    if (!enabled_) return;
    std::lock_guard lock(mutex_);
    if (const auto at = running_.find(index); at != running_.end()) at->second.table = table;
}

void Progress::Done(std::size_t index) {
    if (!enabled_) return;
    std::lock_guard lock(mutex_);
    // Line reads the row counter under the same mutex, so once this returns the caller may let the
    // counter go.
    running_.erase(index);
}

std::string Progress::Line() {
    if (running_.empty() || std::chrono::steady_clock::now() - since_ < kQuiet) return "";
    // The earliest file still running is the one the output waits for.
    const auto& [index, file] = *running_.begin();
    std::string line = "pelmora-check: " + std::to_string(index + 1) + "/" + std::to_string(files_) + " " + file.file;
    if (!file.table.empty()) line += ": table " + file.table;
    if (file.rows != nullptr) {
        if (const std::uint64_t rows = file.rows->load(std::memory_order_relaxed); rows > 0)
            line += ", " + std::to_string(rows) + " rows scanned";
    }
    if (running_.size() > 1) line += " (and " + std::to_string(running_.size() - 1) + " more running)";
    return TerminalText(line);
}

void Progress::Tick() {
    std::unique_lock lock(mutex_);
    std::string shown;
    while (!wake_.wait_for(lock, kEvery, [this] { return stop_; })) {
        const std::string line = Fit(Line(), TerminalWidth());
        if (line == shown) continue;
        shown = line;
        // Writing to the terminal may block; unlocked, it does not hold up Started, AtTable or
        // Done.
        lock.unlock();
        output_.ShowStatus(line);
        lock.lock();
    }
}

}  // namespace pelmora::cli
