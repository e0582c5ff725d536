// The PICT and Vistrel image exporters' speed, each side timed in alternating rounds (TimeCallPairs).
//  - Transcode: a 20 MB cjpeg-made JPEG (4000 x 3000 noise at quality 98) given by file, copied into a PICT
//    (the picture spooled block by block into the output file) and into a Vistrel image file, beside a bare
//    exporter base writing the same number of bytes to the same kind of output with one write (one
//    DataHWrite), the bytes already in memory; and beside that base reading them from the file in one read
//    first (the least a copy from file to file does).
//  - Compressor: a 1080p world through each exporter's compressor path with 'jpeg' at quality 512, beside
//    FCompressImage of the same world alone, and beside tjCompress2 at the libjpeg quality whose size is
//    nearest (reported).
//
//     build/release/bench/pict_vyif_bench
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/files/aliases.h"
#include "host/files/file_manager.h"
#include "host/graphics/graphics.h"
#include "host/icm/codec_lookup.h"
#include "host/icm/compress_image.h"
#include "host/icm/image_description.h"
#include "host/interfaces/component.h"
#include "host/interfaces/graphicsexport_glue.h"
#include "host/memory/memory.h"

namespace {

// Measures what the two exporters add to the bytes they move and the pixels they compress. Small
// helpers prepare the inputs, an Exporter keeps one component open with its output, and each
// benchmark hands Export and a bare counterpart to TimeCallPairs. The measured loop only fills
// PairedTimes, index 0 for PICT and 1 for 'vyif', and the counters are worked out from them
// afterwards. A setup failure reaches a benchmark as a null Exporter::e or Frame::world, and it
// then skips instead of reporting figures.
constexpr int kW = 1920, kH = 1080;

// Splits at the last slash, so the path must name a folder: "/tmp/a/out.pct" gives the folder
// "/tmp/a" and the leaf "out.pct". An output file need not exist yet when its spec is made.
FSSpec SpecOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    FSVolumeRefNum volume = 0;
    SInt32 folder = 0;
    VYFolderIDForPath(path.substr(0, slash), &volume, &folder);
    Str255 name{};
    const std::string leaf = path.substr(slash + 1);
    // A Str255 holds its length in byte 0 and the text from byte 1, so "out.pct" stores 7 first;
    // one length byte limits the leaf to 255 characters.
    name[0] = static_cast<UInt8>(leaf.size());
    std::memcpy(name + 1, leaf.data(), leaf.size());
    FSSpec spec{};
    FSMakeFSSpec(volume, folder, name, &spec);
    return spec;
}

// Gives an empty vector when the file can't be opened or comes up short, so callers need only
// check the size.
std::vector<UInt8> ReadFile(const std::string& path) {
    std::vector<UInt8> bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        std::fseek(f, 0, SEEK_END);
        bytes.resize(static_cast<size_t>(std::ftell(f)));
        std::rewind(f);
        if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
        std::fclose(f);
    }
    return bytes;
}

// The caller owns the returned handle. Width and height are 16-bit fields, so neither may exceed
// 32767.
ImageDescriptionHandle JpegDescription(int w, int h, size_t size) {
    ImageDescriptionFields fields{};
    fields.cType = FourCC("jpeg");
    fields.width = static_cast<int16_t>(w);
    fields.height = static_cast<int16_t>(h);
    // Resolutions are 16.16 fixed point: 72 dpi is 72 x 65536 = 4718592.
    fields.hRes = fields.vRes = 72 << 16;
    fields.frameCount = 1;
    fields.depth = 24;
    fields.clutID = -1;
    fields.dataSize = static_cast<int32_t>(size);
    ImageDescriptionHandle desc = nullptr;
    NewImageDescription(fields, &desc);
    return desc;
}

// An exporter of `type` writing the file at `path` (or a handle) again from its start each time.
struct Exporter {
    ComponentInstance e = nullptr;
    // Made only for an empty path; with a file output it stays null.
    Handle out = nullptr;
    // Byte count of the latest Export; it sizes the plain write and feeds the MB/s counters.
    UInt32 written = 0;
    Exporter(OSType type, const std::string& path) {
        if (OpenADefaultComponent(FourCC("grex"), type, &e) != kErrNone) return;
        VYStatus err = kErrNone;
        if (path.empty()) {
            out = NewHandle(0);
            err = GraphicsExportSetOutputHandle(e, out);
            // Starts at offset 0 with the largest UInt32 as the limit, which in effect means no
            // limit, and without truncation.
            if (err == kErrNone) err = GraphicsExportSetOutputOffsetAndMaxSize(e, 0, 0xFFFFFFFF, false);
        } else {
            const FSSpec spec = SpecOf(path);
            err = GraphicsExportSetOutputFile(e, &spec);
            // Written over in place each time, as the plain side writes it (truncation frees the file's
            // pages, which the next export then has the system make again).
            if (err == kErrNone) err = GraphicsExportSetOutputOffsetAndMaxSize(e, 0, 0xFFFFFFFF, false);
        }
        // Closing here and clearing e lets callers test one field, and keeps the destructor from
        // closing the same instance twice.
        if (err != kErrNone) {
            CloseComponent(e);
            e = nullptr;
        }
    }
    // The component goes first, since it was given the handle as its output.
    ~Exporter() {
        CloseComponent(e);
        DisposeHandle(out);
    }
    // An export that reports success but writes nothing counts as a failure.
    bool Export() { return e != nullptr && GraphicsExportDoExport(e, &written) == kErrNone && written > 0; }
};

