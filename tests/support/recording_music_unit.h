// A music device unit 'aumu' 'tdls' that logs everything it is sent: properties, parameters, resets,
// instrument preparations, renders and the music event dispatcher's notes and controllers, one line a
// call, so that a test can say exactly what a client sends. Put in the DLS synthesizer's place with
// RecordingMusicUnitScope (the shared graph manager's debug key "music" "synthUnit").
//
// It owns a real DLS collection (property 1993, the host's DLS calls) whose published generations it
// keeps; property 1992 answers the references of that collection's instruments by their locale's
// index (b x 128f + a). Renders fill both channels from the signal a test sets (silence by default).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/core/status.h"
#include "host/interfaces/audio_unit_types.h"
#include "host/music/bank_model.h"

inline constexpr OSType kRecordingMusicUnitSubType = FourCC("tdls");

// The log lines:
//   "prop ID = VALUE"               global property (32-bit value, or the rate, or the bank path)
//   "param ID scope S el E = V"     a parameter
//   "reset scope S el E"
//   "prepare INDEX"
//   "init RATE"
//   "note INDEX g G p PITCH v VELOCITY now@OFFSET" or "... queued" (PITCH16 "p16 ")
//   "ctl g G C = V now@OFFSET" or "... queued"
//   "empty"
struct RecordingMusicUnitLog {
    std::vector<std::string> lines;
    VYBankRef published;  // the collection's last generation
    int note16Factor = 1;
};

// While alive: the graph manager makes recording units; the last one made logs into Log().
class RecordingMusicUnitScope {
  public:
    RecordingMusicUnitScope();
    ~RecordingMusicUnitScope();
    RecordingMusicUnitScope(const RecordingMusicUnitScope&) = delete;
    RecordingMusicUnitScope& operator=(const RecordingMusicUnitScope&) = delete;

    // The lines so far (and clears them when `clear`).
    std::vector<std::string> Lines(bool clear = true);
    // The renders ("render FRAMES at SAMPLETIME"), apart from the other lines since the device's own
    // thread renders a real-time unit (and clears them when `clear`).
    std::vector<std::string> Renders(bool clear = true);
    // Only the lines that start with one of the prefixes.
    std::vector<std::string> LinesStarting(std::initializer_list<const char*> prefixes, bool clear = true);
    VYBankRef Published();
    // The status MusicDevicePrepareInstrument answers (0 by default).
    void SetPrepareStatus(VYStatus status);
    // The signal renders produce: value of channel c at sample time t.
    void SetSignal(std::function<float(int channel, double sampleTime)> signal);
};

VYStatus RegisterRecordingMusicUnit();
