// Video sample writing: sample bytes written through the export's data handler at chunk starts
// aligned as the codec's decompressors prefer, and indexed into the output media a chunk at a time
// (classic path: queued sample references; compression-session path: a mutable sample table filled
// from the session's encoded-frame callback).
#include <cstring>

#include "export/engine/output_track.h"
#include "export/engine/video_internal.h"
#include "export/mpeg4/mp4_structures.h"
#include "host/memory/memory.h"

namespace {

constexpr OSType kMPEG4VideoCodecType = FourCC("mp4v");
constexpr SInt32 kReferenceGrowth = 20;

// The host's 64-bit positions are split into a signed high and an unsigned low half; this pair of
// helpers converts them so that offsets can be computed as plain SInt64 values.
SInt64 Offset(const wide* w) {
    return WideToInt64(*w);
}
void SetOffset(wide* w, SInt64 v) {
    // The high half keeps the sign and the low half is the value modulo 2^32, so 0x100000010 is
    // stored as hi 1, lo 16.
    w->hi = static_cast<SInt32>(v >> 32);
    w->lo = static_cast<UInt32>(v);
}

// The aligned write both paths share: a new chunk starts when the sample would overflow the
// preferred size or when something else was written since this record's last write.
VYStatus WriteAligned(NuOutputTrack* t, DataHandler dh, const void* data, UInt32 size, const wide* position,
                      SInt64* sampleOffset) {
    SInt64 at = Offset(position);
    // A preferred size of 0 means no size limit, leaving only the position test. With a preferred
    // size of 65536, 60000 bytes in the chunk and a 6000-byte sample, the sum is 66000 and a new
    // chunk starts. A sample larger than the preferred size always gets a chunk of its own, since
    // neither it nor the one after it can pass this test.
    const bool continues = (t->preferredChunkSize == 0 || static_cast<SInt64>(t->chunkBytes) + size <=
                                                              static_cast<SInt64>(t->preferredChunkSize)) &&
                           at == t->nextChunkOffset;
    if (!continues) {
        t->chunkBytes = 0;
        // Alignment applies only when a preferred chunk size is set as well. At position 1000 with
        // an alignment of 512 the remainder is 488, so 24 zero bytes are written and the sample
        // goes to 1024. A position already on a boundary gets no fill.
        if (t->chunkAlignment > 0 && t->preferredChunkSize > 0 && at % t->chunkAlignment != 0) {
            const SInt64 fill = t->chunkAlignment - at % t->chunkAlignment;
            // The zero buffer is kept on the record between calls. It is made a whole alignment
            // long, and since a fill is at most one byte less than that, it is remade only if the
            // alignment grows.
            if (t->padBuffer == nullptr || static_cast<SInt64>(t->padBufferSize) < fill) {
                DisposePtr(t->padBuffer);
                // The size is cleared before the allocation so that a failure leaves a null buffer
                // with size 0, and the next call tries again.
                t->padBufferSize = 0;
                t->padBuffer = NewPtrClear(static_cast<Size>(t->chunkAlignment));
                if (t->padBuffer == nullptr) return kErrMemFull;
                t->padBufferSize = static_cast<UInt32>(t->chunkAlignment);
            }
            wide padAt{};
            SetOffset(&padAt, at);
            // The fill's own status does not count: the sample still goes to the aligned offset.
            rDataHWrite(dh, t->padBuffer, &padAt, static_cast<SInt32>(fill));
            at += fill;
        }
    }
    // The offset is reported before the write, so the caller's variable is set even when the write
    // then fails. It includes any fill and may therefore be larger than the position passed in.
    if (sampleOffset != nullptr) *sampleOffset = at;
    wide dataAt{};
    SetOffset(&dataAt, at);
    if (VYStatus err =
            rDataHWrite(dh, static_cast<Ptr>(const_cast<void*>(data)), &dataAt, static_cast<SInt32>(size)))
        return err;
    // Only a successful write counts towards the chunk. The fill is left out of chunkBytes, but
    // nextChunkOffset is the true end of the sample, which the next call's position must equal to
    // continue the chunk.
    t->chunkBytes += size;
    t->nextChunkOffset = at + size;
    return kErrNone;
}

// Adds the whole table to the media and starts an empty one (session path).
VYStatus FlushSampleTable(NuOutputTrack* t) {
    if (t->sampleTable != nullptr && VYSampleTableGetNumberOfEntries(t->sampleTable) > 0) {
        if (VYStatus err = AddMediaSampleFromTable(
                t->outputMedia, reinterpret_cast<Handle>(t->compressedDescription), t->sampleTable, 1,
                VYSampleTableGetNumberOfEntries(t->sampleTable), nullptr))
            return err;  // the table keeps its samples
    }
    // The old table is released only after its samples are in the media, or when it held none.
    VYSampleTableRelease(t->sampleTable);
    t->sampleTable = nullptr;
    if (VYStatus err = VYSampleTableCreateMutable(nullptr, t->mediaTimeScale, &t->sampleTable)) {
        t->sampleTable = nullptr;
        return err;
    }
    // A description ID belongs to the table it was added to, so it is cleared with the table; 0
    // makes NuStoreVideoSample add the description to the new one.
    t->sampleDescriptionID = 0;
    t->referenceCount = 0;
    t->batchBytes = 0;
    t->batchDuration = 0;
    return kErrNone;
}

}  // namespace

