// Movie atom to MPEG-4 'moov': what both formats share is copied, headers, handler references,
// languages, sample entries and copyright text are rewritten, what MPEG-4 lacks is dropped, and a
// composition shift ('cslg') is folded into the composition offsets and the edit list.
#include <algorithm>
#include <cstring>

#include "export/mpeg4/atom_translate_walk.h"
#include "export/mpeg4/atom_translators.h"
#include "export/mpeg4/mp4_finish.h"
#include "export/mpeg4/mp4_structures.h"
#include "export/utils/export_utils.h"
#include "host/bedrock/bkstring.h"
#include "host/core/endian.h"
#include "host/memory/memory.h"
#include "host/text/text_encodings.h"

using namespace atom_translate;

namespace {

using Ctx = MoovTranslationContext;
using Row = AtomHandlerEntry;
constexpr VYStatus kMalformed = kErrBadPublicMovieAtom;

VYStatus ProcessMovieAtom(Ctx*, OSType, UInt32, void*, UInt32);
VYStatus ProcessMovieHeaderAtom(Ctx*, OSType, UInt32, void*, UInt32);
VYStatus ProcessTrackAtom(Ctx*, OSType, UInt32, void*, UInt32);
VYStatus ProcessUserDataAtom(Ctx*, OSType, UInt32, void*, UInt32);
VYStatus ProcessDataRefAtom(Ctx*, OSType, UInt32, void*, UInt32);
VYStatus ProcessSampleDescriptionAtom(Ctx*, OSType, UInt32, void*, UInt32);
VYStatus ProcessSampleDependencyTypeAtom(Ctx*, OSType, UInt32, void*, UInt32);
VYStatus ProcessSampleCompositionOffsetAtom(Ctx*, OSType, UInt32, void*, UInt32);
VYStatus ProcessSampleCompositionShiftAtom(Ctx*, OSType, UInt32, void*, UInt32);
VYStatus ProcessVideoMediaInfoHeaderAtom(Ctx*, OSType, UInt32, void*, UInt32);
VYStatus ProcessSoundMediaInfoHeaderAtom(Ctx*, OSType, UInt32, void*, UInt32);
VYStatus ProcessGenericMediaInfoHeaderAtom(Ctx*, OSType, UInt32, void*, UInt32);
VYStatus ProcessDataInfoAtom(Ctx*, OSType, UInt32, void*, UInt32);
VYStatus ProcessSampleTableAtom(Ctx*, OSType, UInt32, void*, UInt32);
VYStatus ProcessMediaHeaderAtom(Ctx*, OSType, UInt32, void*, UInt32);
VYStatus ProcessMediaInfoAtom(Ctx*, OSType, UInt32, void*, UInt32);
VYStatus ProcessMediaHandlerAtom(Ctx*, OSType, UInt32, void*, UInt32);
VYStatus ProcessTrackHeaderAtom(Ctx*, OSType, UInt32, void*, UInt32);
VYStatus ProcessMediaAtom(Ctx*, OSType, UInt32, void*, UInt32);
VYStatus ProcessEditAtom(Ctx*, OSType, UInt32, void*, UInt32);

// Atoms MPEG-4 does not know ('mver', 'tapt', 'stps', the data 'hdlr' in 'minf').
VYStatus DropAtom(Ctx* c, OSType, UInt32, void*, UInt32 end) {
    c->sourceOffset = end;
    return kErrNone;
}

constexpr UInt16 kOnce = kAtomRowOnce;
constexpr UInt16 kRequired = kAtomRowRequired;

constexpr Row kTopRows[] = {{FourCC("moov"), kRequired | kOnce, ProcessMovieAtom, nullptr}};
constexpr Row kMovieRows[] = {
    {FourCC("mvhd"), kRequired, ProcessMovieHeaderAtom, nullptr},
    {FourCC("mver"), kOnce, DropAtom, nullptr},
    {FourCC("trak"), kRequired, ProcessTrackAtom, nullptr},
    {FourCC("udta"), kOnce, ProcessUserDataAtom, nullptr},
};
constexpr Row kDataInfoRows[] = {{FourCC("dref"), kOnce, ProcessDataRefAtom, nullptr}};
constexpr Row kSampleTableRows[] = {
    {FourCC("stsd"), kOnce, ProcessSampleDescriptionAtom, nullptr},
    {FourCC("sdtp"), kOnce, ProcessSampleDependencyTypeAtom, nullptr},
    {FourCC("ctts"), kOnce, ProcessSampleCompositionOffsetAtom, nullptr},
    {FourCC("cslg"), kOnce, ProcessSampleCompositionShiftAtom, nullptr},
    {FourCC("stps"), kOnce, DropAtom, nullptr},
};
constexpr Row kMediaInfoRows[] = {
    {FourCC("vmhd"), kOnce, ProcessVideoMediaInfoHeaderAtom, nullptr},
    {FourCC("smhd"), kOnce, ProcessSoundMediaInfoHeaderAtom, nullptr},
    {FourCC("gmhd"), kOnce, ProcessGenericMediaInfoHeaderAtom, nullptr},
    {FourCC("hdlr"), kOnce, DropAtom, nullptr},
    {FourCC("dinf"), kOnce, ProcessDataInfoAtom, nullptr},
    {FourCC("stbl"), kOnce, ProcessSampleTableAtom, nullptr},
};
constexpr Row kMediaRows[] = {
    {FourCC("mdhd"), kOnce, ProcessMediaHeaderAtom, nullptr},
    {FourCC("minf"), kOnce, ProcessMediaInfoAtom, nullptr},
    {FourCC("hdlr"), kOnce, ProcessMediaHandlerAtom, nullptr},
    {FourCC("udta"), kOnce, ProcessUserDataAtom, nullptr},
};
constexpr Row kTrackRows[] = {
    {FourCC("tkhd"), kRequired | kOnce, ProcessTrackHeaderAtom, nullptr},
    {FourCC("mdia"), kOnce, ProcessMediaAtom, nullptr},
    {FourCC("udta"), kOnce, ProcessUserDataAtom, nullptr},
    {FourCC("edts"), kOnce, ProcessEditAtom, nullptr},
    {FourCC("tapt"), kOnce, DropAtom, nullptr},
};

TrackTranslationState* TrackOfSampleTable(void* slot) {
    return static_cast<MoovSampleTableState*>(slot)->mediaInfo->media->track;
}

// ---- Containers -------------------------------------------------------------------------

void AppendIODSBytes(UInt8 out[kIODSAtomSize], const TrackIDsByMediaType& ids, UInt32 visualProfileSelector) {
    StoreBE32(out, kIODSAtomSize);
    StoreBE32(out + 4, FourCC("iods"));
    StoreBE32(out + 8, 0);
    out[12] = 0x10;  // initial object descriptor
    out[13] = 0x13;
    StoreBE16(out + 14, 0xFF8F);  // ID 1022, no URL, no inline profiles
    out[16] = 0xFF;               // object descriptor profile
    out[17] = 0xFF;               // scene profile
    out[18] = ids.sound ? 0x0F : 0xFF;
    out[19] = !ids.video ? 0xFF : visualProfileSelector == 0 ? 0x01 : visualProfileSelector == 1 ? 0xF7 : 0x03;
    out[20] = 0xFF;  // graphics profile
    out[21] = 0x0E;  // ES_ID_Inc of the scene description track
    out[22] = 4;
    StoreBE32(out + 23, ids.sceneDescription);
    out[27] = 0x0E;  // ES_ID_Inc of the object descriptor track
    out[28] = 4;
    StoreBE32(out + 29, ids.objectDescriptor);
}

VYStatus ProcessMovieAtom(Ctx* c, OSType type, UInt32, void*, UInt32 end) {
    TrackIDsByMediaType ids{};
    UInt32 mark = 0;
    if (VYStatus err = TranslateContainer(c, type, end, kMovieRows, &ids, &mark)) return err;
    if (c->writeIODS) {
        UInt8 iods[kIODSAtomSize];
        AppendIODSBytes(iods, ids, c->visualProfileSelector);
        if (VYStatus err = Append(c, iods, kIODSAtomSize)) return err;
        CloseContainer(c, mark);
    }
    return kErrNone;
}

// The entry size of an 'elst' of `version`: 64-bit duration and media time in version 1.
void EditListLayout(UInt8 version, UInt32* entrySize) { *entrySize = version == 1 ? 20 : 12; }

// Adds the shift to the media time of every edit that plays media; an empty edit (-1) stays one.
VYStatus ShiftEditList(Ctx* c, UInt32 at, SInt32 shift) {
    // An 'elst' that ProcessEditAtom found whole within its 'edts'.
    UInt8* elst = Destination(c) + at;
    const UInt32 size = LoadBE32(elst);
    UInt32 entrySize = 0;
    EditListLayout(elst[8], &entrySize);
    const SInt32 count = LoadBES32(elst + 12);
    if (count < 1) return kErrNone;
    if (static_cast<UInt32>(count) > (size - 16) / entrySize) return kMalformed;
    for (SInt32 i = 0; i < count; ++i) {
        UInt8* e = elst + 16 + static_cast<UInt32>(i) * entrySize;
        if (entrySize == 20) {
            const SInt64 t = LoadBES64(e + 8);
            if (t != -1) StoreBES64(e + 8, t + shift);
        } else {
            const SInt32 t = LoadBES32(e + 4);
            if (t != -1) StoreBES32(e + 4, static_cast<SInt32>(static_cast<SInt64>(t) + shift));
        }
    }
    return kErrNone;
}

VYStatus ProcessTrackAtom(Ctx* c, OSType type, UInt32, void* slot, UInt32 end) {
    TrackTranslationState track{};
    track.movie = static_cast<TrackIDsByMediaType*>(slot);
    UInt32 mark = 0;
    if (VYStatus err = TranslateContainer(c, type, end, kTrackRows, &track, &mark)) return err;
    if (track.trackHeaderOffset) {
        UInt8* vf = Destination(c) + track.trackHeaderOffset + 8;
        // Only the enabled flag: MPEG-4 readers take the other movie flags for their own.
        if (LoadBE32(vf) & 1) StoreBE32(vf, static_cast<UInt32>(vf[0]) << 24 | 1);
    }
    switch (track.mediaType) {
        case FourCC("vide"): track.movie->video = track.trackID; break;
        case FourCC("soun"): track.movie->sound = track.trackID; break;
        case FourCC("sdsm"): track.movie->sceneDescription = track.trackID; break;
        case FourCC("odsm"): track.movie->objectDescriptor = track.trackID; break;
        default: break;
    }
    if (track.editListOffset && track.compositionShift)
        return ShiftEditList(c, track.editListOffset, track.compositionShift);
    return kErrNone;
}

VYStatus ProcessMediaAtom(Ctx* c, OSType type, UInt32, void* slot, UInt32 end) {
    MoovMediaState media{static_cast<TrackTranslationState*>(slot), 0};
    UInt32 mark = 0;
    return TranslateContainer(c, type, end, kMediaRows, &media, &mark);
}

VYStatus ProcessMediaInfoAtom(Ctx* c, OSType type, UInt32, void* slot, UInt32 end) {
    MoovMediaInfoState info{static_cast<MoovMediaState*>(slot)};
    UInt32 mark = 0;
    return TranslateContainer(c, type, end, kMediaInfoRows, &info, &mark);
}

VYStatus ProcessDataInfoAtom(Ctx* c, OSType type, UInt32, void* slot, UInt32 end) {
    UInt32 mark = 0;
    return TranslateContainer(c, type, end, kDataInfoRows, slot, &mark);
}

VYStatus ProcessSampleTableAtom(Ctx* c, OSType type, UInt32, void* slot, UInt32 end) {
    MoovSampleTableState table{static_cast<MoovMediaInfoState*>(slot), 0};
    UInt32 mark = 0;
    if (VYStatus err = TranslateContainer(c, type, end, kSampleTableRows, &table, &mark)) return err;
    const SInt32 shift = table.mediaInfo->media->track->compositionShift;
    if (!table.compositionOffsetsOffset || !shift) return kErrNone;
    UInt8* ctts = Destination(c) + table.compositionOffsetsOffset;
    const UInt32 size = LoadBE32(ctts);  // the atom as copied: its size was checked by the walk
    const SInt32 count = size >= 16 ? LoadBES32(ctts + 12) : 0;
    if (count < 1) return kErrNone;
    if (static_cast<UInt32>(count) > (size - 16) / 8) return kMalformed;
    for (SInt32 i = 0; i < count; ++i) {
        UInt8* e = ctts + 16 + 8 * static_cast<UInt32>(i) + 4;
        StoreBES32(e, static_cast<SInt32>(static_cast<SInt64>(LoadBES32(e)) + shift));
    }
    return kErrNone;
}

// ---- Headers ----------------------------------------------------------------------------

VYStatus ProcessMovieHeaderAtom(Ctx* c, OSType, UInt32 size, void*, UInt32 end) {
    const UInt32 matrix = Source(c)[c->sourceOffset + 8] == 1 ? 56 : 44;
    if (size < matrix + 36) return kMalformed;
    UInt32 at = 0;
    if (VYStatus err = CopyAtom(c, size, end, &at)) return err;
    static constexpr UInt32 kIdentity[9] = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};
    for (UInt32 i = 0; i < 9; ++i) StoreBE32(Destination(c) + at + matrix + 4 * i, kIdentity[i]);
    return kErrNone;
}

