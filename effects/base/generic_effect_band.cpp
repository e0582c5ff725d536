// The base effect component's band calls: Preflight and Initialize, BeginBand (the frame record, the source
// records of the effect description, the choice of each source's frame), DrawBand, EndBand, and the
// conversion request of a raw source.
#include <cstring>

#include "effects/base/generic_effect_routines.h"
#include "effects/framework/effect_kit.h"
#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "host/threads/threads.h"
#include "host/timebase/timebase.h"

namespace {

// Every bit set, which is -1 as a signed value; SelectQueuedFrame stores it in the condition
// flags.
constexpr int32_t kAllConditions = static_cast<int32_t>(0xFFFFFFFFu);
constexpr int32_t kSecondFlagsEffect = 0x80;  // bit 7 of the second capability flags word

// Keeps the low 16 bits of a status and extends their sign, so 0x0000FFCE (65486) becomes -50. It
// is applied to what the target returns from Setup and Begin.
VYStatus LowStatus(VYStatus r) {
    return static_cast<int16_t>(r & 0xFFFF);
}

// Cuts a 64-bit time to its low 32 bits, going through unsigned types so the bits are kept as they
// are. A low word of 0x80000000 or more comes out negative.
int32_t LowWord(TimeValue64 v) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}
// Replaces the low 32 bits and keeps the high ones. The cast of low to unsigned matters: without
// it a negative low would sign-extend over the high word. High word 1 with low -5 gives
// 0x1FFFFFFFB.
TimeValue64 WithLowWord(TimeValue64 v, int32_t low) {
    return static_cast<TimeValue64>((static_cast<uint64_t>(v) & 0xFFFFFFFF00000000ull) | static_cast<uint32_t>(low));
}

// Asks for the first child of whatever type. An error from the lookup counts as having no
// children.
bool HoldsChildren(VYAtomContainer c, VYAtom atom) {
    VYAtom child = 0;
    return VYNextChildAnyType(c, atom, 0, &child) == kErrNone && child != 0;
}

// Reads the 4 bytes of a 'src ' or 'what' atom; kErrEffectAtomHoldsChildren for an atom that holds atoms.
VYStatus ReadCode(VYAtomContainer c, VYAtom atom, OSType* code) {
    // CountSources and BuildSources take this status as the sign of a nested effect rather than as
    // a failure, so the test comes before the data is read as a code.
    if (HoldsChildren(c, atom)) return kErrEffectAtomHoldsChildren;
    uint8_t bytes[4];
    if (VYStatus err = VYCopyAtomDataToPtr(c, atom, false, 4, bytes, nullptr)) return err;
    *code = LoadBE32(bytes);
    return kErrNone;
}

// The number of source records a level needs, nested effects counted depth first. Descriptions are sample
// data: nesting beyond kGenericEffectMaxNesting or more than kGenericEffectMaxSources records is kErrParam
// (before anything is allocated), and a 'src ' ID of 1..n that is missing is kErrEffectSourceNotFound.
VYStatus CountSources(VYAtomContainer c, VYAtom parent, int depth, int32_t* total) {
    // BuildSlot starts at depth 1, so sixteen levels pass and a seventeenth is refused. This also
    // bounds the recursion.
    if (depth > kGenericEffectMaxNesting) return kErrParam;
    const int32_t n = VYCountChildrenOfType(c, parent, kVYEffectSourceAtom);
    if (n < 0) return n;
    // Comparing with what is left of the limit avoids adding a file's count to the total first,
    // which could overflow. With 1000 records counted, a level of 24 passes and one of 25 does
    // not.
    if (n > kGenericEffectMaxSources - *total) return kErrParam;
    *total += n;
    for (int32_t id = 1; id <= n; ++id) {
        const VYAtom atom = VYFindChildByID(c, parent, kVYEffectSourceAtom, id, nullptr);
        if (atom == 0) return kErrEffectSourceNotFound;
        OSType name = 0;
        const VYStatus err = ReadCode(c, atom, &name);
        if (err == kErrEffectAtomHoldsChildren) {
            if (VYStatus nested = CountSources(c, atom, depth + 1, total)) return nested;
        } else if (err != kErrNone) {
            // An unreadable code ends this level's count without an error. BuildSources walks the
            // atoms in the same order, reaches the same one and returns the failure.
            break;
        }
    }
    return kErrNone;
}

