// Decryption rate of the engine's page codecs: reads every page of each
// given file again and again through PageFile (positioned reads plus the
// file's codec) until 256 MB have passed, and prints MB/s per file.
//   bench_decrypt FILE[:PASSWORD]...
#include <openssl/crypto.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/Error.h"
#include "db/jet/Bytes.h"
#include "db/jet/Database.h"
#include "db/jet/PageFile.h"

// Each argument is opened, unlocked and timed by itself. The first file that raises an Error ends
// the program with status 1, so the files after it are not measured.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_decrypt FILE[:PASSWORD]...\n");
        return 2;
    }
    std::printf("%s\n", OpenSSL_version(OPENSSL_VERSION));
    constexpr double kTarget = 256.0 * 1024 * 1024;
    constexpr std::uint32_t kBatch = 16;
    for (int n = 1; n < argc; ++n) {
        std::string path = argv[n], password;
        // The split is at the last colon: "a.mdb:pw" gives path "a.mdb" and password "pw", while
        // "a.mdb" leaves the password empty. A path that itself holds a colon needs one more after
        // it.
        const std::size_t colon = path.rfind(':');
        if (colon != std::string::npos) {
            password = path.substr(colon + 1);
            path.resize(colon);
        }
        try {
            pelmora::jet::PageFile file(pelmora::platform::SystemFileSystem(), path, true);
            pelmora::jet::OpenPages(file, password);
            const std::uint32_t pages = file.PageCount();
            std::vector<std::uint8_t> buffer(static_cast<std::size_t>(kBatch) * file.PageSize());
            double bytes = 0;
            // The clock starts once the file is open and the buffer allocated, so only reading and
            // decoding count.
            const auto start = std::chrono::steady_clock::now();
            // Tested between whole passes, so the total can overshoot the target; the rate uses
            // the bytes really read.
            while (bytes < kTarget) {
                for (std::uint32_t first = 1; first < pages; first += kBatch) {
                    // Page 0 is left out, and the last batch may be short: with 40 pages the
                    // batches start at 1, 17 and 33, and the last holds 7.
                    const std::uint32_t count = std::min(kBatch, pages - first);
                    file.ReadPages(first, count, buffer.data());
                    bytes += static_cast<double>(count) * file.PageSize();
                }
            }
            const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
            std::printf("%s\t%u pages\t%.0f MB/s\n", path.c_str(), pages, bytes / (1024 * 1024) / elapsed.count());
        } catch (const pelmora::Error& e) {
            std::fprintf(stderr, "bench_decrypt: %s: Error %d: %s %s\n", path.c_str(), e.Number(), e.Description().c_str(),
                         e.Detail().c_str());
            return 1;
        }
    }
    return 0;
}
