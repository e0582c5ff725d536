// The instrument picker end to end: NAPickInstrument through the note allocator over recording devices,
// driven by the scripted responder, the picker's state read after each step.
#include <gtest/gtest.h>

#include <memory>

#include "host/core/endian.h"
#include "host/dialogs/dialog_script.h"
#include "host/dialogs/windows.h"
#include "host/graphics/graphics.h"
#include "host/threads/time.h"
#include "music/noteallocator/na_registry.h"
#include "music/noteallocator/picker/picker_dialog.h"
#include "music/noteallocator/picker/picker_menus.h"
#include "tests/music/noteallocator/na_fixtures.h"
#include "tests/support/bundle_aside.h"
#include "tests/support/recording_music.h"

using namespace na_test;
using namespace music::picker;
using vistrel::test::RecordingMusic;
using vistrel::test::RecordingMusicSetup;

namespace {

constexpr OSType kRecA = FourCC("rpc1");

struct Rig {
    std::unique_ptr<vistrel::test::BundleComponentsAside> aside;
    std::unique_ptr<StoredConfig> config;
    std::unique_ptr<NoteAllocator> na;
    Rig() {
        EXPECT_EQ(VistrelInitialize(), kErrNone);
        RecordingMusicSetup soft;
        soft.type = kSS;
        soft.name = "Soft";
        RecordingMusicSetup other;
        other.type = kRecA;
        other.name = "Other";
        Component c = RecordingMusic::Register(soft);
        RecordingMusic::Register(other);
        aside = std::make_unique<vistrel::test::BundleComponentsAside>(
            ComponentDescription{FourCC("musi"), kSS, 0, 0, 0}, c);
        config = std::make_unique<StoredConfig>(Record({{kSS, "Soft", 0, 1}, {kRecA, "Other", 0, 0}}));
        RecordingMusic::SetAnswer(nullptr);
        RecordingMusic::Clear();
        na = std::make_unique<NoteAllocator>();
        music::NAOpenConfiguredDevices(na->Storage());
    }
};

ToneDescription Tone(OSType type, const std::string& synth, int32_t number, int32_t gm) {
    ToneDescription t{};
    StoreBE32(t.bytes + kTDSynthesizerType, type);
    const auto s = Name32(synth);
    std::memcpy(t.bytes + kTDSynthesizerName, s.data(), 32);
    SetToneInstrumentNumber(t.bytes, number);
    SetToneGMNumber(t.bytes, gm);
    return t;
}

struct Step {
    SInt16 device, category;
    int32_t number;
    NoteChannel preview;
    bool gray;
};
std::vector<Step> gSteps;
void Observe(DialogRef, size_t, void*) {
    const PickerState s = CurrentPickerState();
    gSteps.push_back(
        {s.deviceItem, s.categoryItem, ToneInstrumentNumber(s.tone.bytes), s.preview, s.keyboardGray});
}

VYStatus Pick(ComponentInstance na, const std::string& script, ToneDescription* tone, UInt32 flags,
              NoteChannel channel = 0, ModalFilterProcPtr filter = nullptr) {
    VYDialogScript* s = nullptr;
    std::string error;
    EXPECT_EQ(VYParseDialogScript(script, &s, &error), kErrNone) << error;
    gSteps.clear();
    VYSetDialogScript(s);
    VYSetDialogScriptObserver(&Observe, nullptr);
    const unsigned char prompt[] =
        "\x06"
        "Choose";
    const VYStatus err = NAPickInstrument(na, filter, prompt, tone, flags, 0, channel, 0);
    VYSetDialogScriptObserver(nullptr, nullptr);
    VYSetDialogScript(nullptr);
    VYDisposeDialogScript(s);
    return err;
}

std::vector<int32_t> Numbers() {
    std::vector<int32_t> out;
    for (const Step& s : gSteps)
        out.push_back(s.number);
    return out;
}

}  // namespace