void BM_Transcode20MBByFile(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("no bundle");
    const std::string ppm = BenchScratchPath("pict_vyif", "noise.ppm"),
                      jpg = BenchScratchPath("pict_vyif", "noise.jpg");
    // Noise hardly compresses, which is what makes the JPEG this large. The && keeps cjpeg from
    // running when ffmpeg fails.
    RunForOutput(
        "ffmpeg -v error -y -f lavfi -i 'color=gray:s=4000x3000,noise=alls=100:allf=t' -frames:v 1 "
        "-pix_fmt rgb24 " +
        ppm + " && cjpeg -quality 98 " + ppm + " > " + jpg);
    // The PPM takes about 36 MB (4000 x 3000 x 3) and has no use once the JPEG exists.
    std::remove(ppm.c_str());
    const std::vector<UInt8> bytes = ReadFile(jpg);
    // Catches a missing tool, which leaves no file or an empty one, as well as a JPEG too small
    // for the benchmark's name.
    if (bytes.size() < 16000000) return state.SkipWithError("no cjpeg file");
    ImageDescriptionHandle desc = JpegDescription(4000, 3000, bytes.size());
    const FSSpec in = SpecOf(jpg);
    const std::string pictPath = BenchScratchPath("pict_vyif", "out.pct"),
                      vyifPath = BenchScratchPath("pict_vyif", "out.vyif"),
                      plainPath = BenchScratchPath("pict_vyif", "out.bin");
    Exporter pict(FourCC("PICT"), pictPath), vyif(FourCC("vyif"), vyifPath), plain(FourCC("base"), plainPath);
    if (pict.e == nullptr || vyif.e == nullptr || plain.e == nullptr ||
        GraphicsExportSetInputFile(pict.e, &in, desc) || GraphicsExportSetInputFile(vyif.e, &in, desc))
        return state.SkipWithError("no exporters");
    // The plain side: the same bytes, one write through the base's output (one DataHWrite). And, as the
    // least a copy from file to file does, one read of them from the input file through the base first.
    if (GraphicsExportSetInputFile(plain.e, &in, desc)) return state.SkipWithError("no plain input");
    // Made once, outside the timed calls, so that allocating and first touching its pages isn't
    // charged to the read.
    std::vector<UInt8> copy(bytes.size());
    // Reads the whole input whatever n is, then writes n bytes of it; n must not exceed
    // bytes.size().
    const auto readAndWrite = [&](size_t n) {
        return GraphicsExportReadInputData(plain.e, copy.data(), 0, static_cast<UInt32>(bytes.size())) ==
                   kErrNone &&
               GraphicsExportSetOutputMark(plain.e, 0) == kErrNone &&
               GraphicsExportWriteOutputData(plain.e, copy.data(), static_cast<UInt32>(n)) == kErrNone;
    };
    // The mark goes back to 0 first, so each round overwrites the same bytes instead of adding to
    // the end.
    const auto plainWrite = [&](size_t n) {
        return GraphicsExportSetOutputMark(plain.e, 0) == kErrNone &&
               GraphicsExportWriteOutputData(plain.e, bytes.data(), static_cast<UInt32>(n)) == kErrNone;
    };
    PairedTimes times[2], copies[2];
    for (auto _ : state)
        for (int k = 0; k < 2; ++k) {
            Exporter* ours = k == 0 ? &pict : &vyif;
            // This untimed export sets `written`, which the next line needs, and lets the output
            // file reach its size before timing begins.
            if (!ours->Export()) return state.SkipWithError("the transcode failed");
            // An exporter may write more than the JPEG itself, while the plain side has only the
            // JPEG's bytes: with 20,000,000 of them and 20,000,600 written, n is 20,000,000.
            const size_t n = std::min<size_t>(ours->written, bytes.size());
            // The first callable's times end up in aMedian and the second's in bMedian, so
            // swapping them would swap the counters.
            times[k] = TimeCallPairs(
                BenchRounds(5), [&] { return ours->Export(); }, [&] { return plainWrite(n); });
            copies[k] = TimeCallPairs(
                BenchRounds(5), [&] { return ours->Export(); }, [&] { return readAndWrite(n); });
        }
    for (int k = 0; k < 2; ++k) {
        Exporter* ours = k == 0 ? &pict : &vyif;
        const PairedTimes& t = times[k];
        if (!t.ok) return state.SkipWithError("the transcode or the write failed");
        const std::string name = ours == &pict ? "pict" : "vyif";
        state.counters[name + "_ms"] = t.aMedian * 1e3;
        // Bytes / 1e6 / seconds: 20,000,000 bytes in 0.01 s give 2000.
        state.counters[name + "_MB/s"] = ours->written / 1e6 / t.aMedian;
        state.counters[name + "_write_ms"] = t.bMedian * 1e3;
        state.counters[name + "_ratio"] = t.ratioMedian;
        state.counters[name + "_ratio_min"] = t.ratioLow;
        state.counters[name + "_ratio_max"] = t.ratioHigh;
        // A failed copy measurement only leaves out its two counters, unlike a failed write
        // measurement, which skips the benchmark.
        if (copies[k].ok) {
            state.counters[name + "_vs_read_write"] = copies[k].ratioMedian;
            state.counters[name + "_read_write_ms"] = copies[k].bMedian * 1e3;
        }
    }
    DisposeHandle(reinterpret_cast<Handle>(desc));
    for (const std::string& p : {jpg, pictPath, vyifPath, plainPath})
        std::remove(p.c_str());
}
// One iteration is enough because the rounds repeat inside TimeCallPairs; without a fixed count
// the library could run the whole function again, JPEG making included, to settle on one.
BENCHMARK(BM_Transcode20MBByFile)->Iterations(1)->Unit(benchmark::kMillisecond);

