// The video export engine over a 1080p 'raw ' movie (ffmpeg's testsrc2, 10 frames, made in TMPDIR and
// removed after), each side in turns (VISTREL_BENCH_ROUNDS rounds, 5 by default):
//  - the copy path ('trnc', the source's own codec) into a movie file, beside ffmpeg's single-thread
//    stream copy of the same movie (`-threads 1 -benchmark -i F -c copy`, its wall-clock time, into the
//    null muxer: ffmpeg's side writes no file); goal at least 0.8x;
//  - recompression to 'jpeg' through the engine (the frames wrapped, compressed by 'scdi'/'imag' and
//    written), beside the same compressor's CompressSequenceFrame over worlds on the same frames; goal at
//    least 0.9x;
//  - the same recompression beside ffmpeg's single-thread MJPEG encode (`-c:v mjpeg`), reported.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "export/engine/output_track.h"
#include "export/sources/source_movie.h"
#include "export/sources/source_video.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/icm/compression_sequence.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_storage.h"

namespace {

// Generates a movie with ffmpeg, opens it, and times whole exports of it against a rival working
// on the same movie or frames. Both benchmarks fill one Source, whose address is the refCon that
// the engine's data and property callbacks cast back, so the settings stored there after opening
// choose between copying and recompressing. ExportOnce drives the engine by hand: start, start
// pass, output until the data ends, stop pass, stop. A timed side reports failure as a negative
// time. The bundle has to be initialized before a movie is opened.
std::string Scratch(const char* name) {
    return BenchScratchPath("engine-bench", name);
}

// The generator makes this many frames and ExportOnce demands exactly as many back; the per-frame
// times divide by it too.
constexpr int kFrames = 10;

struct Settings {
    OSType codec;
    bool transcode;
};

// Owns the movie and the data record made from it. Its address goes into the output track as
// refCon, so it has to stay alive and in place for the whole export.
struct Source {
    Movie movie = nullptr;
    SMGetDataRef* record = nullptr;
    Settings settings{};
    // Also runs after an Open that stopped halfway, when one or both members may still be null.
    // The record goes first because it was created on the movie.
    ~Source() {
        SMGetDataRefDispose(record);
        DisposeMovie(movie);
    }
    // Stops at the first step that fails and returns false; whatever was already made is left to
    // the destructor.
    bool Open(const std::string& path) {
        if (VYNewMovieFromPath(&movie, path.c_str(), kNewMovieActive) != kErrNone) return false;
        Track video = GetMovieIndTrackType(movie, 1, FourCC("vide"));
        return video != nullptr &&
               SMGetDataRefCreate(FourCC("vide"), movie, video, nullptr, nullptr, &record) == kErrNone &&
               SMGetDataRefSetupBufferAndDescription(record) == kErrNone &&
               SMGetDataRefSetupTime(record, 0, GetMovieDuration(movie)) == kErrNone &&
               SMGetDataRefUpdateTimeScale(record, GetMovieTimeScale(movie), 0, 0) == kErrNone;
    }
};

// The type behind value depends on the property: a whole SCSpatialSettings for 'sptl', a single
// byte for 'trnc'. Any other property gets kErrParam and value stays untouched.
VYStatus Properties(void* refCon, SInt32, OSType property, void* value) {
    const Settings& s = static_cast<Source*>(refCon)->settings;
    if (property == FourCC("sptl")) {
        SCSpatialSettings sp{};
        sp.codecType = s.codec;
        // 32 bits matches the ARGB source frames on the copy path; 24 is the depth CompressorAlone
        // also asks for with 'jpeg'.
        sp.depth = s.codec == FourCC("raw ") ? 32 : 24;
        sp.spatialQuality = kCodecNormalQuality;
        std::memcpy(value, &sp, sizeof sp);
        return kErrNone;
    }
    if (property == FourCC("trnc")) {
        *static_cast<UInt8*>(value) = s.transcode ? 1 : 0;
        return kErrNone;
    }
    return kErrParam;
}
VYStatus Data(void* refCon, SourceDataRequest* r) {
    return videoTrackGetData(static_cast<Source*>(refCon)->record, r);
}

// One export of the source into `out`, as the export driver runs it; its seconds, or -1.
double ExportOnce(Source& source, const std::string& out) {
    Handle ref = nullptr;
    if (VYNewFileURLDataRef(out.c_str(), &ref) != kErrNone) return -1;
    Movie movie = nullptr;
    DataHandler dh = nullptr;
    const VYStatus made =
        CreateMovieStorage(ref, FourCC("url "), 0, 0, kCreateMovieStorageDeleteCurrent, &dh, &movie);
    // Freed before the status is checked, so the failing route releases it too.
    DisposeHandle(ref);
    if (made != kErrNone) return -1;
    NuOutputTrack t{};
    std::memset(&t, 0, sizeof t);
    t.trackType = FourCC("vide");
    t.trackID = 1;
    t.isVideo = 1;
    t.outputMovie = movie;
    t.getDataProc = Data;
    t.getPropertyProc = Properties;
    t.refCon = &source;
    t.sourceTimeScale = source.record->timeScale;
    wide position{};
    // Output starts at the size the new file already has; the same variable then goes by address
    // to each output call and to the final stop.
    rGetFileSize64(dh, &position);
    // The clock takes in the pass, the final stop and adding the movie to its storage, but not
    // creating the file or the teardown.
    const auto start = std::chrono::steady_clock::now();
    NuStartVideo(&t, nullptr, nullptr);
    NuStartVideoPass(&t, true);
    int frames = 0;
    VYStatus err = kErrNone;
    // Each kErrNone counts as one frame and the first other status ends the loop. A normal run
    // leaves frames at 10 and err at kErrEOF.
    while ((err = NuOutputVideo(&t, 0, dh, &position)) == kErrNone)
        ++frames;
    NuStopVideoPass(&t, true);
    // The && order matters: the track is stopped, and then the movie stored, only if the loop
    // ended as expected. A run of 9 frames counts as a failure, not as a fast export.
    const bool ok = err == kErrEOF && frames == kFrames && NuStopVideo(&t, -1, dh, &position) == kErrNone &&
                    AddMovieToStorage(movie, dh) == kErrNone;
    const double seconds = SecondsSince(start);
    NuEmptyOutputTrack(&t);
    CloseMovieStorage(dh);
    DisposeMovie(movie);
    std::remove(out.c_str());
    return ok ? seconds : -1;
}

// The argb layout gives 4 bytes a pixel, which the 32-bit depth in Properties and the worlds in
// CompressorAlone rely on.
bool MakeSource(const std::string& path) {
    return std::system(("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=10 "
                        "-frames:v " +
                        std::to_string(kFrames) + " -c:v rawvideo -pix_fmt argb " + path)
                           .c_str()) == 0;
}

void BM_CopyPath(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("no bundle");
    const std::string path = Scratch("raw1080.mov"), out = Scratch("copy.mov");
    if (!MakeSource(path)) return state.SkipWithError("no ffmpeg");
    Source source;
    if (!source.Open(path)) return state.SkipWithError("no movie");
    source.settings = {FourCC("raw "), true};
    // A stream copy spends its time reading and writing, not in user time: ffmpeg's side is its own
    // wall-clock time (rtime) of the copy into the null muxer.
    PairedTimes t;
    for (auto _ : state)
        t = TimePairs(
            BenchRounds(5), [&] { return ExportOnce(source, out); },
            [&] {
                const double s = FfmpegRealSeconds("-threads 1 -i " + path + " -c copy");
                return s > 0 ? s : -1.0;
            });
    // SkipWithError marks the run but doesn't leave the function, so the source movie is still
    // removed below.
    if (!t.ok) state.SkipWithError("a side failed");
    // Both sides return the time of the whole movie, so the pixels are those of all frames: 1920 x
    // 1080 x 10 = 20,736,000.
    ReportPairs(state, t, "ffmpeg_copy", 1920.0 * 1080.0 * kFrames);
    std::remove(path.c_str());
}
BENCHMARK(BM_CopyPath)->Iterations(1)->Unit(benchmark::kMillisecond);

// The compressor alone: CompressSequenceFrame over worlds wrapping the same frames' bytes.
double CompressorAlone(Source& source) {
    // The frames are read and copied up front, which keeps reading the movie out of the time
    // measured below.
    std::vector<std::vector<UInt8>> frames;
    TimeValue time = 0;
    Rect bounds{};
    for (int i = 0; i < kFrames; ++i) {
        SourceDataRequest r{};
        r.recordSize = kSourceDataRequestShortSize;
        r.sourceTimeScale = source.record->timeScale;
        r.requestedTime = time;
        if (videoTrackGetData(source.record, &r) != kErrNone) return -1;
        frames.emplace_back(reinterpret_cast<UInt8*>(r.dataPtr),
                            reinterpret_cast<UInt8*>(r.dataPtr) + r.dataSize);
        // The image description holds big-endian 16-bit values, width at byte 32 and height at 34.
        // Rect takes bottom before right, so a 1080p frame gives {0, 0, 1080, 1920}.
        bounds = Rect{0, 0, static_cast<SInt16>(LoadBES16(reinterpret_cast<UInt8*>(*r.description) + 34)),
                      static_cast<SInt16>(LoadBES16(reinterpret_cast<UInt8*>(*r.description) + 32))};
        time += r.durationPerSample;
    }
    std::vector<GWorldPtr> worlds;
    for (auto& f : frames) {
        GWorldPtr w = nullptr;
        // The world wraps the vector's bytes, so frames must outlive worlds. The row length is the
        // frame size over the height: 8,294,400 / 1080 = 7680 bytes, 4 for each of 1920 pixels.
        if (VYNewGWorldFromPtr(
                &w, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0, reinterpret_cast<Ptr>(f.data()),
                static_cast<SInt32>(f.size() / static_cast<size_t>(bounds.bottom))) != kErrNone)
            return -1;
        worlds.push_back(w);
    }
    const auto start = std::chrono::steady_clock::now();
    ImageSequence seq = 0;
    Handle desc = NewHandle(0);
    // Codec, depth and quality repeat what Properties answers for 'jpeg'; change them together or
    // the two sides no longer do the same work.
    bool ok = CompressSequenceBegin(&seq, GetGWorldPixMap(worlds[0]), nullptr, nullptr, nullptr, 24,
                                    FourCC("jpeg"), nullptr, kCodecNormalQuality, 0, 0, nullptr, 0,
                                    reinterpret_cast<ImageDescriptionHandle>(desc)) == kErrNone;
    // Room for an uncompressed 32-bit frame plus 64 KB: 8,294,400 + 65,536 = 8,359,936 bytes at
    // 1080p.
    std::vector<UInt8> buffer(static_cast<size_t>(bounds.right) * static_cast<size_t>(bounds.bottom) * 4 +
                              65536);
    // With ok in the condition, a failed begin skips the loop and a failed frame ends it.
    for (size_t i = 0; ok && i < worlds.size(); ++i) {
        int32_t size = 0;
        uint8_t similarity = 0;
        ok = CompressSequenceFrame(seq, GetGWorldPixMap(worlds[i]), nullptr, 0,
                                   reinterpret_cast<Ptr>(buffer.data()), &size, &similarity,
                                   nullptr) == kErrNone;
    }
    if (seq != 0) CDSequenceEnd(seq);
    const double seconds = SecondsSince(start);
    DisposeHandle(desc);
    for (GWorldPtr w : worlds)
        DisposeGWorld(w);
    return ok ? seconds : -1;
}

void BM_RecompressJPEG(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("no bundle");
    const std::string path = Scratch("raw1080j.mov"), out = Scratch("jpeg.mov");
    if (!MakeSource(path)) return state.SkipWithError("no ffmpeg");
    Source source;
    if (!source.Open(path)) return state.SkipWithError("no movie");
    source.settings = {FourCC("jpeg"), false};
    PairedTimes t;
    // Both sides are divided down to seconds a frame, so ReportPairs gets one frame's pixels. A
    // failure stays recognizable: -1 / 10 is still negative.
    for (auto _ : state)
        t = TimePairs(
            BenchRounds(5), [&] { return ExportOnce(source, out) / kFrames; },
            [&] { return CompressorAlone(source) / kFrames; });
    if (!t.ok) state.SkipWithError("a side failed");
    ReportPairs(state, t, "CompressSequenceFrame", 1920.0 * 1080.0);
    AgainstFfmpeg f;
    f = TimeAgainstFfmpeg(
        BenchRounds(5), [&] { return ExportOnce(source, out); }, "-threads 1 -i " + path + " -c:v mjpeg");
    // This comparison is extra: if it fails, its counters are left out and the result above
    // stands.
    if (!f.failed) {
        state.counters["ffmpeg_mjpeg_fps_median"] = f.pairs.ok ? kFrames / f.pairs.bMedian : 0;
        state.counters["ours_vs_ffmpeg_mjpeg"] = f.pairs.ratioMedian;
    }
    std::remove(path.c_str());
}
BENCHMARK(BM_RecompressJPEG)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