VYStatus ProcessTrackHeaderAtom(Ctx* c, OSType, UInt32 size, void* slot, UInt32 end) {
    auto* track = static_cast<TrackTranslationState*>(slot);
    const UInt8 version = Source(c)[c->sourceOffset + 8];
    const UInt32 idAt = version == 1 ? 28 : 20;
    if (size < idAt + 4) return kMalformed;
    UInt32 at = 0;
    if (VYStatus err = CopyAtom(c, size, end, &at)) return err;
    UInt8* tkhd = Destination(c) + at;
    StoreBE32(tkhd + 8, static_cast<UInt32>(version) << 24 | (LoadBE32(tkhd + 8) & 1));
    track->trackHeaderOffset = at;
    track->trackID = LoadBE32(tkhd + idAt);
    return kErrNone;
}

SInt16 PackedLanguage(SInt16 language) {
    SInt16 packed = kVYPackedLanguageUndetermined;
    if (VYGetLanguageCodeInfo(kVYLanguageInfoPackedFromClassic, language, &packed) != kErrNone)
        packed = kVYPackedLanguageUndetermined;
    return packed;
}

VYStatus ProcessMediaHeaderAtom(Ctx* c, OSType, UInt32 size, void* slot, UInt32 end) {
    auto* media = static_cast<MoovMediaState*>(slot);
    const bool v1 = Source(c)[c->sourceOffset + 8] == 1;
    const UInt32 scaleAt = v1 ? 28 : 20, languageAt = v1 ? 40 : 28;
    if (size < languageAt + 2) return kMalformed;
    UInt32 at = 0;
    if (VYStatus err = CopyAtom(c, size, end, &at)) return err;
    UInt8* mdhd = Destination(c) + at;
    media->timeScale = LoadBE32(mdhd + scaleAt);
    const SInt16 language = LoadBES16(mdhd + languageAt);
    if (!InPackedLanguageRange(language)) StoreBES16(mdhd + languageAt, PackedLanguage(language));
    return kErrNone;
}