// The state one build carries through its recursion. All levels draw their records from the same
// array through filled, and the struct owns neither the container, the source list nor the array.
struct Builder {
    VYAtomContainer c;
    CDSequenceDataSourcePtr list;
    EffectSourceRecord* records;
    int32_t filled;
    int32_t allocated;
};

// Builds one level as a list linked through next, descending into a nested effect before going on
// to its sibling. If source 1 is an effect with two sources and source 2 is raw, they take records
// 0, 1, 2 and 3: record 0 has record 1 as its source and record 3 as its next. The list is handed
// out through first when the whole level has succeeded; until then it is null.
VYStatus BuildSources(Builder& b, VYAtom parent, Ptr levelData, EffectSourceRecord** first) {
    *first = nullptr;
    const int32_t n = VYCountChildrenOfType(b.c, parent, kVYEffectSourceAtom);
    if (n < 1) return kErrNone;
    EffectSourceRecord* head = nullptr;
    EffectSourceRecord* previous = nullptr;
    for (int32_t id = 1; id <= n; ++id) {
        // The array was sized by a separate walk, so this bound keeps a difference between the two
        // walks from writing past its end.
        if (b.filled >= b.allocated) return kErrEffectSourceNotFound;
        EffectSourceRecord* r = &b.records[b.filled++];
        // Marks that no queue frame has been delivered through this record yet; SelectQueuedFrame
        // compares this time with the chosen entry's.
        r->lastTranslatedFrameTime = -1;
        r->lastFrameDuration = 0;
        r->lastFrameTimeScale = 0;
        if (previous != nullptr)
            previous->next = r;
        else
            head = r;
        previous = r;
        r->effectDescriptionData = levelData;
        const VYAtom atom = VYFindChildByID(b.c, parent, kVYEffectSourceAtom, id, nullptr);
        if (atom == 0) return kErrEffectSourceNotFound;
        OSType name = 0;
        const VYStatus err = ReadCode(b.c, atom, &name);
        if (err == kErrEffectAtomHoldsChildren) {
            const VYAtom what = VYFindChildByID(b.c, atom, kVYEffectWhatAtom, 1, nullptr);
            if (what == 0) return kErrAtomNotFound;
            if (VYStatus e = ReadCode(b.c, what, &r->effectType)) return e;
            // A type of 0 is a raw source's: a nested effect without a type is not one.
            if (r->effectType == 0) return kErrParam;
            EffectSourceRecord* nested = nullptr;
            // An atom is used here as an offset into the container's bytes, so the nested level's
            // description begins just past that atom's header.
            if (VYStatus e = BuildSources(b, atom, *b.c + atom + kContainerAtomHeaderSize, &nested)) return e;
            r->source = nested;
        } else if (err != kErrNone) {
            return err;
        } else {
            // Type 0 marks a raw source, whose source field points to a host data source instead
            // of a nested record. The first entry in the host's list with the same code is taken.
            r->effectType = 0;
            CDSequenceDataSourcePtr s = b.list;
            while (s != nullptr && s->sourceType != name)
                s = s->next;
            if (s == nullptr) return kErrEffectSourceNotFound;
            r->source = s;
            if (s->dataDescription == nullptr && s->dataQueue == nullptr) return kErrEffectSourceEmpty;
        }
    }
    *first = head;
    return kErrNone;
}

// Builds the slot's array for the parameters' description.
VYStatus BuildSlot(GE*, GenericEffectSlot* slot, GenericEffectFrameState* st, CodecDecompressParams* p) {
    // Releases the list the slot held before. The caller must pass a slot no frame is using, since
    // a frame between BeginBand and EndBand still reads its records.
    GEDisposeSlot(slot);
    VYAtomContainer c = nullptr;
    if (VYStatus err = VYNewAtomContainerOverBytes(p->data, static_cast<size_t>(p->bufferSize), &c)) return err;
    int32_t count = 0;
    VYStatus err = CountSources(c, kParentAtomIsContainer, 1, &count);
    if (err == kErrNone) {
        st->filled = 0;
        st->allocated = count;
        if (count > 0) {
            // One allocation holds all levels. It must be cleared, because BuildSources never
            // writes the next field of a level's last record or the srcDesc of a new one, and both
            // are tested for null later.
            slot->records = reinterpret_cast<EffectSourceRecord*>(
                NewPtrClear(static_cast<Size>(sizeof(EffectSourceRecord)) * count));
            if (slot->records == nullptr) err = MemErrorOr(kErrMemFull);
        }
    }
    if (err == kErrNone && count > 0) {
        Builder b{c, p->sourceData, slot->records, 0, count};
        EffectSourceRecord* first = nullptr;
        err = BuildSources(b, kParentAtomIsContainer, p->data, &first);
        st->filled = b.filled;
    }
    // Failures after the container was made are collected in err instead of returned, so that this
    // line is reached on those paths too.
    VYDisposeAtomContainer(c);
    // Stored after a successful build; BeginRound compares it with the seed in the parameters to
    // decide whether the list can be reused.
    if (err == kErrNone) slot->seed = p->majorSourceChangeSeed;
    return err;
}

