// A scripted sequence-grabber channel ('sgch'/'tchn') for the grabber's tests. It answers its info
// bits, data rate and preferred clock from its script, logs every grabber call it receives (by
// name), adds the chunks queued for it at its idle calls (sizes, times and write types as given,
// through SGAddExtendedMovieData on its grabber) and, in SGWriteSamples, builds a 'vide' track of
// 'raw ' frames from its frame references. Tests set the script through State().
#pragma once

#include <string>
#include <vector>

#include "host/components/components.h"
#include "host/interfaces/seqgrab_types.h"

inline constexpr OSType kSGTestChannelSubType = FourCC("tchn");

struct SGTestChunk {
    int32_t size;
    TimeValue time;
    int16_t writeType = 0;  // 0 append, 1 reserve, 2 fill (at the last reserved offset)
    uint8_t fill = 0;       // the byte the data holds (each byte is fill + its index)
};

struct SGTestChannelState {
    // Script.
    int32_t info = 0;
    int32_t dataRate = 100000;
    bool answersClock = false;       // SGChannelGetPreferredClock answers (with `clock`)
    ComponentInstance clock = nullptr;
    VYStatus failPrepare = 0, failIdle = 0, failStartRecord = 0;
    std::vector<std::vector<SGTestChunk>> idleChunks;  // what each recording idle adds, in turn
    int16_t width = 64, height = 64;  // the track's 'raw ' frames (24-bit)
    TimeValue lastDuration = 20;      // the last frame's duration (channel time scale 600)
    // What happened.
    SeqGrabComponent grabber = nullptr;
    std::vector<std::string> calls;
    std::vector<SGExtendedFrameInfo> references;  // read back in SGWriteSamples
    std::vector<TimeValue> durations;
    std::vector<VYStatus> addResults;  // status of each chunk added
    size_t idles = 0;
    wide lastReserved{};
    bool recording = false;
};

// Registers the channel component for the life of the object.
struct RegisteredSGTestChannel {
    RegisteredSGTestChannel();
    ~RegisteredSGTestChannel();
    RegisteredSGTestChannel(const RegisteredSGTestChannel&) = delete;
    RegisteredSGTestChannel& operator=(const RegisteredSGTestChannel&) = delete;
    static SGTestChannelState* State(ComponentInstance channel);
    Component component = nullptr;
};

// The bytes a chunk's data holds.
std::vector<uint8_t> SGTestChunkBytes(const SGTestChunk& chunk);
