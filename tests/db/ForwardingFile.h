// A file that passes every call on to another, and the system's files
// wrapped in such files, for tests that note or change some of their calls.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/FileIo.h"

namespace pelmora::test {

// Owns the wrapped file and must be given a non-null one, since each call goes straight through
// the pointer. A derived class overrides the calls it notes or changes and reaches the real file
// through this class's versions.
class ForwardingFile : public platform::File {
public:
    explicit ForwardingFile(std::unique_ptr<platform::File> file) : file_(std::move(file)) {}
    std::uint64_t Size() override { return file_->Size(); }
    std::size_t ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t length) override {
        return file_->ReadAt(offset, buffer, length);
    }
    // Forwarded separately from ReadAt, so a derived class that counts or fails reads has to
    // override both to catch both.
    std::size_t ReadAtOnce(std::uint64_t offset, std::uint8_t* buffer, std::size_t length) override {
        return file_->ReadAtOnce(offset, buffer, length);
    }
    bool InCache(std::uint64_t offset, std::size_t length) override { return file_->InCache(offset, length); }
    void WriteAt(std::uint64_t offset, const std::uint8_t* buffer, std::size_t length) override {
        file_->WriteAt(offset, buffer, length);
    }
    void Sync() override { file_->Sync(); }
    bool RangeLockedByOthers(platform::ByteRange range) override { return file_->RangeLockedByOthers(range); }
    bool WholeFileLockedByOthers() override { return file_->WholeFileLockedByOthers(); }
    bool TryLockRange(platform::ByteRange range) override { return file_->TryLockRange(range); }

private:
    std::unique_ptr<platform::File> file_;
};

class WrappedFiles : public platform::FileSystem {
public:
    // Wrap runs after the system's open has returned; an open that throws leaves here without
    // reaching it.
    std::unique_ptr<platform::File> Open(const std::string& path, platform::Access access) override {
        return Wrap(platform::SystemFileSystem().Open(path, access));
    }
    std::vector<std::string> FolderEntries(const std::string& folder) override {
        return platform::SystemFileSystem().FolderEntries(folder);
    }

protected:
    ~WrappedFiles() = default;
    // Takes ownership of each file opened and returns the one the caller will use. It is told
    // neither path nor access, so a database and its lock file look alike here.
    virtual std::unique_ptr<platform::File> Wrap(std::unique_ptr<platform::File> file) = 0;
};

}  // namespace pelmora::test