VYStatus ProcessMediaHandlerAtom(Ctx* c, OSType, UInt32 size, void* slot, UInt32 end) {
    auto* media = static_cast<MoovMediaState*>(slot);
    UInt32 at = 0;
    if (VYStatus err = CopyAtom(c, size, end, &at)) return err;
    UInt8* hdlr = Destination(c) + at;
    if (size >= 20) media->track->mediaType = LoadBE32(hdlr + 16);
    // Without room for the name's length byte the box is kept as it is.
    if (size < 33) return kErrNone;
    for (UInt32 field : {12u, 20u, 24u, 28u}) StoreBE32(hdlr + field, 0);
    const UInt32 length = std::min<UInt32>(hdlr[32], size - 33);
    std::memmove(hdlr + 32, hdlr + 33, length);
    hdlr[32 + length] = 0;
    return kErrNone;
}

VYStatus ProcessVideoMediaInfoHeaderAtom(Ctx* c, OSType, UInt32 size, void*, UInt32 end) {
    if (size < 20) return kMalformed;
    UInt32 at = 0;
    if (VYStatus err = CopyAtom(c, size, end, &at)) return err;
    std::memset(Destination(c) + at + 12, 0, 8);  // graphics mode and opcolor
    return kErrNone;
}

VYStatus ProcessSoundMediaInfoHeaderAtom(Ctx* c, OSType, UInt32 size, void*, UInt32 end) {
    if (size < 16) return kMalformed;
    UInt32 at = 0;
    if (VYStatus err = CopyAtom(c, size, end, &at)) return err;
    std::memset(Destination(c) + at + 8, 0, 8);  // version, flags, balance, reserved
    return kErrNone;
}