TEST(PickerDialog, ToneNormalisation) {
    struct Case {
        int32_t number, gm, outNumber, outGM;
    };
    const Case cases[] = {
        {0, 300, 300, 44}, {5, 0, 5, 5}, {0, 0, 0, 0}, {7, 200, 7, 72}, {16385, 0, 16385, 16385}};
    for (const Case& c : cases) {
        ToneDescription t = Tone(0, "", c.number, c.gm);
        NormalizePickerTone(t.bytes);
        EXPECT_EQ(ToneInstrumentNumber(t.bytes), c.outNumber) << c.number << "/" << c.gm;
        EXPECT_EQ(ToneGMNumber(t.bytes), c.outGM) << c.number << "/" << c.gm;
    }
}

TEST(PickerDialog, OKWritesTheChoiceAndCancelLeavesTheTone) {
    Rig rig;
    ToneDescription tone = Tone(kSS, "Soft", 0, 1);
    const ToneDescription before = tone;
    EXPECT_EQ(Pick(rig.na->ci, "key down\ncancel\n", &tone, 0), -128);
    EXPECT_EQ(std::memcmp(tone.bytes, before.bytes, sizeof tone.bytes), 0);
    EXPECT_EQ(Numbers(), (std::vector<int32_t>{2, 2}));

    ASSERT_EQ(Pick(rig.na->ci, "key down\nkey down\nkey return\n", &tone, 0), kErrNone);
    EXPECT_EQ(ToneInstrumentNumber(tone.bytes), 3);
    EXPECT_EQ(ToneGMNumber(tone.bytes), 3);
    EXPECT_EQ(LoadBE32(tone.bytes + kTDSynthesizerType), kSS);
    EXPECT_EQ(NameOf(tone.bytes + kTDSynthesizerName), "Soft");
    EXPECT_EQ(NameOf(tone.bytes + kTDInstrumentName), "Electric Grand Piano");
    ASSERT_FALSE(gSteps.empty());
    EXPECT_EQ(gSteps[0].device, 3);  // the 'ss  ' device named "Soft"
    EXPECT_FALSE(gSteps[0].gray);
}

// Arrows step through the instruments across categories; with option by category (back to the one
// chosen there before); with command through the device items that have a device, wrapping.
TEST(PickerDialog, ArrowsAcrossCategoriesAndDevices) {
    Rig rig;
    ToneDescription tone = Tone(kSS, "Soft", 8, 8);
    ASSERT_EQ(
        Pick(rig.na->ci, "key down\nkey down option\nkey up option\nkey up\nkey up option\nok\n", &tone, 0),
        kErrNone);
    EXPECT_EQ(Numbers(), (std::vector<int32_t>{9, 17, 9, 8, 8, 8}));  // "None" holds nothing to step to
    EXPECT_EQ(gSteps[0].category, 3);  // "None", "Piano", then "Chromatic Percussion"

    tone = Tone(kSS, "Soft", 1, 1);
    ASSERT_EQ(Pick(rig.na->ci, "key down cmd\nkey down cmd\nkey down cmd\nok\n", &tone, 0), kErrNone);
    std::vector<SInt16> devices;
    for (const Step& s : gSteps)
        devices.push_back(s.device);
    EXPECT_EQ(devices, (std::vector<SInt16>{4, 1, 3, 3}));
    // Only the current device: command arrows stay.
    tone = Tone(kSS, "Soft", 1, 1);
    ASSERT_EQ(Pick(rig.na->ci, "key down cmd\nok\n", &tone, kVYPickCurrentDevice), kErrNone);
    EXPECT_EQ(gSteps[0].device, 3);
}

// Flag bit 0 with a melodic instrument: no kit can be reached, by arrow or by category.
TEST(PickerDialog, SameKindKeepsOutTheKits) {
    Rig rig;
    ToneDescription tone = Tone(kSS, "Soft", 128, 128);
    ASSERT_EQ(Pick(rig.na->ci, "key down\nkey down option\nok\n", &tone, kVYPickSameKind), kErrNone);
    EXPECT_EQ(Numbers(), (std::vector<int32_t>{128, 128, 128}));
    tone = Tone(kSS, "Soft", 128, 128);
    ASSERT_EQ(Pick(rig.na->ci, "key down\nok\n", &tone, 0), kErrNone);
    EXPECT_EQ(ToneInstrumentNumber(tone.bytes), 16385);
    EXPECT_EQ(ToneGMNumber(tone.bytes), 0);  // kits carry no general-MIDI number
}

