// MPEG-4 'moov' to movie atom: headers, handler references, languages, sample entries, copyright
// boxes and track visibility become the framework's forms, so the movie toolbox opens the result.
#include <algorithm>
#include <cstring>

#include "export/mpeg4/atom_translate_walk.h"
#include "export/mpeg4/atom_translators.h"
#include "export/mpeg4/mp4_structures.h"
#include "host/bedrock/bkstring.h"
#include "host/core/endian.h"
#include "host/core/timerecord.h"
#include "host/memory/memory.h"
#include "host/text/text_encodings.h"

using namespace atom_translate;

namespace {

using Ctx = MP4TranslationContext;
using Row = MP4AtomHandlerEntry;
constexpr VYStatus kMalformed = kErrBadPublicMovieAtom;
// kOnce and kRequired are flag bits joined with | in the tables below: a row marked kRequired |
// kOnce carries both, and a row with neither would hold 0.
constexpr UInt16 kOnce = kAtomRowOnce;
constexpr UInt16 kRequired = kAtomRowRequired;

// The per-container records the slots of 'minf', 'stbl' and 'edts' point at.
struct MediaInfoState {
    // Points at the MP4MediaState on ProcessMediaAtom's stack. The walks of 'minf' and 'stbl' run
    // inside that call, so the pointer holds for as long as their handlers need it.
    MP4MediaState* media;
};

// The tables below name these handlers, and the container handlers name the tables in turn, so the
// declarations have to come before both.
VYStatus ProcessMovieAtom(Ctx*, OSType, UInt32, void*, UInt32);
VYStatus ProcessMovieHeaderAtom(Ctx*, OSType, UInt32, void*, UInt32);
VYStatus ProcessTrackAtom(Ctx*, OSType, UInt32, void*, UInt32);
VYStatus ProcessUserDataAtom(Ctx*, OSType, UInt32, void*, UInt32);
VYStatus ProcessTrackHeaderAtom(Ctx*, OSType, UInt32, void*, UInt32);
VYStatus ProcessEditAtom(Ctx*, OSType, UInt32, void*, UInt32);
VYStatus ProcessMediaAtom(Ctx*, OSType, UInt32, void*, UInt32);
VYStatus ProcessMediaHeaderAtom(Ctx*, OSType, UInt32, void*, UInt32);
VYStatus ProcessMediaInfoAtom(Ctx*, OSType, UInt32, void*, UInt32);
VYStatus ProcessMediaHandlerAtom(Ctx*, OSType, UInt32, void*, UInt32);
VYStatus ProcessVideoMediaInfoHeaderAtom(Ctx*, OSType, UInt32, void*, UInt32);
VYStatus ProcessHintMediaInfoHeaderAtom(Ctx*, OSType, UInt32, void*, UInt32);
VYStatus ProcessNullMediaInfoHeaderAtom(Ctx*, OSType, UInt32, void*, UInt32);
VYStatus ProcessSampleTableAtom(Ctx*, OSType, UInt32, void*, UInt32);
VYStatus ProcessDataHandlerAtom(Ctx*, OSType, UInt32, void*, UInt32);
VYStatus ProcessSampleDescriptionsAtom(Ctx*, OSType, UInt32, void*, UInt32);
VYStatus ProcessCompositionOffsetAtom(Ctx*, OSType, UInt32, void*, UInt32);
VYStatus ProcessSyncSampleAtom(Ctx*, OSType, UInt32, void*, UInt32);

// A leaf whose bytes are the same in both formats; the status of the copy is the row's status.
VYStatus CopyLeaf(Ctx* c, OSType, UInt32 size, void*, UInt32 end) { return CopyAtom(c, size, end); }
// Leaves an atom out of the result by moving the source position past it without appending
// anything.
VYStatus DropLeaf(Ctx* c, OSType, UInt32, void*, UInt32 end) {
    c->sourceOffset = end;
    return kErrNone;
}

constexpr Row kTopRows[] = {{FourCC("moov"), kRequired | kOnce, ProcessMovieAtom, nullptr}};
// The handlers of this table receive the MP4MovieState of ProcessMovieAtom as their slot. A row's
// handler casts the slot blindly, so moving a row to another table also means checking which
// record that table's container passes.
constexpr Row kMovieRows[] = {
    {FourCC("mvhd"), kRequired, ProcessMovieHeaderAtom, nullptr},
    {FourCC("trak"), kRequired, ProcessTrackAtom, nullptr},
    {FourCC("udta"), kOnce, ProcessUserDataAtom, nullptr},
    {FourCC("meta"), kOnce, DropLeaf, nullptr},
};
constexpr Row kEditRows[] = {{FourCC("elst"), kOnce, CopyLeaf, nullptr}};
// Walked with the MediaInfoState handed down from 'minf'. The sample sizes, times and chunk
// offsets go over unchanged, so chunk offsets still point where they pointed in the source; three
// kinds of atom need work of their own.
constexpr Row kSampleTableRows[] = {
    {FourCC("stsd"), kOnce, ProcessSampleDescriptionsAtom, nullptr},
    {FourCC("stts"), kOnce, CopyLeaf, nullptr},
    {FourCC("stsz"), kOnce, CopyLeaf, nullptr},
    {FourCC("stsc"), kOnce, CopyLeaf, nullptr},
    {FourCC("stco"), kOnce, CopyLeaf, nullptr},
    {FourCC("co64"), kOnce, CopyLeaf, nullptr},
    {FourCC("sdtp"), kOnce, CopyLeaf, nullptr},
    {FourCC("ctts"), kOnce, ProcessCompositionOffsetAtom, nullptr},
    {FourCC("stss"), kOnce, ProcessSyncSampleAtom, nullptr},
};
// This 'hdlr' is the data handler's, inside 'minf'; the media handler's 'hdlr' is a row of
// kMediaRows and goes to a different function.
constexpr Row kMediaInfoRows[] = {
    {FourCC("vmhd"), kOnce, ProcessVideoMediaInfoHeaderAtom, nullptr},
    {FourCC("hmhd"), kOnce, ProcessHintMediaInfoHeaderAtom, nullptr},
    {FourCC("nmhd"), kOnce, ProcessNullMediaInfoHeaderAtom, nullptr},
    {FourCC("stbl"), kOnce, ProcessSampleTableAtom, nullptr},
    {FourCC("hdlr"), kOnce, ProcessDataHandlerAtom, nullptr},
};
// Handlers here receive the MP4MediaState itself. 'minf' depends on the media type that 'hdlr'
// supplies, yet may come first in the source, which is why ProcessMediaInfoAtom can put itself
// off.
constexpr Row kMediaRows[] = {
    {FourCC("mdhd"), kRequired | kOnce, ProcessMediaHeaderAtom, nullptr},
    {FourCC("minf"), kOnce, ProcessMediaInfoAtom, nullptr},
    {FourCC("hdlr"), kOnce, ProcessMediaHandlerAtom, nullptr},
    {FourCC("udta"), kOnce, ProcessUserDataAtom, nullptr},
};
constexpr Row kTrackRows[] = {
    {FourCC("tkhd"), kRequired | kOnce, ProcessTrackHeaderAtom, nullptr},
    {FourCC("edts"), kOnce, ProcessEditAtom, nullptr},
    {FourCC("mdia"), kOnce, ProcessMediaAtom, nullptr},
    {FourCC("udta"), kOnce, ProcessUserDataAtom, nullptr},
};

// Valid just for slots that hold a MediaInfoState, that is in handlers reached from kMediaInfoRows
// or kSampleTableRows. Handlers of kMediaRows get the MP4MediaState directly and must not use
// this.
MP4MediaState* MediaOf(void* slot) { return static_cast<MediaInfoState*>(slot)->media; }

// Reports a finding to the error target (none given: nothing to report to).
VYStatus Report(Ctx* c, VYStatus code) {
    // The status is that of the reporting call, not the finding itself, so a caller returning it
    // carries on with the translation when the report went through.
    return c->errorTarget ? WeakVYAddMovieError(0, c->errorTarget, code, 0) : kErrNone;
}

// ---- Containers -------------------------------------------------------------------------

VYStatus ProcessMovieAtom(Ctx* c, OSType type, UInt32, void*, UInt32 end) {
    // Starts zeroed and is shared by the tracks. ProcessMovieHeaderAtom fills in the time scale,
    // so a track that comes before 'mvhd' sees a scale of 0, a case GiveSystemsStreamDuration
    // allows for.
    MP4MovieState movie{};
    UInt32 mark = 0;
    return TranslateContainer(c, type, end, kMovieRows, &movie, &mark);
}

// Track header fields by version: duration, width and height.
struct TrackHeaderLayout {
    // Byte offsets from the start of the atom, its 8-byte size and type included.
    UInt32 duration, width, height;
};
// Version 1 widens the two times and the duration from 4 to 8 bytes. Two wider times push the
// duration from 28 to 36; the wider duration adds 4 more, so the width moves by 12, from 84 to 96.
TrackHeaderLayout TrackHeaderFields(UInt8 version) {
    return version == 1 ? TrackHeaderLayout{36, 96, 100} : TrackHeaderLayout{28, 84, 88};
}

// Translates the children first, then patches the finished track in the destination, because
// whether to hide it and what size it has are learned from atoms deeper down, the media handler
// and the sample descriptions.
VYStatus ProcessTrackAtom(Ctx* c, OSType type, UInt32, void* slot, UInt32 end) {
    MP4TrackState track{};
    track.movie = static_cast<MP4MovieState*>(slot);
    UInt32 mark = 0;
    if (VYStatus err = TranslateContainer(c, type, end, kTrackRows, &track, &mark)) return err;
    // Fetched after the children are done. Positions in the track are kept as offsets, since the
    // destination grows while they are appended and an earlier pointer might no longer hold.
    UInt8* d = Destination(c);
    // A hidden track keeps its bytes and size and changes just its type at mark + 4, so nothing
    // after it moves and no header patch is needed.
    if (track.hide) {
        // The movie toolbox passes over an atom of this type.
        StoreBE32(d + mark + 4, FourCC("truk"));
        return kErrNone;
    }
    // Zero can stand for "no header" because a 'tkhd' lies inside its 'trak' and so cannot start
    // at offset 0.
    if (!track.trackHeaderOffset) return kErrNone;
    UInt8* tkhd = d + track.trackHeaderOffset;
    // Byte 11 is the low byte of the flags. If one of the three bits is set the choice is kept; if
    // none is, all three are turned on. The enabled bit, 0x01, is left as it was.
    if (!(tkhd[11] & 0x0E)) tkhd[11] |= 0x0E;  // in movie, in preview, in poster
    const TrackHeaderLayout f = TrackHeaderFields(tkhd[8]);
    // The test is for the plain integers 320 and 240 in the header, not for 16.16 values, where
    // 320 would read 0x01400000. Such a pair gives way to the track's recorded size, provided both
    // sides are nonzero and the caller did not ask to keep dimensions.
    if (!c->keepDimensions && LoadBE32(tkhd + f.width) == 320 && LoadBE32(tkhd + f.height) == 240 &&
        track.width && track.height) {
        StoreBES32(tkhd + f.width, track.width);
        StoreBES32(tkhd + f.height, track.height);
    }
    return kErrNone;
}

// Hands its own slot through to the rows, though the one row, CopyLeaf, does not look at it.
VYStatus ProcessEditAtom(Ctx* c, OSType type, UInt32, void* slot, UInt32 end) {
    UInt32 mark = 0;
    return TranslateContainer(c, type, end, kEditRows, slot, &mark);
}

// One unit of the coarser of two scales, in the finer one.
SInt32 OneUnitIn(VYTimeScale from, VYTimeScale to) {
    TimeRecord t{};
    t.value.hi = 0;
    t.value.lo = 1;
    t.scale = from;
    ConvertTimeScale(&t, to);
    return t.value.hi ? INT32_MAX : static_cast<SInt32>(std::min<UInt32>(t.value.lo, INT32_MAX));
}

// A systems stream with no duration is given the shortest one either scale can say, so that the
// movie toolbox keeps its track.
void GiveSystemsStreamDuration(Ctx* c, const MP4MediaState& media) {
    // Both headers must have been copied, since both are read and patched in place. A media header
    // is tracked by a flag of its own, a track header by its nonzero offset.
    if (!media.track->trackHeaderOffset || !media.headerSeen) return;
    UInt8* d = Destination(c);
    UInt8* tkhd = d + media.track->trackHeaderOffset;
    UInt8* mdhd = d + media.mediaHeaderOffset;
    const bool tkhdV1 = tkhd[8] == 1, mdhdV1 = mdhd[8] == 1;
    const UInt32 trackAt = TrackHeaderFields(tkhd[8]).duration;
    // Up to the duration the media header has the 8-byte prefix, version and flags, two times and
    // the scale: 8 + 4 + 4 + 4 + 4 = 24, or 8 + 4 + 8 + 8 + 4 = 32 with 64-bit times.
    const UInt32 mediaAt = mdhdV1 ? 32 : 24;
    const UInt64 trackDuration = tkhdV1 ? LoadBE64(tkhd + trackAt) : LoadBE32(tkhd + trackAt);
    const UInt64 mediaDuration = mdhdV1 ? LoadBE64(mdhd + mediaAt) : LoadBE32(mdhd + mediaAt);
    // Both durations have to be present for the stream to be left alone; one zero is enough to go
    // on.
    if (trackDuration && mediaDuration) return;
    const VYTimeScale movieScale = static_cast<VYTimeScale>(media.track->movie->timeScale);
    const VYTimeScale mediaScale = static_cast<VYTimeScale>(LoadBE32(mdhd + (mdhdV1 ? 28 : 20)));
    // Used as they stand when either scale is not positive: a duration that exists is kept and a
    // zero one becomes 1.
    UInt64 newTrack = trackDuration ? trackDuration : 1, newMedia = mediaDuration ? mediaDuration : 1;
    // With usable scales both durations are set afresh so that they describe the same span. The
    // coarser scale gets 1 unit and the finer its equivalent: a movie at 600 and media at 90000
    // give a track duration of 1 and a media duration of 150.
    if (movieScale > 0 && mediaScale > 0) {
        if (movieScale == mediaScale) {
            newTrack = newMedia = 1;
        } else if (movieScale < mediaScale) {
            newTrack = 1;
            newMedia = static_cast<UInt64>(OneUnitIn(movieScale, mediaScale));
        } else {
            newMedia = 1;
            newTrack = static_cast<UInt64>(OneUnitIn(mediaScale, movieScale));
        }
    }
    // The field is written in the width its own header's version gives it; the two headers may
    // differ in version.
    if (tkhdV1) StoreBE64(tkhd + trackAt, newTrack);
    else StoreBE32(tkhd + trackAt, static_cast<UInt32>(newTrack));
    if (mdhdV1) StoreBE64(mdhd + mediaAt, newMedia);
    else StoreBE32(mdhd + mediaAt, static_cast<UInt32>(newMedia));
}

// Walks the children, then settles what depends on their order: a 'minf' still waiting for its
// handler, and the duration of a systems stream, which needs the media header in place.
VYStatus ProcessMediaAtom(Ctx* c, OSType type, UInt32, void* slot, UInt32 end) {
    MP4MediaState media{};
    media.track = static_cast<MP4TrackState*>(slot);
    UInt32 mark = 0;
    if (VYStatus err = TranslateContainer(c, type, end, kMediaRows, &media, &mark)) return err;
    // Nonzero here means that no 'hdlr' came to release the 'minf', as ProcessMediaHandlerAtom
    // clears the size when it does so.
    if (media.deferredMediaInfoSize) {
        // A 'minf' with no media handler after it either: its media type stays unknown.
        const UInt32 resume = c->sourceOffset;
        c->sourceOffset = media.deferredMediaInfoOffset;
        // Without this ProcessMediaInfoAtom would put the atom off again and append nothing. The
        // media type remains 0, so sample descriptions are copied as they are and composition
        // offsets are dropped.
        media.handlerSeen = true;
        const UInt32 minfEnd = media.deferredMediaInfoOffset + media.deferredMediaInfoSize;
        if (VYStatus err = ProcessMediaInfoAtom(c, media.deferredMediaInfoType, media.deferredMediaInfoSize,
                                                &media, minfEnd))
            return err;
        // The source position goes back to the end of 'mdia', where the walk of the track has to
        // continue.
        c->sourceOffset = resume;
        // TranslateContainer had finished 'mdia' before the 'minf' was appended, so the container
        // is closed again at the same mark to take in the added bytes.
        CloseContainer(c, mark);
    }
    if (media.systemsStream) GiveSystemsStreamDuration(c, media);
    return kErrNone;
}

// Runs at once if the media handler is known. Otherwise it notes where the atom starts, its size
// and type, and skips it; ProcessMediaHandlerAtom, or failing that ProcessMediaAtom, calls back
// with the source position rewound. The 'minf' then lands after 'hdlr' in the result, whatever the
// source order.
VYStatus ProcessMediaInfoAtom(Ctx* c, OSType type, UInt32 size, void* slot, UInt32 end) {
    auto* media = static_cast<MP4MediaState*>(slot);
    if (!media->handlerSeen) {
        media->deferredMediaInfoOffset = c->sourceOffset;
        media->deferredMediaInfoSize = size;
        media->deferredMediaInfoType = type;
        c->sourceOffset = end;
        return kErrNone;
    }
    MediaInfoState info{media};
    UInt32 mark = 0;
    return TranslateContainer(c, type, end, kMediaInfoRows, &info, &mark);
}

VYStatus ProcessSampleTableAtom(Ctx* c, OSType type, UInt32, void* slot, UInt32 end) {
    UInt32 mark = 0;
    return TranslateContainer(c, type, end, kSampleTableRows, slot, &mark);
}

// ---- Headers and handlers ---------------------------------------------------------------

VYStatus ProcessMovieHeaderAtom(Ctx* c, OSType, UInt32 size, void* slot, UInt32 end) {
    // The byte after the 8-byte prefix is the version. The time scale follows two times, of 4
    // bytes each in version 0 and 8 in version 1, hence 20 or 28.
    const UInt32 scaleAt = Source(c)[c->sourceOffset + 8] == 1 ? 28 : 20;
    if (size < scaleAt + 4) return kMalformed;
    UInt32 at = 0;
    if (VYStatus err = CopyAtom(c, size, end, &at)) return err;
    // Read from the copy at offset `at`, since CopyAtom has by then dealt with the source bytes.
    static_cast<MP4MovieState*>(slot)->timeScale = LoadBE32(Destination(c) + at + scaleAt);
    return kErrNone;
}

VYStatus ProcessTrackHeaderAtom(Ctx* c, OSType, UInt32 size, void* slot, UInt32 end) {
    auto* track = static_cast<MP4TrackState*>(slot);
    const TrackHeaderLayout f = TrackHeaderFields(Source(c)[c->sourceOffset + 8]);
    // The height is the last field read, so this one bound covers the others too: 92 bytes for
    // version 0, 104 for version 1.
    if (size < f.height + 4) return kMalformed;
    UInt32 at = 0;
    if (VYStatus err = CopyAtom(c, size, end, &at)) return err;
    // Kept for the later patches by ProcessTrackAtom and GiveSystemsStreamDuration. The width and
    // height noted next are a starting value, which a translated 'avc' or MPEG-4 video entry
    // replaces with its coded size.
    track->trackHeaderOffset = at;
    track->width = LoadBES32(Destination(c) + at + f.width);
    track->height = LoadBES32(Destination(c) + at + f.height);
    return kErrNone;
}

VYStatus ProcessMediaHeaderAtom(Ctx* c, OSType, UInt32 size, void* slot, UInt32 end) {
    auto* media = static_cast<MP4MediaState*>(slot);
    // The language comes right after the duration: 24 + 4 = 28 in version 0, 32 + 8 = 40 in
    // version 1.
    const UInt32 languageAt = Source(c)[c->sourceOffset + 8] == 1 ? 40 : 28;
    if (size < languageAt + 2) return kMalformed;
    UInt32 at = 0;
    if (VYStatus err = CopyAtom(c, size, end, &at)) return err;
    media->headerSeen = true;
    media->mediaHeaderOffset = at;
    UInt8* language = Destination(c) + at + languageAt;
    const SInt16 code = LoadBES16(language);
    // MPEG-4 packs three letters into five bits each, 'eng' being 0x15C7. A value outside the
    // packed range is left as it is, and a packed code with no classic counterpart becomes
    // "unspecified" instead of failing the movie.
    if (InPackedLanguageRange(code)) {
        SInt16 classic = kVYClassicLanguageUnspecified;
        if (VYGetLanguageCodeInfo(kVYLanguageInfoClassicFromPacked, code, &classic) != kErrNone)
            classic = kVYClassicLanguageUnspecified;
        StoreBES16(language, classic);
    }
    return kErrNone;
}

// The name at byte 32 of a handler reference, zero-terminated in MPEG-4, length-prefixed here.
void MakeNameLengthPrefixed(UInt8* hdlr, UInt32 size) {
    if (size < 33) return;
    // One byte is held back for the shift, so the last byte written is 32 + n, still inside the
    // atom, even if no zero ends the name.
    const UInt32 limit = size - 33;
    UInt32 n = 0;
    while (n < limit && hdlr[32 + n]) ++n;
    // Also the way out for an empty name, where the first byte and n are both 0.
    if (static_cast<SInt8>(hdlr[32]) == static_cast<SInt32>(n)) return;  // already counted
    // The source and target overlap by all but one byte, so memcpy would not do.
    std::memmove(hdlr + 33, hdlr + 32, n);
    hdlr[32] = static_cast<UInt8>(std::min<UInt32>(n, 255));
}

// Learns the media type, which decides how the sample table is translated and whether the track is
// shown, then releases a 'minf' that came too early.
VYStatus ProcessMediaHandlerAtom(Ctx* c, OSType, UInt32 size, void* slot, UInt32 end) {
    auto* media = static_cast<MP4MediaState*>(slot);
    // The fixed part ends at byte 32, where the name begins; a handler without a name is accepted.
    if (size < 32) return kMalformed;
    UInt32 at = 0;
    if (VYStatus err = CopyAtom(c, size, end, &at)) return err;
    UInt8* hdlr = Destination(c) + at;
    // MPEG-4 has no component type in this field; movie files tell a media handler, 'mhlr', from a
    // data handler, 'dhlr', by it.
    StoreBE32(hdlr + 12, FourCC("mhlr"));
    const OSType type = LoadBE32(hdlr + 16);
    if (type != FourCC("soun") && type != FourCC("vide")) hdlr[27] |= 1;
    // Both fields must be set before the waiting 'minf' is translated below: its handlers read the
    // type, and it would put itself off again without the flag.
    media->mediaType = type;
    media->handlerSeen = true;
    switch (type) {
        case FourCC("soun"): case FourCC("vide"): case FourCC("text"): case FourCC("sbtl"):
        case FourCC("clcp"): case FourCC("hint"):
            break;
        // Systems streams stay visible, and ProcessMediaAtom later makes sure they have a
        // duration.
        case FourCC("odsm"): case FourCC("sdsm"):
            media->systemsStream = true;
            break;
        // Marks the track here and leaves the renaming to ProcessTrackAtom, once the whole track
        // has been written.
        default:
            media->track->hide = true;
            break;
    }
    MakeNameLengthPrefixed(hdlr, size);
    if (media->deferredMediaInfoSize) {
        const UInt32 resume = c->sourceOffset;
        c->sourceOffset = media->deferredMediaInfoOffset;
        const UInt32 minfEnd = media->deferredMediaInfoOffset + media->deferredMediaInfoSize;
        const UInt32 minfSize = media->deferredMediaInfoSize;
        // Cleared before the call, which is why size and end were saved first. Left set, it would
        // make ProcessMediaAtom translate the same 'minf' a second time.
        media->deferredMediaInfoSize = 0;
        if (VYStatus err = ProcessMediaInfoAtom(c, media->deferredMediaInfoType, minfSize, media, minfEnd))
            return err;
        c->sourceOffset = resume;
    }
    return kErrNone;
}

VYStatus ProcessDataHandlerAtom(Ctx* c, OSType, UInt32 size, void*, UInt32 end) {
    // Sixteen bytes reach to the end of the component type written below; MakeNameLengthPrefixed
    // does its own check for the name.
    if (size < 16) return kMalformed;
    UInt32 at = 0;
    if (VYStatus err = CopyAtom(c, size, end, &at)) return err;
    StoreBE32(Destination(c) + at + 12, FourCC("dhlr"));
    MakeNameLengthPrefixed(Destination(c) + at, size);
    return kErrNone;
}

VYStatus ProcessVideoMediaInfoHeaderAtom(Ctx* c, OSType, UInt32 size, void*, UInt32 end) {
    if (size < 12) return kMalformed;
    UInt32 at = 0;
    if (VYStatus err = CopyAtom(c, size, end, &at)) return err;
    // Byte 11 is the low byte of the 24-bit flags, so this sets flag 1 and leaves the others
    // alone.
    Destination(c)[at + 11] |= 1;
    return kErrNone;
}

// A 'gmhd' holding a 'gmin' of the graphics mode, and for text the text atom's identity matrix.
VYStatus AppendGenericMediaHeader(Ctx* c, UInt16 graphicsMode, bool text) {
    UInt8 b[76] = {};
    // 8 for the 'gmhd' prefix plus 24 for 'gmin' make 32; the 'text' atom adds 8 + 36 = 44, for
    // 76. The buffer has the larger size and starts zeroed, so the fields not set here are 0.
    const UInt32 size = text ? 76 : 32;
    StoreBE32(b, size);
    StoreBE32(b + 4, FourCC("gmhd"));
    StoreBE32(b + 8, 24);
    StoreBE32(b + 12, FourCC("gmin"));
    StoreBE16(b + 20, graphicsMode);
    StoreBE16(b + 22, 0x8000);
    StoreBE16(b + 24, 0x8000);
    StoreBE16(b + 26, 0x8000);
    if (text) {
        StoreBE32(b + 32, 44);
        StoreBE32(b + 36, FourCC("text"));
        // The first two diagonal terms are 1.0 in 16.16, the last is 1.0 in 2.30, as matrices in
        // movie files have it.
        static constexpr UInt32 kIdentity[9] = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};
        for (UInt32 i = 0; i < 9; ++i) StoreBE32(b + 40 + 4 * i, kIdentity[i]);
    }
    return Append(c, b, size);
}

