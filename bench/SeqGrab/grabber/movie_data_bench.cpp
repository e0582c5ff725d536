// The grabber's movie-data writing: ten seconds of 1080p '2vuy' frames (4 147 200 bytes, 30 a second)
// and of 48 kHz stereo 16-bit sound in half-second chunks appended through SGAddExtendedMovieData into a
// capture file on the local disk, stopped and stored; beside ffmpeg copying the same frames from a raw
// file into a movie, and beside a plain pwrite loop of the same bytes (with one fsync at the end, as the
// grabber's stop flushes). All sides by wall time, in turns.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/files/aliases.h"
#include "host/interfaces/component.h"
#include "host/interfaces/media_types.h"
#include "host/interfaces/seqgrab_glue.h"
#include "host/interfaces/sgchannel_glue.h"
#include "host/movies/movie_import.h"
#include "host/movies/movies.h"

namespace {

// Times ten seconds of video and sound written through the grabber against ffmpeg copying the
// frames and against plain pwrite calls. GrabberPass opens two bench channels that copy their
// settings from gNext, feeds them frames and sound, and stops the recording. BC_WriteSamples turns
// the references the grabber kept for the video channel into a movie track. The passes return wall
// seconds or -1, and Report turns the paired medians into counters, with the processor time
// GrabberPass leaves in gLastCpuPerFrame.
constexpr int kFrames = 300;
constexpr int32_t kFrameBytes = 1920 * 1080 * 2;
constexpr int kSoundChunks = 20;
constexpr int32_t kSoundBytes = 48000 / 2 * 4;
// 1 244 160 000 bytes of video and 1 920 000 of sound, 1 246 080 000 together.
constexpr double kTotalBytes = double(kFrames) * kFrameBytes + double(kSoundChunks) * kSoundBytes;

// A channel that only answers the cycle; video channels build a '2vuy' track from their references.
struct BenchChannel {
    SeqGrabComponent grabber = nullptr;
    ComponentInstance self = nullptr;
    // Bytes a second, handed to the grabber by BC_Rate.
    int32_t rate = 0;
    bool video = false;
};
BenchChannel* gNext = nullptr;  // the record the next channel opened takes its settings from

// Copies the record gNext points to, so gNext must be set before a channel is opened. The copy
// belongs to the instance, is passed to the later handlers as their first argument, and is freed
// in BC_Close.
VYStatus BC_Open(BenchChannel*, ComponentInstance self) {
    auto* c = new (std::nothrow) BenchChannel(*gNext);
    if (!c) return kErrMemFull;
    c->self = self;
    SetComponentInstanceStorage(self, c);
    return kErrNone;
}
VYStatus BC_Close(BenchChannel* c, ComponentInstance) {
    delete c;
    return kErrNone;
}
VYStatus BC_Version(BenchChannel*) {
    return 0x00010000;
}
VYStatus BC_Init(BenchChannel* c, SeqGrabComponent g) {
    c->grabber = g;
    return kErrNone;
}
// Shared by the selectors that need no arguments and no work here: start of preview and of record,
// idle, stop and release.
VYStatus BC_Nothing(BenchChannel*) {
    return kErrNone;
}
VYStatus BC_Prepare(BenchChannel*, Boolean, Boolean) {
    return kErrNone;
}
VYStatus BC_Pause(BenchChannel*, uint8_t) {
    return kErrNone;
}
VYStatus BC_GWorld(BenchChannel*, CGrafPtr, GDHandle) {
    return kErrNone;
}
VYStatus BC_Rate(BenchChannel* c, int32_t* rate) {
    *rate = c->rate;
    return kErrNone;
}
VYStatus BC_Info(BenchChannel*, int32_t* info) {
    *info = 0;
    return kErrNone;
}
// Gathers all frame references first, then builds one track from them: description, data
// reference, sample records, and last the media placed in the track. After an error the remaining
// steps are skipped, but the description is still disposed.
VYStatus BC_WriteSamples(BenchChannel* c, Movie movie, Handle) {
    if (!c->video) return kErrNone;
    std::vector<SGExtendedFrameInfo> refs;
    SGExtendedFrameInfo info{};
    // The walk names this channel and starts before the first frame, at index -1. The call moves
    // the index on, and the first status other than kErrNone ends the loop.
    info.frameChannel = c->self;
    int32_t index = -1;
    TimeValue d = 0;
    while (SGGetNextExtendedFrameReference(c->grabber, &info, &d, &index) == kErrNone) refs.push_back(info);
    // With no frames recorded, no empty track is left in the movie.
    if (refs.empty()) return kErrNone;
    // Track sizes are 16.16 fixed point, hence the shift.
    Track track = NewMovieTrack(movie, 1920 << 16, 1080 << 16, 0);
    // At 600 units a second a frame at 30 a second lasts 20 units, the duration stored in each
    // record below.
    Media media = NewTrackMedia(track, FourCC("vide"), 600, nullptr, 0);
    // The description is filled by byte offset in big-endian order. The handle starts out cleared,
    // so the fields not written here are zero.
    Handle desc = NewHandleClear(86);
    auto* p = reinterpret_cast<uint8_t*>(*desc);
    StoreBE32(p, 86);
    StoreBE32(p + 4, FourCC("2vuy"));
    StoreBE16(p + 32, 1920);
    StoreBE16(p + 34, 1080);
    StoreBE32(p + 36, 72u << 16);
    StoreBE32(p + 40, 72u << 16);
    StoreBE16(p + 48, 1);
    StoreBE16(p + 82, 24);
    StoreBE16(p + 84, 0xFFFF);
    // The first frame's output stands for all of them, since the recording has a single data
    // reference. The sample offsets added below are relative to it, so it has to be in the media
    // first.
    VYStatus err = SGAddOutputDataRefToMedia(c->grabber, refs[0].frameOutput, media, desc);
    std::vector<uint8_t> records(refs.size() * kSTSampleReference64Size);
    // One record per frame, with its place and size in the capture file. The size is narrowed to
    // 32 bits, which a frame of 4 147 200 bytes fits easily.
    for (size_t i = 0; i < refs.size(); ++i)
        STStoreSampleReference64(records.data(), i,
                                 {WideToInt64(refs[i].frameOffset), static_cast<uint32_t>(refs[i].frameSize), 20, 1, 0});
    TimeValue64 t = 0;
    if (!err) err = AddMediaSampleReferences64(media, desc, static_cast<SInt32>(refs.size()), records.data(), &t);
    // Puts the whole media at the start of the track; 0x10000 is a rate of 1.0. With 300 frames
    // that is 6000 units, or ten seconds.
    if (!err) err = InsertMediaIntoTrack(track, 0, 0, GetMediaDuration64(media), 0x10000);
    DisposeHandle(desc);
    return err;
}

constexpr SelectorEntry kBenchChannelSelectors[] = {
    ROW(ComponentVersion, BC_Version),   CANDO,
    ROW(ComponentClose, BC_Close),       ROW(ComponentOpen, BC_Open),
    ROW(SGSetGWorld, BC_GWorld),         ROW(SGStartPreview, BC_Nothing),
    ROW(SGStartRecord, BC_Nothing),      ROW(SGIdle, BC_Nothing),
    ROW(SGStop, BC_Nothing),             ROW(SGPause, BC_Pause),
    ROW(SGPrepare, BC_Prepare),          ROW(SGRelease, BC_Nothing),
    ROW(SGGetChannelInfo, BC_Info),      ROW(SGInitChannel, BC_Init),
    ROW(SGWriteSamples, BC_WriteSamples), ROW(SGGetDataRate, BC_Rate),
};
constexpr SelectorRange kBenchChannelRanges[] = {{128}, {128}, {128}, {128}};
constexpr SelectorTable kBenchChannelTable{kBenchChannelSelectors, 4, kBenchChannelRanges, 128};
VYStatus BenchChannelDispatch(ComponentParameters* p, void* storage) {
    return DispatchFromTable<kBenchChannelTable>(p, storage);
}

Component BenchChannelComponent() {
    // The static is initialised on the first call, so all passes share one registration.
    static Component c = [] {
        const ComponentRegistration r{{FourCC("sgch"), FourCC("bnch"), FourCC("test"), 0, 0},
                                      BenchChannelDispatch, "Bench channel", "", 1};
        return RegisterComponentWithEntry(r);
    }();
    return c;
}

std::vector<uint8_t>& Frame() {
    static std::vector<uint8_t> f = [] {
        std::vector<uint8_t> v(kFrameBytes);
        // The pattern changes from block to block: at i = 4096 the product 28672 is 0 modulo 256
        // and the shift adds 1, so each 4096-byte block equals the one before plus one.
        for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(i * 7 + (i >> 12));
        return v;
    }();
    return f;
}
std::vector<uint8_t>& Sound() {
    static std::vector<uint8_t> s(kSoundBytes, 0x11);
    return s;
}

// The raw frames ffmpeg reads (the same bytes for every frame).
const std::string& RawFile() {
    static const std::string path = [] {
        const std::string p = BenchScratchPath("seqgrab", "frames.uyvy");
        FILE* f = std::fopen(p.c_str(), "wb");
        if (!f) return std::string();
        for (int i = 0; i < kFrames; ++i) std::fwrite(Frame().data(), 1, Frame().size(), f);
        std::fclose(f);
        // atexit takes a plain function, so the handler cannot capture p. This copy is constructed
        // before the handler is registered, and is therefore destroyed after it has run.
        static const std::string removeAtExit = p;
        std::atexit([] { std::remove(removeAtExit.c_str()); });
        return p;
    }();
    return path;
}

double gLastCpuPerFrame = 0;

// Seconds of wall time for one recording; negative on a failure.
double GrabberPass() {
    const std::string out = BenchScratchPath("seqgrab", "capture.mov");
    std::remove(out.c_str());
    ComponentInstance g = nullptr;
    if (OpenADefaultComponent(FourCC("barg"), FourCC("barg"), &g) != kErrNone || SGInitialize(g)) return -1;
    // The rates are 124 416 000 bytes a second for video and 192 000 for sound. Locals are enough,
    // as BC_Open copies them.
    BenchChannel video{nullptr, nullptr, 30 * kFrameBytes, true}, sound{nullptr, nullptr, 2 * kSoundBytes, false};
    SGChannel vc = nullptr, sc = nullptr;
    gNext = &video;
    SGNewChannelFromComponent(g, &vc, BenchChannelComponent());
    // Has to change between the two openings, or the second channel would also come up as video.
    gNext = &sound;
    SGNewChannelFromComponent(g, &sc, BenchChannelComponent());
    AliasHandle alias = nullptr;
    NewAliasMinimalFromFullPath(static_cast<SInt16>(out.size()), out.c_str(), nullptr, nullptr, &alias);
    // No pre-extension: it would reserve most of the disk's free space.
    SGSetFlags(g, 0);
    VYStatus err = SGSetDataRef(g, reinterpret_cast<Handle>(alias), FourCC("alis"), 1 | 0x200 | 0x8);
    DisposeHandle(reinterpret_cast<Handle>(alias));
    // The clocks start after the setup and are read after SGStop, so the final storing counts and
    // the opening does not.
    const auto start = std::chrono::steady_clock::now();
    const double cpu = ProcessCpuSeconds();
    if (!err) err = SGStartRecord(g);
    for (int i = 0; i < kFrames && !err; ++i) {
        wide at{};
        SGOutput o = nullptr;
        // Frame times are in the same 600ths as the track: frame 299 goes in at 5980.
        err = SGAddExtendedMovieData(g, vc, reinterpret_cast<Ptr>(Frame().data()), kFrameBytes, &at, 0, i * 20, 0, &o);
        // A half-second chunk follows every fifteenth frame: i = 14 adds chunk 0, i = 29 chunk 1,
        // and 300 frames give the 20 chunks of kSoundChunks.
        if (!err && i % 15 == 14)
            err = SGAddExtendedMovieData(g, sc, reinterpret_cast<Ptr>(Sound().data()), kSoundBytes, &at, 0, i / 15, 0,
                                         &o);
        if (!err) err = SGIdle(g);
    }
    // Called after an error as well, so the recording is ended before the component closes. Its
    // own status can fail the pass too.
    const VYStatus stop = SGStop(g);
    const double seconds = SecondsSince(start);
    gLastCpuPerFrame = (ProcessCpuSeconds() - cpu) / kFrames;
    CloseComponent(g);
    std::remove(out.c_str());
    return err || stop ? -1 : seconds;
}

double FfmpegPass() {
    const std::string out = BenchScratchPath("seqgrab", "ffmpeg.mov");
    // The codec copy keeps encoding out of the comparison, and -nostdin stops ffmpeg from reading
    // the terminal.
    const std::string cmd = "ffmpeg -v error -nostdin -f rawvideo -pix_fmt uyvy422 -s 1920x1080 -r 30 -i " + RawFile() +
                            " -c copy -y " + out;
    const auto start = std::chrono::steady_clock::now();
    // The time includes starting the shell and ffmpeg itself.
    const int r = std::system(cmd.c_str());
    const double seconds = SecondsSince(start);
    std::remove(out.c_str());
    return r == 0 ? seconds : -1;
}

// Writes the bytes in the same interleaving as GrabberPass, at offsets it tracks itself. A short
// write counts as a failure.
double PwritePass() {
    const std::string out = BenchScratchPath("seqgrab", "pwrite.bin");
    const auto start = std::chrono::steady_clock::now();
    const int fd = ::open(out.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    if (fd < 0) return -1;
    off_t at = 0;
    bool ok = true;
    for (int i = 0; i < kFrames && ok; ++i) {
        ok = ::pwrite(fd, Frame().data(), kFrameBytes, at) == kFrameBytes;
        at += kFrameBytes;
        if (ok && i % 15 == 14) {
            ok = ::pwrite(fd, Sound().data(), kSoundBytes, at) == kSoundBytes;
            at += kSoundBytes;
        }
    }
    // Skipped when a write failed; the descriptor is closed either way.
    ok = ok && ::fsync(fd) == 0;
    ::close(fd);
    const double seconds = SecondsSince(start);
    std::remove(out.c_str());
    return ok ? seconds : -1;
}

void Report(benchmark::State& state, const PairedTimes& t, const char* anchor) {
    state.counters[std::string("vs_") + anchor] = t.ratioMedian;
    state.counters[std::string("vs_") + anchor + "_low"] = t.ratioLow;
    state.counters[std::string("vs_") + anchor + "_high"] = t.ratioHigh;
    // Megabytes are 10^6 bytes: a median of 2 seconds gives about 623 MB/s.
    state.counters["grabber_MB/s"] = kTotalBytes / 1e6 / t.aMedian;
    state.counters[std::string(anchor) + "_MB/s"] = kTotalBytes / 1e6 / t.bMedian;
    state.counters["grabber_cpu_ms_per_frame"] = gLastCpuPerFrame * 1e3;
}

void BM_GrabberAgainstFfmpeg(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("the bundle did not start");
    // Also creates the raw frames ahead of the first pass, so writing them is not charged to
    // ffmpeg.
    if (RawFile().empty()) return state.SkipWithError("no scratch file");
    for (auto _ : state) {
        const PairedTimes t = TimePairs(BenchRounds(3), GrabberPass, FfmpegPass);
        if (!t.ok) return state.SkipWithError("a side failed");
        Report(state, t, "ffmpeg");
    }
}
BENCHMARK(BM_GrabberAgainstFfmpeg)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_GrabberAgainstPwrite(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("the bundle did not start");
    for (auto _ : state) {
        const PairedTimes t = TimePairs(BenchRounds(3), GrabberPass, PwritePass);
        if (!t.ok) return state.SkipWithError("a side failed");
        Report(state, t, "pwrite");
    }
}
BENCHMARK(BM_GrabberAgainstPwrite)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