VYStatus ProcessGenericMediaInfoHeaderAtom(Ctx* c, OSType, UInt32 size, void* slot, UInt32 end) {
    const OSType mediaType = static_cast<MoovMediaInfoState*>(slot)->media->track->mediaType;
    if (mediaType == FourCC("text") || mediaType == FourCC("sbtl") || mediaType == FourCC("clcp"))
        return CopyAtom(c, size, end);
    c->sourceOffset = end;
    UInt8 box[28] = {};
    const UInt32 boxSize = mediaType == FourCC("hint") ? 28 : 12;
    StoreBE32(box, boxSize);
    StoreBE32(box + 4, mediaType == FourCC("hint") ? FourCC("hmhd") : FourCC("nmhd"));
    return Append(c, box, boxSize);
}

VYStatus ProcessDataRefAtom(Ctx* c, OSType, UInt32, void*, UInt32 end) {
    c->sourceOffset = end;
    UInt8 dref[28] = {};
    StoreBE32(dref, 28);
    StoreBE32(dref + 4, FourCC("dref"));
    StoreBE32(dref + 12, 1);
    StoreBE32(dref + 16, 12);
    StoreBE32(dref + 20, FourCC("url "));
    StoreBE32(dref + 24, 1);  // the media data is in this file
    return Append(c, dref, sizeof dref);
}

