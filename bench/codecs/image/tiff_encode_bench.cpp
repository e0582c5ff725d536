// The TIFF compressor beside libtiff writing the same strips to memory (TIFFClientOpen, TIFFWriteEncodedStrip
// with rows already in the file's form): a 1920x1080 picture as RGB and as RGBA, uncompressed and PackBits,
// into one buffer and through a flush procedure with a 64 KB buffer (ours from 32-bit ARGB rows, which it
// converts). Each benchmark reports MB/s of samples written; the Exif directory call is timed per call.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int kWidth = 1920, kHeight = 1080;

struct Case {
    const char* name;
    int samples;  // 3: RGB, 4: RGBA
    // The value of the TIFF Compression tag: 1 for none, 32773 for PackBits.
    uint32_t compression;
    // Read only by BM_Ours, where it selects the 64 KB buffer with the flush procedure in place of
    // one buffer for the whole output.
    bool flush;
};
// The benchmarks are registered with pointers to these entries, so the table has to live as long
// as the program.
const Case kCases[] = {
    {"rgb_none", 3, 1, false},          {"rgb_none_flush", 3, 1, true},
    {"rgb_packbits", 3, 32773, false},  {"rgb_packbits_flush", 3, 32773, true},
    {"rgba_none", 4, 1, false},         {"rgba_none_flush", 4, 1, true},
    {"rgba_packbits", 4, 32773, false}, {"rgba_packbits_flush", 4, 32773, true},
};

// testsrc2 as 32-bit ARGB rows, made by ffmpeg once.
const Bytes& ARGB() {
    // Runs once, on first use. If ffmpeg fails the result has the wrong size, which both
    // benchmarks check before they touch the pixels.
    static const Bytes pixels = [] {
        const std::string out = RunForOutput(
            "ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc2=size=1920x1080 -frames:v 1 -f rawvideo "
            "-pix_fmt argb -");
        return Bytes(out.begin(), out.end());
    }();
    return pixels;
}

// The same pixels as the file holds them: R, G, B (and A).
Bytes Samples(int samples) {
    const Bytes& argb = ARGB();
    Bytes out;
    out.reserve(argb.size() / 4 * samples);
    // The bound stops before an incomplete last pixel. Alpha moves from the front to the back:
    // 255, 10, 20, 30 becomes 10, 20, 30 for RGB and 10, 20, 30, 255 for RGBA.
    for (size_t i = 0; i + 3 < argb.size(); i += 4) {
        out.insert(out.end(), {argb[i + 1], argb[i + 2], argb[i + 3]});
        if (samples == 4) out.push_back(argb[i]);
    }
    return out;
}

// Receives what the compressor flushes; at is the write position and may lie beyond the end of
// file after a skip.
struct Output {
    Bytes file;
    size_t at = 0;
};
VYStatus Flush(Ptr data, int32_t count, RefConType refCon) {
    auto* o = reinterpret_cast<Output*>(refCon);
    // A call without data only moves the position forward by count. The bytes passed over are not
    // written here.
    if (!data) {
        o->at += count;
        return kErrNone;
    }
    // Grows only when the write reaches past the end, and resize fills any skipped gap with zeros.
    // At position 100 with 50 bytes to write, a file of 120 grows to 150.
    if (o->file.size() < o->at + count) o->file.resize(o->at + count);
    std::memcpy(o->file.data() + o->at, data, static_cast<size_t>(count));
    o->at += count;
    return kErrNone;
}

