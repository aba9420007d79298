// The one-line progress that a terminal's standard error shows while a check
// takes longer than a second: the file and the table the pass is at.
#pragma once

#include <chrono>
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
    Progress(OrderedOutput& output, bool enabled);
    // Erases the line.
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void Started(std::size_t index, const std::string& file);
    void AtTable(std::size_t index, const std::string& table);
    void Done(std::size_t index);

private:
    struct Running {
        std::string file;
        std::string table;
        std::chrono::steady_clock::time_point since;
    };
    void Tick();
    std::string Line();

    OrderedOutput& output_;
    const bool enabled_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::map<std::size_t, Running> running_;  // by the file's place in the order
    std::thread thread_;
};

}  // namespace pelmora::cli
