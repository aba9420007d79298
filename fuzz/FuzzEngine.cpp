// libFuzzer target: any byte string, written to a file, opened read-only and
// walked the way the seed pass walks a database. A pelmora::Error is the
// expected answer to damage; anything else that escapes, a sanitizer report,
// a hang or a changed file is a bug.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "db/Catalog.h"
#include "db/Connection.h"
#include "core/Error.h"
#include "db/Recordset.h"

namespace fs = std::filesystem;

namespace {

// Both paths are set once in LLVMFuzzerInitialize; each input then overwrites the same file.
fs::path g_dir;
fs::path g_file;

void RemoveDir() {
    std::error_code ec;
    // The error_code overload doesn't throw on a file system error, which matters in an exit
    // handler, where an escaping exception would terminate the process.
    fs::remove_all(g_dir, ec);
}

// Reads errno, so it must be called straight after the failing call. abort skips the atexit
// handler, which leaves the directory and the last input on disk.
void Die(const char* what) {
    std::fprintf(stderr, "fuzz_engine: %s: %s\n", what, std::strerror(errno));
    std::abort();
}

void WriteInput(const std::uint8_t* data, std::size_t size) {
    // O_TRUNC drops the tail of a longer previous input.
    int fd = ::open(g_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) Die("open input");
    for (std::size_t done = 0; done < size;) {
        // write may take fewer bytes than asked, so the loop goes on from where it stopped.
        ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) Die("write input");
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

bool FileEquals(const std::uint8_t* data, std::size_t size) {
    int fd = ::open(g_file.c_str(), O_RDONLY);
    if (fd < 0) Die("reopen input");
    // The spare byte shows growth: for a 10-byte input and a 12-byte file, got reaches 11 and the
    // sizes differ. A failed read ends the loop too and leaves got short.
    std::vector<std::uint8_t> now(size + 1);
    std::size_t got = 0;
    for (ssize_t n; (n = ::read(fd, now.data() + got, now.size() - got)) > 0;) got += static_cast<std::size_t>(n);
    ::close(fd);
    return got == size && std::memcmp(now.data(), data, size) == 0;
}

void WalkTable(pelmora::Connection& connection, pelmora::Table& table) {
    (void)table.Type();
    for (auto& column : table.Columns()) {
        (void)column.Name();
        (void)column.Type();
        if (!column.Properties().Item("Autoincrement").Value().ToBoolean()) continue;
        // The seed and the query have separate handlers, so an unreadable seed doesn't keep the
        // query from running. An Error from the column list or the Autoincrement property leaves
        // the function and costs the rest of this table.
        try {
            (void)column.Properties().Item("Seed").Value().ToInt32();
        } catch (const pelmora::Error&) {
        }
        try {
            pelmora::Recordset rs;
            rs.Open("Select max(" + pelmora::BracketName(column.Name()) + ") as sIDMax from " + pelmora::BracketName(table.Name()),
                    connection, -1, -1, -1);
            (void)rs.Fields().Item(0).Value();
        } catch (const pelmora::Error&) {
        }
    }
}

void Walk() {
    // Errors from opening or from listing the tables go to the caller; the handler below covers
    // one table at a time.
    auto connection = pelmora::OpenJet(g_file.string(), "password", pelmora::adModeRead);

    pelmora::Catalog catalog;
    catalog.SetActiveConnection(connection);
    // One damaged table must not hide the others from the fuzzer.
    for (auto& table : catalog.Tables()) {
        try {
            WalkTable(*connection, *table);
        } catch (const pelmora::Error&) {
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string pattern = (fs::temp_directory_path() / "pelmora-fuzz-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real name only after this call.
    if (!::mkdtemp(pattern.data())) Die("mkdtemp");
    g_dir = pattern;
    g_file = g_dir / "input.mdb";
    std::atexit(RemoveDir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    WriteInput(data, size);
    try {
        Walk();
    } catch (const pelmora::Error&) {
    }
    // Compared after a failed walk as well, when Walk's locals are already destroyed.
    if (!FileEquals(data, size)) {
        std::fprintf(stderr, "fuzz_engine: the engine changed a file opened read-only\n");
        std::abort();
    }
    return 0;
}
