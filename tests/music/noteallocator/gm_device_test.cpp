// The General MIDI device registered with the note allocator on a virtual port: its part calls give at
// the port exactly the bytes python3-mido encodes for the same messages
// (tests/data/music/make_gm_messages.py wrote gm_device_messages.txt).
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>

#include "host/midi/gm_device.h"
#include "host/midi/virtual_midi.h"
#include "music/noteallocator/na_registry.h"
#include "tests/music/noteallocator/na_fixtures.h"

using namespace na_test;

namespace {

// Reads the table of expected bytes, one "name: hex bytes" line per call, keyed by everything
// before the first colon, so names with spaces or dots work. A file that can't be opened gives an
// empty map, which the size check in the test turns into a failure.
std::map<std::string, std::vector<uint8_t>> Expected() {
    std::map<std::string, std::vector<uint8_t>> out;
    std::ifstream in(VISTREL_TEST_DATA "/music/gm_device_messages.txt");
    std::string line;
    while (std::getline(in, line)) {
        const size_t colon = line.find(':');
        std::istringstream bytes(line.substr(colon + 1));
        std::vector<uint8_t> b;
        // Hex numbers are read until the text runs out, so a name with nothing after its colon
        // gets an empty vector: the call of that name must send nothing.
        unsigned v = 0;
        while (bytes >> std::hex >> v) b.push_back(static_cast<uint8_t>(v));
        out[line.substr(0, colon)] = b;
    }
    return out;
}

// The connections record that ties a device to client 1, port 1, the port whose capture the tests
// read. Its fields are big-endian, hence StoreBE32 and not plain assignments.
std::vector<uint8_t> PortOneConnections() {
    std::vector<uint8_t> c(32, 0);
    StoreBE32(c.data() + kSCClientID, 1);
    StoreBE32(c.data() + kSCInputPortID, 1);
    StoreBE32(c.data() + kSCFlags, 2);
    StoreBE32(c.data() + kSCMIDIChannel, 1);
    return c;
}

// Takes what the port has captured since the last clear, one vector per message, so a test can
// check the number of messages as well as their bytes.
std::vector<std::vector<uint8_t>> PortOneMessages() {
    std::vector<VYMIDICapturedMessage> m;
    EXPECT_EQ(VYVirtualMIDICopyCapture(1, &m), kErrNone);
    std::vector<std::vector<uint8_t>> out;
    for (const auto& x : m) out.push_back(x.bytes);
    return out;
}

}  // namespace

// Closing one note allocator instance silences only the sends its own close makes: the channel it
// owned is reset without a byte reaching the port, and an instance still open keeps playing through
// the same bus afterwards.
TEST(GMDevice, ClosingOneInstanceLeavesTheOthersSending) {
    // Declared before the allocators, so it is destroyed after them.
    StoredConfig none;
    NoteAllocator stays;
    // Held by pointer so that it can be closed in mid-test while the other instance stays open.
    auto closes = std::make_unique<NoteAllocator>();
    auto c = PortOneConnections();
    ASSERT_EQ(NARegisterMusicDevice(closes->ci, kVYGMDeviceSubType, nullptr,
                                    reinterpret_cast<SynthesizerConnections*>(c.data())),
              kErrNone);
    NoteRequest r{};
    StoreBE16(r.bytes + kNRIPolyphony, 2);
    // The tone names the device only by its type, so both instances bind their channels to the one
    // device registered above.
    StoreBE32(r.bytes + kNRTone + kTDSynthesizerType, kVYGMDeviceSubType);
    SetToneInstrumentNumber(r.bytes + kNRTone, 1);
    NoteChannel mine = 0, theirs = 0;
    ASSERT_EQ(NANewNoteChannel(closes->ci, &r, &mine), kErrNone);
    ASSERT_EQ(NANewNoteChannel(stays.ci, &r, &theirs), kErrNone);
    // Leaves a note sounding on the channel, so the close below has something to reset.
    ASSERT_EQ(NAPlayNote(closes->ci, mine, 60, 100), kErrNone);
    // Cleared after the set-up, so whatever the capture holds next was sent by the close itself.
    VYVirtualMIDIClearCapture(1);
    closes.reset();
    EXPECT_TRUE(PortOneMessages().empty());
    ASSERT_EQ(NAPlayNote(stays.ci, theirs, 62, 90), kErrNone);
    const auto m = PortOneMessages();
    ASSERT_EQ(m.size(), 1u);
    ASSERT_EQ(m[0].size(), 3u);
    // Only the status nibble is compared (0x90, note on), because the allocator chooses the
    // channel in the low nibble.
    EXPECT_EQ(m[0][0] & 0xF0, 0x90);
    EXPECT_EQ(m[0][1], 62);
    EXPECT_EQ(m[0][2], 90);
}

