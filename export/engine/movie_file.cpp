/*
 * Prepares and closes the output side of an export driven by procedures, and guards the source
 * movie's play hints around it. Opening the file yields a write position, the head is written
 * there and moves the position past itself, and samples then follow. Starting the records gathers
 * one longest duration and one rate sum, which size the preallocation; the same duration later
 * bounds the finished movie. Play hints travel in a handle whose word order is the track order, so
 * the movie's tracks must not be reordered between saving and restoring.
 */
#include "export/engine/movie_file.h"

#include <algorithm>
#include <cstring>

#include "export/engine/export_passes.h"
#include "export/engine/sound_engine.h"
#include "export/utils/export_utils.h"
#include "host/components/component_properties.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_children.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movie_storage.h"

namespace {

constexpr OSType kVideoType = FourCC("vide");
constexpr OSType kSoundType = FourCC("soun");
constexpr OSType kMovieFileType = FourCC("MooV");
constexpr UInt32 kHeadSize = 48;
// Offset of the 'wide' atom in the head: the 32 bytes of the first 'mdat' lie before it, and
// 'wide' plus the open 'mdat' header (8 + 8) fill the rest of the 48.
constexpr SInt64 kWideAtomInHead = 32;
constexpr SInt32 kDeinterlaceHint = 0x4000000;

bool BadSelector(VYStatus err) {
    // Compares the low 16 bits alone, so the sign-extended 0xFFFF8002 and 0x80008002 both match.
    return (static_cast<UInt32>(err) & 0xFFFF) == 0x8002;
}

}  // namespace

Movie NuNewOutputMovie(VYTimeScale exporterScale, SourcePropertyProc movieProperty, void* refCon,
                       VYTimeScale* scale, VYStatus* err) {
    Movie movie = NewMovie(0);
    if (!movie) {
        *err = GetMoviesError() ? GetMoviesError() : kErrMemFull;
        return nullptr;
    }
    *scale = GetMovieTimeScale(movie);
    if (exporterScale > 0) *scale = exporterScale;
    if (movieProperty) {
        VYTimeScale asked = 0;
        // An answer below 30, or one that comes with a failure, is not taken: *scale keeps the
        // value it had.
        if (movieProperty(refCon, 0, FourCC("tmsc"), &asked) == kErrNone && asked >= 30) *scale = asked;
    }
    SetMovieTimeScale(movie, *scale);
    SetMoviePreferredVolume(movie, 0x100);
    *err = kErrNone;
    return movie;
}

VYStatus NuStartOutputRecords(NuOutputTrack* records, SInt32 count, Movie movie, VYTimeScale scale,
                              NuDefaultPropertyProc defaultVideo, NuDefaultPropertyProc defaultSound,
                              void* exporter, UInt32* longest, bool* durationsKnown, SInt64* rateSum) {
    for (SInt32 i = 0; i < count; ++i) {
        NuOutputTrack* r = &records[i];
        r->outputMovie = movie;
        VYStatus err = kErrNone;
        // A record of another type is not started, yet its length and rate still count below.
        if (r->trackType == kVideoType)
            err = NuStartVideo(r, defaultVideo, exporter);
        else if (r->trackType == kSoundType)
            err = NuStartSound(r, defaultSound, exporter);
        // Records started before the failing one stay started; nothing is released here.
        if (err) return err;
        NuTakeRecordLength(r, scale, longest, durationsKnown, rateSum);
    }
    return kErrNone;
}

VYStatus NuOpenMovieFile(DataHandler dh, wide* position, bool* created) {
    VYStatus err = DataHCreateFileWithFlags(dh, 0, false, 1);
    if (BadSelector(err)) err = DataHCreateFile(dh, 0, false);
    if (err == kErrDuplicateName) err = kErrNone;  // kept: the export goes after its bytes
    *created = err == kErrNone;
    // The status is dropped, so a handler that cannot mark the file does not stop the export.
    if (!err) DataHSetOrvaneOSFileType(dh, kMovieFileType);
    if (!err) err = DataHOpenForWrite(dh);
    if (!err) err = rGetFileSize64(dh, position);
    return err;
}

VYStatus NuWriteMovieFileHead(DataHandler dh, wide* position) {
    UInt8 head[kHeadSize];
    // 32 bytes: the 8-byte atom header and six filler words of 4 bytes.
    StoreBE32(head, 32);
    StoreBE32(head + 4, FourCC("mdat"));
    for (int i = 0; i < 6; ++i)
        StoreBE32(head + 8 + 4 * i, FourCC("ftyp"));
    StoreBE32(head + 32, 8);
    StoreBE32(head + 36, FourCC("wide"));
    StoreBE32(head + 40, 0);
    StoreBE32(head + 44, FourCC("mdat"));
    VYStatus err = rDataHWrite(dh, reinterpret_cast<Ptr>(head), position, kHeadSize);
    const SInt64 start = WideToInt64(*position);
    if (!err) err = VYSetMovieStorageMediaData(dh, start + kWideAtomInHead);
    *position = Int64ToWide(start + kHeadSize);
    return err;
}