// The preview channel: kept (reset and given the new instrument) within a kind on one device, made
// anew for a kit; disposed at the end. The keyboard plays on it.
TEST(PickerDialog, PreviewChannelAndKeyboard) {
    Rig rig;
    ToneDescription tone = Tone(kSS, "Soft", 127, 127);
    RecordingMusic::Clear();
    ASSERT_EQ(Pick(rig.na->ci, "key down\nkey down\ndown item 9 -150 10\nup\nok\n", &tone, 0), kErrNone);
    ASSERT_GE(gSteps.size(), 3u);
    EXPECT_NE(gSteps[0].preview, 0);
    EXPECT_EQ(gSteps[0].number, 128);
    EXPECT_EQ(gSteps[1].number, 16385);
    // Exact calls: the first binding; 127 -> 128 on the same channel (reset, with its volume and
    // balance, then the new instrument's binding); 128 -> a kit on a new channel (the old one disposed);
    // the keyboard's note (D3 under the click) and its end with the bend cleared; the last disposal.
    EXPECT_EQ(RecordingMusic::Calls(kSS), (std::vector<std::string>{"SetPart 1 1 2",
                                                                    "FindTone 127",
                                                                    "SetPartInstrumentNumber 1 127",
                                                                    "SetPartController 1 7 32767",
                                                                    "SetPartKnob 1 65536 2",
                                                                    "ResetPart 1",
                                                                    "SetPartController 1 7 32767",
                                                                    "SetPartController 1 10 384",
                                                                    "ResetPart 1",
                                                                    "SetPart 1 0 0",
                                                                    "SetPart 1 1 2",
                                                                    "FindTone 128",
                                                                    "SetPartInstrumentNumber 1 128",
                                                                    "SetPartController 1 7 32767",
                                                                    "SetPartKnob 1 65536 2",
                                                                    "ResetPart 1",
                                                                    "SetPart 1 0 0",
                                                                    "SetPart 1 1 2",
                                                                    "FindTone 16385",
                                                                    "SetPartInstrumentNumber 1 16385",
                                                                    "SetPartController 1 7 32767",
                                                                    "SetPartKnob 1 65536 2",
                                                                    "PlayNote 1 38 64",
                                                                    "PlayNote 1 38 0",
                                                                    "SetPartController 1 32 0",
                                                                    "ResetPart 1",
                                                                    "SetPart 1 0 0"}));
    music::NAProcessStorage& ps = rig.na->Storage();
    EXPECT_EQ(ps.liveChannels, 0);  // the preview channel went with the picker
}

// The knob: 2 while open, then 0; with channel handle 0 the allocator-wide default, which new
// channels of that instance take.
TEST(PickerDialog, KnobDefaultAfterAPickOnHandleZero) {
    Rig rig;
    ToneDescription tone = Tone(kSS, "Soft", 1, 1);
    ASSERT_EQ(Pick(rig.na->ci, "ok\n", &tone, 0), kErrNone);
    RecordingMusic::Clear();
    NoteRequest r{};
    StoreBE16(r.bytes + kNRIPolyphony, 2);
    std::memcpy(r.bytes + kNRTone, tone.bytes, kToneDescriptionSize);
    NoteChannel ch = 0;
    ASSERT_EQ(NANewNoteChannel(rig.na->ci, &r, &ch), kErrNone);
    const auto calls = RecordingMusic::Calls(kSS);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "SetPartKnob 1 65536 0");
    NADisposeNoteChannel(rig.na->ci, ch);
}

// A pick while one is open (here from the client's own filter) answers -1 and changes nothing.
namespace {
ComponentInstance gNested = nullptr;
VYStatus gNestedAnswer = 0;
bool gNestedUnchanged = false;
Boolean NestingFilter(DialogRef, EventRecord* event, int16_t*) {
    if (event->what == kKeyDown && gNested) {
        ToneDescription t = Tone(kSS, "Soft", 5, 5);
        const ToneDescription before = t;
        const unsigned char prompt[] = "\x01x";
        gNestedAnswer = NAPickInstrument(gNested, nullptr, prompt, &t, 0, 0, 0, 0);
        gNestedUnchanged = std::memcmp(t.bytes, before.bytes, sizeof t.bytes) == 0;
        gNested = nullptr;
    }
    return false;
}
}  // namespace