// Both ends count, so an entry at 100 lasting 10 contains 100 through 110. The sums are done in 64
// bits because a start near the 32-bit limit plus a duration could overflow.
bool Contains(const CDSequenceDataSourceQueueEntry* e, int32_t t) {
    return int64_t{e->frameTime} <= t && int64_t{t} <= int64_t{e->frameTime} + e->frameDuration;
}

// The queue entry for time t: the first that contains it, else the head when t lies at or before the
// head's start, else the last; a chosen entry without data gives way to the head or last entry.
CDSequenceDataSourceQueueEntry* ChooseEntry(QHdrPtr queue, int32_t t) {
    CDSequenceDataSourceQueueEntry* chosen = nullptr;
    VYWithQueueLockedDo(queue, [&](QHdrPtr q) {
        auto* head = reinterpret_cast<CDSequenceDataSourceQueueEntry*>(q->qHead);
        if (head == nullptr) return;
        CDSequenceDataSourceQueueEntry* last = head;
        // The walk goes on after a match because last must end at the tail, which the fallback may
        // need.
        for (auto* e = head; e != nullptr; e = e->nextBusy) {
            last = e;
            if (chosen == nullptr && Contains(e, t)) chosen = e;
        }
        // With entries at 100 and 120, each lasting 10, time 90 falls back to the head and time
        // 115, in the gap, to the last entry. The fallback may itself lack data, which the caller
        // checks; an empty queue gives null.
        CDSequenceDataSourceQueueEntry* fallback = t <= head->frameTime ? head : last;
        if (chosen == nullptr || chosen->data == nullptr) chosen = fallback;
    });
    return chosen;
}

// Step 6 for one raw source with a queue.
VYStatus SelectQueuedFrame(EffectSourceRecord* r, CDSequenceDataSource* s, CodecDecompressParams* p, int32_t t) {
    // The previous delivery is set aside and the fields are cleared before the choice, so a failed
    // choice leaves no old frame that could be drawn as the current one.
    void* const savedData = s->dataPtr;
    const int32_t savedTime = r->lastTranslatedFrameTime;
    const int32_t savedDuration = r->lastFrameDuration;
    const int32_t savedScale = r->lastFrameTimeScale;
    r->lastTranslatedFrameTime = -1;
    r->lastFrameDuration = 0;
    r->lastFrameTimeScale = 0;
    s->dataPtr = nullptr;
    CDSequenceDataSourceQueueEntry* e = ChooseEntry(static_cast<QHdrPtr>(s->dataQueue), t);
    if (e == nullptr || e->data == nullptr) return kErrParam;
    // The same frame as last time keeps its data pointer and change seed, so the source does not
    // look changed when it is not.
    const bool unchanged = savedData != nullptr && savedTime == e->frameTime;
    if (unchanged) {
        s->dataPtr = savedData;
        r->lastTranslatedFrameTime = savedTime;
        r->lastFrameDuration = savedDuration;
        r->lastFrameTimeScale = savedScale;
    } else {
        s->dataPtr = e->data;
        s->dataSize = e->dataSize;
        s->dataDescription = e->dataDesc;
        // The original fields keep the entry as it was queued. If a conversion later replaces
        // dataDescription, the difference between the two descriptions is what marks the frame as
        // converted.
        s->originalDataPtr = e->data;
        s->originalDataSize = e->dataSize;
        s->originalDataDescription = e->dataDesc;
        s->originalDataDescriptionSeed = e->descSeed;
        r->lastTranslatedFrameTime = e->frameTime;
        r->lastFrameDuration = e->frameDuration;
        r->lastFrameTimeScale = e->timeScale;
        // Raised for a newly chosen frame and not for a repeated one, so a reader can tell new
        // data by comparing seeds.
        ++s->changeSeed;
    }
    // A frame already delivered converted is not converted again.
    if (unchanged && s->originalDataDescription != s->dataDescription) return kErrNone;
    // srcDesc is the format GEConvertSource recorded for this source. When it is set, a new frame
    // goes through the transfer procedure again, since the earlier request covered the earlier
    // frame's data.
    if (r->srcDesc != nullptr) {
        if (s->transferProc != nullptr)
            if (VYStatus err = s->transferProc(s->transferRefcon, 0, r->srcDesc, nullptr, nullptr, 0, nullptr, nullptr))
                return err;
    } else {
        p->conditionFlags = kAllConditions;
    }
    return kErrNone;
}

