// The sound sample model over the sample table: the base's sample-table selectors that add, size,
// quantise and copy samples, seen through the sound descriptions, so that callers get byte sizes
// and packet-aligned times for frame-counted media.
#include "media/sound/sound_samples.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/atoms/sample_table_object.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "host/sound/sound_description.h"
#include "media/sound/sound_routines.h"

// The model is reset first, so an error, an unknown version or a stream without fixed packets
// leaves the byte-sized default. Callers must test the status: a too short handle gives an error,
// while a description of another version gives kErrNone with that default.
VYStatus ClassifySoundDescription(Handle description, SoundSampleModel* model) {
    *model = SoundSampleModel{};
    // The size is checked before the two loads below, which read the big-endian fields at bytes 16
    // and 28 of the record.
    if (!description || !*description ||
        GetHandleSize(description) < static_cast<Size>(kSoundDescriptionV0Size))
        return kErrBadSampleDescription;
    const auto version = static_cast<SInt16>(LoadBE16(*description + 16));
    const auto compression = static_cast<SInt16>(LoadBE16(*description + 28));
    if (version != 0 && version != 1) return kErrNone;
    AudioStreamBasicDescription asbd{};
    UInt32 size = sizeof asbd;
    // The conversion runs before the compression ID is looked at because both branches need the
    // packet sizes. They treat its failure differently: a variable-compression description ignores
    // it and stays byte-sized, any other returns it.
    const VYStatus err = VYConvertSoundDescription(&description, &asbd, kSoundDescriptionKind,
                                                   kStreamDescriptionKind, sizeof(Handle), &size);
    if (compression == kSoundVariableCompression) {
        // Bytes, unless the table says otherwise (SoundModelForTable).
        if (err == kErrNone && asbd.mFramesPerPacket > 1 && asbd.mBytesPerPacket > 1) {
            // The packet sizes are only noted here and frameCounted stays false, since the
            // description alone can't settle the layout. Packets of one byte are left out because
            // the test in SoundModelForTable takes a stored size of one byte to mean a frame.
            model->markedBytesPerPacket = asbd.mBytesPerPacket;
            model->markedFramesPerPacket = asbd.mFramesPerPacket;
        }
        return kErrNone;
    }
    if (err) return err;
    // Without fixed packets (AAC in an MPEG-4 file is stored as version 0) the entries are bytes.
    if (asbd.mBytesPerPacket == 0 || asbd.mFramesPerPacket == 0) return kErrNone;
    // With 34 bytes and 64 frames per packet, for example, 640 table samples are 10 packets, so
    // 340 bytes, although the table keeps 640 as their size.
    model->frameCounted = true;
    model->bytesPerPacket = asbd.mBytesPerPacket;
    model->framesPerPacket = asbd.mFramesPerPacket;
    return kErrNone;
}

// Settles a marked description by looking at one stored sample. The model is changed in place and
// only towards frame-counted, so calling this again on a settled model returns at the first test.
// Sample 0 names no sample and leaves the model alone.
VYStatus SoundModelForTable(ComponentInstance table, UInt32 sample, SoundSampleModel* model) {
    if (model->frameCounted || model->markedFramesPerPacket == 0 || sample == 0) return kErrNone;
    SInt64 stored = 0;
    // Callers here pass the base media, so the size is the raw one the table holds. Asking this
    // handler's own STGetSizeOfSamples64 instead would need the very model being worked out.
    if (VYStatus r = MediaSTGetSizeOfSamples64(table, sample, 1, &stored)) return StatusOf(r);
    // A packet of bytes is never one byte long: one-byte samples are frames.
    if (stored != 1) return kErrNone;
    model->frameCounted = true;
    model->bytesPerPacket = model->markedBytesPerPacket;
    model->framesPerPacket = model->markedFramesPerPacket;
    return kErrNone;
}