VYStatus ProcessHintMediaInfoHeaderAtom(Ctx* c, OSType, UInt32, void*, UInt32 end) {
    // The hint header's own fields have no place in a 'gmhd', so the source atom is skipped and a
    // new one is written.
    c->sourceOffset = end;
    return AppendGenericMediaHeader(c, 0x0040, false);
}

VYStatus ProcessNullMediaInfoHeaderAtom(Ctx* c, OSType, UInt32 size, void* slot, UInt32 end) {
    const OSType type = MediaOf(slot)->mediaType;
    const bool captions = type == FourCC("clcp") || type == FourCC("sbtl");
    // Other media types, an unknown one included, keep their 'nmhd' as it came. For the four kinds
    // named here it is replaced, and just 'text' gets the extra text atom.
    if (!captions && type != FourCC("hint") && type != FourCC("text")) return CopyAtom(c, size, end);
    c->sourceOffset = end;
    return AppendGenericMediaHeader(c, captions ? 0x0102 : 0x0040, type == FourCC("text"));
}

// ---- Sample table -----------------------------------------------------------------------

VYStatus ProcessCompositionOffsetAtom(Ctx* c, OSType, UInt32 size, void* slot, UInt32 end) {
    // Composition offsets are kept for video alone; for other media, or an unknown type, the table
    // is left out.
    if (MediaOf(slot)->mediaType != FourCC("vide")) {
        c->sourceOffset = end;
        return kErrNone;
    }
    return CopyAtom(c, size, end);
}