// Step 2: the frame record's time fields.
void FillFrameTimes(GE* g, CodecDecompressParams* p, GenericEffectFrameState* st) {
    // The synchronous time record is preferred over the scheduled one. The first takes the current
    // time from the time base and fits it to the frame, while the second takes the frame's own
    // value as it stands.
    EffectFrameRecord& fr = st->frame;
    if (const ICMFrameTimeRecord* s = p->syncFrameTime) {
        fr.frameDuration = s->duration;
        fr.frameRate = g->timeBase != nullptr ? GetTimeBaseEffectiveRate(g->timeBase) : 0;
        fr.frameTimeScale = s->scale;
        fr.virtualStartTime = s->value;
        fr.virtualDuration = s->duration;
        // Played backwards, a frame at 100 lasting 10 covers the segment that starts at 90.
        if (fr.frameRate < 0) fr.virtualStartTime = WithLowWord(s->value, LowWord(s->value) - s->duration);
        // Zeroed so that without a time base the current time is 0 instead of undefined.
        TimeRecord now{};
        if (g->timeBase != nullptr) GetTimeBaseTime(g->timeBase, s->scale, &now);
        int32_t current = static_cast<int32_t>(now.value.lo);
        const int32_t start = LowWord(fr.virtualStartTime);
        if (fr.frameRate >= 0) {
            // Playing forwards, a clock that has run past the segment is pulled back to its last
            // unit: with start 100 and duration 10, time 115 becomes 109. Backwards, a time before
            // the start is raised to the start.
            const uint32_t end = static_cast<uint32_t>(s->duration) + static_cast<uint32_t>(start);
            if (static_cast<uint32_t>(current) > end) current = static_cast<int32_t>(end - 1);
        } else if (static_cast<uint32_t>(current) < static_cast<uint32_t>(start)) {
            current = start;
        }
        fr.frameTimeValue = static_cast<TimeValue64>((static_cast<uint64_t>(static_cast<uint32_t>(now.value.hi)) << 32) |
                                                     static_cast<uint32_t>(current));
        st->currentTime = current;
    } else if (const ICMFrameTimeRecord* ft = p->frameTime) {
        fr.frameDuration = ft->duration;
        fr.frameRate = ft->rate;
        fr.frameTimeScale = ft->scale;
        // The record carries a separate virtual segment only when this flag is set; otherwise the
        // frame's own value and duration stand in for it.
        if (ft->flags & kVYCodecTimeVirtualStart) {
            fr.virtualStartTime = ft->virtualStartTime;
            fr.virtualDuration = ft->virtualDuration;
        } else {
            fr.virtualStartTime = ft->value;
            fr.virtualDuration = ft->duration;
        }
        fr.frameTimeValue = ft->value;
        st->currentTime = LowWord(ft->value);
        // Played backwards the segment starts a duration earlier: taken from this frame's own record (a
        // copy kept in a reused per-frame record would belong to another frame).
        if (fr.frameRate < 0) fr.virtualStartTime = WithLowWord(fr.virtualStartTime, LowWord(fr.virtualStartTime) - fr.frameDuration);
    }
    fr.recordSize = kVYEffectFrameRecordBytes;
    fr.flags = kVYEffectFrameFlags;
    fr.frameTimeBase = g->timeBase;
    // Taken after the shift for backward playback, so the copy matches the start the effect sees.
    st->virtualStartCopy = LowWord(fr.virtualStartTime);
    st->durationCopy = fr.frameDuration;
}

