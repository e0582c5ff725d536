// The music interfaces: the selector numbers of the music components, note allocator, tune player and
// music media handler, and calls made through their wrappers reaching a component's table rows with
// every parameter in its place and the written-back values returned.
#include <gtest/gtest.h>

#include <cstring>

#include "bundle/bundle.h"
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/fourcc.h"
#include "host/interfaces/component.h"
#include "host/interfaces/music_glue.h"
#include "host/interfaces/musicmedia_glue.h"
#include "host/interfaces/noteallocator_glue.h"
#include "host/interfaces/tuneplayer_glue.h"

namespace {

// Pins selector constants to literal numbers, so a renumbered constant fails here instead of
// silently reaching another routine of a component. The name in the row is printed on failure,
// since the two numbers alone would not tell which row is wrong.
TEST(MusicInterfaces, SelectorNumbers) {
    struct Case {
        SInt16 selector;
        SInt16 expected;
        const char* name;
    };
    const Case cases[] = {
        {kMusicGetDescriptionSelect, 0x01, "MusicGetDescription"},
        {kMusicGetMIDIProcSelect, 0x1B, "MusicGetMIDIProc"},
        {kMusicSetMIDIProcSelect, 0x1C, "MusicSetMIDIProc"},
        {kMusicGetDeviceConnectionSelect, 0x23, "MusicGetDeviceConnection"},
        {kMusicUseDeviceConnectionSelect, 0x24, "MusicUseDeviceConnection"},
        {kMusicGetInstrumentInfoSelect, 0x2F, "MusicGetInstrumentInfo"},
        {kMusicSetPropertySelect, 0x35, "MusicSetProperty"},
        {kNARegisterMusicDeviceSelect, 0x00, "NARegisterMusicDevice"},
        {kNAGetStatusBlockSelect, 0x14, "NAGetStatusBlock"},
        {kNAGetNoteChannelStateSelect, 0x17, "NAGetNoteChannelState"},
        {kNAStuffToneDescriptionSelect, 0x1B, "NAStuffToneDescription"},
        {kNAShowInstrumentInfoSelect, 0x1C, "the instrument information dialog"},
        {kNAGetIndNoteChannelSelect, 0x1F, "NAGetIndNoteChannel"},
        {kNASendMIDISelect, 0x23, "NASendMIDI"},
        {kNASetInstrumentNumberInterruptSafeSelect, 0x2B, "NASetInstrumentNumberInterruptSafe"},
        {kNAGetControllerSelect, 0x2D, "NAGetController"},
        {kNAILGetInstrumentListSelect, 0x2E, "NAILGetInstrumentList"},
        {kNAILGetInstrumentSelect, 0x31, "NAILGetInstrument"},
        {kNAGetPreferredMusicDeviceSelect, 0x33, "NAGetPreferredMusicDevice"},
        {kTuneSetHeaderSelect, 0x04, "TuneSetHeader"},
        {kTuneQueueSelect, 0x0A, "TuneQueue"},
        {kTuneGetNoteAllocatorSelect, 0x17, "TuneGetNoteAllocator"},
        {kTuneQueueWithSizeSelect, 0x1F, "TuneQueueWithSize"},
        {kMusicMediaGetIndexedTunePlayerSelect, 0x101, "MusicMediaGetIndexedTunePlayer"},
        {kMusicMediaGetPartInstrumentSelect, 0x106, "MusicMediaGetPartInstrument"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.selector, c.expected) << c.name;
}

// ---- A music device and a tune player that record what reaches them ----

struct Heard {
    // The eight fields from here to refCon stand in the order of QueueWithSize's parameters,
    // because that routine fills them by position. Keep both orders the same when adding a field.
    const UInt8* tune = nullptr;
    UInt32 size = 0;
    Fixed rate = 0;
    SInt32 start = 0, stop = 0;
    UInt32 flags = 0;
    TuneCallBackProcPtr callBack = nullptr;
    RefConType refCon = 0;
    UInt32 property = 0, scope = 0, element = 0;
};
// Shared by both recording components and not reset between tests, so a test may check only the
// fields its own calls have just written.
Heard gHeard;

// Storage of one open instance, made in Open and released in Close. The dispatcher passes it to
// the table's routines as their first parameter.
struct Globals {
    ComponentInstance self;
};

// The incoming globals are ignored because this call creates them. If that fails, the error goes
// back before g is touched.
VYStatus Open(Globals*, ComponentInstance self) {
    Globals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    return kErrNone;
}
// Accepts null globals, so an instance whose storage was never made still closes with kErrNone.
VYStatus Close(Globals* g, ComponentInstance self) {
    if (g) DisposeComponentGlobals(g, self);
    return kErrNone;
}

// Corrects the three format values in place, skipping a null one, then calls proc once before
// returning. The block lives on this routine's stack, so proc may not keep its address. Whatever
// status proc returns becomes the result of the whole call.
VYStatus StartOffline(Globals*, UInt32* channels, UnsignedFixed* rate, UInt16* size, MusicOfflineDataProcPtr proc,
                      RefConType refCon) {
    // The software synthesizer's corrections: 1 or 2 channels, at least 6000 Hz, 8 or 16 bits.
    if (channels && *channels != 1 && *channels != 2) *channels = 2;
    // Rates are unsigned 16.16, so 6000u << 16 is 6000.0 Hz. The test's 4000.0 falls below that
    // and becomes 0x56220000, which is 22050.0.
    if (rate && *rate < 6000u << 16) *rate = 0x56220000;
    if (size && *size != 8 && *size != 16) *size = 16;
    UInt8 block[4] = {};
    return proc(reinterpret_cast<Ptr>(block), static_cast<SInt32>(sizeof(block)), refCon);
}
// Records the three selectors of the property before checking the size, so they are kept even when
// the call is refused. A null ioSize or room for fewer than four bytes gives kErrParam. Null data
// is allowed and only reports the size.
VYStatus GetProperty(Globals*, UInt32 property, UInt32 scope, UInt32 element, void* data, UInt32* ioSize) {
    gHeard.property = property;
    gHeard.scope = scope;
    gHeard.element = element;
    if (!ioSize || *ioSize < 4) return kErrParam;
    // Stored big-endian, as the bytes 00 00 5E ED, which is why the test reads them with LoadBE32.
    if (data) StoreBE32(data, 0x5EED);
    *ioSize = 4;
    return kErrNone;
}
// Returns a value, not a status: -0x18000 is -1.5 in 16.16. The sign and all the bits have to
// survive the dispatcher.
Fixed MasterTune(Globals*) { return -0x18000; }

// MusicSetMasterTune has no row on purpose: PropertiesAndValueResults calls it and expects
// kErrBadComponentSelector. Adding a row for it would break that check.
constexpr SelectorEntry kMusicRows[] = {
    ROW(ComponentClose, Close),
    ROW(ComponentOpen, Open),
    ROW(MusicGetMasterTune, MasterTune),
    ROW(MusicStartOffline, StartOffline),
    ROW(MusicGetProperty, GetProperty),
};
constexpr SelectorRange kMusicRanges[] = {{0x36}};
constexpr SelectorTable kMusicTable{kMusicRows, 7, kMusicRanges};
// The table is a template argument, so it has to be a compile-time constant, and each table needs
// an entry procedure of its own.
VYStatus MusicDispatch(ComponentParameters* p, void* storage) { return DispatchFromTable<kMusicTable>(p, storage); }

VYStatus QueueWithSize(Globals*, const UInt8* tune, UInt32 size, Fixed rate, SInt32 start, SInt32 stop, UInt32 flags,
                       TuneCallBackProcPtr callBack, RefConType refCon) {
    // Replaces the whole record by position. The fields not listed, property, scope and element,
    // go back to zero.
    gHeard = {tune, size, rate, start, stop, flags, callBack, refCon};
    return kErrNone;
}
// Hands back the instance's own self, so one comparison in the test shows both that the globals
// made in Open arrive and that the out parameter is written.
VYStatus GetNoteAllocator(Globals* g, ComponentInstance* out) {
    *out = g->self;
    return kErrNone;
}

constexpr SelectorEntry kTuneRows[] = {
    ROW(ComponentClose, Close),
    ROW(ComponentOpen, Open),
    ROW(TuneGetNoteAllocator, GetNoteAllocator),
    ROW(TuneQueueWithSize, QueueWithSize),
};
constexpr SelectorRange kTuneRanges[] = {{0x20}};
constexpr SelectorTable kTuneTable{kTuneRows, 7, kTuneRanges};
VYStatus TuneDispatch(ComponentParameters* p, void* storage) { return DispatchFromTable<kTuneTable>(p, storage); }

// refCon carries the address of an SInt32 total. Adding instead of assigning makes a second
// delivery visible.
VYStatus CountBytes(Ptr, SInt32 bytes, RefConType refCon) {
    *reinterpret_cast<SInt32*>(refCon) += bytes;
    return kErrNone;
}
// The components here store this procedure without calling it. It exists to give the test an
// address to compare.
void Done(const TuneStatus*, RefConType) {}

class MusicCalls : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(VistrelInitialize(), kErrNone);
        music = RegisterComponentWithEntry(
            {{FourCC("musi"), FourCC("test"), FourCC("test"), 0, 0}, MusicDispatch, "Recording device", nullptr, 1});
        tune = RegisterComponentWithEntry(
            {{FourCC("tune"), FourCC("test"), FourCC("test"), 0, 0}, TuneDispatch, "Recording player", nullptr, 1});
        ASSERT_NE(music, nullptr);
        ASSERT_NE(tune, nullptr);
        ASSERT_EQ(OpenAComponent(music, &mc), kErrNone);
        ASSERT_EQ(OpenAComponent(tune, &tp), kErrNone);
    }
    // Undoes SetUp in reverse order: the instances are closed before the components they were
    // opened from are unregistered.
    void TearDown() override {
        CloseComponent(tp);
        CloseComponent(mc);
        UnregisterComponent(tune);
        UnregisterComponent(music);
    }
    Component music = nullptr, tune = nullptr;
    ComponentInstance mc = nullptr, tp = nullptr;
};

