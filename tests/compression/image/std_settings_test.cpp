// The standard image compression component's frame and settings: its selector table, the values of a
// fresh instance, the settings chain item by item, the whole-state item 'ssta', and the legacy-codec
// filter over the framework preferences.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bundle/bundle.h"
#include "compression/image/legacy_codecs.h"
#include "compression/image/std_image_internal.h"
#include "host/atoms/atom_container.h"
#include "host/core/status.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"

namespace {

using namespace stdimage;

// Setup and teardown shared by the tests of this file. The checks here are EXPECT because a
// constructor cannot use ASSERT, which returns from its function, so when the open fails the test
// body still runs with a null ci.
struct Instance {
    ComponentInstance ci = nullptr;
    Instance() {
        EXPECT_EQ(VistrelInitialize(), kErrNone);
        EXPECT_EQ(OpenADefaultComponent(kStandardCompressionType, kStandardCompressionSubType, &ci), kErrNone);
    }
    ~Instance() { CloseComponent(ci); }
};

// Makes a handle of exactly the given bytes; the caller disposes of it. The copy is skipped for an
// empty vector, whose data() may be null, which memcpy does not permit even for a length of zero.
Handle HandleOf(const std::vector<uint8_t>& bytes) {
    Handle h = NewHandle(static_cast<Size>(bytes.size()));
    if (!bytes.empty()) std::memcpy(*h, bytes.data(), bytes.size());
    return h;
}

// The bytes are a copy, so they stay valid after the component changes or frees its block. The
// handle must not be null, since it is dereferenced without a check, and it still belongs to
// whoever held it.
std::vector<uint8_t> BytesOf(Handle h) {
    return {reinterpret_cast<uint8_t*>(*h), reinterpret_cast<uint8_t*>(*h) + GetHandleSize(h)};
}

// Native chain records, as the component keeps them.
void AddRecord(std::vector<uint8_t>& chain, OSType type, const void* data, uint32_t size) {
    // The size field counts its own 8-byte header, so a 4-byte value makes a record of 12.
    // CountRecords relies on this to step from one record to the next.
    const uint32_t total = size + 8;
    const size_t at = chain.size();
    chain.resize(at + total);
    std::memcpy(chain.data() + at, &total, 4);
    std::memcpy(chain.data() + at + 4, &type, 4);
    if (size) std::memcpy(chain.data() + at + 8, data, size);
}
// A size field of zero ends the chain, so the terminator is four bytes with no type behind them.
void Terminate(std::vector<uint8_t>& chain) {
    chain.insert(chain.end(), 4, 0);
}

int CountRecords(Handle chain, OSType type) {
    int n = 0;
    const std::vector<uint8_t> b = BytesOf(chain);
    // A header needs 8 readable bytes. At the end of a well-formed chain only the 4-byte
    // terminator is left, so the walk stops here without reading past the block.
    for (size_t pos = 0; pos + 8 <= b.size();) {
        uint32_t size, t;
        std::memcpy(&size, b.data() + pos, 4);
        std::memcpy(&t, b.data() + pos + 4, 4);
        // A size below the header's is no record. Stopping also keeps the walk from looping
        // forever on a zero size, which would never advance pos.
        if (size < 8) break;
        n += t == type;
        pos += size;
    }
    return n;
}

// A do-nothing component whose description is all a test needs of it.
VYStatus NullEntry(ComponentParameters*, void*) {
    // Success for every selector, the open and close calls included, so a component with this
    // entry can be opened and used as a target.
    return kErrNone;
}

TEST(StdImageCompression, SelectorTableVersionAndCanDo) {
    Instance s;
    EXPECT_EQ(GetComponentVersion(s.ci), 0x0003001C);
    struct Case {
        int16_t selector;
        VYStatus canDo;
    };
    // What this component answers itself, and the slots it refuses: the empty ones, 0x20 (the video
    // component's), the panel slots the sequence grabber answers, and everything past the ranges.
    const Case cases[] = {
        {-6, 1},     {-5, 0},     {-4, 1},     {-3, 1},     {-2, 1},     {-1, 1},     {0x0, 0},
        {0x9, 0},    {0x11, 1},   {0x12, 1},   {0x13, 1},   {0x14, 1},   {0x15, 1},   {0x16, 1},
        {0x18, 1},   {0x19, 1},   {0x1a, 1},   {0x1b, 1},   {0x1c, 1},   {0x20, 0},   {0x7f, 0},
        {0x81, 0},   {0x100, 0},  {0x201, 0},  {0x202, 1},  {0x207, 0},  {0x208, 0},  {0x20c, 0},
        {0x20e, 0},  {0x27f, 0},  {0x280, 0},
        {-7, 0},
    };
    // The selector goes into the message because the loop gives every row the same source line.
    for (const Case& c : cases) EXPECT_EQ(CallComponentCanDo(s.ci, c.selector), c.canDo) << "selector " << c.selector;
    // The can-do answer and the call itself must agree: 0x20 is reported as 0 in the table above
    // and is refused here when it is really called.
    EXPECT_EQ(CallComponent(s.ci, 0x20, nullptr), kErrBadComponentSelector);
    EXPECT_EQ(CallComponent(s.ci, 0x300), kErrBadComponentSelector);
    EXPECT_EQ(SCPanelCanRun(s.ci, nullptr), kErrNone);
    // The same entry answers as the capture settings panel (one of several video panels: found by maker).
    ComponentDescription looking = {kStandardCompressionPanelType, kStandardVideoCompressionSubType,
                                    kVistrelManufacturer, 0, 0};
    // The search names the manufacturer too, since type and subtype alone could match another
    // maker's panel.
    Component found = FindNextComponent(nullptr, &looking);
    ASSERT_NE(found, nullptr);
    ComponentInstance panel = nullptr;
    ASSERT_EQ(OpenAComponent(found, &panel), kErrNone);
    // The panel reports the same version as the compression component, as it must when one entry
    // serves both registrations.
    EXPECT_EQ(GetComponentVersion(panel), 0x0003001C);
    CloseComponent(panel);
}

TEST(StdImageCompression, FreshInstanceAndRecordItems) {
    Instance s;
    uint32_t pref = 0;
    EXPECT_EQ(SCGetInfo(s.ci, kSCPreferenceFlagsType, &pref), kErrNone);
    EXPECT_EQ(pref, 0x30u);
    int16_t flags = 0;
    EXPECT_EQ(SCGetInfo(s.ci, kSCCodecFlagsType, &flags), kErrNone);
    EXPECT_EQ(flags, 0x44);
    Point where{};
    EXPECT_EQ(SCGetInfo(s.ci, kSCWindowPositionType, &where), kErrNone);
    EXPECT_EQ(where.v, -2);
    EXPECT_EQ(where.h, -2);
    // With a null destination the get only tells whether the item is there. Nothing is written,
    // and the result changes from kErrSCNoSettingsItem to kErrNone once the settings have been set
    // below.
    EXPECT_EQ(SCGetInfo(s.ci, kSCSpatialSettingsType, nullptr), kErrSCNoSettingsItem);
    SCSpatialSettings spatial{FourCC("jpeg"), nullptr, 32, 512};
    EXPECT_EQ(SCSetInfo(s.ci, kSCSpatialSettingsType, &spatial), kErrNone);
    EXPECT_EQ(SCGetInfo(s.ci, kSCSpatialSettingsType, nullptr), kErrNone);

    // 'pref' bit 0 is forSequence, never answered.
    uint32_t seq = 0x31;
    // 0x31 is the default 0x30 plus bit 0. The set moves that bit into forSequence, and the get
    // then answers 0x30 again, so the flag can only be seen in the globals.
    EXPECT_EQ(SCSetInfo(s.ci, kSCPreferenceFlagsType, &seq), kErrNone);
    EXPECT_EQ(SCGetInfo(s.ci, kSCPreferenceFlagsType, &pref), kErrNone);
    EXPECT_EQ(pref, 0x30u);
    // The tests read the component's own storage where no item answers the value, as for
    // forSequence here and the raw chain in later tests.
    auto* g = static_cast<StdCGlobals*>(GetComponentInstanceStorage(s.ci));
    EXPECT_EQ(g->forSequence, 1);

    // 'prog' with the bare all-bits value keeps the reference value.
    int refCon = 0;
    SCProgressProc progress{nullptr, reinterpret_cast<RefConType>(&refCon)};
    EXPECT_EQ(SCSetInfo(s.ci, kSCProgressProcType, &progress), kErrNone);
    // The pointer argument is itself the value here, not the address of a record. The component
    // has to compare it before reading through it. Only proc changes, so refCon still points to
    // the local variable set just before.
    EXPECT_EQ(SCSetInfo(s.ci, kSCProgressProcType, reinterpret_cast<void*>(kSCDefaultProgressProc)), kErrNone);
    EXPECT_EQ(SCGetInfo(s.ci, kSCProgressProcType, &progress), kErrNone);
    EXPECT_EQ(progress.proc, kSCDefaultProgressProc);
    EXPECT_EQ(progress.refCon, reinterpret_cast<RefConType>(&refCon));

    // 'xprc' null empties the name and the procedures.
    SCExtendedProcs procs{};
    // Both refCon and the name get values other than zero, so the zeros read back after the null
    // set can only come from that set. The name is a Pascal string: length 3, then its characters.
    procs.refCon = 7;
    procs.customName[0] = 3;
    std::memcpy(procs.customName + 1, "Go!", 3);
    EXPECT_EQ(SCSetInfo(s.ci, kSCExtendedProcsType, &procs), kErrNone);
    EXPECT_EQ(SCSetInfo(s.ci, kSCExtendedProcsType, nullptr), kErrNone);
    EXPECT_EQ(SCGetInfo(s.ci, kSCExtendedProcsType, &procs), kErrNone);
    EXPECT_EQ(procs.refCon, 0);
    EXPECT_EQ(procs.customName[0], 0);

    // Starts at 5 so that the 0 read back must have been written by the get.
    ImageSequence id = 5;
    EXPECT_EQ(SCGetInfo(s.ci, kSCSequenceIDType, &id), kErrNone);
    EXPECT_EQ(id, 0);
    // The sequence ID can be read but not set, which gives kErrParam. A type the component does
    // not know gives kErrSCNoSettingsItem both ways, as the two calls after this one show.
    EXPECT_EQ(SCSetInfo(s.ci, kSCSequenceIDType, &id), kErrParam);
    EXPECT_EQ(SCGetInfo(s.ci, FourCC("zzzz"), &id), kErrSCNoSettingsItem);
    EXPECT_EQ(SCSetInfo(s.ci, FourCC("zzzz"), &id), kErrSCNoSettingsItem);
    int32_t compress = 0;
    // All 32 bits come back, so compress flags are kept without a mask, unlike the preference
    // flags, which lose bit 0.
    EXPECT_EQ(SCSetCompressFlags(s.ci, static_cast<int32_t>(0xFFFFFFFF)), kErrNone);
    EXPECT_EQ(SCGetCompressFlags(s.ci, &compress), kErrNone);
    EXPECT_EQ(compress, -1);
}

TEST(StdImageCompression, ChainKeepsOneRecordPerItem) {
    Instance s;
    auto* g = static_cast<StdCGlobals*>(GetComponentInstanceStorage(s.ci));
    int32_t ksim = 100;
    EXPECT_EQ(SCSetInfo(s.ci, kSCKeyFrameSimilarityType, &ksim), kErrNone);
    // The second set must overwrite the record of the first. If it added another, the count below
    // would be 2, and a get that stops at the first match would still answer 100.
    ksim = 200;
    EXPECT_EQ(SCSetInfo(s.ci, kSCKeyFrameSimilarityType, &ksim), kErrNone);
    ksim = 0;
    EXPECT_EQ(SCGetInfo(s.ci, kSCKeyFrameSimilarityType, &ksim), kErrNone);
    EXPECT_EQ(ksim, 200);
    EXPECT_EQ(CountRecords(g->settingsState, kSCKeyFrameSimilarityType), 1);

    // 'cdec' is replaced whole, at the chain's end.
    Handle big = HandleOf(std::vector<uint8_t>(100, 0xAB));
    // Shorter than the first value on purpose: a replacement that kept the old record's length
    // would hand back 100 bytes instead of 10.
    Handle small = HandleOf(std::vector<uint8_t>(10, 0xCD));
    EXPECT_EQ(SCSetInfo(s.ci, kSCCodecSettingsType, &big), kErrNone);
    uint8_t one = 1;
    // This item is stored between the two codec settings, so the codec record is no longer the
    // last one when it is replaced. Finding it last afterwards shows that it was moved.
    EXPECT_EQ(SCSetInfo(s.ci, kSCFrameReorderingType, &one), kErrNone);
    EXPECT_EQ(SCSetInfo(s.ci, kSCCodecSettingsType, &small), kErrNone);
    // A get of a handle item answers a new handle that belongs to the caller, hence the dispose
    // after each successful get.
    Handle got = nullptr;
    EXPECT_EQ(SCGetInfo(s.ci, kSCCodecSettingsType, &got), kErrNone);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(BytesOf(got), std::vector<uint8_t>(10, 0xCD));
    DisposeHandle(got);
    EXPECT_EQ(CountRecords(g->settingsState, kSCCodecSettingsType), 1);
    const std::vector<uint8_t> chain = BytesOf(g->settingsState);
    uint32_t lastType;
    // Counted back from the end: 4 bytes of terminator, then a record of 18 (8 of header and 10 of
    // data), whose type lies 4 bytes in.
    std::memcpy(&lastType, chain.data() + chain.size() - 4 - 18 + 4, 4);
    EXPECT_EQ(lastType, kSCCodecSettingsType);
    EXPECT_EQ(SCSetInfo(s.ci, kSCCodecSettingsType, nullptr), kErrNone);
    // A junk value, so that null afterwards proves the failing get clears the destination. It must
    // never be disposed of.
    got = reinterpret_cast<Handle>(1);
    EXPECT_EQ(SCGetInfo(s.ci, kSCCodecSettingsType, &got), kErrSCNoSettingsItem);
    EXPECT_EQ(got, nullptr);
    DisposeHandle(big);
    DisposeHandle(small);

    // The caller's handles are copied, never kept.
    Handle types = HandleOf({'j', 'p', 'e', 'g'});
    EXPECT_EQ(SCSetInfo(s.ci, kSCCodecTypeListType, &types), kErrNone);
    // The component holds a handle of its own. The caller's is disposed of before the item is read
    // back, so a kept reference would not go unnoticed.
    EXPECT_NE(g->codecTypeList, types);
    DisposeHandle(types);
    EXPECT_EQ(SCGetInfo(s.ci, kSCCodecTypeListType, &got), kErrNone);
    EXPECT_EQ(BytesOf(got), (std::vector<uint8_t>{'j', 'p', 'e', 'g'}));
    DisposeHandle(got);
}

TEST(StdImageCompression, VideoItemsNeedTheVideoComponentAsTarget) {
    Instance s;
    uint32_t aspect[2] = {1, 1};
    EXPECT_EQ(SCSetInfo(s.ci, kSCPixelAspectType, aspect), kErrSCNoSettingsItem);
    int32_t width = 640;
    EXPECT_EQ(SCSetInfo(s.ci, kSCImageWidthType, &width), kErrSCNoSettingsItem);

    VYStatus err = kErrNone;
    // Same component type as the standard compressor but a subtype that is not the video one, to
    // show that the type does not count.
    Component video = RegisterComponentWithEntry(
        {{kStandardCompressionType, FourCC("tvid"), FourCC("test"), 0, 0}, NullEntry, "t", "t", 1}, &err);
    ASSERT_NE(video, nullptr);
    // A target of another subtype unlocks nothing.
    ComponentInstance other = nullptr;
    ASSERT_EQ(OpenAComponent(video, &other), kErrNone);
    // Names the other instance as the target of s, which is what the video items look at when they
    // are set.
    EXPECT_EQ(CallComponentTarget(s.ci, other), kErrNone);
    EXPECT_EQ(SCSetInfo(s.ci, kSCPixelAspectType, aspect), kErrSCNoSettingsItem);
    CloseComponent(other);
    UnregisterComponent(video);

    // The reverse of the case above: a foreign type with the video subtype. The items now work, so
    // the subtype alone decides.
    video = RegisterComponentWithEntry(
        {{FourCC("tstv"), kStandardVideoCompressionSubType, FourCC("test"), 0, 0}, NullEntry, "t", "t", 1}, &err);
    ASSERT_NE(video, nullptr);
    ComponentInstance target = nullptr;
    ASSERT_EQ(OpenAComponent(video, &target), kErrNone);
    EXPECT_EQ(CallComponentTarget(s.ci, target), kErrNone);
    EXPECT_EQ(SCSetInfo(s.ci, kSCPixelAspectType, aspect), kErrNone);
    EXPECT_EQ(SCSetInfo(s.ci, kSCImageWidthType, &width), kErrNone);
    // Cleared first, so 640 can only come from the component.
    width = 0;
    EXPECT_EQ(SCGetInfo(s.ci, kSCImageWidthType, &width), kErrNone);
    EXPECT_EQ(width, 640);
    CloseComponent(target);
    UnregisterComponent(video);
}

TEST(StdImageCompression, SettingsStateIsTheChain) {
    Instance s;
    SCSpatialSettings spatial{FourCC("jpeg"), nullptr, 24, 768};
    SCTemporalSettings temporal{512, 0x1E0000, 30};
    ASSERT_EQ(SCSetInfo(s.ci, kSCSpatialSettingsType, &spatial), kErrNone);
    ASSERT_EQ(SCSetInfo(s.ci, kSCTemporalSettingsType, &temporal), kErrNone);
    Handle state = nullptr;
    // The whole state cannot be probed with a null destination as single items can; that is a
    // parameter error here.
    EXPECT_EQ(SCGetInfo(s.ci, kSCSettingsStateType, nullptr), kErrParam);
    ASSERT_EQ(SCGetInfo(s.ci, kSCSettingsStateType, &state), kErrNone);
    ASSERT_NE(state, nullptr);
    // A chain, not an atom container: the container calls refuse it.
    EXPECT_NE(VYValidateAtomContainer(state), kErrNone);
    Instance other;
    EXPECT_NE(SCSetSettingsFromAtomContainer(other.ci, state), kErrNone);

    // The chain is copied in: state stays the caller's, is compared with the answer below and is
    // disposed of at the end of the test.
    EXPECT_EQ(SCSetInfo(other.ci, kSCSettingsStateType, &state), kErrNone);
    Handle back = nullptr;
    ASSERT_EQ(SCGetInfo(other.ci, kSCSettingsStateType, &back), kErrNone);
    // A chain passes through set and get byte for byte, with order, sizes and terminator
    // unchanged.
    EXPECT_EQ(BytesOf(back), BytesOf(state));
    DisposeHandle(back);
    SCTemporalSettings t{};
    EXPECT_EQ(SCGetInfo(other.ci, kSCTemporalSettingsType, &t), kErrNone);
    EXPECT_EQ(t.keyFrameRate, 30);

    // No handle empties the chain.
    EXPECT_EQ(SCSetInfo(other.ci, kSCSettingsStateType, nullptr), kErrNone);
    EXPECT_EQ(SCGetInfo(other.ci, kSCSpatialSettingsType, nullptr), kErrSCNoSettingsItem);
    DisposeHandle(state);
}

TEST(StdImageCompression, HostileChainsAreRefusedWhole) {
    Instance s;
    SCSpatialSettings spatial{FourCC("jpeg"), nullptr, 24, 768};
    // These settings are the witness: after each refused chain their quality of 768 must still be
    // there, which shows that nothing was replaced halfway.
    ASSERT_EQ(SCSetInfo(s.ci, kSCSpatialSettingsType, &spatial), kErrNone);
    const int32_t ksim = 9;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> unterminated;
    // One sound record of 12 bytes with no terminator behind it. The next case starts from a copy
    // of it.
    AddRecord(unterminated, kSCKeyFrameSimilarityType, &ksim, 4);
    std::vector<uint8_t> pastEnd = unterminated;
    // The low byte of the native little-endian size goes from 12 to 200, while the whole chain is
    // only 16 bytes long with its terminator.
    pastEnd[0] = 200;
    Terminate(pastEnd);
    // The size field says 4, less than the 8 bytes of the header. The chain is terminated, so this
    // size is its only defect.
    std::vector<uint8_t> tiny = {4, 0, 0, 0, 'k', 's', 'i', 'm', 0, 0, 0, 0};
    const Case cases[] = {
        {"unterminated", unterminated},
        {"record past the end", pastEnd},
        {"record shorter than its header", tiny},
        {"empty handle", {}},
        {"three bytes", {0, 0, 0}},
    };
    for (const Case& c : cases) {
        Handle h = HandleOf(c.bytes);
        EXPECT_EQ(SCSetInfo(s.ci, kSCSettingsStateType, &h), kErrParam) << c.name;
        DisposeHandle(h);
        SCSpatialSettings kept{};
        EXPECT_EQ(SCGetInfo(s.ci, kSCSpatialSettingsType, &kept), kErrNone) << c.name;
        EXPECT_EQ(kept.spatialQuality, 768u) << c.name;
    }

    // A well-formed chain whose records have other lengths than the items: values are copied at the
    // smaller size, the rest cleared, in both directions.
    std::vector<uint8_t> odd;
    // Only two bytes for an item that is a whole structure.
    const uint8_t two[2] = {0x11, 0x22};
    AddRecord(odd, kSCTemporalSettingsType, two, 2);
    // Ten times the length of the 4-byte value that belongs to this item.
    std::vector<uint8_t> long20(40, 0x5A);
    AddRecord(odd, kSCKeyFrameSimilarityType, long20.data(), 40);
    Terminate(odd);
    Handle h = HandleOf(odd);
    ASSERT_EQ(SCSetInfo(s.ci, kSCSettingsStateType, &h), kErrNone);
    DisposeHandle(h);
    SCTemporalSettings t;
    // Filled with 0xFF so that bytes the get failed to clear behind the two copied ones would
    // show.
    std::memset(&t, 0xFF, sizeof t);
    ASSERT_EQ(SCGetInfo(s.ci, kSCTemporalSettingsType, &t), kErrNone);
    // The elements not listed are zero, which is the cleared remainder the get must produce.
    uint8_t expected[sizeof t] = {0x11, 0x22};
    EXPECT_EQ(std::memcmp(&t, expected, sizeof t), 0);
    SCTemporalSettings bigger{1, 2, 3};
    // The full structure is written into a record with room for two bytes. It is cut to fit, and
    // the record does not grow.
    EXPECT_EQ(SCSetInfo(s.ci, kSCTemporalSettingsType, &bigger), kErrNone);
    int32_t k = 0;
    EXPECT_EQ(SCGetInfo(s.ci, kSCKeyFrameSimilarityType, &k), kErrNone);
    // The first 4 of the 40 bytes.
    EXPECT_EQ(static_cast<uint32_t>(k), 0x5A5A5A5Au);
    k = 1;
    EXPECT_EQ(SCSetInfo(s.ci, kSCKeyFrameSimilarityType, &k), kErrNone);
    auto* g = static_cast<StdCGlobals*>(GetComponentInstanceStorage(s.ci));
    const std::vector<uint8_t> chain = BytesOf(g->settingsState);
    // Both sets worked in place, so the chain is still 10 + 48 + 4 = 62 bytes. The fixed offsets
    // used below depend on that.
    ASSERT_EQ(chain.size(), odd.size());
    // The 40-byte record now holds the value, then zeros.
    const size_t at = 10 + 8;
    // Past the first record of 10 bytes and the second one's header of 8. The low byte comes first
    // in native order.
    EXPECT_EQ(chain[at], 1);
    for (size_t i = 4; i < 40; ++i) EXPECT_EQ(chain[at + i], 0) << i;
}

// Accepts every call, so a registered compressor can be found and opened without doing any work.
VYStatus CompressorEntry(ComponentParameters*, void*) {
    return kErrNone;
}

TEST(StdImageCompression, RestoredStateFindsItsCodecAgain) {
    Instance s;
    VYStatus err = kErrNone;
    const CodecType type = FourCC("tvan");
    // Registers compressors that share one type and differ only in their manufacturer.
    auto reg = [&](OSType manufacturer) {
        return RegisterComponentWithEntry(
            {{kImageCompressorComponentType, type, manufacturer, 0, 0}, CompressorEntry, "c", "c", 1}, &err);
    };
    Component gone = reg(FourCC("aaaa"));
    Component stays = reg(FourCC("bbbb"));
    ASSERT_NE(gone, nullptr);
    ASSERT_NE(stays, nullptr);
    // The settings name one exact component, which is unregistered later, so a restored state
    // cannot simply reuse that reference.
    SCSpatialSettings spatial{type, gone, 24, 512};
    ASSERT_EQ(SCSetInfo(s.ci, kSCSpatialSettingsType, &spatial), kErrNone);
    Handle noManufacturer = nullptr;
    ASSERT_EQ(SCGetInfo(s.ci, kSCSettingsStateType, &noManufacturer), kErrNone);
    OSType manufacturer = FourCC("bbbb");
    ASSERT_EQ(SCSetInfo(s.ci, kSCCodecManufacturerType, &manufacturer), kErrNone);
    // The three states are saved in turn from one instance: before any manufacturer is set, with
    // 'bbbb', and with 'aaaa'. Each saved handle is a copy that the later sets do not touch.
    Handle withOther = nullptr;
    ASSERT_EQ(SCGetInfo(s.ci, kSCSettingsStateType, &withOther), kErrNone);
    manufacturer = FourCC("aaaa");
    ASSERT_EQ(SCSetInfo(s.ci, kSCCodecManufacturerType, &manufacturer), kErrNone);
    Handle withGone = nullptr;
    ASSERT_EQ(SCGetInfo(s.ci, kSCSettingsStateType, &withGone), kErrNone);
    // Must come after the three saves and before the restores, so that the stored codec no longer
    // exists when it is looked up.
    ASSERT_EQ(UnregisterComponent(gone), kErrNone);

    struct Case {
        const char* name;
        Handle state;
        Component codec;
    } cases[] = {
        {"no manufacturer: any compressor of the type", noManufacturer, nullptr},
        {"manufacturer found again", withOther, stays},
        {"manufacturer gone", withGone, nullptr},
    };
    for (Case& c : cases) {
        Instance r;
        ASSERT_EQ(SCSetInfo(r.ci, kSCSettingsStateType, &c.state), kErrNone) << c.name;
        SCSpatialSettings got{};
        ASSERT_EQ(SCGetInfo(r.ci, kSCSpatialSettingsType, &got), kErrNone) << c.name;
        // Without a manufacturer the codec comes back null even though another compressor of the
        // type is registered. With 'bbbb' it is the one still registered, although the saved
        // settings pointed to the other. With 'aaaa' none is left to find.
        EXPECT_EQ(got.codec, c.codec) << c.name;
        EXPECT_EQ(got.codecType, type) << c.name;
        DisposeHandle(c.state);
    }
    UnregisterComponent(stays);
}

TEST(StdImageCompression, LegacyCodecsFollowThePreference) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    // Preferences outlive a single test, so an earlier value is removed first. An absent
    // preference counts as off, just like the value 0 set next.
    VYRemoveFrameworkPreference(FourCC("legc"));
    EXPECT_FALSE(StdCmp_AreLegacyCodecsEnabled());
    VYSetFrameworkPreference(FourCC("legc"), 0);
    EXPECT_FALSE(StdCmp_AreLegacyCodecsEnabled());
    VYSetFrameworkPreference(FourCC("legc"), 1);
    EXPECT_TRUE(StdCmp_AreLegacyCodecsEnabled());
    std::string error;
    // The text form is a four-character key, an equals sign and a number. It changes the same
    // preference that the calls above set.
    EXPECT_TRUE(VYApplyFrameworkPreferenceText("legc=0", &error));
    EXPECT_FALSE(StdCmp_AreLegacyCodecsEnabled());
    // Refused because the key has six characters instead of four; the next line is refused because
    // its value is not a number.
    EXPECT_FALSE(VYApplyFrameworkPreferenceText("legacy=1", &error));
    EXPECT_FALSE(VYApplyFrameworkPreferenceText("legc=x", &error));
    VYRemoveFrameworkPreference(FourCC("legc"));
}

TEST(StdImageCompression, LegacyCodecMarkAndFilter) {
    Instance s;
    // A 'thui' of 8 bytes with bit 0 of its second word set marks a legacy codec; a short one does not.
    const uint8_t legacy[8] = {0, 0, 0, 0, 0, 0, 0, 1};
    // The bit is set in its last byte too, but the second word would need bytes 4 to 7 and only 4
    // and 5 exist.
    const uint8_t shortMark[6] = {0, 0, 0, 0, 0, 1};
    const ComponentResourceSpec legacyRes[] = {{FourCC("thui"), 1, legacy, sizeof legacy, true}};
    const ComponentResourceSpec shortRes[] = {{FourCC("thui"), 1, shortMark, sizeof shortMark, true}};
    VYStatus err = kErrNone;
    const CodecType type = FourCC("tleg");
    // One registration record is used twice. Only the subtype and the resources change before the
    // second call, so the mark is the sole difference that matters to StdCmp_IsLegacyCodec.
    ComponentRegistration r{{kImageCompressorComponentType, type, FourCC("aaaa"), 0, 0}, CompressorEntry, "l", "l", 1};
    r.resources = legacyRes;
    Component old = RegisterComponentWithEntry(r, &err);
    r.description.componentSubType = FourCC("tshr");
    r.resources = shortRes;
    Component shortOne = RegisterComponentWithEntry(r, &err);
    ASSERT_NE(old, nullptr);
    ASSERT_NE(shortOne, nullptr);
    EXPECT_TRUE(StdCmp_IsLegacyCodec(old));
    EXPECT_FALSE(StdCmp_IsLegacyCodec(shortOne));

    // Without spatial settings every legacy codec is left out; with settings selecting it, it stays
    // unless another manufacturer is recorded.
    EXPECT_TRUE(StdCmp_IsLegacyCodecToFilter(s.ci, old, kImageCompressorComponentType));
    // An unmarked codec is not filtered, with or without settings.
    EXPECT_FALSE(StdCmp_IsLegacyCodecToFilter(s.ci, shortOne, kImageCompressorComponentType));
    SCSpatialSettings spatial{type, nullptr, 24, 512};
    ASSERT_EQ(SCSetInfo(s.ci, kSCSpatialSettingsType, &spatial), kErrNone);
    // The settings carry the type alone and a null codec, so a match of the type is enough to keep
    // the codec in the list.
    EXPECT_FALSE(StdCmp_IsLegacyCodecToFilter(s.ci, old, kImageCompressorComponentType));
    OSType other = FourCC("zzzz");
    // The codec's manufacturer is 'aaaa'. Recording 'zzzz' means that the settings select some
    // other compressor of this type, so the legacy one is filtered again.
    ASSERT_EQ(SCSetInfo(s.ci, kSCCodecManufacturerType, &other), kErrNone);
    EXPECT_TRUE(StdCmp_IsLegacyCodecToFilter(s.ci, old, kImageCompressorComponentType));
    UnregisterComponent(old);
    UnregisterComponent(shortOne);
}

}  // namespace
