// The host's ALSA sequencer MIDI component: the bytes of every message the General MIDI device's test
// sends, encoded into sequencer events by the encoder a send uses and decoded back by the sequencer's
// own decoder, are exactly the bytes python3-mido encodes (tests/data/music/gm_device_messages.txt);
// without a sequencer the component opens and lists no ports.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "bundle/bundle.h"
#include "host/core/endian.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/midi_glue.h"
#include "host/memory/memory.h"
#include "host/midi/alsa/alsa_midi.h"

namespace {

struct Case {
    std::string name;
    std::vector<uint8_t> bytes;
};

std::vector<Case> Messages() {
    std::vector<Case> out;
    std::ifstream in(VISTREL_TEST_DATA "/music/gm_device_messages.txt");
    std::string line;
    while (std::getline(in, line)) {
        const size_t colon = line.find(':');
        std::istringstream bytes(line.substr(colon + 1));
        Case c{line.substr(0, colon), {}};
        unsigned v = 0;
        while (bytes >> std::hex >> v) c.bytes.push_back(static_cast<uint8_t>(v));
        out.push_back(c);
    }
    return out;
}

}  // namespace

TEST(ALSAMIDI, EncodedEventsDecodeToMidosBytes) {
    const auto cases = Messages();
    ASSERT_EQ(cases.size(), 22u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> decoded;
        int events = 0;
        ASSERT_EQ(VYALSAMIDIRoundTrip(c.bytes.data(), c.bytes.size(), &decoded, &events), kErrNone);
        EXPECT_EQ(decoded, c.bytes);
        // Every message is whole: a status byte begins each event.
        int statuses = 0;
        for (uint8_t b : c.bytes) statuses += b >= 0x80;
        EXPECT_EQ(events, statuses);
    }
    // A message without its status byte (running status) makes no event.
    const uint8_t data[] = {0x3C, 0x40};
    std::vector<uint8_t> decoded;
    EXPECT_EQ(VYALSAMIDIRoundTrip(data, sizeof data, &decoded, nullptr), kErrParam);
    EXPECT_TRUE(decoded.empty());
}

// There is no sequencer here or in CI (no /dev/snd/seq): the component opens, lists no ports with
// status 0 and refuses to send. Where a sequencer exists its ports are the ALSA family's.
TEST(ALSAMIDI, OpensAndListsItsPorts) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    const ComponentDescription d{kMIDIComponentType, kVYALSAMIDISubType, 0, 0, 0};
    ComponentInstance mc = nullptr;
    ASSERT_EQ(OpenAComponent(FindNextComponent(nullptr, &d), &mc), kErrNone);
    Handle inputs = nullptr, outputs = nullptr;
    ASSERT_EQ(VYMIDIGetMIDIPorts(mc, &inputs, &outputs), kErrNone);
    EXPECT_EQ(LoadBE16(*inputs), 0);
    const size_t count = LoadBE16(*outputs);
    ASSERT_EQ(GetHandleSize(outputs), static_cast<Size>(2 + 96 * count));
    const bool sequencer = std::ifstream("/dev/snd/seq").good();
    if (!sequencer) {
        EXPECT_EQ(count, 0u);
    }
    for (size_t i = 0; i < count; ++i) {
        const auto* r = reinterpret_cast<const uint8_t*>(*outputs) + 2 + 96 * i;
        EXPECT_EQ(LoadBE32(r + kSCFlags), 1u);
        EXPECT_NE(LoadBE32(r + kSCClientID), 0u);
    }
    MusicMIDIPacket p{};
    p.length = 3;
    p.data[0] = 0x90;
    EXPECT_EQ(VYMIDISendMIDI(mc, 1, &p), kErrParam);  // not opened for sending
    if (!sequencer) {
        EXPECT_EQ(VYMIDIUseSendPort(mc, 1, 1), kErrParam);
    }
    DisposeHandle(inputs);
    DisposeHandle(outputs);
    CloseComponent(mc);
}