TEST(PickerDialog, OnePickerAtATime) {
    Rig rig;
    gNested = rig.na->ci;
    ToneDescription tone = Tone(kSS, "Soft", 1, 1);
    ASSERT_EQ(Pick(rig.na->ci, "key x\nkey down\nok\n", &tone, 0, 0, NestingFilter), kErrNone);
    EXPECT_EQ(gNestedAnswer, -1);
    EXPECT_TRUE(gNestedUnchanged);
    EXPECT_EQ(ToneInstrumentNumber(tone.bytes), 2);  // the open picker went on
}

// NAPickEditInstrument on an atomic instrument container: the MIDI channel pop-up, the head's defaults,
// what is written back after OK, nothing after Cancel, and a container without a tone.
namespace {
struct Container {
    VYAtomContainer c = nullptr;
    Container(int32_t number, const std::string& name, int channelByte, bool withHead) {
        EXPECT_EQ(VYNewAtomContainer(&c), kErrNone);
        ToneDescription t = Tone(kSS, "Soft", number, 0);
        const auto n = Name32(name);
        std::memcpy(t.bytes + kTDInstrumentName, n.data(), 32);
        EXPECT_EQ(VYInsertChild(c, 0, FourCC("tone"), 1, 0, sizeof t.bytes, t.bytes, nullptr), kErrNone);
        if (withHead) {
            uint8_t head[8] = {0, static_cast<uint8_t>(channelByte), 0, 7, 0, 0, 0, 3};
            EXPECT_EQ(VYInsertChild(c, 0, FourCC("ntrq"), 1, 0, sizeof head, head, nullptr), kErrNone);
        }
        EXPECT_EQ(VYInsertChild(c, 0, FourCC("sinf"), 1, 0, 0, nullptr, nullptr), kErrNone);
    }
    ~Container() { VYDisposeAtomContainer(c); }
    int Children() const { return VYCountChildrenOfType(c, 0, 0); }
    std::vector<uint8_t> Data(OSType type) const {
        VYAtom a = VYFindChildByIndex(c, 0, type, 1, nullptr);
        std::vector<uint8_t> out(128);
        int32_t size = 0;
        if (!a || VYCopyAtomDataToPtr(c, a, true, 128, out.data(), &size) != kErrNone) return {};
        out.resize(static_cast<size_t>(size));
        return out;
    }
};

VYStatus PickEdit(ComponentInstance na, const std::string& script, VYAtomContainer c) {
    VYDialogScript* s = nullptr;
    std::string error;
    EXPECT_EQ(VYParseDialogScript(script, &s, &error), kErrNone) << error;
    VYSetDialogScript(s);
    const unsigned char prompt[] =
        "\x04"
        "Edit";
    const VYStatus err = NAPickEditInstrument(na, nullptr, prompt, 0, 0, c, 0);
    VYSetDialogScript(nullptr);
    VYDisposeDialogScript(s);
    return err;
}
}  // namespace