namespace sound3 {

namespace {

// The model kept for a description with these bytes, if it is the one kept.
bool CachedModel(const S* s, Handle d, SoundSampleModel* model) {
    const auto& cache = s->modelCache;
    const Size size = d && *d ? GetHandleSize(d) : 0;
    // The lengths must agree before the bytes are compared, which keeps memcmp within both
    // buffers. An emptied cache has size 0 and can't match, because a null or empty description
    // has already returned false.
    if (size <= 0 || cache.size != static_cast<UInt32>(size) || std::memcmp(cache.bytes, *d, cache.size) != 0)
        return false;
    model->frameCounted = cache.frameCounted != 0;
    model->bytesPerPacket = cache.bytesPerPacket;
    model->framesPerPacket = cache.framesPerPacket;
    model->markedBytesPerPacket = cache.markedBytesPerPacket;
    model->markedFramesPerPacket = cache.markedFramesPerPacket;
    return true;
}

// Fetches the description by index and classifies it, through the one-entry cache where possible.
// The model may still be a marked one that isn't settled; ModelOfSample adds that step.
VYStatus ModelOfIndex(S* s, UInt32 descriptionIndex, SoundSampleModel* model, Handle* description = nullptr) {
    Handle d = nullptr;
    // This handler leaves the descriptions to its base: unless another handler derives from
    // this one, the base is asked straight away.
    const ComponentInstance asked = s->target == s->self ? s->baseMedia : s->target;
    if (VYStatus r = MediaSTGetSampleDescription(asked, descriptionIndex, &d)) return StatusOf(r);
    // Handed out before classification, so the caller has the handle even when an error follows.
    // STGetSizeOfSamples64 keeps it to recheck the bytes later.
    if (description) *description = d;
    // A description is classified by its bytes alone: the same bytes give the same model.
    if (CachedModel(s, d, model)) return kErrNone;
    auto& cache = s->modelCache;
    const Size size = d && *d ? GetHandleSize(d) : 0;
    const VYStatus err = ClassifySoundDescription(d, model);
    // The size doubles as the cache's valid mark: it is cleared before the fields are replaced and
    // set again last. A description that fails to classify, or is larger than the buffer, leaves
    // the cache empty and is classified afresh the next time.
    cache.size = 0;
    if (err == kErrNone && size > 0 && size <= static_cast<Size>(sizeof cache.bytes)) {
        std::memcpy(cache.bytes, *d, static_cast<size_t>(size));
        cache.frameCounted = model->frameCounted ? 1 : 0;
        cache.bytesPerPacket = model->bytesPerPacket;
        cache.framesPerPacket = model->framesPerPacket;
        cache.markedBytesPerPacket = model->markedBytesPerPacket;
        cache.markedFramesPerPacket = model->markedFramesPerPacket;
        cache.size = static_cast<UInt32>(size);
    }
    return err;
}

// The model of the description of the chunk that holds a sample.
VYStatus ModelOfSample(S* s, UInt32 sample, SoundSampleModel* model, UInt32* descriptionIndex = nullptr) {
    STChunkInfo chunk{};
    if (VYStatus r = MediaSTSampleNumToChunkInfo(s->baseMedia, sample, &chunk)) return StatusOf(r);
    if (descriptionIndex) *descriptionIndex = chunk.sampleDescriptionIndex;
    if (VYStatus err = ModelOfIndex(s, chunk.sampleDescriptionIndex, model)) return err;
    return SoundModelForTable(s->baseMedia, sample, model);
}

// Record layouts: the data size is at byte 4 (32-bit offsets) or 8 (64-bit), the number of
// samples four bytes past the duration that follows it.
template <size_t kRecordSize, size_t kSizeAt>
void SizesFromCounts(void* records, SInt32 first, SInt32 last) {
    // Records are counted from 0 and last is included: first 2 and last 4 rewrite three records. A
    // null pointer, a negative first or an empty range changes nothing.
    if (!records || first < 0 || first > last) return;
    auto* p = static_cast<uint8_t*>(records);
    for (SInt32 i = first; i <= last; ++i) {
        uint8_t* r = p + static_cast<size_t>(i) * kRecordSize;
        // The count lies 8 bytes past the size, after the four-byte duration. Both are big-endian,
        // and the caller's own records are overwritten.
        StoreBE32(r + kSizeAt, LoadBE32(r + kSizeAt + 8));
    }
}

}  // namespace

// ---- Additions ----

VYStatus AddSampleReference(S* s, SInt32 dataOffset, UInt32 size, TimeValue durationPerSample,
                                   Handle description, UInt32 sampleCount, SInt16 sampleFlags,
                                   TimeValue* sampleTime) {
    SoundSampleModel m;
    if (VYStatus err = ClassifySoundDescription(description, &m)) return err;
    // The table keeps the frame count as the size of a frame-counted run. With one frame of 4
    // bytes per packet, 100 samples given as 400 bytes are stored with size 100. A marked
    // description isn't frame-counted at this point, so its byte size goes through unchanged.
    if (m.frameCounted) size = sampleCount;
    // Cleared before the base is called, so the stored preference is dropped even when the
    // addition fails. A description that can't be classified returns earlier and leaves it alone.
    s->preferredChunkSize = 0;
    return MediaAddSampleReference(s->baseMedia, dataOffset, size, durationPerSample, description,
                                   sampleCount, sampleFlags, sampleTime);
}

VYStatus AddSampleReferencesS(S* s, Handle description, SInt16 flags, TimeValue* sampleTime,
                                     TimeValue* second, SInt32 first, SInt32 last, void* records,
                                     SInt32* used) {
    SoundSampleModel m;
    if (VYStatus err = ClassifySoundDescription(description, &m)) return err;
    // Size at byte 4 is the record with a 32-bit offset. The 64-bit variant below passes 8 because
    // its offset takes eight bytes.
    if (m.frameCounted) SizesFromCounts<kSTSampleReferenceSize, 4>(records, first, last);
    s->preferredChunkSize = 0;
    return MediaAddSampleReferencesS(s->baseMedia, description, flags, sampleTime, second, first, last,
                                     records, used);
}

VYStatus STAddSampleReferencesS64(S* s, Handle description, SInt16 flags, TimeValue* sampleTime,
                                         TimeValue* duration, SInt32 first, SInt32 last, void* references,
                                         SInt32* used) {
    SoundSampleModel m;
    if (VYStatus err = ClassifySoundDescription(description, &m)) return err;
    if (m.frameCounted) SizesFromCounts<kSTSampleReference64Size, 8>(references, first, last);
    s->preferredChunkSize = 0;
    return MediaSTAddSampleReferencesS64(s->baseMedia, description, flags, sampleTime, duration, first, last,
                                         references, used);
}

// Does for a sample table what SizesFromCounts does for records, but on a private copy, so the
// caller's table keeps its byte sizes. Byte-sized descriptions and a null table go straight to the
// base without a copy.
VYStatus STAddSampleTable(S* s, Handle description, SInt16 flags, SInt64* sampleTime,
                                 SInt64* durationAdded, SInt64 first, SInt64 last, OpaqueVYSampleTable* table,
                                 SInt64* entriesUsed) {
    SoundSampleModel m;
    if (VYStatus err = ClassifySoundDescription(description, &m)) return err;
    s->preferredChunkSize = 0;
    if (!m.frameCounted || !table)
        return MediaSTAddSampleTable(s->baseMedia, description, flags, sampleTime, durationAdded, first, last,
                                     table, entriesUsed);
    // The copy's options: one 'copt' atom and the terminator, big-endian.
    uint8_t options[20];
    // The atom takes 12 bytes (size, type, one value) and the terminator 8, which together fill
    // the 20-byte array.
    StoreBE32(options, 12);
    StoreBE32(options + 4, FourCC("copt"));
    StoreBE32(options + 8, 3);
    StoreBE32(options + 12, 8);
    StoreBE32(options + 16, 0);
    const int64_t entries = VYSampleTableGetNumberOfEntries(table);
    VYMutableSampleTableRef copy = nullptr;
    // The copy covers every entry from 1 on, not just first to last, so that entry numbers mean
    // the same in the copy as in the caller's table and first and last can be passed on unchanged.
    if (VYStatus err = VYSampleTableCreateMutableCopyFromRange(nullptr, table, options, 1, entries, &copy))
        return err;
    const uint64_t from = static_cast<uint64_t>(first);
    const uint64_t to = static_cast<uint64_t>(last);
    // Entries count from 1 here. As unsigned values, a negative or zero first fails the bounds at
    // once and no size is rewritten; a last beyond the table stops at its final entry. The base
    // still receives the original first and last.
    for (uint64_t e = from; e <= to && e >= 1 && e <= static_cast<uint64_t>(entries); ++e) {
        uint32_t count = 0;
        if (VYSampleTableGetEntryNumberOfSamples(copy, static_cast<int64_t>(e), &count) == kErrNone)
            VYSampleTableSetEntryDataSize(copy, static_cast<int64_t>(e), count);
    }
    const VYStatus r = MediaSTAddSampleTable(s->baseMedia, description, flags, sampleTime,
                                                    durationAdded, first, last, copy, entriesUsed);
    // The copy belongs to this function and is released whether or not the base accepted it.
    VYSampleTableRelease(copy);
    return r;
}

// ---- Packet alignment ----

VYStatus STGetSampleReferencesS64(S* s, TimeValue time, TimeValue* sampleTime, Handle description,
                                         SInt32* descriptionIndex, SInt32 maxSamples, TimeValue maxDuration,
                                         SInt32 maxRecords, void* records, SInt32* recordCount) {
    // The time is first turned into a sample number, only to find which description, and so which
    // packet length, applies there. The base is then asked with the time moved back to a packet
    // start.
    STSampleTimeInfo32 info{};
    if (VYStatus r = MediaSTMediaTimeToSampleNum(s->baseMedia, time, &info)) return r;
    SoundSampleModel m;
    if (VYStatus err = ModelOfSample(s, info.sampleNumber, &m)) return err;
    // At 64 frames per packet, time 1000 has remainder 40 and becomes 960. The widening to 64 bits
    // keeps the remainder signed; with a 32-bit time the unsigned packet length would make the
    // whole operation unsigned.
    if (m.frameCounted) time -= static_cast<TimeValue>(static_cast<int64_t>(time) % m.framesPerPacket);
    return MediaSTGetSampleReferencesS64(s->baseMedia, time, sampleTime, description, descriptionIndex,
                                         maxSamples, maxDuration, maxRecords, records, recordCount);
}

// Copies from the packet start at or before the asked time, then turns entries that are counted in
// frames into byte offsets and byte sizes. Media that is byte-sized, or has one frame per packet,
// gets the base's copy as it is.
VYStatus STCopyMutableSampleTable(S* s, const TimeValue64* decodeTime, TimeValue64* startDecodeTime,
                                         Handle description, SInt32* descriptionIndex, SInt32 maxSamples,
                                         const TimeValue64* maxDecodeDuration, SInt32 maxEntries,
                                         void** table) {
    if (!decodeTime) return kErrParam;
    STSampleTimeInfo info{};
    if (VYStatus r = MediaSTDecodeTimeToSampleNum(s->baseMedia, decodeTime, &info)) return r;
    SoundSampleModel m;
    if (VYStatus err = ModelOfSample(s, info.sampleNumber, &m)) return err;
    // A local copy is aligned because the caller's time is const and must stay as asked. The base
    // reports the start it actually used through startDecodeTime, when given.
    TimeValue64 aligned = *decodeTime;
    if (m.frameCounted) aligned -= aligned % static_cast<int64_t>(m.framesPerPacket);
    const VYStatus r = MediaSTCopyMutableSampleTable(s->baseMedia, &aligned, startDecodeTime, description,
                                                     descriptionIndex, maxSamples, maxDecodeDuration,
                                                     maxEntries, table);
    // A table of one byte a frame (the classic layout) holds the frames of packets of several:
    // the copy's entries give the packets' bytes.
    if (r != kErrNone || !table || !*table || !m.frameCounted || m.framesPerPacket < 2) return r;
    // the copy's entries give the packets' bytes, and their places the packets' (a frame's byte
    // in the chunk is its number there).
    auto* copy = static_cast<VYMutableSampleTableRef>(*table);
    // Follows the decode time of the current entry, so that its chunk can be looked up in the
    // base's table. The base's reported start is preferred, with the aligned request as the
    // fallback.
    TimeValue64 at = startDecodeTime ? *startDecodeTime : aligned;
    for (int64_t e = 1, n = VYSampleTableGetNumberOfEntries(copy); e <= n; ++e) {
        int64_t offset = 0, duration = 0, shift = 0;
        UInt32 size = 0, count = 0, flags = 0;
        if (VYSampleTableGetEntryInfo(copy, e, &offset, &size, &duration, &shift, &count, &flags) != kErrNone)
            break;
        STSampleTimeInfo entry{};
        STChunkInfo chunk{};
        SInt64 chunkOffset = 0;
        // A size equal to the count marks an entry of one byte a frame; others already hold bytes
        // and are left alone. The chunk's offset is needed because the entry's distance from it is
        // a frame number, and an entry placed before its chunk isn't converted.
        if (size == count && MediaSTDecodeTimeToSampleNum(s->baseMedia, &at, &entry) == kErrNone &&
            MediaSTSampleNumToChunkInfo(s->baseMedia, entry.sampleNumber, &chunk) == kErrNone &&
            MediaSTGetChunkOffset64Size(s->baseMedia, chunk.chunkNumber, nullptr, &chunkOffset) == kErrNone &&
            offset >= chunkOffset) {
            const uint64_t frames = static_cast<uint64_t>(offset - chunkOffset);
            // With 64 frames and 34 bytes per packet, an entry of 640 samples lying 128 past the
            // chunk start moves to 2 x 34 = 68 bytes past it, and its size becomes 340. The offset
            // counts whole packets before the entry, while the size rounds a trailing partial
            // packet up.
            VYSampleTableSetEntryDataOffset(copy, e, chunkOffset + static_cast<SInt64>(SoundFramesToBytes(frames, m)));
            VYSampleTableSetEntryDataSize(copy, e, static_cast<UInt32>(SoundFramesToPacketBytes(count, m)));
        }
        // Advances for skipped entries too, otherwise every later entry would be looked up at the
        // wrong time. The entry's duration is per sample, hence the product.
        at += duration * count;
    }
    return r;
}

// ---- Quanta and sizes ----

VYStatus STAdjustSizeOfSamples(S* s, UInt32 descriptionIndex, UInt32 count, UInt32 storedSize,
                                      UInt32* size) {
    if (!size) return kErrParam;
    SoundSampleModel m;
    if (VYStatus err = ModelOfIndex(s, descriptionIndex, &m)) return err;
    if (!m.frameCounted) {
        *size = storedSize;
        return kErrNone;
    }
    // Whole packets only, but at least one: at 64 frames and 34 bytes per packet, 100 frames give
    // 34, and 20 frames, which come to 0, also give 34.
    const uint64_t bytes = SoundFramesToBytes(count, m);
    *size = static_cast<UInt32>(bytes != 0 ? bytes : m.bytesPerPacket);
    return kErrNone;
}

// The quantum is the number of table samples that must be taken together: a whole packet's frames
// when frame-counted, otherwise a single sample.
VYStatus STGetSampleQuanta(S* s, TimeValue time, UInt32* quanta) {
    if (!quanta) return kErrParam;
    STSampleTimeInfo32 info{};
    if (VYStatus r = MediaSTMediaTimeToSampleNum(s->baseMedia, time, &info)) return r;
    SoundSampleModel m;
    if (VYStatus err = ModelOfSample(s, info.sampleNumber, &m)) return err;
    *quanta = m.frameCounted ? m.framesPerPacket : 1;
    return kErrNone;
}

VYStatus STGetSampleQuantaAdjustment(S* s, UInt32 descriptionIndex, UInt32* kind,
                                            STSampleQuantaAdjustment* adjustment) {
    if (!kind) return kErrParam;
    if (s->target != s->self) {
        // A deriving component is the target: its own answer, not this handler's, holds.
        *kind = 0;
        return kErrNone;
    }
    SoundSampleModel m;
    // Only the description is known here, not a sample, so a marked description isn't settled
    // against the table and is answered as byte-sized.
    if (VYStatus err = ModelOfIndex(s, descriptionIndex, &m)) return err;
    if (!m.frameCounted) {
        *kind = 1;
        return kErrNone;
    }
    *kind = 2;
    if (adjustment) {
        // Divisor and multiplier express the same rule as SoundFramesToBytes: samples divided by
        // frames per packet, times bytes per packet. The adjustment is optional, and kind is set
        // without it.
        adjustment->quantaDivisor = static_cast<int32_t>(m.framesPerPacket);
        adjustment->quantaMultiplier = static_cast<int32_t>(m.bytesPerPacket);
        adjustment->quantaShift = -1;
    }
    return kErrNone;
}

// Tries three ways in turn: the chunk remembered from an earlier call, the one chunk that holds
// the range, and a walk over each change of description. Byte-sized ranges are summed by the base;
// frame-counted ones are computed from the count.
VYStatus STGetSizeOfSamples64(S* s, UInt32 first, UInt32 count, SInt64* size) {
    if (!size) return kErrParam;
    *size = 0;
    if (count == 0) return kErrNone;  // no run is walked and the run cache stays as it is
    // Samples count from 1. The comparison is arranged so that it can't overflow itself, and it
    // keeps last within 32 bits: a first of UINT32_MAX is accepted with a count of 1 and refused
    // with 2.
    if (first == 0 || count - 1 > UINT32_MAX - first) return kErrSampleNumberOutOfRange;
    const UInt32 last = first + count - 1;
    // Inside the chunk sized last, while the table is as it was then and its description's
    // bytes (the table's own handle, which a caller may edit in place) are those classified.
    auto& known = s->sizedChunk;
    SoundSampleModel m;
    // The test on first comes before the subtraction, which is unsigned and would wrap for a range
    // that ends before the chunk. CachedModel must also match, so a description replaced in the
    // one-entry cache sends the call down the longer path.
    if (known.valid.load(std::memory_order_acquire) && first >= known.first &&
        last - known.first < known.count && CachedModel(s, known.description, &m)) {
        // The cache holds the unsettled model, so a marked description is checked against the
        // table again, with the chunk's first sample standing for all of it.
        if (VYStatus err = SoundModelForTable(s->baseMedia, known.first, &m)) return err;
        if (!m.frameCounted) return MediaSTGetSizeOfSamples64(s->baseMedia, first, count, size);
        *size = static_cast<SInt64>(SoundFramesToPacketBytes(count, m));
        return kErrNone;
    }
    known.valid.store(0, std::memory_order_relaxed);
    // Samples within one chunk share its description: one look at the chunk sizes them.
    STChunkInfo chunk{};
    if (MediaSTSampleNumToChunkInfo(s->baseMedia, first, &chunk) == kErrNone &&
        chunk.firstSampleInChunk <= first && last - chunk.firstSampleInChunk < chunk.samplesPerChunk) {
        Handle description = nullptr;
        if (VYStatus err = ModelOfIndex(s, chunk.sampleDescriptionIndex, &m, &description)) return err;
        if (VYStatus err = SoundModelForTable(s->baseMedia, chunk.firstSampleInChunk, &m)) return err;
        // Kept only when no other handler can change the table or take the queries over.
        // A chunk may claim more samples than the table has: the table ends it.
        ComponentInstance owner = nullptr;
        UInt32 samples = 0;
        if (s->target == s->self && MediaGetPrivateInfo(s->baseMedia, kSTPrivateOwner, 0, &owner) == kErrNone &&
            !owner && MediaSTGetSampleCount(s->baseMedia, &samples) == kErrNone &&
            samples >= chunk.firstSampleInChunk) {
            known.first = chunk.firstSampleInChunk;
            // A chunk starting at sample 101 that claims 50 samples in a table of 120 is kept as
            // 20, samples 101 to 120. The subtraction relies on the test above that the table
            // reaches the chunk's first sample.
            known.count = std::min(chunk.samplesPerChunk, samples - chunk.firstSampleInChunk + 1);
            known.description = description;
            // Set last, with release order, so that a reader whose acquire load sees this flag
            // also sees the three fields written before it.
            known.valid.store(1, std::memory_order_release);
        }
        if (!m.frameCounted) return MediaSTGetSizeOfSamples64(s->baseMedia, first, count, size);
        *size = static_cast<SInt64>(SoundFramesToPacketBytes(count, m));
        return kErrNone;
    }
    // A stretch of the range under one description. The model is taken from the stretch's first
    // sample.
    struct Run {
        UInt32 start, length;
        SoundSampleModel model;
    };
    std::vector<Run> runs;
    bool anyFrames = false, anyBytes = false;
    UInt32 changeAfterLast = 0;
    for (UInt32 at = first;;) {
        UInt32 next = 0;
        if (VYStatus r = MediaSTSampleNumToNextDescription(s->baseMedia, at, 0, true, &next)) return r;
        SoundSampleModel m;
        if (VYStatus err = ModelOfSample(s, at, &m)) return err;
        // A next that isn't beyond the current sample means no later change, so the run extends to
        // last; this also keeps the loop from standing still. For samples 90 to 119 with a change
        // at 101, the runs are 90 with length 11 and 101 with length 19.
        const bool toLast = next <= at || last < next;
        const UInt32 length = toLast ? last - at + 1 : next - at;
        runs.push_back({at, length, m});
        (m.frameCounted ? anyFrames : anyBytes) = true;
        if (toLast) {
            changeAfterLast = next > last ? next : last + 1;
            break;
        }
        at = next;
    }
    if (!anyFrames) return MediaSTGetSizeOfSamples64(s->baseMedia, first, count, size);
    if (!anyBytes && runs.size() == 1 && s->sizeRunValid && first > s->sizeRunFirst && last < s->sizeRunEnd) {
        *size = static_cast<SInt64>(SoundFramesToPacketBytes(count, runs.front().model));
        return kErrNone;
    }
    uint64_t total = 0;
    // Each frame-counted run is rounded up to whole packets on its own, since a packet doesn't
    // continue under another description. At 64 frames and 34 bytes per packet, a run of 65 frames
    // adds 68 bytes.
    for (const Run& run : runs) {
        if (run.model.frameCounted) {
            total += SoundFramesToPacketBytes(run.length, run.model);
        } else {
            SInt64 bytes = 0;
            if (VYStatus r = MediaSTGetSizeOfSamples64(s->baseMedia, run.start, run.length, &bytes))
                return r;
            total += static_cast<uint64_t>(bytes);
        }
    }
    *size = static_cast<SInt64>(total);
    s->sizeRunFirst = last;
    s->sizeRunEnd = changeAfterLast;
    s->sizeRunValid = 1;
    return kErrNone;
}

VYStatus STGetSampleReusePolicy(S* s, UInt32, UInt32* policy) {
    if (!policy) return kErrParam;
    // The format is extracted on first use. The status isn't examined; the flag is tested again
    // below, and a format that is still not valid gives policy 1.
    if (!s->formatValid) ExtractSonorelInfo(s);
    // Shifting both codes right by 8 drops the last character, so any format ID beginning with
    // "aac" matches, whatever its fourth character.
    const bool aac = (s->playbackFormat.mFormatID >> 8) == ((FourCC("aac ") >> 8));
    *policy = (!s->formatValid || aac) ? 1 : 0;
    return kErrNone;
}

}  // namespace sound3