VYStatus ProcessSyncSampleAtom(Ctx* c, OSType, UInt32 size, void*, UInt32 end) {
    if (size < 16) return kMalformed;
    UInt32 at = 0;
    if (VYStatus err = CopyAtom(c, size, end, &at)) return err;
    UInt8* stss = Destination(c) + at;
    const UInt32 count = LoadBE32(stss + 12);
    if (!count) return kErrNone;
    // Dividing the room by 4 avoids the overflow that count * 4 could have. An atom of 24 bytes
    // has room for (24 - 16) / 4 = 2 entries. With count at least 1, passing this test also means
    // that the first entry read next exists.
    if (count > (size - 16) / 4) return kMalformed;
    // A first entry of 0 marks the whole table as zero-based, so each entry is raised by one: 0,
    // 12, 24 become 1, 13, 25.
    if (LoadBE32(stss + 16) != 0) return kErrNone;
    // A table counted from zero: the movie toolbox counts samples from one.
    for (UInt32 i = 0; i < count; ++i) StoreBE32(stss + 16 + 4 * i, LoadBE32(stss + 16 + 4 * i) + 1);
    return kErrNone;
}

// The mapper wants a handle, so the entry is copied into one that is released as soon as the call
// returns. A mapping that succeeds with no description means there is nothing to convert, and the
// source bytes are used.
VYStatus TranslateSoundEntry(Ctx* c, UInt32 pos, UInt32 size) {
    Handle entry = nullptr;
    if (PtrToHand(Source(c) + pos, &entry, size) != kErrNone) return kErrMemFull;
    SoundDescriptionHandle description = nullptr;
    VYStatus err = MP4UtilsMapAudioSampleEntryToSoundDescription(entry, &description);
    DisposeHandle(entry);
    if (err) return err;
    if (!description) return AppendSource(c, pos, size);
    err = Append(c, *description, static_cast<UInt32>(GetHandleSize(description)));
    DisposeHandle(description);
    return err;
}

