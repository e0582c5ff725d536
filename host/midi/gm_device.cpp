/*
 * Translates music-component calls on 16 parts into short MIDI messages and passes them to an
 * installed procedure. Each part call first goes through WithPart, which checks the instance and
 * the 1-based index, and then through Send, directly or by way of Controller. The part's stored
 * channel supplies the low four bits of every status byte, so a change of channel or instrument
 * affects the messages that follow. Until GMSetMIDIProc installs a procedure, the calls still
 * update the parts and succeed, but nothing is sent.
 */
#include "host/midi/gm_device.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/midi_types.h"
#include "host/interfaces/music_glue.h"

namespace {

constexpr UInt32 kGMDescriptionFlags = 0x2 | 0x80 | 0x4000;
// Bit n stands for channel n + 1: 0xFDFF has only bit 9 clear, and 0x0200 has only bit 9 set,
// which is channel 10.
constexpr UInt32 kGMChannelMask = 0xFDFF, kGMDrumChannelMask = 0x0200;
constexpr SInt32 kGMDrumChannel = 10;
// Drum kits have their own number range of 128 values, directly above the melodic numbers that end
// at 16384.
constexpr SInt32 kKitBase = 16385, kKitLast = 16512;
// The controllers of tune events the device turns into MIDI in their own way.
constexpr SInt32 kPan = 10, kPitchBend = 32, kTuning = 40, kSustain = 64;

struct GMPart {
    SInt32 channel = 0;  // 1-16
    SInt32 instrument = 0;
};

struct GMDeviceInstance {
    ComponentInstance self = nullptr;
    MusicMIDISendProcPtr proc = nullptr;
    RefConType refCon = 0;
    // Part 1 is at index 0. The last element is the drum part.
    GMPart parts[kVYGMDevicePartCount];
};

// Builds one packet per message and returns the procedure's status. The bytes are copied without a
// length check, so a message must fit the packet's data; the callers here pass two or three bytes.
VYStatus Send(GMDeviceInstance& g, std::initializer_list<uint8_t> bytes) {
    if (!g.proc) return kErrNone;
    MusicMIDIPacket p{};
    p.length = static_cast<UInt16>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), p.data);
    return g.proc(g.self, g.refCon, &p);
}

// The value is held to 0-127 because a data byte with its top bit set would be read as a status
// byte. The controller number is not held, so callers must pass one in that range.
VYStatus Controller(GMDeviceInstance& g, const GMPart& part, int number, int value) {
    return Send(g, {static_cast<uint8_t>(0xB0 | (part.channel - 1)), static_cast<uint8_t>(number),
                    static_cast<uint8_t>(std::clamp(value, 0, 127))});
}

VYStatus WithPart(GMDeviceInstance* g, SInt32 part, GMPart** out) {
    if (!g) return -1;
    if (part < 1 || part > kVYGMDevicePartCount) return kErrMusicBadPartIndex;
    *out = &g->parts[part - 1];
    return kErrNone;
}

VYStatus GMOpen(GMDeviceInstance*, ComponentInstance self) {
    GMDeviceInstance* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    SInt32 part = 0;
    // Gives the set bits of the mask to parts in order: parts 1-9 get channels 1-9, and parts
    // 10-15 get channels 11-16 because channel 10 is skipped. The mask must have one bit for each
    // melodic part, or this loop would leave parts without a channel or run past them.
    for (SInt32 channel = 1; channel <= 16; ++channel)
        if (kGMChannelMask & (1u << (channel - 1))) g->parts[part++].channel = channel;
    g->parts[kVYGMDevicePartCount - 1].channel = kGMDrumChannel;
    return kErrNone;
}