TEST(PickerDialog, EditInstrumentContainers) {
    Rig rig;
    // A head naming channel 3: the pop-up shows it (item 5); channel 4 chosen (item 6) and the next
    // instrument: the children become a new tone and head.
    Container a(5, "", 128 + 3, true);
    ASSERT_EQ(PickEdit(rig.na->ci, "popup 15 6\nkey down\nok\n", a.c), kErrNone);
    EXPECT_EQ(a.Children(), 2);
    const auto tone = a.Data(FourCC("tone"));
    ASSERT_EQ(tone.size(), kToneDescriptionSize);
    EXPECT_EQ(ToneInstrumentNumber(tone.data()), 6);
    EXPECT_EQ(a.Data(FourCC("ntrq")), (std::vector<uint8_t>{0, 128 + 4, 0, 7, 0, 0, 0, 3}));
    EXPECT_TRUE(a.Data(FourCC("sinf")).empty());

    // Cancel: nothing changes.
    Container b(5, "", 128 + 3, true);
    EXPECT_EQ(PickEdit(rig.na->ci, "key down\ncancel\n", b.c), -128);
    EXPECT_EQ(b.Children(), 3);
    EXPECT_EQ(ToneInstrumentNumber(b.Data(FourCC("tone")).data()), 5);

    // A head without a channel becomes the defaults: assignment 128, polyphony 2, typical 0x10000.
    Container d(5, "", 128, true);
    ASSERT_EQ(PickEdit(rig.na->ci, "ok\n", d.c), kErrNone);
    EXPECT_EQ(d.Data(FourCC("ntrq")), (std::vector<uint8_t>{0, 128, 0, 2, 0, 1, 0, 0}));

    // The container's own instrument, nothing else chosen: only the tone atom changes, 'sinf' stays.
    Container own(-1, "My Sound", 0, false);
    ASSERT_EQ(PickEdit(rig.na->ci, "ok\n", own.c), kErrNone);
    EXPECT_EQ(own.Children(), 3);  // tone, sinf and the head written beside them
    EXPECT_FALSE(own.Data(FourCC("sinf")).size() > 0);
    EXPECT_NE(VYFindChildByIndex(own.c, 0, FourCC("sinf"), 1, nullptr), 0);
    EXPECT_EQ(ToneInstrumentNumber(own.Data(FourCC("tone")).data()), -1);

    // No tone: the note allocator's own answer, nothing shown.
    VYAtomContainer empty = nullptr;
    ASSERT_EQ(VYNewAtomContainer(&empty), kErrNone);
    EXPECT_EQ(PickEdit(rig.na->ci, "ok\n", empty), static_cast<VYStatus>(0x8000F7E1));
    VYDisposeAtomContainer(empty);
}

// A device-numbered tone no device finds (the recording device reports no fit): its general-MIDI number
// is offered; OK without another choice gives the tone back with that replacement, name and device kept.
TEST(PickerDialog, ToneNotAvailableOffersItsGeneralMIDINumber) {
    Rig rig;
    ToneDescription tone = Tone(kSS, "Soft", 65600, 5);
    const auto n = Name32("Gone Sound");
    std::memcpy(tone.bytes + kTDInstrumentName, n.data(), 32);
    ASSERT_EQ(Pick(rig.na->ci, "ticks 1\nok\n", &tone, 0), kErrNone);
    ASSERT_FALSE(gSteps.empty());
    EXPECT_EQ(gSteps[0].number, 5);  // Electric Piano 1 shown
    EXPECT_EQ(ToneInstrumentNumber(tone.bytes), 5);
    EXPECT_EQ(ToneGMNumber(tone.bytes), 5);
    EXPECT_EQ(NameOf(tone.bytes + kTDInstrumentName), "Gone Sound");
    // Another choice is written as chosen.
    tone = Tone(kSS, "Soft", 65600, 5);
    ASSERT_EQ(Pick(rig.na->ci, "key down\nok\n", &tone, 0), kErrNone);
    EXPECT_EQ(ToneInstrumentNumber(tone.bytes), 6);
    EXPECT_EQ(NameOf(tone.bytes + kTDInstrumentName), "Electric Piano 2");
}

// On update the picker draws the keyboard (its drop shadow under the keys), and the default button's
// three-pixel outline around OK.
namespace {
struct Pixels {
    uint32_t outline = 1, shadow = 1, keyLine = 1;
};
Pixels gPixels;
void ObservePixels(DialogRef d, size_t, void*) {
    PixMapHandle pm = GetPortPixMap(GetDialogPort(d));
    auto at = [&](int x, int y) {
        const auto* p = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm)) + y * GetPixRowBytes(pm) + x * 4;
        return uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
    };
    // OK sits 25 pixels higher without the channel row: (230, 280) - (250, 350).
    gPixels.outline = at(280 - 3, 240);
    gPixels.shadow = at(17 + 100, 180);  // the keyboard (140, 17) - (180, 342): the row under it
    gPixels.keyLine = at(17, 160);       // its left edge line
}
}  // namespace