// The order matters: a transcoder takes precedence over a compressor, and the source's own
// description applies only when neither is present, that is when the samples are stored as they
// came.
ImageDescriptionHandle NuDescriptionInUse(const NuOutputTrack* t) {
    if (t->transcoder != nullptr) return t->transcodedDescription;
    if (t->compressor != nullptr) return t->compressedDescription;
    return t->sourceDescription;
}

// Converts the queued references to the packed 64-bit records that the media call takes, and adds
// them all in one call under the description in use at that moment. An empty queue is a success
// and touches nothing.
VYStatus NuFlushVideoReferences(NuOutputTrack* t) {
    if (t->referenceCount == 0) return kErrNone;
    VYStatus err = kErrNone;
    const SInt32 count = t->referenceCount;
    Ptr records = NewPtr(static_cast<Size>(count) * static_cast<Size>(kSTSampleReference64Size));
    if (records == nullptr) {
        err = kErrMemFull;
    } else {
        for (SInt32 i = 0; i < count; ++i) {
            const NuSampleReference& r = t->references[i];
            STStoreSampleReference64(records, static_cast<size_t>(i),
                                     STSampleReference{r.dataOffset, r.dataSize, r.durationPerSample,
                                                       r.numberOfSamples, r.sampleFlags});
        }
        err = AddMediaSampleReferences64(t->outputMedia, reinterpret_cast<Handle>(NuDescriptionInUse(t)),
                                         count, records, nullptr);
        DisposePtr(records);
    }
    // The batch is emptied whatever the outcome.
    t->referenceCount = 0;
    t->batchBytes = 0;
    t->batchDuration = 0;
    return err;
}

// Queues one reference and defers the media call until a later reference cannot join the batch, so
// whoever finishes the track must call NuFlushVideoReferences for the last batch. The media and
// description arguments are ignored: the flush takes both from the record.
VYStatus rAddVideoMediaSampleReference(NuOutputTrack* track, Media, SInt64 offset, UInt32 size,
                                       TimeValue duration, ImageDescriptionHandle, SInt32 numberOfSamples,
                                       SInt16 sampleFlags) {
    NuOutputTrack* t = track;
    // Computed in 64 bits, because the number of samples times the duration of each can exceed 32
    // bits.
    const SInt64 batchDuration = static_cast<SInt64>(numberOfSamples) * duration;
    if (t->referenceCount > 0) {
        const NuSampleReference& last = t->references[t->referenceCount - 1];
        // A batch must be one unbroken run of bytes, so a gap left by alignment fill or by other
        // data written in between ends it.
        bool joins = offset == last.dataOffset + last.dataSize;
        if (joins) {
            // Without a preferred size the batch is limited to half a second of media. At a time
            // scale of 600 the limit is 300 units: fifteen samples of 20 units fit, and the
            // sixteenth would make 320, so it starts a new batch.
            if (t->preferredChunkSize == 0)
                joins = t->batchDuration + batchDuration <= t->mediaTimeScale / 2;
            else
                joins = static_cast<SInt64>(t->batchBytes) + size <= t->preferredChunkSize;
        }
        if (!joins) {
            // If this flush fails, the earlier references are already dropped and the new one is
            // not queued.
            if (VYStatus err = NuFlushVideoReferences(t)) return err;
        }
    }
    // Tested after the flush, which sets the count back to 0 but keeps the array, so room is added
    // only when a single batch outgrows the capacity. A full array of 20 becomes one of 40. On
    // failure the old array and its references stay as they were.
    if (t->referenceCount >= t->referenceCapacity) {
        const SInt32 capacity = t->referenceCapacity + kReferenceGrowth;
        auto* grown = reinterpret_cast<NuSampleReference*>(
            NewPtrClear(static_cast<Size>(capacity) * static_cast<Size>(sizeof(NuSampleReference))));
        if (grown == nullptr) return kErrMemFull;
        if (t->references != nullptr && t->referenceCount > 0)
            std::memcpy(grown, t->references,
                        static_cast<size_t>(t->referenceCount) * sizeof(NuSampleReference));
        DisposePtr(reinterpret_cast<Ptr>(t->references));
        t->references = grown;
        t->referenceCapacity = capacity;
    }
    t->batchDuration += static_cast<TimeValue>(batchDuration);
    t->batchBytes += size;
    t->references[t->referenceCount++] = NuSampleReference{
        offset, size, duration, static_cast<UInt32>(numberOfSamples), static_cast<UInt16>(sampleFlags)};
    return kErrNone;
}