TEST_F(MusicCalls, WrittenBackFormatAndTheDataProcedure) {
    // Each of the three inputs breaks one of StartOffline's limits, so each must come back
    // changed: 3 channels to 2, 4000.0 Hz to 22050.0, 24 bits to 16.
    UInt32 channels = 3;
    UnsignedFixed rate = 4000u << 16;
    UInt16 size = 24;
    SInt32 delivered = 0;
    EXPECT_EQ(MusicStartOffline(mc, &channels, &rate, &size, CountBytes, reinterpret_cast<RefConType>(&delivered)),
              kErrNone);
    EXPECT_EQ(channels, 2u);
    EXPECT_EQ(rate, 0x56220000u);
    EXPECT_EQ(size, 16);
    // One block of four bytes, counted once through the address passed as refCon.
    EXPECT_EQ(delivered, 4);
}

TEST_F(MusicCalls, PropertiesAndValueResults) {
    UInt8 data[4] = {};
    UInt32 room = sizeof(data);
    // 50000 is above 32767, so a signed 16-bit step on the way would turn it into -15536.
    EXPECT_EQ(MusicGetProperty(mc, 50000, 0, 1, data, &room), kErrNone);
    EXPECT_EQ(gHeard.property, 50000u);
    EXPECT_EQ(gHeard.scope, 0u);
    EXPECT_EQ(gHeard.element, 1u);
    EXPECT_EQ(LoadBE32(data), 0x5EEDu);
    EXPECT_EQ(room, 4u);
    EXPECT_EQ(MusicGetMasterTune(mc), -0x18000);  // a negative 16.16 result comes back whole
    // A selector the device's table does not list.
    EXPECT_EQ(MusicSetMasterTune(mc, 0x10000), kErrBadComponentSelector);
}

