// The classic sound handler's sample model over the base's sample table: a sample of sound that
// is not variable-ratio is one sound sample and its stored size is that count; byte sizes come
// from the description's scaling. Variable-ratio descriptions are left to the base.
#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "host/atoms/sample_table_object.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/sound/sound_description.h"
#include "media/sound/classic/classic_routines.h"

namespace sound1 {

// Variable-ratio sound: compression ID -2, and also a description whose stream has no fixed
// packets (AAC stored in an MPEG-4 file with a version-0 description) or of another version.
bool IsVariableDescription(Handle d) {
    // The cheap tests come first: a missing, empty or too short description is not variable, and
    // compression ID -2 settles the matter whatever the version or format.
    if (!d || !*d || GetHandleSize(d) < static_cast<Size>(kSoundDescV0Size)) return false;
    if (static_cast<SInt16>(LoadBE16(*d + kSoundDescCompressionID)) == kVariableRatioCompression) return true;
    const auto version = static_cast<SInt16>(LoadBE16(*d + kSoundDescVersion));
    // The fields past the common part are laid out by version, so a version other than 0 or 1 is
    // left to the base instead of being scaled here.
    if (version != 0 && version != 1) return true;
    const OSType format = LoadBE32(*d + kSoundDescFormat);
    // Formats listed here, and a zero format, have fixed packets by definition, so they skip the
    // conversion below.
    if (format == 0 || format == FourCC("raw ") || format == FourCC("twos") || format == FourCC("sowt") ||
        format == FourCC("ORV3") || format == FourCC("ORV6"))
        return false;
    AudioStreamBasicDescription asbd{};
    UInt32 size = sizeof asbd;
    // A description that cannot be converted counts as fixed, so its callers go on to scale it
    // from the description.
    if (VYConvertSoundDescription(&d, &asbd, kSoundDescriptionKind, kStreamDescriptionKind, sizeof(Handle),
                                  &size) != kErrNone)
        return false;
    // In a stream description, zero bytes or zero frames per packet means that the value varies
    // from packet to packet, so no constant scaling exists.
    return asbd.mBytesPerPacket == 0 || asbd.mFramesPerPacket == 0;
}

namespace {

// Goes through the target, while the sample lookups in this file go to the base. Null stands for
// both a failed lookup and a description too short to read, and ModelOf turns it into
// kErrBadSampleDescription.
Handle DescriptionAt(S* s, UInt32 index) {
    Handle d = nullptr;
    if (MediaSTGetSampleDescription(s->target, index, &d) != kErrNone) return nullptr;
    if (!d || !*d || GetHandleSize(d) < static_cast<Size>(kSoundDescV0Size)) return nullptr;
    return d;
}

// A sample has no description index of its own: it takes that of the chunk holding it. On an error
// the index is left as it was.
VYStatus DescriptionIndexOfSample(S* s, UInt32 sample, UInt32* index) {
    STChunkInfo chunk{};
    if (VYStatus r = MediaSTSampleNumToChunkInfo(s->base, sample, &chunk)) return r;
    *index = chunk.sampleDescriptionIndex;
    return kErrNone;
}

// How one description is measured. The scaling is filled only when variable is false; for a
// variable-ratio description it stays zeroed, so test the flag, or go through SamplesPerPacket,
// before using it.
struct Model {
    bool variable = false;
    SampleToByteScaling scaling{};
};

VYStatus ModelOf(S* s, UInt32 descriptionIndex, Model* m) {
    Handle d = DescriptionAt(s, descriptionIndex);
    if (!d) return kErrBadSampleDescription;
    m->variable = IsVariableDescription(d);
    if (m->variable) return kErrNone;
    // The scaling depends on stereoMixing as well as on the description, and goes through the
    // instance's compression cache.
    return GetSampleToByteScaling(&s->compressionCache, d, &m->scaling, s->stereoMixing != 0);
}

VYStatus ModelOfSample(S* s, UInt32 sample, Model* m) {
    UInt32 index = 0;
    if (VYStatus err = DescriptionIndexOfSample(s, sample, &index)) return err;
    return ModelOf(s, index, m);
}

VYStatus ModelAtTime(S* s, TimeValue time, Model* m) {
    STSampleTimeInfo32 info{};
    if (VYStatus r = MediaSTMediaTimeToSampleNum(s->base, time, &info)) return r;
    return ModelOfSample(s, info.sampleNumber, m);
}

// The size field of each reference record in [first, last] becomes its sample count: the size
// sits at sizeAt, the count 8 bytes after it.
void SizesFromCounts(void* records, size_t recordSize, size_t sizeAt, SInt32 first, SInt32 last) {
    // The range is inclusive and counts from 0; a null array, a negative start or an empty range
    // changes nothing.
    if (!records || first < 0 || first > last) return;
    auto* p = static_cast<uint8_t*>(records);
    for (SInt32 i = first; i <= last; ++i) {
        uint8_t* r = p + static_cast<size_t>(i) * recordSize;
        // Rewrites the caller's own records, in big-endian order. With sizeAt 4, a record of 4096
        // bytes holding 1024 samples ends up with 1024 at offset 4, copied from offset 12.
        StoreBE32(r + sizeAt, LoadBE32(r + sizeAt + 8));
    }
}

UInt32 SamplesPerPacket(const Model& m) {
    // Never returns 0, so callers can divide by it or take a remainder. Variable-ratio sound gives
    // 1, which turns every alignment below into no change.
    return m.variable || m.scaling.samplesPerPacket == 0 ? 1 : m.scaling.samplesPerPacket;
}

}  // namespace

// Unlike ModelOf, this does not test for a variable-ratio description; a caller that may meet one
// has to check it first.
VYStatus ScalingOfDescription(S* s, UInt32 descriptionIndex, SampleToByteScaling* out) {
    Handle d = DescriptionAt(s, descriptionIndex);
    if (!d) return kErrBadSampleDescription;
    return GetSampleToByteScaling(&s->compressionCache, d, out, s->stereoMixing != 0);
}

// ---- Additions ----

VYStatus AddSampleReference(S* s, SInt32 dataOffset, UInt32 size, TimeValue durationPerSample,
                                   Handle description, UInt32 sampleCount, SInt16 sampleFlags,
                                   TimeValue* sampleTime) {
    // The table stores a sample count as the size: 1024 samples of 16-bit stereo go in as 1024,
    // not 4096. Without a description the kind of sound is unknown, so the caller's size is passed
    // on.
    if (description && !IsVariableDescription(description)) size = sampleCount;
    return MediaAddSampleReference(s->base, dataOffset, size, durationPerSample, description, sampleCount,
                                   sampleFlags, sampleTime);
}

VYStatus AddSampleReferencesS(S* s, Handle description, SInt16 flags, TimeValue* sampleTime,
                                     TimeValue* second, SInt32 first, SInt32 last, void* records,
                                     SInt32* used) {
    // The caller's records are changed before the base sees them, and stay changed even if the
    // base then fails.
    if (description && !IsVariableDescription(description))
        SizesFromCounts(records, kSTSampleReferenceSize, 4, first, last);
    return MediaAddSampleReferencesS(s->base, description, flags, sampleTime, second, first, last, records,
                                     used);
}

VYStatus STAddSampleReferencesS64(S* s, Handle description, SInt16 flags, TimeValue* sampleTime,
                                         TimeValue* duration, SInt32 first, SInt32 last, void* references,
                                         SInt32* used) {
    if (description && !IsVariableDescription(description))
        SizesFromCounts(references, kSTSampleReference64Size, 8, first, last);
    return MediaSTAddSampleReferencesS64(s->base, description, flags, sampleTime, duration, first, last,
                                         references, used);
}

VYStatus STAddSampleTable(S* s, Handle description, SInt16 flags, SInt64* sampleTime,
                                 SInt64* durationAdded, SInt64 first, SInt64 last, OpaqueVYSampleTable* table,
                                 SInt64* entriesUsed) {
    // With nothing to convert, the caller's own table goes straight to the base, which also deals
    // with a null description or table.
    if (!description || IsVariableDescription(description) || !table)
        return MediaSTAddSampleTable(s->base, description, flags, sampleTime, durationAdded, first, last,
                                     table, entriesUsed);
    uint8_t options[20];
    StoreBE32(options, 12);
    StoreBE32(options + 4, FourCC("copt"));
    StoreBE32(options + 8, 3);
    StoreBE32(options + 12, 8);
    StoreBE32(options + 16, 0);
    const int64_t entries = VYSampleTableGetNumberOfEntries(table);
    VYMutableSampleTableRef copy = nullptr;
    // The sizes are changed in a copy, so the caller's table keeps its byte sizes. All entries
    // from 1 on are copied, so first and last mean the same entries in the copy.
    if (VYStatus err = VYSampleTableCreateMutableCopyFromRange(nullptr, table, options, 1, entries, &copy))
        return err;
    // Entries count from 1 here, unlike the record arrays above. The range is clamped to the
    // entries that exist, while the base still receives the caller's first and last unchanged.
    for (int64_t e = std::max<int64_t>(first, 1); e <= last && e <= entries; ++e) {
        uint32_t count = 0;
        if (VYSampleTableGetEntryNumberOfSamples(copy, e, &count) == kErrNone)
            VYSampleTableSetEntryDataSize(copy, e, count);
    }
    const VYStatus r = MediaSTAddSampleTable(s->base, description, flags, sampleTime, durationAdded,
                                                    first, last, copy, entriesUsed);
    // The copy belongs to this call and is released whether or not the addition succeeded.
    VYSampleTableRelease(copy);
    return r;
}

// ---- Packet alignment ----

VYStatus STMediaTimeToSampleNum(S* s, TimeValue time, STSampleTimeInfo32* info) {
    if (VYStatus r = MediaSTMediaTimeToSampleNum(s->base, time, info)) return r;
    // Sample numbers start at 1, so 0 names no sample; going on would make n - 1 wrap round.
    if (!info || info->sampleNumber == 0) return kErrNone;
    Model m;
    if (VYStatus err = ModelOfSample(s, info->sampleNumber, &m)) return err;
    const UInt32 spp = SamplesPerPacket(m);
    // When each sample is its own packet, or the sound is variable-ratio, the base's answer
    // already stands.
    if (spp <= 1) return kErrNone;
    const UInt32 n = info->sampleNumber;
    // Moves the answer back to the first sample of its packet. n - 1 is the number of samples
    // before it: with 64 samples per packet, sample 100 has 99 before it, which is one whole
    // packet, so the result is 65. The size is worked out in 64 bits first because the 32-bit
    // round trip through bytes holds only if it fits.
    UInt64 bytes = 0;
    SamplesToBytes64(n - 1, m.scaling, &bytes);
    if (bytes > std::numeric_limits<UInt32>::max())
        info->sampleNumber = n / spp * spp + 1;
    else
        info->sampleNumber = BytesToSamples(SamplesToBytes(n - 1, m.scaling), m.scaling) + 1;
    return kErrNone;
}

VYStatus STGetSampleReferencesS64(S* s, TimeValue time, TimeValue* sampleTime, Handle description,
                                         SInt32* descriptionIndex, SInt32 maxSamples, TimeValue maxDuration,
                                         SInt32 maxRecords, void* records, SInt32* recordCount) {
    Model m;
    // Steps back to a packet boundary so that the references do not begin inside a packet: with 64
    // samples per packet, time 1000 becomes 960. If the model cannot be found, the time goes to
    // the base as given and the base reports any error.
    if (ModelAtTime(s, time, &m) == kErrNone && time > 0)
        time -= time % static_cast<TimeValue>(SamplesPerPacket(m));
    return MediaSTGetSampleReferencesS64(s->base, time, sampleTime, description, descriptionIndex, maxSamples,
                                         maxDuration, maxRecords, records, recordCount);
}

VYStatus STCopyMutableSampleTable(S* s, const TimeValue64* decodeTime, TimeValue64* startDecodeTime,
                                         Handle description, SInt32* descriptionIndex, SInt32 maxSamples,
                                         const TimeValue64* maxDecodeDuration, SInt32 maxEntries,
                                         void** table) {
    if (!decodeTime) return kErrParam;
    // The caller's time is const, so the alignment is done on a local copy, and the base gets that
    // copy.
    TimeValue64 aligned = *decodeTime;
    STSampleTimeInfo info{};
    Model m;
    // As in STGetSampleReferencesS64, a failed lookup only skips the alignment; it does not fail
    // the call.
    if (MediaSTDecodeTimeToSampleNum(s->base, decodeTime, &info) == kErrNone &&
        ModelOfSample(s, info.sampleNumber, &m) == kErrNone && aligned > 0)
        aligned -= aligned % static_cast<TimeValue64>(SamplesPerPacket(m));
    return MediaSTCopyMutableSampleTable(s->base, &aligned, startDecodeTime, description, descriptionIndex,
                                         maxSamples, maxDecodeDuration, maxEntries, table);
}

// ---- Quanta and sizes ----

VYStatus STGetSampleQuanta(S* s, TimeValue time, UInt32* quanta) {
    // The quanta is the number of samples that have to stay together: the packet's samples for
    // fixed-ratio sound, 1 for variable-ratio sound.
    if (!quanta) return kErrParam;
    Model m;
    if (VYStatus err = ModelAtTime(s, time, &m)) return err;
    *quanta = SamplesPerPacket(m);
    return kErrNone;
}

VYStatus STGetSampleQuantaAdjustment(S* s, UInt32 descriptionIndex, UInt32* kind,
                                            STSampleQuantaAdjustment* adjustment) {
    if (!kind) return kErrParam;
    // When another component is the target, kind 0 is reported without looking at the description,
    // and the adjustment is left untouched.
    if (s->target != s->self) {
        *kind = 0;
        return kErrNone;
    }
    Model m;
    if (VYStatus err = ModelOf(s, descriptionIndex, &m)) return err;
    // Kind 1 carries no numbers: the adjustment is filled only for kind 2, so callers must read
    // the kind first.
    if (m.variable) {
        *kind = 1;
        return kErrNone;
    }
    *kind = 2;
    // The adjustment is optional; a caller may ask for the kind alone.
    if (adjustment) {
        adjustment->quantaDivisor = static_cast<int32_t>(m.scaling.samplesPerPacket);
        adjustment->quantaMultiplier = static_cast<int32_t>(m.scaling.bytesPerFrame);
        adjustment->quantaShift = m.scaling.shift;
    }
    return kErrNone;
}

VYStatus STAdjustSizeOfSamples(S* s, UInt32 descriptionIndex, UInt32 count, UInt32 size, UInt32* out) {
    if (!out) return kErrParam;
    Model m;
    if (VYStatus err = ModelOf(s, descriptionIndex, &m)) return err;
    // Variable-ratio sizes are already bytes, so the given size is the answer. For other sound the
    // given size is ignored and the bytes come from the count.
    if (m.variable) {
        *out = size;
        return kErrNone;
    }
    // A count that comes to no bytes still yields one packet's bytes, so the result is not 0 for a
    // description whose packets have a size.
    const UInt32 bytes = SamplesToBytes(count, m.scaling);
    *out = bytes != 0 ? bytes : m.scaling.bytesPerPacket;
    return kErrNone;
}

VYStatus STGetSizeOfSamples64(S* s, UInt32 first, UInt32 count, SInt64* size) {
    if (!size) return kErrParam;
    *size = 0;
    // An empty range is 0 bytes whatever first is, so this test precedes the one that refuses
    // sample 0.
    if (count == 0) return kErrNone;
    // Written as a subtraction so that the check itself cannot overflow. With first at 0xFFFFFFFF
    // a count of 1 passes and a count of 2 is refused.
    if (first == 0 || count - 1 > std::numeric_limits<UInt32>::max() - first)
        return kErrSampleNumberOutOfRange;
    const UInt32 last = first + count - 1;
    // A stretch of the range under one description. Its length is cut at the last sample asked
    // for, but end is not, because the cache below needs to know how far the description really
    // reaches.
    struct Run {
        UInt32 start, length, end;  // end: the first sample of the next description run
        Model model;
    };
    std::vector<Run> runs;
    bool anyVariable = false, anyFixed = false;
    for (UInt32 at = first;;) {
        UInt32 next = 0;
        if (VYStatus r = MediaSTSampleNumToNextDescription(s->base, at, 0, true, &next)) return r;
        Model m;
        if (VYStatus err = ModelOfSample(s, at, &m)) return err;
        // A next sample that does not lie beyond this one means no later description; treating it
        // as the final run also keeps the loop from standing still. For samples 10 to 109 with a
        // new description at 61, the runs are 51 samples from 10 and 49 from 61.
        const bool toLast = next <= at || last < next;
        const UInt32 length = toLast ? last - at + 1 : next - at;
        runs.push_back({at, length, next > at ? next : std::numeric_limits<UInt32>::max(), m});
        (m.variable ? anyVariable : anyFixed) = true;
        if (toLast) break;
        at = next;
    }
    // When the whole range is variable-ratio the base can size it in one call; only a mixed range
    // has to be split.
    if (!anyFixed) return MediaSTGetSizeOfSamples64(s->base, first, count, size);
    // The window starts after the last sample of an earlier call and stops before the next
    // description. After a call ending at 1000 in a run whose end is 5000, samples 1001 to 2000
    // use the cached scaling. Both bounds are exclusive, and a hit leaves the window where it is.
    if (!anyVariable && runs.size() == 1 && first > s->sizeCacheFirst && last < s->sizeCacheEnd) {
        UInt64 bytes = 0;
        SamplesToBytes64(count, s->sizeCacheScaling, &bytes);
        *size = static_cast<SInt64>(bytes);
        return kErrNone;
    }
    UInt64 total = 0;
    for (const Run& run : runs) {
        if (run.model.variable) {
            SInt64 bytes = 0;
            // Only the base knows the packet sizes of a variable-ratio run, so it is asked for
            // exactly that run. An error here leaves the caller's size at 0 and the cache window
            // unmoved.
            if (VYStatus r = MediaSTGetSizeOfSamples64(s->base, run.start, run.length, &bytes))
                return r;
            total += static_cast<UInt64>(bytes);
        } else {
            UInt64 bytes = 0;
            SamplesToBytes64(run.length, run.model.scaling, &bytes);
            total += bytes;
            s->sizeCacheScaling = run.model.scaling;
        }
    }
    *size = static_cast<SInt64>(total);
    // Moves the window to the rest of the final run, which suits callers that walk forward through
    // the media.
    s->sizeCacheFirst = last;
    s->sizeCacheEnd = runs.back().end;
    return kErrNone;
}

}  // namespace sound1
