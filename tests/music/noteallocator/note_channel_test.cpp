// Note channels over recording music devices: binding requests to parts and MIDI channels, the
// volume, balance and controllers sent, instrument changes (by number, deferred, atomic), engaging,
// resetting, releasing, the status block and the channel state, each as the exact calls a device gets.
#include <gtest/gtest.h>

#include <memory>

#include "host/atoms/atom_container.h"
#include "host/memory/memory.h"
#include "music/common/event_utils.h"
#include "music/common/event_walker.h"
#include "music/noteallocator/note_channels.h"
#include "tests/music/noteallocator/na_fixtures.h"
#include "tests/support/bundle_aside.h"
#include "tests/support/recording_music.h"

using namespace na_test;
using vistrel::test::RecordingMusic;
using vistrel::test::RecordingMusicSetup;
using Calls = std::vector<std::string>;

namespace {

constexpr OSType kTmd = FourCC("rec1");
constexpr OSType kFar = FourCC("abcd");  // a type no device has  // a type no other test registers

// A note allocator whose stored configuration names recording devices (the first one preferred); a
// recording 'ss  ' stands in for the software synthesizer.
struct Rig {
    std::unique_ptr<vistrel::test::BundleComponentsAside> aside;
    std::unique_ptr<StoredConfig> config;
    std::unique_ptr<NoteAllocator> na;
    explicit Rig(const std::vector<RecordingMusicSetup>& devices) {
        EXPECT_EQ(VistrelInitialize(), kErrNone);
        std::vector<Entry> entries;
        for (const RecordingMusicSetup& d : devices) {
            Component c = RecordingMusic::Register(d);
            if (d.type == kSS)
                aside = std::make_unique<vistrel::test::BundleComponentsAside>(
                    ComponentDescription{FourCC("musi"), kSS, 0, 0, 0}, c);
            entries.push_back({d.type, d.name, 0, entries.empty() ? 1 : 0});
        }
        config = std::make_unique<StoredConfig>(Record(entries));
        RecordingMusic::SetAnswer(nullptr);
        RecordingMusic::Clear();
        na = std::make_unique<NoteAllocator>();
    }
    ~Rig() { RecordingMusic::SetAnswer(nullptr); }
    ComponentInstance ci() const { return na->ci; }
    music::NoteChannelRecord& Channel(NoteChannel h) const { return *music::NAChannelAt(na->Storage(), h); }
};

RecordingMusicSetup Soft() {
    RecordingMusicSetup s;
    s.type = kSS;
    s.name = "Soft";
    return s;
}
RecordingMusicSetup Other(uint32_t flags = 0) {
    RecordingMusicSetup s;
    s.type = kTmd;
    s.name = "Other";
    s.flags = flags;
    s.partCount = 2;
    s.drumPartCount = 1;
    return s;
}

NoteRequest Request(OSType type, const std::string& synthName, int32_t number, int32_t gm = 0,
                    int16_t polyphony = 2, uint8_t channelByte = 0, const std::string& instrumentName = "") {
    NoteRequest r{};
    r.bytes[kNRIMidiChannel] = channelByte;
    StoreBE16(r.bytes + kNRIPolyphony, static_cast<uint16_t>(polyphony));
    uint8_t* tone = r.bytes + kNRTone;
    StoreBE32(tone + kTDSynthesizerType, type);
    const auto n = Name32(synthName);
    std::memcpy(tone + kTDSynthesizerName, n.data(), 32);
    const auto i = Name32(instrumentName);
    std::memcpy(tone + kTDInstrumentName, i.data(), 32);
    SetToneInstrumentNumber(tone, number);
    SetToneGMNumber(tone, gm);
    return r;
}

// The calls of one binding on the software synthesizer's part p with instrument n and knob value k.
Calls SoftBinding(int p, int channel, int n, int k = 1) {
    const std::string part = std::to_string(p);
    return {"SetPart " + part + " " + std::to_string(channel) + " 2", "FindTone " + std::to_string(n),
            "SetPartInstrumentNumber " + part + " " + std::to_string(n),
            "SetPartController " + part + " 7 32767", "SetPartKnob " + part + " 65536 " + std::to_string(k)};
}

// An atomic instrument: a 'tone' (instrument n), optionally an 'ntrq' and a key range ('sinf').
struct AtomicInstrument {
    VYAtomContainer c = nullptr;
    AtomicInstrument(int32_t n, bool real, int16_t polyphony = 0, OSType type = kFar) {
        EXPECT_EQ(VYNewAtomContainer(&c), kErrNone);
        uint8_t tone[kToneDescriptionSize] = {};
        StoreBE32(tone + kTDSynthesizerType, type);
        if (type != kSS) {
            tone[kTDSynthesizerName] = 3;
            std::memcpy(tone + kTDSynthesizerName + 1, "Far", 3);
        }
        SetToneInstrumentNumber(tone, n);
        EXPECT_EQ(VYInsertChild(c, 0, FourCC("tone"), 1, 0, sizeof tone, tone, nullptr), kErrNone);
        if (polyphony) {
            uint8_t info[8] = {0, 0, 0, 0, 0, 1, 0, 0};
            StoreBE16(info + 2, static_cast<uint16_t>(polyphony));
            EXPECT_EQ(VYInsertChild(c, 0, FourCC("ntrq"), 1, 0, sizeof info, info, nullptr), kErrNone);
        }
        if (real) {
            VYAtom range = 0;
            EXPECT_EQ(VYInsertChild(c, 0, FourCC("sinf"), 1, 0, 0, nullptr, &range), kErrNone);
        }
        HLock(c);
    }
    ~AtomicInstrument() { VYDisposeAtomContainer(c); }
    Ptr data() const { return *c; }
};

class NoteChannels : public ::testing::Test {};

}  // namespace