// Steps 4 to 9 of one round; the slot reference is the caller's.
VYStatus BeginRound(GE* g, CodecDecompressParams* p, GenericEffectFrameState* st) {
    EffectFrameRecord& fr = st->frame;
    GenericEffectSlot* slot = nullptr;
    // The last list is reused when the seed and the frame number are both unchanged and it has
    // records. Slot numbers are index plus one, so 0 can mean none.
    if (g->currentSlot > 0 && g->slots[g->currentSlot - 1].seed == p->majorSourceChangeSeed &&
        p->frameNumber == g->lastFrameNumber && g->slots[g->currentSlot - 1].records != nullptr) {
        st->slot = g->currentSlot;
        slot = &g->slots[g->currentSlot - 1];
    } else {
        int free = -1;
        // Takes the first slot no frame holds, which keeps BuildSlot from freeing records that a
        // queued frame has still to draw. With all slots held the frame is refused.
        for (int i = 0; i < kGenericEffectSlots && free < 0; ++i)
            if (g->slots[i].framesInUse == 0) free = i;
        if (free < 0) return kErrEffectNoFreeSlot;
        g->currentSlot = free + 1;
        st->slot = free + 1;
        slot = &g->slots[free];
        if (VYStatus err = BuildSlot(g, slot, st, p)) return err;
        g->lastFrameNumber = p->frameNumber;
    }
    // Step 5.
    fr.doAsync = 0;
    // A thirtieth of a second in the frame's scale: 600 gives 20. The division is whole, so a
    // scale below 30 gives 0.
    fr.effectDuration = fr.frameTimeScale / 30;
    fr.source = slot->records;
    fr.refCon = nullptr;
    p->needUpdateOnTimeChange = 1;
    // Step 6.
    const int32_t t = LowWord(fr.frameTimeValue);
    for (EffectSourceRecord* r = fr.source; r != nullptr; r = r->next) {
        if (r->source == nullptr) return kErrParam;
        CDSequenceDataSource* s = EffectRawSource(r);
        if (s == nullptr || s->dataQueue == nullptr) {
            // With the same test below, this refuses a frame scheduled through frameTime whenever
            // the effect has a top-level source, queued or not. Queue selection therefore runs for
            // frames without a frameTime.
            if (p->frameTime != nullptr) return kErrCodecCantWhen;
            continue;
        }
        if (p->frameTime != nullptr) return kErrCodecCantWhen;
        if (VYStatus err = SelectQueuedFrame(r, s, p, t)) return err;
    }
    // Step 7.
    const uint32_t seed = (g->frameChangeCount + p->majorSourceChangeSeed) % 65536u;
    // Overwrites the seed in the parameters, so it must follow the slot test and BuildSlot, which
    // need the incoming value. The sum wraps at 16 bits: a change count of 3 and a seed of 65535
    // give 2.
    p->majorSourceChangeSeed = static_cast<uint16_t>(seed);
    g->expectedSeed = seed;
    // Step 8.
    return LowStatus(ImageCodecEffectBegin(g->target, p, &fr));
}

}  // namespace

// Fills in defaults before Setup so that the target can replace them. The band height is set to
// the full image height, which asks for the frame as one band. The flags are tested after Setup
// because the target may have changed them.
VYStatus GEPreflight(GE* g, CodecDecompressParams* p) {
    CodecCapabilities* caps = p->capabilities;
    if (caps != nullptr) {
        caps->wantedPixelSize = p->dstPixMap.pixelSize;
        ImageDescriptionFields d{};
        if (p->imageDescription != nullptr && GetImageDescriptionFields(p->imageDescription, &d) == kErrNone) {
            caps->bandMin = d.height;
            caps->bandInc = d.height;
        }
    }
    const VYStatus err = LowStatus(ImageCodecEffectSetup(g->target, p));
    if (err == kErrNone && caps != nullptr && (caps->flags & 1)) caps->flags2 |= kSecondFlagsEffect;
    return err;
}

VYStatus GEInitialize(GE*, BaseCodecCapabilities* caps) {
    // Sizes the per-frame storage that BeginBand, DrawBand and EndBand cast to this struct, so a
    // field added there is covered without a change here.
    caps->frameStorageSize = static_cast<int32_t>(sizeof(GenericEffectFrameState));
    caps->canQueue = 0;
    return kErrNone;
}

