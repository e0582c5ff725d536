// The sound sources over a whole movie file from untrusted bytes: the bytes are written to a file and
// the movie opened from it; the procedure choice is asked for its sound with each path's flags, and
// the whole movie's sound and its first sound track's are pulled through audioGetData (integer and,
// through a default procedure that asks for it, float output) and the 1024-frame variant, a few
// bounded requests each. Every call must answer with a status, never read outside what it was given,
// and the records must free all they made (the extraction and its private device included). Seeds:
// the committed sound fixtures (named in fuzz/CMakeLists.txt).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bundle/bundle.h"
#include "export/sources/source_movie.h"
#include "export/sources/source_selection.h"
#include "export/sources/source_sound.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movies.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int kMaxRequests = 6;
constexpr UInt32 kFramesPerRequest = 4096;

// Each input is written over the last, in a folder of the process's own.
const std::string& ScratchPath() {
    static const std::string path = ProcessTempDir().Join("movie.mov");
    return path;
}

// The exporter's answers: float output of two channels at the source's rate, no layout.
VYStatus FloatDefault(void*, SourcePropertyProc, void*, OSType property, void* value) {
    switch (property) {
        case FourCC("hrau"):
            *static_cast<UInt8*>(value) = 1;
            return kErrNone;
        case FourCC("osbd"): {
            AudioStreamBasicDescription f{};
            f.mFormatID = kSonorelFormatLinearPCM;
            f.mChannelsPerFrame = 2;
            std::memcpy(value, &f, sizeof f);
            return kErrNone;
        }
        case FourCC("clsz"): {
            const UInt32 none = 0;
            std::memcpy(value, &none, 4);
            return kErrNone;
        }
        default:
            return kErrParam;
    }
}

VYStatus NoDefault(void*, SourcePropertyProc, void*, OSType, void*) { return kErrParam; }

void Pull(Movie movie, Track track, DefaultPropertyProc defaults, SourceDataProc proc) {
    SMGetDataRef* r = nullptr;
    if (SMGetDataRefCreate(FourCC("soun"), movie, track, nullptr, defaults, &r) != kErrNone) return;
    r->singleSoundTrack = track != nullptr;
    if (SMGetDataRefSetupBufferAndDescription(r) == kErrNone &&
        SMGetDataRefSetupTime(r, 0, static_cast<TimeValue>(GetMovieDuration64(movie))) == kErrNone &&
        SMGetDataRefUpdateTimeScale(r, GetMovieTimeScale(movie), 0, 0) == kErrNone) {
        TimeValue at = 0;
        for (int i = 0; i < kMaxRequests; ++i) {
            SourceDataRequest q{};
            q.recordSize = kSourceDataRequestShortSize;
            q.sourceTimeScale = r->timeScale;
            q.requestedTime = at;
            q.requestedSampleCount = kFramesPerRequest;
            if (proc(r, &q) != kErrNone) break;
            volatile uint8_t sink = 0;
            for (UInt32 k = 0; q.dataPtr && k < q.dataSize; k += 997) sink = sink + q.dataPtr[k];
            (void)sink;
            if (q.actualSampleCount == 0) break;
            at += static_cast<TimeValue>(q.actualSampleCount);
        }
    }
    SMGetDataRefDispose(r);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8 || size > (1u << 20)) return 0;
    VistrelInitialize();
    if (!WriteBinaryFile(ScratchPath(), data, size)) return 0;
    Movie movie = nullptr;
    if (VYNewMovieFromPath(&movie, ScratchPath().c_str(), kNewMovieActive) != kErrNone || !movie) return 0;
    if (GetMovieTimeScale(movie) <= 0) {
        DisposeMovie(movie);
        return 0;
    }
    for (UInt32 flags : {0u, 0x10u, 0x20u, 0x40u}) {
        SMGetDataRef* r = nullptr;
        if (SMGetDataRefCreate(FourCC("soun"), movie, nullptr, nullptr, NoDefault, &r) != kErrNone) continue;
        SourcePropertyProc property = nullptr;
        SourceDataProc dataProc = nullptr;
        UInt8 duplicate = 0;
        SMGetDataRefGetProcedures(r, flags, &property, &dataProc, &duplicate);
        SMGetDataRefDispose(r);
    }
    Pull(movie, nullptr, NoDefault, audioGetData);
    if (Track sound = GetMovieIndTrackType(movie, 1, FourCC("soun"))) {
        Pull(movie, sound, FloatDefault, audioGetData);
        Pull(movie, sound, NoDefault, audioGetDataLoRes);
    }
    DisposeMovie(movie);
    return 0;
}