TEST_F(NoteChannels, BindingOnTheSoftwareSynthesizerAndOnOtherDevices) {
    Rig rig({Soft(), Other()});
    NoteChannel a = 0, b = 0, drum = 0, none = 0;
    NoteRequest ra = Request(kSS, "", 1, 1);
    ASSERT_EQ(NANewNoteChannel(rig.ci(), &ra, &a), kErrNone);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(RecordingMusic::Calls(kSS), SoftBinding(1, 1, 1));
    RecordingMusic::Clear();

    // Another device: parts asked in order, the first with polyphony 0 taken; drums past the part range.
    NoteRequest rb = Request(kTmd, "", 5, 5, 4);
    ASSERT_EQ(NANewNoteChannel(rig.ci(), &rb, &b), kErrNone);
    EXPECT_EQ(RecordingMusic::Calls(kTmd),
              (Calls{"GetPart 1", "SetPart 1 2 4", "FindTone 5", "SetPartInstrumentNumber 1 5",
                     "SetPartController 1 7 32767", "SetPartKnob 1 65536 1"}));
    RecordingMusic::Clear();
    NoteRequest rd = Request(kTmd, "", 16385, 0, 2);
    ASSERT_EQ(NANewNoteChannel(rig.ci(), &rd, &drum), kErrNone);
    EXPECT_EQ(RecordingMusic::Calls(kTmd)[0], "GetPart 3");
    EXPECT_EQ(RecordingMusic::Calls(kTmd)[1], "SetPart 3 3 2");
    const music::MusicDevice& other = *rig.Channel(b).device;
    EXPECT_EQ(other.voicesInUse, 6);
    EXPECT_EQ(other.melodicPartsInUse, 1);
    EXPECT_EQ(other.drumPartsInUse, 1);
    SInt32 index = -1, part = -1;
    EXPECT_EQ(NAGetNoteChannelInfo(rig.ci(), drum, &index, &part), kErrNone);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(part, 3);

    // The drum part is held: a second kit finds none.
    NoteChannel drum2 = 0;
    RecordingMusic::Clear();
    NoteRequest rd2 = Request(kTmd, "", 0, 16386, 2);
    EXPECT_EQ(NANewNoteChannel(rig.ci(), &rd2, &drum2), kErrMusicNoDeviceOrPart);
    EXPECT_EQ(RecordingMusic::Calls(kTmd), (Calls{"GetPart 3"}));

    // No instrument number, general MIDI number nor name.
    NoteRequest empty = Request(kSS, "", 0, 0);
    EXPECT_EQ(NANewNoteChannel(rig.ci(), &empty, &none), kErrMusicBadInstrument);
    EXPECT_GT(none, 0);

    // Disposing: the part is let go (reset, then set to nothing) and the counts come back.
    RecordingMusic::Clear();
    EXPECT_EQ(NADisposeNoteChannel(rig.ci(), b), kErrNone);
    EXPECT_EQ(RecordingMusic::Calls(kTmd), (Calls{"ResetPart 1", "SetPart 1 0 0"}));
    EXPECT_EQ(other.voicesInUse, 2);
    EXPECT_EQ(other.melodicPartsInUse, 0);
    EXPECT_EQ(NADisposeNoteChannel(rig.ci(), b), kErrMusicBadNoteChannel);
    // Slots are reused: the next channel takes handle 2 again.
    NoteChannel again = 0;
    NoteRequest rc = Request(kSS, "", 3, 3);
    ASSERT_EQ(NANewNoteChannel(rig.ci(), &rc, &again), kErrNone);
    EXPECT_EQ(again, b);

    // Another instance may not dispose this one's channels.
    NoteAllocator second;
    EXPECT_EQ(NADisposeNoteChannel(second.ci, a), kErrMusicBadNoteChannel);
    EXPECT_EQ(NAPlayNote(second.ci, a, 60, 100), kErrNone);  // but plays on them: handles are shared
}

TEST_F(NoteChannels, RequestsWithoutADevice) {
    Rig rig({});
    // 'gm  ' named as our synthesizer comes back as 'ss  ' in the caller's record; with no software
    // synthesizer registered nothing binds it, but the handle is valid.
    NoteRequest r = Request(FourCC("gm  "), "Vistrel Music Synthesizer", 1, 1);
    NoteChannel h = 0;
    EXPECT_EQ(NANewNoteChannel(rig.ci(), &r, &h), kErrMusicNoDeviceOrPart);
    EXPECT_EQ(LoadBE32(r.bytes + kNRTone + kTDSynthesizerType), kSS);
    ASSERT_GT(h, 0);
    EXPECT_EQ(NAPlayNote(rig.ci(), h, 60, 100), kErrNone);
    NAStat stat{};
    EXPECT_EQ(NAGetStatusBlock(rig.ci(), &stat), rig.na->Storage().changesSeed);
    EXPECT_EQ(StoredWord(stat.bytes, kNAStatCount), 0);
    // Handles: 0, beyond the array and emptied slots.
    for (NoteChannel bad : {0, -1, h + 1})
        EXPECT_EQ(NAPlayNote(rig.ci(), bad, 60, 100), kErrMusicBadNoteChannel) << bad;
    EXPECT_EQ(NADisposeNoteChannel(rig.ci(), h), kErrNone);
    EXPECT_EQ(NAPlayNote(rig.ci(), h, 60, 100), kErrMusicBadNoteChannel);
    // The indexed walk with no channel left.
    NoteChannel found = -1;
    SInt32 seed = -1;
    EXPECT_EQ(NAGetIndNoteChannel(rig.ci(), 1, &found, &seed), -2085);
    EXPECT_EQ(seed, rig.na->Storage().changesSeed & 0x7FFFFFFF);
}