VYStatus ProcessEditAtom(Ctx* c, OSType, UInt32 size, void* slot, UInt32 end) {
    // The edit list the shift goes into: the first child, when it is an 'elst' within the 'edts'.
    bool editList = false;
    if (size >= 16) {
        const UInt8* child = Source(c) + c->sourceOffset + 8;
        const UInt32 childSize = LoadBE32(child);
        editList = LoadBE32(child + 4) == FourCC("elst");
        if (editList && (childSize < 16 || childSize > size - 8)) return kMalformed;
    }
    UInt32 at = 0;
    if (VYStatus err = CopyAtom(c, size, end, &at)) return err;
    if (editList) static_cast<TrackTranslationState*>(slot)->editListOffset = at + 8;
    return kErrNone;
}

VYStatus ProcessSampleCompositionOffsetAtom(Ctx* c, OSType, UInt32 size, void* slot, UInt32 end) {
    return CopyAtom(c, size, end, &static_cast<MoovSampleTableState*>(slot)->compositionOffsetsOffset);
}

// 'cslg' is consumed whole (its size follows its version); its shift is folded into 'ctts' and
// 'elst' after the sample table and the track.
VYStatus ProcessSampleCompositionShiftAtom(Ctx* c, OSType, UInt32 size, void* slot, UInt32 end) {
    const UInt8* cslg = Source(c) + c->sourceOffset;
    SInt64 shift = 0;
    if (size < 12) return kMalformed;
    if (cslg[8] == 1) {
        if (size < 20) return kMalformed;
        shift = LoadBES64(cslg + 12);
        if (shift < INT32_MIN || shift > INT32_MAX) return kMalformed;
    } else {
        if (size < 16) return kMalformed;
        shift = LoadBES32(cslg + 12);
    }
    TrackOfSampleTable(slot)->compositionShift = static_cast<SInt32>(shift);
    c->sourceOffset = end;
    return kErrNone;
}

