#include "cli/FindDatabases.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <set>
#include <string_view>
#include <utility>

#include "platform/DatabaseName.h"
#include "platform/FileError.h"

namespace pelmora::cli {

namespace {

std::string Join(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + '/' + name;
}

class Search final : public TargetSearch {
public:
    explicit Search(std::vector<Target>& found) : found_(found) {}

    // Folders already searched count too, each time one is come upon: an
    // operand searched before, or one that a bind mount leads back to, is
    // no folder without databases.
    std::size_t Reached() const override { return reached_; }

    // A folder named on the command line is searched even through a link.
    bool IsFolder(const std::string& operand) override {
        return ::stat(operand.c_str(), &operand_) == 0 && S_ISDIR(operand_.st_mode);
    }
    // The folder IsFolder has just looked at, under the identity it saw.
    void Folder(const std::string& operand) override { Folder(operand, operand_); }

    void File(const std::string& path) override {
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && !FirstTime(info)) return;
        found_.push_back({path, std::nullopt});
    }

private:
    void Folder(const std::string& folder, const struct stat& info) {
        if (!folders_.insert({info.st_dev, info.st_ino}).second) {
            ++reached_;
            return;
        }
        std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
        if (!dir) {
            found_.push_back({folder, platform::FileError(errno, folder)});
            return;
        }
        std::vector<std::string> names;
        errno = 0;
        while (const dirent* entry = ::readdir(dir.get())) {
            const std::string_view name = entry->d_name;
            // Hidden names, and with them the folder itself and its parent.
            if (name[0] != '.') names.emplace_back(name);
            errno = 0;
        }
        if (errno != 0) {
            found_.push_back({folder, platform::FileError(errno, folder)});
            return;
        }
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) Entry(Join(folder, name), name);
    }

    void Entry(const std::string& path, const std::string& name) {
        struct stat info {};
        // Gone since the folder was read: nothing to check.
        if (::lstat(path.c_str(), &info) != 0) return;
        if (S_ISDIR(info.st_mode)) {
            Folder(path, info);
            return;
        }
        if (!platform::IsDatabaseName(std::string_view(name))) return;
        // A link to a database file is checked; a link to a folder never
        // followed, so a link back up the tree cannot loop.
        if (S_ISLNK(info.st_mode) && ::stat(path.c_str(), &info) != 0) return;
        if (!S_ISREG(info.st_mode)) return;
        ++reached_;
        if (FirstTime(info)) found_.push_back({path, std::nullopt});
    }

    bool FirstTime(const struct stat& info) { return files_.insert({info.st_dev, info.st_ino}).second; }

    std::vector<Target>& found_;
    struct stat operand_ {};  // of the operand IsFolder was last asked about
    std::set<std::pair<dev_t, ino_t>> folders_;
    std::set<std::pair<dev_t, ino_t>> files_;
    std::size_t reached_ = 0;
};

}  // namespace

std::vector<Target> FindTargets(const std::vector<std::string>& operands, bool recursive) {
    std::vector<Target> targets;
    Search search(targets);
    SearchOperands(operands, recursive, search, targets);
    return targets;
}

}  // namespace pelmora::cli