TEST_F(NoteChannels, VolumeBalanceAndControllersSent) {
    struct Case {
        const char* what;
        std::function<void(ComponentInstance, NoteChannel)> act;
        Calls sent;
        int32_t recordedController, recorded;
    };
    const Case cases[] = {
        {"balance -128, pan 300",
         [](ComponentInstance na, NoteChannel h) {
             NASetController(na, h, 10, 300);
             NASetNoteChannelBalance(na, h, -128);
         },
         {"SetPartController 1 10 300", "SetPartController 1 10 256"},
         10,
         300},
        {"balance 64, pan 384",
         [](ComponentInstance na, NoteChannel h) {
             NASetController(na, h, 10, 384);
             NASetNoteChannelBalance(na, h, 64);
         },
         {"SetPartController 1 10 384", "SetPartController 1 10 448"},
         10,
         384},
        {"balance 128, pan 0 read as 384",
         [](ComponentInstance na, NoteChannel h) {
             NASetNoteChannelBalance(na, h, 128);
             NASetNoteChannelBalance(na, h, 200);
         },
         {"SetPartController 1 10 512", "SetPartController 1 10 384"},
         10,
         0},
        {"volume 0x8000 and softer",
         [](ComponentInstance na, NoteChannel h) {
             NASetNoteChannelVolume(na, h, 0x8000);
             NASetSofter(na, h, 1);
             NASetController(na, h, 7, 100);
         },
         {"SetPartController 1 7 16384", "SetPartController 1 7 8192", "SetPartController 1 7 25"},
         7,
         100},
        {"softer only for the value 1",
         [](ComponentInstance na, NoteChannel h) {
             NASetSofter(na, h, 2);
             NASetController(na, h, 7, 100);
         },
         {"SetPartController 1 7 32767", "SetPartController 1 7 100"},
         7,
         100},
        {"controller 1 at 65535",
         [](ComponentInstance na, NoteChannel h) { NASetController(na, h, 1, 65535); },
         {"SetPartController 1 1 65535"},
         1,
         -1},
        {"controller 113 keeps its value",
         [](ComponentInstance na, NoteChannel h) { NASetController(na, h, 113, 40000); },
         {"SetPartController 1 113 40000"},
         113,
         -25536},
        {"controller 200 only sent",
         [](ComponentInstance na, NoteChannel h) { NASetController(na, h, 200, 5); },
         {"SetPartController 1 200 5"},
         200,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig({Soft()});
        NoteChannel h = 0;
        NoteRequest r = Request(kSS, "", 1, 1);
        ASSERT_EQ(NANewNoteChannel(rig.ci(), &r, &h), kErrNone);
        RecordingMusic::Clear();
        c.act(rig.ci(), h);
        EXPECT_EQ(RecordingMusic::Calls(kSS), c.sent);
        SInt32 value = 12345;
        EXPECT_EQ(NAGetController(rig.ci(), h, c.recordedController, &value), kErrNone);
        EXPECT_EQ(value, c.recorded);
    }
    // The scaled pan over its ranges.
    EXPECT_EQ(music::NAScaledPan(300, -128), 256);
    EXPECT_EQ(music::NAScaledPan(384, 64), 448);
    EXPECT_EQ(music::NAScaledPan(257, 0), 257);
    EXPECT_EQ(music::NAScaledPan(600, -128), 256);
    EXPECT_EQ(music::NAScaledPan(400, 129), 400);
}

TEST_F(NoteChannels, InstrumentRetriedAsItsProgramAndKnobValue) {
    Rig rig({Soft()});
    RecordingMusic::SetAnswer(
        [](OSType, const std::string& call, const std::vector<int32_t>& args) -> VYStatus {
            return call == "SetPartInstrumentNumber" && args[1] == 130 ? -10873 : kErrNone;
        });
    NoteChannel h = 0;
    NoteRequest r = Request(kSS, "", 130);
    EXPECT_EQ(NANewNoteChannel(rig.ci(), &r, &h), kErrNone);
    EXPECT_EQ(RecordingMusic::Calls(kSS),
              (Calls{"SetPart 1 1 2", "FindTone 130", "SetPartInstrumentNumber 1 130",
                     "SetPartInstrumentNumber 1 2", "SetPartController 1 7 32767", "SetPartKnob 1 65536 1"}));

    // A knob on a channel: refused, but the note mode is kept for the next binding.
    RecordingMusic::SetAnswer(nullptr);
    EXPECT_EQ(NASetKnob(rig.ci(), h, 0x10000, 7), kErrMusicBadKnob);
    EXPECT_EQ(NASetKnob(rig.ci(), h, 3, 7), kErrMusicBadKnob);
    SInt32 value = 0;
    EXPECT_EQ(NAGetKnob(rig.ci(), h, 0x10000, &value), kErrMusicBadKnob);
    AtomicInstrument tone(1, false, 0, kSS);
    RecordingMusic::Clear();
    EXPECT_EQ(NASetAtomicInstrument(rig.ci(), h, tone.data(), 0), kErrNone);
    EXPECT_EQ(RecordingMusic::Calls(kSS),
              (Calls{"ResetPart 1", "SetPart 1 0 0", "SetPart 1 1 2", "FindTone 1",
                     "SetPartInstrumentNumber 1 1", "SetPartController 1 7 32767", "SetPartKnob 1 65536 7"}));
    // The allocator-wide default for channels made afterwards.
    EXPECT_EQ(NASetKnob(rig.ci(), 0, 0x10000, 9), kErrNone);
    NoteChannel h2 = 0;
    NoteRequest r2 = Request(kSS, "", 1);
    ASSERT_EQ(NANewNoteChannel(rig.ci(), &r2, &h2), kErrNone);
    EXPECT_EQ(RecordingMusic::Calls(kSS).back(), "SetPartKnob 2 65536 9");
    // A failing part setup sends the knob and answers the failure; the part stays marked used.
    RecordingMusic::Clear();
    RecordingMusic::SetAnswer([](OSType, const std::string& call, const std::vector<int32_t>&) -> VYStatus {
        return call == "SetPart" ? -50 : kErrNone;
    });
    NoteChannel h3 = 0;
    NoteRequest r3 = Request(kSS, "", 1);
    EXPECT_EQ(NANewNoteChannel(rig.ci(), &r3, &h3), -50);
    EXPECT_EQ(RecordingMusic::Calls(kSS), (Calls{"SetPart 3 3 2", "SetPartKnob 3 65536 9"}));
    EXPECT_EQ(rig.Channel(h3).device->partInUse[2], 1);
    EXPECT_FALSE(rig.Channel(h3).hasPart);
    // Prerolled again, it lets that part go first and takes it again.
    RecordingMusic::SetAnswer(nullptr);
    RecordingMusic::Clear();
    EXPECT_EQ(NAPrerollNoteChannel(rig.ci(), h3), kErrNone);
    EXPECT_EQ(RecordingMusic::Calls(kSS)[0], "SetPart 3 3 2");
    EXPECT_EQ(rig.na->Storage().devices[0]->partInUse[3], 0);
    EXPECT_EQ(NADisposeNoteChannel(rig.ci(), h3), kErrNone);
    EXPECT_EQ(rig.na->Storage().devices[0]->partInUse[2], 0);
}

TEST_F(NoteChannels, AllPartsHeldThenAnUnrolledChannelGivesItsPartUp) {
    Rig rig({Soft()});
    std::vector<NoteChannel> held;
    for (int i = 0; i < music::kNASoftSynthParts; ++i) {
        NoteChannel h = 0;
        NoteRequest r = Request(kSS, "", 1);
        ASSERT_EQ(NANewNoteChannel(rig.ci(), &r, &h), kErrNone) << i;
        held.push_back(h);
    }
    NoteChannel extra = 0;
    NoteRequest r = Request(kSS, "", 1);
    EXPECT_EQ(NANewNoteChannel(rig.ci(), &r, &extra), kErrMusicNoDeviceOrPart);
    EXPECT_EQ(NAPrerollNoteChannel(rig.ci(), extra), kErrMusicNoDeviceOrPart);
    const SInt32 seed = rig.na->Storage().changesSeed;
    ASSERT_EQ(NAUnrollNoteChannel(rig.ci(), held[100]), kErrNone);
    EXPECT_EQ(rig.na->Storage().changesSeed, seed + 1);
    RecordingMusic::Clear();
    EXPECT_EQ(NAPrerollNoteChannel(rig.ci(), extra), kErrNone);
    const Calls calls = RecordingMusic::Calls(kSS);
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0], "ResetPart 101");
    EXPECT_EQ(calls[1], "SetPart 101 0 0");
    EXPECT_EQ(calls[2], "SetPart 101 " + std::to_string(extra) + " 2");
    EXPECT_FALSE(rig.Channel(held[100]).hasPart);
    SInt32 part = 0;
    NAGetNoteChannelInfo(rig.ci(), extra, nullptr, &part);
    EXPECT_EQ(part, 101);
}