VYStatus rDataHWriteVideoFrame(NuOutputTrack* track, DataHandler dataHandler, const void* data,
                               const wide* position, UInt32 size, TimeValue, SInt64* sampleOffset) {
    if (track == nullptr || position == nullptr) return kErrParam;
    return WriteAligned(track, dataHandler, data, size, position, sampleOffset);
}

VYStatus writeAlignedSampleData(NuOutputTrack* track, const void* data, UInt32 size, const wide* position,
                                SInt64* sampleOffset) {
    if (track == nullptr || position == nullptr) return kErrParam;
    return WriteAligned(track, track->dataHandler, data, size, position, sampleOffset);
}

VYStatus NuFlushVideoSampleTable(NuOutputTrack* track) {
    return FlushSampleTable(track);
}

VYStatus storeEncodedVideoFrame(void* refCon, ICMCompressionSessionRef, VYStatus status,
                                ICMEncodedFrameRef frame, void*) {
    // A frame that arrives with an error is not stored; its status is handed straight back.
    if (status != kErrNone) return status;
    auto* t = static_cast<NuOutputTrack*>(refCon);
    if (t == nullptr || frame == nullptr || t->fileOffset == nullptr) return kErrParam;
    const UInt8* data = ICMEncodedFrameGetDataPtr(frame);
    UInt32 size = static_cast<UInt32>(ICMEncodedFrameGetDataSize(frame));
    const UInt32 sampleFlags = ICMEncodedFrameGetMediaSampleFlags(frame);
    // The frame's times are read only when their valid flags are set; otherwise 0 is used.
    const ICMValidTimeFlags valid = ICMEncodedFrameGetValidTimeFlags(frame);
    const TimeValue64 displayOffset =
        (valid & kVYValidDisplayOffset) ? ICMEncodedFrameGetDisplayOffset(frame) : 0;
    const TimeValue64 decodeDuration =
        (valid & kVYValidDecodeDuration) ? ICMEncodedFrameGetDecodeDuration(frame) : 0;
    ImageDescriptionHandle description = nullptr;
    if (VYStatus err = ICMEncodedFrameGetImageDescription(frame, &description)) return err;

    Ptr block = nullptr;
    // Only the first frame in decode order gets the headers, and only for 'mp4v'. They are placed
    // in front of the frame's data in a new block, so both are written and indexed as one sample.
    if (t->prependMPEG4VideoHeaders && ICMEncodedFrameGetDecodeNumber(frame) == 1 &&
        t->spatialSettings.codecType == kMPEG4VideoCodecType) {
        Handle headers = nullptr;
        SInt32 headerSize = 0;
        if (VYStatus err = getMP4VHeaders(description, &headers, &headerSize)) return err;
        // The combined length has to fit the 32-bit sample size, so this is checked before the
        // block is allocated and before size is increased.
        if (headerSize < 0 || static_cast<UInt64>(headerSize) + size > UINT32_MAX) {
            DisposeHandle(headers);
            return kErrParam;
        }
        block = NewPtr(static_cast<Size>(headerSize) + static_cast<Size>(size));
        if (block == nullptr) {
            DisposeHandle(headers);
            return kErrMemFull;
        }
        if (headerSize > 0) std::memcpy(block, *headers, static_cast<size_t>(headerSize));
        if (size > 0) std::memcpy(block + headerSize, data, size);
        DisposeHandle(headers);
        data = reinterpret_cast<const UInt8*>(block);
        size += static_cast<UInt32>(headerSize);
    }
    // The first frame's description is kept for the record, and FlushSampleTable passes it to the
    // media for each table.
    if (t->compressedDescription == nullptr) t->compressedDescription = description;

    // Frees the joined block on return, after NuStoreVideoSample has finished writing from it. The
    // block is null when no headers were added.
    struct FreeBlock {
        Ptr p;
        ~FreeBlock() { DisposePtr(p); }
    } freeBlock{block};

    return NuStoreVideoSample(t, data, size, decodeDuration, displayOffset, sampleFlags, description);
}