VYStatus TranslateAVCEntry(Ctx* c, Handle entry, MP4TrackState* track) {
    ImageDescriptionHandle description = nullptr;
    VYStatus err = AVCUtilsMapAVCSampleEntryToImageDescription(entry, &description);
    if (err) return err;
    Handle d = reinterpret_cast<Handle>(description);
    UInt8* b = reinterpret_cast<UInt8*>(*d);
    // The description takes over the format code of the entry, whatever code the mapper put there.
    StoreBE32(b + 4, LoadBE32(*entry + 4));
    // The entry's own coded size stays: the track's display size may differ (non-square pixels).
    track->width = static_cast<Fixed>(static_cast<UInt32>(LoadBE16(b + 32)) << 16);
    // A 16-bit pixel count becomes 16.16 by the shift: 480 gives 0x01E00000. ProcessTrackAtom uses
    // the pair if the header's own size has to be replaced.
    track->height = static_cast<Fixed>(static_cast<UInt32>(LoadBE16(b + 34)) << 16);
    err = Append(c, b, static_cast<UInt32>(GetHandleSize(d)));
    DisposeHandle(d);
    return err;
}

// Rewrites the fixed fields of the entry in the caller's handle, takes the picture size from the
// decoder configuration and appends the result. The handle stays the caller's to release.
VYStatus TranslateMP4VEntry(Ctx* c, Handle entry, MP4TrackState* track) {
    constexpr UInt32 kFixed = 86;
    const UInt32 size = static_cast<UInt32>(GetHandleSize(entry));
    if (size < kFixed) return kMalformed;
    UInt8* e = reinterpret_cast<UInt8*>(*entry);
    // Data references are counted from one, so 0 becomes the first.
    if (LoadBE16(e + 14) == 0) StoreBE16(e + 14, 1);
    // Horizontal and vertical resolution, 72 dpi in 16.16. Depth 24 and a colour table of -1, for
    // none, follow.
    StoreBE32(e + 40, 0x00480000);
    StoreBE32(e + 44, 0x00480000);
    StoreBE16(e + 82, 24);
    StoreBES16(e + 84, -1);
    Handle info = NewHandle(0);
    if (!info) return kErrMemFull;
    UInt32 width = 0, height = 0;
    VYStatus err = MP4GetVideoDecoderSpecificInfo(reinterpret_cast<ImageDescriptionHandle>(entry), info,
                                                  c->errorTarget);
    if (!err) err = MP4VParseVisualHeaders(info, c->errorTarget, &width, &height);
    DisposeHandle(info);
    if (err) return err;
    // The block of a handle may move during the calls above, so the pointer is taken again.
    e = reinterpret_cast<UInt8*>(*entry);
    StoreBE16(e + 32, static_cast<UInt16>(width));
    StoreBE16(e + 34, static_cast<UInt16>(height));
    track->width = static_cast<Fixed>(width << 16);
    track->height = static_cast<Fixed>(height << 16);
    UInt32 pos = kFixed;
    // Steps over whole extension atoms. A size below 8, which would stall the loop, or beyond the
    // rest of the entry ends it early, and pos stays at most size, so the subtraction cannot wrap.
    while (size - pos >= 8) {
        const UInt32 atomSize = LoadBE32(e + pos);
        if (atomSize < 8 || atomSize > size - pos) break;
        pos += atomSize;
    }
    // Bytes left over, such as a 4-byte terminator already there, send the entry out at its
    // present length. When the atoms fill it exactly, 4 zeros are added: an entry of 136 bytes is
    // written with a size of 140.
    if (pos != size) return Append(c, e, size);
    // The extension list ends with a terminator in movie files.
    StoreBE32(e, size + 4);
    if (VYStatus x = Append(c, e, size)) return x;
    return AppendZeros(c, 4);
}