// The rate counts samples before compression, 6.2208 MB a picture for RGB and 8.2944 for RGBA, so
// PackBits and uncompressed runs can be compared directly. The counter kind multiplies by the
// iterations and divides by the time.
void SetRate(benchmark::State& state, int samples) {
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(kWidth) * kHeight * samples / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Ours(benchmark::State& state, const Case* c) {
    VistrelInitialize();
    const Bytes& argb = ARGB();
    if (argb.size() != size_t{kWidth} * kHeight * 4) {
        state.SkipWithError("ffmpeg could not make the picture");
        return;
    }
    ComponentInstance ci = nullptr;
    OpenADefaultComponent(FourCC("imco"), FourCC("tiff"), &ci);
    VYAtomContainer settings = nullptr;
    VYNewAtomContainer(&settings);
    uint8_t v[4];
    // The setting is stored big-endian whatever the machine: 32773 is 0x8005 and becomes 00 00 80
    // 05.
    StoreBE32(v, c->compression);
    VYInsertChild(settings, kParentAtomIsContainer, FourCC("tifc"), 1, 0, 4, v, nullptr);
    ImageCodecSetSettings(ci, settings);
    VYDisposeAtomContainer(settings);
    ImageDescriptionFields f{};
    f.cType = FourCC("tiff");
    f.width = kWidth;
    f.height = kHeight;
    // Resolutions are 16.16 fixed point, so this is 72.0 dots per inch.
    f.hRes = f.vRes = 72 << 16;
    f.depth = static_cast<int16_t>(c->samples == 3 ? 24 : 32);
    f.clutID = -1;
    f.frameCount = 1;
    ImageDescriptionHandle desc = nullptr;
    NewImageDescription(f, &desc);
    PixMap src{};
    src.baseAddr = reinterpret_cast<Ptr>(const_cast<uint8_t*>(argb.data()));
    src.rowBytes = kWidth * 4;
    src.bounds = {0, 0, kHeight, kWidth};
    src.pixelSize = 32;
    src.pixelFormat = 32;
    // A handle is a pointer to a pointer, so the address of this local serves as one without
    // allocating anything. It must stay in scope for the call below.
    PixMapPtr srcPtr = &src;
    int32_t max = 0;
    ImageCodecGetMaxCompressionSize(ci, &srcPtr, &src.bounds, f.depth, 512, &max);
    // With flushing the compressor has to empty this buffer many times for a picture; without it
    // the buffer must hold the largest possible output.
    Bytes buffer(c->flush ? 65536 : static_cast<size_t>(max));
    Output out;
    // Reserving the upper bound up front keeps the growth in Flush from reallocating while the
    // clock runs.
    out.file.reserve(static_cast<size_t>(max));
    CodecCapabilities caps{};
    CodecCompressParams p{};
    p.imageDescription = desc;
    p.capabilities = &caps;
    p.srcPixMap = src;
    // Done once before the loop, so the rate covers only the band calls.
    ImageCodecPreCompress(ci, &p);
    p.data = reinterpret_cast<Ptr>(buffer.data());
    p.bufferSize = static_cast<int32_t>(buffer.size());
    // Left zeroed otherwise, which means no flush procedure.
    if (c->flush) p.flushProcRecord = {Flush, reinterpret_cast<RefConType>(&out)};
    p.startLine = 0;
    p.stopLine = kHeight;
    for (auto _ : state) {
        // Rewinds the output so that each picture overwrites the one before. The vector keeps its
        // size, so Flush normally has to grow it only in the first iteration.
        out.at = 0;
        p.conditionFlags = kCodecConditionFirstFrame | kCodecConditionFirstBand | kCodecConditionLastBand;
        const VYStatus err = ImageCodecBandCompress(ci, &p);
        if (err) {
            state.SkipWithError(("compressing failed: " + std::to_string(err)).c_str());
            break;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    CloseComponent(ci);
    DisposeHandle(reinterpret_cast<Handle>(desc));
    SetRate(state, c->samples);
}

// libtiff writing the file into memory.
struct Memory {
    // Borrowed from the benchmark, which still needs the bytes after libtiff has closed its side.
    Bytes* bytes;
    toff_t at = 0;
};
// The file is opened for writing from scratch, so there is nothing to hand back.
tsize_t ReadProc(thandle_t, tdata_t, tsize_t) {
    return 0;
}
tsize_t WriteProc(thandle_t h, tdata_t buf, tsize_t size) {
    auto* m = static_cast<Memory*>(h);
    // libtiff also goes back to fill in offsets it wrote earlier, so a write may fall inside the
    // existing bytes and the file grows only when the end is passed.
    if (m->bytes->size() < m->at + size) m->bytes->resize(m->at + size);
    std::memcpy(m->bytes->data() + m->at, buf, static_cast<size_t>(size));
    m->at += size;
    return size;
}
toff_t SeekProc(thandle_t h, toff_t off, int whence) {
    auto* m = static_cast<Memory*>(h);
    // A seek beyond the end changes only the position; the bytes appear when WriteProc next writes
    // there. Anything other than SEEK_SET and SEEK_CUR counts from the end.
    m->at = whence == SEEK_SET ? off : whence == SEEK_CUR ? m->at + off : m->bytes->size() + off;
    return m->at;
}
int CloseProc(thandle_t) {
    return 0;
}
toff_t SizeProc(thandle_t h) {
    return static_cast<Memory*>(h)->bytes->size();
}

void BM_LibTIFF(benchmark::State& state, const Case* c) {
    if (ARGB().size() != size_t{kWidth} * kHeight * 4) {
        state.SkipWithError("ffmpeg could not make the picture");
        return;
    }
    // Converted before the loop, so libtiff's time does not include the change from ARGB, while
    // ours does.
    const Bytes samples = Samples(c->samples);
    const int rowBytes = kWidth * c->samples;
    // Aims at strips of about 8 KB but never less than one row. An RGB row is 5760 bytes and an
    // RGBA row 7680, so both come out at one row per strip, 1080 strips in all.
    const int rowsPerStrip = std::max(1, 8192 / rowBytes);
    Bytes file;
    file.reserve(samples.size() * 2);
    TIFFSetWarningHandler(nullptr);
    for (auto _ : state) {
        // Clearing keeps the reserved capacity, so later iterations do not pay for allocating the
        // file again.
        file.clear();
        Memory m{&file};
        // The m in the mode turns off memory mapping, which is why the two mapping procedures can
        // be null.
        TIFF* t = TIFFClientOpen("bench", "wm", &m, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc,
                                 nullptr, nullptr);
        // The layout has to be complete before the first strip is written, because libtiff fixes
        // it at that point.
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kWidth);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, kHeight);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, c->samples);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_COMPRESSION, c->compression == 1 ? COMPRESSION_NONE : COMPRESSION_PACKBITS);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
        if (c->samples == 4) {
            // RGB accounts for three samples, so the fourth has to be declared; here it is alpha
            // that the colours are not multiplied by.
            const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
            TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
        }
        for (int top = 0, strip = 0; top < kHeight; top += rowsPerStrip, ++strip) {
            // The last strip may be shorter when the height is not a multiple of the strip's rows.
            const int rows = std::min(rowsPerStrip, kHeight - top);
            TIFFWriteEncodedStrip(t, static_cast<uint32_t>(strip),
                                  const_cast<uint8_t*>(samples.data()) + static_cast<size_t>(top) * rowBytes,
                                  static_cast<tmsize_t>(rows) * rowBytes);
        }
        // Closing writes the directory, so it belongs in the timed part, and it has to happen
        // while m is still in scope since the callbacks use it.
        TIFFClose(t);
        benchmark::DoNotOptimize(file.data());
    }
    SetRate(state, c->samples);
}

