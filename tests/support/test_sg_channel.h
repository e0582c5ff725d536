// A sequence-grabber video channel ('sgch'/'vide') for the tests of the components that read and push
// a channel's compression settings: it keeps the values the twelve calls of host/interfaces/
// sgchannel_glue.h read and write, as a video channel does, and notes every call it answers.
#pragma once

#include <vector>

#include "host/components/components.h"
#include "host/interfaces/imagecodec_types.h"

inline constexpr OSType kTestChannelType = FourCC("sgch");
inline constexpr OSType kTestChannelSubType = FourCC("vide");

// What one channel instance holds. Set fields directly to give a channel a state; `calls` lists the
// selectors answered, in order.
struct TestChannelState {
    int16_t depth = 0;
    CompressorComponent compressor = nullptr;
    CodecQ spatialQuality = 0x200;
    CodecQ temporalQuality = 0;
    int32_t keyFrameRate = 10;
    OSType compressorType = FourCC("rpza");
    Fixed frameRate = 0;
    int32_t dataRate = 0;
    Handle codecSettings = nullptr;       // owned
    Handle userCompressorList = nullptr;  // owned
    ComponentInstance digitizer = nullptr;
    bool recording = false;  // while set, the compressor type and the depth and compressor do not change
    std::vector<int16_t> calls;
};

// Registers the channel component for the life of the object.
struct RegisteredTestChannel {
    RegisteredTestChannel();
    ~RegisteredTestChannel();
    RegisteredTestChannel(const RegisteredTestChannel&) = delete;
    RegisteredTestChannel& operator=(const RegisteredTestChannel&) = delete;
    // A new channel instance (close it with CloseComponent) and its state.
    ComponentInstance Open() const;
    static TestChannelState* State(ComponentInstance channel);
    Component component = nullptr;
};
