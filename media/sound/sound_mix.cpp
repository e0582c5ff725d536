// The track's mix settings: volume, mute, gain, pan, enabling, bass and treble, metering, the
// equaliser analyser and the sound output device. They are kept in the instance record and
// sent to the track's audio sub-context while it exists; the set-up sends them again.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "host/audio/sound_output.h"
#include "host/bedrock/bkstring.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "media/sound/sound_context.h"
#include "media/sound/sound_queue.h"
#include "media/sound/sound_routines.h"

namespace sound3 {

namespace {

constexpr OSType kParameterClass = kAudioContextMessageClassParameter;
constexpr OSType kVolumeParameter = 14;

// The message carries no size, so the id alone settles what value must point to: a UInt8 for the
// mute, a Float32 for gain, pan, bass and treble. It reads audioContext without a test, so callers
// check ContextUp first.
VYStatus SendParameter(S* s, OSType id, void* value) {
    return static_cast<VYStatus>(AudioContextSendMessage(static_cast<ComponentInstance>(s->audioContext),
                                                         kParameterClass, id, kAudioContextMessageSet,
                                                         nullptr, nullptr, value));
}

// Both the flag and the pointer must be set before anything is sent. While this is false a setter
// changes the instance record at most.
bool ContextUp(S* s) {
    return s->audioContextReady && s->audioContext;
}

// A 16-bit volume as a linear gain: 0xFF is exactly 1.0.
Float32 VolumeGain(SInt32 v) {
    // Other values are 8.8 fixed point: 0x80 gives 0.5, 0x100 gives 1.0, and larger volumes give a
    // gain above 1. Without the special case 0xFF would come out as 0.996.
    return v == 0xFF ? 1.0f : static_cast<Float32>(v) / 256.0f;
}

// Same layout as the record GetAudioVolumeLevels takes: a channel count, then one Float32 in
// decibels per channel, here with room for two.
struct LevelRecord {
    UInt32 count;
    Float32 levels[2];
};

// Clearing the pointer makes a second call harmless and lets MakeAnalyser build a new analyser
// later.
void DisposeAnalyser(S* s) {
    if (s->analyser) AudioAnalyzerDispose(static_cast<AudioAnalyzerRef>(s->analyser));
    s->analyser = nullptr;
}

// The analyser goes before the record whose address it was given. Record and count are cleared
// together, which keeps the rule that a nonzero bandCount has a bandRecord behind it.
void FreeBands(S* s) {
    DisposeAnalyser(s);
    if (s->bandRecord) DisposePtr(s->bandRecord);
    s->bandRecord = nullptr;
    s->bandCount = 0;
}

// The analyser over the track's context, made when missing (the set-up first when needed).
VYStatus MakeAnalyser(S* s) {
    // Needs bandRecord to be allocated already, as it is whenever bandCount is nonzero. When the
    // context is not up the band settings are left alone, so a later call can try again.
    if (s->analyser) return kErrNone;
    if (!s->audioContextReady) InitAudioPrepAndContext(s);
    if (!ContextUp(s)) return kErrNotAvailableYet;
    // Eight words of four bytes make the 0x20 bytes passed as the size below.
    UInt32 description[8] = {(100u << 16) | 1u, 0, 0, 0, 0, 0, 0, 0};
    AudioAnalyzerRef analyser = nullptr;
    VYStatus err =
        AudioAnalyzerCreate(static_cast<VYAudioContextRef>(s->audioContext), description, 0x20, 1, &analyser);
    if (err == kErrNone) {
        s->analyser = analyser;
        // The record is passed from offset 4, its second word, which holds the number of level
        // slots; the levels themselves start at offset 8.
        err = AudioAnalyzerSetNumBands(analyser, 1, s->bandRecord + 4);
    }
    // A failed create or band set-up drops the record and sets bandCount to 0 too, so the band
    // count has to be set again before another analyser is made.
    if (err != kErrNone) FreeBands(s);
    return err;
}

}  // namespace

// ---- Internal operations -----------------------------------------------------------------

VYStatus SetTrackMute(S* s, UInt8 mute) {
    // Any nonzero value becomes 1, so the comparison with the stored flag sees only real changes
    // and a repeated call neither sends nor notifies.
    mute = mute ? 1 : 0;
    if (mute == s->muted) return kErrNone;
    s->muted = mute;
    VYStatus r = kErrNone;
    if (ContextUp(s)) r = SendParameter(s, FourCC("aecm"), &mute);
    NotifyListeners(s, kAudioPropertyClass, FourCC("mute"), 0);
    return r;
}

// effectiveGain gets the scaled gain in either case; multiplier only chooses which value is sent.
// With volume 0x80 and gainScale 0.5, effectiveGain is 0.25, and true sends 0.25 while false sends
// 0.5. Under gainOverride the stored effectiveGain is sent untouched, and the volume has no part
// in it.
VYStatus SendTrackGain(S* s, bool multiplier) {
    Float32 value = s->effectiveGain;
    if (!s->gainOverride) {
        const Float32 v = VolumeGain(s->volume);
        s->effectiveGain = v * s->gainScale;
        value = multiplier ? s->effectiveGain : v;
    }
    VYStatus r = kErrNone;
    // An unchanged gain is not sent again, but listeners are notified on every call. lastSentGain
    // moves only while a context is up, so it does not count values set before then.
    if (ContextUp(s) && value != s->lastSentGain) {
        s->lastSentGain = value;
        r = SendParameter(s, kVolumeParameter, &value);
    }
    NotifyListeners(s, kAudioPropertyClass, FourCC("gain"), 0);
    return r;
}

// A pan given while no context is up is not recorded here, and the call still returns no error.
VYStatus SetTrackPan(S* s, Float32 pan) {
    if (!ContextUp(s) || pan == s->lastSentPan) return kErrNone;
    s->lastSentPan = pan;
    return SendParameter(s, FourCC("aecb"), &pan);
}

// The record's first word is the caller's channel count, followed by the levels. The kind picks
// one of two parameter ids, and any other kind is refused before the record is touched.
VYStatus GetAudioVolumeLevels(S* s, OSType kind, void* record, ByteCount size) {
    OSType id = 0;
    if (kind == FourCC("mtra"))
        id = FourCC("aeap");
    else if (kind == FourCC("mtrp"))
        id = FourCC("aeph");
    else
        return kErrParam;
    if (!record || size < 4) return kErrParam;
    UInt32 count = 0;
    std::memcpy(&count, record, 4);
    // The count is cut to what the buffer can hold: a size of 20 leaves (20 - 4) / 4 = 4 levels,
    // even if the record asks for 8. A size under 4 was refused above, so the subtraction cannot
    // wrap.
    count = static_cast<UInt32>(std::min<ByteCount>(count, (size - 4) / 4));
    // With metering off the levels are still filled with -200 dB, so a caller that ignores the
    // error reads silence and not stale numbers.
    if (!s->meteringEnabled) {
        std::vector<Float32> quiet(count, -200.0f);
        if (count) std::memcpy(static_cast<UInt8*>(record) + 4, quiet.data(), count * 4);
        return kErrStateForbids;
    }
    if (ContextUp(s) && s->effectiveRate != 0 && s->enabled) {
        // The count is cut again to the channels being played and written back, since the mixer is
        // handed only the record and no size. Room for 4 levels with stereo playback becomes 2.
        count = std::min(count, s->playbackFormat.mChannelsPerFrame);
        std::memcpy(record, &count, 4);
        return static_cast<VYStatus>(AudioContextSendMessage(static_cast<ComponentInstance>(s->audioContext),
                                                             kParameterClass, id, kAudioContextMessageGet,
                                                             nullptr, nullptr, record));
    }
    std::vector<Float32> quiet(count, -200.0f);
    if (count) std::memcpy(static_cast<UInt8*>(record) + 4, quiet.data(), count * 4);
    return kErrNone;
}

// ---- Selectors -------------------------------------------------------------------------------

VYStatus Enable(S* s, Boolean enable) {
    const UInt8 was = s->enabled;
    s->enabled = enable ? 1 : 0;
    // The base and the track offset are brought up to date on every call; the work below the next
    // test is done only when the state really changes.
    MediaEnable(s->baseMedia, enable);
    FixSoundTrackOffsetDuration3(s);
    if (was == s->enabled) return kErrNone;
    if (s->formatValid && IsAC3(s->playbackFormat.mFormatID)) {
        if (!enable && s->ac3PassThrough && s->movie) {
            const double zero = 0.0;
            VYSetMovieProperty(s->movie, kMoviePropertyClassAudio, kMoviePropertyAC3Enabled, 8, &zero);
            // The flag is raised just for this one update of the pass-through mode and lowered
            // straight after, so it does not outlast the disabling.
            s->ac3PassThroughDisabled = 1;
            UpdateAC3PassThroughMode(s);
            s->ac3PassThroughDisabled = 0;
        } else if (enable) {
            UpdateAC3PassThroughMode(s);
        }
    }
    // There is no context to start or stop, so the movie is told that its audio changed instead.
    if (!ContextUp(s)) {
        if (s->movie) {
            const UInt8 yes = 1;
            VYSetMovieProperty(s->movie, kMoviePropertyClassAudio, kMoviePropertyAudioChanged, 1, &yes);
        }
    } else if (!enable) {
        VYAudioContextStop(static_cast<VYAudioContextRef>(s->audioContext), nullptr, 1);
    } else {
        VYAudioContextStart(static_cast<VYAudioContextRef>(s->audioContext), nullptr, nullptr, 0x11);
    }
    return kErrNone;
}

// A negative volume means muted at that level: -0x80 stores 0x80 and mutes, so the level survives.
// The mute goes on before the new gain is sent and comes off after it, so the new level is not
// heard early and the old one is not heard on unmuting.
VYStatus SetVolume(S* s, SInt16 volume) {
    if (volume < 0) {
        // Negating INT16_MIN does not fit in 16 bits, so it is stored as INT16_MAX.
        s->volume = static_cast<SInt16>(volume == INT16_MIN ? INT16_MAX : -volume);
        SetTrackMute(s, 1);
        SendTrackGain(s, false);
        return kErrNone;
    }
    s->volume = volume;
    SendTrackGain(s, false);
    SetTrackMute(s, 0);
    return kErrNone;
}

// Moves the movie to an audio context for the component's device. soundOutput is written last, so
// any failure on the way leaves the earlier choice in place. A null component is only recorded,
// and the movie keeps its context.
VYStatus SetSoundOutputComponent(S* s, ComponentInstance component) {
    if (component == s->soundOutput) return kErrNone;
    if (component) {
        BKStringRef uid = nullptr;
        VYStatus err = GetSoundOutputInfo(component, FourCC("huid"), &uid);
        // The second selector is asked only when the first fails; the call gives up when both do.
        // From here on uid belongs to this function, and each way out releases it.
        if (err != kErrNone) err = GetSoundOutputInfo(component, FourCC("quid"), &uid);
        if (err != kErrNone) return err;
        VYAudioContextRef current = nullptr;
        BKStringRef currentUID = nullptr;
        if (s->movie && GetMovieAudioContext(s->movie, &current) == kErrNone && current) {
            BKStringRef key =
                BKStringCreateWithCString(nullptr, kVYAudioContextClientInfoDeviceUID, kBKStringEncodingUTF8);
            BKTypeRef value = nullptr;
            VYAudioContextGetClientInfo(current, key, &value);
            BKRelease(key);
            currentUID = reinterpret_cast<BKStringRef>(value);
        }
        // Two missing device ids count as the same device. Without a current context nothing
        // matches, so a new one is made if there is a movie.
        const bool same = current && ((!uid && !currentUID) ||
                                      (uid && currentUID && BKStringCompare(uid, currentUID, 0) == 0));
        if (!same && s->movie) {
            const bool wasReady = s->audioContextReady != 0;
            VYAudioContextRef made = nullptr;
            if (VYStatus e = VYAudioContextCreateForAudioDevice(nullptr, uid, &made)) {
                if (uid) BKRelease(uid);
                return static_cast<VYStatus>(e);
            }
            const VYStatus installed = SetMovieAudioContext(s->movie, made);
            // The reference from the create call is given up whether or not the movie took the
            // context.
            VYAudioContextRelease(made);
            if (installed != kErrNone) {
                if (uid) BKRelease(uid);
                return installed;
            }
            // The new parent took the sub-context away; the set-up is made again under it.
            if (wasReady && !s->audioContextReady) InitAudioPrepAndContext(s);
        }
        if (uid) BKRelease(uid);
    }
    s->soundOutput = component;
    return kErrNone;
}

VYStatus GetSoundOutputComponent(S* s, ComponentInstance* component) {
    if (component) *component = s->soundOutput;
    return kErrNone;
}

// The inverse of the volume scaling, but not exact at 0xFF: that volume has gain 1.0, which with a
// gainScale of 1 reads back as 256.
VYStatus GetEffectiveVolume(S* s, SInt16* volume) {
    if (!volume) return kErrParam;
    *volume = static_cast<SInt16>(static_cast<SInt32>(s->effectiveGain * 256.0f));
    return kErrNone;
}

VYStatus GetSoundLevelMeteringEnabled(S* s, Boolean* enabled) {
    if (enabled) *enabled = s->meteringEnabled;
    return kErrNone;
}

VYStatus SetSoundLevelMeteringEnabled(S* s, Boolean enable) {
    const UInt8 on = enable ? 1 : 0;
    VYStatus r = kErrNone;
    if (ContextUp(s) && on != s->meteringEnabled) {
        // One byte of meaning; the mixer reads a word, which holds it in its first byte here.
        UInt32 word = on;
        r = static_cast<VYStatus>(AudioContextSendMessage(static_cast<ComponentInstance>(s->audioContext),
                                                          kAudioContextMessageClassProperty, FourCC("metr"),
                                                          kAudioContextMessageSet, nullptr, nullptr, &word));
    }
    // The setting is kept even if the send failed or no context is up; the error still goes back
    // to the caller.
    s->meteringEnabled = on;
    return r;
}

VYStatus GetSoundLevelMeterInfo(S* s, LevelMeterInfo* info) {
    if (!info) return kErrParam;
    // LevelRecord has room for two levels, so channels past the second are not metered.
    const UInt32 channels = std::min<UInt32>(s->playbackFormat.mChannelsPerFrame, 2);
    info->numChannels = static_cast<SInt16>(channels);
    info->leftMeter = info->rightMeter = 0;
    // Starts at silence, which is what the meters show when metering is off or nothing is playing.
    // The same values are put back if the query fails.
    LevelRecord record{channels, {-200.0f, -200.0f}};
    if (s->meteringEnabled && ContextUp(s) && s->effectiveRate != 0 && s->enabled && channels) {
        if (AudioContextSendMessage(static_cast<ComponentInstance>(s->audioContext), kParameterClass,
                                    FourCC("aeap"), kAudioContextMessageGet, nullptr, nullptr,
                                    &record) != kErrNone)
            record.levels[0] = record.levels[1] = -200.0f;
    }
    // Turns decibels into a linear byte: -20 dB is 0.1, giving 25, and -200 dB gives 0.
    auto byte = [](Float32 level) {
        return static_cast<UInt8>(static_cast<SInt32>(std::pow(10.0, level * 0.05) * 256.0) & 0xFF);
    };
    info->leftMeter = byte(record.levels[0]);
    info->rightMeter = channels == 1 ? info->leftMeter : byte(record.levels[1]);
    return kErrNone;
}

VYStatus GetEffectiveSoundBalance(S* s, SInt16* balance) {
    if (!balance) return kErrParam;
    *balance = s->useSourceBalance ? s->sourceBalance : s->balance;
    return kErrNone;
}

// A null or negative count is taken as 0, which drops the analyser. A different count frees the
// old record first, since its size fits only the old number of bands.
VYStatus SetEqualizerBandCount(S* s, const SInt16* countIn) {
    const SInt16 count = countIn ? std::max<SInt16>(*countIn, 0) : 0;
    if (s->bandCount && s->bandCount != count) FreeBands(s);
    if (count == 0) {
        DisposeAnalyser(s);
        return kErrNone;
    }
    if (s->bandCount == count && s->analyser) return kErrNone;
    if (!s->bandRecord) {
        // Two header words, then one Float32 slot more than there are bands: 10 bands take 8 + 4 *
        // 11 = 52 bytes, and the second header word holds 11.
        const Size bytes = 8 + 4 * (static_cast<Size>(count) + 1);
        s->bandRecord = NewPtrClear(bytes);
        if (!s->bandRecord) return kErrMemFull;
        const UInt32 words[2] = {1, static_cast<UInt32>(count) + 1};
        std::memcpy(s->bandRecord, words, 8);
    }
    s->bandCount = count;
    if (!s->audioContextReady) InitAudioPrepAndContext(s);
    if (!ContextUp(s)) return kErrNone;  // made once the set-up succeeds
    return MakeAnalyser(s);
}

// Only the count is used; the frequencies in the record are not read. Null bands act as a count of
// 0.
VYStatus SetSoundEqualizerBands(S* s, MediaEQSpectrumBands* bands) {
    const SInt16 count = bands ? bands->count : 0;
    return SetEqualizerBandCount(s, &count);
}

VYStatus GetSoundEqualizerBands(S* s, MediaEQSpectrumBands* bands) {
    if (!bands) return kErrNone;
    // On entry count is the room in the caller's array, on return the number of bands. It is
    // written before the room is checked, so a caller can pass a null frequency array to learn the
    // size.
    const SInt16 room = bands->count;
    bands->count = s->bandCount;
    if (!bands->frequency || !s->bandCount || !s->analyser) return kErrNone;
    if (s->bandCount > room) return kErrParam;
    std::vector<Float32> hz;
    try {
        hz.resize(static_cast<size_t>(s->bandCount));
    } catch (...) {
        return kErrMemFull;
    }
    if (VYStatus err = AudioAnalyzerGetBandFreqs(static_cast<AudioAnalyzerRef>(s->analyser),
                                                 static_cast<UInt32>(s->bandCount), hz.data()))
        return static_cast<VYStatus>(err);
    // Hertz become 16.16 fixed point: 440 Hz is stored as 440 * 65536 = 28835840.
    for (SInt16 i = 0; i < s->bandCount; ++i)
        bands->frequency[i] = static_cast<Fixed>(std::lround(hz[static_cast<size_t>(i)] * 65536.0));
    return kErrNone;
}

VYStatus GetSoundEqualizerBandLevels(S* s, UInt8* levels) {
    if (!levels || !s->bandCount) return kErrParam;
    // Makes the analyser now if it could not be made when the bands were set. Levels are read only
    // while the track is enabled and running; otherwise zeros are returned.
    VYStatus made = MakeAnalyser(s);
    if (made == kErrNone && s->effectiveRate != 0 && s->enabled) {
        if (VYStatus err =
                AudioAnalyzerGetFreqLevels(static_cast<AudioAnalyzerRef>(s->analyser), s->bandRecord + 4))
            return static_cast<VYStatus>(err);
        for (SInt16 i = 0; i < s->bandCount; ++i) {
            Float32 level = 0;
            // Levels start after the two header words, so band 2 is at offset 16. A level of 0.5
            // becomes 127.
            std::memcpy(&level, s->bandRecord + 8 + 4 * i, 4);
            levels[i] = static_cast<UInt8>(static_cast<SInt32>(level * 255.0f));
        }
        return kErrNone;
    }
    std::memset(levels, 0, static_cast<size_t>(s->bandCount));
    return made;
}

// Both values are 8.8 fixed point scaled by 8, so 256 gives 8.0 and 128 gives 4.0. They are stored
// before the context is tested, and errors from the sends are not reported.
VYStatus SetSoundBassAndTreble(S* s, SInt16 bass, SInt16 treble) {
    s->bass = bass;
    s->treble = treble;
    if (!ContextUp(s)) return kErrNone;
    Float32 bassGain = static_cast<Float32>(bass * 8 / 256.0);
    // The treble frequency is 0.325 of the sample rate, capped at 6000: 16000 Hz gives 5200, while
    // 44100 Hz would give 14332.5 and is held to 6000. The cap takes effect above about 18460 Hz.
    Float32 trebleFrequency =
        static_cast<Float32>(std::min(0.5 * 0.65 * s->playbackFormat.mSampleRate, 6000.0));
    Float32 trebleGain = static_cast<Float32>(treble * 8 / 256.0);
    SendParameter(s, FourCC("aecs"), &bassGain);
    SendParameter(s, FourCC("aech"), &trebleFrequency);
    SendParameter(s, FourCC("aect"), &trebleGain);
    return kErrNone;
}

VYStatus GetSoundBassAndTreble(S* s, SInt16* bass, SInt16* treble) {
    if (bass) *bass = s->bass;
    if (treble) *treble = s->treble;
    return kErrNone;
}

}  // namespace sound3