// Picks the translation by content: AVC first, then the MPEG-4 video code, and anything else goes
// over byte for byte. The helpers borrow the handle, which is released here on success and failure
// alike.
VYStatus TranslateVideoEntry(Ctx* c, UInt32 pos, UInt32 size, MP4TrackState* track) {
    Handle entry = nullptr;
    if (PtrToHand(Source(c) + pos, &entry, size) != kErrNone) return kErrMemFull;
    Boolean isAVC = false;
    VYStatus err = AVCUtilsVerifyAVCSampleEntry(entry, &isAVC);
    if (!err) {
        if (isAVC) err = TranslateAVCEntry(c, entry, track);
        else if (size >= 8 && LoadBE32(*entry + 4) == kMP4VCodecType) err = TranslateMP4VEntry(c, entry, track);
        else err = AppendSource(c, pos, size);
    }
    DisposeHandle(entry);
    return err;
}

VYStatus ProcessSampleDescriptionsAtom(Ctx* c, OSType, UInt32 size, void* slot, UInt32 end) {
    MP4MediaState* media = MediaOf(slot);
    // The type is settled by now because 'minf' waits for the media handler. Entries of other
    // media, or of an unknown type, need no change of form.
    if (media->mediaType != FourCC("soun") && media->mediaType != FourCC("vide")) return CopyAtom(c, size, end);
    return TranslateSampleEntries(c, size, end, [&](UInt32 pos, UInt32 entrySize) {
        return media->mediaType == FourCC("soun") ? TranslateSoundEntry(c, pos, entrySize)
                                                  : TranslateVideoEntry(c, pos, entrySize, media->track);
    });
}