// One sample written at the write position and entered in the record's sample table (a new chunk
// when it does not join the last or the batch is full), with its decode duration, display offset
// and flags; the description is the table's first (the record's).
VYStatus NuStoreVideoSample(NuOutputTrack* t, const UInt8* data, UInt32 size, TimeValue64 decodeDuration,
                            TimeValue64 displayOffset, UInt32 sampleFlags, ImageDescriptionHandle description) {
    SInt64 offset = 0;
    if (VYStatus err = writeAlignedSampleData(t, data, size, t->fileOffset, &offset)) return err;
    // The write may have skipped over fill, so the position is first moved to where the sample
    // really starts. It moves past the sample only at the end, once the entry is in the table.
    SetOffset(t->fileOffset, offset);

    if (t->sampleTable != nullptr && VYSampleTableGetNumberOfEntries(t->sampleTable) > 0) {
        // Table entries are numbered from 1, so the count is also the index of the last entry.
        const int64_t last = VYSampleTableGetNumberOfEntries(t->sampleTable);
        int64_t lastOffset = 0;
        uint32_t lastSize = 0;
        VYSampleTableGetEntryInfo(t->sampleTable, last, &lastOffset, &lastSize, nullptr, nullptr, nullptr,
                                  nullptr);
        bool joins = lastOffset + lastSize == offset;
        // The size is tested here as well as in WriteAligned, because a new chunk that happens to
        // begin on an aligned offset leaves no gap to show it. Without a preferred size the limit
        // is a full second of decode time, twice that of the classic path.
        if (joins) {
            if (t->preferredChunkSize == 0)
                joins = t->batchDuration + decodeDuration <= t->mediaTimeScale;
            else
                joins = static_cast<SInt64>(t->batchBytes) + size <= t->preferredChunkSize;
        }
        if (!joins) {
            // Flushing here, before the entry is added, puts the new sample first in the next
            // table. Its bytes are already in the file at this point.
            if (VYStatus err = FlushSampleTable(t)) return err;
        }
    }
    if (t->sampleTable == nullptr) {
        if (VYStatus err = VYSampleTableCreateMutable(nullptr, t->mediaTimeScale, &t->sampleTable)) {
            t->sampleTable = nullptr;
            return err;
        }
        t->sampleDescriptionID = 0;
    }
    // Done once per table, by the first sample to enter it; later samples reuse the ID.
    if (t->sampleDescriptionID == 0) {
        VYSampleDescriptionID id = 0;
        if (VYStatus err = VYSampleTableAddSampleDescription(t->sampleTable,
                                                             reinterpret_cast<Handle>(description), 0, &id))
            return err;
        t->sampleDescriptionID = id;
    }
    t->batchBytes += size;
    t->batchDuration += static_cast<TimeValue>(decodeDuration);
    VYSampleTableEntryIndex entry = 0;
    if (VYStatus err = VYSampleTableAddEntry(t->sampleTable, offset, size, decodeDuration, displayOffset, 1,
                                             sampleFlags, &entry))
        return err;
    if (VYStatus err =
            VYSampleTableSetEntrySampleDescriptionID(t->sampleTable, entry, t->sampleDescriptionID))
        return err;
    SetOffset(t->fileOffset, offset + size);
    return kErrNone;
}