TEST(PickerDialog, UpdateDrawsTheKeyboardAndTheDefaultOutline) {
    Rig rig;
    ToneDescription tone = Tone(kSS, "Soft", 1, 1);
    VYDialogScript* s = nullptr;
    std::string error;
    ASSERT_EQ(VYParseDialogScript("update\nok\n", &s, &error), kErrNone) << error;
    VYSetDialogScript(s);
    VYSetDialogScriptObserver(&ObservePixels, nullptr);
    const unsigned char prompt[] = "\x01p";
    EXPECT_EQ(NAPickInstrument(rig.na->ci, nullptr, prompt, &tone, 0, 0, 0, 0), kErrNone);
    VYSetDialogScriptObserver(nullptr, nullptr);
    VYSetDialogScript(nullptr);
    VYDisposeDialogScript(s);
    EXPECT_EQ(gPixels.outline, 0u);
    EXPECT_EQ(gPixels.shadow, 0u);
    EXPECT_EQ(gPixels.keyLine, 0u);
}

// Return and Escape press their buttons for 7 ticks (on the manual tick count of a scripted dialog).
TEST(PickerDialog, StandardKeysFlashTheirButton) {
    Rig rig;
    for (const char* key : {"key return\n", "key escape\n", "key enter\n", "key . cmd\n"}) {
        VYSetManualTickCount(true, 1000);
        ToneDescription tone = Tone(kSS, "Soft", 1, 1);
        Pick(rig.na->ci, key, &tone, 0);
        EXPECT_EQ(TickCount(), 1007u) << key;
        VYSetManualTickCount(false, 0);
    }
}

// From another thread while a picker is open: -1, the tone untouched; once it has closed, a thread
// without user interface is refused by the host's thread guard instead.
TEST(PickerDialog, AnotherThreadWhileOneIsOpen) {
    Rig rig;
    struct Other {
        static Boolean Filter(DialogRef, EventRecord* event, int16_t*) {
            if (event->what != kKeyDown || !gNested) return false;
            ComponentInstance na = gNested;
            gNested = nullptr;
            std::thread([na] {
                ToneDescription t = Tone(kSS, "Soft", 9, 9);
                const ToneDescription before = t;
                const unsigned char prompt[] = "\x01y";
                gNestedAnswer = NAPickInstrument(na, nullptr, prompt, &t, 0, 0, 0, 0);
                gNestedUnchanged = std::memcmp(t.bytes, before.bytes, sizeof t.bytes) == 0;
            }).join();
            return false;
        }
    };
    gNested = rig.na->ci;
    gNestedAnswer = 0;
    ToneDescription tone = Tone(kSS, "Soft", 1, 1);
    ASSERT_EQ(Pick(rig.na->ci, "key x\nok\n", &tone, 0, 0, &Other::Filter), kErrNone);
    EXPECT_EQ(gNestedAnswer, -1);
    EXPECT_TRUE(gNestedUnchanged);
    VYStatus fromThread = 0;
    std::thread([&] {
        ToneDescription t = Tone(kSS, "Soft", 9, 9);
        const unsigned char prompt[] = "\x01z";
        fromThread = NAPickInstrument(rig.na->ci, nullptr, prompt, &t, 0, 0, 0, 0);
    }).join();
    EXPECT_EQ(fromThread, -2098);
}

// The shift key alone turns sustain on and off on the preview channel (no note sounds).
TEST(PickerDialog, ShiftAloneSustains) {
    Rig rig;
    ToneDescription tone = Tone(kSS, "Soft", 1, 1);
    RecordingMusic::Clear();
    ASSERT_EQ(Pick(rig.na->ci, "hold shift\nhold shift\nhold none\nok\n", &tone, 0), kErrNone);
    std::vector<std::string> sustain;
    for (const std::string& c : RecordingMusic::Calls(kSS))
        if (c.rfind("SetPartController 1 64 ", 0) == 0 || c.rfind("PlayNote", 0) == 0) sustain.push_back(c);
    EXPECT_EQ(sustain,
              (std::vector<std::string>{"SetPartController 1 64 32767", "SetPartController 1 64 0"}));
}