// ---- User data --------------------------------------------------------------------------

// One 'cprt' box as an item of the '©cpy' gathered in `items`; *skip when it is left out.
VYStatus GatherCopyright(Ctx* c, UInt32 pos, UInt32 size, Handle items, SInt16* languages, UInt32* languageCount,
                         Handle text) {
    // 8 bytes of prefix, 4 of version and flags and 2 of language come before the notice.
    if (size < 14) return kMalformed;
    const UInt8* box = Source(c) + pos;
    // Findings about one box go through Report, so a box that cannot be used is left out while the
    // others are still gathered; a box too short or a lack of memory ends the translation.
    if (LoadBE32(box + 8) != 0) return Report(c, kMP4CopyrightReportVersion);
    SInt16 classic = kVYClassicLanguageUnspecified;
    // The top bit of the field is padding next to the three 5-bit letters, so it is masked off.
    if (VYGetLanguageCodeInfo(kVYLanguageInfoClassicFromPacked, static_cast<SInt16>(LoadBE16(box + 12) & 0x7FFF),
                              &classic) != kErrNone)
        classic = kVYClassicLanguageUnspecified;
    // Together with the duplicate test this keeps `languages` within its 256 places, one for each
    // code from 0 to 0xFF.
    if (classic > 0xFF) return Report(c, kMP4CopyrightReportLanguage);
    for (UInt32 i = 0; i < *languageCount; ++i)
        if (languages[i] == classic) return Report(c, kMP4CopyrightReportDuplicate);
    UInt32 form = 0;
    ByteCount textOffset = 0, textLength = 0;
    const UInt8* notice = box + 14;
    VYStatus err = VYIdentifyTextBufferFormat(notice, size - 14, &form, &textOffset, &textLength);
    TextEncoding to = 0;
    if (!err) err = VYGetTextEncodingFromLangCode(classic, &to);
    if (!err) {
        // The terminating zero is not part of the notice.
        const bool wide16 = form == kVYUnicodeDefaultForm || form == kVYUnicodeUTF16BEForm ||
                            form == kVYUnicodeUTF16LEForm;
        const bool wide32 = form == kVYUnicodeUTF32Form || form == kVYUnicodeUTF32BEForm ||
                            form == kVYUnicodeUTF32LEForm;
        // The zero is as wide as a character of the form. UTF-16 "A" with its terminator is 4
        // bytes and leaves 2; testing single bytes would cut a character such as 0x4100 in half.
        const UInt32 unit = wide32 ? 4 : wide16 ? 2 : 1;
        const UInt8* t = notice + textOffset;
        if (textLength >= unit) {
            bool zero = true;
            for (UInt32 i = 0; i < unit; ++i) zero = zero && t[textLength - unit + i] == 0;
            if (zero) textLength -= unit;
        }
        err = VYTextConvertBufferToHandle(t, textLength, VYUnicodeEncodingOfForm(form), to, text);
    }
    if (err) return Report(c, kMP4CopyrightReportLanguage);
    // An item holds at most 0xFFFF bytes of text: a longer notice is cut, its length saying so.
    const UInt32 n = std::min<UInt32>(static_cast<UInt32>(GetHandleSize(text)), 0xFFFF);
    // An item is a 2-byte length, a 2-byte language and then the text, the length counting the
    // text alone: 5 bytes of text make an item of 9.
    UInt8 header[4];
    StoreBE16(header, static_cast<UInt16>(n));
    StoreBES16(header + 2, classic);
    if (PtrAndHand(header, items, 4) != kErrNone || PtrAndHand(*text, items, n) != kErrNone) return kErrMemFull;
    // Recorded after the item is stored, so that a box left out earlier does not block a later one
    // in the same language.
    languages[(*languageCount)++] = classic;
    return kErrNone;
}

