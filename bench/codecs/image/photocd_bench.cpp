// The Photo CD decompressor through the image compression manager: ImageMagick's pack of a testsrc2 image
// drawn at Base (768 x 512) and the script's pack rebuilt at 16Base (3072 x 2048), both made by
// tests/data/still/photocd/make_fixtures.sh, into 32-bit ARGB with the green table and without it (purged
// and not rebuildable: green computed by fixed-point multiplies), and into 8-bit grey. Beside them, in the
// same run, ffmpeg's photocd decoder on the same pack (`ffmpeg -threads 1 -benchmark -loop 1 -frames:v N`);
// its output is the stored luma and chroma (yuv420p) with no conversion. ffmpeg opens and reads the whole
// pack (788 KB) from the file for every image, and its start-up is not an image's: its figures per image
// are the difference between 201 images and 1, over 200 (the least of three runs each, taken right after
// each of our runs).
// Two comparisons for Base:
//   from memory  ours decodes the pack held in memory, against ffmpeg's user time alone (its reads of the
//                file are system time, not counted);
//   from file    ours opens the pack's file, reads it whole into a buffer and closes it for every image,
//                then decodes, against ffmpeg's user and system time: both sides read the file each image
//                and both count all their processor time.
// ffmpeg does not read the script's 4Base and 16Base residuals, so the 16Base runs have no ffmpeg figure.
// The *Paired benchmarks time ours and ffmpeg in alternating rounds and report the median and range of the
// per-round ratios: the figures to compare on a busy machine (see Paired).
// Counters: MP/s of the drawn image; ffmpeg_user_ms and ffmpeg_cpu_ms (user and system) per image; and
// vs_ffmpeg, ffmpeg's time over our processor time (user and system) for the comparison of the run.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"

namespace {

struct Packs {
    bool ok = false;
    std::string dir;
    std::vector<uint8_t> base, p16;
    // The packs' folder goes with the run (ffmpeg reads im.pcd from it until the last benchmark).
    ~Packs() {
        if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
    }
};

std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

const Packs& Get() {
    static const Packs packs = [] {
        Packs p;
        char tmpl[] = "/tmp/vistrel-photocd-bench-XXXXXX";
        if (!mkdtemp(tmpl)) return p;
        p.dir = tmpl;
        const std::string script = std::string(VISTREL_TEST_DATA "/still/photocd/make_fixtures.sh");
        if (std::system(("sh '" + script + "' '" + p.dir + "' > /dev/null 2>&1").c_str()) != 0) return p;
        p.base = ReadAll(p.dir + "/im.pcd");
        p.p16 = ReadAll(p.dir + "/p16base.pcd");
        p.ok = VistrelInitialize() == kErrNone && !p.base.empty() && !p.p16.empty();
        return p;
    }();
    return packs;
}

// The pack's file read whole into `into` (kept between images, as a reader would keep its buffer).
bool ReadFile(const std::string& path, std::vector<uint8_t>* into) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    size_t got = 0;
    for (;;) {
        if (got == into->size()) into->resize(std::max<size_t>(into->size() * 2, 1 << 20));
        const ssize_t n = ::read(fd, into->data() + got, into->size() - got);
        if (n <= 0) {
            ::close(fd);
            return n == 0 && got > 0;
        }
        got += static_cast<size_t>(n);
    }
}

// ffmpeg's user and user-and-system seconds per image of the Base pack, start-up taken out. Measured
// again by every Base run, right after ours, so that each ratio compares two figures of the same moment
// (run with --benchmark_repetitions and --benchmark_enable_random_interleaving for their spread).
struct FfmpegPerImage {
    double user = 0, cpu = 0;
};
FfmpegPerImage FfmpegBase(const std::string& path) {
    // The least user time and the least user and system sum over three runs of that many images.
    const auto least = [&](int images) {
        FfmpegPerImage best{};
        for (int run = 0; run < 3; ++run) {
            const FfmpegTimes t =
                FfmpegProcessorTimes("-threads 1 -loop 1 -i '" + path + "' -frames:v " + std::to_string(images));
            if (run == 0 || t.user < best.user) best.user = t.user;
            if (run == 0 || t.user + t.system < best.cpu) best.cpu = t.user + t.system;
        }
        return best;
    };
    const FfmpegPerImage one = least(1), many = least(201);
    return FfmpegPerImage{std::max(0.0, many.user - one.user) / 200, std::max(0.0, many.cpu - one.cpu) / 200};
}