// The Exif directory call with metadata of a camera and a JPEG thumbnail.
void BM_ExifDirectory(benchmark::State& state) {
    VistrelInitialize();
    ComponentInstance ci = nullptr;
    OpenADefaultComponent(FourCC("imco"), FourCC("tiff"), &ci);
    UserData ud = nullptr;
    NewUserData(&ud);
    const uint8_t exposure[8] = {0, 0, 0, 1, 0, 0, 0, 125};
    const uint8_t iso[2] = {1, 144};
    const uint8_t latitude[24] = {0, 0, 0, 48, 0, 0, 0, 1, 0, 0, 0, 51, 0, 0, 0, 1, 0, 0, 0, 24, 0, 0, 0, 1};
    // The type carries two letters in its upper half and the tag number in its lower half:
    // 0x6578829A is 'e', 'x' and tag 0x829A.
    SetUserDataItem(ud, exposure, 8, 0x6578829A, 1);   // 'e' 'x' ExposureTime
    SetUserDataItem(ud, iso, 2, 0x65788827, 1);        // 'e' 'x' ISOSpeedRatings
    SetUserDataItem(ud, latitude, 24, 0x67700002, 1);  // 'g' 'p' GPSLatitude
    // Starts empty and is filled with the flattened items, after which the user data itself is no
    // longer needed.
    Handle flat = NewHandle(0);
    PutUserDataIntoHandle(ud, flat);
    DisposeUserData(ud);
    VYAtomContainer settings = nullptr;
    VYNewAtomContainer(&settings);
    const uint8_t on = 1;
    uint8_t kind[4] = {0, 0, 0, 1};
    const Bytes jpeg(6000, 0x55);
    // The insert below is given the bare pointer *flat, and memory allocated during that call
    // could move an unlocked block. The handle is disposed of only after the settings have been
    // passed on.
    HLock(flat);
    VYInsertChild(settings, kParentAtomIsContainer, FourCC("exif"), 1, 0, 1, &on, nullptr);
    VYInsertChild(settings, kParentAtomIsContainer, FourCC("meta"), 1, 0,
                  static_cast<int32_t>(GetHandleSize(flat)), *flat, nullptr);
    VYInsertChild(settings, kParentAtomIsContainer, FourCC("jpti"), 1, 0, 4, kind, nullptr);
    VYInsertChild(settings, kParentAtomIsContainer, FourCC("jpth"), 1, 0, static_cast<int32_t>(jpeg.size()),
                  jpeg.data(), nullptr);
    ImageCodecSetSettings(ci, settings);
    VYDisposeAtomContainer(settings);
    DisposeHandle(flat);
    ImageDescriptionFields f{};
    f.cType = FourCC("jpeg");
    f.width = f.height = 100;
    f.hRes = f.vRes = 72 << 16;
    f.depth = 24;
    f.clutID = -1;
    ImageDescriptionHandle desc = nullptr;
    NewImageDescription(f, &desc);
    for (auto _ : state) {
        // Every successful call hands back a block that the caller owns, so it is released inside
        // the loop and the measured time includes that.
        Handle block = nullptr;
        if (VYTIFFBuildExifDirectory(ci, desc, &block) != kErrNone) {
            state.SkipWithError("the Exif directory call failed");
            break;
        }
        DisposeHandle(block);
    }
    DisposeHandle(reinterpret_cast<Handle>(desc));
    CloseComponent(ci);
}

// The initializer runs before main, which is how these benchmarks get registered without a
// BENCHMARK macro; the value itself carries no information.
const bool kRegistered = [] {
    for (const Case& c : kCases) {
        benchmark::RegisterBenchmark((std::string("TIFFEncode/ours/") + c.name).c_str(), BM_Ours, &c)
            ->Unit(benchmark::kMillisecond);
        // BM_LibTIFF does not look at the flush field, so a case and its _flush twin do the same
        // work here and serve as the baseline for each of ours.
        benchmark::RegisterBenchmark((std::string("TIFFEncode/libtiff/") + c.name).c_str(), BM_LibTIFF, &c)
            ->Unit(benchmark::kMillisecond);
    }
    // Reported in microseconds, as one call handles a small block of metadata and not a picture.
    benchmark::RegisterBenchmark("TIFFEncode/exif_directory", BM_ExifDirectory)
        ->Unit(benchmark::kMicrosecond);
    return true;
}();

}  // namespace
