// What the video media handlers feed their sequences besides the frames: codec parameters a caller
// overrides per codec type ('parm' data sources), and the inputs of an effect track (matrix, clip
// region, graphics mode and image frames that the tracks feeding it send, untimed or queued with
// their times).
#include <cstring>

#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/core/timerecord.h"
#include "host/icm/decompression_sequence.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "host/movies/track_display.h"
#include "media/video/video_sequences.h"
#include "media/video/video_task_shared.h"

// One input of the track's input map, made on the first data for its index.
struct VideoInputEntry {
    // The key of the list: FindEntry compares this value, and FindInputEntry makes an entry only
    // when no other has it.
    SInt32 inputIndex;
    OSType inputType;  // 1 matrix, 2 clip region, 5 graphics mode, 'vide' image; 0 not in the map
    OSType sourceType;
    SInt32 sourceInputNumber;
    // Seed of the description held in dataDescription. Data that arrives with another seed makes
    // the handler look at its description again.
    SInt32 descSeed;
    // Number of pairs in use. The handle may be larger, because RemovePairsOf lowers the count
    // without shrinking it.
    SInt32 sourceCount;
    Handle sources;  // SourcePair entries
    // Kept while the sources read the caller's own bytes. It is called once, when newer data
    // arrives or the entry is emptied.
    MediaSourceDataCompletion pendingCompletion;
    // Points at the caller's bytes or into dataCopy, so it is good only as long as whichever of
    // them it refers to.
    void* data;
    SInt32 dataSize;
    Handle dataDescription;  // the handler's copy
    // Taken, like refCon, from the call that made the entry. Later calls with the same index do
    // not change it.
    void* transferProc;
    RefConType refCon;
    Handle dataCopy;  // untimed data given without a completion
    QHdr queue;       // timed frames, in time order
    // A pool of kInputFrameCount frames, allocated for the first timed frame and deleted with the
    // entry. The queue links elements of this pool.
    struct VideoInputFrame* elements;
    struct VideoInputFrame* currentElement;
    Boolean queueMode;       // the sources read from `queue`
    Boolean needsReconnect;  // the sources must be made again
    // New entries go to the front of the list, so it runs from the newest to the oldest.
    VideoInputEntry* next;
};

// A timed frame: what the host reads, then the handler's own.
struct VideoInputFrame {
    // Must stay the first member: the queue links the address of this part, and TakeHeadIf casts
    // it back to the whole frame.
    CDSequenceDataSourceQueueEntry host;
    // Copied out and cleared by FreeFrame before it is called, so that it runs once for a frame.
    MediaSourceDataDoneProcPtr completionProc;
    RefConType completionRefCon;
    Boolean queued;  // on `queue`; free otherwise
};

