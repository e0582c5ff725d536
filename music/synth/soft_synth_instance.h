// The software synthesizer's instance and its parts. Every instance plays through one DLS music
// synthesizer unit of the host's shared graph manager (host/music/shared_graph.h), made on first use,
// with one music event dispatcher on it; a part is one group (MIDI-style channel) of the unit.
#pragma once

#include <cstdint>
#include <vector>

#include "host/files/file_manager.h"
#include "host/interfaces/audio_unit_types.h"
#include "host/interfaces/music_types.h"
#include "host/music/dls_calls.h"
#include "host/music/music_event_dispatcher.h"

namespace music {

class SoftSynthInstance;

// The instance's own properties (the unit's are in host/interfaces/audio_unit_types.h).
inline constexpr SonorelUnitPropertyID kSSBankFileProperty = 1003;  // an FSSpec, kept by the instance
inline constexpr SonorelUnitPropertyID kSSGraphProperty = 50000;    // kept by the instance, not read
inline constexpr float kSSOfflineVolume = -10.0f;                   // decibels

inline constexpr int32_t kSSInitialParts = 512;
inline constexpr int32_t kSSMaxPartGrowth = 49;
inline constexpr int32_t kSSFramesPerBlock = 256;
inline constexpr size_t kSSWorkBufferSize = 2048;
inline constexpr SInt32 kSSVersion = 0x00020012;

// The controllers of the tune event format the synthesizer translates.
inline constexpr int32_t kSSControllerModulation = 1;
inline constexpr int32_t kSSControllerVolume = 7;
inline constexpr int32_t kSSControllerPan = 10;
inline constexpr int32_t kSSControllerExpression = 11;
inline constexpr int32_t kSSControllerPitchBend = 32;
inline constexpr int32_t kSSControllerTuning = 40;
inline constexpr int32_t kSSControllerSustain = 64;
inline constexpr int32_t kSSControllerReverb = 91;
inline constexpr int32_t kSSControllerMasterVolume = 115;  // 16.16 gain
inline constexpr int32_t kSSControllerPartGain = 256;      // 16.16 gain, 0 to below 4
inline constexpr int32_t kSSMIDIPitchBend = 224;           // the dispatcher's 14-bit bend
inline constexpr int32_t kSSPanCentre = 384;

// The DLS index of an instrument number (-1 for none) with bank factor f (2 with note16, else 1).
int32_t GetExtendedInstrumentNumber(int32_t number, int32_t f);
int32_t ConvertFromExtendedInstrumentNumber(int32_t index, int32_t f);

struct SSPart {
    int32_t instrumentNumber = 0;
    int32_t partIndex = 0;
    SoftSynthInstance* owner = nullptr;
    int32_t noteMode = 1;
    int32_t controllers[256] = {};

    int32_t DlsIndex() const;
    VYStatus SetInstrumentNumber(int32_t number, bool preparation);
    void PlayNote(int32_t pitch, int32_t velocity);
    VYStatus SetController(int32_t controller, int32_t value);
    void ResetControllers();
    DLSInstrumentRef GetDlsInstrument() const;
    void GetName(StringPtr name) const;
    void GetInstrumentAboutInfo(InstrumentAboutInfo* info) const;
};

class SoftSynthInstance {
  public:
    FSSpec bankFile{};             // property 1003
    int32_t useSoundBank = 0;
    const void* graphValue = nullptr;  // property 50000
    Handle sharedGlobals = nullptr;
    VYMusicEventDispatcherRef dispatcher = nullptr;
    std::vector<SSPart> parts;
    ComponentInstance self = nullptr;
    int32_t initialized = 0;
    int32_t offline = 0;
    MusicOfflineDataProcPtr offlineProc = nullptr;
    RefConType offlineRefCon = 0;
    int64_t offlineTime = 0;
    int32_t channelCount = 2;
    double sampleRate = 22050.0;
    int32_t sampleSize = 16;
    SonorelUnit unit = nullptr;
    VYStatus initResult = kErrNone;
    int32_t note16 = 0;
    decltype(&VYMusicEventDispatcher_QueueNote16) queueNote16 = nullptr;
    decltype(&VYMusicEventDispatcher_DoImmediateNote16) immediateNote16 = nullptr;

    ~SoftSynthInstance();
    int32_t BankFactor() const { return note16 ? 2 : 1; }
    VYStatus LazyInitialize();
    void CheckNote16Support();
    // Initializes, then the part at `index`, growing the parts by at most kSSMaxPartGrowth.
    VYStatus GetPartByIndex(int32_t index, SSPart** part);
    VYStatus SetMasterVolume(Fixed gain);
    VYStatus SetOfflineTimeTo(SInt32 frameTime);
    // A controller event: immediate at the offline time when offline, else queued.
    void SendController(int32_t group, int32_t controller, float value, bool alwaysQueued = false);

  private:
    void AddParts(int32_t count);
};

// Test hook: called at the start of every routine inside the status guard (so a test can make one
// raise).
void SetSoftSynthRoutineHookForTests(void (*hook)());
void SoftSynthRoutineHook();

}  // namespace music