VYStatus ProcessSampleDependencyTypeAtom(Ctx* c, OSType, UInt32 size, void*, UInt32 end) {
    if (size < 12) return kMalformed;
    const UInt8* entries = Source(c) + c->sourceOffset + 12;
    bool any = false;
    for (UInt32 i = 0; i < size - 12 && !any; ++i) any = (entries[i] & 0x3F) != 0;
    if (!any) {
        c->sourceOffset = end;
        return kErrNone;
    }
    UInt32 at = 0;
    if (VYStatus err = CopyAtom(c, size, end, &at)) return err;
    UInt8* out = Destination(c) + at + 12;
    for (UInt32 i = 0; i < size - 12; ++i) out[i] &= 0x3F;
    return kErrNone;
}

// ---- Sample descriptions ----------------------------------------------------------------

VYStatus AppendHandle(Ctx* c, Handle h) {
    return Append(c, *h, static_cast<UInt32>(GetHandleSize(h)));
}

VYStatus TranslateSoundEntry(Ctx* c, UInt32 pos, UInt32 size, UInt32 timeScale) {
    Handle description = nullptr;
    if (PtrToHand(Source(c) + pos, &description, size) != kErrNone) return kErrMemFull;
    Handle entry = nullptr;
    VYStatus err = MP4UtilsMapSoundDescriptionToAudioSampleEntry(description, &entry);
    DisposeHandle(description);
    if (err) return err;
    if (!entry) return AppendSource(c, pos, size);
    if (GetHandleSize(entry) >= 36) StoreBE16(reinterpret_cast<UInt8*>(*entry) + 32, static_cast<UInt16>(timeScale));
    err = AppendHandle(c, entry);
    DisposeHandle(entry);
    return err;
}

VYStatus TranslateVideoEntry(Ctx* c, UInt32 pos, UInt32 size) {
    constexpr UInt32 kFixed = 86;
    if (size < kFixed) return kMalformed;
    Handle description = nullptr;
    if (PtrToHand(Source(c) + pos, &description, size) != kErrNone) return kErrMemFull;
    Boolean isAVC = false;
    VYStatus err = AVCUtilsVerifyImageDescription(reinterpret_cast<ImageDescriptionHandle>(description), &isAVC);
    if (!err && isAVC) {
        Handle entry = nullptr;
        err = AVCUtilsMapImageDescriptionToAVCSampleEntry(reinterpret_cast<ImageDescriptionHandle>(description),
                                                          &entry);
        DisposeHandle(description);
        if (err) return err;
        err = AppendHandle(c, entry);
        DisposeHandle(entry);
        return err;
    }
    DisposeHandle(description);
    const UInt8* d = Source(c) + pos;
    UInt32 kept = kFixed;
    if (LoadBES16(d + 84) == 0) {
        // A colour table: seed, flags and the count of entries less one, then 8 bytes an entry.
        if (size < kFixed + 8) return kMalformed;
        const UInt32 entries = static_cast<UInt32>(LoadBE16(d + 92)) + 1;
        if (entries > (size - kFixed - 8) / 8) return kMalformed;
        kept += 8 + 8 * entries;
    }
    while (size - kept >= 8) {
        const SInt32 atomSize = LoadBES32(d + kept);
        if (atomSize < 8 || static_cast<UInt32>(atomSize) > size - kept) break;
        kept += static_cast<UInt32>(atomSize);
    }
    const UInt32 at = c->destinationLength;
    if (VYStatus e = AppendSource(c, pos, kept)) return e;
    UInt8* out = Destination(c) + at;
    StoreBE32(out, kept);
    std::memset(out + 16, 0, 16);  // version, revision, vendor, qualities
    std::memset(out + 50, 0, 32);  // compressor name
    return kErrNone;
}

VYStatus ProcessSampleDescriptionAtom(Ctx* c, OSType, UInt32 size, void* slot, UInt32 end) {
    const auto* media = static_cast<MoovSampleTableState*>(slot)->mediaInfo->media;
    const OSType mediaType = media->track->mediaType;
    if (mediaType != FourCC("soun") && mediaType != FourCC("vide")) return CopyAtom(c, size, end);
    return TranslateSampleEntries(c, size, end, [&](UInt32 pos, UInt32 entrySize) {
        return mediaType == FourCC("soun") ? TranslateSoundEntry(c, pos, entrySize, media->timeScale)
                                           : TranslateVideoEntry(c, pos, entrySize);
    });
}