struct Frame {
    // The world draws on this memory directly, so the vector must not be resized while the world
    // exists.
    std::vector<UInt8> pixels;
    GWorldPtr world = nullptr;
    Frame(int w, int h) {
        const std::string argb =
            RunForOutput("ffmpeg -v error -f lavfi -i testsrc2=size=" + std::to_string(w) + "x" +
                         std::to_string(h) + " -frames:v 1 -f rawvideo -pix_fmt argb -");
        // A 1080p frame must be exactly 1920 x 1080 x 4 = 8,294,400 bytes; otherwise the world
        // stays null.
        if (argb.size() != static_cast<size_t>(w) * h * 4) return;
        pixels.assign(argb.begin(), argb.end());
        // Rect runs top, left, bottom, right, hence the height before the width.
        const Rect bounds{0, 0, static_cast<SInt16>(h), static_cast<SInt16>(w)};
        if (VYNewGWorldFromPtr(&world, 32, &bounds, nullptr, nullptr, 0, reinterpret_cast<Ptr>(pixels.data()),
                               w * 4))
            world = nullptr;
    }
    ~Frame() { DisposeGWorld(world); }
};

// Builds a 'vide' atom with 'sptl' and 'dntr' children and hands it to the exporter. Each step
// runs only if the one before succeeded, and the container is disposed of either way.
VYStatus UseJpeg(ComponentInstance e) {
    VYAtomContainer c = nullptr;
    if (VYStatus err = VYNewAtomContainer(&c)) return err;
    VYAtom video = 0;
    VYStatus err = VYInsertChild(c, kParentAtomIsContainer, FourCC("vide"), 1, 0, 0, nullptr, &video);
    // Big-endian 'sptl' record: codec type at 0, depth at 8, quality at 10, with bytes 4 to 7 left
    // zero. Depth 24 and quality 512 must match what `alone` passes, or the two sides would do
    // different work.
    UInt8 b[14] = {};
    StoreBE32(b, FourCC("jpeg"));
    StoreBE16(b + 8, 24);
    StoreBE32(b + 10, 512);
    const UInt8 off = 0;
    if (err == kErrNone) err = VYInsertChild(c, video, FourCC("sptl"), 1, 0, sizeof b, b, nullptr);
    if (err == kErrNone) err = VYInsertChild(c, video, FourCC("dntr"), 1, 0, 1, &off, nullptr);
    if (err == kErrNone) err = GraphicsExportSetSettingsFromAtomContainer(e, c);
    VYDisposeAtomContainer(c);
    return err;
}