// One image of a pack drawn through DecompressImage into a world of the given format; without the green
// table, the memory hooks keep it away for as long as the drawer lives.
class Drawer {
public:
    Drawer(bool sixteen, OSType format, bool green)
        : pack_(sixteen ? Get().p16 : Get().base),
          width_(sixteen ? 3072 : 768),
          height_(sixteen ? 2048 : 512),
          green_(green),
          path_(Get().dir + (sixteen ? "/p16base.pcd" : "/im.pcd")) {
        ImageDescriptionFields f{};
        f.cType = FourCC("pcd ");
        f.width = static_cast<int16_t>(width_);
        f.height = static_cast<int16_t>(height_);
        f.hRes = f.vRes = 72 << 16;
        f.dataSize = static_cast<int32_t>(pack_.size());
        f.frameCount = 1;
        f.depth = 24;
        f.clutID = -1;
        if (NewImageDescription(f, &desc_) != kErrNone) return;
        const Rect bounds{0, 0, static_cast<int16_t>(height_), static_cast<int16_t>(width_)};
        if (NewGWorld(&world_, static_cast<int16_t>(format), &bounds, nullptr, nullptr, 0) != kErrNone) return;
        if (!green) {
            // Every decode's preparation marks the green table purgeable: it goes at once, and no heap block
            // of its size can be had again (the codec's big blocks go to temporary memory).
            VYSetMemoryTestAnswers(Size{1} << 30, -1, -1);
            VYSetMemoryTestPurgeOnMark(true);
            VYSetMemoryTestFailAbove(8000, 0);
        }
    }
    ~Drawer() {
        if (!green_) VYResetMemoryTestHooks();
        if (world_) DisposeGWorld(world_);
        if (desc_) DisposeHandle(desc_);
    }
    Drawer(const Drawer&) = delete;
    Drawer& operator=(const Drawer&) = delete;

    bool ready() const { return world_ != nullptr; }
    double pixels() const { return double(width_) * height_; }
    const std::string& path() const { return path_; }

    // One image from the pack in memory, or from the pack's file opened, read whole and closed first.
    VYStatus Draw(bool fromFile) {
        const uint8_t* data = pack_.data();
        if (fromFile) {
            if (!ReadFile(path_, &read_)) return kErrFileNotFound;
            data = read_.data();
        }
        return DecompressImage(reinterpret_cast<Ptr>(const_cast<uint8_t*>(data)), desc_, GetGWorldPixMap(world_),
                               nullptr, nullptr, kSrcCopyMode, nullptr);
    }

private:
    const std::vector<uint8_t>& pack_;
    int width_, height_;
    bool green_;
    std::string path_;
    ImageDescriptionHandle desc_ = nullptr;
    GWorldPtr world_ = nullptr;
    std::vector<uint8_t> read_;
};

