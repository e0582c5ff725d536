// Samples and sample descriptions as the video media handlers see them: the add-sample overrides
// (image descriptions checked, their data size cleared, the handler's counts kept current), the
// second handler's description check, the playback ability, data handlers, chunk-cache handles
// and the decompressor chosen per codec type.
#include <cstring>

#include "host/components/component_properties.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/icm/codec_lookup.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "media/video/video_routines.h"
#include "media/video/video_sequences.h"

namespace video {

namespace {

// Offsets in a stored image description.
constexpr size_t kDescCodecType = 4;
constexpr size_t kDescWidth = 32;
constexpr size_t kDescHeight = 34;
constexpr size_t kDescDataSize = 44;
// Signed 16-bit. Zero means a colour table follows the fixed part; other values, such as -1, mean
// none does.
constexpr size_t kDescClutID = 84;
constexpr size_t kDescClutCount = 92;  // the colour table's count, when one follows

// The description a caller adds samples with: at least an image description's fixed part, with
// its data size cleared (a video sample's size is its own, not the description's).
VYStatus PrepareDescription(Handle description) {
    // The size is checked before the write below, which stores four bytes at offset 44.
    if (!description || !*description || GetHandleSize(description) < kVideoMinimumDescriptionSize)
        return kErrParam;
    // Written into the caller's handle, before the base handler is called, so the base sees the
    // cleared size too.
    StoreBE32(reinterpret_cast<uint8_t*>(*description) + kDescDataSize, 0);
    return kErrNone;
}

// The Video2 twin reads a 64-bit decode duration and caps it at INT32_MAX, because ComputeTimeOut
// takes 32 bits; a plain cast could turn a long duration negative. Without a media the duration is
// 0.
template <class G>
SInt32 DurationForTimeOut(G* g) {
    if (!g->media) return 0;
    if constexpr (kIsVideo2<G>) {
        TimeValue64 decode = 0;
        GetMediaBoundaryTimes(g->media, &decode, nullptr, nullptr, nullptr, nullptr);
        return decode > INT32_MAX ? INT32_MAX : static_cast<SInt32>(decode);
    } else {
        return GetMediaDuration(g->media);
    }
}

// After samples were added, whatever the base answered.
template <class G>
void SamplesAdded(G* g, bool addedNonSync) {
    // The count is asked for again rather than added up, since the base may have taken only part
    // of what was offered. If the query fails, the old count stays.
    UInt32 count = 0;
    if (MediaSTGetSampleCount(g->target, &count) == kErrNone) g->sampleCount = static_cast<SInt32>(count);
    ComputeTimeOut(g, DurationForTimeOut(g));
    // This only ever goes from true to false: one non-sync sample settles it, and adding sync
    // samples later can't undo that.
    if (g->allSamplesSync && addedNonSync) g->allSamplesSync = false;
    g->samplesChanged = true;
}

// Whether a record of first..last (the ones the call used, when it says) is not a sync sample.
bool AnyNotSync(const void* records, size_t recordSize, size_t flagsAt, SInt32 first, SInt32 last) {
    // An empty range ends here: AddSampleReferences with a count of 0 passes last as -1, which is
    // below first.
    if (!records || first < 0 || last < first) return false;
    const auto* p = static_cast<const uint8_t*>(records);
    // The index i counts from the start of the array, not from first, so records must point at
    // record 0 even when first is greater. The flags are read big-endian, at the offset the caller
    // names for its record type.
    for (SInt32 i = first; i <= last; ++i)
        if (LoadBE16(p + static_cast<size_t>(i) * recordSize + flagsAt) & kSTSampleFlagNotSync) return true;
    return false;
}

// Turns a used count into the last index to search. With first 2, last 9 and used 3 it gives 4, so
// records 2 to 4 are searched; used 0 gives 1, below first, and nothing is. After a failure, or
// with a count outside 0 to the range's length, the whole range is searched.
SInt32 LastUsed(VYStatus r, SInt32 first, SInt32 last, const SInt32* used) {
    if (r == kErrNone && used && *used >= 0 && *used <= last - first + 1) return first + *used - 1;
    return last;
}

}  // namespace

// ---- Adding samples ----

template <class G>
VYStatus AddSampleReference(G* g, SInt32 dataOffset, UInt32 size, TimeValue durationPerSample,
                                   Handle description, UInt32 sampleCount, SInt16 sampleFlags,
                                   TimeValue* sampleTime) {
    if (VYStatus err = PrepareDescription(description)) return err;
    const VYStatus r =
        MediaAddSampleReference(g->baseMediaHandler, dataOffset, size, durationPerSample, description,
                                sampleCount, sampleFlags, sampleTime);
    SamplesAdded(g, (sampleFlags & kSTSampleFlagNotSync) != 0);
    return r;
}

template <class G>
VYStatus AddSampleReferences(G* g, Handle description, SInt32 count, void* records,
                                    TimeValue* sampleTime) {
    if (VYStatus err = PrepareDescription(description)) return err;
    const VYStatus r =
        MediaAddSampleReferences(g->baseMediaHandler, description, count, records, sampleTime);
    // The flags word lies at byte 16 of this record and at byte 20 of the 64-bit one.
    SamplesAdded(g, AnyNotSync(records, kSTSampleReferenceSize, 16, 0, count - 1));
    return r;
}

template <class G>
VYStatus AddSampleReferencesS(G* g, Handle description, SInt16 flags, TimeValue* sampleTime,
                                     TimeValue* second, SInt32 first, SInt32 last, void* records,
                                     SInt32* used) {
    if (VYStatus err = PrepareDescription(description)) return err;
    const VYStatus r = MediaAddSampleReferencesS(g->baseMediaHandler, description, flags, sampleTime,
                                                        second, first, last, records, used);
    SamplesAdded(g, AnyNotSync(records, kSTSampleReferenceSize, 16, first, LastUsed(r, first, last, used)));
    return r;
}

template <class G>
VYStatus STAddSampleReferencesS64(G* g, Handle description, SInt16 flags, TimeValue* sampleTime,
                                         TimeValue* duration, SInt32 first, SInt32 last, void* references,
                                         SInt32* used) {
    if (VYStatus err = PrepareDescription(description)) return err;
    const VYStatus r = MediaSTAddSampleReferencesS64(
        g->baseMediaHandler, description, flags, sampleTime, duration, first, last, references, used);
    SamplesAdded(g,
                 AnyNotSync(references, kSTSampleReference64Size, 20, first, LastUsed(r, first, last, used)));
    return r;
}

// ---- Descriptions ----

VYStatus STSampleDescriptionValidate(Video2Globals* g, const void* description, SInt32 size,
                                            SInt16 bigEndian) {
    // An error from the base is returned as it is; the checks below only add to what the base
    // accepts.
    if (VYStatus r =
            MediaSTSampleDescriptionValidate(g->baseMediaHandler, description, size, bigEndian))
        return r;
    // Nothing is read past the bytes the caller has, whatever the description's own size says.
    if (!description || size < static_cast<SInt32>(kVideoMinimumDescriptionSize))
        return kErrBadSampleDescription;
    const auto* p = static_cast<const uint8_t*>(description);
    // Both readers follow the caller's byte order. The 16-bit one keeps the sign, so a colour
    // table ID of -1 or a negative count is seen as such.
    const auto u32 = [&](size_t at) { return bigEndian ? LoadBE32(p + at) : LoadLE32(p + at); };
    const auto s16 = [&](size_t at) {
        return static_cast<SInt16>(bigEndian ? LoadBE16(p + at) : LoadLE16(p + at));
    };
    const UInt32 length = u32(0);
    if (length < kVideoMinimumDescriptionSize) return kErrBadSampleDescription;
    if (s16(kDescClutID) != 0) return kErrNone;
    // The two bytes of the count are at 92 and 93, so both the stated length and the caller's size
    // must be at least 94 before it is read.
    if (length <= kDescClutCount + 1 || size <= static_cast<SInt32>(kDescClutCount + 1))
        return kErrBadSampleDescription;
    const SInt32 count = s16(kDescClutCount);
    // The entries start at byte 94, take 8 bytes each, and number one more than the count, so the
    // description needs 94 + 8 * (count + 1) bytes, which is 8 * count + 102. A count of 255 needs
    // 2142. The 64-bit form keeps the comparison with the unsigned length a signed one.
    if (count < 0 || int64_t{8} * count + 102 > int64_t{length}) return kErrBadSampleDescription;
    return kErrNone;
}

template <class G>
VYStatus STAddSampleDescription(G* g, Handle description, SInt32* index, SInt16* dataRefIndex) {
    const VYStatus r =
        MediaSTAddSampleDescription(g->baseMediaHandler, description, index, dataRefIndex);
    // An index within the known count means no new description: with 2 known, an answer of 2
    // changes nothing, while 3 leads to a fresh count.
    if (r == kErrNone && index && *index > g->sampleDescCount) {
        UInt32 count = 0;
        if (MediaSTGetSampleDescriptionCnt(g->target, &count) == kErrNone)
            g->sampleDescCount = static_cast<SInt32>(count);
        // Done even if the count could not be read, since the map does not cover the new index.
        g->sampleDescMapValid = false;
    }
    return r;
}

template <class G>
VYStatus STGetSampleQuantaAdjustment(G* g, UInt32, UInt32* kind, STSampleQuantaAdjustment*) {
    if (kind) *kind = g->target == g->self ? 1 : 0;
    return kErrNone;
}

template <class G>
VYStatus SetSampleDescription(G* g, SInt32 index, Handle description) {
    // The sequence that decodes this description is made again for the new one.
    if (index >= 1 && index <= g->sequenceCount) {
        // An entry that has no sequence yet needs nothing. An index outside the table goes to
        // TossVideoSequence instead.
        if (SequenceEntry<G>* e = SequenceEntryAt(g, index); e && e->sequence)
            DisposeSequence(g, e->sequence);
    } else {
        TossVideoSequence(g);
    }
    // The base's handle of that index is about to be replaced.
    if (index == g->sequenceDescIndex) g->sequenceDescIndex = 0;
    // The pointer is dropped whenever no index goes with it, so it can't outlive the handle it
    // came from. It is not disposed here because the base owns that handle.
    if (!g->sequenceDescIndex) g->sequenceDesc = nullptr;
    g->sampleDescMapValid = false;
    return MediaSetSampleDescription(g->baseMediaHandler, index, description);
}

// ---- Playback ability ----

template <class G>
VYStatus GetPlayBackAbility(G* g, UInt32* ability) {
    if (!ability) return kErrParam;
    *ability = 0;
    const TimeValue duration = g->media ? GetMediaDuration(g->media) : 0;
    // Two integers give a 16.16 quotient: 6000 units at a scale of 600 is 10.0 seconds. Shifted
    // down to 10 below, with 300 samples, it gives a rate of 30.0 per second.
    const Fixed seconds = FixDiv(duration, g->mediaTimeScale);
    SInt32 count = 0;
    if (VYStatus r = MediaGetSampleCount(g->target, &count)) return r;
    const Fixed rate = FixDiv(count, seconds >> 16);
    Handle desc = NewHandle(0);
    if (!desc) return MemErrorOr(kErrMemFull);
    VYStatus r = MediaGetSampleDescription(g->target, 1, desc);
    // The fields below are read at fixed offsets, so a shorter description is refused first.
    if (r == kErrNone && GetHandleSize(desc) < kVideoMinimumDescriptionSize) r = kErrBadSampleDescription;
    if (r != kErrNone) {
        DisposeHandle(desc);
        return r;
    }
    const auto* p = reinterpret_cast<const uint8_t*>(*desc);
    const OSType codecType = LoadBE32(p + kDescCodecType);
    // Everything needed is copied out before the handle is disposed, as p points into its block.
    // The product of two signed 16-bit values fits in 32 bits.
    const SInt32 pixels = SInt32{static_cast<SInt16>(LoadBE16(p + kDescWidth))} *
                          SInt32{static_cast<SInt16>(LoadBE16(p + kDescHeight))};
    DisposeHandle(desc);
    // A codec set through SetDecompressor is used first. Otherwise the target is asked for this
    // codec type, so a component that overrides the call has its say.
    Component codec = g->codec;
    if (!codec) {
        SInt32 accuracy = 0;
        VideoMediaGetDecompressor(g->target, codecType, &accuracy, &codec);
    }
    CodecInfo info{};
    if (VYStatus err = GetCodecInfo(&info, codecType, codec)) return err;
    // The speed is a plain integer despite its Fixed type. With speed 20 and 320 by 240 pixels,
    // 1000 / 20 is 50.0 and 64000 / 76800 is about 0.833, together about 41.7; over a rate of 30.0
    // the ability is about 1.39 in 16.16.
    const Fixed speed =
        static_cast<Fixed>(static_cast<SInt16>(LoadBE16(info.bytes + kCodecInfoDecompressionSpeed)));
    *ability = static_cast<UInt32>(FixDiv(FixMul(FixDiv(1000, speed), FixDiv(64000, pixels)), rate));
    return kErrNone;
}

// ---- Data handlers and chunk-cache handles ----

template <class G>
VYStatus SetDataHandler(G* g, SInt16 index, ComponentInstance handler) {
    if constexpr (kIsVideo2<G>) {
        // A read past the end of the data is an error, not a short read. The answer is not needed.
        if (handler) {
            // Set before the base is given the handler, so the property is already in force when
            // the base first uses it.
            const UInt8 on = 1;
            VYSetComponentProperty(handler, FourCC("dhlr"), FourCC("eofs"), 1, &on);
        }
    }
    const VYStatus r = MediaSetDataHandler(g->baseMediaHandler, index, handler);
    g->samplesChanged = true;
    return r;
}

template <class G>
VYStatus CCGetChunkCacheHandle(G* g, SInt32 chunk, Handle* chunkH, SInt32 size) {
    const VYStatus r = MediaCCGetChunkCacheHandle(g->baseMediaHandler, chunk, chunkH, size);
    // The chunk header's counts and handle belong to the schedule queue, which fills them in.
    return r;
}

// ---- The decompressor per codec type ----

namespace {

// Entries lie back to back in the codecMap handle and are appended as raw bytes, so this must stay
// a plain struct without owned members.
struct CodecMapEntry {
    OSType codecType;
    SInt32 accuracy;
    Component codec;
};

// The result points into the handle's block and holds only until the handle is resized or moves.
// The search stops at the smaller of the stored count and what the handle's size can hold.
template <class G>
CodecMapEntry* FindCodecEntry(G* g, OSType codecType) {
    if (!g->codecMap) return nullptr;
    auto* entries = reinterpret_cast<CodecMapEntry*>(*g->codecMap);
    const Size n = GetHandleSize(g->codecMap) / static_cast<Size>(sizeof(CodecMapEntry));
    for (Size i = 0; i < n && i < g->codecMapCount; ++i)
        if (entries[i].codecType == codecType) return &entries[i];
    return nullptr;
}

}  // namespace

template <class G>
VYStatus SetDecompressor(G* g, OSType codecType, SInt32 accuracy, Component codec) {
    if (CodecMapEntry* e = FindCodecEntry(g, codecType)) {
        e->accuracy = accuracy;
        e->codec = codec;
    } else {
        const CodecMapEntry entry{codecType, accuracy, codec};
        if (!g->codecMap) {
            g->codecMap = NewHandle(0);
            if (!g->codecMap) return MemErrorOr(kErrMemFull);
        }
        // The count goes up only after the append succeeds, so a failed append never exposes a
        // missing entry.
        if (VYStatus err = PtrAndHand(&entry, g->codecMap, static_cast<Size>(sizeof entry))) return err;
        ++g->codecMapCount;
    }
    g->accuracy = accuracy;
    g->codec = codec;
    return kErrNone;
}

template <class G>
VYStatus GetDecompressor(G* g, OSType codecType, SInt32* accuracy, Component* codec) {
    const CodecMapEntry* e = FindCodecEntry(g, codecType);
    // Play hint 0x100 wins over a remembered accuracy; without it the remembered value is used, or
    // 512 when there is none. The codec below ignores the hint.
    if (accuracy) *accuracy = (g->playHints & 0x100) ? 1024 : e ? e->accuracy : 512;
    if (codec) *codec = e ? e->codec : BestSpeedCodec();
    return kErrNone;
}

// The templates are defined only in this file, so other files link against the twins made here; a
// routine left out of the list would fail at link time. STSampleDescriptionValidate is a plain
// function and needs no line.
VIDEO_TWINS(AddSampleReference)
VIDEO_TWINS(AddSampleReferences)
VIDEO_TWINS(AddSampleReferencesS)
VIDEO_TWINS(STAddSampleReferencesS64)
VIDEO_TWINS(STAddSampleDescription)
VIDEO_TWINS(STGetSampleQuantaAdjustment)
VIDEO_TWINS(SetSampleDescription)
VIDEO_TWINS(GetPlayBackAbility)
VIDEO_TWINS(SetDataHandler)
VIDEO_TWINS(CCGetChunkCacheHandle)
VIDEO_TWINS(SetDecompressor)
VIDEO_TWINS(GetDecompressor)

}  // namespace video
