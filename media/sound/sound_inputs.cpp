// Non-primary sources: other tracks of the movie that feed this track a volume or a
// balance, as immediate values or as queued tweens whose ramps are scheduled on the track's
// sub-context. The input table records the modifier type the input map gives each input.
#include <cstdio>
#include <cstring>

#include "host/atoms/atom_container.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "media/sound/sound_context.h"
#include "media/sound/sound_events.h"
#include "media/sound/sound_queue.h"
#include "media/sound/sound_routines.h"

namespace sound3 {

namespace {

// Compares the pointer itself, not what it points to: the address with every bit set is a marker
// and must not be dereferenced.
bool AllOnes(const void* data) {
    return reinterpret_cast<uintptr_t>(data) == ~uintptr_t{0};
}

void Complete(const MediaSourceDataCompletion* completion) {
    if (completion && completion->completionProc)
        completion->completionProc(0, 3, completion->completionRefCon);
}

// The entry number of the input, appended with the type the input map gives it when new.
VYStatus LookupTweenInputTableEntry(S* s, SInt32 input, SInt32* number) {
    // Linear search by input number. An input found here keeps the type read when its entry was
    // made, so a changed map takes effect only once the table is reset.
    for (SInt32 i = 0; i < s->inputCount; ++i)
        if (s->inputs[i].inputIndex == input) {
            *number = i;
            return kErrNone;
        }
    // Type 0 stands when there is no map, or when the map has no container for this input. The
    // entry is still made, so the map is not searched again on the next call.
    OSType type = 0;
    if (s->inputMap) {
        VYAtom atom =
            VYFindChildByID(s->inputMap, kParentAtomIsContainer, kTrackModifierInput, input, nullptr);
        if (atom) {
            VYAtom typeAtom = VYFindChildByID(s->inputMap, atom, kTrackModifierType, 1, nullptr);
            UInt8 bytes[4] = {};
            SInt32 got = 0;
            const VYStatus err = typeAtom ? VYCopyAtomDataToPtr(s->inputMap, typeAtom, false, 4, bytes, &got)
                                       : kErrAtomNotFound;
            // A container without a readable type fails before the table is touched, so a later
            // call can try again.
            if (err != kErrNone) return err;
            type = LoadBE32(bytes);
        }
    }
    // The array grows by one entry per new input and moves each time. A reference into it holds
    // only until the next lookup that appends.
    auto* grown = static_cast<SoundInputEntry*>(
        static_cast<void*>(NewPtrClear(static_cast<Size>(sizeof(SoundInputEntry)) * (s->inputCount + 1))));
    if (!grown) return kErrMemFull;
    if (s->inputs) {
        std::memcpy(grown, s->inputs, sizeof(SoundInputEntry) * static_cast<size_t>(s->inputCount));
        DisposePtr(reinterpret_cast<Ptr>(s->inputs));
    }
    s->inputs = grown;
    s->inputs[s->inputCount] = SoundInputEntry{input, type, 0};
    *number = s->inputCount++;
    return kErrNone;
}

}  // namespace

// Setting the count to 0 forgets the entries but keeps the block, which the next lookup replaces
// and disposes of. Types are then read from the new map, and rampCapable starts again at 0.
VYStatus TrackInputMapChanged(S* s, VYAtomContainer inputMap) {
    s->inputMap = inputMap;
    if (s->inputs) s->inputCount = 0;
    return kErrNone;
}

// Drops what the sources imposed: the gain returns to 1.0 and the balance to the track's own. Each
// is sent on only if it had been changed.
VYStatus ReferencesChanged(S* s) {
    if (s->gainScale != 1.0f) {
        s->gainScale = 1.0f;
        SendTrackGain(s, false);
    }
    if (s->useSourceBalance) {
        s->useSourceBalance = 0;
        UpdateBalance(s);
    }
    return kErrNone;
}

VYStatus SetNonPrimarySourceData(S* s, SInt32 input, SInt32, Handle, void* data, SInt32,
                                        const MediaSourceDataCompletion* completion, void*, RefConType) {
    if (AllOnes(data)) return kErrNone;
    SInt32 n = 0;
    const VYStatus err = LookupTweenInputTableEntry(s, input, &n);
    if (err == kErrNone) {
        const SoundInputEntry& entry = s->inputs[n];
        if (entry.modifierType == kTrackModifierTypeVolume) {
            SInt16 value = 0;
            // The value is a 16-bit number in the host's byte order, copied out because the
            // pointer need not be aligned.
            if (data) std::memcpy(&value, data, 2);
            // Eight fraction bits: 128 gives 0.5 and 256 gives 1.0. 0xFF is taken as full volume,
            // not 255/256, and null data puts the gain back to 1.0.
            const Float32 v = !data || value == 0xFF ? 1.0f : static_cast<Float32>(value) / 256.0f;
            if (v != s->gainScale) {
                s->gainScale = v;
                SendTrackGain(s, !entry.rampCapable);
            }
        } else if (entry.modifierType == kTrackModifierTypeBalance) {
            if (data) {
                SInt16 value = 0;
                std::memcpy(&value, data, 2);
                // Compared before the fields are overwritten. A first value equal to the stored
                // one still counts as a change, because the source balance was not in use until
                // now.
                const bool changed = value != s->sourceBalance || !s->useSourceBalance;
                s->sourceBalance = value;
                s->useSourceBalance = 1;
                if (changed) UpdateBalance(s);
            } else if (s->useSourceBalance) {
                s->useSourceBalance = 0;
                UpdateBalance(s);
            }
        }
    }
    // Reached on a lookup error too, so the source gets its completion whatever the table
    // answered.
    Complete(completion);
    return err;
}

VYStatus QueueNonPrimarySourceData(S* s, SInt32 input, SInt32, Handle, void* data, SInt32 size,
                                          const MediaSourceDataCompletion* completion, const void*, void*,
                                          RefConType) {
    // Nothing is queued without a completion to call later or with a record of another size; such
    // calls are answered with kErrNone.
    if (AllOnes(data) || !data || size != static_cast<SInt32>(sizeof(SoundTweenData)) || !completion ||
        !completion->completionProc)
        return kErrNone;
    SoundTweenData tween{};
    std::memcpy(&tween, data, sizeof tween);
    // Held to the end of the function, through the early returns as well, because the steps below
    // may replace both the input and the tween arrays.
    TweenTableLock lock(s);
    // 1.
    SInt32 n = 0;
    if (VYStatus err = LookupTweenInputTableEntry(s, input, &n)) return err;
    SoundInputEntry& in = s->inputs[n];
    if (in.modifierType == kTrackModifierTypeVolume && !in.rampCapable && tween.tween) {
        UInt32 a = 0, b = 0;
        std::memcpy(&a, static_cast<const UInt8*>(tween.tween) + kTweenRampWordA, 4);
        std::memcpy(&b, static_cast<const UInt8*>(tween.tween) + kTweenRampWordB, 4);
        // Once set, this stays with the input until its entry is made anew, and later tweens skip
        // the test.
        if (a == 0 && b == 0) in.rampCapable = 1;
    }
    // 2.
    SoundTweenEntry* entry = nullptr;
    if (s->tweensInUse >= s->tweenCapacity) {
        const SInt32 capacity = s->tweenCapacity + kSoundTweenGrowth;
        auto* grown = static_cast<SoundTweenEntry*>(
            static_cast<void*>(NewPtrClear(static_cast<Size>(sizeof(SoundTweenEntry)) * capacity)));
        if (!grown) return kErrMemFull;
        if (s->tweens) {
            std::memcpy(grown, s->tweens, sizeof(SoundTweenEntry) * static_cast<size_t>(s->tweenCapacity));
            DisposePtr(reinterpret_cast<Ptr>(s->tweens));
        }
        // Cleared memory would read as input 0, so the new slots are marked free with -1. Any
        // negative input number means a free slot.
        for (SInt32 i = s->tweenCapacity; i < capacity; ++i)
            grown[i].inputIndex = -1;
        // The old slots were all in use, so the first new one, at the old capacity, is free.
        entry = &grown[s->tweenCapacity];
        s->tweens = grown;
        s->tweenCapacity = capacity;
    } else {
        for (SInt32 i = 0; i < s->tweenCapacity && !entry; ++i)
            if (s->tweens[i].inputIndex < 0) entry = &s->tweens[i];
    }
    if (!entry) {
        // The count says there is room and none is free: the data is not kept, and its
        // completion is still called, so the source does not wait for it forever.
        std::puts("Sound3QueueNonPrimarySourceData: Tween list count invalid?!");
        Complete(completion);
        return kErrNone;
    }
    // 3.
    *entry = SoundTweenEntry{input,
                             in.modifierType,
                             completion->completionProc,
                             completion->completionRefCon,
                             tween,
                             -1,
                             -1,
                             in.rampCapable,
                             0};
    s->tweensPresent = 1;
    ++s->tweensInUse;
    // 4.
    if (s->audioContextReady) ScheduleQueuedRange(s, entry);
    return kErrNone;
}

// The order matters: scheduled ramps are dropped first, then this input's tweens are released, and
// then scheduling runs over what the table still holds.
VYStatus FlushNonPrimarySourceData(S* s, SInt32 input) {
    if (!s->tweensPresent) return kErrNone;
    if (s->audioContextReady) FlushScheduledRampEvents(s, 0);
    ReleaseBulkTweens(s, input, -1);
    if (s->audioContextReady) ScheduleQueuedRange(s, nullptr);
    return kErrNone;
}

// Pointers and counts are reset together, so a second call finds nothing to dispose of. The tween
// mutex must still exist here, which is why Close destroys it later.
void FreeSourceTables(S* s) {
    TweenTableLock lock(s);
    if (s->tweens) DisposePtr(reinterpret_cast<Ptr>(s->tweens));
    s->tweens = nullptr;
    s->tweenCapacity = s->tweensInUse = 0;
    if (s->inputs) DisposePtr(reinterpret_cast<Ptr>(s->inputs));
    s->inputs = nullptr;
    s->inputCount = 0;
}

}  // namespace sound3
