// The file install action on a 64 MB data fork beside the plain work it adds to: the zlib payload
// (level 6) installed through the codec in steps beside zlib's own inflate writing the same stream to
// a file of the same folder in 98304-byte pieces, and the stored payload installed beside a copy with
// one read and one write per 32 KiB. Each pair runs alternately; the counters are MB/s of the fork.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/files/classic_files.h"
#include "host/files/file_layer.h"
#include "host/files/find_folder.h"
#include "host/files/installer_host.h"
#include "host/interfaces/installaction_glue.h"
#include "misc/install/file_install_action.h"

namespace {

// 67,108,864 bytes. The fork built in Setup, the rate in Rate and the copy's start and length all
// rest on this one size.
constexpr size_t kForkSize = 64u << 20;
// InstallOnce passes this offset to InstallActionInit, so it must equal the zero bytes Archive
// puts before its 'file' atom.
constexpr size_t kLead = 16;

// Appends v big-endian, the byte order of the sizes and types in the archive.
void Put32(std::vector<uint8_t>* out, uint32_t v) {
    uint8_t b[4];
    StoreBE32(b, v);
    out->insert(out->end(), b, b + 4);
}

// 16 bytes of lead-in, then a 'file' atom naming `name` with a 'dfrk' of `payload`.
std::vector<uint8_t> Archive(const std::string& name, OSType codec, const std::vector<uint8_t>& payload) {
    // Holds the child atoms except the bytes of the payload, which is appended straight to the
    // result; both enclosing sizes therefore add payload.size() themselves.
    std::vector<uint8_t> children;
    // An atom's size counts its own 8-byte header: "Zlib Fork" has 9 characters, so this atom is
    // 17 bytes.
    Put32(&children, static_cast<uint32_t>(8 + name.size()));
    Put32(&children, FourCC("fnam"));
    children.insert(children.end(), name.begin(), name.end());
    Put32(&children, 12);
    Put32(&children, FourCC("comp"));
    Put32(&children, codec);
    Put32(&children, static_cast<uint32_t>(8 + payload.size()));
    Put32(&children, FourCC("dfrk"));
    std::vector<uint8_t> out(kLead, 0);
    Put32(&out, static_cast<uint32_t>(8 + children.size() + payload.size()));
    Put32(&out, FourCC("file"));
    out.insert(out.end(), children.begin(), children.end());
    // The payload must stay last: Setup and BM_CopyStored find it by counting back from the end of
    // the archive.
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// True only if one write took all the bytes and the close succeeded. close stands first in the
// return so that the descriptor is released even after a failed write.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    const bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    return close(fd) == 0 && ok;
}

// Builds both archives once under a temporary root that stands in as the folder root, and removes
// the whole tree at exit.
struct Setup {
    std::string root, zlibArchive, storedArchive, folder;
    size_t zlibStreamOffset = 0, zlibStreamSize = 0;
    Setup() {
        VistrelInitialize();
        root = std::filesystem::temp_directory_path().string() + "/vistrel-install-bench-XXXXXX";
        // Replaces the XXXXXX in root in place, so every path derived from root has to come after
        // this call.
        mkdtemp(root.data());
        std::filesystem::create_directories(root + "/.Trash");
        VYSetFolderRoot(root.c_str());
        std::vector<uint8_t> fork(kForkSize);
        uint32_t n = 1;
        for (size_t i = 0; i < fork.size(); ++i) {
            // One new letter per 64-byte block: 40 copies of it, then 24 spaces. The first n is
            // 1103527590, whose top byte is 65; 65 % 26 is 13, so the fork opens with 40 'n's. The
            // fixed seed makes the data the same on every run.
            if (i % 64 == 0) n = n * 1103515245u + 12345u;
            fork[i] = static_cast<uint8_t>((i % 64 < 40) ? ('a' + (n >> 24) % 26) : ' ');
        }
        uLongf size = compressBound(fork.size());
        // The zlib payload is the unpacked size in 4 big-endian bytes, then the stream. The buffer
        // starts at the worst-case size; compress2 sets size to the real length and the resize
        // trims to it.
        std::vector<uint8_t> z(4 + size);
        StoreBE32(z.data(), static_cast<uint32_t>(fork.size()));
        compress2(z.data() + 4, &size, fork.data(), fork.size(), 6);
        z.resize(4 + size);
        zlibStreamSize = size;
        storedArchive = root + "/stored.arc";
        zlibArchive = root + "/zlib.arc";
        const std::vector<uint8_t> za = Archive("Zlib Fork", FourCC("zlib"), z);
        // Steps back over the stream alone, so the 4-byte size is skipped: 16 + 8 + 17 + 12 + 8 +
        // 4 = 65 for this name.
        zlibStreamOffset = za.size() - size;
        WriteFile(zlibArchive, za);
        // Codec 0 goes with the raw fork as payload, with no size in front.
        WriteFile(storedArchive, Archive("Stored Fork", 0, fork));
        folder = root + "/Library/Vistrel Extensions";
        std::filesystem::create_directories(folder);
    }
    ~Setup() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

// Built at the first call. The benchmarks call it before their timed loops, so filling and
// compressing the fork is not measured.
Setup& TheSetup() {
    static Setup s;
    return s;
}

// Empties the output folder and the trash so that each pass starts alike. Both are made again
// because the plain sides open their files inside the folder and do not create it.
void Clean(const Setup& s) {
    std::error_code ec;
    std::filesystem::remove_all(s.folder, ec);
    std::filesystem::remove_all(s.root + "/.Trash", ec);
    std::filesystem::create_directories(s.folder, ec);
    std::filesystem::create_directories(s.root + "/.Trash", ec);
}

void InstallOnce(benchmark::State& state, const std::string& archive) {
    SInt16 file = 0;
    ComponentInstance action = nullptr;
    // Any nonzero result is an error; the action is opened only once the archive is.
    if (KQOpenPath(archive.c_str(), fsRdPerm, &file) ||
        OpenADefaultComponent(misc::kVYInstallActionType, misc::kVYFileInstallActionSubType, &action)) {
        state.SkipWithError("cannot open the archive or the action");
        return;
    }
    UInt32 f1 = 0, f2 = 0;
    if (InstallActionInit(action, file, kLead) || InstallActionInstall(action, &f1, &f2))
        state.SkipWithError(VYInstallerTakeLog().c_str());
    // Reached after a failed install too. The action goes first, since it was initialised with
    // this file number.
    CloseComponent(action);
    FSClose(file);
}

void Rate(benchmark::State& state) {
    // Decimal megabytes: one pass counts 67.1 MB, so half a second of measured time gives about
    // 134 MB/s.
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(kForkSize) * state.iterations() / 1e6,
                                                benchmark::Counter::kIsRate);
}

void BM_InstallZlib(benchmark::State& state) {
    Setup& s = TheSetup();
    for (auto _ : state) {
        InstallOnce(state, s.zlibArchive);
        // Deleting the output is kept out of the measured time, here and in the other three
        // benchmarks.
        state.PauseTiming();
        Clean(s);
        state.ResumeTiming();
    }
    Rate(state);
}

void BM_InflateToFile(benchmark::State& state) {
    Setup& s = TheSetup();
    std::vector<uint8_t> in(32768), out(98304);
    for (auto _ : state) {
        const int src = open(s.zlibArchive.c_str(), O_RDONLY);
        const int dst = open((s.folder + "/inflated").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        lseek(src, static_cast<off_t>(s.zlibStreamOffset), SEEK_SET);
        // Zeroed so that inflateInit takes zlib's default allocators and sees no input yet.
        z_stream z{};
        inflateInit(&z);
        size_t left = s.zlibStreamSize;
        int rc = Z_OK;
        while (left > 0 && rc != Z_STREAM_END) {
            const ssize_t n = read(src, in.data(), std::min(left, in.size()));
            if (n <= 0) break;
            left -= static_cast<size_t>(n);
            z.next_in = in.data();
            z.avail_in = static_cast<uInt>(n);
            do {
                z.next_out = out.data();
                z.avail_out = static_cast<uInt>(out.size());
                rc = inflate(&z, Z_NO_FLUSH);
                if (write(dst, out.data(), out.size() - z.avail_out) < 0) rc = Z_ERRNO;
            } while (rc == Z_OK && (z.avail_in > 0 || z.avail_out == 0));
        }
        inflateEnd(&z);
        close(src);
        close(dst);
        state.PauseTiming();
        Clean(s);
        state.ResumeTiming();
    }
    Rate(state);
}

void BM_InstallStored(benchmark::State& state) {
    Setup& s = TheSetup();
    for (auto _ : state) {
        InstallOnce(state, s.storedArchive);
        state.PauseTiming();
        Clean(s);
        state.ResumeTiming();
    }
    Rate(state);
}

void BM_CopyStored(benchmark::State& state) {
    Setup& s = TheSetup();
    std::vector<uint8_t> buffer(32768);
    // The fork is the archive's tail, so this is the length of what precedes it: 63 bytes for
    // "Stored Fork".
    const off_t start = static_cast<off_t>(std::filesystem::file_size(s.storedArchive) - kForkSize);
    for (auto _ : state) {
        const int src = open(s.storedArchive.c_str(), O_RDONLY);
        const int dst = open((s.folder + "/copied").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        lseek(src, start, SEEK_SET);
        size_t left = kForkSize;
        while (left > 0) {
            const ssize_t n = read(src, buffer.data(), std::min(left, buffer.size()));
            // End of file, a read error or a short write ends the copy. A full pass is 2048 reads
            // and writes of 32 KiB.
            if (n <= 0 || write(dst, buffer.data(), static_cast<size_t>(n)) != n) break;
            left -= static_cast<size_t>(n);
        }
        close(src);
        close(dst);
        state.PauseTiming();
        Clean(s);
        state.ResumeTiming();
    }
    Rate(state);
}

// Alternating, one run each.
BENCHMARK(BM_InstallZlib)->Iterations(1)->Unit(benchmark::kMillisecond);
// Registration order is run order, so repeating the pair spreads slow drift of the machine over
// both sides.
BENCHMARK(BM_InflateToFile)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InstallZlib)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateToFile)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InstallStored)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyStored)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InstallStored)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyStored)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
