// The one-line progress that a terminal's standard error shows once a run
// has taken longer than a second: which file of how many, the table the
// pass is at and the rows scanned in that file so far.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "cli/OrderedOutput.h"

namespace pelmora::cli {

class Progress {
public:
    // Disabled, it shows nothing and starts no thread.
    Progress(OrderedOutput& output, bool enabled, std::size_t files);
    // Erases the line.
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // `rows`: the file's count of rows scanned, added to by the pass on its
    // own thread; it must stay until Done.
    void Started(std::size_t index, const std::string& file, const std::atomic<std::uint64_t>* rows = nullptr);
    void AtTable(std::size_t index, const std::string& table);
    void Done(std::size_t index);

private:
    struct Running {
        std::string file;
        std::string table;
        const std::atomic<std::uint64_t>* rows = nullptr;
    };
    void Tick();
    std::string Line();

    OrderedOutput& output_;
    const bool enabled_;
    const std::size_t files_;
    const std::chrono::steady_clock::time_point since_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::map<std::size_t, Running> running_;  // by the file's place in the order
    std::thread thread_;
};

}  // namespace pelmora::cli
