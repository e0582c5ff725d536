// The classic sound handler's mix settings: the track's volume and balance, modifier inputs,
// level metering, the equaliser bands and bass and treble. They are kept in the instance record
// so that a sound channel opened later receives them; the levels the channel is told are
// computed here.
#include <algorithm>
#include <cstring>

#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "media/sound/classic/classic_queue.h"

namespace sound1 {

namespace {

// Turns the track's volume, balance and modifier inputs into channel levels, and passes metering,
// equaliser and tone settings on to the sound channel. Setters keep their value in S and send it
// when a channel is open. AllocateMediaSndChannel and SendSoundChannelExtensions replay kept
// values through SendVolumeAndBalance and SendEqualizerAndTone. Volume and balance changes go
// through SoundVolumeChanged or UpdateBalance, which take their numbers from ComputeLevels and
// BalanceInitFlags. Modifier data arrives by input number, and a cache of ModifierEntry records
// remembers the type found for each input.
struct ModifierEntry {
    SInt32 input;
    OSType type;
};

// An active modifier balance replaces the track's own, whereas a modifier volume is multiplied in.
SInt16 EffectiveBalance(const S* s) {
    return s->modifierBalanceActive ? s->modifierBalance : s->balance;
}

// The modifier type of an input: from the cache, else from the track's input map (0 when the
// map does not name the input), added to the cache.
VYStatus ModifierTypeOf(S* s, SInt32 input, OSType* type) {
    if (!s->modifierCache) {
        s->modifierCache = NewHandle(0);
        if (!s->modifierCache) return MemErrorOr(kErrMemFull);
        s->modifierCount = 0;
    }
    // This pointer serves the search only: the resize below may move the block, so the write
    // dereferences the handle again.
    auto* entries = reinterpret_cast<ModifierEntry*>(*s->modifierCache);
    for (SInt32 i = 0; i < s->modifierCount; ++i)
        if (entries[i].input == input) {
            *type = entries[i].type;
            return kErrNone;
        }
    OSType found = 0;
    if (s->inputMap) {
        if (VYAtom atom =
                VYFindChildByID(s->inputMap, kParentAtomIsContainer, kTrackModifierInput, input, nullptr)) {
            VYAtom typeAtom = VYFindChildByIndex(s->inputMap, atom, kTrackModifierType, 1, nullptr);
            UInt8 bytes[4] = {};
            SInt32 got = 0;
            const VYStatus err = typeAtom ? VYCopyAtomDataToPtr(s->inputMap, typeAtom, false, 4, bytes, &got)
                                       : kErrAtomNotFound;
            // A failed read is not cached, so the next call for this input tries again.
            if (err != kErrNone) return err;
            found = LoadBE32(bytes);
        }
    }
    const Size need = static_cast<Size>(sizeof(ModifierEntry)) * (s->modifierCount + 1);
    // The count rises only after the resize succeeds, so a failure leaves the cache as it was.
    if (VYStatus err = VYSetHandleSize(s->modifierCache, need)) return err;
    reinterpret_cast<ModifierEntry*>(*s->modifierCache)[s->modifierCount++] = ModifierEntry{input, found};
    *type = found;
    return kErrNone;
}

SndChannelPtr Channel(S* s) {
    return static_cast<SndChannelPtr>(s->soundChannel);
}

// The channel is not tested here; SoundVolumeChanged and UpdateBalance do that before calling.
VYStatus Send(S* s, UInt16 cmd, intptr_t param2) {
    const SndCommand command{cmd, 0, param2};
    return SndDoImmediate(Channel(s), &command);
}

// Tells an open channel the volume, which carries the balance with stereo mixing.
VYStatus SoundVolumeChanged(S* s) {
    const Sound1Levels levels = ComputeLevels(s);
    if (levels.negative) {
        if (levels.disposeChannel) DeallocateMediaSndChannel(s);
        return kErrNone;
    }
    if (!Channel(s)) return kErrNone;
    if (s->stereoMixing) return Send(s, kSndVolumeCmd, static_cast<intptr_t>(VolumeCommandParam(levels)));
    // Without stereo mixing one level for both sides.
    const SInt32 v = std::max(levels.left, levels.right);
    // Both halves carry the same level: 256 goes out as 0x01000100.
    return Send(s, kSndVolumeCmd,
                static_cast<intptr_t>((static_cast<UInt32>(v) << 16) | static_cast<UInt32>(v)));
}

VYStatus UpdateBalance(S* s) {
    if (s->stereoMixing) return SoundVolumeChanged(s);
    if (!Channel(s)) return kErrNone;
    return Send(s, kSndReInitCmd, static_cast<intptr_t>(BalanceInitFlags(s)));
}

}  // namespace

Sound1Levels ComputeLevels(const S* s) {
    Sound1Levels out{};
    // 256 is the neutral factor: volume 256 with modifier 128 gives 128. Only without stereo
    // mixing is the result held within -255 to 255.
    SInt32 v = SInt32{s->volume} * s->modifierVolume / 256;
    if (!s->stereoMixing) v = v < -255 ? -255 : (v > 255 ? 255 : v);
    if (v < 0) {
        out.negative = true;
        // A positive track volume with a negative result means the modifier is negative, and only
        // then is the channel to be given up.
        out.disposeChannel = s->volume > 0;
        return out;
    }
    SInt32 left = v, right = v;
    if (s->stereoMixing) {
        // The balance lowers one side and leaves the other: with v = 256 and b = -64, right
        // becomes 128 and left stays 256.
        const SInt32 b = EffectiveBalance(s);
        if (b < 0)
            right = v + b * v / 128;
        else if (b > 0)
            left = v - b * v / 128;
    }
    // 255 counts as full and goes out as 256, which also restores a full volume that the clamp
    // above cut to 255.
    out.left = left == 255 ? 256 : left;
    out.right = right == 255 ? 256 : right;
    return out;
}

UInt32 BalanceInitFlags(const S* s) {
    UInt32 flags = (s->playHints & kSound1PlayHintStereoMixing) ? 0 : 4;
    const SInt16 b = EffectiveBalance(s);
    // Only the ends of the range count here: a balance of -100 sets the same flags as 0.
    if (b < -127)
        flags |= 2;
    else if (b > 127)
        flags |= 3;
    return flags;
}

// Pointers and counts are cleared together, so a later ModifierTypeOf makes a new cache instead of
// using the freed one.
void FreeMixSettings(S* s) {
    DisposeHandle(s->modifierCache);
    s->modifierCache = nullptr;
    s->modifierCount = 0;
    DisposePtr(s->bands);
    s->bands = nullptr;
    s->bandCount = 0;
}

// ---- Volume and balance ----

VYStatus SetVolume(S* s, SInt16 volume) {
    // PreRoll and MoviesTask test this field directly and queue nothing when it is zero or less.
    s->volume = volume;
    return SoundVolumeChanged(s);
}

VYStatus GetEffectiveVolume(S* s, SInt16* volume) {
    if (!volume) return kErrParam;
    // This is the product ComputeLevels starts from, without clamp or balance, so a negative
    // volume is reported as negative.
    const SInt32 v = SInt32{s->volume} * s->modifierVolume / 256;
    *volume = static_cast<SInt16>(v == 255 ? 256 : v);
    return kErrNone;
}

VYStatus SetSoundBalance(S* s, SInt16 balance) {
    if (balance < -128 || balance > 128) return kErrParam;
    // Setting the same balance again returns before the media's seed is bumped, so it does not
    // count as a change.
    if (balance == s->balance) return kErrNone;
    if (s->media) BumpMediaSeed(s->media);
    s->balance = balance;
    return UpdateBalance(s);
}

// Gives the track's own setting even while a modifier overrides it.
VYStatus GetSoundBalance(S* s, SInt16* balance) {
    if (!balance) return kErrParam;
    *balance = s->balance;
    return kErrNone;
}

VYStatus GetEffectiveSoundBalance(S* s, SInt16* balance) {
    if (!balance) return kErrParam;
    *balance = EffectiveBalance(s);
    return kErrNone;
}

// ---- Modifier inputs ----

VYStatus SetNonPrimarySourceData(S* s, SInt32 inputIndex, SInt32, Handle, void* data, SInt32,
                                        const MediaSourceDataCompletion* completion, void*, RefConType) {
    // The address -1 leaves the modifiers as they are and returns before the completion is
    // reached.
    if (data == reinterpret_cast<void*>(-1)) return kErrNone;
    OSType type = 0;
    VYStatus status = ModifierTypeOf(s, inputIndex, &type);
    if (status == kErrNone) {
        if (type == kTrackModifierTypeVolume) {
            // Data holds a signed big-endian factor, so 0x0080 means 128, half volume. Null data
            // restores the neutral 256.
            const SInt16 v = data ? static_cast<SInt16>(LoadBE16(data)) : SInt16{256};
            if (v != s->modifierVolume) {
                s->modifierVolume = v;
                status = SoundVolumeChanged(s);
            }
        } else if (type == kTrackModifierTypeBalance) {
            if (data) {
                s->modifierBalance = static_cast<SInt16>(LoadBE16(data));
                s->modifierBalanceActive = 1;
                status = UpdateBalance(s);
            } else if (s->modifierBalanceActive) {
                // Clearing the flag is enough: EffectiveBalance then returns to the track's
                // balance and ignores the old modifier value.
                s->modifierBalanceActive = 0;
                status = UpdateBalance(s);
            }
        }
    }
    // The completion also runs when the lookup or the channel failed; the error travels only in
    // the return value.
    if (completion && completion->completionProc)
        completion->completionProc(0, 3, completion->completionRefCon);
    return status;
}

VYStatus TrackInputMapChanged(S* s, VYAtomContainer inputMap) {
    s->inputMap = inputMap;
    // A zero count forgets types that came from the old map while keeping the handle for reuse.
    // Modifier values already in force stay.
    s->modifierCount = 0;
    return kErrNone;
}

// Takes the modifiers back to neutral and tells the channel only about those that were not. Errors
// from the channel are not returned.
VYStatus ReferencesChanged(S* s) {
    if (s->modifierVolume != 256) {
        s->modifierVolume = 256;
        SoundVolumeChanged(s);
    }
    if (s->modifierBalanceActive) {
        s->modifierBalanceActive = 0;
        UpdateBalance(s);
    }
    return kErrNone;
}

// ---- Metering ----

VYStatus GetSoundLevelMeteringEnabled(S* s, Boolean* enabled) {
    if (!enabled) return kErrParam;
    *enabled = s->meteringEnabled;
    return kErrNone;
}

VYStatus SetSoundLevelMeteringEnabled(S* s, Boolean enable) {
    // Reducing the argument to 0 or 1 lets the comparison below recognise an unchanged setting for
    // any nonzero Boolean.
    const UInt8 on = enable ? 1 : 0;
    if (on == s->meteringEnabled) return kErrNone;
    s->meteringEnabled = on;
    // Without a channel the setting waits in the record until AllocateMediaSndChannel sends it.
    if (!Channel(s)) return kErrNone;
    return SndSetInfo(Channel(s), FourCC("lmet"), &on);
}

VYStatus GetSoundLevelMeterInfo(S* s, LevelMeterInfo* info) {
    if (!info) return kErrParam;
    // Cleared first, so a caller with no open channel gets zeros and success.
    std::memset(info, 0, sizeof *info);
    if (!Channel(s)) return kErrNone;
    return SndGetInfo(Channel(s), FourCC("lmac"), info);
}

// ---- Equaliser, bass and treble ----

VYStatus SetSoundEqualizerBands(S* s, MediaEQSpectrumBands* bands) {
    // A failure to open is not returned: the bands are kept all the same, and SendEqualizerAndTone
    // can send them later.
    if (!Channel(s)) AllocateMediaSndChannel(s);
    DisposePtr(s->bands);
    s->bands = nullptr;
    s->bandCount = 0;
    if (bands && bands->count > 0) {
        if (!bands->frequency) return kErrParam;
        const Size bytes = static_cast<Size>(bands->count) * 4;
        s->bands = NewPtr(bytes);
        if (!s->bands) return MemErrorOr(kErrMemFull);
        // The record keeps its own copy, four bytes a band, so the caller's array need not outlive
        // the call.
        std::memcpy(s->bands, bands->frequency, static_cast<size_t>(bytes));
        s->bandCount = bands->count;
    }
    if (!Channel(s)) return kErrNone;
    const SInt16 off = 0, on = 1;
    if (!bands || bands->count == 0) return SndSetInfo(Channel(s), FourCC("eqlo"), &off);
    // The equaliser is switched on before its bands are sent, the same order as in
    // SendEqualizerAndTone.
    SndSetInfo(Channel(s), FourCC("eqlo"), &on);
    return SndSetInfo(Channel(s), FourCC("eqsb"), bands);
}

VYStatus GetSoundEqualizerBands(S* s, MediaEQSpectrumBands* bands) {
    if (!bands) return kErrParam;
    // The count is the array's capacity on entry and the number of bands on return, so it is read
    // before being overwritten.
    const SInt16 capacity = bands->count;
    if (Channel(s)) {
        SInt16 on = 0;
        if (SndGetInfo(Channel(s), FourCC("eqlo"), &on) != kErrNone || !on) {
            bands->count = 0;
            return kErrNone;
        }
        // The channel fills in a count and a handle. The handle belongs to this method, which
        // disposes of it whether or not the bands fit.
        struct {
            SInt16 count;
            Handle bands;
        } got{0, nullptr};
        if (VYStatus err = SndGetInfo(Channel(s), FourCC("eqsb"), &got)) return err;
        bands->count = got.count;
        VYStatus result = kErrNone;
        // The count already holds the number needed, so after this error the caller can retry with
        // a larger array.
        if (capacity < got.count || (got.count > 0 && !bands->frequency))
            result = kErrParam;
        else if (got.count > 0 && got.bands)
            std::memcpy(bands->frequency, *got.bands, static_cast<size_t>(got.count) * 4);
        DisposeHandle(got.bands);
        return result;
    }
    // With no channel the kept copy answers, under the same capacity rule.
    bands->count = static_cast<SInt16>(s->bands ? s->bandCount : 0);
    if (bands->count == 0) return kErrNone;
    if (capacity < bands->count || !bands->frequency) return kErrParam;
    std::memcpy(bands->frequency, s->bands, static_cast<size_t>(bands->count) * 4);
    return kErrNone;
}

VYStatus GetSoundEqualizerBandLevels(S* s, UInt8* levels) {
    // With no channel or no buffer this succeeds and writes nothing.
    if (!Channel(s) || !levels) return kErrNone;
    return SndGetInfo(Channel(s), FourCC("eqlv"), levels);
}

UInt32 ToneControlParam(SInt16 bass, SInt16 treble) {
    // Treble takes the upper half and bass the lower. The cast to UInt16 stops a negative bass
    // from spreading into the treble: bass -1 and treble 2 give 0x0002FFFF.
    return (static_cast<UInt32>(static_cast<UInt16>(treble)) << 16) | static_cast<UInt16>(bass);
}

VYStatus SetSoundBassAndTreble(S* s, SInt16 bass, SInt16 treble) {
    s->bass = bass;
    s->treble = treble;
    if (!Channel(s)) return kErrNone;
    const SInt16 off = 0, on = 1;
    // Zero for both switches the tone control off, and no gains are sent.
    if (bass == 0 && treble == 0) return SndSetInfo(Channel(s), FourCC("eqtc"), &off);
    SndSetInfo(Channel(s), FourCC("eqtc"), &on);
    const UInt32 gains = ToneControlParam(bass, treble);
    return SndSetInfo(Channel(s), FourCC("eqtg"), &gains);
}

void SendVolumeAndBalance(S* s) {
    SoundVolumeChanged(s);
    // With stereo mixing the volume command already carried the balance; without it the balance
    // needs a command of its own.
    if (!s->stereoMixing) UpdateBalance(s);
}

void SendEqualizerAndTone(S* s) {
    if (!Channel(s)) return;
    const SInt16 on = 1;
    // Only settings in use are sent; empty bands or zero tone send no switch-off.
    if (s->bands && s->bandCount > 0) {
        SndSetInfo(Channel(s), FourCC("eqlo"), &on);
        // This record borrows the kept bands without copying them, so they must stay allocated
        // during the call.
        const MediaEQSpectrumBands record{static_cast<SInt16>(s->bandCount),
                                          reinterpret_cast<Fixed*>(s->bands)};
        SndSetInfo(Channel(s), FourCC("eqsb"), &record);
    }
    if (s->bass != 0 || s->treble != 0) {
        SndSetInfo(Channel(s), FourCC("eqtc"), &on);
        const UInt32 gains = ToneControlParam(s->bass, s->treble);
        SndSetInfo(Channel(s), FourCC("eqtg"), &gains);
    }
}

VYStatus GetSoundBassAndTreble(S* s, SInt16* bass, SInt16* treble) {
    // Either pointer may be null when the caller wants just one value.
    if (bass) *bass = s->bass;
    if (treble) *treble = s->treble;
    return kErrNone;
}

VYStatus GetSoundOutputComponent(S* s, ComponentInstance* component) {
    if (component) *component = s->outputComponent;
    return kErrNone;
}

VYStatus SetSoundOutputComponent(S* s, ComponentInstance component) {
    // With a lower version the component is ignored, yet the call succeeds. A stored component
    // takes effect when AllocateMediaSndChannel next opens a channel; an open one is not touched
    // here.
    if (s->soundManagerVersion > 0x02FFFFFF) s->outputComponent = component;
    return kErrNone;
}

}  // namespace sound1
