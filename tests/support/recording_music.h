// A recording music component ('musi', any subtype, manufacturer 'test'): it logs every call made on
// it with its arguments, answers what a test sets, and describes itself and its instruments as the
// test sets. Parts report the polyphony last set on them (0 while free).
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "host/components/components.h"
#include "host/interfaces/music_types.h"

namespace vistrel::test {

struct RecordingMusicSetup {
    OSType type = 0;
    uint32_t flags = 0;
    int32_t partCount = 16;
    int32_t drumPartCount = 0;
    uint32_t channelMask = 0xFFFF;
    uint32_t drumChannelMask = 0x0200;
    std::string name = "Recording";
    // The synthesizer latency its description reports, in microseconds.
    int32_t latency = 0;
    // The instruments reported through properties 1000 (count), 1998 (numbers), 1004 and 1001 (names;
    // an empty name answers property 1001 with an error).
    std::vector<int32_t> instruments;
    std::vector<std::string> instrumentNames;
};

struct RecordedCall {
    OSType type;
    std::string text;  // "SetPart 1 1 2": the call's name, then its arguments in decimal
};

// What a call answers: set by the test (0 when none is set).
using RecordingAnswer =
    std::function<VYStatus(OSType type, const std::string& call, const std::vector<int32_t>& args)>;

class RecordingMusic {
  public:
    // Registers the component for setup.type (once per type; a later call replaces the setup and frees
    // every part).
    static Component Register(const RecordingMusicSetup& setup);
    static void SetAnswer(RecordingAnswer answer);
    // The calls on parts and instruments made since the last Clear, in order (of one type, or all).
    static std::vector<std::string> Calls(OSType type = 0);
    static void Clear();
};

}  // namespace vistrel::test