void BM_JpegCompressor1080p(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("no bundle");
    Frame frame(kW, kH);
    if (frame.world == nullptr) return state.SkipWithError("no ffmpeg");
    PixMapHandle pm = GetGWorldPixMap(frame.world);
    const Rect bounds = (**pm).bounds;
    std::vector<char> buffer;
    Handle desc = NewHandleClear(256);
    CompressorComponent codec = nullptr;
    ComponentInstance instance = nullptr;
    if (FindCodec(FourCC("jpeg"), AnyCodec(), &codec, nullptr) != kErrNone || codec == nullptr ||
        OpenAComponent(codec, &instance) != kErrNone)
        return state.SkipWithError("no JPEG compressor");
    // Asks for the maximum size on every call, so that query is part of the timed work; the buffer
    // only grows, so later calls normally reuse it. The codec instance was opened beforehand and
    // its opening isn't timed.
    const auto alone = [&] {
        int32_t maximum = 0;
        if (GetMaxCompressionSize(pm, &bounds, 24, 512, FourCC("jpeg"), AnyCodec(), &maximum) != kErrNone)
            return false;
        if (buffer.size() < static_cast<size_t>(maximum)) buffer.resize(static_cast<size_t>(maximum));
        return FCompressImage(pm, &bounds, 24, 512, FourCC("jpeg"),
                              reinterpret_cast<CompressorComponent>(instance), nullptr, 0, 0, nullptr,
                              nullptr, reinterpret_cast<ImageDescriptionHandle>(desc),
                              buffer.data()) == kErrNone;
    };
    // Empty paths select handle outputs, keeping the disk out of the timing. Declared after
    // `frame`, these are destroyed before the world they read.
    Exporter pict(FourCC("PICT"), ""), vyif(FourCC("vyif"), "");
    for (Exporter* ours : {&pict, &vyif})
        if (ours->e == nullptr || GraphicsExportSetInputGWorld(ours->e, frame.world) || UseJpeg(ours->e))
            return state.SkipWithError("no exporter");
    PairedTimes times[2];
    for (auto _ : state)
        for (int k = 0; k < 2; ++k) {
            Exporter* ours = k == 0 ? &pict : &vyif;
            times[k] = TimeCallPairs(
                BenchRounds(7), [&] { return ours->Export(); }, alone);
        }
    for (int k = 0; k < 2; ++k) {
        Exporter* ours = k == 0 ? &pict : &vyif;
        const PairedTimes& t = times[k];
        if (!t.ok) return state.SkipWithError("the export or the compressor failed");
        const std::string name = ours == &pict ? "pict" : "vyif";
        state.counters[name + "_ms"] = t.aMedian * 1e3;
        // Input pixels, not output: 1920 x 1080 is 2.0736 MP, so 0.01 s gives about 207.
        state.counters[name + "_MP/s"] = double{kW} * kH / 1e6 / t.aMedian;
        state.counters[name + "_MB/s"] = ours->written / 1e6 / t.aMedian;
        state.counters[name + "_compressor_ms"] = t.bMedian * 1e3;
        state.counters[name + "_ratio"] = t.ratioMedian;
        state.counters[name + "_ratio_min"] = t.ratioLow;
        state.counters[name + "_ratio_max"] = t.ratioHigh;
    }
    // tjCompress2 at the quality whose size is nearest to the picture's.
    tjhandle h = tjInitCompress();
    // With a null buffer and no flags, tjCompress2 allocates the output and enlarges it as needed;
    // tjFree releases it at the end.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    int best = 0;
    // Negative means nothing tried yet, since a real gap is at least 0.
    long bestGap = -1;
    // For a picture of 400,000 bytes, 380,000 at quality 70 and 410,000 at 75 leave gaps of 20,000
    // and 10,000, so 75 wins. On a tie the lower quality stays.
    for (int q = 5; q <= 100; q += 5) {
        // Pitch 0 means tightly packed rows, here 1920 x 4 = 7680 bytes.
        if (tjCompress2(h, frame.pixels.data(), kW, 0, kH, TJPF_ARGB, &out, &size, TJSAMP_420, q, 0) != 0)
            break;
        // Both sizes are unsigned; without the casts a smaller JPEG would wrap to a huge
        // difference.
        const long gap = std::labs(static_cast<long>(size) - static_cast<long>(pict.written));
        if (bestGap < 0 || gap < bestGap) {
            bestGap = gap;
            best = q;
        }
    }
    // Timed on its own, not in alternation with the exports as `alone` is.
    const double tj = CpuSecondsPerCall(20, [&] {
        return tjCompress2(h, frame.pixels.data(), kW, 0, kH, TJPF_ARGB, &out, &size, TJSAMP_420, best, 0) ==
               0;
    });
    tjFree(out);
    tjDestroy(h);
    state.counters["tj_quality"] = best;
    state.counters["tj_ms"] = tj * 1e3;
    CloseComponent(instance);
    DisposeHandle(desc);
}
BENCHMARK(BM_JpegCompressor1080p)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