// The modifier keys alone move no note and no controller but sustain; a bend drag sends the bend and its
// release ends the note even with the control key still held.
TEST(PickerDialog, ModifierKeysAndTheBendDrag) {
    struct Case {
        const char* script;
        std::vector<std::string> calls;  // notes, sustain and bend
    } const cases[] = {
        {"hold control\nhold option\nhold cmd\nhold cmd option\nhold none\nok\n", {}},
        {"hold shift control\nhold control\nhold none\nok\n",
         {"SetPartController 1 64 32767", "SetPartController 1 64 0"}},
        {"hold control\ndown item 9 -150 10\ndrag item 9 -87 10\nup\nhold none\nok\n",
         {"PlayNote 1 38 64", "SetPartController 1 32 3072", "PlayNote 1 38 0", "SetPartController 1 32 0"}},
        {"hold control\ndown item 9 -150 10 control\nup\nhold none\nok\n",
         {"PlayNote 1 38 64", "PlayNote 1 38 0", "SetPartController 1 32 0"}},
    };
    for (const Case& c : cases) {
        Rig rig;
        ToneDescription tone = Tone(kSS, "Soft", 1, 1);
        RecordingMusic::Clear();
        FlushEvents(-1, 0);  // no release left waiting by an earlier test ends the tracking early
        ASSERT_EQ(Pick(rig.na->ci, c.script, &tone, 0), kErrNone) << c.script;
        std::vector<std::string> got;
        for (const std::string& call : RecordingMusic::Calls(kSS))
            if (call.rfind("SetPartController 1 64 ", 0) == 0 || call.rfind("SetPartController 1 32 ", 0) == 0 ||
                call.rfind("PlayNote", 0) == 0)
                got.push_back(call);
        EXPECT_EQ(got, c.calls) << c.script;
    }
}

namespace {
Boolean PassFilter(DialogRef, EventRecord*, int16_t*) {
    return false;
}
std::vector<Rect> gContent;
void ObserveWindow(DialogRef dialog, size_t, void*) {
    Rect r{};
    GetWindowBounds(GetDialogWindow(dialog), kWindowContentRgn, &r);
    gContent.push_back(r);
}
}  // namespace

// With a client filter the picker's window is dragged by its title (and stays put when released on the
// menu bar); without one a press there moves nothing.
TEST(PickerDialog, TitleDragWithAClientFilter) {
    struct Case {
        ModalFilterProcPtr filter;
        const char* script;
        int dv, dh;
    } const cases[] = {
        {PassFilter, "ticks 1\ndown 40 -5\nup 80 25\nok\n", 30, 40},
        {PassFilter, "ticks 1\ndown 40 -5\nup 40 -2000\nok\n", 0, 0},
        {nullptr, "ticks 1\ndown 40 -5\nup 80 25\nok\n", 0, 0},
    };
    for (const Case& c : cases) {
        Rig rig;
        ToneDescription tone = Tone(kSS, "Soft", 1, 1);
        VYDialogScript* s = nullptr;
        std::string error;
        ASSERT_EQ(VYParseDialogScript(c.script, &s, &error), kErrNone) << error;
        gContent.clear();
        FlushEvents(-1, 0);  // nothing left waiting from an earlier test
        VYSetDialogScript(s);
        VYSetDialogScriptObserver(&ObserveWindow, nullptr);
        const unsigned char prompt[] = "\x01P";
        EXPECT_EQ(NAPickInstrument(rig.na->ci, c.filter, prompt, &tone, 0, 0, 0, 0), kErrNone);
        VYSetDialogScriptObserver(nullptr, nullptr);
        VYSetDialogScript(nullptr);
        VYDisposeDialogScript(s);
        ASSERT_GE(gContent.size(), 2u) << c.script;
        const Rect before = gContent.front();  // after the first step, before the press
        const Rect after = gContent.back();
        EXPECT_EQ(after.top - before.top, c.dv) << c.script;
        EXPECT_EQ(after.left - before.left, c.dh) << c.script;
        EXPECT_EQ(after.bottom - after.top, before.bottom - before.top);
    }
}