void Draw(benchmark::State& state, bool sixteen, OSType format, bool green, bool fromFile = false) {
    if (!Get().ok) {
        state.SkipWithError("the packs could not be made (ffmpeg, ImageMagick and python3 needed)");
        return;
    }
    Drawer drawer(sixteen, format, green);
    if (!drawer.ready()) {
        state.SkipWithError("no description or world");
        return;
    }
    VYStatus err = kErrNone;
    // Processor time, as ffmpeg's figure is (wall time under load counts other processes' turns).
    const double start = ProcessCpuSeconds();
    for (auto _ : state) {
        err = drawer.Draw(fromFile);
        if (err) break;
    }
    const double ours =
        (ProcessCpuSeconds() - start) / std::max<double>(1, static_cast<double>(state.iterations()));
    if (err) state.SkipWithError(("decode failed: " + std::to_string(err)).c_str());
    state.counters["MP/s"] =
        benchmark::Counter(drawer.pixels() / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    // (Not for the library's first run of one image, which only sizes the runs.)
    if (!sixteen && state.iterations() > 1) {
        const FfmpegPerImage ffmpeg = FfmpegBase(drawer.path());
        state.counters["ffmpeg_user_ms"] = ffmpeg.user * 1000;
        state.counters["ffmpeg_cpu_ms"] = ffmpeg.cpu * 1000;
        state.counters["vs_ffmpeg"] = ours > 0 ? (fromFile ? ffmpeg.cpu : ffmpeg.user) / ours : 0;
    }
}

// The comparison that holds on a busy machine, for the Base pack at 32 bits: 11 rounds, each drawing 400
// images with ours (Drawer::Draw, processor time of this process over the 400) and running ffmpeg once
// for 401 images and once for 1 (`ffmpeg -threads 1 -benchmark -loop 1 -i im.pcd -frames:v N -f null -`,
// the per-image time being the difference over 400), back to back, alternating which side goes first.
// From memory, ours draws the pack held in memory against ffmpeg's user time; from file, ours opens, reads
// and closes the pack's file for every image against ffmpeg's user and system time. Counters: vs_ffmpeg
// (median of the rounds' ffmpeg-over-ours ratios; above 1 ours is faster), vs_ffmpeg_low and _high (their
// range), ours_ms and ffmpeg_ms (each side's median per image), and MP/s of ours at its median.
void Paired(benchmark::State& state, bool green, bool fromFile) {
    if (!Get().ok) {
        state.SkipWithError("the packs could not be made (ffmpeg, ImageMagick and python3 needed)");
        return;
    }
    Drawer drawer(false, 32, green);
    if (!drawer.ready() || drawer.Draw(fromFile) != kErrNone) {
        state.SkipWithError("no description or world, or the decode failed");
        return;
    }
    constexpr int kImages = 400;
    const std::string input = "-threads 1 -loop 1 -i '" + drawer.path() + "' -frames:v ";
    const auto ffmpegPerImage = [&] {
        const FfmpegTimes many = FfmpegProcessorTimes(input + std::to_string(kImages + 1));
        const FfmpegTimes one = FfmpegProcessorTimes(input + "1");
        const double m = fromFile ? many.user + many.system : many.user;
        const double o = fromFile ? one.user + one.system : one.user;
        return m > 0 ? std::max(0.0, m - o) / kImages : -1.0;
    };
    PairedTimes t;
    for (auto _ : state)
        t = TimePairs(11, [&] { return CpuSecondsPerCall(kImages, [&] { return drawer.Draw(fromFile) == kErrNone; }); },
                      ffmpegPerImage);
    if (!t.ok) {
        state.SkipWithError("a side failed");
        return;
    }
    ReportPairs(state, t, "ffmpeg", drawer.pixels());
}

void BM_Base32(benchmark::State& s) {
    Draw(s, false, 32, true);
}
void BM_Base32NoGreenTable(benchmark::State& s) {
    Draw(s, false, 32, false);
}
void BM_Base32FromFile(benchmark::State& s) {
    Draw(s, false, 32, true, true);
}
void BM_Base32NoGreenTableFromFile(benchmark::State& s) {
    Draw(s, false, 32, false, true);
}
void BM_BaseGrey(benchmark::State& s) {
    Draw(s, false, k8IndexedGrayPixelFormat, true);
}
void BM_16Base32(benchmark::State& s) {
    Draw(s, true, 32, true);
}
void BM_16Base32NoGreenTable(benchmark::State& s) {
    Draw(s, true, 32, false);
}
void BM_16BaseGrey(benchmark::State& s) {
    Draw(s, true, k8IndexedGrayPixelFormat, true);
}

void BM_Base32Paired(benchmark::State& s) {
    Paired(s, true, false);
}
void BM_Base32PairedFromFile(benchmark::State& s) {
    Paired(s, true, true);
}
void BM_Base32NoGreenTablePaired(benchmark::State& s) {
    Paired(s, false, false);
}
void BM_Base32NoGreenTablePairedFromFile(benchmark::State& s) {
    Paired(s, false, true);
}

}  // namespace

BENCHMARK(BM_Base32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base32NoGreenTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base32FromFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base32NoGreenTableFromFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaseGrey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_16Base32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_16Base32NoGreenTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_16BaseGrey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base32Paired)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base32PairedFromFile)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base32NoGreenTablePaired)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base32NoGreenTablePairedFromFile)->Iterations(1)->Unit(benchmark::kMillisecond);
