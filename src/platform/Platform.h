// The one place where the clock, the program's folder, the current folder
// and the user's own folders are read, so that tests can set them; and the
// few texts whose form each system decides (the time stamp, the log's bytes,
// joining a file name to a folder). Safe to call from several threads. Free
// of any toolkit: the Windows build has none.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace pelmora::platform {

// A moment of local time as the clock gives it; no zone.
struct LocalDateTime {
    int year = 0;
    int month = 0;  // 1..12
    int day = 0;    // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;

    bool operator==(const LocalDateTime&) const = default;
};

// The local date and time now.
LocalDateTime Now();
// The folder that holds the running program file.
std::filesystem::path ProgramFolder();
// The process's current folder.
std::filesystem::path CurrentFolder();

// The folder's text, the system's separator, then fileName (UTF-8), added
// without looking at the folder's text: a root folder that already ends in
// the separator gives two in a row, which name the same file.
std::filesystem::path FileInFolder(const std::filesystem::path& folder, const std::string& fileName);

// The user's general date format (UTF-8): the locale's short date, one
// space, the locale's long time; the date alone at exactly 00:00:00.
std::string LocalTimeStamp(const LocalDateTime& moment);

// The bytes the run log stores for a text held as UTF-8: the same bytes on
// POSIX, the system's ANSI code page on Windows (no byte-order mark;
// characters the code page lacks as its conversion gives them).
std::string LogText(const std::string& utf8);

// Where a user's programs keep state (logs) and settings: $XDG_STATE_HOME
// and $XDG_CONFIG_HOME, or ~/.local/state and ~/.config when unset, empty or
// relative (on Windows the user's local and roaming application data).
// Raises Error when no home folder is known.
std::filesystem::path UserStateFolder();
std::filesystem::path UserConfigFolder();

// Whether this process may create files in folder (its effective ids).
bool CanWriteFolder(const std::filesystem::path& folder);

// Whether a database that `from` links to may be checked on from's word:
// `from` belongs to this process's user or to root, or `to` has the same
// owner as `from`. A file planted by another user can then lead a check,
// which may run as root, only to files that user owns. Anything that cannot
// be told (a file gone) answers false. On Windows every link may be followed.
bool MayFollowLink(const std::filesystem::path& from, const std::filesystem::path& to);

// Creates folder and any missing parents, each with mode 700 (on Windows
// with the access the user's profile passes on); an existing folder is left
// as it is. Raises Error.
void CreatePrivateFolder(const std::filesystem::path& folder);

// Whether a program in folder was installed rather than copied beside the
// databases: on POSIX a folder named bin or sbin (/usr/bin, /usr/local/bin,
// ~/.local/bin, any prefix's bin), on Windows one under Program Files; and
// anywhere, a folder this process may not write.
bool IsInstalledProgramFolder(const std::filesystem::path& folder);

// Where an installed program keeps its run log: root's in the system's log
// folder, /var/log/pelmora; everyone else's in UserStateFolder()/pelmora,
// on Windows everyone's. Not created here. Raises Error when no home folder
// is known.
std::filesystem::path InstalledLogFolder();

// Test seams: an empty function / path restores the real source.
void SetClockForTesting(std::function<LocalDateTime()> clock);
void SetProgramFolderForTesting(std::filesystem::path folder);
// Stands for /var/log/pelmora.
void SetSystemLogFolderForTesting(std::filesystem::path folder);

}  // namespace pelmora::platform
