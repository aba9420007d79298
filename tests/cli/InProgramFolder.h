// A test that runs pelmora-check's code as if the program lay in a fresh
// folder that is also the current folder: its log and Pelmora.ini go there,
// and database names given bare are found there.
#pragma once

#include <gtest/gtest.h>

#include <memory>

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

}  // namespace pelmora::test