TEST_F(NoteChannels, StatusBlockAndIndexedChannels) {
    Rig rig({Soft()});
    for (int i = 0; i < 70; ++i) {
        // The client's name is the program's when the channel is made (the last 20 under a set name).
        if (i == 50) VYSetUserDefault(kVYProcessNameKey, "Sequencer");
        NoteChannel h = 0;
        NoteRequest r = Request(kSS, "", 1, 0, static_cast<int16_t>(i - 1));
        ASSERT_EQ(NANewNoteChannel(rig.ci(), &r, &h), kErrNone);
    }
    NAStat stat{};
    EXPECT_EQ(NAGetStatusBlock(rig.ci(), &stat), rig.na->Storage().changesSeed);
    ASSERT_EQ(StoredWord(stat.bytes, kNAStatCount), 64);
    const uint8_t* e = stat.bytes + NAStatEntryAt(5);
    EXPECT_EQ(NameOf(e + kNASDeviceName), "Soft");
    EXPECT_EQ(StoredWord(e, kNASPart), 6);
    EXPECT_EQ(StoredWord(e, kNASMIDIChannel), 6);
    EXPECT_EQ(StoredWord(e, kNASPolyphony), 4);
    EXPECT_EQ(StoredWord(e, kNASHasPart), 1);
    EXPECT_EQ(StoredWord(e, kNASNoteChannel), 6);
    EXPECT_EQ(StoredWord(stat.bytes + NAStatEntryAt(0), kNASPolyphony), -1);
    VYRemoveUserDefault(kVYProcessNameKey);
    EXPECT_EQ(NameOf(e + kNASApplicationName), "test_music_noteallocator");
    EXPECT_EQ(NameOf(stat.bytes + NAStatEntryAt(50) + kNASApplicationName), "Sequencer");

    // A channel without its part is listed with "---".
    ASSERT_EQ(NAUnrollNoteChannel(rig.ci(), 1), kErrNone);
    rig.Channel(1).hasPart = 0;
    NAGetStatusBlock(rig.ci(), &stat);
    EXPECT_EQ(NameOf(stat.bytes + NAStatEntryAt(0) + kNASDeviceName), "---");

    NoteChannel h = -1;
    SInt32 seed = -1;
    EXPECT_EQ(NAGetIndNoteChannel(rig.ci(), 3, &h, &seed), 70);
    EXPECT_EQ(h, 3);
    EXPECT_EQ(seed, rig.na->Storage().changesSeed & 0x7FFFFFFF);
    EXPECT_EQ(NAGetIndNoteChannel(rig.ci(), 71, &h, nullptr), 70);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(NAGetIndNoteChannel(rig.ci(), 0, &h, nullptr), -2085);
}

