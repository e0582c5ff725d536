// The sound channel's instance record and the routines its settings (sg_sound.cpp) and its recording
// engine (sg_sound_record.cpp) share.
//
// Threads: the caller's thread runs every selector. While a recording runs, the driver's I/O thread (or
// the thread stepping a hand-stepped driver) runs the interrupt and completion routines, and the timer
// thread the deferred tasks. What they hand over (buffer states, countdowns, play positions, the
// completion count and span, the pending flags, the bytes written at interrupt time, the stop flag) are
// atomics: a buffer marked full with release is read whole by the side that acquires the mark.
// Everything else is set before the driver starts and read after stopSound, which waits for both.
#pragma once

#include <atomic>
#include <cstdint>

#include "host/components/components.h"
#include "host/dialogs/dialogs.h"
#include "host/interfaces/seqgrab_types.h"
#include "host/memory/memory.h"
#include "host/sound/compression_info.h"
#include "host/sound/sound_input.h"
#include "host/sound/sound_manager.h"
#include "host/threads/time.h"
#include "host/timebase/timebase.h"

// Frames to bytes of one format. Mode 0: bytes = frames; above 0: a shift; -1: whole packets.
struct SGSoundScaling {
    SInt16 mode = 0;
    CompressionInfo info{};
};
UInt64 SGSoundFramesToBytes(const SGSoundScaling& s, UInt64 frames);
UInt64 SGSoundBytesToFrames(const SGSoundScaling& s, UInt64 bytes);

inline constexpr UInt16 kSGSoundBufferRecording = 1;
inline constexpr UInt16 kSGSoundBufferFull = 2;

struct SoundChannelRecord {
    ComponentInstance self = nullptr;
    ComponentInstance own = nullptr;
    SeqGrabComponent grabber = nullptr;
    int32_t usage = 0;
    TimeBase grabberTimeBase = nullptr;
    uint8_t previewing = 0, recording = 0;
    uint8_t preparedForPreview = 0, preparedForRecord = 0;
    uint8_t requestPreview = 0, requestRecord = 0;
    std::atomic<uint8_t> paused{0};
    uint8_t recordStarted = 0;
    std::atomic<uint8_t> deviceRecording{0};
    uint8_t hardwarePlayThru = 0;
    uint8_t needsNonContinuous = 0;
    uint8_t soundRunning = 0;
    uint8_t newSoundManager = 0;
    uint8_t softwareCompression = 0;
    int16_t playFlags = 0;
    int16_t volume = 0;
    SInt32 device = 0;
    int32_t chunkSize = 1;
    int16_t inputSize = 0, inputChannels = 0;
    OSType outputType = 0, inputType = 0;
    SGSoundScaling inputScaling, outputScaling;
    int16_t outputSize = 0, outputChannels = 0;
    UInt32 inputRate = 0, measuredRate = 0, outputRate = 0;

    // The recording engine.
    SoundConverter converter = nullptr;
    UInt32 converterInputFrames = 0;
    std::atomic<UInt64> spanStart{0}, spanEnd{0};
    UInt64 spanTotal = 0;
    std::atomic<int32_t> completionCount{0};
    UInt32 deviceBufferBytes = 0;
    SPB* block1 = nullptr;
    SPB* block2 = nullptr;
    DeferredTask task1{}, task2{};
    SndChannelPtr playChannel = nullptr;
    SndCommand command1{}, command2{};
    SndScheduledSoundHeader* header1 = nullptr;
    SndScheduledSoundHeader* header2 = nullptr;
    Handle buffer1 = nullptr, buffer2 = nullptr;
    Handle output1 = nullptr, output2 = nullptr;
    std::atomic<int16_t> countdown1{0}, countdown2{0};
    int16_t countdownStart = 1;
    std::atomic<uint16_t> state1{0}, state2{0};
    std::atomic<Ptr> playPosition1{nullptr}, playPosition2{nullptr};
    int32_t bufferBytes = 0, bufferFrames = 0, bufferPackets = 0;
    int32_t convertedBufferBytes = 0;
    std::atomic<UInt64> bytesWritten{0};
    int32_t partialBytes = 0;
    int32_t extraHeaderSpace = 0;
    std::atomic<int32_t> convertedBytes1{0}, convertedBytes2{0};
    std::atomic<uint8_t> pending1{0}, pending2{0};
    std::atomic<uint8_t> softwarePlayThruActive{0};
    std::atomic<uint8_t> stopping{0};  // the completions restart nothing (stopSound's detaching)
    std::atomic<VYStatus> interruptWriteError{0};

