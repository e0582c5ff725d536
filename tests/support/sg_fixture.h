// A sequence grabber with scripted test channels, writing capture files in a test folder through the
// capture-file data handler, on volume figures the test sets.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/files/aliases.h"
#include "host/interfaces/seqgrab_glue.h"
#include "tests/support/sg_test_channel.h"
#include "tests/support/temp_dir.h"

// An alias to a path (the file need not exist); the caller disposes it.
Handle SGTestAlias(const std::string& path);

class SGFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // A new channel of the test component in the grabber; its state.
    SGChannel AddChannel(SGTestChannelState** state = nullptr);
    // Sets the main output to a file of the folder (flags as SGSetDataRef's).
    VYStatus SetOutput(const std::string& name, int32_t flags = kSGOutputToDisk);
    // Records: start, `idles` idle calls, stop; the first failing status (stop's included).
    VYStatus Record(size_t idles);
    // A video channel in the grabber on a new virtual camera of that text (taken away at tear-down).
    SGChannel AddCameraChannel(const std::string& camera);

    ScopedTempDir dir;
    RegisteredSGTestChannel registered;
    ComponentInstance grabber = nullptr;
    std::vector<SGChannel> channels;
    std::vector<std::string> cameras;
};

// One packet as ffprobe reports it: file position, size, duration (in the stream's time base).
struct SGProbePacket {
    int64_t pos;
    int64_t size;
    int64_t duration;
};
std::vector<SGProbePacket> SGProbePackets(const std::string& path, const std::string& extra = "");
