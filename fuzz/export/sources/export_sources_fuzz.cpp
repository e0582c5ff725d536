// The export sources over a whole movie file from untrusted bytes: the bytes are written to a file
// and the movie opened from it; for its first video track a track source is walked with
// videoTrackGetData (bounded) and asked its properties, the whole movie is rendered for a few
// frames with videoGetData, and its first text track is walked with textGetData. Every call must
// answer with a status, never read outside what it was given, and the records must free all they
// made. Seeds: the committed video and text fixtures (named in fuzz/CMakeLists.txt).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bundle/bundle.h"
#include "export/sources/source_movie.h"
#include "export/sources/source_properties.h"
#include "export/sources/source_selection.h"
#include "export/sources/source_text.h"
#include "export/sources/source_video.h"
#include "host/core/timerecord.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movies.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int kMaxRequests = 64;
constexpr int kMaxRenderedFrames = 4;

// Each input is written over the last, in a folder of the process's own.
const std::string& ScratchPath() {
    static const std::string path = ProcessTempDir().Join("movie.mov");
    return path;
}

VYStatus NoDefault(void*, SourcePropertyProc, void*, OSType, void*) {
    return kErrParam;
}

SMGetDataRef* Record(OSType type, Movie movie, Track track) {
    SMGetDataRef* r = nullptr;
    if (SMGetDataRefCreate(type, movie, track, nullptr, NoDefault, &r) != kErrNone) return nullptr;
    if (SMGetDataRefSetupBufferAndDescription(r) != kErrNone ||
        SMGetDataRefSetupTime(r, 0, GetMovieDuration(movie)) != kErrNone ||
        SMGetDataRefUpdateTimeScale(r, GetMovieTimeScale(movie), 0, type == FourCC("text") ? 1000 : 0) != kErrNone) {
        SMGetDataRefDispose(r);
        return nullptr;
    }
    return r;
}

void Walk(SMGetDataRef* r, SourceDataProc proc, int limit, bool timingEvery2) {
    TimeValue t = 0;
    SInt32 seed = 0;
    for (int i = 0; i < limit; ++i) {
        SourceDataRequest request{};
        const bool timing = timingEvery2 && (i % 2 == 1);
        request.recordSize = timing ? kSourceDataRequestLongSize : kSourceDataRequestShortSize;
        request.requestFlags = timing ? kSourceRequestTimingOnly : 0;
        request.sourceTimeScale = r->timeScale;
        request.requestedTime = t;
        request.descriptionSeed = seed;
        const VYStatus err = proc(r, &request);
        if (err == kErrNoTextBeforeOffset) {
            if (request.requestedTime <= t) return;
            t = request.requestedTime;
            continue;
        }
        if (err) return;
        // Touch what was handed out, as a caller would.
        volatile uint8_t sink = 0;
        for (UInt32 k = 0; request.dataPtr && k < request.dataSize; k += 997) sink = sink + request.dataPtr[k];
        (void)sink;
        seed = request.descriptionSeed;
        if (request.durationPerSample <= 0) return;
        t += request.durationPerSample;
    }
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
    if (Track video = GetMovieIndTrackType(movie, 1, FourCC("vide"))) {
        if (SMGetDataRef* r = Record(FourCC("vide"), movie, video)) {
            Walk(r, videoTrackGetData, kMaxRequests, true);
            UInt8 value[64] = {};
            for (OSType id : {FourCC("moov"), FourCC("dura"), FourCC("frco"), FourCC("srap"), FourCC("swid")})
                videoTrackGetProperty(r, 1, id, value);
            SMGetDataRefDispose(r);
        }
        Rect box{};
        GetMovieBox(movie, &box);
        const long area = static_cast<long>(box.right - box.left) * (box.bottom - box.top);
        if (area > 0 && area <= 1024 * 1024) {
            if (SMGetDataRef* r = Record(FourCC("vide"), movie, nullptr)) {
                SMGetDataRefSaveMovieState(r);
                Walk(r, videoGetData, kMaxRenderedFrames, false);
                UInt8 value[64] = {};
                videoGetProperty(r, 1, FourCC("frco"), value);
                SMGetDataRefDispose(r);
            }
        }
    }
    if (Track text = GetMovieIndTrackType(movie, 1, FourCC("text"))) {
        if (SMGetDataRef* r = Record(FourCC("text"), movie, text)) {
            Walk(r, textGetData, kMaxRequests, false);
            UInt8 value[64] = {};
            for (OSType id : {FourCC("tmtx"), FourCC("tlyr"), FourCC("tlng"), FourCC("swid")})
                textGetProperty(r, 1, id, value);
            SMGetDataRefDispose(r);
        }
    }
    // The selection over whatever tracks and references the movie has.
    for (OSType type : {FourCC("vide"), FourCC("text")})
        for (UInt32 flags : {0u, 0x2u | 0x4u | 0x80u | 0x100u | 0x800u, 0x400u | 0x1u, 0x200u}) {
            SMGetDataRef* r = nullptr;
            if (SMGetDataRefCreate(type, movie, nullptr, nullptr, NoDefault, &r) != kErrNone) continue;
            SourcePropertyProc property = nullptr;
            SourceDataProc dataProc = nullptr;
            UInt8 duplicate = 0;
            SMGetDataRefGetProcedures(r, flags, &property, &dataProc, &duplicate);
            SMGetDataRefDispose(r);
        }
    DisposeMovie(movie);
    return 0;
}