VYStatus GEBeginBand(GE* g, CodecDecompressParams* p, BaseCodecBandRecord* band, uint32_t) {
    auto* st = static_cast<GenericEffectFrameState*>(band->frameStorage);
    if (st == nullptr) return kErrParam;
    // Cleared before anything can fail, so a frame refused early does not carry a slot number left
    // in reused storage into DrawBand or EndBand.
    st->slot = 0;
    // Step 1: our decompress parameters carry one port, so a frame drawn later into a final destination
    // that differs from it cannot arise; the test passes always.
    st->frame.frameNumber = p->frameNumber;
    FillFrameTimes(g, p, st);
    if (p->sourceData == nullptr || p->data == nullptr || p->bufferSize <= 0) return kErrEffectNoSourceList;
    // Must come before the rounds, because BeginRound updates lastFrameNumber. The count goes into
    // the seed, so a new frame number changes the seed even when the host's own stays the same.
    if (p->frameNumber != g->lastFrameNumber) ++g->frameChangeCount;
    VYStatus err = kErrNone;
    for (int round = 0; round < kGenericEffectBeginRounds; ++round) {
        err = BeginRound(g, p, st);
        // Step 9: a source change the host reported while the effect began: begin again with the new list.
        if (err != kErrNone || p->majorSourceChangeSeed == static_cast<uint16_t>(g->expectedSeed)) break;
        // The last round is left begun and not cancelled, even if the seed has moved again, so the
        // frame can still be drawn.
        if (round + 1 == kGenericEffectBeginRounds) break;
        // The reported seed and source list replace the old ones for the next round, and the
        // effect's begun frame is cancelled before it is begun anew.
        p->majorSourceChangeSeed = static_cast<uint16_t>(g->expectedSeed);
        if (g->sourceDataList != nullptr) p->sourceData = g->sourceDataList;
        ImageCodecEffectCancel(g->target, &st->frame);
    }
    // Counted once after the rounds, so an abandoned round leaves no count behind. A frame whose
    // build failed after it took a slot is counted as well, and EndBand gives that slot back.
    if (st->slot > 0) ++g->slots[st->slot - 1].framesInUse;
    return err;
}

// Ends the frame with either a render or a cancel on the target. Without a slot it cancels and
// reports an error; a top-level source without data also cancels but returns success, so the frame
// is passed over. The render call's own status is not passed on.
VYStatus GEDrawBand(GE* g, BaseCodecBandRecord* band) {
    auto* st = static_cast<GenericEffectFrameState*>(band->frameStorage);
    if (st == nullptr) return kErrParam;
    if (st->slot == 0) {
        ImageCodecEffectCancel(g->target, &st->frame);
        return kErrParam;
    }
    for (EffectSourceRecord* r = st->frame.source; r != nullptr; r = r->next) {
        const CDSequenceDataSource* s = EffectRawSource(r);
        if (r->source == nullptr || s == nullptr || s->dataPtr == nullptr) {
            ImageCodecEffectCancel(g->target, &st->frame);
            return kErrNone;
        }
    }
    ImageCodecEffectRenderFrame(g->target, &st->frame);
    return kErrNone;
}

// Gives back the slot BeginBand counted. Clearing the number keeps a second call from lowering the
// count twice. The records stay in the slot, where a later frame with the same seed and number can
// reuse them.
VYStatus GEEndBand(GE* g, BaseCodecBandRecord* band, VYStatus, int16_t) {
    auto* st = static_cast<GenericEffectFrameState*>(band->frameStorage);
    if (st != nullptr && st->slot > 0) {
        --g->slots[st->slot - 1].framesInUse;
        st->slot = 0;
    }
    return kErrNone;
}

VYStatus GEConvertSource(GE*, EffectSourceRecord* source, ImageDescriptionHandle desc) {
    // Besides checking the argument, this guards the cast below: for a nested effect the source
    // field points to another record, not to a host data source.
    if (source == nullptr || source->effectType != 0) return kErrParam;
    if (auto* s = static_cast<CDSequenceDataSource*>(source->source); s != nullptr && s->transferProc != nullptr)
        if (VYStatus err = s->transferProc(s->transferRefcon, 0, desc, nullptr, nullptr, 0, nullptr, nullptr))
            return err;
    // The new description is copied before the old one is disposed, so if the transfer or the copy
    // fails the record keeps its previous format. The record holds its own copy and the caller
    // keeps desc.
    Handle copy = nullptr;
    if (VYStatus err = VYrHandToHand(desc, &copy)) return err;
    DisposeHandle(source->srcDesc);
    source->srcDesc = copy;
    return kErrNone;
}
