// The host's DLS music synthesizer, the audio unit 'aumu' 'dls ' (manufacturer kVistrelManufacturer),
// over the voice engine of fluid_engine.h. Registered by VYRegisterHostMusicUnits.
//
// Groups. Group scope (kSonorelUnitScopeGroup) element g is part g, a MIDI-style channel, up to
// kVYSynthMaxGroups; the engine holds 256 channels a synthesizer, so the unit keeps one library
// synthesizer per block of 256 groups, made when a group of the block is first addressed (on the
// client thread that addresses it), their outputs summed.
//
// Rendering: output element 0, the engine's non-interleaved float in one or two channels (one: the
// mean of both) at the output format's rate (property 2 sets it while uninitialized; 44100 Hz at
// first), any frame count up to the maximum frames; the events due in the render are applied at
// their frames (the engine's own blocks are 64 frames); nothing is allocated and no lock is taken.
//
// Instruments are addressed by a DLS instrument index with the note16 factor f (2 while the debug key
// "music" "note16" is on, its default; 1 when it is off; read at Initialize): first the user
// collection's instruments at the index their locale (program a, bank b) gives, b x 128f + a (a locale
// with a >= 128f has no index); then the bank: 128f <= i < 256f the percussion kit i - 128f, else
// program i mod 32768f of bank-select number i / 32768f (the bank word's MSB), a remainder of 128 or
// more naming no bank instrument. The bank is the file of property kVYMusicDevicePropertyBankFile, else
// the built-in bank: the file the user default "music.bank" names, else
// /usr/share/sounds/sf2/FluidR3_GM.sf2, loaded once per process. A bank that fails to load leaves the
// unit its user collection only, and MusicDevicePrepareInstrument of a bank index answers the
// load's status.
//
// Properties (global scope): 2 the sample rate (Float64); 1992 (element = index) the instrument's
// 32-bit reference for the DLS calls (dls_calls.h), -10873 for none; 1993 the reference of the unit's
// user collection, the DLS calls' collection the unit owns (each change it publishes replaces the user
// collection); 1996 the preparation flag
// (stored); 1997 deferred work (frees the user collections no render can reach any more, on the
// calling thread); 1999 after an instrument change (accepted); the bank's instrument list: 1000 the
// count (element 0), 1998 the instrument number of instrument i (the music architecture's number of its
// index), 1004 a name reference for i, 1001 instrument i's name (its property size is the name's
// length); 'vydr' the events dropped on a full queue.
//
// Parameters: global 0 tuning in cents (-2400 to 2400, tuning the voices started after it), 1 volume
// in dB (-96 to 12, applied after the engine); group scope: the MIDI controllers 6, 38, 100 and 101,
// and 256 the group's gain (0 to 4; played as an attenuation of the group's voices, at most 1).
// Reset in group scope stops every voice of the group at once and resets its controllers (its
// instrument is kept).
#pragma once

#include <cstdint>

#include "host/core/types.h"
#include "host/interfaces/audio_unit_types.h"
#include "host/music/bank_model.h"

inline constexpr UInt32 kVYSynthMaxGroups = 4096;
inline constexpr UInt32 kVYSynthPolyphony = 256;
// The bank file of a unit (a NUL-terminated path; empty for the built-in bank), set while
// uninitialized.
inline constexpr SonorelUnitPropertyID kVYMusicDevicePropertyBankFile = FourCC("vybf");
// The latency of queued events (the software synthesizer's description reports it).
inline constexpr UInt32 kVYMusicEventLatencyMicroseconds = 11609;
inline constexpr const char* kVYDefaultBankPath = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
// The capacity of a unit's event queue.
inline constexpr UInt32 kVYMusicEventQueueSize = 4096;
// The events renders have taken off the queue, applied or (queued before an EmptyQueue) dropped
// (UInt32, read only); with the dropped count ('vydr') it accounts for every event posted.
inline constexpr SonorelUnitPropertyID kVYMusicDevicePropertyTakenEvents = FourCC("vyap");

// Registers the music units once; VistrelInitialize calls it.
VYStatus VYRegisterHostMusicUnits();
VYStatus DLSSynthUnitEntry(ComponentParameters* params, void* storage);

// Whether the host offers the software synthesizer the 16-bit note entry points (the debug key
// "music" "note16", on by default).
bool VYMusicNote16Supported();

// The built-in bank (see above), loaded once; null with the status when it is missing.
VYStatus VYBuiltInBank(VYBankRef* out);

// Replaces the unit's user collection (a new generation; the old one is freed by deferred work once
// no render can reach it). Null empties it.
VYStatus VYMusicDeviceSetUserCollection(SonorelUnit unit, VYBankRef collection);

// An event of the dispatcher (music_event_dispatcher.h).
struct VYMusicEvent {
    enum Kind : uint8_t { kNote, kController, kGroupGain, kGroupReset };
    Kind kind = kNote;
    bool immediate = false;
    uint8_t velocity = 0;
    bool pitch16 = false;
    uint16_t pitch = 0;
    uint32_t group = 0;
    uint32_t index = 0;       // notes: the DLS instrument index
    uint32_t controller = 0;  // controllers: the number (224 the pitch bend)
    float value = 0;
    double time = 0;      // queued: the unit's sample time it lands at; immediate: the frame offset
    uint32_t epoch = 0;   // queued: the queue's epoch when it was posted
    uint64_t order = 0;   // posting order
};

// The unit behind a component instance, for the dispatcher; null for any other instance.
class VYSynthUnit {
  public:
    virtual ~VYSynthUnit() = default;
    // Any thread. kErrQueueFull (counted) when the queue is full; kErrParam past the groups.
    virtual VYStatus Post(VYMusicEvent event) = 0;
    // Drops the queued events not yet rendered (not the immediate ones).
    virtual void EmptyQueue() = 0;
    virtual uint32_t QueueEpoch() const = 0;
    virtual double SampleRate() const = 0;
    virtual uint32_t DroppedEvents() const = 0;
};
VYSynthUnit* VYSynthUnitFromInstance(SonorelUnit unit);
