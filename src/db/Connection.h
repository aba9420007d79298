// The connection object: a provider, two properties, Open/State/Close.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/WorkerPool.h"
#include "db/Property.h"
#include "platform/FileIo.h"

namespace pelmora {

namespace jet {
class Database;
}

inline constexpr const char* kJetProvider = "Microsoft.Jet.OLEDB.4.0";
inline constexpr const char* kDataSourceProperty = "Data Source";
inline constexpr const char* kDatabasePasswordProperty = "Jet OLEDB:Database Password";

enum ObjectState : std::int32_t { adStateClosed = 0, adStateOpen = 1 };
enum ConnectMode : std::int32_t { adModeUnknown = 0, adModeRead = 1, adModeReadWrite = 3 };

class Connection {
public:
    // The database is opened in `files` (tests pass files that fail on cue);
    // the engine's helpers run on `pool`'s workers.
    explicit Connection(platform::FileSystem& files = platform::SystemFileSystem(),
                        WorkerPool& pool = WorkerPool::None());
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const std::string& Provider() const { return provider_; }
    void SetProvider(const std::string& provider);

    // "Data Source" and "Jet OLEDB:Database Password", both texts.
    pelmora::Properties& Properties() { return properties_; }

    // adModeRead opens the file read-only: every write then fails. The
    // default opens it for reading and writing.
    std::int32_t Mode() const { return mode_; }
    void SetMode(std::int32_t mode);

    // The database is identified by the properties only; the arguments are
    // accepted for the callers' sake and must be empty (options: -1).
    // Raises Error: 3706 for a provider other than the Jet provider, 3705
    // when already open, 3024 when "Data Source" names no file (resolved
    // against the current folder), 3343 for a file that is not a Jet
    // database or is damaged, 3031 when the database password does not match,
    // 3045 when another program has the database open and the mode is not
    // adModeRead (a read-only open reads it, see WasInUse).
    void Open(const std::string& connectionString, const std::string& userId, const std::string& password,
              std::int32_t options);

    std::int32_t State() const { return database_ ? adStateOpen : adStateClosed; }
    // Raises Error 3704 when not open.
    void Close();

    // The open database; raises Error 3704 when the connection is not open.
    std::shared_ptr<jet::Database> Database() const;

    // What the open learnt about other users of the database (3704 when not
    // open): whether another program had it open, which only a read-only
    // open gets past, so that what is read may change ...
    bool WasInUse() const;
    // ... and the lock files beside it that nobody holds.
    const std::vector<std::string>& StaleLockFiles() const;
    // Whether the file could only be opened for reading (its permissions or
    // its file system), so that no seed can be written.
    bool IsReadOnly() const;
    // Counts into `rows` the rows of each data page the maximum's scans
    // reach, for a progress display on another thread (null: none). The
    // counter must outlive the scans.
    void CountRowsInto(std::atomic<std::uint64_t>* rows) const;

private:
    platform::FileSystem& files_;
    WorkerPool& pool_;
    std::string provider_;
    std::int32_t mode_ = adModeUnknown;
    pelmora::Properties properties_;
    std::shared_ptr<jet::Database> database_;
};

// Provider, "Data Source", "Jet OLEDB:Database Password" and Mode, set the
// way every caller sets them; the connection stays closed.
void ConfigureJet(Connection& connection, const std::string& dataSource, const std::string& password,
                  std::int32_t mode = adModeUnknown);

// A new connection, configured as above and opened; raises Error.
std::shared_ptr<Connection> OpenJet(const std::string& dataSource, const std::string& password = "",
                                    std::int32_t mode = adModeUnknown,
                                    platform::FileSystem& files = platform::SystemFileSystem(),
                                    WorkerPool& pool = WorkerPool::None());

}  // namespace pelmora