namespace video {

namespace {

// Limit for one input, not for the track. With 30 frames waiting, the next one is refused with
// kErrCodecCantQueue.
constexpr SInt32 kInputFrameCount = 30;
constexpr SInt16 kDataDone = kMediaSourceDataDone | kMediaSourceDataDestDone;  // 0x3
constexpr OSType kInputMatrix = 1;
constexpr OSType kInputClip = 2;
constexpr OSType kInputGraphicsMode = 5;
constexpr OSType kInputImage = FourCC("vide");
constexpr Size kMatrixBytes = 36;
// A 32-bit mode followed by three 16-bit color parts: 4 + 6 = 10 bytes.
constexpr Size kGraphicsModeBytes = 10;

// A marker, not an address, so it must be ruled out before any read through a data pointer. For an
// image input it means that there is no data, and unlike null it leaves the timed queue alone.
void* const kNoData = reinterpret_cast<void*>(-1);

// ---- Source lists: {source, sequence} pairs in a handle ----

SInt32 PairCount(Handle sources, SInt32 count) {
    // Trusts the smaller of the recorded count and what the handle can hold. A count of 5 over a
    // handle with room for 3 pairs gives 3, and a null handle gives 0.
    if (!sources || count <= 0) return 0;
    const Size fits = GetHandleSize(sources) / static_cast<Size>(sizeof(SourcePair));
    return count < fits ? count : static_cast<SInt32>(fits);
}
SourcePair* Pairs(Handle sources) {
    // The pointer is good only until the handle is resized, so callers fetch it again after that.
    return sources ? reinterpret_cast<SourcePair*>(*sources) : nullptr;
}

// Adds one pair, making the handle if there is none. On failure the count is unchanged and the
// source is not recorded, so the caller still has to dispose it.
VYStatus AppendPair(Handle* sources, SInt32* count, SourcePair pair) {
    if (!*sources) {
        *sources = NewHandle(0);
        if (!*sources) return MemErrorOr(kErrMemFull);
    }
    const SInt32 n = PairCount(*sources, *count);
    if (VYStatus err = VYSetHandleSize(*sources, (static_cast<Size>(n) + 1) * static_cast<Size>(sizeof pair)))
        return err;
    // The block may have moved while growing, so it is dereferenced only after the resize.
    Pairs(*sources)[n] = pair;
    *count = n + 1;
    return kErrNone;
}

// Used to keep a sequence from getting a second source for the same input.
bool HasPairFor(Handle sources, SInt32 count, ImageSequence seq) {
    const SourcePair* p = Pairs(sources);
    for (SInt32 i = 0; i < PairCount(sources, count); ++i)
        if (p[i].sequence == seq) return true;
    return false;
}

// f(source) once for every distinct source of the list; the first failure comes back after all.
template <class F>
VYStatus ForEachDistinctSource(Handle sources, SInt32 count, F&& f) {
    const SourcePair* p = Pairs(sources);
    const SInt32 n = PairCount(sources, count);
    VYStatus first = kErrNone;
    for (SInt32 i = 0; i < n; ++i) {
        // A source already met earlier in the list is skipped. For the sources A, B, A the
        // function runs for A and then for B, which matters when it disposes them.
        bool seen = false;
        for (SInt32 k = 0; k < i && !seen; ++k)
            seen = p[k].source == p[i].source;
        if (seen) continue;
        const VYStatus err = f(p[i].source);
        // A failure does not stop the loop, so that the remaining sources are still fed or
        // disposed.
        if (first == kErrNone) first = err;
    }
    return first;
}

// Closes the gaps in place and keeps the order. With pairs for sequences 1, 2, 1, removing 1 moves
// the middle pair to the front and leaves a count of 1. The sources themselves are not disposed.
void RemovePairsOf(Handle sources, SInt32* count, ImageSequence seq) {
    SourcePair* p = Pairs(sources);
    SInt32 n = PairCount(sources, *count), kept = 0;
    for (SInt32 i = 0; i < n; ++i)
        if (p[i].sequence != seq) p[kept++] = p[i];
    *count = kept;
}

// ---- Override parameters ----

struct VideoOverrideParam {
    // Together with parameterID this identifies a parameter, so the same ID can be set separately
    // for two codec types.
    OSType codecType;  // 0: every codec
    SInt32 changeSeed;
    OSType parameterID;
    // Stays locked because the sources are handed the address of these bytes, which must not move
    // while they read.
    Handle data;  // locked
    Handle dataDescription;
    SInt32 sourceCount;
    Handle sources;
};

// The table counts from 1, and slot 0 is unused. The result points into a relocatable handle, so
// it has to be fetched again after calls that may move memory.
template <class G>
VideoOverrideParam* ParamAt(G* g, SInt32 i) {
    if (!g->overrideParams || i < 1 || i > g->overrideParamCount) return nullptr;
    // Slot i ends at (i + 1) entries, so slot 2 needs room for three. A table shorter than the
    // count claims gives null.
    if ((static_cast<Size>(i) + 1) * static_cast<Size>(sizeof(VideoOverrideParam)) >
        GetHandleSize(g->overrideParams))
        return nullptr;
    return reinterpret_cast<VideoOverrideParam*>(*g->overrideParams) + i;
}

template <class G>
bool SequenceServesCodec(G* g, ImageSequence seq, OSType codecType) {
    if (codecType == 0) return true;
    for (SInt32 i = 1; i <= g->sequenceCount; ++i)
        if (SequenceEntry<G>* e = SequenceEntryAt(g, i); e && e->sequence == seq)
            return e->codecType == codecType;
    return false;
}

// A 'parm' source on every sequence of the table that serves the parameter's codec type.
template <class G>
VYStatus MakeParamSources(G* g, SInt32 index) {
    for (SInt32 i = 1; i <= g->sequenceCount; ++i) {
        SequenceEntry<G>* e = SequenceEntryAt(g, i);
        if (!e || !e->sequence) continue;
        // Several table entries may share one sequence, and only the first of them is considered.
        // Entries 1 and 2 with the same sequence therefore give one source, chosen by the codec
        // type of entry 1.
        bool earlier = false;
        for (SInt32 k = 1; k < i && !earlier; ++k)
            if (SequenceEntry<G>* o = SequenceEntryAt(g, k)) earlier = o->sequence == e->sequence;
        VideoOverrideParam* p = ParamAt(g, index);
        if (earlier || !p || (p->codecType != 0 && p->codecType != e->codecType)) continue;
        CDSequenceDataSourcePtr source = nullptr;
        // Kept in a local because the table entry may move during the calls below.
        const ImageSequence seq = e->sequence;
        if (VYStatus err =
                CDSequenceNewDataSource(seq, &source, FourCC("parm"), static_cast<int32_t>(p->parameterID),
                                        p->dataDescription, nullptr, nullptr))
            return err;
        // Looked up again, since making the source may have moved the parameter table.
        p = ParamAt(g, index);
        if (VYStatus err = AppendPair(&p->sources, &p->sourceCount, {source, seq})) {
            // The pair was not recorded, so nothing else would dispose this source.
            CDSequenceDisposeDataSource(source);
            return err;
        }
    }
    return kErrNone;
}

// Stores new bytes, if there are any, and then points every source of the parameter at them. With
// null or kNoData the stored bytes are sent again as they are.
template <class G>
VYStatus SetParamSourceData(G* g, SInt32 index, const void* data, SInt32 size) {
    VideoOverrideParam* p = ParamAt(g, index);
    if (!p) return kErrNone;
    if (data && data != kNoData) {
        if (size < 0) return kErrParam;
        if (GetHandleSize(p->data) != size) {
            // The block must be unlocked to grow, and it may move. It is locked again even when
            // the resize fails, which keeps the rule that data is locked.
            HUnlock(p->data);
            const VYStatus err = VYSetHandleSize(p->data, size);
            HLock(p->data);
            if (err) return err;
        }
        // SetCodecParameter passes the stored block itself for a new parameter. Copying it onto
        // itself is skipped, because memcpy does not allow overlap.
        if (data != *p->data && size > 0) std::memcpy(*p->data, data, static_cast<size_t>(size));
    }
    // The size comes from the handle, not from the argument, so it is right also when no new bytes
    // were given.
    const SInt32 bytes = static_cast<SInt32>(GetHandleSize(p->data));
    return ForEachDistinctSource(p->sources, p->sourceCount, [&](CDSequenceDataSourcePtr s) {
        return CDSequenceSetSourceData(s, *p->data, bytes);
    });
}

// Removes one parameter and closes the gap, so the indexes of all later parameters drop by one.
template <class G>
void DisposeOverrideParameter(G* g, SInt32 index) {
    VideoOverrideParam* p = ParamAt(g, index);
    if (!p) return;
    // The sources go before the bytes they read.
    ForEachDistinctSource(p->sources, p->sourceCount,
                          [](CDSequenceDataSourcePtr s) { return CDSequenceDisposeDataSource(s); });
    DisposeHandle(p->sources);
    DisposeHandle(p->data);
    DisposeHandle(p->dataDescription);
    auto* all = reinterpret_cast<VideoOverrideParam*>(*g->overrideParams);
    // With three parameters and index 2, one entry moves from slot 3 to slot 2. Slot 3 is then
    // cleared, so that its handles are not held twice.
    std::memmove(all + index, all + index + 1,
                 static_cast<size_t>(g->overrideParamCount - index) * sizeof(VideoOverrideParam));
    all[g->overrideParamCount] = VideoOverrideParam{};
    --g->overrideParamCount;
}

template <class G>
void ParameterChanged(G* g) {
    // Forgetting the current sample makes the frame come out again with the new parameter, even
    // when the movie stands still.
    if constexpr (kIsVideo2<G>)
        g->decodedSampleNum = 0;
    else
        g->shownSampleNum = 0;
    g->needsIdle = true;
    if constexpr (kIsVideo2<G>) g->needsDecode = true;
    RequestIdleTime(g);
    if constexpr (kIsVideo2<G>) {
        // Frames the second handler prepared ahead were made with the old parameter, so they are
        // dropped too.
        MentorReset(g);
        EmptyScheduleQueue(g, true);
    }
}

// ---- Input entries ----

template <class G>
VideoInputEntry* FindEntry(G* g, SInt32 inputIndex) {
    // A plain walk of the list. Null means that no data has come for this index yet.
    for (VideoInputEntry* e = g->inputEntries; e; e = e->next)
        if (e->inputIndex == inputIndex) return e;
    return nullptr;
}

// A missing atom is no error and leaves the output as it was, so callers set their default before
// the call.
VYStatus ReadMapWord(VYAtomContainer map, VYAtom parent, VYAtomType type, UInt32* out) {
    VYAtom atom = VYFindChildByID(map, parent, type, 1, nullptr);
    if (!atom) return kErrNone;
    UInt8 bytes[4]{};
    if (VYStatus err = VYCopyAtomDataToPtr(map, atom, false, 4, bytes, nullptr)) return err;
    *out = LoadBE32(bytes);
    return kErrNone;
}

// Finds the entry for an index or makes it from the input map. The map is read once for an entry,
// so a type found then stays until EmptyInputEntries.
template <class G>
VYStatus FindInputEntry(G* g, SInt32 inputIndex, void* transferProc, RefConType refCon, VideoInputEntry** out) {
    *out = FindEntry(g, inputIndex);
    if (*out) return kErrNone;
    UInt32 inputType = 0, sourceType = 0;
    SInt32 number = 0;
    // Without a map, or without the index in it, the entry is made all the same with type 0.
    // SetNonPrimarySourceData then refuses its data with kErrParam.
    if (g->inputMap) {
        VYAtom input =
            VYFindChildByID(g->inputMap, kParentAtomIsContainer, kTrackModifierInput, inputIndex, nullptr);
        if (input) {
            if (VYStatus err = ReadMapWord(g->inputMap, input, kTrackModifierType, &inputType)) return err;
            if (VYStatus err = ReadMapWord(g->inputMap, input, FourCC("dtst"), &sourceType)) return err;
            number = 1;
        }
    }
    auto* e = new (std::nothrow) VideoInputEntry{};
    if (!e) return kErrMemFull;
    e->sources = NewHandle(0);
    if (!e->sources) {
        // The entry is not in the list yet, so deleting it is all the cleanup needed.
        delete e;
        return MemErrorOr(kErrMemFull);
    }
    e->inputIndex = inputIndex;
    e->inputType = inputType;
    e->sourceType = sourceType;
    e->sourceInputNumber = number;
    e->transferProc = transferProc;
    e->refCon = refCon;
    // Linked in only after everything that can fail, so the list holds complete entries.
    e->next = g->inputEntries;
    g->inputEntries = e;
    ++g->inputEntryCount;
    *out = e;
    return kErrNone;
}

// Switches all sources of the input from the timed queue to one untimed block. Null data is passed
// with size 0, whatever size the caller gave.
VYStatus SetInputSourceData(VideoInputEntry* e, void* data, SInt32 size) {
    e->queueMode = false;
    return ForEachDistinctSource(e->sources, e->sourceCount, [&](CDSequenceDataSourcePtr s) {
        return CDSequenceSetSourceData(s, data, data ? size : 0);
    });
}

// The counterpart of SetInputSourceData: the sources read from the queue, or from none when it is
// null.
VYStatus SetInputDataQueue(VideoInputEntry* e, QHdrPtr queue) {
    e->queueMode = queue != nullptr;
    return ForEachDistinctSource(e->sources, e->sourceCount, [&](CDSequenceDataSourcePtr s) {
        return CDSequenceSetSourceDataQueue(s, queue);
    });
}

// Drops sources, description and copied data and marks the entry for reconnection. The entry
// itself, its timed frames and its pending completion remain, and those are left to the caller.
void EmptyOneInputMapEntry(VideoInputEntry* e) {
    // The sources are disposed first because they may still read the copy that is freed below.
    ForEachDistinctSource(e->sources, e->sourceCount,
                          [](CDSequenceDataSourcePtr s) { return CDSequenceDisposeDataSource(s); });
    e->sourceCount = 0;
    // The emptied handle is kept for reuse by AppendPair.
    if (e->sources) SetHandleSize(e->sources, 0);
    DisposeHandle(e->dataDescription);
    e->dataDescription = nullptr;
    e->descSeed = 0;
    DisposeHandle(e->dataCopy);
    e->dataCopy = nullptr;
    e->needsReconnect = true;
}

void CallCompletion(const MediaSourceDataCompletion& c, VYStatus status) {
    // Both done flags are given together, so the owner gets a single call for its data. A null
    // procedure is simply skipped.
    if (c.completionProc) c.completionProc(status, kDataDone, c.completionRefCon);
}

void CallPendingCompletion(VideoInputEntry* e) {
    const MediaSourceDataCompletion c = e->pendingCompletion;
    // Cleared before the call: the procedure may send new data at once, and must not find its own
    // old completion still pending.
    e->pendingCompletion = {};
    CallCompletion(c, kErrNone);
}

// Takes `frame` off the queue when `release` says so under the queue's lock, so that the host
// cannot take it up at the same moment; returns whether it was taken.
template <class F>
bool TakeHeadIf(VideoInputEntry* e, F&& release, VideoInputFrame** taken) {
    *taken = nullptr;
    // The test and the unlinking share one lock. Checking the use count first and locking later
    // would let the host take the frame in between.
    VYWithQueueLockedDo(&e->queue, [&](QHdrPtr q) {
        auto* head = reinterpret_cast<VideoInputFrame*>(q->qHead);
        // Only the head is examined. A head that may not go ends the attempt, even if frames
        // behind it could.
        if (!head || !release(head)) return;
        q->qHead = reinterpret_cast<QElemPtr>(head->host.nextBusy);
        // An emptied queue needs its tail cleared as well, or the next Enqueue would link to a
        // frame that has left.
        if (!q->qHead) q->qTail = nullptr;
        head->host.nextBusy = nullptr;
        *taken = head;
    });
    return *taken != nullptr;
}

// Expects a frame that is already off the queue. It returns the slot to the pool and tells the
// owner how the frame ended.
void FreeFrame(VideoInputEntry* e, VideoInputFrame* f, VYStatus status) {
    if (e->currentElement == f) e->currentElement = nullptr;
    const MediaSourceDataCompletion c{f->completionProc, f->completionRefCon};
    f->completionProc = nullptr;
    f->completionRefCon = 0;
    // The slot is free before the completion runs, so a procedure that queues its next frame from
    // there can use this very slot.
    f->queued = false;
    CallCompletion(c, status);
}

// Every queued frame that nobody reads goes back; those the host reads now stay queued.
void FlushEntryQueue(VideoInputEntry* e, VYStatus status) {
    VideoInputFrame* f = nullptr;
    // A frame in use at the head ends the loop, so the frames queued behind it stay as well.
    while (TakeHeadIf(
        e, [](VideoInputFrame* h) { return h->host.useCount.load() <= 0; }, &f))
        FreeFrame(e, f, status);
}

template <class G>
VYStatus AddSourceToSequences(G* g, VideoInputEntry* e, OSType sourceType, SInt32 sourceInputNumber,
                           Handle description) {
    // In session mode the second handler opens no sources, and the caller sees this as success.
    if constexpr (kIsVideo2<G>)
        if (g->useSession) return kErrNone;
    bool multiple = g->allowMultipleSequences;
    if constexpr (kIsVideo2<G>) multiple = multiple && !g->visualContext;
    if (multiple) {
        // The description map is refreshed before sequences are opened from it. Opening them first
        // lets the loop below connect this input to all of them in one pass.
        if (g->sampleDescsChanged) CheckIfActiveSampleDescMapChanged(g);
        SInt32 n = 0;
        MediaGetSampleDescriptionCount(g->target, &n);
        OpenSequencesForActiveDescriptions(g, n);
    }
    for (SInt32 i = 1; i <= g->sequenceCount; ++i) {
        SequenceEntry<G>* t = SequenceEntryAt(g, i);
        if (!t || !t->sequence) continue;
        const ImageSequence seq = t->sequence;
        // Table entries that share a sequence are handled once, at the first of them.
        bool earlier = false;
        for (SInt32 k = 1; k < i && !earlier; ++k)
            if (SequenceEntry<G>* o = SequenceEntryAt(g, k)) earlier = o->sequence == seq;
        // A sequence that already has a source for this input is skipped, so the function can be
        // called again after new sequences were opened.
        if (earlier || HasPairFor(e->sources, e->sourceCount, seq)) continue;
        CDSequenceDataSourcePtr source = nullptr;
        if (VYStatus err =
                CDSequenceNewDataSource(seq, &source, sourceType, sourceInputNumber, description,
                                        reinterpret_cast<ICMConvertDataFormatProcPtr>(e->transferProc),
                                        reinterpret_cast<void*>(e->refCon)))
            return err;
        // A source made without a description is provisional. The flag makes the next untimed data
        // rebuild the sources with the description that comes with it.
        e->needsReconnect = description == nullptr;
        if (VYStatus err = AppendPair(&e->sources, &e->sourceCount, {source, seq})) {
            CDSequenceDisposeDataSource(source);
            return err;
        }
    }
    return kErrNone;
}

template <class G>
VYStatus AddEntrySources(G* g, VideoInputEntry* e) {
    // Uses what the entry has stored, so the description must have been copied into it before this
    // call.
    return AddSourceToSequences(g, e, e->sourceType, e->sourceInputNumber, e->dataDescription);
}

template <class G>
void ReportCompositingChange(G* g) {
    if (g->track) TrackCompositingChanged(g->track);
}

// Sources belong to sequences, and a visual context is drawn without them. The functions below use
// this to leave early, while the first handler gets a constant false.
template <class G>
bool WithVisualContext(G* g) {
    if constexpr (kIsVideo2<G>)
        return g->visualContext != nullptr;
    else
        return false;
}

// Replaces the entry's description with its own copy of the caller's, so the caller may dispose
// its handle. Without a description the field stays null.
template <class G>
VYStatus CopyDescription(G*, VideoInputEntry* e, SInt32 seed, Handle description) {
    e->descSeed = seed;
    DisposeHandle(e->dataDescription);
    e->dataDescription = nullptr;
    if (!description) return kErrNone;
    return VYrHandToHand(description, &e->dataDescription);
}

}  // namespace

// ---- Codec parameters ----

template <class G>
VYStatus SetCodecParameter(G* g, OSType codecType, OSType parameterID, SInt32 changeSeed, void* data,
                                  SInt32 dataSize) {
    // Slots count from 1, so 0 serves as not found and also ends the search loop once an index is
    // set.
    SInt32 index = 0;
    for (SInt32 i = 1; i <= g->overrideParamCount && !index; ++i)
        if (VideoOverrideParam* p = ParamAt(g, i);
            p && p->codecType == codecType && p->parameterID == parameterID)
            index = i;
    // Null data is exempt from the size check, because it asks for removal.
    if (data && dataSize < 0) return kErrParam;
    if (index) {
        // Null removes a known parameter. For an unknown one it is accepted further down as having
        // nothing to do.
        if (!data) {
            DisposeOverrideParameter(g, index);
            ParameterChanged(g);
            return kErrNone;
        }
        ParamAt(g, index)->changeSeed = changeSeed;
        VYStatus err = kErrNone;
        // A parameter set before any sequence was open has no sources yet, so they are made with
        // the first change that finds some.
        if (ParamAt(g, index)->sourceCount == 0) err = MakeParamSources(g, index);
        if (err == kErrNone) err = SetParamSourceData(g, index, data, dataSize);
        // The redraw is asked for even after an error, as part of the sources may already have the
        // new bytes.
        ParameterChanged(g);
        return err;
    }
    if (!data) return kErrNone;

    // The parameter is built in a local and enters the table only when all allocations have
    // succeeded. Until then a failure just disposes three handles and leaves the count alone.
    VideoOverrideParam p{codecType, changeSeed, parameterID, nullptr, nullptr, 0, nullptr};
    p.data = NewHandle(dataSize);
    p.dataDescription = NewHandle(0);
    p.sources = NewHandle(0);
    VYStatus err = (p.data && p.dataDescription && p.sources) ? kErrNone : MemErrorOr(kErrMemFull);
    // Room for slot 0, the present parameters and the new one. With two parameters that is four
    // slots, and the new one goes into slot 3.
    const Size want = (static_cast<Size>(g->overrideParamCount) + 2) * static_cast<Size>(sizeof p);
    if (err == kErrNone && !g->overrideParams) {
        g->overrideParams = NewHandleClear(want);
        if (!g->overrideParams) err = MemErrorOr(kErrMemFull);
    } else if (err == kErrNone) {
        err = VYSetHandleSize(g->overrideParams, want);
    }
    if (err != kErrNone) {
        DisposeHandle(p.data);
        DisposeHandle(p.dataDescription);
        DisposeHandle(p.sources);
        return err;
    }
    if (dataSize > 0 && data != kNoData) std::memcpy(*p.data, data, static_cast<size_t>(dataSize));
    // Locked before any source is given its address.
    HLock(p.data);
    index = ++g->overrideParamCount;
    reinterpret_cast<VideoOverrideParam*>(*g->overrideParams)[index] = p;
    err = MakeParamSources(g, index);
    // Passing the stored block makes SetParamSourceData skip the copy and just hand the bytes to
    // the sources.
    if (err == kErrNone) err = SetParamSourceData(g, index, *p.data, dataSize);
    ParameterChanged(g);
    return err;
}

template <class G>
VYStatus GetCodecParameter(G* g, OSType codecType, OSType parameterID, Handle outHandle) {
    // The match is exact: a parameter set for codec type 0 is not returned for a particular codec.
    if (!outHandle) return kErrNilHandle;
    for (SInt32 i = 1; i <= g->overrideParamCount; ++i) {
        VideoOverrideParam* p = ParamAt(g, i);
        if (!p || p->codecType != codecType || p->parameterID != parameterID) continue;
        const Size size = GetHandleSize(p->data);
        // The caller's handle is resized to fit, so it holds just the parameter's bytes
        // afterwards.
        if (VYStatus err = VYSetHandleSize(outHandle, size)) return err;
        if (size > 0) std::memcpy(*outHandle, *p->data, static_cast<size_t>(size));
        return kErrNone;
    }
    return kErrQueueFull;  // -1: not set
}

// Gives a newly opened sequence every parameter that applies to its codec, type 0 included.
// MakeParamSources covers the other direction, a new parameter for sequences already open.
template <class G>
VYStatus ConnectParametersToSequence(G* g, ImageSequence seq, OSType codecType) {
    if (WithVisualContext(g)) return kErrNone;
    for (SInt32 i = 1; i <= g->overrideParamCount; ++i) {
        VideoOverrideParam* p = ParamAt(g, i);
        if (!p || (p->codecType != 0 && p->codecType != codecType)) continue;
        CDSequenceDataSourcePtr source = nullptr;
        if (VYStatus err =
                CDSequenceNewDataSource(seq, &source, FourCC("parm"), static_cast<int32_t>(p->parameterID),
                                        p->dataDescription, nullptr, nullptr))
            return err;
        // Fetched again, since the call above may have moved the table.
        p = ParamAt(g, i);
        if (VYStatus err = AppendPair(&p->sources, &p->sourceCount, {source, seq})) {
            CDSequenceDisposeDataSource(source);
            return err;
        }
        // Just the new source is fed, because the parameter's other sources already have these
        // bytes.
        if (VYStatus err =
                CDSequenceSetSourceData(source, *p->data, static_cast<int32_t>(GetHandleSize(p->data))))
            return err;
    }
    return kErrNone;
}

template <class G>
void DisposeOverrideParams(G* g) {
    // From the last to the first, so no entry has to move and the remaining indexes stay right.
    for (SInt32 i = g->overrideParamCount; i >= 1; --i)
        DisposeOverrideParameter(g, i);
    DisposeHandle(g->overrideParams);
    g->overrideParams = nullptr;
    g->overrideParamCount = 0;
    g->sequenceDescIndex = 0;
}

// ---- Inputs ----

template <class G>
bool HasVideoInputEntry(G* g) {
    for (VideoInputEntry* e = g->inputEntries; e; e = e->next)
        if (e->inputType == kInputImage) return true;
    return false;
}

// Connects a new sequence to every image input. The other input types act through fields of the
// globals and need no source.
template <class G>
VYStatus ConnectInputsToSequence(G* g, ImageSequence seq, bool record) {
    if (WithVisualContext(g)) return kErrNone;
    for (VideoInputEntry* e = g->inputEntries; e; e = e->next) {
        if (e->inputType != kInputImage) continue;
        CDSequenceDataSourcePtr source = nullptr;
        if (VYStatus err =
                CDSequenceNewDataSource(seq, &source, e->sourceType, e->sourceInputNumber, e->dataDescription,
                                        reinterpret_cast<ICMConvertDataFormatProcPtr>(e->transferProc),
                                        reinterpret_cast<void*>(e->refCon)))
            return err;
        // With record false the pair is not stored, so later data for the input does not reach
        // this sequence.
        if (!record) {
            // A sequence that lives for one frame: fed, not kept (its end disposes the source).
            if (e->queue.qHead)
                CDSequenceSetSourceDataQueue(source, &e->queue);
            else
                CDSequenceSetSourceData(source, e->data == kNoData ? nullptr : e->data, e->dataSize);
            continue;
        }
        // The same rule as in AddSourceToSequences: without a description the source must be made
        // again when one arrives.
        e->needsReconnect = e->dataDescription == nullptr;
        if (VYStatus err = AppendPair(&e->sources, &e->sourceCount, {source, seq})) {
            CDSequenceDisposeDataSource(source);
            return err;
        }
        // Timed frames take precedence over an untimed block. kNoData is turned into null, since
        // the marker must not be passed on as an address.
        if (e->queue.qHead) {
            e->queueMode = true;
            CDSequenceSetSourceDataQueue(source, &e->queue);
        } else {
            e->queueMode = false;
            CDSequenceSetSourceData(source, e->data == kNoData ? nullptr : e->data, e->dataSize);
        }
    }
    return kErrNone;
}

// To be called for a sequence that goes away. Pairs left behind would make later updates feed
// sources of a sequence that no longer exists.
template <class G>
void ForgetSequenceSources(G* g, ImageSequence seq) {
    for (VideoInputEntry* e = g->inputEntries; e; e = e->next)
        RemovePairsOf(e->sources, &e->sourceCount, seq);
    for (SInt32 i = 1; i <= g->overrideParamCount; ++i)
        if (VideoOverrideParam* p = ParamAt(g, i)) RemovePairsOf(p->sources, &p->sourceCount, seq);
}

// Takes untimed data for one input. Matrix, clip and graphics mode are copied into the globals and
// completed at once, while an image may stay the caller's memory and be completed later. Null data
// withdraws the input's effect.
template <class G>
VYStatus SetNonPrimarySourceData(G* g, SInt32 inputIndex, SInt32 seed, Handle description, void* data,
                                        SInt32 dataSize, const MediaSourceDataCompletion* completion,
                                        void* transferProc, RefConType refCon) {
    const MediaSourceDataCompletion done = completion ? *completion : MediaSourceDataCompletion{};
    // Ends a call that keeps nothing of the caller's: the completion runs with the same status
    // that is returned.
    const auto finish = [&](VYStatus status) {
        CallCompletion(done, status);
        return status;
    };
    if (WithVisualContext(g)) return finish(kErrQueueFull);
    VideoInputEntry* e = nullptr;
    if (VYStatus err = FindInputEntry(g, inputIndex, transferProc, refCon, &e)) return finish(err);
    // For the other input types the marker changes nothing. In particular it does not remove a
    // matrix or clip, as null would.
    if (data == kNoData && e->inputType != kInputImage) return finish(kErrNone);
    const bool hasData = data && data != kNoData;
    if (hasData && dataSize < 0) return finish(kErrParam);

    switch (e->inputType) {
        case kInputMatrix:
            if (hasData) {
                // A matrix is nine 32-bit numbers: shorter data is refused, not read past.
                if (dataSize < kMatrixBytes) return finish(kErrParam);
                g->hasNonPrimaryMatrix = true;
                // The seed goes up on setting and on removal, which is how callers of
                // GetMediaMatrix learn of either.
                ++g->mediaMatrixSeed;
                std::memcpy(&g->nonPrimaryMatrix, data, kMatrixBytes);
                ReportCompositingChange(g);
            } else if (g->hasNonPrimaryMatrix) {
                g->hasNonPrimaryMatrix = false;
                ++g->mediaMatrixSeed;
                ReportCompositingChange(g);
            }
            return finish(kErrNone);

        case kInputClip:
            if (hasData) {
                // Cleared before the bytes are touched. Any failure below then leaves no clip in
                // force rather than a half-written one.
                g->hasSrcSpatialRgn = false;
                if (!g->srcSpatialRgn) {
                    g->srcSpatialRgn = NewRgn();
                    if (!g->srcSpatialRgn) return finish(kErrMemFull);
                }
                // The region's handle is given the exact size of the data, because the bytes are
                // the region's stored form.
                if (VYStatus err = VYSetHandleSize(g->srcSpatialRgn, dataSize)) return finish(err);
                if (dataSize > 0) std::memcpy(*g->srcSpatialRgn, data, static_cast<size_t>(dataSize));
                // The bytes come from another track's samples: only a well-formed region is used.
                if (VYCheckRgn(g->srcSpatialRgn) != kErrNone) {
                    // The rejected bytes are replaced with a valid empty region, so that later
                    // calls on the handle do not meet them.
                    SetEmptyRgn(g->srcSpatialRgn);
                    return finish(kErrParam);
                }
                g->hasSrcSpatialRgn = true;
                ReportCompositingChange(g);
            } else if (g->hasSrcSpatialRgn) {
                // The flag goes first, so that the compositing report is made with the clip
                // already out of force.
                g->hasSrcSpatialRgn = false;
                ReportCompositingChange(g);
                DisposeRgn(g->srcSpatialRgn);
                g->srcSpatialRgn = nullptr;
            }
            return finish(kErrNone);

        case kInputGraphicsMode: {
            if (hasData && dataSize < kGraphicsModeBytes) return finish(kErrParam);
            UInt8 opaqueBefore = 0, opaqueAfter = 0;
            // Opacity is compared around the change, as in SetGraphicsMode, since it is computed
            // from the fields changed here.
            MediaIsTrackOpaque(g->target, &opaqueBefore);
            bool changed = false;
            if (hasData) {
                SInt32 mode = 0;
                RGBColor color{};
                // The mode is the first four bytes and the color the next six. They are copied
                // because the data need not be aligned.
                std::memcpy(&mode, data, 4);
                std::memcpy(&color, static_cast<const UInt8*>(data) + 4, 6);
                // An effect may send the same mode for each frame. Only a real difference makes
                // the frame be decoded or shown again.
                changed = !g->hasNonPrimaryMode || mode != g->nonPrimaryGraphicsMode ||
                          std::memcmp(&color, &g->nonPrimaryOpColor, sizeof color) != 0;
                g->nonPrimaryGraphicsMode = mode;
                g->nonPrimaryOpColor = color;
                g->hasNonPrimaryMode = true;
            } else if (g->hasNonPrimaryMode) {
                g->hasNonPrimaryMode = false;
                changed = true;
            }
            if (changed) {
                if constexpr (kIsVideo2<G>)
                    g->needsDecode = true;
                else
                    g->shownSampleNum = 0;
            }
            g->needsIdle = true;
            RequestIdleTime(g);
            if (changed && g->sequence) {
                // When the override has just ended, the sequences go back to the track's own mode,
                // which SetGraphicsMode may have changed in the meantime.
                if (g->hasNonPrimaryMode)
                    SetSequencesGraphicsMode(g, static_cast<SInt16>(g->nonPrimaryGraphicsMode),
                                             &g->nonPrimaryOpColor);
                else
                    SetSequencesGraphicsMode(g, g->graphicsMode, &g->opColor);
            }
            MediaIsTrackOpaque(g->target, &opaqueAfter);
            if (opaqueAfter != opaqueBefore) ReportCompositingChange(g);
            return finish(kErrNone);
        }

        case kInputImage: {
            // Each of these three settings asks for a new frame when input data changes. The
            // current sample is forgotten, and the second handler also drops the frames it had
            // prepared.
            if (g->updateOnTimeChange || g->updateOnDataSourceChange || g->updateOnNextIdle) {
                if constexpr (kIsVideo2<G>)
                    g->decodedSampleNum = 0;
                else
                    g->shownSampleNum = 0;
                g->needsIdle = true;
                RequestIdleTime(g);
                g->decodedSampleNum = 0;
                if constexpr (kIsVideo2<G>) {
                    g->needsDecode = true;
                    MentorReset(g);
                    EmptyScheduleQueue(g, true);
                }
            }
            // The new call replaces the earlier block, so its owner is told here, before the field
            // may take this call's completion.
            CallPendingCompletion(e);
            if (data != kNoData) {
                DisposeHandle(e->dataCopy);
                e->dataCopy = nullptr;
            }
            e->data = data;
            e->dataSize = dataSize;
            // Sources are made even for missing data, so that the sequence has one that can be
            // told there is nothing.
            if (!hasData && g->sequence && e->sourceCount == 0)
                if (VYStatus err = AddEntrySources(g, e)) return finish(err);
            // The marker clears the untimed block but does not flush the timed frames.
            if (data == kNoData) {
                e->data = nullptr;
                e->dataSize = 0;
                return finish(SetInputSourceData(e, nullptr, 0));
            }
            if (!data) {
                // Null also hands back the timed frames. The sources are switched to an empty
                // block afterwards.
                FlushNonPrimarySourceData(g, inputIndex);
                return finish(SetInputSourceData(e, nullptr, 0));
            }
            // New sources are needed when the description changed or was not known at the last
            // connection. The old ones go before the description is replaced, as they were made
            // with it.
            if (e->needsReconnect || seed != e->descSeed) {
                EmptyOneInputMapEntry(e);
                if (VYStatus err = CopyDescription(g, e, seed, description)) return finish(err);
            }
            if (!done.completionProc) {
                // The caller may reuse its buffer at once: the sources read a copy.
                VYStatus err = kErrNone;
                e->dataCopy = NewHandle(dataSize);
                // The second attempt uses temporary memory, and its own error is preferred in the
                // report.
                if (!e->dataCopy) e->dataCopy = VYTempNewHandle(dataSize, &err);
                if (!e->dataCopy) return finish(err ? err : MemErrorOr(kErrMemFull));
                // Locked because the sources keep the address of the bytes, not the handle.
                HLock(e->dataCopy);
                if (dataSize > 0) std::memcpy(*e->dataCopy, data, static_cast<size_t>(dataSize));
                e->data = *e->dataCopy;
            }
            VYStatus status = kErrNone;
            // Without an open sequence the data just stays in the entry, and
            // ConnectInputsToSequence passes it on when one opens.
            if (g->sequence) {
                if (e->sourceCount == 0) status = AddEntrySources(g, e);
                if (status == kErrNone) status = SetInputSourceData(e, e->data, e->dataSize);
            }
            if (done.completionProc) {
                // The caller's bytes are used until the next data or a flush.
                e->pendingCompletion = done;
                return status;
            }
            return status;
        }

        // Reached by type 0, an index that is not in the input map, and by types not handled here.
        default:
            return finish(kErrParam);
    }
}

// Queues one timed frame for an image input. A refusal before the frame is queued returns without
// calling the completion. Once it is queued, the completion comes from FreeFrame, even if
// connecting the sources fails.
template <class G>
VYStatus QueueNonPrimarySourceData(G* g, SInt32 inputIndex, SInt32 seed, Handle description,
                                          void* data, SInt32 dataSize,
                                          const MediaSourceDataCompletion* completion, const void* frameTime,
                                          void* transferProc, RefConType refCon) {
    if (WithVisualContext(g)) return kErrQueueFull;
    VideoInputEntry* e = nullptr;
    if (VYStatus err = FindInputEntry(g, inputIndex, transferProc, refCon, &e)) return err;
    if (e->inputType != kInputImage) return kErrBadComponentSelector;
    const auto* when = static_cast<const ICMFrameTimeRecord*>(frameTime);
    // The scale is checked before it is used for conversion, where zero would have no meaning.
    if (!when || when->scale <= 0 || dataSize < 0) return kErrParam;

    // A new seed alone is not enough: if the descriptions are equivalent, the stored copy stays
    // and no reconnection is asked for.
    if (e->descSeed != seed && !EquivalentImageDescriptions(description, e->dataDescription)) {
        e->needsReconnect = true;
        if (VYStatus err = CopyDescription(g, e, seed, description)) return err;
    }
    CallPendingCompletion(e);
    if (!e->elements) {
        e->elements = new (std::nothrow) VideoInputFrame[kInputFrameCount]{};
        if (!e->elements) return kErrMemFull;
    }
    // Takes the first free slot of the pool. Slots are reused in any order, because the order of
    // the frames is kept by the queue alone.
    VideoInputFrame* f = nullptr;
    for (SInt32 i = 0; i < kInputFrameCount && !f; ++i)
        if (!e->elements[i].queued) f = &e->elements[i];
    if (!f) return kErrCodecCantQueue;

    // Times are stored in the movie's scale, so that EmptyInputsSafeDuration can compare them
    // directly. A value of 90 at scale 30 becomes 1800 at scale 600. Without a movie scale the
    // frame's own is kept.
    const VYTimeScale scale = g->movieTimeScale > 0 ? g->movieTimeScale : when->scale;
    TimeRecord start{Int64ToWide(when->value), when->scale, nullptr};
    ConvertTimeScale(&start, scale);
    TimeRecord length{Int64ToWide(when->duration), when->scale, nullptr};
    ConvertTimeScale(&length, scale);
    f->host.nextBusy = nullptr;
    f->host.descSeed = seed;
    // The frame's description, like its bytes, stays the caller's until its completion.
    f->host.dataDesc = reinterpret_cast<ImageDescriptionHandle>(description);
    f->host.data = data;
    f->host.dataSize = dataSize;
    // All fields, the use count among them, are set before Enqueue, because the host may read the
    // frame as soon as it is linked.
    f->host.useCount.store(0);
    f->host.timeScale = scale;
    f->host.frameTime = static_cast<TimeValue>(WideToInt64(start.value));
    f->host.frameDuration = static_cast<TimeValue>(WideToInt64(length.value));
    f->completionProc = completion ? completion->completionProc : nullptr;
    f->completionRefCon = completion ? completion->completionRefCon : 0;
    f->queued = true;
    // Added at the tail without sorting, so the time order of the queue is the order in which the
    // caller sends its frames.
    Enqueue(reinterpret_cast<QElemPtr>(&f->host), &e->queue);

    if (e->sourceCount == 0)
        if (VYStatus err = AddEntrySources(g, e)) return err;
    // Set for each frame, which also brings the sources back to the queue after an untimed block.
    return SetInputDataQueue(e, &e->queue);
}

// Gives back the timed frames of one input. An index without an entry has none, which counts as
// success.
template <class G>
VYStatus FlushNonPrimarySourceData(G* g, SInt32 inputIndex) {
    VideoInputEntry* e = FindEntry(g, inputIndex);
    if (!e) return kErrNone;
    // The sources are taken off the queue before it is emptied, so they do not start on another
    // frame meanwhile.
    if (g->sequence) SetInputDataQueue(e, nullptr);
    // The error status tells the owners that their frames were dropped, whereas frames whose time
    // has passed are completed with kErrNone.
    FlushEntryQueue(e, kErrQueueFull);
    return kErrNone;
}

// Returns the timed frames that the movie has passed by at least a safety margin, in the direction
// of play.
template <class G>
void EmptyInputsSafeDuration(G* g, TimeValue movieTime, SInt32 safetyMs) {
    // Milliseconds become movie time in 64 bits, so the product cannot overflow: 500 ms at scale
    // 600 gives 300. Without a movie scale there is no margin.
    const SInt64 safety = g->movieTimeScale > 0 ? SInt64{safetyMs} * g->movieTimeScale / 1000 : 0;
    const bool forward = g->rate >= 0;
    for (VideoInputEntry* e = g->inputEntries; e; e = e->next) {
        VideoInputFrame* f = nullptr;
        const auto past = [&](VideoInputFrame* h) {
            // A frame the host is reading stays, however old it is, and holds back those behind
            // it.
            if (h->host.useCount.load() > 0) return false;
            const SInt64 t = h->host.frameTime;
            // With a margin of 300, a frame at 1000 lasting 20 goes when playing forward from time
            // 1320 on. Playing backward it goes once the time is below 700.
            return forward ? t + h->host.frameDuration + safety <= movieTime : t - safety > movieTime;
        };
        while (TakeHeadIf(e, past, &f))
            FreeFrame(e, f, kErrNone);
    }
}

// Takes the whole list apart. Owners still waiting for untimed data or for frames that can be
// released are completed with kErrNone.
template <class G>
void EmptyInputEntries(G* g) {
    while (VideoInputEntry* e = g->inputEntries) {
        // Unlinked before any completion runs, so a procedure that looks up its input does not
        // find an entry about to be deleted.
        g->inputEntries = e->next;
        // Sources first: once they are gone the host reads none of the frames.
        EmptyOneInputMapEntry(e);
        CallPendingCompletion(e);
        FlushEntryQueue(e, kErrNone);
        DisposeHandle(e->sources);
        // The frames are freed after the flush, which still reads them for their completions.
        delete[] e->elements;
        delete e;
    }
    g->inputEntryCount = 0;
}

VIDEO_TWINS(SetCodecParameter)
VIDEO_TWINS(GetCodecParameter)
VIDEO_TWINS(ConnectParametersToSequence)
VIDEO_TWINS(DisposeOverrideParams)
VIDEO_TWINS(ConnectInputsToSequence)
VIDEO_TWINS(HasVideoInputEntry)
VIDEO_TWINS(ForgetSequenceSources)
VIDEO_TWINS(SetNonPrimarySourceData)
VIDEO_TWINS(QueueNonPrimarySourceData)
VIDEO_TWINS(FlushNonPrimarySourceData)
VIDEO_TWINS(EmptyInputsSafeDuration)
VIDEO_TWINS(EmptyInputEntries)

}  // namespace video