void NuTakeRecordLength(const NuOutputTrack* r, VYTimeScale scale, UInt32* longest, bool* durationsKnown,
                        SInt64* rateSum) {
    // One unknown duration settles it for the whole export: later records no longer change
    // *longest, while their rates are still summed.
    if (*durationsKnown) {
        TimeRecord dura{};
        if (r->getPropertyProc(r->refCon, 1, FourCC("dura"), &dura) == kErrNone && dura.scale > 0) {
            // Example: 90000 at scale 30000 is 3 seconds, so 1800 in an export scale of 600.
            const UInt32 d = static_cast<UInt32>(NuConvertTime(WideToInt64(dura.value), dura.scale, scale));
            *longest = std::max(*longest, d);
        } else {
            *durationsKnown = false;
        }
    }
    *rateSum += r->dataRateKbps;
}

void NuPreallocateMovieFile(DataHandler dh, UInt32 longest, VYTimeScale scale, SInt64 rateSum) {
    // Starts at zero, so when the property is not filled in no room is reserved.
    UInt32 volumeFlags = 0;
    VYGetComponentProperty(dh, FourCC("dhlr"), FourCC("volf"), sizeof volumeFlags, &volumeFlags, nullptr);
    if (!(volumeFlags & 0x40)) return;
    // Kilobits per second to bytes, plus a tenth: 6000 at scale 600 with a sum of 1000 gives 10 *
    // 1000 * 1000 / 8 * 1.1 = 1,375,000 bytes.
    const double bytes =
        static_cast<double>(longest) / scale * static_cast<double>(rateSum) * 1000.0 * 0.125 * 1.1;
    const wide size = Int64ToWide(static_cast<SInt64>(bytes));
    wide actual{};
    DataHPreallocate64(dh, &size, &actual, 0);
}

VYStatus NuTrimMovieToLongest(Movie movie, UInt32 longest) {
    const TimeValue64 length = GetMovieDuration64(movie);
    // Example: a movie of 6100 with a longest of 6000 loses the 100 units from 6000 on. A longest
    // of 0 would empty the movie, so the caller needs a known length.
    if (length <= static_cast<TimeValue64>(longest)) return kErrNone;
    return DeleteMovieSegment(movie, static_cast<TimeValue>(longest),
                              static_cast<TimeValue>(length - static_cast<TimeValue64>(longest)));
}

void NuCloseMovieFile(DataHandler dh, bool remove) {
    VYForgetMovieStorage(dh);
    if (remove) {
        DataHCloseForRead(dh);
        DataHCloseForWrite(dh);
        DataHDeleteFile(dh);
    } else {
        DataHCloseForWrite(dh);
    }
    // The handler is gone after this on both branches; the caller must not use dh again.
    CloseComponent(dh);
}

VYStatus NuSaveMediaPlayHints(Movie movie, bool deinterlace, Handle* hints) {
    *hints = NewHandle(0);
    if (!*hints) return MemErrorOr(kErrMemFull);
    const SInt32 tracks = GetMovieTrackCount(movie);
    for (SInt32 i = 1; i <= tracks; ++i) {
        Media media = GetTrackMedia(GetMovieIndTrack(movie, i));
        const SInt32 h = media ? GetMediaPlayHints(media) : 0;
        // A track without media still saves a 0, which keeps word i - 1 matched to track i. On
        // failure the handle stays with the caller, and earlier video tracks may already have the
        // new hint.
        if (VYStatus err = PtrAndHand(&h, *hints, sizeof h)) return err;
        if (media && deinterlace) {
            OSType type = 0;
            GetMediaHandlerDescription(media, &type, nullptr, nullptr);
            // The hint is its own mask, so the track's other hints keep their values.
            if (type == kVideoType) SetMediaPlayHints(media, kDeinterlaceHint, kDeinterlaceHint);
        }
    }
    return kErrNone;
}

void NuRestoreMediaPlayHints(Movie movie, Handle hints) {
    // The saved words set the count, not the movie: 12 bytes restore tracks 1 to 3.
    const SInt32 tracks = static_cast<SInt32>(GetHandleSize(hints) / static_cast<Size>(sizeof(SInt32)));
    for (SInt32 i = 1; i <= tracks; ++i) {
        Media media = GetTrackMedia(GetMovieIndTrack(movie, i));
        SInt32 h = 0;
        std::memcpy(&h, *hints + (i - 1) * static_cast<Size>(sizeof h), sizeof h);
        // The mask -1 covers all bits, so hints added since the save are cleared too.
        if (media) SetMediaPlayHints(media, h, -1);
    }
}