TEST_F(MusicCalls, EightParameterQueueArrivesInOrder) {
    const UInt8 words[8] = {0x60, 0, 0, 0};
    // The eight arguments all differ, so two that changed places could not go unnoticed.
    ASSERT_EQ(TuneQueueWithSize(tp, words, 8, 0x18000, 600, -1, 0x41, Done, 0xFEEDFACE), kErrNone);
    EXPECT_EQ(gHeard.tune, words);
    EXPECT_EQ(gHeard.size, 8u);
    EXPECT_EQ(gHeard.rate, 0x18000);
    EXPECT_EQ(gHeard.start, 600);
    EXPECT_EQ(gHeard.stop, -1);  // sign-extended in its slot and read back signed
    EXPECT_EQ(gHeard.flags, 0x41u);
    EXPECT_EQ(gHeard.callBack, &Done);
    EXPECT_EQ(gHeard.refCon, 0xFEEDFACEu);
    ComponentInstance na = nullptr;
    EXPECT_EQ(TuneGetNoteAllocator(tp, &na), kErrNone);
    EXPECT_EQ(na, tp);
}

TEST(MusicRecords, PointerFieldsAreStoredBigEndian) {
    InstrumentAboutInfo info{};
    // Only the address of this variable is used; nothing reads it through the stored pointer.
    int pictureStandIn = 0;
    const uintptr_t address = reinterpret_cast<uintptr_t>(&pictureStandIn);
    SetStoredPointer(info.bytes, kIAIPicture, address);
    EXPECT_EQ(StoredPointer(info.bytes, kIAIPicture), address);
    // The index counts from the start of the record, so this check also depends on the picture
    // field standing first.
    EXPECT_EQ(info.bytes[kStoredPointerSize - 1], static_cast<UInt8>(address & 0xFF));  // low byte last
    // The strings follow the picture field and do not overlap it.
    info.bytes[InstrumentAboutString(0)] = 3;
    EXPECT_EQ(StoredPointer(info.bytes, kIAIPicture), address);
    // The string with index 2 ends exactly at the end of the record, so there is no padding or
    // further field after it.
    EXPECT_EQ(InstrumentAboutString(2) + kIAIStringSize, sizeof(info));
}

}  // namespace
