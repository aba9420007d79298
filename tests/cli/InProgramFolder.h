// A test that runs pelmora-check's code as if the program lay in a fresh
// folder that is also the current folder: its log and Pelmora.ini go there,
// and database names given bare are found there.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/CheckCommand.h"
#include "platform/Platform.h"
#include "support/TestSupport.h"

namespace pelmora::test {

class InProgramFolder : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SetProgramFolderForTesting(dir_.path());
        cwd_ = std::make_unique<ScopedCurrentDir>(dir_.path());
    }
    void TearDown() override {
        cwd_.reset();
        platform::SetProgramFolderForTesting({});
    }

    TempDir dir_;
    std::unique_ptr<ScopedCurrentDir> cwd_;
};

// Such a test that runs the command's code and looks at what one run printed.
class CheckCommandRunner : public InProgramFolder {
protected:
    int Run(const std::vector<std::string>& arguments, const std::atomic<const char*>* interrupt = nullptr) {
        out_.str("");
        err_.str("");
        return cli::RunCheckCommand(arguments, out_, err_, false, interrupt);
    }

    std::ostringstream out_;
    std::ostringstream err_;
};

}  // namespace pelmora::test
