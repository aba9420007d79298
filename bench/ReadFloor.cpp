// The least any scan of a file can cost here: the file's bytes brought into
// a program and nothing done with them, by 1 or more threads, so that what
// a check costs beyond it is its own work (BENCH_FLOOR=1 bench/run.sh):
//   bench_read_floor read THREADS FILE
//       128 KB reads into one buffer per thread, as cat reads, 1 MB to a
//       thread in turn
//   bench_read_floor map THREADS FILE RELEASE_MB
//       the file mapped whole, RELEASE_MB megabytes to a thread in turn, a
//       byte of every 64 touched, and each share given back after it
//       (MADV_DONTNEED), so that the mapped pages do not all stay resident
// Exits 0, or 1 with a message on stderr. Linux only, like bench/run.sh.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kReadBytes = 128 * 1024;
constexpr std::size_t kShareBytes = 1024 * 1024;

struct Floor {
    int fd = -1;
    std::uint64_t size = 0;
    unsigned threads = 1;
    const std::uint8_t* mapped = nullptr;
    std::size_t releaseBytes = 0;
    std::atomic<bool> failed{false};
    // What was touched, kept so that the touching is not optimised away.
    std::atomic<std::uint64_t> sum{0};
};

void ReadShare(Floor& floor, unsigned thread) {
    const std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kReadBytes]);
    std::uint64_t sum = 0;
    for (std::uint64_t at = thread * kShareBytes; at < floor.size; at += floor.threads * kShareBytes) {
        const std::uint64_t end = std::min<std::uint64_t>(at + kShareBytes, floor.size);
        for (std::uint64_t offset = at; offset < end; offset += kReadBytes) {
            const ssize_t got = pread(floor.fd, buffer.get(), kReadBytes, static_cast<off_t>(offset));
            if (got <= 0) {
                floor.failed = true;
                return;
            }
            sum += buffer[static_cast<std::size_t>(got) - 1];
        }
    }
    floor.sum += sum;
}

void MapShare(Floor& floor, unsigned thread) {
    std::uint64_t sum = 0;
    const std::uint64_t share = floor.releaseBytes;
    for (std::uint64_t at = thread * share; at < floor.size; at += floor.threads * share) {
        const std::uint64_t end = std::min<std::uint64_t>(at + share, floor.size);
        for (std::uint64_t offset = at; offset < end; offset += 64) sum += floor.mapped[offset];
        madvise(const_cast<std::uint8_t*>(floor.mapped) + at, end - at, MADV_DONTNEED);
    }
    floor.sum += sum;
}

int Fail(const std::string& what) {
    std::fprintf(stderr, "bench_read_floor: %s\n", what.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return Fail("usage: bench_read_floor read|map THREADS FILE [RELEASE_MB]");
    const std::string mode = argv[1];
    Floor floor;
    floor.threads = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
    if (floor.threads == 0 || floor.threads > 64) return Fail("THREADS is 1 to 64");
    floor.fd = open(argv[3], O_RDONLY | O_CLOEXEC);
    if (floor.fd < 0) return Fail(std::string(argv[3]) + ": " + std::strerror(errno));
    struct stat info{};
    if (fstat(floor.fd, &info) != 0 || info.st_size <= 0) return Fail(std::string(argv[3]) + ": empty or unreadable");
    floor.size = static_cast<std::uint64_t>(info.st_size);
    void (*share)(Floor&, unsigned) = ReadShare;
    if (mode == "map") {
        if (argc < 5) return Fail("map needs RELEASE_MB");
        floor.releaseBytes = std::strtoull(argv[4], nullptr, 10) * kShareBytes;
        if (floor.releaseBytes == 0) return Fail("RELEASE_MB is 1 or more");
        void* at = mmap(nullptr, floor.size, PROT_READ, MAP_SHARED, floor.fd, 0);
        if (at == MAP_FAILED) return Fail(std::string("mmap: ") + std::strerror(errno));
        floor.mapped = static_cast<const std::uint8_t*>(at);
        share = MapShare;
    } else if (mode != "read") {
        return Fail("mode is read or map");
    }
    std::vector<std::thread> helpers;
    for (unsigned thread = 1; thread < floor.threads; ++thread) helpers.emplace_back(share, std::ref(floor), thread);
    share(floor, 0);
    for (std::thread& helper : helpers) helper.join();
    if (floor.failed) return Fail("a read failed");
    return 0;
}