TEST_F(NoteChannels, NotesEngagingAndResetting) {
    Rig rig({Soft()});
    NoteChannel h = 0;
    NoteRequest r = Request(kSS, "", 1);
    ASSERT_EQ(NANewNoteChannel(rig.ci(), &r, &h), kErrNone);
    RecordingMusic::Clear();
    NAPlayNote(rig.ci(), h, 60, 100);
    NAPlayNote(rig.ci(), h, -5, 30);
    EXPECT_EQ(RecordingMusic::Calls(kSS), (Calls{"PlayNote 1 60 100", "PlayNote 1 0 30"}));
    RecordingMusic::Clear();
    // Disengaged with silence: sounding notes stop; notes played meanwhile are only recorded.
    NADisengageNoteChannel(rig.ci(), h, 1);
    NAPlayNote(rig.ci(), h, 64, 90);
    NAPlayNote(rig.ci(), h, 0, 0);
    EXPECT_EQ(RecordingMusic::Calls(kSS), (Calls{"PlayNote 1 0 0", "PlayNote 1 60 0"}));
    RecordingMusic::Clear();
    // Engaging brings the device to the logical notes.
    NAEngageNoteChannel(rig.ci(), h);
    EXPECT_EQ(RecordingMusic::Calls(kSS), (Calls{"PlayNote 1 60 100", "PlayNote 1 64 90"}));
    RecordingMusic::Clear();
    // Disengaged without silence: nothing stops, and engaging again sends nothing.
    NADisengageNoteChannel(rig.ci(), h, 0);
    NAEngageNoteChannel(rig.ci(), h);
    EXPECT_TRUE(RecordingMusic::Calls(kSS).empty());

    // Reset: the part, then the volume and the balance again, from states set back to their defaults.
    NASetController(rig.ci(), h, 7, 50);
    NASetNoteChannelBalance(rig.ci(), h, -128);
    RecordingMusic::Clear();
    EXPECT_EQ(NAResetNoteChannel(rig.ci(), h), kErrNone);
    EXPECT_EQ(RecordingMusic::Calls(kSS),
              (Calls{"ResetPart 1", "SetPartController 1 7 32767", "SetPartController 1 10 256"}));
    SInt32 v = 0;
    NAGetController(rig.ci(), h, 7, &v);
    EXPECT_EQ(v, 0x7FFF);
}

TEST_F(NoteChannels, ChannelStateAndItsReplay) {
    Rig rig({Soft()});
    NoteChannel h = 0;
    NoteRequest r = Request(kSS, "", 1);
    ASSERT_EQ(NANewNoteChannel(rig.ci(), &r, &h), kErrNone);
    NAPlayNote2(rig.ci(), h, 60, 100, 5);
    NAPlayNote2(rig.ci(), h, 72, 80, 6);
    NASetController(rig.ci(), h, 1, 300);
    RecordingMusic::Clear();
    Handle got = nullptr;
    ASSERT_EQ(NAGetNoteChannelState(rig.ci(), h, 3, 0x77, &got), kErrNone);
    ASSERT_NE(got, nullptr);
    // Walked back into a fresh state, the fragment gives the logical state: its notes and controllers.
    music::NoteChannelState walked = music::NewNoteChannelState();
    music::ResetNCS(walked);
    music::MusicEventWalker w;
    const auto* words = reinterpret_cast<const uint8_t*>(*got);
    MEWStartWalking(&w, words, words + GetHandleSize(got));
    int notes = 0;
    for (int guard = 0; guard < 1000; ++guard) {
        MEWWalk(&w);
        if (w.type == -1) break;
        if (w.type == 1 || w.type == 9 || w.type == 2 || w.type == 10) {
            EXPECT_EQ(w.part, 3) << w.type;
        }
        if ((w.type == 1 || w.type == 9) && w.velocity > 0) {
            music::SetNCS(walked, music::kStateNote, w.pitch, w.velocity, 0);
            ++notes;
        }
        if (w.type == 2 || w.type == 10) music::SetNCS(walked, music::kStateController, w.controller, w.value, 0);
        if (w.done) break;
    }
    EXPECT_EQ(notes, 2);
    for (int i = 0; i < 128; ++i) {
        EXPECT_EQ(music::GetNCS(walked, music::kStateNote, i), i == 60 ? 100 : i == 72 ? 80 : 0) << i;
        EXPECT_EQ(music::GetNCS(walked, music::kStateController, i), i == 1 ? 300 : (i == 7 || i == 11) ? 0x7FFF : 0)
            << i;
    }
    music::DisposeNoteChannelStateAt(&walked);
    // Then every logical note is played at velocity 0 with the pass-on word.
    EXPECT_EQ(RecordingMusic::Calls(kSS), (Calls{"PlayNote 1 60 0", "PlayNote 1 72 0"}));
    auto* logical = reinterpret_cast<music::NoteChannelStateRecord*>(*rig.Channel(h).logicalState);
    EXPECT_EQ(logical->velocities[60], 0);
    EXPECT_EQ(logical->tags[72], 0x77);
    DisposeHandle(got);
}

