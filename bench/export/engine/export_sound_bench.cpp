// The sound export engine over a 10-minute stereo 48 kHz 16-bit movie (ffmpeg's aevalsrc, made in
// TMPDIR and removed after), each side in turns (VISTREL_BENCH_ROUNDS rounds, 3 by default), against
// ffmpeg's single-thread coding of the same movie (`-threads 1 -benchmark -i F -c:a CODEC`, its user
// time, into the null muxer):
//  - to 'sowt' on the classic path and on the audio path, beside `-c:a pcm_s16le`; goal at least 1.0x;
//  - to AAC at 128 kbit/s on the audio path (the source's stream description and the encoder's
//    configuration), beside `-c:a aac -b:a 128k`; goal at least 0.9x. The classic path has no AAC: the
//    host's sound converter codes no 'mp4a'.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "export/engine/sound_engine.h"
#include "export/sources/source_movie.h"
#include "export/sources/source_sound.h"
#include "host/core/fourcc.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_storage.h"
#include "host/sound/audio_converter.h"

namespace {

std::string Scratch(const char* name) {
    return BenchScratchPath("sound-bench", name);
}

// What one run asks of the engine, read back through Defaults and Properties. The 'sowt' runs set
// nothing but the type, leaving output zeroed and the cookie empty; the AAC run fills output and
// cookie and leaves the type 0.
struct Settings {
    OSType type = 0;
    bool highResolution = false;
    AudioStreamBasicDescription output{};
    std::vector<UInt8> cookie;
};

// Answers one property, 'hrau', and refuses the rest with kErrParam, value untouched. NuStartSound
// is given a Settings to go with it, but Source::Open has none to give, so null storage has to
// read as 0.
VYStatus Defaults(void* storage, SourcePropertyProc, void*, OSType property, void* value) {
    if (property != FourCC("hrau")) return kErrParam;
    *static_cast<UInt8*>(value) = storage != nullptr && static_cast<Settings*>(storage)->highResolution;
    return kErrNone;
}

// Owns the movie and the record made from it. Its address is the track's refCon, so it has to stay
// in place and outlive the track.
struct Source {
    Movie movie = nullptr;
    SMGetDataRef* record = nullptr;
    Settings settings;
    ~Source() { Close(); }
    // The record goes before the movie it was built on. Both pointers are cleared because Close
    // runs again from the destructor and at the start of Open.
    void Close() {
        SMGetDataRefDispose(record);
        record = nullptr;
        if (movie) DisposeMovie(movie);
        movie = nullptr;
    }
    // Stops at the first step that fails; whatever was made by then stays in the members for Close
    // to release. The time range set is the whole movie, from 0 to its duration.
    bool Open(const std::string& path) {
        Close();
        return VYNewMovieFromPath(&movie, path.c_str(), 0) == kErrNone &&
               SMGetDataRefCreate(FourCC("soun"), movie, nullptr, nullptr, Defaults, &record) == kErrNone &&
               SMGetDataRefSetupBufferAndDescription(record) == kErrNone &&
               SMGetDataRefSetupTime(record, 0, static_cast<TimeValue>(GetMovieDuration64(movie))) == kErrNone &&
               SMGetDataRefUpdateTimeScale(record, GetMovieTimeScale(movie), 0, 0) == kErrNone;
    }
};

// Here refCon is the Source, not the Settings that Defaults takes as its storage.
VYStatus Properties(void* refCon, SInt32, OSType property, void* value) {
    const Settings& s = static_cast<Source*>(refCon)->settings;
    switch (property) {
        case FourCC("ssct"):
            std::memcpy(value, &s.type, 4);
            return kErrNone;
        case FourCC("hrau"):
            *static_cast<UInt8*>(value) = s.highResolution;
            return kErrNone;
        case FourCC("osbd"):
            std::memcpy(value, &s.output, sizeof s.output);
            return kErrNone;
        // The cookie's length, to be asked for before 'kuki': that case copies the whole cookie
        // unchecked, so the caller's buffer must hold this many bytes.
        case FourCC("mcsz"): {
            const auto size = static_cast<UInt32>(s.cookie.size());
            std::memcpy(value, &size, 4);
            return kErrNone;
        }
        case FourCC("kuki"):
            std::memcpy(value, s.cookie.data(), s.cookie.size());
            return kErrNone;
        default:
            return kErrParam;
    }
}

VYStatus Data(void* refCon, SourceDataRequest* r) { return audioGetData(static_cast<Source*>(refCon)->record, r); }

// One export of the movie's sound into `out`, in the driver's half-second slices; its seconds, or -1.
double ExportOnce(const std::string& path, Settings settings, bool audioPath, const std::string& out) {
    // Declared ahead of the track so that it is destroyed after it, on the early returns too.
    Source source;
    if (!source.Open(path)) return -1;
    source.settings = std::move(settings);
    Handle ref = nullptr;
    if (VYNewFileURLDataRef(out.c_str(), &ref) != kErrNone) return -1;
    Movie movie = nullptr;
    DataHandler dh = nullptr;
    const VYStatus made = CreateMovieStorage(ref, FourCC("url "), 0, 0, kCreateMovieStorageDeleteCurrent, &dh, &movie);
    DisposeHandle(ref);
    if (made != kErrNone) return -1;
    NuOutputTrack t{};
    std::memset(&t, 0, sizeof t);
    t.trackType = FourCC("soun");
    t.trackID = 1;
    t.outputMovie = movie;
    t.getDataProc = Data;
    t.getPropertyProc = Properties;
    t.refCon = &source;
    // Read after Open, which has by then set the record's time scale.
    t.sourceTimeScale = source.record->timeScale;
    t.useAudioPath = audioPath;
    wide position{};
    rGetFileSize64(dh, &position);
    // Opening the source and creating the storage are left out of the time; it runs from
    // NuStartSound until the movie is added to the storage.
    const auto start = std::chrono::steady_clock::now();
    NuStartSound(&t, Defaults, &source.settings);
    NuStartSoundPass(&t, true);
    VYStatus err = kErrNone;
    TimeValue end = 0;
    while (err == kErrNone) {
        // Half a second in the source's time scale: at 48000 the end moves by 24000 a turn, about
        // 1200 turns for the 600 seconds.
        end += t.sourceTimeScale / 2;
        err = NuOutputSound(&t, end, dh, &position);
    }
    NuStopSoundPass(&t, true);
    // kErrEOF is the loop's normal way out, and any other status fails the run. The sound has to
    // be finished before the movie that describes it is stored.
    const bool ok = err == kErrEOF && NuStopSound(&t, -1, dh, &position) == kErrNone &&
                    AddMovieToStorage(movie, dh) == kErrNone;
    const double seconds = SecondsSince(start);
    // The track still points at the movie, so it is emptied before the movie is disposed of.
    NuEmptyOutputTrack(&t);
    CloseMovieStorage(dh);
    DisposeMovie(movie);
    std::remove(out.c_str());
    return ok ? seconds : -1;
}

// The two expressions parted by | become the left and right channels, and the single quotes keep
// the shell from taking it as a pipe. 600 s x 48000 frames x 4 bytes is about 115 MB of samples.
// Run reports with the same 600, so the two change together.
bool MakeSource(const std::string& path) {
    return std::system(("ffmpeg -hide_banner -loglevel error -y -f lavfi -i "
                        "'aevalsrc=0.5*sin(2*PI*440*t)|0.4*sin(2*PI*660*t):s=48000:d=600' -c:a pcm_s16be " +
                        path)
                           .c_str()) == 0;
}

// Builds a converter from the source's PCM layout to the output format just to read its
// configuration. An empty result means that none could be made or that it has no cookie to give.
std::vector<UInt8> AacCookie(const AudioStreamBasicDescription& output) {
    AudioStreamBasicDescription in{};
    in.mSampleRate = 48000;
    in.mFormatID = kSonorelFormatLinearPCM;
    in.mFormatFlags = kSonorelFormatFlagIsSignedInteger | kSonorelFormatFlagIsBigEndian | kSonorelFormatFlagIsPacked;
    // Two channels of 16 bits make 4 bytes a frame, and a PCM packet is one frame.
    in.mBytesPerPacket = in.mBytesPerFrame = 4;
    in.mFramesPerPacket = 1;
    in.mChannelsPerFrame = 2;
    in.mBitsPerChannel = 16;
    SonorelConverterRef c = nullptr;
    std::vector<UInt8> cookie;
    if (AudioConverterNew(&in, &output, &c) != kErrNone) return cookie;
    UInt32 size = 0;
    Boolean writable = false;
    if (SonorelConverterGetPropertyInfo(c, kSonorelConverterCompressionMagicCookie, &size, &writable) == kErrNone) {
        cookie.resize(size);
        AudioConverterGetProperty(c, kSonorelConverterCompressionMagicCookie, &size, cookie.data());
        // The read may return fewer bytes than announced and updates size, so the cookie is cut to
        // it.
        cookie.resize(size);
    }
    AudioConverterDispose(c);
    return cookie;
}

// The source is made once and shared by all rounds. ExportOnce takes the settings by value, so its
// move empties a copy and the cookie is still there for the next round.
void Run(benchmark::State& state, Settings settings, bool audioPath, const char* ffmpegCodec) {
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("no bundle");
    const std::string path = Scratch("ten_minutes.mov"), out = Scratch("out.mov");
    if (!MakeSource(path)) return state.SkipWithError("no ffmpeg");
    AgainstFfmpeg f;
    for (auto _ : state)
        f = TimeAgainstFfmpeg(
            BenchRounds(3), [&] { return ExportOnce(path, settings, audioPath, out); },
            "-threads 1 -i " + path + " -c:a " + ffmpegCodec);
    // Removed before the failure check, so that a failed run leaves no large file behind.
    std::remove(path.c_str());
    if (f.failed) return state.SkipWithError("the export failed");
    // Counted in seconds of sound a second.
    ReportAgainstFfmpeg(state, f, 600.0, "sound_seconds_per_second");
}

// The source is big-endian and 'sowt' little-endian, so both sides have the bytes of each sample
// to swap.
void BM_SowtClassic(benchmark::State& state) {
    Settings s;
    s.type = FourCC("sowt");
    Run(state, s, false, "pcm_s16le");
}
// A single iteration, as the rounds are repeated inside TimeAgainstFfmpeg.
BENCHMARK(BM_SowtClassic)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SowtAudioPath(benchmark::State& state) {
    Settings s;
    s.type = FourCC("sowt");
    Run(state, s, true, "pcm_s16le");
}
BENCHMARK(BM_SowtAudioPath)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Aac128AudioPath(benchmark::State& state) {
    Settings s;
    s.highResolution = true;
    s.output.mSampleRate = 48000;
    s.output.mFormatID = FourCC("aac ");
    s.output.mFramesPerPacket = 1024;
    s.output.mChannelsPerFrame = 2;
    // Needs the output description filled in first, as the converter is made from it.
    s.cookie = AacCookie(s.output);
    if (s.cookie.empty()) return state.SkipWithError("no AAC encoder");
    // The codec text lands right after -c:a in ffmpeg's arguments, so it can carry the bit rate
    // too.
    Run(state, s, true, "aac -b:a 128k");
}
BENCHMARK(BM_Aac128AudioPath)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
