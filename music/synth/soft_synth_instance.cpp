// The software synthesizer's instance and parts (see soft_synth_instance.h).
#include "music/synth/soft_synth_instance.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "host/components/components.h"
#include "host/files/resources.h"
#include "host/interfaces/audio_unit_glue.h"
#include "host/memory/memory.h"
#include "host/music/shared_graph.h"
#include "host/music/synth_unit.h"
#include "music/common/music_units.h"
#include "music/synth/synth_knobs.h"

namespace music {

namespace {

// Null means no hook. The pointer is atomic so that a test can set or clear it while a routine
// runs on another thread.
std::atomic<void (*)()> gRoutineHook{nullptr};

// Sets a four-byte property on the unit's global scope, element 0. The status is passed back, and
// the caller decides whether a failure matters.
VYStatus SetUnitWord(SonorelUnit unit, SonorelUnitPropertyID id, UInt32 value) {
    return SonorelUnitSetProperty(unit, id, kSonorelUnitScopeGlobal, 0, &value, sizeof value);
}

// Turns a C string into a length-prefixed one: "ABC" becomes the bytes 3, 'A', 'B', 'C', with no
// terminator. out must have room for capacity + 1 bytes, and capacity may not exceed 255, the most
// the length byte can hold. Longer text is cut.
void CopyCString(const char* text, StringPtr out, size_t capacity) {
    const size_t n = std::min(std::strlen(text), capacity);
    out[0] = static_cast<UInt8>(n);
    std::memcpy(out + 1, text, n);
}

}  // namespace

void SetSoftSynthRoutineHookForTests(void (*hook)()) { gRoutineHook.store(hook); }
// The pointer is loaded once into a local, so a hook cleared between the test and the call cannot
// turn into a call through null. Relaxed order is enough because no other data is published with
// it.
void SoftSynthRoutineHook() {
    if (auto hook = gRoutineHook.load(std::memory_order_relaxed)) hook();
}

// Maps four ranges of instrument number to an index. With f = 1, number 1 gives 0, 129 gives 32768
// (the multiple of 128 is scaled by 256), 16385 gives 128 and 65537 gives 1024. With f = 2 the
// last three become 65536, 256 and 2048. Zero and negative numbers give -1, which callers treat as
// no instrument.
int32_t GetExtendedInstrumentNumber(int32_t n, int32_t f) {
    if (n <= 0) return -1;
    if (n >= 16385 && n <= 16512) return n - 16384 + 128 * f - 1;
    if (n > 65535) return n - 65536 + 1024 * f - 1;
    const int32_t m = n - 1;
    return (m % 128) + ((m - m % 128) * f) * 256;
}

// Goes back from index to number, but several numbers can share an index. With f = 1, number 129
// has index 32768, which comes back as 97281, and that number again maps to 32768. A negative
// index gives 0, the number of a part without an instrument. f must be the factor the index was
// made with.
int32_t ConvertFromExtendedInstrumentNumber(int32_t i, int32_t f) {
    if (i < 0) return 0;
    if (i >= 128 * f && i < 256 * f) return i - 128 * f + 16385;
    if (i >= 1024 * f) return i - 1024 * f + 65537;
    return i + 1;
}

// ---- Parts ----

int32_t SSPart::DlsIndex() const { return GetExtendedInstrumentNumber(instrumentNumber, owner->BankFactor()); }

// Setting the number a part already has does nothing, so a repeated call costs no work in the
// unit. Otherwise the index is prepared, the bend range is sent to the part's group and the unit
// is told of the change, in that order. The first failure among the checked calls ends the
// sequence.
VYStatus SSPart::SetInstrumentNumber(int32_t number, bool preparation) {
    if (number == instrumentNumber) return kErrNone;
    // DlsIndex reads this field, so the new number has to be stored before the index is computed.
    instrumentNumber = number;
    const int32_t index = DlsIndex();
    SonorelUnit unit = owner->unit;
    // Number 0 or below takes the instrument away: the part remembers it, the unit is not called,
    // and the answer is success.
    if (number <= 0 || index < 0 || !unit) return kErrNone;
    // Brackets the prepare call for the interrupt-safe selector. Online the word is 1 during the
    // call and 0 after it; offline it is 0 both times. The status of these two writes is not used.
    if (preparation) SetUnitWord(unit, kMusicDevicePropertyPreparation, owner->offline ? 0 : 1);
    if (VYStatus err = MusicDevicePrepareInstrument(unit, static_cast<UInt32>(index))) return err;
    if (preparation) SetUnitWord(unit, kMusicDevicePropertyPreparation, 0);
    // Registered parameter 0, the pitch-bend range, to 12 semitones.
    const std::pair<SonorelUnitParameterID, float> rpn[] = {{100, 0}, {101, 0}, {38, 0}, {6, 12}};
    // Order matters: 100 and 101 select the registered parameter, and 38 and 6 then write its
    // value. The 12 semitones must match the 1200 cents that SetController scales a pitch bend by.
    for (const auto& [id, value] : rpn)
        if (VYStatus err = SonorelUnitSetParameter(unit, id, kSonorelUnitScopeGroup,
                                                   static_cast<SonorelUnitElement>(partIndex), value, 0))
            return err;
    return SetUnitWord(unit, kMusicDevicePropertyInstrumentChanged, 1);
}

// Picks between an immediate and a queued event and between the 8-bit and 16-bit note calls. A
// part without an instrument, or an instance without a dispatcher, drops the note silently.
void SSPart::PlayNote(int32_t pitch, int32_t velocity) {
    SoftSynthInstance& s = *owner;
    // Without 16-bit notes a pitch above 127 must be in 8.8 form, so 15360 becomes 60 and the
    // fraction is lost. With them the pitch goes on unshifted.
    if (!s.note16 && pitch > 127) pitch >>= 8;  // an 8.8 pitch
    const int32_t index = DlsIndex();
    if (instrumentNumber <= 0 || index < 0 || !s.dispatcher) return;
    const auto group = static_cast<UInt32>(partIndex);
    const auto vel = static_cast<UInt8>(velocity & 0xFF);
    bool immediate = true;
    UInt32 offset = 0;
    // Offline a note is immediate whatever the mode, and mode 0 stamps it with the current offline
    // frame while other modes use offset 0. Online, modes 1 and 2 are immediate and the rest are
    // queued. Parts start in mode 1, and SSSetPartKnob changes it.
    if (s.offline) {
        if (noteMode == 0) offset = static_cast<UInt32>(s.offlineTime);
    } else {
        immediate = noteMode == 1 || noteMode == 2;
    }
    const auto i = static_cast<UInt32>(index);
    // CheckNote16Support sets note16 and both function pointers together, so the flag alone tells
    // that they can be called.
    if (s.note16) {
        const auto p = static_cast<UInt16>(pitch & 0xFFFF);
        if (immediate) s.immediateNote16(s.dispatcher, i, group, p, vel, offset);
        else s.queueNote16(s.dispatcher, i, group, p, vel);
    } else {
        const auto p = static_cast<UInt8>(pitch & 0xFF);
        if (immediate) VYMusicEventDispatcher_DoImmediateNote(s.dispatcher, i, group, p, vel, offset);
        else VYMusicEventDispatcher_QueueNote(s.dispatcher, i, group, p, vel);
    }
}

// Keeps the raw value for SSGetPartController and sends the unit a translated one. The answer is
// kErrNone for any controller, including those that are only stored.
VYStatus SSPart::SetController(int32_t controller, int32_t value) {
    // Controller 256, the part gain, lies outside the array, so it acts on the unit but cannot be
    // read back.
    if (controller >= 0 && controller <= 255) controllers[controller] = value;
    // Brings an 8.8 value to the 7-bit range: 0x4000 gives 64 and 0x7FFF gives 127. There is no
    // lower bound here, so a negative value stays negative.
    const int32_t m = std::min(value >> 8, 127);
    auto send = [&](int32_t number, float v) { owner->SendController(partIndex, number, v); };
    switch (controller) {
        case kSSControllerModulation:
        case kSSControllerVolume:
        case kSSControllerExpression:
        case kSSControllerReverb: send(controller, static_cast<float>(m)); break;
        case kSSControllerPan: {
            // Two scales are accepted. Up to 2303 the value is used as it is, with 256 left, 384
            // centre (64) and 512 right (128, clamped to 127). Above that it is a 15-bit position:
            // 16384 becomes 384 and so 64, and 32767 becomes 511 and so 127.
            const int32_t p = value <= 2303 ? value : (value >> 7) + 256;
            send(kSSControllerPan, static_cast<float>(std::clamp((p - 256) >> 1, 0, 127)));
            break;
        }
        case kSSControllerPitchBend: {
            // The low 16 bits are a signed 8.8 count of semitones, and 100 / 256 = 0.390625 turns
            // it into cents. The result is held to one octave each way and spread over 14 bits: 0
            // gives 8192, 256 (one semitone) gives 8874, 3072 gives 16383 and -3072 gives 1.
            const double cents = static_cast<int16_t>(value & 0xFFFF) * 0.390625;
            const double r = cents < -1200 ? -1.0 : cents > 1200 ? 1.0 : cents / 1200.0;
            const auto bend = static_cast<int16_t>(static_cast<int32_t>(r * 8191 + 8192) & 0xFFFF);
            send(kSSMIDIPitchBend, bend);
            break;
        }
        case kSSControllerTuning: {
            // Splits the tuning into whole semitones s and a remainder t that is kept from going
            // negative. A value of 384 is 150 cents: s = 1 and t = 31, sent as 65 and 31. A value
            // of -384 is -150 cents: s = -1 and t = -31, which the borrow below turns into -2 and
            // 33, sent as 62 and 33.
            const double cents = value * 0.390625;
            int32_t s = static_cast<int32_t>(cents * 0.01);
            const double rem = cents - 100.0 * s;
            int32_t t = static_cast<int32_t>(rem * 0.63);
            if (t > 127) {
                t -= 64;
                s += 1;
            }
            if (t < 0) {
                t += 64;
                s -= 1;
            }
            // Controllers 101 and 100 select parameter 2 for the semitones, then parameter 1 for
            // the remainder, each before its data on controller 6. All five are queued even
            // offline, so the selection and its data take the same route.
            const std::pair<int32_t, int32_t> events[] = {{101, 0}, {100, 2}, {6, s + 64}, {100, 1}, {6, t}};
            for (const auto& [number, v] : events)
                owner->SendController(partIndex, number, static_cast<float>(v), true);
            break;
        }
        // The pedal is reduced to on or off. MIDI reads 64 and above as on, so any positive value
        // is sent as 64.
        case kSSControllerSustain: send(kSSControllerSustain, value > 0 ? 64.0f : 0.0f); break;
        case 5: case 8: case 16: case 17: case 18: case 19: case 33:
        case 41: case 42: case 43: case 80: case 81: case 82: case 83:
            send(kSSControllerModulation, 0.0f);
            break;
        case kSSControllerPartGain: {
            // 65536 is a gain of 1.0. Values below 0 or from 4.0 up are dropped without an error.
            const double gain = value / 65536.0;
            if (gain >= 0 && gain < 4.0 && owner->unit)
                SonorelUnitSetParameter(owner->unit, kMusicDeviceParamGroupGain, kSonorelUnitScopeGroup,
                                        static_cast<SonorelUnitElement>(partIndex), static_cast<float>(gain), 0);
            break;
        }
        // The remaining controllers are stored and not sent. Master volume is among them, because
        // SSSetPartController hands it to SetMasterVolume itself.
        default: break;
    }
    return kErrNone;
}

// Zeroes the stored controllers and then gives full scale or centre to the five whose resting
// value is not 0. The instrument number and note mode are left alone. AddParts calls this for the
// first parts before the unit and dispatcher exist, hence the null tests.
void SSPart::ResetControllers() {
    std::fill(std::begin(controllers), std::end(controllers), 0);
    controllers[7] = 0x7FFF;
    controllers[10] = kSSPanCentre;
    controllers[11] = 0x7FFF;
    controllers[42] = 0x7FFF;
    controllers[43] = 0x7FFF;
    // The call takes the dispatcher and no part, so the queue it empties is the one all the
    // instance's parts share.
    if (owner->dispatcher) VYMusicEventDispatcher_EmptyQueue(owner->dispatcher);
    // A part without an instrument has index -1, and its group in the unit is left as it is.
    if (DlsIndex() >= 0 && owner->unit)
        SonorelUnitReset(owner->unit, kSonorelUnitScopeGroup, static_cast<SonorelUnitElement>(partIndex));
}

// The element passed to the unit is the DLS index, not the part's group. The result is 0 for a
// part without an instrument, an instance without a unit, a failed call or an answer of another
// size, so callers need one test.
DLSInstrumentRef SSPart::GetDlsInstrument() const {
    const int32_t index = DlsIndex();
    if (index < 0 || !owner->unit) return 0;
    DLSInstrumentRef ref = 0;
    UInt32 size = sizeof ref;
    if (SonorelUnitGetProperty(owner->unit, kMusicDevicePropertyInstrumentRef, kSonorelUnitScopeGlobal,
                               static_cast<SonorelUnitElement>(index), &ref, &size) != kErrNone ||
        size != sizeof ref)
        return 0;
    return ref;
}

// The buffer must hold 256 bytes. The length is cleared first, so each failure on the way leaves
// an empty name and needs no status.
void SSPart::GetName(StringPtr name) const {
    name[0] = 0;
    DLSInfoRef info = 0;
    char text[256] = {};
    if (DLSInstrumentRef instrument = GetDlsInstrument();
        instrument && DLSInstrumentGetInfo(instrument, &info) == kErrNone &&
        DLSInfoGet(info, FourCC("INAM"), text, sizeof text) == kErrNone)
        CopyCString(text, name, 255);
}

void SSPart::GetInstrumentAboutInfo(InstrumentAboutInfo* about) const {
    std::memset(about->bytes, 0, sizeof about->bytes);
    DLSInfoRef info = 0;
    char text[256] = {};
    if (DLSInstrumentRef instrument = GetDlsInstrument();
        instrument && DLSInstrumentGetInfo(instrument, &info) == kErrNone &&
        DLSInfoGet(info, FourCC("ICOP"), text, sizeof text) == kErrNone)
        CopyCString(text, about->bytes + InstrumentAboutString(1), 255);
    // The picture belongs to the component's own sounds, so it is left out when a bank file has
    // been set.
    if (!owner->useSoundBank) {
        // Opening a resource file can change the current one, so it is remembered here and put
        // back below, whether or not the open succeeded.
        const SInt16 saved = CurResFile();
        const SInt16 file = OpenComponentResFile(owner->self);
        Handle picture = nullptr;
        if (file != kResFileNotOpened) {
            if ((picture = Get1Resource(FourCC("PICT"), kSSPictureID))) {
                // Closing a resource file frees the resources still attached to it, so the picture
                // is detached while the file is open. Moving it high before locking keeps the
                // locked block from splitting the heap. The handle then passes to the receiver of
                // the record.
                DetachResource(picture);
                MoveHHi(picture);
                HLock(picture);
            }
            CloseComponentResFile(file);
        }
        UseResFile(saved);
        SetStoredPointer(about->bytes, kIAIPicture, reinterpret_cast<uintptr_t>(picture));
    }
}

// ---- The instance ----

SoftSynthInstance::~SoftSynthInstance() {
    // The dispatcher was made on the unit and so goes before it. Each member is tested because
    // LazyInitialize may never have run or may have stopped partway.
    if (dispatcher) VYMusicEventDispatcher_Delete(dispatcher);
    if (unit) SharedGraphMgr_ReleaseDLSMusicDevice(unit);
    if (sharedGlobals) DisposeSharedGlobals(sharedGlobals);
}

void SoftSynthInstance::CheckNote16Support() {
    // The host answers whether it offers the 16-bit note entries; they are linked, not looked up.
    note16 = VYMusicNote16Supported() ? 1 : 0;
    // Both pointers are null when the host lacks 16-bit notes. The flag also decides BankFactor,
    // so this must run before any instrument number is turned into an index.
    queueNote16 = note16 ? &VYMusicEventDispatcher_QueueNote16 : nullptr;
    immediateNote16 = note16 ? &VYMusicEventDispatcher_DoImmediateNote16 : nullptr;
}

// Appends parts numbered on from the last. Growing the vector can move the parts, so an SSPart
// pointer from before the call must not be used after it. Each part points back to this instance,
// which therefore has to stay at its address.
void SoftSynthInstance::AddParts(int32_t count) {
    const auto first = static_cast<int32_t>(parts.size());
    parts.reserve(parts.size() + static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        SSPart& p = parts.emplace_back();
        p.partIndex = first + i;
        p.owner = this;
        p.ResetControllers();
    }
}

// Makes the unit, dispatcher and knob tables on first use. The outcome sticks: a failure is kept
// in initResult and returned by later calls without another try. The bank file, offline flag and
// sample rate are read here once, so they have to be set before the first call that needs the
// unit.
VYStatus SoftSynthInstance::LazyInitialize() {
    if (initResult != kErrNone) return initResult;
    if (initialized) return kErrNone;
    VYStatus err = kErrNone;
    if (parts.empty()) AddParts(kSSInitialParts);
    CheckNote16Support();
    err = SharedGraphMgr_NewDLSMusicDevice(useSoundBank ? &bankFile : nullptr, offline ? 1 : 0, &unit);
    // For offline use the rate is set before the unit is initialized. Online, neither call is made
    // here.
    if (err == kErrNone && offline) {
        err = SonorelUnitSetProperty(unit, kMusicDevicePropertySampleRate, kSonorelUnitScopeGlobal, 0, &sampleRate,
                                     sizeof sampleRate);
        if (err == kErrNone) err = SonorelUnitInitialize(unit);
    }
    if (err == kErrNone) err = VYMusicEventDispatcher_New(unit, &dispatcher);
    if (err == kErrNone) {
        // Set before the knob tables are built. If they fail, initResult still reports it, because
        // it is tested ahead of this flag.
        initialized = 1;
        err = InitializeSharedGlobals(self, &sharedGlobals);
    }
    initResult = err;
    return err;
}

// On success the part stays at its address until the parts grow again, so the pointer should not
// be kept between calls. On failure it is null.
VYStatus SoftSynthInstance::GetPartByIndex(int32_t index, SSPart** part) {
    *part = nullptr;
    if (VYStatus err = LazyInitialize()) return err;
    if (index < 0) return kErrMusicBadPartIndex;
    const auto count = static_cast<int64_t>(parts.size());
    if (index >= count) {
        // With 512 parts, index 560 adds 49 and is accepted, while 561 would add 50 and is
        // refused. The limit applies to each call, so the count can rise further over several.
        if (index + 1 - count > kSSMaxPartGrowth) return kErrMusicBadPartIndex;
        AddParts(static_cast<int32_t>(index + 1 - count));
    }
    *part = &parts[static_cast<size_t>(index)];
    return kErrNone;
}

// Without a dispatcher the event is dropped, though SetController has already stored its value.
// Offline events carry the current offline frame unless the caller asks for the queue.
void SoftSynthInstance::SendController(int32_t group, int32_t controller, float value, bool alwaysQueued) {
    if (!dispatcher) return;
    const auto g = static_cast<UInt32>(group);
    const auto c = static_cast<UInt32>(controller);
    if (offline && !alwaysQueued)
        VYMusicEventDispatcher_DoImmediateController(dispatcher, g, c, value, static_cast<UInt32>(offlineTime));
    else
        VYMusicEventDispatcher_QueueController(dispatcher, g, c, value);
}

VYStatus SoftSynthInstance::SetMasterVolume(Fixed gain) {
    if (VYStatus err = LazyInitialize()) return err;
    // The 16.16 gain is capped at 1.0, so 0x20000 (2.0) acts like 0x10000 and the master volume
    // can lower the level but not raise it.
    const float g = std::min(static_cast<float>(gain / 65536.0), 1.0f);
    // A gain at or below 0 has no logarithm: it is silence, -1000 dB.
    const double db = g > 0 ? DecibelGain(LinearGain(g)).Value() : -1000.0;
    return SonorelUnitSetParameter(unit, kMusicDeviceParamVolume, kSonorelUnitScopeGlobal, 0, static_cast<float>(db), 0);
}

// Renders from the current offline frame up to frameTime and gives each block to the data
// procedure. From 0 to 600 that is blocks of 256, 256 and 88 frames. A time at or before the
// current one renders nothing and succeeds.
VYStatus SoftSynthInstance::SetOfflineTimeTo(SInt32 frameTime) {
    if (VYStatus err = LazyInitialize()) return err;
    int64_t remaining = static_cast<int64_t>(frameTime) - offlineTime;
    if (remaining <= 0) return kErrNone;
    // Both buffers hold 256 frames of two float channels, 256 * 2 * 4 = 2048 bytes, so
    // kSSFramesPerBlock and kSSWorkBufferSize have to change together.
    Ptr render = NewPtr(kSSWorkBufferSize);
    if (!render) return kErrMemFull;
    Ptr work = NewPtr(kSSWorkBufferSize);
    if (!work) {
        DisposePtr(render);
        return kErrMemFull;
    }
    auto* left = reinterpret_cast<float*>(render);
    auto* mixed = reinterpret_cast<float*>(work);
    const int32_t channels = channelCount == 1 ? 1 : 2;
    VYStatus err = kErrNone;
    while (remaining > 0) {
        const auto chunk = static_cast<UInt32>(std::min<int64_t>(remaining, kSSFramesPerBlock));
        // The right channel starts straight after this block's left samples, so it moves closer
        // when the last block is short.
        float* right = left + chunk;
        // AudioBufferList ends in an array of variable length, so aligned bytes sized for two
        // buffers stand in for a plain variable.
        alignas(AudioBufferList) uint8_t listBytes[SonorelBufferListSize(2)] = {};
        auto* list = reinterpret_cast<AudioBufferList*>(listBytes);
        list->mNumberBuffers = 2;
        list->mBuffers[0] = {1, chunk * 4, left};
        list->mBuffers[1] = {1, chunk * 4, right};
        AudioTimeStamp stamp{};
        stamp.mSampleTime = static_cast<Float64>(offlineTime);
        stamp.mFlags = kSonorelTimeStampSampleTimeValid;
        SonorelUnitRenderActionFlags flags = 0;
        if ((err = SonorelUnitRender(unit, &flags, &stamp, 0, chunk, list))) break;
        // The unit may have pointed the buffers at its own memory.
        const auto* l = static_cast<const float*>(list->mBuffers[0].mData);
        const auto* r = static_cast<const float*>(list->mBuffers[1].mData);
        // The clock moves on as soon as the block is rendered, so the block counts even if the
        // data procedure then reports an error. A failed render leaves the clock where it was.
        offlineTime += chunk;
        for (UInt32 i = 0; i < chunk; ++i) {
            mixed[2 * i] = l[i];
            mixed[2 * i + 1] = r[i];
        }
        const UInt32 samples = chunk * static_cast<UInt32>(channels);
        // Mono is the average of the pair, written in place. Frame i is written at i and read from
        // 2i and 2i + 1, so no unread frame is overwritten.
        if (channels == 1)
            for (UInt32 i = 0; i < chunk; ++i) mixed[i] = (mixed[2 * i] + mixed[2 * i + 1]) * 0.5f;
        // In place: sample i is read before anything is written over it.
        auto sampleAt = [&](UInt32 i) {
            // The buffer holds floats and finished integers at the same time, so samples are
            // copied out by bytes and not read through a typed pointer. At 16 bits, sample 3 is
            // read from bytes 12 to 15 and written to bytes 6 and 7.
            float f;
            std::memcpy(&f, work + 4 * static_cast<size_t>(i), sizeof f);
            return static_cast<double>(f);
        };
        UInt32 bytes = 0;
        if (sampleSize == 8) {
            for (UInt32 i = 0; i < samples; ++i) {
                // Samples are signed and cut toward zero: 0.5 gives 64, -1.0 gives -128, and 1.0
                // would be 128 and is held at 127. NaN is replaced by 0 because converting it to
                // an integer is undefined.
                const double v = std::trunc(sampleAt(i) * 128.0);
                const auto b = static_cast<int8_t>(std::isnan(v) ? 0 : std::clamp(v, -128.0, 127.0));
                std::memcpy(work + i, &b, 1);
            }
            bytes = samples;
        } else {
            for (UInt32 i = 0; i < samples; ++i) {
                // The same steps at 16 bits: 0.5 gives 16384 and 1.0 is held at 32767. Samples are
                // stored in the machine's byte order.
                const double v = std::trunc(sampleAt(i) * 32768.0);
                const auto w = static_cast<int16_t>(std::isnan(v) ? 0 : std::clamp(v, -32768.0, 32767.0));
                std::memcpy(work + 2 * static_cast<size_t>(i), &w, 2);
            }
            bytes = samples * 2;
        }
        // The data lies in a buffer that the next block overwrites and the end of this method
        // frees, so the procedure must use or copy it before returning. An error from it ends the
        // rendering and becomes the result. Without a procedure the clock still advances.
        if (offlineProc && (err = offlineProc(work, static_cast<SInt32>(bytes), offlineRefCon))) break;
        remaining -= chunk;
    }
    // Every way out of the loop, errors included, comes through here, so both buffers are freed
    // once.
    DisposePtr(work);
    DisposePtr(render);
    return err;
}

}  // namespace music