VYStatus ProcessUserDataAtom(Ctx* c, OSType, UInt32 size, void*, UInt32 end) {
    // With 12 bytes or less at most 4 follow the prefix, too few for a child's own prefix, so the
    // atom is dropped.
    if (size <= 12) {
        c->sourceOffset = end;
        return kErrNone;
    }
    UInt32 mark = 0;
    if (VYStatus err = OpenContainer(c, FourCC("udta"), &mark)) return err;
    Handle items = NewHandle(0), text = NewHandle(0);
    SInt16 languages[256];
    UInt32 languageCount = 0;
    VYStatus err = items && text ? kErrNone : kErrMemFull;
    if (!err)
        err = WalkUserData(c, end, [&](UInt32 pos, UInt32 childSize, OSType type) -> VYStatus {
            if (type != FourCC("cprt")) return AppendSource(c, pos, childSize);
            return GatherCopyright(c, pos, childSize, items, languages, &languageCount, text);
        });
    // With no usable notice no '©cpy' is written, not even an empty one.
    if (!err && languageCount) {
        const UInt32 n = static_cast<UInt32>(GetHandleSize(items));
        UInt8 header[8];
        StoreBE32(header, 8 + n);
        // The literal is split because 'c' is a hexadecimal digit: written as one string, the
        // escape would run on into it.
        StoreBE32(header + 4, FourCC("\xA9" "cpy"));
        if (!(err = Append(c, header, 8))) err = Append(c, *items, n);
    }
    DisposeHandle(items);
    DisposeHandle(text);
    if (err) return err;
    CloseContainer(c, mark);
    return kErrNone;
}

}  // namespace

VYStatus mp4_ProcessAtomContainer(MP4TranslationContext* context, UInt32 end, UInt32 rowCount,
                                  MP4AtomHandlerEntry* rows, UInt32 walkFlags) {
    return Walk(context, end, rowCount, rows, walkFlags);
}

// Sets up a zeroed context for this one movie and starts the walk at 'moov'. The error target may
// be null, in which case findings are dropped, and so may the name.
VYStatus mp4_TranslateMovieAtom(Handle* moovAtom, VYMovieErrorTarget errorTarget, ConstStringPtr name,
                                UInt32 keepDimensions) {
    if (!moovAtom || !*moovAtom) return kErrParam;
    MP4TranslationContext context{};
    context.errorTarget = errorTarget;
    // The name is a length-prefixed string, so its first byte plus one is the number of bytes to
    // copy.
    if (name) std::memcpy(context.name, name, static_cast<size_t>(name[0]) + 1);
    context.keepDimensions = keepDimensions;
    // The shared table is constant; the walk gets a copy of its row made for this call.
    Row top[1] = {kTopRows[0]};
    return Run(&context, moovAtom, top);
}