TEST_F(NoteChannels, InstrumentChangesByNumber) {
    Rig rig({Soft()});
    NoteChannel h = 0;
    NoteRequest r = Request(kSS, "", 5, 5, 2, 0, "Named");
    ASSERT_EQ(NANewNoteChannel(rig.ci(), &r, &h), kErrNone);
    RecordingMusic::Clear();
    EXPECT_EQ(NASetInstrumentNumber(rig.ci(), h, 5), kErrNone);  // unchanged: nothing
    EXPECT_TRUE(RecordingMusic::Calls(kSS).empty());
    EXPECT_EQ(NASetInstrumentNumber(rig.ci(), h, 9), kErrNone);
    EXPECT_EQ(RecordingMusic::Calls(kSS), (Calls{"SetPart 1 1 2", "SetPartInstrumentNumber 1 9"}));
    NoteRequest now{};
    ASSERT_EQ(NAGetNoteRequest(rig.ci(), h, &now), kErrNone);
    EXPECT_EQ(ToneInstrumentNumber(now.bytes + kNRTone), 9);
    EXPECT_EQ(ToneGMNumber(now.bytes + kNRTone), 9);
    EXPECT_EQ(now.bytes[kNRTone + kTDInstrumentName], 0);
    // Beyond the instrument numbers the general MIDI number becomes 0.
    RecordingMusic::Clear();
    EXPECT_EQ(NASetInstrumentNumber(rig.ci(), h, 20000), kErrNone);
    NAGetNoteRequest(rig.ci(), h, &now);
    EXPECT_EQ(ToneInstrumentNumber(now.bytes + kNRTone), 20000);
    EXPECT_EQ(ToneGMNumber(now.bytes + kNRTone), 0);

    // Deferred: stored, applied by the next Task; the last number wins.
    RecordingMusic::Clear();
    EXPECT_EQ(NASetInstrumentNumberInterruptSafe(rig.ci(), h, 11), kErrNone);
    EXPECT_EQ(NASetInstrumentNumberInterruptSafe(rig.ci(), h, 12), kErrNone);
    EXPECT_TRUE(RecordingMusic::Calls(kSS).empty());
    EXPECT_EQ(NATask(rig.ci()), kErrNone);
    EXPECT_EQ(RecordingMusic::Calls(kSS), (Calls{"SetPart 1 1 2", "SetPartInstrumentNumber 1 12"}));
    RecordingMusic::Clear();
    EXPECT_EQ(NATask(rig.ci()), kErrNone);
    EXPECT_TRUE(RecordingMusic::Calls(kSS).empty());
    // A failing change keeps the request.
    RecordingMusic::SetAnswer([](OSType, const std::string& call, const std::vector<int32_t>&) -> VYStatus {
        return call == "SetPartInstrumentNumber" ? -2 : kErrNone;
    });
    EXPECT_EQ(NASetInstrumentNumber(rig.ci(), h, 30), -2);
    NAGetNoteRequest(rig.ci(), h, &now);
    EXPECT_EQ(ToneInstrumentNumber(now.bytes + kNRTone), 12);
    EXPECT_EQ(NASetInstrumentNumberInterruptSafe(rig.ci(), 99, 1), kErrMusicBadNoteChannel);
}

