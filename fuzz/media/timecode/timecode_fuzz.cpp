// libFuzzer target for the time-code media handler: the description and sample bytes a file
// holds, through the lookups at media times (32- and 64-bit), the source reference and the
// 'tcmi' atom, and every conversion under a definition and values taken from the input.
//
// Build and run (from the repository root):
//     make fuzz
//     build/asan/fuzz/timecode_fuzz -max_total_time=120 -max_len=512
//
// Input: a length byte, that many description bytes, a length byte and that many sample bytes;
// the rest is the 'tcmi' atom and the conversions' values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "bundle/bundle.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/timecode_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_import.h"
#include "host/movies/movies.h"

namespace {

struct Reader {
    const uint8_t* p;
    size_t left;
    size_t Take(void* out, size_t n) {
        const size_t k = n < left ? n : left;
        std::memcpy(out, p, k);
        p += k;
        left -= k;
        return k;
    }
    uint8_t Byte() {
        uint8_t b = 0;
        Take(&b, 1);
        return b;
    }
};

void Conversions(ComponentInstance h, Reader& in) {
    TimeCodeDef def{};
    in.Take(&def, sizeof def);
    SInt32 n32 = 0;
    in.Take(&n32, sizeof n32);
    SInt64 n64 = 0;
    in.Take(&n64, sizeof n64);
    TimeCodeRecord record{};
    in.Take(&record, sizeof record);
    TimeCodeTime time{};
    in.Take(&time, sizeof time);

    TimeCodeRecord r{};
    SInt32 back = 0;
    TCFrameNumberToTimeCode(h, n32, &def, &r);
    TCTimeCodeToFrameNumber(h, &def, &record, &back);
    Str255 text{};
    TCTimeCodeToString(h, &def, &record, text);
    const wide w = Int64ToWide(n64);
    wide out{};
    TimeCodeTime t{};
    TCFrameNumberToTimeCodeTime(h, &w, &def, &t);
    TCTimeCodeTimeToFrameNumber(h, &def, &time, &out);
    TCTimeCodeCounterToFrameNumber(h, &def, &w, &out);
    TCFrameNumberToTimeCodeCounter(h, &w, &def, &out);
    BKStringRef s = nullptr;
    if (TCTimeCodeTimeToString(h, &def, &time, &s) == kErrNone) BKRelease(s);
    if (TCTimeCodeCounterToString(h, &def, &w, &s) == kErrNone) BKRelease(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = VistrelInitialize() == kErrNone;
    if (!ready) abort();
    Reader in{data, size};
    uint8_t descBytes[256], sampleBytes[256];
    const size_t descSize = in.Take(descBytes, in.Byte());
    const size_t sampleSize = in.Take(sampleBytes, in.Byte());

    Movie movie = NewMovie(0);
    Track track = NewMovieTrack(movie, 0, 0, 0);
    Handle ref = NewHandle(0);
    Media media = NewTrackMedia(track, FourCC("tmcd"), 600, ref, FourCC("hndl"));
    DisposeHandle(ref);
    if (!media) abort();
    ComponentInstance h = GetMediaHandler(media);
    if (!h) abort();

    Handle desc = NewHandle(static_cast<Size>(descSize));
    Handle sample = NewHandle(static_cast<Size>(sampleSize));
    if (descSize) std::memcpy(*desc, descBytes, descSize);
    if (sampleSize) std::memcpy(*sample, sampleBytes, sampleSize);
    TimeValue at = 0;
    if (BeginMediaEdits(media) == kErrNone) {
        if (sampleSize && AddMediaSample(media, sample, 0, static_cast<UInt32>(sampleSize), 100, desc, 1, 0, &at) == kErrNone)
            InsertMediaIntoTrack(track, 0, 0, 100, 0x10000);
        EndMediaEdits(media);
    }
    for (TimeValue t : {0, 1, 99, 100, -1}) {
        SInt32 frame = 0;
        UInt8 def[16] = {}, record[4] = {};
        UserData source = nullptr;
        TCGetTimeCodeAtTime(h, t, &frame, def, record, &source);
        DisposeUserData(source);
        const TimeValue64 t64 = t;
        wide frame64{};
        TimeCodeDef def64{};
        TCGetFrameAndTimeCodeDefAtTime(h, &t64, &frame64, &def64);
    }
    UserData source = nullptr;
    if (TCGetSourceRef(h, desc, &source) == kErrNone && source) {
        TCSetSourceRef(h, desc, source);
        DisposeUserData(source);
    }

    // The rest as a 'tcmi' atom, then as conversion values.
    Handle info = NewHandle(static_cast<Size>(in.left));
    if (in.left) std::memcpy(*info, in.p, in.left);
    MediaGetMediaInfo(h, info);
    MediaPutMediaInfo(h, info);
    DisposeHandle(info);
    Conversions(h, in);

    DisposeHandle(desc);
    DisposeHandle(sample);
    DisposeMovie(movie);
    return 0;
}