    int16_t currentPlayThru = -1;
    uint8_t levelMeterOn = 0;
    uint8_t writeAtInterrupt = 0;
    int16_t savedPlayThru = 0;
    int16_t savedSource = -1;
    int32_t refCon = 0;
    uint8_t reservedPending = 0;
    wide reservedOffset{};
    SGOutput reservedOutput = nullptr;
    uint8_t soundOutputRequested = 0;
    uint8_t formatConversion = 0;
    Handle additionalRates = nullptr;
    Handle codecSettings = nullptr;
    ComponentInstance soundClock = nullptr;
    TimeBase channelTimeBase = nullptr;

    // The channel's pane in the settings dialog (sg_sound_panel.cpp).
    int16_t panelItemOffset = 0;
    int16_t meterChannels = -1;    // the rows drawn last; -1 forces a full redraw
    UInt32 peakTimes[2] = {0, 0};  // tick count a channel reached the red zone; 0: below it
    uint8_t savedLevelMeter = 0;   // the level-meter flag at install
    Handle lastSettingsText = nullptr;  // the summary last given to the grabber
    DialogRef panelDialog = nullptr;    // the dialog the pane is installed in (for the sliders' actions)
    int meterLit[2] = {0, 0};           // the segments lit at the last reading, for redrawing the dialog
};

// The level meter: segments lit for a level (0 to 255) with the red zone's hold, from the tick count
// `now` (the peak time is the record's), and the drawing of one or two rows of twelve segments in `box`
// of the current port (full: the frames too).
inline constexpr int kSGSoundMeterSegments = 12;
int SGSoundMeterLit(int16_t level, UInt32* peakTime, UInt32 now);
void SGSoundDrawMeter(const Rect& box, int rows, const int lit[2], bool full);
// Reads the device's levels and draws the meter into item +6 of the pane's dialog.
void SGSoundUpdateLevel(SoundChannelRecord* r, DialogRef dialog, int16_t itemOffset, bool full);
// The settings summary: eleven entries at most from the host's 'STR#' -19093 (null on failure).
VYStatus SGSGetSettingsAsText(SoundChannelRecord* r, Handle* text);
// Appends the pattern with its first "^0" replaced by `substitute` (when given), then a blank or (cr) a
// carriage return.
VYStatus SGSSubstituteAndAppend(ConstStringPtr pattern, ConstStringPtr substitute, Handle text, bool cr);

// The pane's selectors (sg_sound_panel.cpp).
VYStatus SoundPanelGetDitl(SoundChannelRecord* r, Handle* ditl);
VYStatus SoundPanelInstall(SoundChannelRecord* r, SGChannel channel, DialogRef dialog, int16_t itemOffset);
VYStatus SoundPanelEvent(SoundChannelRecord* r, SGChannel channel, DialogRef dialog, int16_t itemOffset,
                         EventRecord* event, int16_t* itemHit, Boolean* handled);
VYStatus SoundPanelItem(SoundChannelRecord* r, SGChannel channel, DialogRef dialog, int16_t itemOffset,
                        int16_t item);
VYStatus SoundPanelRemove(SoundChannelRecord* r, SGChannel channel, DialogRef dialog, int16_t itemOffset);
VYStatus SoundPanelGetSettings(SoundChannelRecord* r, SGChannel channel, UserData* settings, int32_t flags);
VYStatus SoundPanelSetSettings(SoundChannelRecord* r, SGChannel channel, UserData settings, int32_t flags);
extern const ComponentResourceSpec kSGSoundPanelResources[3];
// A closing channel is forgotten as the installed pane.
void SGSoundPanelClosed(SoundChannelRecord* r);

// Settings shared with the engine (sg_sound.cpp).
bool SGSoundIsDeviceConnected(SInt32 device, bool restore);
VYStatus SGSoundGetHardwareSettings(SoundChannelRecord* r);
OSType SGSoundLinearType(OSType type, int16_t size);
// The status of a component call whose result may carry a value.
VYStatus SGSoundJamVolume(SoundChannelRecord* r);
int16_t SGSoundPlayThruLevel(int16_t volume);

// The engine (sg_sound_record.cpp).
VYStatus SoundPrepare(SoundChannelRecord* r, Boolean preview, Boolean record);
VYStatus SoundRelease(SoundChannelRecord* r);
VYStatus SoundStartPreview(SoundChannelRecord* r);
VYStatus SoundStartRecord(SoundChannelRecord* r);
VYStatus SoundIdle(SoundChannelRecord* r);
VYStatus SoundStop(SoundChannelRecord* r);
VYStatus SoundPause(SoundChannelRecord* r, uint8_t pause);
VYStatus SoundWriteSamples(SoundChannelRecord* r, Movie movie, Handle dataRef);
void SGSoundStopSound(SoundChannelRecord* r);
void SGSoundDisposeStuff(SoundChannelRecord* r);
