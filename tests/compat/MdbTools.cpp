/*
 * Runs the mdbtools programs as child processes and turns their printed text into tables, columns,
 * rows and counts. Each MdbTools query builds an argument list and passes it through RunChecked to
 * Run, which spawns the child, drains its output and error pipes and then collects its exit
 * status. The captured text goes to a parser that fits the program: plain lines, CSV or the schema
 * reader. A non-zero exit becomes an exception, so the parsers see only the output of successful
 * runs.
 */
#include "MdbTools.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace fs = std::filesystem;

namespace pelmora::compat {

namespace {

// Owns both descriptors of a pipe. A closed end is set to -1, so closing one early and letting the
// destructor run later does not close a number that may since belong to another file. Copying is
// disabled because two owners would close the same descriptors.
class Pipe {
public:
    Pipe() {
        // Close-on-exec keeps these descriptors out of the child; the copies made by dup2 on its
        // standard output and error do not inherit the flag and stay open.
        if (pipe2(fds_, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    ~Pipe() {
        CloseRead();
        CloseWrite();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    int ReadEnd() const { return fds_[0]; }
    int WriteEnd() const { return fds_[1]; }
    void CloseRead() { Close(fds_[0]); }
    void CloseWrite() { Close(fds_[1]); }

private:
    static void Close(int& fd) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    int fds_[2] = {-1, -1};
};

// Drains both pipes together: reading one to the end first could leave the
// child blocked on a full other one.
void Drain(Pipe& out, Pipe& err, ProcessResult& result) {
    pollfd fds[2] = {{out.ReadEnd(), POLLIN, 0}, {err.ReadEnd(), POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    char buffer[65536];
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
        }
        for (int i = 0; i < 2; ++i) {
            // Any event counts, not just POLLIN: a hangup is reported unasked, and the read that
            // follows then returns the remaining data or 0 for the end.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                // poll skips negative descriptors, so this retires the entry; the Pipe still
                // closes the real one. An interrupted read leaves the entry in place for the next
                // round.
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

// Puts the command line and the child's error text into the exception. An abnormal end counts as
// failure too, since Run reports it as -1.
ProcessResult RunChecked(const std::vector<std::string>& argv) {
    ProcessResult result = Run(argv);
    if (result.exitCode != 0) {
        std::string command;
        for (const auto& arg : argv) command += (command.empty() ? "" : " ") + arg;
        throw std::runtime_error(command + " exited with " + std::to_string(result.exitCode) + ": " + result.err);
    }
    return result;
}

// `name` as mdb-schema's mysql backend quotes it; a backquote inside is doubled.
// Returns the position after the closing quote, or npos.
std::size_t ReadBackquoted(const std::string& line, std::size_t pos, std::string& name) {
    if (pos >= line.size() || line[pos] != '`') return std::string::npos;
    name.clear();
    for (++pos; pos < line.size(); ++pos) {
        if (line[pos] != '`') {
            name += line[pos];
        } else if (pos + 1 < line.size() && line[pos + 1] == '`') {
            // For the text `a``b` read from position 0, the pair at 2 and 3 adds one backquote,
            // the quote at 5 closes, and the result is name a`b with return value 6.
            name += '`';
            ++pos;
        } else {
            return pos + 1;
        }
    }
    return std::string::npos;
}

std::string Trim(const std::string& s) {
    const char* space = " \t\r\n";
    std::size_t first = s.find_first_not_of(space);
    if (first == std::string::npos) return {};
    std::size_t last = s.find_last_not_of(space);
    return s.substr(first, last - first + 1);
}

}  // namespace

ProcessResult Run(const std::vector<std::string>& argv) {
    if (argv.empty()) throw std::invalid_argument("Run: empty command");
    Pipe out;
    Pipe err;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out.WriteEnd(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.WriteEnd(), STDERR_FILENO);
    // A child that reads standard input gets end of file at once instead of waiting on the
    // terminal.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    std::vector<char*> args;
    // The pointers borrow from argv, which outlives the spawn call. The cast only satisfies the
    // signature of posix_spawnp.
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself, so errno is not consulted.
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));

    // The parent must drop its write ends before draining. While it holds them the pipes never
    // reach end of file and Drain would wait forever.
    out.CloseWrite();
    err.CloseWrite();
    ProcessResult result;
    Drain(out, err, result);

    int status = 0;
    // Waiting comes after draining, since a child blocked on a full pipe would never exit.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::optional<fs::path> FindOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (!path) return std::nullopt;
    std::istringstream dirs(path);
    for (std::string dir; std::getline(dirs, dir, ':');) {
        // An empty PATH element stands for the current directory.
        fs::path candidate = fs::path(dir.empty() ? "." : dir) / program;
        // Directories usually pass the X_OK test as well, hence the second check for a regular
        // file.
        if (::access(candidate.c_str(), X_OK) == 0 && fs::is_regular_file(candidate)) return candidate;
    }
    return std::nullopt;
}

// Walks the text once, with quoted telling whether commas and line breaks are data or separators.
// The input a,"b""c" and a line feed gives one record with the fields a and b"c.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string field;
    bool quoted = false;
    bool fieldStarted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (quoted) {
            if (c != '"') {
                field += c;
            } else if (i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else {
                quoted = false;
            }
        } else if (c == '"') {
            quoted = true;
            fieldStarted = true;
        } else if (c == ',') {
            record.push_back(std::move(field));
            field.clear();
            // A comma promises another field, so text ending in "a," without a line feed still
            // yields two fields, the second one empty.
            fieldStarted = true;
        } else if (c == '\n') {
            // Every row ends with a line feed, so an empty line is a row of
            // one empty field (a one-column table holding a null).
            record.push_back(std::move(field));
            records.push_back(std::move(record));
            field.clear();
            record.clear();
            fieldStarted = false;
        } else if (c != '\r') {
            field += c;
            fieldStarted = true;
        }
    }
    if (quoted) throw std::runtime_error("CSV ends inside a quoted field");
    // Picks up a last row that lacks its line feed; text ending in a line feed adds no extra
    // record.
    if (fieldStarted || !field.empty() || !record.empty()) {
        record.push_back(std::move(field));
        records.push_back(std::move(record));
    }
    return records;
}

std::vector<std::string> MdbTools::MissingPrograms() {
    std::vector<std::string> missing;
    for (const char* program : {"mdb-tables", "mdb-schema", "mdb-export", "mdb-count"}) {
        if (!FindOnPath(program)) missing.push_back(program);
    }
    return missing;
}

std::vector<std::string> MdbTools::UserTables(const fs::path& file) {
    return Lines(RunChecked({"mdb-tables", "-1", file.string()}).out);
}

std::vector<std::string> MdbTools::AllTables(const fs::path& file) {
    return Lines(RunChecked({"mdb-tables", "-1", "-S", file.string()}).out);
}

std::vector<std::string> MdbTools::Queries(const fs::path& file) {
    return Lines(RunChecked({"mdb-tables", "-1", "-t", "query", file.string()}).out);
}

// Scans line by line, with inTable marking the span between a CREATE TABLE line and its closing
// line. Lines that match none of the three patterns are skipped, while a name with broken quoting
// throws.
std::vector<MdbTable> MdbTools::Schema(const fs::path& file) {
    std::string text =
        RunChecked({"mdb-schema", "--no-indexes", "--no-relations", "--no-drop-table", file.string(), "mysql"}).out;
    std::vector<MdbTable> tables;
    bool inTable = false;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        static const std::string create = "CREATE TABLE ";
        if (line.rfind(create, 0) == 0) {
            MdbTable table;
            if (ReadBackquoted(line, create.size(), table.name) == std::string::npos)
                throw std::runtime_error("mdb-schema: unexpected line: " + line);
            // The table is stored before its columns are read, so later column lines append to the
            // last element.
            tables.push_back(std::move(table));
            inTable = true;
        } else if (inTable && line.rfind(");", 0) == 0) {
            inTable = false;
        } else if (inTable && line.rfind("\t`", 0) == 0) {
            MdbColumn column;
            std::size_t end = ReadBackquoted(line, 1, column.name);
            if (end == std::string::npos) throw std::runtime_error("mdb-schema: unexpected line: " + line);
            std::string type = Trim(line.substr(end));
            // The separating comma is not part of the type: " int not null auto_increment,"
            // becomes "int not null auto_increment", which also sets longAutoNumber.
            if (!type.empty() && type.back() == ',') type = Trim(type.substr(0, type.size() - 1));
            column.longAutoNumber = type.find("auto_increment") != std::string::npos;
            column.type = std::move(type);
            tables.back().columns.push_back(std::move(column));
        }
    }
    return tables;
}

MdbRows MdbTools::Export(const fs::path& file, const std::string& table) {
    MdbRows result;
    result.raw = RunChecked({"mdb-export", "-b", "hex", file.string(), table}).out;
    auto records = ParseCsv(result.raw);
    // The first record holds the column names, so a table without rows still gives one record and
    // an empty rows list.
    if (records.empty()) throw std::runtime_error("mdb-export printed no header for " + table);
    result.header = std::move(records.front());
    records.erase(records.begin());
    result.rows = std::move(records);
    return result;
}

long MdbTools::Count(const fs::path& file, const std::string& table) {
    std::string out = RunChecked({"mdb-count", file.string(), table}).out;
    // stol ignores the line feed after the number and throws if the output does not start with
    // one.
    return std::stol(out);
}

}  // namespace pelmora::compat