VYStatus GMClose(GMDeviceInstance* g, ComponentInstance self) {
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus GMGetDescription(GMDeviceInstance* g, SynthesizerDescription* description) {
    if (!g) return -1;
    if (!description) return kErrParam;
    uint8_t* d = description->bytes;
    std::memset(d, 0, kSynthesizerDescriptionSize);
    StoreBE32(d + kSDSynthesizerType, kVYGMDeviceSubType);
    static const char kName[] = "General MIDI";
    // The name is a length byte followed by characters without the closing zero, hence the size
    // less one.
    d[kSDName] = sizeof kName - 1;
    std::memcpy(d + kSDName + 1, kName, sizeof kName - 1);
    SetStoredWord(d, kSDFlags, static_cast<int32_t>(kGMDescriptionFlags));
    SetStoredWord(d, kSDVoiceCount, 24);
    SetStoredWord(d, kSDPartCount, kVYGMDevicePartCount - 1);
    SetStoredWord(d, kSDInstrumentCount, 128);
    SetStoredWord(d, kSDChannelMask, static_cast<int32_t>(kGMChannelMask));
    SetStoredWord(d, kSDDrumPartCount, 1);
    SetStoredWord(d, kSDDrumCount, kKitLast - kKitBase + 1);
    SetStoredWord(d, kSDDrumChannelMask, static_cast<int32_t>(kGMDrumChannelMask));
    // Sets every bit of two consecutive bitmaps of kSDBitmapWords words each, marking all entries
    // present.
    for (size_t w = 0; w < 2 * kSDBitmapWords; ++w) StoreBE32(d + kSDInstrumentBitmap + 4 * w, 0xFFFFFFFF);
    return kErrNone;
}

// Polyphony is reported as 16 once an instrument has been chosen and 0 before that; it is not
// tracked per note. Either output may be null.
VYStatus GMGetPart(GMDeviceInstance* g, SInt32 index, SInt32* midiChannel, SInt32* polyphony) {
    GMPart* part = nullptr;
    if (VYStatus err = WithPart(g, index, &part)) return err;
    if (midiChannel) *midiChannel = part->channel;
    if (polyphony) *polyphony = part->instrument > 0 ? 16 : 0;
    return kErrNone;
}

// The polyphony argument is ignored. Nothing is sent here, so notes already sounding on the old
// channel are not stopped by the change.
VYStatus GMSetPart(GMDeviceInstance* g, SInt32 index, SInt32 midiChannel, SInt32) {
    GMPart* part = nullptr;
    if (VYStatus err = WithPart(g, index, &part)) return err;
    if (midiChannel < 1 || midiChannel > 16) return kErrParam;
    part->channel = midiChannel;
    return kErrNone;
}

VYStatus GMSetPartInstrumentNumber(GMDeviceInstance* g, SInt32 index, SInt32 number) {
    GMPart* part = nullptr;
    if (VYStatus err = WithPart(g, index, &part)) return err;
    SInt32 bank = 0, program = 0;
    // A kit number moves the part to channel 10 before any message is built, so the bank and
    // program below already go there. Kit 16385 is program 0, in bank 0.
    if (number >= kKitBase && number <= kKitLast) {
        part->channel = kGMDrumChannel;
        program = number - kKitBase;
    } else if (number >= 1 && number <= 16384) {
        // Numbers count from 1 while banks and programs count from 0, with 128 programs to a bank:
        // 1 gives bank 0 program 0, 129 gives bank 1 program 0, and 16384 gives bank 127 program
        // 127.
        bank = (number - 1) / 128;
        program = (number - 1) % 128;
    } else {
        return kErrMusicBadInstrument;
    }
    // Recorded before sending, so the part keeps the new number even if a message below fails.
    part->instrument = number;
    const auto status = static_cast<uint8_t>(part->channel - 1);
    // The bank select (controllers 0 and 32) has to come before the program change, because a
    // receiver applies the bank at the next program change.
    for (const auto& [c, v] : {std::pair{0, bank}, std::pair{32, 0}})
        if (VYStatus err = Controller(*g, *part, c, v)) return err;
    if (VYStatus err = Send(*g, {static_cast<uint8_t>(0xC0 | status), static_cast<uint8_t>(program)})) return err;
    // The pitch-bend range (registered parameter 0) to 12 semitones, as the synthesizer sets its parts.
    for (const auto& [c, v] : {std::pair{101, 0}, std::pair{100, 0}, std::pair{6, 12}, std::pair{38, 0}})
        if (VYStatus err = Controller(*g, *part, c, v)) return err;
    return kErrNone;
}

VYStatus GMPlayNote(GMDeviceInstance* g, SInt32 index, SInt32 pitch, SInt32 velocity) {
    GMPart* part = nullptr;
    if (VYStatus err = WithPart(g, index, &part)) return err;
    // In 8.8 form the high part is the note and the low byte a fraction, and adding 128 rounds it:
    // 15488 is 60.5 and gives 61, while 15460 gives 60. Values up to 127 are taken as plain note
    // numbers.
    if (pitch > 127) pitch = (pitch + 128) >> 8;  // an 8.8 pitch: its nearest note
    // Note-off has no message of its own: velocity 0 goes out as a note-on with velocity 0, which
    // MIDI defines as a note-off.
    return Send(*g, {static_cast<uint8_t>(0x90 | (part->channel - 1)), static_cast<uint8_t>(std::clamp(pitch, 0, 127)),
                     static_cast<uint8_t>(std::clamp(velocity, 0, 127))});
}

VYStatus GMSetPartController(GMDeviceInstance* g, SInt32 index, SInt32 controller, SInt32 value) {
    GMPart* part = nullptr;
    if (VYStatus err = WithPart(g, index, &part)) return err;
    switch (controller) {
        case kPan: {
            // Two scales are accepted. Up to 2303 the value runs from 256 (left) to 512 (right),
            // so 384 gives 64; above that, it is a scale up to 32767, where 16384 becomes 128 +
            // 256 = 384 and also gives 64. The clamp in Controller turns the 128 that 512 yields
            // into 127.
            const int32_t p = value <= 2303 ? value : (value >> 7) + 256;
            return Controller(*g, *part, kPan, (p - 256) >> 1);
        }
        case kPitchBend: {
            // The low 16 bits are a signed 8.8 count of semitones, and 100 / 256 is 0.390625 cents
            // per step.
            const double cents = static_cast<int16_t>(value & 0xFFFF) * 0.390625;
            const double r = cents < -1200 ? -1.0 : cents > 1200 ? 1.0 : cents / 1200.0;
            // Centre is 8192 and the ends are 1 and 16383. One semitone, 256, is 100 cents: 8191 /
            // 12 + 8192 is cut to 8874, which is sent low seven bits first as 42, 69.
            const int32_t bend = static_cast<int32_t>(r * 8191 + 8192);
            return Send(*g, {static_cast<uint8_t>(0xE0 | (part->channel - 1)), static_cast<uint8_t>(bend & 0x7F),
                             static_cast<uint8_t>((bend >> 7) & 0x7F)});
        }
        case kTuning: {
            // The value is in 1/256 semitone steps, so 256 is 100 cents.
            const double cents = value * 0.390625;
            int32_t s = static_cast<int32_t>(cents * 0.01);
            const double rem = cents - 100.0 * s;
            int32_t t = static_cast<int32_t>(rem * 0.63);
            if (t > 127) t -= 64, s += 1;
            if (t < 0) t += 64, s -= 1;
            // Controller 101 stays at 0 for both parameters, so only 100 is sent again between the
            // two values, and each controller 6 applies to the parameter selected just before it.
            for (const auto& [c, v] : {std::pair{101, 0}, std::pair{100, 2}, std::pair{6, s + 64},
                                       std::pair{100, 1}, std::pair{6, t}})
                if (VYStatus err = Controller(*g, *part, c, v)) return err;
            return kErrNone;
        }
        // Any positive value becomes 64, the lowest value MIDI reads as pedal down.
        case kSustain: return Controller(*g, *part, kSustain, value > 0 ? 64 : 0);
        default:
            // Other controllers arrive as 8.8 values, so 32512 is sent as 127. Numbers 10, 32, 40
            // and 64 never get here because the cases above take them.
            if (controller >= 0 && controller <= 127) return Controller(*g, *part, controller, value >> 8);
            return kErrNone;  // not a MIDI controller: nothing is sent
    }
}

VYStatus GMResetPart(GMDeviceInstance* g, SInt32 index) {
    GMPart* part = nullptr;
    if (VYStatus err = WithPart(g, index, &part)) return err;
    if (VYStatus err = Controller(*g, *part, 123, 0)) return err;  // all notes off
    return Controller(*g, *part, 121, 0);                           // reset all controllers
}

// The General MIDI number is tried first and the instrument number second; either counts only if
// it is in 1-128 or the kit range. With no match the number is set to 0, the fit to -1, and an
// error is returned.
VYStatus GMFindTone(GMDeviceInstance* g, const ToneDescription* tone, SInt32* number, SInt32* fit) {
    if (!g) return -1;
    if (!tone) return kErrParam;
    const SInt32 gm = StoredWord(tone->bytes, kTDGMNumber);
    const SInt32 instrument = StoredWord(tone->bytes, kTDInstrumentNumber);
    auto known = [](SInt32 n) { return (n >= 1 && n <= 128) || (n >= kKitBase && n <= kKitLast); };
    const SInt32 found = known(gm) ? gm : known(instrument) ? instrument : 0;
    if (number) *number = found;
    if (fit) *fit = found ? 0 : -1;
    return found ? kErrNone : kErrMusicBadInstrument;
}

// A null procedure is allowed and turns sending off. The reference value is handed back unchanged
// on each call of the procedure.
VYStatus GMSetMIDIProc(GMDeviceInstance* g, MusicMIDISendProcPtr proc, RefConType refCon) {
    if (!g) return -1;
    g->proc = proc;
    g->refCon = refCon;
    return kErrNone;
}

VYStatus GMGetMIDIProc(GMDeviceInstance* g, MusicMIDISendProcPtr* proc, RefConType* refCon) {
    if (!g) return -1;
    if (proc) *proc = g->proc;
    if (refCon) *refCon = g->refCon;
    return kErrNone;
}

VYStatus GMGetDeviceConnection(GMDeviceInstance* g, SInt32, SInt32* id1, SInt32* id2) {
    if (!g) return -1;
    if (id1) *id1 = 0;
    if (id2) *id2 = 0;
    return kErrNone;
}

// This call and the next two have nothing to do for this device; they only report whether the
// instance exists.
VYStatus GMUseDeviceConnection(GMDeviceInstance* g, SInt32, SInt32) { return g ? kErrNone : -1; }
VYStatus GMTask(GMDeviceInstance* g) { return g ? kErrNone : -1; }
VYStatus GMSetProperty(GMDeviceInstance* g, UInt32, UInt32, UInt32, const void*, UInt32) {
    return g ? kErrNone : -1;
}

// clang-format off
constexpr SelectorEntry kGMSelectors[] = {
    CANDO,
    ROW(ComponentClose, GMClose),
    ROW(ComponentOpen, GMOpen),
    ROW(MusicGetDescription, GMGetDescription),
    ROW(MusicGetPart, GMGetPart),
    ROW(MusicSetPart, GMSetPart),
    ROW(MusicSetPartInstrumentNumber, GMSetPartInstrumentNumber),
    ROW(MusicFindTone, GMFindTone),
    ROW(MusicPlayNote, GMPlayNote),
    ROW(MusicResetPart, GMResetPart),
    ROW(MusicSetPartController, GMSetPartController),
    ROW(MusicGetMIDIProc, GMGetMIDIProc),
    ROW(MusicSetMIDIProc, GMSetMIDIProc),
    ROW(MusicGetDeviceConnection, GMGetDeviceConnection),
    ROW(MusicUseDeviceConnection, GMUseDeviceConnection),
    ROW(MusicTask, GMTask),
    ROW(MusicSetProperty, GMSetProperty),
};
// clang-format on
constexpr SelectorRange kGMRanges[] = {{0x36, kSelectorRefuse}};
constexpr SelectorTable kGMTable{kGMSelectors, 3, kGMRanges};

VYStatus GMDeviceEntry(ComponentParameters* params, void* storage) { return DispatchFromTable<kGMTable>(params, storage); }

}  // namespace

VYStatus VYRegisterGMDevice() {
    ComponentRegistration r{};
    r.description = {FourCC("musi"), kVYGMDeviceSubType, kVistrelManufacturer, 0, 0};
    r.entry = GMDeviceEntry;
    r.name = "General MIDI";
    r.info = "Plays General MIDI out of a MIDI port";
    r.version = 0x00010000;
    r.sourceFolder = "host/midi";
    VYStatus err = kErrNone;
    if (!RegisterComponentWithEntry(r, &err)) return err;
    return kErrNone;
}
