// A host sound source that hands out records a test lays out, one after another (then records
// of sampleCount 0), and counts what reached it.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "host/interfaces/sound_types.h"

struct ScriptedSource {
    std::vector<ExtendedSoundComponentData> records;  // handed in order (flags get the extended bit)
    size_t next = 0;
    VYStatus failWith = kErrNone;  // handed instead of a record when set
    int fetches = 0;
    int restarts = 0;
    int infoCalls = 0;
    bool lastInfoSet = false;
    OSType lastInfoSelector = 0;
    void* lastInfoPointer = nullptr;
    SoundSource lastInfoSource = nullptr;
    VYStatus infoAnswer = 1234;
    SoundComponentData lastOutputAsked{};

    // A new source instance over this script (the caller or its chain closes it).
    ComponentInstance Open();
};

// A record of `count` frames of `format` over `bytes` bytes at `buffer`.
ExtendedSoundComponentData SoundRecord(OSType format, SInt16 channels, SInt32 count, UInt8* buffer,
                                       SInt32 bytes, UInt32 rate = 48000, SInt16 sampleSize = 16);

// The bundle's components registered before any test of a program that includes this runs.
class BundleEnvironment : public testing::Environment {
  public:
    void SetUp() override;
};
inline testing::Environment* const kBundleEnvironment =
    testing::AddGlobalTestEnvironment(new BundleEnvironment);
