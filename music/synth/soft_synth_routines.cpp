// The software synthesizer's selector routines (see soft_synth_routines.h).
#include "music/synth/soft_synth_routines.h"

#include <algorithm>
#include <cstring>

#include "host/components/component_kit.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/files/resources.h"
#include "host/interfaces/audio_unit_glue.h"
#include "host/memory/memory.h"
#include "host/music/synth_unit.h"
#include "music/common/music_status.h"
#include "music/synth/atomic_instrument.h"
#include "music/synth/synth_knobs.h"

namespace music {

namespace {

// Common wrapper of the selector routines that work on an existing instance. The test hook runs
// inside GuardMusicCall, so whatever it raises meets the same handling as something raised by the
// body.
template <class F>
VYStatus Guard(SoftSynthInstance* g, F body) {
    return GuardMusicCall(g, [&](SoftSynthInstance& s) -> VYStatus {
        SoftSynthRoutineHook();
        return body(s);
    });
}

// Adds the part lookup to Guard. GetPartByIndex makes the unit on first use and can add parts, so
// even a routine with an empty body has these effects and can return their errors. The part
// reference is good for the body only.
template <class F>
VYStatus WithPart(SoftSynthInstance* g, SInt32 index, F body) {
    return Guard(g, [&](SoftSynthInstance& s) -> VYStatus {
        SSPart* part = nullptr;
        if (VYStatus err = s.GetPartByIndex(index, &part)) return err;
        return body(s, *part);
    });
}

// The same code as the registered subtype. It marks the descriptions this component writes, and
// SSFindTone uses it to recognize its own tones.
constexpr OSType kSoftSynthType = FourCC("ss  ");
constexpr UInt32 kSSDescriptionFlags = 0x5039;
constexpr SInt32 kSSVoiceCount = 46;
// Used both for the count in the synthesizer description and for the length of the list built by
// SSGetInstrumentInfo, which keeps the two in step.
constexpr SInt32 kSSInstrumentCount = 128;
constexpr SInt32 kSSOutputCount = 2;

// The knob tables, built once (without the unit).
VYStatus Knobs(SoftSynthInstance& s) { return InitializeSharedGlobals(s.self, &s.sharedGlobals); }

}  // namespace

// The instance argument is ignored and Guard is not used, because the instance is only created
// here. No unit is made yet; that waits for LazyInitialize, which leaves time to set a bank file
// or start offline mode.
VYStatus SSOpen(SoftSynthInstance*, ComponentInstance self) {
    SoftSynthInstance* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    // The knob tables and the component's resource file are both reached through self, so it has
    // to be set before any other routine runs.
    g->self = self;
    return kErrNone;
}

VYStatus SSClose(SoftSynthInstance* g, ComponentInstance self) {
    DisposeComponentGlobals(g, self);  // the instance's destructor lets the dispatcher, unit and tables go
    return kErrNone;
}

// The version travels in the return value, where other routines put a status.
VYStatus SSVersion(SoftSynthInstance* g) {
    return Guard(g, [](SoftSynthInstance&) { return kSSVersion; });
}

VYStatus SSUnregister(SoftSynthInstance*) { return kErrNone; }

// Describes the synthesizer from constants and the shared tables, without making the unit. A null
// record still builds the tables and returns their status.
VYStatus SSGetDescription(SoftSynthInstance* g, SynthesizerDescription* description) {
    return Guard(g, [&](SoftSynthInstance& s) -> VYStatus {
        // The tables come first because the name is read from them. An error does not stop the
        // record from being filled; it is returned at the end.
        const VYStatus err = Knobs(s);
        if (!description) return err;
        uint8_t* d = description->bytes;
        std::memset(d, 0, kSynthesizerDescriptionSize);
        StoreBE32(d + kSDSynthesizerType, kSoftSynthType);
        SharedGlobalsSynthName(s.sharedGlobals, d + kSDName);
        SetStoredWord(d, kSDFlags, kSSDescriptionFlags);
        SetStoredWord(d, kSDVoiceCount, kSSVoiceCount);
        SetStoredWord(d, kSDPartCount, kSSInitialParts);
        SetStoredWord(d, kSDInstrumentCount, kSSInstrumentCount);
        SetStoredWord(d, kSDDrumPartCount, kSSInitialParts);
        SetStoredWord(d, kSDOutputCount, kSSOutputCount);
        SetStoredWord(d, kSDLatency, static_cast<int32_t>(kVYMusicEventLatencyMicroseconds));
        // Three bitmaps of kSDBitmapWords words lie one after another from kSDControllers. One
        // loop sets every bit in all of them.
        for (size_t w = 0; w < 3 * kSDBitmapWords; ++w) StoreBE32(d + kSDControllers + 4 * w, 0xFFFFFFFF);
        return err;
    });
}

// The answer is the same for every part, so the index is not checked and no unit is made. Either
// pointer may be null.
VYStatus SSGetPart(SoftSynthInstance* g, SInt32, SInt32* midiChannel, SInt32* polyphony) {
    return Guard(g, [&](SoftSynthInstance&) {
        if (midiChannel) *midiChannel = 0;
        if (polyphony) *polyphony = 64;
        return kErrNone;
    });
}

// Channel and polyphony are ignored, but the part is still looked up, so a bad index is reported
// and a missing part within the growth limit is added.
VYStatus SSSetPart(SoftSynthInstance* g, SInt32 part, SInt32, SInt32) {
    return WithPart(g, part, [](SoftSynthInstance&, SSPart&) { return kErrNone; });
}

VYStatus SSSetPartInstrumentNumber(SoftSynthInstance* g, SInt32 part, SInt32 number) {
    return WithPart(g, part, [&](SoftSynthInstance&, SSPart& p) { return p.SetInstrumentNumber(number, false); });
}

// Differs from SSSetPartInstrumentNumber only in the flag that brackets the unit's prepare call
// with the preparation property.
VYStatus SSSetPartInstrumentNumberInterruptSafe(SoftSynthInstance* g, SInt32 part, SInt32 number) {
    return WithPart(g, part, [&](SoftSynthInstance&, SSPart& p) { return p.SetInstrumentNumber(number, true); });
}

// The number comes back as the return value, the same place where an error from the part lookup
// appears.
VYStatus SSGetPartInstrumentNumber(SoftSynthInstance* g, SInt32 part) {
    return WithPart(g, part, [](SoftSynthInstance&, SSPart& p) { return p.instrumentNumber; });
}

// Builds an atom container with a single tone atom that describes the part's instrument. On
// success the container belongs to the caller. out is cleared before the lookup, so it is null
// after any failure.
VYStatus SSGetPartAtomicInstrument(SoftSynthInstance* g, SInt32 part, VYAtomContainer* out) {
    if (out) *out = nullptr;
    return WithPart(g, part, [&](SoftSynthInstance&, SSPart& p) -> VYStatus {
        if (!out) return kErrParam;
        uint8_t tone[kToneDescriptionSize] = {};
        StoreBE32(tone + kTDSynthesizerType, kSoftSynthType);
        DLSInfoRef info = 0;
        char text[256] = {};
        // When the unit has no instrument for the part, the tone keeps only the synthesizer type
        // and the container is still returned.
        if (DLSInstrumentRef instrument = p.GetDlsInstrument()) {
            if (DLSInstrumentGetInfo(instrument, &info) == kErrNone &&
                DLSInfoGet(info, FourCC("INAM"), text, sizeof text) == kErrNone) {
                // The name field is a length byte and up to 31 characters, so a longer name is
                // cut.
                const size_t n = std::min<size_t>(std::strlen(text), 31);
                tone[kTDSynthesizerName] = static_cast<uint8_t>(n);
                std::memcpy(tone + kTDSynthesizerName + 1, text, n);
            }
            SetToneInstrumentNumber(tone, static_cast<int16_t>(p.instrumentNumber));
            SetToneGMNumber(tone, static_cast<int16_t>(p.instrumentNumber));
        }
        VYAtomContainer container = nullptr;
        if (VYStatus err = VYNewAtomContainer(&container)) return err;
        VYAtom atom = 0;
        VYStatus err = VYInsertChild(container, kParentAtomIsContainer, kAIToneAtom, 1, 0, sizeof tone, tone, &atom);
        if (err) {
            // The caller has not been given the container yet, so it has to be disposed of here.
            VYDisposeAtomContainer(container);
            return err;
        }
        *out = container;
        return kErrNone;
    });
}

// Takes a part's instrument from a flat atom container. One with only a tone description selects
// an existing instrument by number; a full one is added to the unit's collection and selected by
// its new index.
VYStatus SSSetPartAtomicInstrument(SoftSynthInstance* g, SInt32 part, AtomicInstrumentPtr bytes, SInt32) {
    return WithPart(g, part, [&](SoftSynthInstance& s, SSPart& p) -> VYStatus {
        // The part is reset before the bytes are looked at, so a refused instrument still leaves
        // its controllers at their defaults.
        p.ResetControllers();
        if (!bytes) return kErrMusicBadInstrument;
        // The container's size is its root atom's; a pointer block of the host bounds it too.
        Size limit = IsValidPtr(bytes) ? GetPtrSize(bytes) : 0;
        // The size word read next lies inside these headers, so a host block too short to hold
        // them is refused first.
        if (IsValidPtr(bytes) && limit < static_cast<Size>(kAtomContainerHeaderSize + kContainerAtomHeaderSize))
            return kErrParam;
        // The root atom's size is stored big-endian and does not count the container header, which
        // is added. For a host block the total must also fit the block.
        const size_t size = kAtomContainerHeaderSize + LoadBE32(bytes + kAtomContainerHeaderSize);
        if (IsValidPtr(bytes) && size > static_cast<size_t>(limit)) return kErrParam;
        VYAtomContainer ai = nullptr;
        if (VYNewAtomContainerOverBytes(bytes, size, &ai) != kErrNone) return kErrParam;
        // Disposes of the container on each of the returns below, so none of them has to.
        struct Release {
            VYAtomContainer c;
            ~Release() { VYDisposeAtomContainer(c); }
        } release{ai};

        const VYAtom toneAtom = VYFindChildByIndex(ai, kParentAtomIsContainer, kAIToneAtom, 1, nullptr);
        int32_t toneSize = 0;
        Ptr tone = nullptr;
        // The tone is read at fixed offsets below, so its atom must have exactly the size of a
        // tone description.
        if (!toneAtom || VYGetAtomDataPtr(ai, toneAtom, &toneSize, &tone) != kErrNone ||
            toneSize != static_cast<int32_t>(kToneDescriptionSize))
            return kErrMusicBadInstrument;
        if (!RealAI(ai)) {
            // A GM number from 1 to 128 wins; otherwise the instrument number is used. GM 5
            // selects 5 whatever the instrument number is, while GM 0 with instrument number 16385
            // selects 16385. An instrument number of 0 or above 65535 is refused.
            const int32_t gm = ToneGMNumber(reinterpret_cast<const uint8_t*>(tone));
            int32_t number = gm;
            if (gm < 1 || gm > 128) {
                number = ToneInstrumentNumber(reinterpret_cast<const uint8_t*>(tone));
                if (number == 0 || number > 65535) return kErrMusicBadInstrument;
            }
            return p.SetInstrumentNumber(number, false);
        }
        if (!s.unit) return kErrMusicNoDevice;
        DLSCollectionRef collection = 0;
        UInt32 refSize = sizeof collection;
        if (VYStatus err = SonorelUnitGetProperty(s.unit, kMusicDevicePropertyUserCollection, kSonorelUnitScopeGlobal, 0, &collection,
                                                  &refSize))
            return err;
        DLSInstrumentRef instrument = 0;
        if (VYStatus err = AddAtomicInstrumentToDlsCollection(ai, collection, &instrument)) return err;
        UInt32 a = 0, b = 0;
        if (VYStatus err = DLSInstrumentGetLocale(instrument, &a, &b)) return err;
        // Rebuilds the index from the two locale values with the multiplier that fits BankFactor.
        // With factor 1, b = 8 and a = 3 give 1027, which becomes number 65540, and DlsIndex turns
        // that back into 1027. The sum is taken in 64 bits and capped so that a large b cannot
        // wrap.
        const int64_t index = s.note16 ? static_cast<int64_t>(b) * 256 + a : static_cast<int64_t>(b) * 128 + a;
        const int32_t number =
            ConvertFromExtendedInstrumentNumber(static_cast<int32_t>(std::min<int64_t>(index, INT32_MAX)), s.BankFactor());
        return p.SetInstrumentNumber(number, false);
    });
}

// Answers the default from the instrument knob list, so the result does not depend on which part
// is asked. Knob 0 and an entry with ID 0 both answer 0. Values and errors share the return value.
VYStatus SSGetPartKnob(SoftSynthInstance* g, SInt32 part, SInt32 knob) {
    return WithPart(g, part, [&](SoftSynthInstance& s, SSPart& p) -> VYStatus {
        if (p.instrumentNumber < 0) return kErrMusicPartNoInstrument;
        if (knob == 0) return kErrNone;
        if (VYStatus err = Knobs(s)) return err;
        SSKnobEntry e{};
        if (VYStatus err = CheckKnobFromKnobList(s.self, s.sharedGlobals, knob, nullptr, false, nullptr, nullptr,
                                                 kSSKnobListInstrument, &e))
            return err;
        return e.id == 0 ? 0 : e.defaultValue;
    });
}

VYStatus SSSetPartKnob(SoftSynthInstance* g, SInt32 part, SInt32 knob, SInt32 value) {
    return WithPart(g, part, [&](SoftSynthInstance& s, SSPart& p) -> VYStatus {
        // The note mode is the one knob kept on the part, where PlayNote reads it, and its value
        // is stored without a range check.
        if (knob == kSSNoteModeKnob) {
            p.noteMode = value;
            return kErrNone;
        }
        if (VYStatus err = Knobs(s)) return err;
        // The check works on a copy, so an adjusted value does not reach the caller, and nothing
        // is kept in the part.
        int32_t v = value;
        return CheckKnobFromKnobList(s.self, s.sharedGlobals, knob, nullptr, true, &v, nullptr, kSSKnobListInstrument);
    });
}

// Every failure is reported as 0, so a caller cannot tell an unknown knob from one whose value is
// 0. The number returned is the low value of the knob's description.
VYStatus SSGetKnob(SoftSynthInstance* g, SInt32 knob) {
    return Guard(g, [&](SoftSynthInstance& s) -> VYStatus {
        if (knob == 0 || Knobs(s) != kErrNone) return 0;
        KnobDescription d;
        if (CheckKnobFromKnobList(s.self, s.sharedGlobals, knob, nullptr, false, nullptr, &d,
                                  kSSKnobListGlobal | kSSKnobWithName) != kErrNone)
            return 0;
        return StoredWord(d.bytes, kKDLowValue);
    });
}

// Looks the knob up in the global list and has the value checked there. An unknown knob returns
// the error of that check.
VYStatus SSSetKnob(SoftSynthInstance* g, SInt32 knob, SInt32 value) {
    return Guard(g, [&](SoftSynthInstance& s) -> VYStatus {
        if (VYStatus err = Knobs(s)) return err;
        int32_t v = value;
        SSKnobEntry e{};
        if (VYStatus err =
                CheckKnobFromKnobList(s.self, s.sharedGlobals, knob, nullptr, true, &v, nullptr, kSSKnobListGlobal, &e))
            return err;
        return e.id <= 0 ? kErrNone : kErrMusicBadKnob;  // only the entries without an ID take a value
    });
}

VYStatus SSGetKnobDescription(SoftSynthInstance* g, SInt32 knob, KnobDescription* description) {
    return Guard(g, [&](SoftSynthInstance& s) -> VYStatus {
        // Knob 0 is accepted as a request for an empty description: the record is cleared and the
        // knob tables are not needed.
        if (knob == 0) {
            if (description) std::memset(description->bytes, 0, sizeof description->bytes);
            return kErrNone;
        }
        if (VYStatus err = Knobs(s)) return err;
        return CheckKnobFromKnobList(s.self, s.sharedGlobals, knob, nullptr, false, nullptr, description,
                                     kSSKnobListGlobal | kSSKnobWithName);
    });
}

VYStatus SSGetInstrumentKnobDescription(SoftSynthInstance* g, SInt32 knob, KnobDescription* description) {
    return Guard(g, [&](SoftSynthInstance& s) -> VYStatus {
        if (knob == 0) {
            if (description) std::memset(description->bytes, 0, sizeof description->bytes);
            return kErrNone;
        }
        if (VYStatus err = Knobs(s)) return err;
        if (VYStatus err = CheckKnobFromKnobList(s.self, s.sharedGlobals, knob, nullptr, false, nullptr, description,
                                                 kSSKnobListInstrument | kSSKnobWithName))
            return err;
        // Success returns the count from KnobListCount and not kErrNone, unlike the global
        // version. Knob 0 has already returned kErrNone above.
        return KnobListCount(s.sharedGlobals, false);
    });
}

// No drum knob can be described, so a request with a record to fill is refused, while one without
// a record succeeds.
VYStatus SSGetDrumKnobDescription(SoftSynthInstance* g, SInt32, KnobDescription* description) {
    return Guard(g, [&](SoftSynthInstance&) { return description ? kErrMusicBadKnob : kErrNone; });
}

// Returns the knob's list of setting names as a handle the caller owns. The last two handles are
// not written. settings is cleared before anything can fail.
VYStatus SSGetKnobSettingStrings(SoftSynthInstance* g, SInt32 knob, SInt32 isGlobal, Handle* settings, Handle*,
                                 Handle*) {
    if (settings) *settings = nullptr;
    return Guard(g, [&](SoftSynthInstance& s) -> VYStatus {
        if (knob == 0) return kErrNone;
        if (VYStatus err = Knobs(s)) return err;
        SSKnobEntry e{};
        if (VYStatus err = CheckKnobFromKnobList(s.self, s.sharedGlobals, knob, nullptr, false, nullptr, nullptr,
                                                 isGlobal ? kSSKnobListGlobal : kSSKnobListInstrument, &e))
            return err;
        if (const SInt16 list = KnobSettingStringsID(e.id)) {
            const SInt16 saved = CurResFile();
            const SInt16 file = OpenComponentResFile(s.self);
            Handle h = nullptr;
            VYStatus err = kErrResNotFound;
            if (file != kResFileNotOpened) {
                // Get1Resource searches the current resource file only, so a list with the same ID
                // in another open file is not picked up.
                h = Get1Resource(FourCC("STR#"), list);
                // The Resource Manager can return a null handle while ResError reports no error,
                // so that case is turned into kErrResNotFound.
                err = h ? kErrNone : (ResError() != kErrNone ? ResError() : kErrResNotFound);
                // Detached while the file is still open, because closing it would free the list
                // along with the file's other resources.
                if (h) DetachResource(h);
                CloseComponentResFile(file);
            }
            UseResFile(saved);
            if (settings) *settings = h;
            else DisposeHandle(h);
            return err;
        }
        // A knob without a string list is no error if it is an on/off or setting knob: the handle
        // stays null and the call succeeds. Any other kind is refused.
        const int32_t kind = e.flags & kVYKnobKindMask;
        return kind == kVYKnobKindOnOff || kind == kVYKnobKindSetting ? kErrNone : kErrMusicBadKnob;
    });
}

VYStatus SSGetPartName(SoftSynthInstance* g, SInt32 part, StringPtr name) {
    return WithPart(g, part, [&](SoftSynthInstance&, SSPart& p) {
        if (name) p.GetName(name);
        return kErrNone;
    });
}

// The name is dropped; the routine only makes sure that the part exists. SSGetPartName goes on
// reading the name from the instrument.
VYStatus SSSetPartName(SoftSynthInstance* g, SInt32 part, ConstStringPtr) {
    return WithPart(g, part, [](SoftSynthInstance&, SSPart&) { return kErrNone; });
}

// Picks an instrument number for a tone description and a fit code that tells how it was found.
// The fit is one higher when the tone names this synthesizer, except in the first range, where it
// is fixed at 9.
VYStatus SSFindTone(SoftSynthInstance* g, const ToneDescription* tone, SInt32* outNumber, SInt32* outFit) {
    return Guard(g, [&](SoftSynthInstance&) -> VYStatus {
        if (!tone) return kErrParam;
        const int32_t i = ToneInstrumentNumber(tone->bytes);
        int32_t gm = ToneGMNumber(tone->bytes);
        const int32_t s = ToneSynthesizerType(tone->bytes) == kSoftSynthType ? 1 : 0;
        int32_t number = 0, fit = 0;
        if (i >= 0x20000 && i <= 0x2FFFF) {
            // Drops the range's marker bit, so 0x20005 becomes number 5.
            number = i & 0x1FFFF;
            fit = 9;
        } else {
            int32_t c = i;
            // Within 1 to 128 a usable GM number takes precedence: instrument 5 with GM 40 gives
            // 40, and with GM 0 it stays 5. Instrument numbers 0 and -1 stand for none and fall
            // back to GM.
            if (i >= 1 && i <= 128) c = ((gm >= 1 && gm <= 128) || (gm >= 16384 && gm <= 16512)) ? gm : i;
            else if (i == 0 || i == -1) c = gm;
            if (gm == 0) gm = c;
            // Folds a larger GM number into 1 to 128: 129 gives 1, 256 gives 128 and 16385 gives
            // 1. It matters only when c is out of range. Instrument 20000 with GM 130 then gives
            // number 2 with fit 16, or 17 for this synthesizer's own type.
            if (gm >= 129 && gm <= 16511) gm = ((gm - 1) % 128) + 1;
            if (c >= 1 && c <= 16512) {
                number = c;
                fit = 8 + s;
            } else {
                number = gm;
                fit = 16 + s;
            }
        }
        if (outNumber) *outNumber = number;
        if (outFit) *outFit = fit;
        return kErrNone;
    });
}

// PlayNote reports nothing, so a part without an instrument stays silent and the call still
// succeeds.
VYStatus SSPlayNote(SoftSynthInstance* g, SInt32 part, SInt32 pitch, SInt32 velocity) {
    return WithPart(g, part, [&](SoftSynthInstance&, SSPart& p) {
        p.PlayNote(pitch, velocity);
        return kErrNone;
    });
}

// The part keeps its instrument and note mode; ResetControllers touches neither.
VYStatus SSResetPart(SoftSynthInstance* g, SInt32 part) {
    return WithPart(g, part, [](SoftSynthInstance&, SSPart& p) {
        p.ResetControllers();
        return kErrNone;
    });
}

VYStatus SSSetPartController(SoftSynthInstance* g, SInt32 part, SInt32 controller, SInt32 value) {
    return WithPart(g, part, [&](SoftSynthInstance& s, SSPart& p) {
        VYStatus result = kErrNone;
        // Master volume acts on the whole unit although it arrives through one part. The value is
        // stored in that part as well, even when setting the volume fails, and the volume's status
        // is the one returned.
        if (controller == kSSControllerMasterVolume) result = s.SetMasterVolume(value);
        p.SetController(controller, value);
        return result;
    });
}

VYStatus SSGetPartController(SoftSynthInstance* g, SInt32 part, SInt32 controller) {
    return WithPart(g, part, [&](SoftSynthInstance&, SSPart& p) {
        // Returns the raw value last stored, not what was sent to the unit. A number outside the
        // array, such as part gain, answers 0.
        return controller >= 0 && controller <= 255 ? p.controllers[controller] : 0;
    });
}

// A fixed -1 for instrument names and, through the selector table, for drum names too.
VYStatus SSGetInstrumentNames(SoftSynthInstance* g) {
    return Guard(g, [](SoftSynthInstance&) { return -1; });
}

Fixed SSGetMasterTune(SoftSynthInstance* g) {
    return Guard(g, [](SoftSynthInstance& s) -> VYStatus {
        if (VYStatus err = s.LazyInitialize()) return err;
        SonorelUnitParameterValue cents = 0;
        if (VYStatus err = SonorelUnitGetParameter(s.unit, kMusicDeviceParamTuning, kSonorelUnitScopeGlobal, 0, &cents))
            return err;
        // The unit keeps the tuning in cents, and the answer is 16.16 semitones: 50 cents give
        // 0.5, or 32768. An error comes back through the same return value.
        return static_cast<Fixed>(static_cast<double>(cents) * 0.01 * 65536.0);
    });
}

VYStatus SSSetMasterTune(SoftSynthInstance* g, Fixed tune) {
    return Guard(g, [&](SoftSynthInstance& s) -> VYStatus {
        if (VYStatus err = s.LazyInitialize()) return err;
        // The reverse of SSGetMasterTune: 32768 is half a semitone and is sent as 50 cents.
        return SonorelUnitSetParameter(s.unit, kMusicDeviceParamTuning, kSonorelUnitScopeGlobal, 0,
                                       static_cast<float>(tune / 65536.0 * 100.0), 0);
    });
}

VYStatus SSGetInstrumentAboutInfo(SoftSynthInstance* g, SInt32 part, InstrumentAboutInfo* info) {
    return WithPart(g, part, [&](SoftSynthInstance&, SSPart& p) {
        if (info) p.GetInstrumentAboutInfo(info);
        return kErrNone;
    });
}

// The three format pointers are both input and output: an unsupported value is replaced in the
// caller's variable too, so the caller learns the format it will get. A null pointer keeps the
// instance's current setting.
VYStatus SSStartOffline(SoftSynthInstance* g, UInt32* channels, UnsignedFixed* rate, UInt16* size,
                        MusicOfflineDataProcPtr proc, RefConType refCon) {
    return Guard(g, [&](SoftSynthInstance& s) -> VYStatus {
        if (channels) {
            // Any count other than 1 or 2 becomes stereo, so a request for 6 channels comes back
            // as 2.
            if (*channels != 1 && *channels != 2) *channels = 2;
            s.channelCount = static_cast<int32_t>(*channels);
        }
        if (rate) {
            if (*rate < 393216000u) *rate = 0x56220000u;  // below 6000 Hz: 22050 Hz
            // The rate is 16.16, so 0x56220000 / 65536 = 22050 frames a second.
            s.sampleRate = *rate / 65536.0;
        }
        if (size) {
            if (*size != 8 && *size != 16) *size = 16;
            s.sampleSize = *size;
        }
        s.offlineProc = proc;
        s.offlineRefCon = refCon;
        s.offlineTime = 0;
        // LazyInitialize passes this flag on when it makes the unit and then sets the rate, so
        // both are stored before the call below.
        s.offline = 1;
        // A failed initialization is not reported here. It stays in initResult, and the next
        // SSSetOfflineTimeTo returns it.
        if (s.LazyInitialize() == kErrNone)
            SonorelUnitSetParameter(s.unit, kMusicDeviceParamVolume, kSonorelUnitScopeGlobal, 0, kSSOfflineVolume, 0);
        return kErrNone;
    });
}

VYStatus SSSetOfflineTimeTo(SoftSynthInstance* g, SInt32 frameTime) {
    return Guard(g, [&](SoftSynthInstance& s) { return s.SetOfflineTimeTo(frameTime); });
}

// Builds the list of instruments 1 to 128 in a handle the caller owns. The result pointer is
// cleared first, so it is null after a failure.
VYStatus SSGetInstrumentInfo(SoftSynthInstance* g, Handle* list) {
    if (list) *list = nullptr;
    return Guard(g, [&](SoftSynthInstance&) -> VYStatus {
        if (!list) return kErrParam;
        // The offset of record 128 is the end of record 127, so this covers the header and all 128
        // records. The block starts zeroed, and the fields not set below stay 0.
        Handle h = NewHandleClear(static_cast<Size>(InstrumentInfoRecordAt(kSSInstrumentCount)));
        if (!h) return MemErrorOr(kErrMemFull);
        auto* b = reinterpret_cast<uint8_t*>(*h);
        SetStoredWord(b, kIILCount, kSSInstrumentCount);
        // Records are counted from 0 and instruments from 1, so record 0 holds number 1 and record
        // 127 holds 128.
        for (int32_t k = 0; k < kSSInstrumentCount; ++k)
            SetStoredWord(b, InstrumentInfoRecordAt(k) + kIIRInstrumentNumber, k + 1);
        *list = h;
        return kErrNone;
    });
}

VYStatus SSGetTimingInfo(SoftSynthInstance* g) {
    return Guard(g, [](SoftSynthInstance&) { return kErrNone; });
}

VYStatus SSTask(SoftSynthInstance* g) {
    return Guard(g, [](SoftSynthInstance& s) -> VYStatus {
        // Does not make the unit: before first use there is no deferred work to run, and an idle
        // call should not set up the synthesizer.
        if (!s.unit) return kErrNone;
        const UInt32 one = 1;
        return SonorelUnitSetProperty(s.unit, kMusicDevicePropertyDeferredWork, kSonorelUnitScopeGlobal, 0, &one, sizeof one);
    });
}

// The arguments are ignored, so a bad part index also succeeds and the handle stays with the
// caller.
VYStatus SSSetPartSoundLocalization(SoftSynthInstance* g, SInt32, Handle) {
    return Guard(g, [](SoftSynthInstance&) { return kErrNone; });
}

// Goes straight to the unit, making it if needed. The two properties that SSSetProperty keeps in
// the instance are not answered from there.
VYStatus SSGetProperty(SoftSynthInstance* g, UInt32 property, UInt32 scope, UInt32 element, void* data,
                       UInt32* ioSize) {
    return Guard(g, [&](SoftSynthInstance& s) -> VYStatus {
        if (VYStatus err = s.LazyInitialize()) return err;
        return SonorelUnitGetProperty(s.unit, property, scope, element, data, ioSize);
    });
}

VYStatus SSSetProperty(SoftSynthInstance* g, UInt32 property, UInt32 scope, UInt32 element, const void* data,
                       UInt32 size) {
    return Guard(g, [&](SoftSynthInstance& s) -> VYStatus {
        // Handled before LazyInitialize on purpose: the bank file is read when the unit is made,
        // so setting it must not make the unit first.
        if (property == kSSBankFileProperty) {
            // The host's FSSpec, handed to the graph manager when the unit is made.
            if (!data || size != sizeof(FSSpec)) return kErrParam;
            std::memcpy(&s.bankFile, data, sizeof(FSSpec));
            s.useSoundBank = 1;
            return kErrNone;
        }
        if (property == kSSGraphProperty) {
            // Keeps the pointer itself and not the data behind it; size is not looked at.
            s.graphValue = data;
            return kErrNone;
        }
        if (VYStatus err = s.LazyInitialize()) return err;
        return SonorelUnitSetProperty(s.unit, property, scope, element, data, size);
    });
}

}  // namespace music