// ---- User data --------------------------------------------------------------------------

VYStatus AppendCopyrightItems(Ctx* c, UInt32 pos, UInt32 size) {
    const UInt32 end = pos + size;
    UInt32 item = pos + 8;
    Handle text = NewHandle(0);
    if (!text) return kErrMemFull;
    VYStatus err = kErrNone;
    while (!err && end - item > 4) {
        const UInt8* p = Source(c) + item;
        const UInt32 length = LoadBE16(p);
        SInt16 language = LoadBES16(p + 2);
        if (length > end - item - 4) {
            err = kMalformed;
            break;
        }
        const UInt32 textAt = item + 4;
        item = textAt + length;
        if (length == 0) continue;
        // A packed ISO language marks Unicode text (UTF-8); a classic one its language's encoding,
        // and no language ("unspecified") the Roman languages' encoding.
        TextEncoding from = kBKStringEncodingUTF8;
        if (language == kVYClassicLanguageUnspecified)
            from = VYTextEncodingForLanguage(0);
        else if (!InPackedLanguageRange(language) && (err = VYGetTextEncodingFromLangCode(language, &from)))
            break;
        if (language <= 0x3FF || language == kVYClassicLanguageUnspecified) language = PackedLanguage(language);
        if ((err = VYTextConvertBufferToHandle(Source(c) + textAt, length, from, kBKStringEncodingUTF8, text)))
            break;
        const UInt32 n = static_cast<UInt32>(GetHandleSize(text));
        if (n > kMaxHandleBytes - 15) {
            err = kErrMemFull;
            break;
        }
        UInt8 header[14];
        StoreBE32(header, 14 + n + 1);
        StoreBE32(header + 4, FourCC("cprt"));
        StoreBE32(header + 8, 0);
        StoreBES16(header + 12, language);
        if (!(err = Append(c, header, 14)) && !(err = Append(c, *text, n))) err = AppendZeros(c, 1);
    }
    DisposeHandle(text);
    return err;
}

VYStatus ProcessUserDataAtom(Ctx* c, OSType, UInt32 size, void*, UInt32 end) {
    if (size <= 12) {
        c->sourceOffset = end;
        return kErrNone;
    }
    UInt32 mark = 0;
    if (VYStatus err = OpenContainer(c, FourCC("udta"), &mark)) return err;
    bool copyrightDone = false;
    VYStatus err = WalkUserData(c, end, [&](UInt32 pos, UInt32 childSize, OSType type) -> VYStatus {
        if (type != FourCC("\xA9" "cpy")) return AppendSource(c, pos, childSize);
        if (copyrightDone) return kErrNone;
        copyrightDone = true;
        return AppendCopyrightItems(c, pos, childSize);
    });
    if (err) return err;
    CloseContainer(c, mark);
    return kErrNone;
}

}  // namespace

VYStatus moov_ProcessAtomContainer(MoovTranslationContext* context, UInt32 end, UInt32 rowCount,
                                   AtomHandlerEntry* rows, UInt32 walkFlags) {
    return Walk(context, end, rowCount, rows, walkFlags);
}

VYStatus MP4PatchMediaDataAtomSize(DataHandler dataHandler, const wide* location) {
    if (!location) return kErrParam;
    return SpitMP4_PatchMediaDataSize(dataHandler, location);
}

VYStatus moov_TranslateMovieAtom(Handle* movieAtom, DataHandler dataHandler, const wide* mediaDataLocation,
                                 UInt32 refCon, UInt32 visualProfileSelector, Boolean writeIODS) {
    if (!movieAtom || !*movieAtom) return kErrParam;
    if (mediaDataLocation)
        if (VYStatus err = MP4PatchMediaDataAtomSize(dataHandler, mediaDataLocation)) return err;
    MoovTranslationContext context{};
    context.refCon = refCon;
    context.visualProfileSelector = visualProfileSelector;
    context.writeIODS = writeIODS ? 1 : 0;
    Row top[1] = {kTopRows[0]};
    return Run(&context, movieAtom, top);
}