TEST(GMDevice, PartCallsGiveMidosBytesAtThePort) {
    StoredConfig none;
    const auto expected = Expected();
    // One line of the file for each entry of the table of calls below.
    ASSERT_EQ(expected.size(), 22u);
    NoteAllocator na;
    std::vector<uint8_t> c(32, 0);
    StoreBE32(c.data() + kSCClientID, 1);
    StoreBE32(c.data() + kSCInputPortID, 1);
    StoreBE32(c.data() + kSCFlags, 2);
    StoreBE32(c.data() + kSCMIDIChannel, 1);
    ASSERT_EQ(NARegisterMusicDevice(na.ci, kVYGMDeviceSubType, nullptr, reinterpret_cast<SynthesizerConnections*>(c.data())),
              kErrNone);
    ComponentInstance gm = nullptr;
    OSType type = 0;
    // The result is the number of registered devices; the new one has public index 2.
    ASSERT_EQ(NAGetRegisteredMusicDevice(na.ci, 2, &type, nullptr, nullptr, &gm), 2);
    ASSERT_EQ(type, kVYGMDeviceSubType);
    ASSERT_NE(gm, nullptr);

    SynthesizerDescription d{};
    ASSERT_EQ(MusicGetDescription(gm, &d), kErrNone);
    EXPECT_EQ(StoredWord(d.bytes, kSDFlags), 0x4082);
    EXPECT_EQ(StoredWord(d.bytes, kSDPartCount), 15);
    // Bit 0 stands for channel 1: 0xFDFF has only bit 9 clear, which is channel 10, and the drum
    // mask 0x0200 has only that bit set.
    EXPECT_EQ(StoredWord(d.bytes, kSDChannelMask), 0xFDFF);
    EXPECT_EQ(StoredWord(d.bytes, kSDDrumPartCount), 1);
    EXPECT_EQ(StoredWord(d.bytes, kSDDrumChannelMask), 0x0200);
    // Polyphony starts at -1 so that the 0 expected below must have been written by the call.
    SInt32 channel = 0, polyphony = -1;
    ASSERT_EQ(MusicGetPart(gm, 9, &channel, &polyphony), kErrNone);
    EXPECT_EQ(channel, 9);
    EXPECT_EQ(polyphony, 0);  // a free part
    ASSERT_EQ(MusicGetPart(gm, 10, &channel, nullptr), kErrNone);
    EXPECT_EQ(channel, 11);  // channel 10 is the drums'

    using Call = std::function<VYStatus()>;
    // The calls run in this order on one device, so each meets the state left by those before it.
    // Part 16 is the drum part, after the 15 melodic ones. Fractional values are 8.8 fixed point:
    // 0x3C80 is 60 + 128/256 = 60.5, and volume 0x6400 is 100.0. Pan runs from 256 (left) through
    // 384 (centre) to 512 (right).
    const std::pair<const char*, Call> calls[] = {
        {"instrument 1", [&] { return MusicSetPartInstrumentNumber(gm, 1, 1); }},
        {"instrument 130", [&] { return MusicSetPartInstrumentNumber(gm, 1, 130); }},
        {"kit 16385", [&] { return MusicSetPartInstrumentNumber(gm, 16, 16385); }},
        {"note 60", [&] { return MusicPlayNote(gm, 1, 60, 100); }},
        {"note 8.8 60.5", [&] { return MusicPlayNote(gm, 1, 0x3C80, 90); }},
        {"note off", [&] { return MusicPlayNote(gm, 1, 60, 0); }},
        {"modulation", [&] { return MusicSetPartController(gm, 1, 1, 0x2000); }},
        {"volume", [&] { return MusicSetPartController(gm, 1, 7, 0x6400); }},
        {"expression", [&] { return MusicSetPartController(gm, 1, 11, 0x7FFF); }},
        {"reverb", [&] { return MusicSetPartController(gm, 1, 91, 0x2800); }},
        {"sustain on", [&] { return MusicSetPartController(gm, 1, 64, 0x100); }},
        {"sustain off", [&] { return MusicSetPartController(gm, 1, 64, 0); }},
        {"pan centre", [&] { return MusicSetPartController(gm, 1, 10, 384); }},
        {"pan left", [&] { return MusicSetPartController(gm, 1, 10, 256); }},
        {"pan right", [&] { return MusicSetPartController(gm, 1, 10, 512); }},
        {"bend up", [&] { return MusicSetPartController(gm, 1, 32, 0x0C00); }},
        {"bend none", [&] { return MusicSetPartController(gm, 1, 32, 0); }},
        {"bend down", [&] { return MusicSetPartController(gm, 1, 32, -0x0C00); }},
        {"tuning", [&] { return MusicSetPartController(gm, 1, 40, 0x0180); }},
        {"other controller", [&] { return MusicSetPartController(gm, 1, 74, 0x4000); }},
        {"not a controller", [&] { return MusicSetPartController(gm, 1, 300, 0x4000); }},
        {"reset", [&] { return MusicResetPart(gm, 1); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(expected.count(name));
        // Without this, a call would be compared against the bytes of all the calls before it too.
        VYVirtualMIDIClearCapture(1);
        ASSERT_EQ(call(), kErrNone);
        std::vector<VYMIDICapturedMessage> m;
        ASSERT_EQ(VYVirtualMIDICopyCapture(1, &m), kErrNone);
        std::vector<uint8_t> bytes;
        // The messages are joined because the file holds one flat run of bytes per call; where one
        // message ends and the next begins is not checked.
        for (const auto& x : m) bytes.insert(bytes.end(), x.bytes.begin(), x.bytes.end());
        EXPECT_EQ(bytes, expected.at(name));
    }
    // Part 1 has been given an instrument, so it reports a polyphony above 0, unlike the free part
    // 9 above.
    ASSERT_EQ(MusicGetPart(gm, 1, nullptr, &polyphony), kErrNone);
    EXPECT_GT(polyphony, 0);
    // With 15 melodic parts and one drum part, 17 is the first index out of range; instrument
    // numbers start at 1, so 0 is refused.
    EXPECT_EQ(MusicSetPartInstrumentNumber(gm, 17, 1), kErrMusicBadPartIndex);
    EXPECT_EQ(MusicSetPartInstrumentNumber(gm, 1, 0), kErrMusicBadInstrument);

    // Tones: General MIDI numbers and kits.
    std::vector<uint8_t> tone(kToneDescriptionSize, 0);
    SInt32 number = 0, fit = 0;
    // A General MIDI number is enough by itself. Once it is zero the instrument number decides,
    // and 5000 is refused.
    SetStoredWord(tone.data(), kTDGMNumber, 16390);
    EXPECT_EQ(MusicFindTone(gm, reinterpret_cast<ToneDescription*>(tone.data()), &number, &fit), kErrNone);
    EXPECT_EQ(number, 16390);
    SetStoredWord(tone.data(), kTDGMNumber, 0);
    SetStoredWord(tone.data(), kTDInstrumentNumber, 41);
    EXPECT_EQ(MusicFindTone(gm, reinterpret_cast<ToneDescription*>(tone.data()), &number, &fit), kErrNone);
    EXPECT_EQ(number, 41);
    SetStoredWord(tone.data(), kTDInstrumentNumber, 5000);
    EXPECT_EQ(MusicFindTone(gm, reinterpret_cast<ToneDescription*>(tone.data()), &number, &fit), kErrMusicBadInstrument);

    // The tone lookup finds it by its type.
    std::vector<uint8_t> gmTone(kToneDescriptionSize, 0);
    StoreBE32(gmTone.data(), kVYGMDeviceSubType);
    // The answer is 1 for the device whose public index is 2, so the two numberings must not be
    // mixed.
    EXPECT_EQ(music::NAFindDeviceForTone(na.Storage(), gmTone.data()), 1);
}