TEST_F(NoteChannels, AtomicInstruments) {
    Rig rig({Soft(), Other()});
    AtomicInstrument real(40, true, 6), toneOnly(41, false);
    struct Case {
        const char* what;
        SInt32 flags;
        VYStatus answer;
        Calls sent;  // after the channel is made on instrument 1
        bool copied, inPlace;
    };
    const Case cases[] = {
        {"in place",
         0,
         kErrNone,
         {"ResetPart 1", "SetPart 1 0 0", "SetPart 1 1 6", "SetPartAtomicInstrument 1 0",
          "SetPartController 1 7 32767", "SetPartKnob 1 65536 1"},
         false,
         true},
        {"copied",
         0x4,
         kErrNone,
         {"ResetPart 1", "SetPart 1 0 0", "SetPart 1 1 6", "SetPartAtomicInstrument 1 0",
          "SetPartController 1 7 32767", "SetPartKnob 1 65536 1"},
         true,
         false},
        {"deferred without 0x8", 0x10, kErrMusicBadInstrument, {}, false, false},
        {"deferred", 0x18, kErrNone, {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NoteChannel h = 0;
        NoteRequest r = Request(kSS, "", 1);
        ASSERT_EQ(NANewNoteChannel(rig.ci(), &r, &h), kErrNone);
        RecordingMusic::Clear();
        EXPECT_EQ(NASetAtomicInstrument(rig.ci(), h, real.data(), c.flags), c.answer);
        EXPECT_EQ(RecordingMusic::Calls(kSS), c.sent);
        music::NoteChannelRecord& ch = rig.Channel(h);
        EXPECT_EQ(ch.atomicCopy != nullptr, c.copied);
        EXPECT_EQ(ch.atomicInstrument != nullptr, c.inPlace);
        if (c.flags == 0x18) {
            EXPECT_EQ(ch.pendingAtomic.load(), real.data());
            RecordingMusic::Clear();
            EXPECT_EQ(NATask(rig.ci()), kErrNone);
            const Calls after = RecordingMusic::Calls(kSS);
            ASSERT_GE(after.size(), 4u);
            EXPECT_EQ(after[3], "SetPartAtomicInstrument 1 0");
            EXPECT_EQ(ch.atomicInstrument, real.data());  // flags less 0x10: kept in place
        }
        // A real instrument asks for 'ss  ' with no name, whatever its tone said.
        NoteRequest now{};
        NAGetNoteRequest(rig.ci(), h, &now);
        if (c.answer == kErrNone) {
            EXPECT_EQ(LoadBE32(now.bytes + kNRTone + kTDSynthesizerType), kSS);
            EXPECT_EQ(now.bytes[kNRTone + kTDSynthesizerName], 0);
            EXPECT_EQ(static_cast<int16_t>(LoadBE16(now.bytes + kNRIPolyphony)), 6);
        }
        // Disposing forgets the client's data and the copy.
        EXPECT_EQ(NADisposeNoteChannel(rig.ci(), h), kErrNone);
    }

    // A tone alone replaces the request: the device its tone names is looked up again.
    NoteChannel h = 0;
    ASSERT_EQ(NANewNoteChannelFromAtomicInstrument(rig.ci(), toneOnly.data(), 0, &h), kErrNone);
    EXPECT_FALSE(rig.Channel(h).hasPart);  // 'abcd' names no device; binding's result is not answered
    NoteRequest now{};
    NAGetNoteRequest(rig.ci(), h, &now);
    EXPECT_EQ(ToneInstrumentNumber(now.bytes + kNRTone), 41);
    EXPECT_EQ(now.bytes[kNRIMidiChannel], 128);  // no 'ntrq': the defaults
    EXPECT_EQ(LoadBE16(now.bytes + kNRIPolyphony), 2);
    EXPECT_EQ(LoadBE32(now.bytes + kNRITypicalPolyphony), 0x10000u);
    // From a real instrument: bound on the main synthesizer at once.
    NoteChannel fromReal = 0;
    RecordingMusic::Clear();
    ASSERT_EQ(NANewNoteChannelFromAtomicInstrument(rig.ci(), real.data(), 0x4, &fromReal), kErrNone);
    EXPECT_EQ(RecordingMusic::Calls(kSS)[1], "SetPartAtomicInstrument 1 0");
    // No 'tone': refused, though the channel exists.
    VYAtomContainer bare = nullptr;
    ASSERT_EQ(VYNewAtomContainer(&bare), kErrNone);
    HLock(bare);
    NoteChannel fromBare = 0;
    EXPECT_EQ(NANewNoteChannelFromAtomicInstrument(rig.ci(), *bare, 0, &fromBare), kErrMusicBadInstrument);
    EXPECT_GT(fromBare, 0);
    EXPECT_EQ(NASetAtomicInstrument(rig.ci(), fromReal, *bare, 0), kErrMusicBadInstrument);
    VYDisposeAtomContainer(bare);
}

TEST_F(NoteChannels, MIDIChannelsOnAMIDIDrivenDevice) {
    struct Case {
        const char* what;
        uint32_t flags;
        std::vector<uint8_t> channelBytes;  // one request each (instrument 1, or a kit when 0xFF)
        std::vector<int> channels;          // 0: no MIDI channel (0x8000F7DB)
    };
    const Case cases[] = {
        {"sharing: each free channel of the mask, drums on 10",
         0x2,
         {0, 0, 0xFF, 128 + 10, 128 + 2},
         {1, 2, 10, 0, 2}},
        {"no sharing: neither reserved nor assigned", 0x82, {0, 128 + 1, 0}, {1, 1, 2}},
        {"sharing with its own channel reserved", 0x182, {0, 128 + 1, 0, 0}, {1, 1, 2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingMusicSetup s = Other(c.flags);
        s.partCount = 8;
        s.drumPartCount = 2;
        s.channelMask = 0x0003;  // channels 1 and 2
        s.drumChannelMask = 0x0200;
        Rig rig({Soft()});
        RecordingMusic::Register(s);
        std::vector<uint8_t> conn(32, 0);
        StoreBE32(conn.data() + kSCClientID, 1);
        StoreBE32(conn.data() + kSCInputPortID, 1);
        StoreBE32(conn.data() + kSCFlags, 2);
        StoreBE32(conn.data() + kSCMIDIChannel, 3);
        ASSERT_EQ(NARegisterMusicDevice(rig.ci(), kTmd, nullptr,
                                        reinterpret_cast<SynthesizerConnections*>(conn.data())),
                  kErrNone);
        for (size_t i = 0; i < c.channelBytes.size(); ++i) {
            SCOPED_TRACE(i);
            const bool kit = c.channelBytes[i] == 0xFF;
            NoteRequest r = Request(kTmd, "", kit ? 16385 : 1, 0, 2, kit ? 0 : c.channelBytes[i]);
            NoteChannel h = 0;
            const VYStatus err = NANewNoteChannel(rig.ci(), &r, &h);
            if (c.channels[i] == 0) {
                EXPECT_EQ(err, kErrMusicNoDeviceOrPart);
                // Disposing frees the part it found; its channel was never taken.
                EXPECT_EQ(NADisposeNoteChannel(rig.ci(), h), kErrNone);
                continue;
            }
            EXPECT_EQ(err, kErrNone);
            EXPECT_EQ(rig.Channel(h).midiChannel, c.channels[i]);
        }
    }

    // Exhausted, then a freed channel is taken again.
    RecordingMusicSetup s = Other(0x82);
    s.partCount = 8;
    s.channelMask = 0x0003;
    Rig rig({Soft()});
    RecordingMusic::Register(s);
    std::vector<uint8_t> conn(32, 0);
    StoreBE32(conn.data() + kSCClientID, 1);
    StoreBE32(conn.data() + kSCInputPortID, 1);
    StoreBE32(conn.data() + kSCFlags, 2);
    ASSERT_EQ(NARegisterMusicDevice(rig.ci(), kTmd, nullptr,
                                    reinterpret_cast<SynthesizerConnections*>(conn.data())),
              kErrNone);
    NoteChannel h[3] = {};
    for (int i = 0; i < 2; ++i) {
        NoteRequest r = Request(kTmd, "", 1);
        ASSERT_EQ(NANewNoteChannel(rig.ci(), &r, &h[i]), kErrNone);
    }
    NoteRequest r = Request(kTmd, "", 1);
    EXPECT_EQ(NANewNoteChannel(rig.ci(), &r, &h[2]), kErrMusicNoDeviceOrPart);
    EXPECT_EQ(NADisposeNoteChannel(rig.ci(), h[0]), kErrNone);
    EXPECT_EQ(NAPrerollNoteChannel(rig.ci(), h[2]), kErrNone);
    EXPECT_EQ(rig.Channel(h[2]).midiChannel, 1);
    // MIDI through the channel's device bus; without a device: 0x8000F7E8.
    uint8_t packet[sizeof(MusicMIDIPacket)] = {};
    auto* p = reinterpret_cast<MusicMIDIPacket*>(packet);
    EXPECT_NE(NASendMIDI(rig.ci(), h[2], p), kErrMusicNoDevice);
    NoteRequest soft = Request(kSS, "", 1);
    NoteChannel unbound = 0;
    EXPECT_EQ(NANewNoteChannel(rig.ci(), &soft, &unbound), kErrNone);
    EXPECT_EQ(NASendMIDI(rig.ci(), unbound, p), kErrMusicNoDevice);

    // Unregistering the device: its channels lose part and device and become inactive.
    RecordingMusic::Clear();
    ASSERT_EQ(NAUnregisterMusicDevice(rig.ci(), 2), kErrNone);
    EXPECT_EQ(rig.Channel(h[2]).device, nullptr);
    EXPECT_FALSE(rig.Channel(h[2]).active);
    EXPECT_FALSE(rig.Channel(h[2]).hasPart);
}

TEST_F(NoteChannels, SoundLocalizationDataPassesToTheAllocator) {
    // The data handle is the note allocator's to keep or let go: the device keeps it when it answers 0,
    // in every other case it is disposed (the leak checker of the address-checked tree sees one missed).
    Rig rig({Soft()});
    NoteChannel h = 0;
    NoteRequest r = Request(kSS, "", 1);
    ASSERT_EQ(NANewNoteChannel(rig.ci(), &r, &h), kErrNone);
    RecordingMusic::Clear();
    EXPECT_EQ(NASetNoteChannelSoundLocalization(rig.ci(), h, NewHandle(16)), kErrNone);
    RecordingMusic::SetAnswer([](OSType, const std::string& call, const std::vector<int32_t>&) -> VYStatus {
        return call == "SetPartSoundLocalization" ? -50 : kErrNone;
    });
    EXPECT_EQ(NASetNoteChannelSoundLocalization(rig.ci(), h, NewHandle(16)), -50);
    EXPECT_EQ(RecordingMusic::Calls(kSS), (Calls{"SetPartSoundLocalization 1", "SetPartSoundLocalization 1"}));
    EXPECT_EQ(NASetNoteChannelSoundLocalization(rig.ci(), h + 5, NewHandle(16)), kErrMusicBadNoteChannel);
    // Without a part: nothing asked, the data let go, 0.
    RecordingMusic::SetAnswer(nullptr);
    NoteChannel other = 0;
    NoteRequest none = Request(kFar, "", 1);
    NANewNoteChannel(rig.ci(), &none, &other);
    RecordingMusic::Clear();
    EXPECT_EQ(NASetNoteChannelSoundLocalization(rig.ci(), other, NewHandle(16)), kErrNone);
    EXPECT_TRUE(RecordingMusic::Calls(kSS).empty());
    // A tone on a channel without a part: 0x8000F7DC; with one, the device's answer.
    ToneDescription tone{};
    SetToneInstrumentNumber(tone.bytes, 7);
    SInt32 number = 0;
    EXPECT_EQ(NAFindNoteChannelTone(rig.ci(), other, &tone, &number), kErrMusicBadNoteChannel);
    EXPECT_EQ(NAFindNoteChannelTone(rig.ci(), h, &tone, &number), kErrNone);
    EXPECT_EQ(number, 7);
}
