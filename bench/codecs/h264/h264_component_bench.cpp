// The H.264 decompressor component at 1080p: 40-frame movies without the loop filter, CABAC and CAVLC with
// B pictures (made by ffmpeg's libx264 at the first run into the machine's temporary folder), played through
// a decompression session into '2vuy' pixel buffers (the frames drawn on the video decode task, the
// decoder on the pool's threads), beside the bare decoder library driven directly into a '2vuy' buffer
// with the same threads, and beside `ffmpeg -threads 1 -benchmark -pix_fmt uyvy422` on the same file.
//   BM_Component2vuy/STREAM: fps over this process's CPU time; ratio = ffmpeg's user time over ours
//     (target 0.75 or more); overhead = the component's CPU time over the bare library's, minus 1
//     (target below 0.10); library_fps the bare library's.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "codecs/h264/bitstream/nalu_locate.h"
#include "codecs/h264/component/avc_config.h"
#include "codecs/h264/component/library_interface.h"
#include "host/bedrock/bknumber.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/icm/decompression_session.h"
#include "host/icm/image_description.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"
#include "host/pixelbuffer/pixel_buffer.h"

namespace {

// A movie taken apart into memory: its samples in decode order and the bytes of its image
// description. These are copies, so they stay valid after the movie is disposed of, and ok is set
// only when the whole movie was read.
struct BenchFile {
    std::string path;
    std::vector<std::vector<uint8_t>> samples;
    std::vector<uint8_t> desc;
    int width = 0, height = 0;
    bool ok = false;
};

// Makes the movie file if it is not there yet, reads it once and keeps the result for the process.
// The returned reference stays valid because map entries do not move. A failed read is kept too,
// so a later call with the same name returns it with ok false rather than trying again.
const BenchFile& BenchMovie(const std::string& name) {
    static std::map<std::string, BenchFile> movies;
    auto it = movies.find(name);
    if (it != movies.end()) return it->second;
    BenchFile m;
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "vistrel_bench_h264_component";
    std::filesystem::create_directories(dir);
    m.path = (dir / (name + ".mov")).string();
    if (!std::filesystem::exists(m.path)) {
        // CABAC is the encoder's default at this preset, so only the "cavlc" movie needs an option
        // to switch it off.
        const std::string params = std::string(name == "cavlc" ? "cabac=0:" : "") +
                                   "no-deblock=1:bframes=2:ref=3:keyint=20:scenecut=0";
        // ffmpeg writes to a .tmp name that is renamed only on success, so a broken run leaves
        // nothing that the exists test above would accept later. The -f mov is needed because that
        // name no longer tells ffmpeg the format.
        RunForOutput(
            "ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v 40 "
            "-vf noise=alls=10:allf=t+u -pix_fmt yuv420p -c:v libx264 -preset fast -crf 23 "
            "-x264-params " +
            params + " -f mov '" + m.path + ".tmp' && mv '" + m.path + ".tmp' '" + m.path + "'");
    }
    if (VistrelInitialize() != kErrNone) return movies.emplace(name, std::move(m)).first->second;
    // The entry goes into the map before it is filled; an early return below leaves it there with
    // ok still false.
    BenchFile* out = &movies.emplace(name, std::move(m)).first->second;
    ::Movie movie = nullptr;
    if (VYNewMovieFromPath(&movie, out->path.c_str(), 0) != kErrNone) return *out;
    Track track = GetMovieIndTrackType(movie, 1, FourCC("vide"));
    Media media = track != nullptr ? GetTrackMedia(track) : nullptr;
    Handle desc = NewHandle(0), data = NewHandle(0);
    if (media != nullptr) {
        GetMediaSampleDescription(media, 1, desc);
        out->desc.assign(reinterpret_cast<uint8_t*>(*desc),
                         reinterpret_cast<uint8_t*>(*desc) + GetHandleSize(desc));
        ComponentInstance handler = GetMediaHandler(media);
        const TimeValue64 end = GetMediaDuration64(media);
        // Walks the media by time: the next request starts where the sample just found ends (at +
        // duration). A duration of zero or less would repeat the same time for ever, so it ends
        // the walk, as an error does.
        for (TimeValue64 t = 0; t < end;) {
            SInt32 index = 0, count = 0;
            SInt64 size = 0;
            TimeValue64 at = 0, duration = 0, offset = 0;
            if (MediaGetSampleBAsHandle(handler, &t, &at, nullptr, &index, data, 0, &size, 1, &count, nullptr,
                                        &duration, &offset) != kErrNone ||
                duration <= 0)
                break;
            // The same handle receives each sample, so the bytes are copied out before the next
            // call.
            out->samples.emplace_back(reinterpret_cast<uint8_t*>(*data),
                                      reinterpret_cast<uint8_t*>(*data) + size);
            t = at + duration;
        }
        ImageDescriptionFields f{};
        if (GetImageDescriptionFields(desc, &f) == kErrNone) {
            out->width = f.width;
            out->height = f.height;
        }
    }
    DisposeHandle(data);
    DisposeHandle(desc);
    DisposeMovie(movie);
    // A walk that broke off early has fewer than the 40 frames asked of ffmpeg, and an unreadable
    // description leaves the width at 0; both fail here.
    out->ok = out->samples.size() == 40 && out->width == 1920;
    return *out;
}

// Collects what the session reports through its tracking callback. The fields are guarded by the
// lock, as the callback can run on another thread than the one that pushes the samples.
struct Emitted {
    std::mutex lock;
    std::condition_variable done;
    int frames = 0;
    VYStatus failure = kErrNone;
    static void Proc(void* refCon, VYStatus status, ICMDecompressionTrackingFlags flags, FWPixelBufferRef,
                     TimeValue64, TimeValue64, ICMValidTimeFlags, void*, void*) {
        auto* e = static_cast<Emitted*>(refCon);
        std::lock_guard<std::mutex> hold(e->lock);
        if (status != kErrNone) e->failure = status;
        // A call may report something other than an emitted frame, so the flag is tested before
        // counting.
        if (flags & kVYDecodeTrackEmitted) ++e->frames;
        e->done.notify_all();
    }
};

// CPU seconds of one session run into '2vuy' buffers; -1 on a failure.
double ComponentSeconds(const BenchFile& m) {
    Handle desc = NewHandle(static_cast<Size>(m.desc.size()));
    std::memcpy(*desc, m.desc.data(), m.desc.size());
    BKMutableDictionaryRef attrs = BKDictionaryCreateMutable(nullptr, 0);
    // Drops its own reference once the number is in the dictionary, which leaves the dictionary as
    // the owner.
    auto put = [&](BKStringRef key, int32_t v) {
        BKNumberRef n = BKNumberCreate(nullptr, kBKNumberSInt32Type, &v);
        BKDictionarySetValue(attrs, key, n);
        BKRelease(n);
    };
    put(kFWPixelBufferPixelFormatTypeKey, static_cast<int32_t>(FourCC("2vuy")));
    put(kFWPixelBufferWidthKey, m.width);
    put(kFWPixelBufferHeightKey, m.height);
    // The session gets the address of this object, so it has to outlive the session, which is
    // released further down before the function returns.
    Emitted e;
    const ICMDecompressionTrackingCallbackRecord record{Emitted::Proc, &e};
    ICMDecompressionSessionRef session = nullptr;
    // The clock covers making the session, decoding, flushing and releasing, so set-up and
    // tear-down count as well. It is CPU time of the process, which includes the decoder's worker
    // threads.
    const double start = ProcessCpuSeconds();
    VYStatus err = ICMDecompressionSessionCreate(nullptr, desc, nullptr, attrs, &record, &session);
    for (size_t i = 0; err == kErrNone && i < m.samples.size(); ++i)
        err = ICMDecompressionSessionDecodeFrame(session, m.samples[i].data(), m.samples[i].size(), nullptr,
                                                 nullptr, nullptr);
    if (session != nullptr) {
        // The flush and release come before the clock is read and the frames are counted, so that
        // work still queued is not left out.
        ICMDecompressionSessionFlush(session);
        ICMDecompressionSessionRelease(session);
    }
    const double seconds = ProcessCpuSeconds() - start;
    BKRelease(attrs);
    DisposeHandle(desc);
    std::lock_guard<std::mutex> hold(e.lock);
    // A run counts only if no call and no callback failed and exactly one frame was emitted per
    // sample; a dropped frame would otherwise make the run look faster.
    return err == kErrNone && e.failure == kErrNone && e.frames == int(m.samples.size()) ? seconds : -1;
}

// CPU seconds of the bare library over the same samples: made from the 'avcC', each sample decoded and
// drawn into one '2vuy' buffer.
double LibrarySeconds(const BenchFile& m) {
    Handle desc = NewHandle(static_cast<Size>(m.desc.size()));
    std::memcpy(*desc, m.desc.data(), m.desc.size());
    Handle avcC = nullptr;
    const bool have = GetImageDescriptionExtension(desc, &avcC, FourCC("avcC"), 1) == kErrNone;
    DisposeHandle(desc);
    if (!have) return -1;
    std::vector<uint8_t> sps(h264::kAVCSpsBufferBytes), pps(h264::kAVCPpsBufferBytes);
    uint32_t spsLengths[h264::kAVCMaxSps], ppsLengths[h264::kAVCMaxPps];
    int32_t lengthSize = 0, spsCount = 0, ppsCount = 0;
    const int read = h264::JVTLibCompDecodeAVCDecoderConfigurationRecord(
        reinterpret_cast<const uint8_t*>(*avcC), static_cast<int32_t>(GetHandleSize(avcC)), &lengthSize,
        sps.data(), spsLengths, &spsCount, pps.data(), ppsLengths, &ppsCount, nullptr);
    DisposeHandle(avcC);
    // The samples are passed on below with the four-byte length layout, so a stream with another
    // length size is refused.
    if (read != 0 || lengthSize != 4) return -1;
    h264::ThreadingOptions threading{};
    threading.words[8] = 1;
    threading.words[9] = 2;
    threading.words[10] = 0xFFFFFFFFu;
    // Starts before the decoder is made and is read after it is disposed of, to match the span
    // timed in ComponentSeconds.
    const double start = ProcessCpuSeconds();
    h264::InstanceDecoStruct* lib = nullptr;
    if (h264::JVTLibDecoNew(&lib, sps.data(), spsLengths, spsCount, pps.data(), ppsLengths, ppsCount, 0,
                            &threading, 0, 0) != 0)
        return -1;
    // '2vuy' takes two bytes per pixel, so 1920x1080 needs 1920 * 2 * 1080 = 4,147,200 bytes. Each
    // picture is drawn over the one before.
    std::vector<uint8_t> out(size_t(m.width) * 2 * m.height);
    std::vector<uint8_t> copy;
    bool ok = true;
    for (size_t i = 0; ok && i < m.samples.size(); ++i) {
        // The decoder gets a writable pointer, so it works on a copy and the cached samples stay
        // the same for the next run. The copying is part of the measured time.
        copy = m.samples[i];
        h264::PixelData pd{};
        pd.destination = out.data();
        pd.rowBytes = m.width * 2;
        pd.pixelFormat = h264::kPixelFormat2vuy;
        int32_t got = 0;
        // Sample IDs start at 1. The call has to succeed and set got to 1 for each sample; the
        // first one that does not ends the loop and makes the result -1.
        ok = h264::JVTLibDecodeAndDrawPicture(int32_t(i + 1), h264::kNALULayoutLength4, int32_t(copy.size()),
                                              nullptr, copy.data(), lib, &pd, &got, 1, 0, nullptr, 0) == 0 &&
             got == 1;
    }
    h264::JVTLibDecoDispose(lib);
    const double seconds = ProcessCpuSeconds() - start;
    return ok ? seconds : -1;
}

// Times the component in the benchmark loop, then the bare library and ffmpeg outside it, and
// derives the counters from the best time of the component and of the library.
void BM_Component2vuy(benchmark::State& state, const std::string& name) {
    const BenchFile& m = BenchMovie(name);
    if (!m.ok) {
        state.SkipWithError("the 1080p movie could not be made or read (ffmpeg with libx264 needed)");
        return;
    }
    double best = 0;
    for (auto _ : state) {
        const double t = ComponentSeconds(m);
        if (t < 0) {
            state.SkipWithError("decode failed");
            return;
        }
        // Zero stands for no time yet. The quickest run is kept, as it is the one least disturbed
        // by other work on the machine.
        if (best == 0 || t < best) best = t;
    }
    double bare = 0;
    for (int r = 0; r < 3; ++r) {
        const double t = LibrarySeconds(m);
        // A failed run returns -1 and is passed over. If all three fail, bare stays 0 and the
        // library's counters are left out.
        if (t > 0 && (bare == 0 || t < bare)) bare = t;
    }
    const double frames = static_cast<double>(m.samples.size());
    const double ffmpeg = FfmpegUserSeconds("-threads 1 -i '" + m.path + "' -pix_fmt uyvy422", 3);
    state.counters["frames"] = frames;
    state.counters["fps"] = best > 0 ? frames / best : 0;
    if (bare > 0) {
        state.counters["library_fps"] = frames / bare;
        // With a best of 0.50 s for the component and 0.48 s for the library this is 0.50 / 0.48 -
        // 1, about 0.04, or 4% on top.
        state.counters["overhead"] = best / bare - 1;
    }
    if (ffmpeg > 0 && best > 0) {
        state.counters["ffmpeg_fps"] = frames / ffmpeg;
        // Times are divided the other way round than speeds: 0.40 s for ffmpeg over 0.50 s for the
        // component gives 0.8, so above 1 the component is the faster.
        state.counters["ratio"] = ffmpeg / best;
    }
}

// The initializer registers both benchmarks before main runs. The movies are not made at that
// point but when a benchmark first asks for one, so filtering a benchmark out also avoids its
// encode. The count is fixed at three iterations, each a whole session over the 40 frames.
const bool registered = [] {
    for (const char* name : {"cabac", "cavlc"})
        benchmark::RegisterBenchmark((std::string("BM_Component2vuy/") + name).c_str(), BM_Component2vuy,
                                     std::string(name))
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace
