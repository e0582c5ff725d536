// libFuzzer target for the Flash media handler's idle: a movie file of one 'flsh' track whose one
// sample and description come from the input, idled through its duration on a port (forward, a
// jump, backward, preflight and must-draw idles, a time jump), with a top-level reload told
// between, at a rate and at rate 0.
//
// Build and run (from the repository root):
//     make fuzz
//     build/asan/fuzz/flash_handler_fuzz -max_total_time=120 -max_len=8192
//
// Input: one byte of choices (bit 0: a zlib sample, its 4-byte prefix and stream taken from the
// input as they are; bit 1: rate 0; bit 2: the must-draw flag), a byte of description length
// (the description is that many bytes, at least 24, the compression written at byte 20), then the
// sample.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "bundle/bundle.h"
#include "flash/handler/flash_handler.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/generic_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movie_storage.h"
#include "host/movies/movies.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr TimeValue kDuration = 600;

VYStatus IdleAt(ComponentInstance h, TimeValue t, SInt32 flags) {
    TimeRecord tr{};
    tr.value.lo = static_cast<uint32_t>(t);
    tr.scale = 600;
    SInt32 out = 0;
    return MediaIdle(h, t, flags, &out, &tr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = VistrelInitialize() == kErrNone;
    if (!ready || size < 3 || size > 65536) return 0;
    const uint8_t choices = data[0];
    const size_t descLength = data[1] < 24 ? 24 : data[1];
    const uint8_t* sample = data + 2;
    const size_t sampleLength = size - 2;
    static const std::string path = ProcessTempDir().Join("flash.mov");
    Handle ref = nullptr;
    if (VYNewFileURLDataRef(path.c_str(), &ref) != kErrNone) return 0;
    DataHandler storage = nullptr;
    Movie movie = nullptr;
    if (CreateMovieStorage(ref, FourCC("url "), 0, 0, kCreateMovieStorageDeleteCurrent, &storage, &movie) != kErrNone) {
        DisposeHandle(ref);
        return 0;
    }
    SetMovieTimeScale(movie, 600);
    const SInt32 plays = 4;
    VYSetMovieProperty(movie, FourCC("moov"), FourCC("flsc"), 4, &plays);
    Track track = NewMovieTrack(movie, 64 << 16, 48 << 16, 0x100);
    Media media = NewTrackMedia(track, kFlashMediaSubType, 600, ref, FourCC("url "));
    Handle d = NewHandleClear(static_cast<Size>(descLength));
    Handle s = NewHandle(static_cast<Size>(sampleLength));
    const Rect bounds{0, 0, 48, 64};
    GWorldPtr port = nullptr;
    if (media && d && s && NewGWorld(&port, 32, &bounds, nullptr, nullptr, 0) == kErrNone) {
        StoreBE32(reinterpret_cast<UInt8*>(*d), static_cast<UInt32>(descLength));
        StoreBE32(reinterpret_cast<UInt8*>(*d) + 4, kFlashMediaSubType);
        StoreBE16(reinterpret_cast<UInt8*>(*d) + 14, 1);
        StoreBE32(reinterpret_cast<UInt8*>(*d) + 20, (choices & 1) ? FourCC("zlib") : 0);
        std::memcpy(*s, sample, sampleLength);
        bool added = BeginMediaEdits(media) == kErrNone &&
                     AddMediaSample(media, s, 0, static_cast<UInt32>(sampleLength), kDuration, d, 1, 0, nullptr) ==
                         kErrNone;
        EndMediaEdits(media);
        if (added && InsertMediaIntoTrack(track, 0, 0, kDuration, 0x10000) == kErrNone) {
            ComponentInstance h = GetMediaHandler(media);
            MediaSetGWorld(h, port, nullptr);
            MediaSetRate(h, (choices & 2) ? 0 : 0x10000);
            const SInt32 draw = (choices & 4) ? 0x08 : 0;
            const TimeValue times[] = {0, 30, 60, 400, 599, 100, 100, -1, 250};
            for (TimeValue t : times) IdleAt(h, t, draw);
            IdleAt(h, 300, 0x20);
            auto* g = static_cast<FlashMediaGlobals*>(GetComponentInstanceStorage(h));
            g->resync = 1;
            IdleAt(h, 500, draw);
            NotifyLoadingTopLevel(g, 1);
            IdleAt(h, 10, draw);
            IdleAt(h, 590, 0x08);
        }
    }
    if (port) DisposeGWorld(port);
    DisposeHandle(d);
    DisposeHandle(s);
    DisposeMovie(movie);
    CloseMovieStorage(storage);
    DisposeHandle(ref);
    return 0;
}
