// The standard video compression component: its selector handling (own, the image component's,
// refused) and CanDo, the video defaults, the settings container with its 'isiz' block and the repairs
// of old containers, the settings text and string, the test picture and the sequence settings answer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "compression/image/std_image_internal.h"
#include "compression/video/std_video_internal.h"
#include "host/atoms/atom_container.h"
#include "host/bedrock/bkstring.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/memory/memory.h"
#include "tests/support/std_video_fixture.h"

namespace {

using namespace stdvideo;
using vistrel::test::VideoInstance;

// A selector is tested in two ways, by calling it and by asking CanDo. The two answers may
// disagree: a selector refused on call can still get 1 from CanDo, so CanDo alone does not tell a
// caller that the call will work.
TEST(StdVideoDispatch, SelectorsAreOwnTheBasesOrRefused) {
    VideoInstance v;
    ASSERT_NE(v.ci, nullptr);
    // The high half is version 3, the low half 0x1C is revision 28. That is the first revision
    // whose containers are read back without the geometry repair tested further down.
    EXPECT_EQ(GetComponentVersion(v.ci), 0x0003001C);
    // Refused selectors answer the bad-selector status, though CanDo answers as the base does.
    struct Refused {
        SInt16 selector;
        // Expected CanDo answer, listed per selector because it does not follow from the refusal:
        // 0x80 expects 1 and 0x81 expects 0, yet both calls fail alike.
        bool baseCanDo;
    };
    const Refused refused[] = {
        {kSCCompressSequenceBeginSelect, true}, {kSCCompressImageSelect, true}, {kSCCompressPictureSelect, true},
        {kSCPositionRectSelect, true},          {kSCNewGWorldSelect, true},     {kSCAsyncIdleSelect, true},
        {kSCAddSpecialSelect, true},            {0x00, false},                   {0x09, false},
        {0x80, true},                           {0x81, false},                   {0x200, true},
        {kSCPanelCanRunSelect, true},           {0x20d, true},                   {-5, false},
        {-7, false},                            {-9, false},                     {-14, false},
        {-16, false},
    };
    for (const Refused& r : refused) {
        EXPECT_EQ(CallComponent(v.ci, r.selector), kErrBadComponentSelector) << r.selector;
        EXPECT_EQ(CallComponentCanDo(v.ci, r.selector), r.baseCanDo ? 1 : 0) << r.selector;
    }
    // Own routines answer 1; the empty slots and everything outside the table go to the base.
    for (SInt16 own : {kSCSetTestImagePictHandleSelect, kSCRequestSequenceSettingsSelect,
                       kSCGetSettingsAsAtomContainerSelect, kSCCopySettingsAsBKStringSelect, SInt16{-3}, SInt16{-11}})
        EXPECT_EQ(CallComponentCanDo(v.ci, own), 1) << own;
    for (SInt16 delegated : {kSCGetInfoSelect, kSCSetInfoSelect, kSCRequestImageSettingsSelect,
                             kSCSetCompressFlagsSelect, kSCGetCompressFlagsSelect})
        EXPECT_EQ(CallComponentCanDo(v.ci, delegated), 1) << delegated;
    // A selector that neither component knows gets 0, so the delegation does not turn into a
    // blanket yes.
    EXPECT_EQ(CallComponentCanDo(v.ci, 0x21), 0);
    // The flags are set and read through the video instance, then looked up in the base's own
    // record. Finding 5 there shows that the base holds the value and that the two calls reach the
    // same base instance.
    int32_t flags = 0;
    ASSERT_EQ(SCSetCompressFlags(v.ci, 5), kErrNone);
    ASSERT_EQ(SCGetCompressFlags(v.ci, &flags), kErrNone);
    EXPECT_EQ(flags, 5);
    EXPECT_EQ(v.base()->compressFlags, 5);
}

// The base has to call back through the outermost component, so its target starts as the video
// instance and must follow each later change of that instance's target.
TEST(StdVideoDispatch, TargetIsPassedOnToTheBase) {
    VideoInstance v;
    EXPECT_EQ(v.base()->target, v.ci);
    EXPECT_EQ(v.base()->targetSubType, kStandardVideoCompressionSubType);
    // A second instance of the same component plays the outer one. Only its identity as a target
    // matters here.
    ComponentInstance outer = OpenDefaultComponent(kStandardCompressionType, kStandardVideoCompressionSubType);
    ASSERT_NE(outer, nullptr);
    ASSERT_EQ(ComponentSetTarget(v.ci, outer), kErrNone);
    EXPECT_EQ(v.g()->target, outer);
    EXPECT_EQ(v.base()->target, outer);
    // A null target makes the video instance its own outermost component again, and the base must
    // return to it too. This is done before the outer instance is closed, so neither record keeps
    // pointing at a closed instance.
    ComponentSetTarget(v.ci, nullptr);
    EXPECT_EQ(v.base()->target, v.ci);
    CloseComponent(outer);
}

// ---- Defaults ----

TEST(StdVideoDefaults, FreshContainerHasTheVideoDefaultsAndAnEmptySizeBlock) {
    // Nothing is set on this instance, so each value read below is a default. The container is
    // taken first and examined last, after the single items have been read with SCGetInfo.
    VideoInstance v;
    VYAtomContainer c = nullptr;
    ASSERT_EQ(SCGetSettingsAsAtomContainer(v.ci, &c), kErrNone);
    SCSpatialSettings spatial{};
    ASSERT_EQ(SCGetInfo(v.ci, kSCSpatialSettingsType, &spatial), kErrNone);
    EXPECT_EQ(spatial.codecType, FourCC("avc1"));
    EXPECT_EQ(spatial.depth, 24);
    EXPECT_EQ(spatial.spatialQuality, 0x300u);
    SCDataRateSettings rate{};
    ASSERT_EQ(SCGetInfo(v.ci, kSCDataRateSettingsType, &rate), kErrNone);
    EXPECT_EQ(rate.dataRate, 0);
    uint8_t multiPass[2] = {};
    ASSERT_EQ(SCGetInfo(v.ci, kSCMultiPassEncodingType, multiPass), kErrNone);
    EXPECT_EQ(multiPass[0], 1);
    OSType maker = 0;
    ASSERT_EQ(SCGetInfo(v.ci, kSCCodecManufacturerType, &maker), kErrNone);
    EXPECT_EQ(maker, kVistrelManufacturer);
    uint32_t prefs = 0;
    ASSERT_EQ(SCGetInfo(v.ci, kSCPreferenceFlagsType, &prefs), kErrNone);
    // The mask picks the bits 0x100, 0x80 and 0x04. All three must be on, while other preference
    // bits may have either value.
    EXPECT_EQ(prefs & 0x184u, 0x184u);
    // The size block sits at the root of the container, beside 'vide' and not inside it. It must
    // exist even when no size item is set; only its children are missing.
    const VYAtom block = VYFindChildByID(c, kParentAtomIsContainer, FourCC("isiz"), 1, nullptr);
    ASSERT_NE(block, 0);
    EXPECT_EQ(VYCountChildrenOfType(c, block, 0), 0);
    ASSERT_NE(VYFindChildByID(c, kParentAtomIsContainer, FourCC("vide"), 1, nullptr), 0);
    VYDisposeAtomContainer(c);
}

// Builds a reference with the image component alone, once for still and once for motion, then
// checks that the video component gives the motion result whichever of the two its caller asks
// for.
TEST(StdVideoDefaults, MotionIsAlwaysAskedOfTheBase) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    ComponentInstance image = OpenDefaultComponent(kStandardCompressionType, kStandardCompressionSubType);
    ASSERT_NE(image, nullptr);
    uint32_t prefs = 0;
    SCGetInfo(image, kSCPreferenceFlagsType, &prefs);
    // The reference instance needs these bits before the defaults are computed, so that both
    // components work from the same preferences and the temporal settings can be compared byte for
    // byte.
    prefs |= 0x184;  // as the video component sets them
    ASSERT_EQ(SCSetInfo(image, kSCPreferenceFlagsType, &prefs), kErrNone);
    SCTemporalSettings stillTemporal{}, motionTemporal{};
    ASSERT_EQ(SCDefaultPixMapSettings(image, nullptr, 0), kErrNone);
    SCGetInfo(image, kSCTemporalSettingsType, &stillTemporal);
    // The same instance is used again, so this call replaces the still defaults. They have to be
    // copied out before it.
    ASSERT_EQ(SCDefaultPixMapSettings(image, nullptr, 1), kErrNone);
    ASSERT_EQ(SCGetInfo(image, kSCTemporalSettingsType, &motionTemporal), kErrNone);
    CloseComponent(image);
    // Guards the test itself: if still and motion defaults were equal, the comparisons in the loop
    // would pass without showing which one was asked for.
    ASSERT_NE(std::memcmp(&stillTemporal, &motionTemporal, sizeof motionTemporal), 0);
    for (int16_t motion : {0, 1}) {
        VideoInstance v;
        ASSERT_EQ(SCDefaultPixMapSettings(v.ci, nullptr, motion), kErrNone);
        SCTemporalSettings t{};
        ASSERT_EQ(SCGetInfo(v.ci, kSCTemporalSettingsType, &t), kErrNone);
        EXPECT_EQ(std::memcmp(&t, &motionTemporal, sizeof t), 0) << motion;
        SCSpatialSettings s{};
        ASSERT_EQ(SCGetInfo(v.ci, kSCSpatialSettingsType, &s), kErrNone);
        EXPECT_EQ(s.codecType, FourCC("avc1"));
    }
}

// ---- The size and geometry block ----

TEST(StdVideoContainer, SizeBlockIsStoredBigEndianInItsOrderAndReadBack) {
    // Writes the six items from one instance, checks type, ID, order and bytes of the stored
    // atoms, then loads the container into a second instance to show that the values return in
    // host order.
    VideoInstance v;
    const ImageDescriptionCleanAperture clap{704, 1, 480, 1, 0, 1, 0, 1};
    const ImageDescriptionPixelAspectRatio pasp{40, 33};
    // Set in another order than the block's.
    v.Set(kSCUseEnhancedFieldsType, uint8_t{1});
    v.Set(kSCPixelAspectType, pasp);
    v.Set(kSCImageHeightType, int32_t{480});
    v.Set(kSCImageWidthType, int32_t{720});
    v.Set(kSCCleanApertureType, clap);
    v.Set(kSCScalingModeType, FourCC("lett"));
    VYAtomContainer c = nullptr;
    ASSERT_EQ(SCGetSettingsAsAtomContainer(v.ci, &c), kErrNone);
    const VYAtom block = VYFindChildByID(c, kParentAtomIsContainer, FourCC("isiz"), 1, nullptr);
    ASSERT_NE(block, 0);
    std::vector<OSType> types;
    // Starts from child 0 and feeds each atom found back in as the starting point. The walk stops
    // on an error or when no further child is returned, and it collects the types in stored order.
    for (VYAtom child = 0; VYNextChildAnyType(c, block, child, &child) == kErrNone && child;) {
        VYAtomType type;
        VYAtomID id;
        VYGetAtomTypeAndID(c, child, &type, &id);
        EXPECT_EQ(id, 1);
        types.push_back(type);
    }
    // Comparing the whole list checks order and completeness at once: 'uenf' was set first but is
    // stored last, and an extra or missing atom would fail too.
    EXPECT_EQ(types, (std::vector<OSType>{FourCC("iwdt"), FourCC("ihgt"), FourCC("clap"), FourCC("pasp"),
                                          FourCC("scam"), FourCC("uenf")}));
    // For example 720 is 0x2D0 and must be stored as the bytes 00 00 02 D0, whatever the byte
    // order of the host.
    EXPECT_EQ(vistrel::test::AtomData(c, block, FourCC("iwdt")), vistrel::test::BE32s({720}));
    EXPECT_EQ(vistrel::test::AtomData(c, block, FourCC("clap")), vistrel::test::BE32s({704, 1, 480, 1, 0, 1, 0, 1}));
    EXPECT_EQ(vistrel::test::AtomData(c, block, FourCC("pasp")), vistrel::test::BE32s({40, 33}));
    EXPECT_EQ(vistrel::test::AtomData(c, block, FourCC("scam")), vistrel::test::BE32s({FourCC("lett")}));
    // A one-byte item has no byte order, so it is stored as it is.
    EXPECT_EQ(vistrel::test::AtomData(c, block, FourCC("uenf")), std::vector<uint8_t>{1});

    // A new instance has none of these items, so what it returns can only have come from the
    // container.
    VideoInstance w;
    ASSERT_EQ(SCSetSettingsFromAtomContainer(w.ci, c), kErrNone);
    EXPECT_EQ(w.Get<int32_t>(kSCImageWidthType), 720);
    EXPECT_EQ(w.Get<int32_t>(kSCImageHeightType), 480);
    const auto clapBack = w.Get<ImageDescriptionCleanAperture>(kSCCleanApertureType);
    // The structure is compared in host form, so this fails if any of its eight fields were left
    // in stored order.
    EXPECT_EQ(std::memcmp(&clapBack, &clap, sizeof clap), 0);
    EXPECT_EQ(w.Get<OSType>(kSCScalingModeType), FourCC("lett"));
    EXPECT_EQ(w.Get<uint8_t>(kSCUseEnhancedFieldsType), 1);
    int32_t pixelWidth = 0;
    // An item that the block lacks stays unset after loading and reads as an error, not as 0.
    EXPECT_EQ(w.TryGet(kSCPictureWidthType, &pixelWidth), kErrSCNoSettingsItem);
    VYDisposeAtomContainer(c);
}

// Each case builds a container, gives it a chosen revision and geometry, and loads it. Reversed
// values are repaired only when the revision is below 28 or missing, and only when the values
// themselves look reversed.
TEST(StdVideoContainer, OldContainersHaveTheirLittleEndianGeometryRepaired) {
    struct Case {
        const char* name;
        int revision;  // -1: no 'vers' atom
        // The stored columns hold numbers that BE32s writes out big-endian; the read columns hold
        // the host values expected after loading.
        std::vector<uint32_t> clapStored;
        std::vector<uint32_t> clapRead;
        std::vector<uint32_t> paspStored;
        std::vector<uint32_t> paspRead;
    };
    // 0xD0020000 is stored as D0 02 00 00, which is 720 written little-endian. Likewise 0xE0010000
    // stands for 480 and 0x01000000 for 1; the zero offsets read the same either way.
    const std::vector<uint32_t> oldClap{0xD0020000, 0x01000000, 0xE0010000, 0x01000000,
                                        0, 0x01000000, 0, 0x01000000};
    const std::vector<uint32_t> repaired{720, 1, 480, 1, 0, 1, 0, 1};
    // The choice is made for a whole structure, not field by field: with 0x21000001 beside it,
    // 0x28000000 is left alone although its own low half is zero. In the last case 0x00010000
    // reverses to 0x100, so a value need not fill the top byte to be repaired.
    const Case cases[] = {
        {"no vers", -1, oldClap, repaired, {0x28000000, 0x21000000}, {40, 33}},
        {"revision 27", 27, oldClap, repaired, {0x28000000, 0x21000000}, {40, 33}},
        {"revision 28 as it is", 28, oldClap, oldClap, {0x28000000, 0x21000000}, {0x28000000, 0x21000000}},
        {"old 1:1 kept", -1, repaired, repaired, {1, 1}, {1, 1}},
        // A low half not zero: not a reversed value.
        {"old, low bits set", -1, {0xD0020001, 1, 0xE0010000, 1, 0, 1, 0, 1}, {0xD0020001, 1, 0xE0010000, 1, 0, 1, 0, 1},
         {0x28000000, 0x21000001}, {0x28000000, 0x21000001}},
        // Unsigned comparisons: 0x80000000 is large, not negative.
        {"old, top bit", -1, {0x80000000, 0x01000000, 0x80000000, 0x01000000, 0, 0x01000000, 0, 0x01000000},
         {0x80, 1, 0x80, 1, 0, 1, 0, 1}, {0x80000000, 0x00010000}, {0x80, 0x100}},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh container, since the atoms inserted below use ID 1 and
        // would collide with those of an earlier case.
        VideoInstance source;
        VYAtomContainer container = nullptr;
        ASSERT_EQ(SCGetSettingsAsAtomContainer(source.ci, &container), kErrNone);
        // The revision is read from 'vers' inside 'vide', while the geometry lies in 'isiz', so
        // the repair depends on both parts of the container.
        const VYAtom settings = VYFindChildByID(container, kParentAtomIsContainer, FourCC("vide"), 1, nullptr);
        const VYAtom version = VYFindChildByID(container, settings, FourCC("vers"), 1, nullptr);
        ASSERT_NE(version, 0);
        if (c.revision < 0) {
            ASSERT_EQ(VYRemoveAtom(container, version), kErrNone);
        } else {
            // Version 3 goes into the first two bytes and the revision into the next two, so
            // revision 27 is stored as 00 03 00 1B followed by four zero bytes.
            uint8_t bytes[8] = {};
            StoreBE16(bytes, 3);
            StoreBE16(bytes + 2, static_cast<uint16_t>(c.revision));
            ASSERT_EQ(VYSetAtomData(container, version, 8, bytes), kErrNone);
        }
        const VYAtom block = VYFindChildByID(container, kParentAtomIsContainer, FourCC("isiz"), 1, nullptr);
        const auto clap = vistrel::test::BE32s(c.clapStored), pasp = vistrel::test::BE32s(c.paspStored);
        // The lengths are those of the full structures: eight fields of four bytes for 'clap', two
        // for 'pasp'.
        ASSERT_EQ(VYInsertChild(container, block, FourCC("clap"), 1, 0, 32, clap.data(), nullptr), kErrNone);
        ASSERT_EQ(VYInsertChild(container, block, FourCC("pasp"), 1, 0, 8, pasp.data(), nullptr), kErrNone);
        VideoInstance v;
        ASSERT_EQ(SCSetSettingsFromAtomContainer(v.ci, container), kErrNone) << c.name;
        const auto clapRead = v.Get<ImageDescriptionCleanAperture>(kSCCleanApertureType);
        const auto paspRead = v.Get<ImageDescriptionPixelAspectRatio>(kSCPixelAspectType);
        // The sizes must match the 32 and 8 bytes copied into them. Copying to plain numbers lets
        // a failed comparison print the fields.
        std::vector<uint32_t> clapFields(8), paspFields(2);
        std::memcpy(clapFields.data(), &clapRead, 32);
        std::memcpy(paspFields.data(), &paspRead, 8);
        EXPECT_EQ(clapFields, c.clapRead) << c.name;
        EXPECT_EQ(paspFields, c.paspRead) << c.name;
        VYDisposeAtomContainer(container);
    }
}

// A damaged block must make the whole load fail, and the short item must not appear in the
// instance. The getters and the setter must also refuse a null argument.
TEST(StdVideoContainer, ShortBlockAtomsAndMissingArgumentsFail) {
    VideoInstance v;
    VYAtomContainer c = nullptr;
    ASSERT_EQ(SCGetSettingsAsAtomContainer(v.ci, &c), kErrNone);
    const VYAtom block = VYFindChildByID(c, kParentAtomIsContainer, FourCC("isiz"), 1, nullptr);
    // The height is a four-byte item, so two bytes cannot hold it.
    const uint8_t two[2] = {0, 1};
    ASSERT_EQ(VYInsertChild(c, block, FourCC("ihgt"), 1, 0, 2, two, nullptr), kErrNone);
    VideoInstance w;
    EXPECT_EQ(SCSetSettingsFromAtomContainer(w.ci, c), kErrParam);
    EXPECT_EQ(VYGetComponentProperty(w.ci, kStdVideoPropertyClass, kSCImageHeightType, 4, &c, nullptr),
              kErrSCNoSettingsItem);
    VYDisposeAtomContainer(c);
    EXPECT_EQ(SCSetSettingsFromAtomContainer(w.ci, nullptr), kErrParam);
    EXPECT_EQ(SCGetSettingsAsAtomContainer(w.ci, nullptr), kErrParam);
    EXPECT_EQ(SCGetSettingsAsText(w.ci, nullptr), kErrParam);
    EXPECT_EQ(SCCopySettingsAsBKString(w.ci, nullptr), kErrParam);
    EXPECT_EQ(SCCopyCompressionSessionOptions(w.ci, nullptr), kErrParam);
}

// ---- Text and string ----

TEST(StdVideoText, SizeAndScalingLinesOnlyWithTheirValues) {
    // The display size needs a compressor of the chosen type, so one is registered for 'avc1'
    // before any settings are made.
    vistrel::test::RegisteredTestVideoCodecs codecs({vistrel::test::CodecSpec(FourCC("avc1"), kVistrelManufacturer)});
    struct Case {
        const char* name;
        // The first pair is the chosen size, the second the source's. Zero means that the item is
        // not set at all, not that it is set to 0.
        int32_t iwdt, ihgt, swdt, shgt;
        OSType scam;
        std::vector<uint32_t> pasp;  // empty: not set
        std::vector<std::string> lines;
    };
    // For 'fit ', 720 x 576 must go into 640 x 480: the height allows 480 / 576 = 0.833 and the
    // width 0.889, the smaller wins, and 720 becomes 600. With the aspect 40:33, 720 * 40 / 33 is
    // 872.7 and is shown as 872, the fraction dropped.
    const Case cases[] = {
        {"nothing derived, no mode", 0, 0, 0, 0, 0, {}, {}},
        {"no mode", 640, 480, 0, 0, 0, {}, {"Size: 640 x 480"}},
        {"source size only", 0, 0, 720, 576, 0, {}, {"Size: 720 x 576 (the source's size)"}},
        {"width only", 640, 0, 0, 0, 0, {}, {}},
        {"fit", 640, 480, 720, 576, FourCC("fit "), {}, {"Size: 600 x 480", "Scaling: Fit within (640 x 480)"}},
        {"letterbox with an aspect", 720, 480, 0, 0, FourCC("lett"), {40, 33},
         {"Size: 720 x 480 (872 x 480)", "Scaling: Letterbox"}},
        {"mode, no size", 0, 0, 0, 0, FourCC("trim"), {}, {"Scaling: Trim"}},
        {"a mode without words", 0, 0, 0, 0, FourCC("what"), {}, {}},
    };
    for (const Case& c : cases) {
        VideoInstance v;
        // The defaults come first and the base's text is read before any size is set. It therefore
        // serves as the fixed beginning of the expected text, whatever its wording.
        ASSERT_EQ(SCDefaultPictHandleSettings(v.ci, nullptr, 1), kErrNone);
        Handle baseText = nullptr;
        ASSERT_EQ(SCGetSettingsAsText(v.baseInstance(), &baseText), kErrNone);
        std::string expected(*baseText, static_cast<size_t>(GetHandleSize(baseText)));
        DisposeHandle(baseText);
        // The size lines must begin on a line of their own, so a return is expected after the
        // base's text if it does not already end in one. An empty base text gets none.
        if (!expected.empty() && expected.back() != '\r') expected += '\r';
        for (const std::string& line : c.lines)
            expected += line + '\r';
        if (c.iwdt) v.Set(kSCImageWidthType, c.iwdt);
        if (c.ihgt) v.Set(kSCImageHeightType, c.ihgt);
        if (c.swdt) v.Set(FourCC("swdt"), c.swdt);
        if (c.shgt) v.Set(FourCC("shgt"), c.shgt);
        if (c.scam) v.Set(kSCScalingModeType, c.scam);
        if (!c.pasp.empty()) v.Set(kSCPixelAspectType, ImageDescriptionPixelAspectRatio{c.pasp[0], c.pasp[1]});
        Handle text = nullptr;
        ASSERT_EQ(SCGetSettingsAsText(v.ci, &text), kErrNone) << c.name;
        EXPECT_EQ(std::string(*text, static_cast<size_t>(GetHandleSize(text))), expected) << c.name;
        DisposeHandle(text);
    }
    // Building the text may open the compressor to ask for the display size; each instance opened
    // for that must be closed again.
    EXPECT_EQ(codecs.OpenInstances(), 0);
}

// Without a compressor of the chosen type the display size cannot be had: it is left out, not 0 x 0.
TEST(StdVideoText, NoDisplaySizeWithoutTheCompressor) {
    VideoInstance v;
    ASSERT_EQ(SCDefaultPictHandleSettings(v.ci, nullptr, 1), kErrNone);
    // Choosing a type without a compressor makes the derived width fail with kErrNoComponent, and
    // yet the text as a whole must still succeed.
    v.Choose(FourCC("none"), kVistrelManufacturer);
    v.Set(kSCImageWidthType, int32_t{720});
    v.Set(kSCImageHeightType, int32_t{480});
    v.Set(kSCPixelAspectType, ImageDescriptionPixelAspectRatio{40, 33});
    int32_t dedw = 0;
    EXPECT_EQ(v.TryGet(FourCC("dedw"), &dedw), kErrNoComponent);
    Handle text = nullptr;
    ASSERT_EQ(SCGetSettingsAsText(v.ci, &text), kErrNone);
    const std::string t(*text, static_cast<size_t>(GetHandleSize(text)));
    DisposeHandle(text);
    // The return directly after 480 shows that no display size in brackets follows, neither a
    // wrong one nor an empty one.
    EXPECT_NE(t.find("Size: 720 x 480\r"), std::string::npos) << t;
    EXPECT_EQ(t.find("(0 x 0)"), std::string::npos) << t;
}

TEST(StdVideoText, SettingsStringIsTheBasesTextAndSomeMore) {
    VideoInstance v;
    ASSERT_EQ(SCDefaultPictHandleSettings(v.ci, nullptr, 1), kErrNone);
    // The size is set so that the video component's own text would have a size line; its absence
    // from the string below shows that the string is built from the base's text.
    v.Set(kSCImageWidthType, int32_t{640});
    v.Set(kSCImageHeightType, int32_t{480});
    Handle baseText = nullptr;
    ASSERT_EQ(SCGetSettingsAsText(v.baseInstance(), &baseText), kErrNone);
    const std::string base(*baseText, static_cast<size_t>(GetHandleSize(baseText)));
    DisposeHandle(baseText);
    ASSERT_FALSE(base.empty());
    BKStringRef s = nullptr;
    ASSERT_EQ(SCCopySettingsAsBKString(v.ci, &s), kErrNone);
    ASSERT_NE(s, nullptr);
    std::vector<char> bytes(4096);
    ASSERT_TRUE(BKStringGetCString(s, bytes.data(), static_cast<BKIndex>(bytes.size()), kBKStringEncodingOrvaneRoman));
    // The base's text only (no size line), then the words and a line feed.
    EXPECT_EQ(std::string(bytes.data()), base + "and some more.\n");
    // The string comes from a copy call, so the caller owns it and must release it.
    BKRelease(s);
}

// ---- Test picture ----

TEST(StdVideoTestPicture, NamedClearedOrRefused) {
    // One instance serves all cases, so a case can also show that the picture set by an earlier
    // one is gone.
    VideoInstance v;
    const Rect given{5, 6, 50, 60};
    // Left and right are both 6, which makes the rectangle empty although it is 45 high.
    const Rect emptyRect{5, 6, 50, 6};
    struct Case {
        const char* name;
        std::vector<uint8_t> picture;  // empty: no picture
        bool purged;
        const Rect* rect;
        int16_t flags;
        VYStatus status;
        int16_t kind;
        Rect shown;
    };
    const std::vector<uint8_t> good = {0, 0, 0, 0, 0, 0, 0, 100, 0, 200, 0x11, 0x01, 0xFF};
    const std::vector<uint8_t> emptyFrame = {0, 0, 0, 0, 0, 0, 0, 100, 0, 0, 0x11, 0x01, 0xFF};
    // An empty rectangle or a missing picture is a request to clear and succeeds. A picture that
    // cannot be used gives kErrSCNoTestPicture, and it too leaves no test image set.
    const Case cases[] = {
        {"picture, its frame", good, false, nullptr, 7, kErrNone, 1, {0, 0, 100, 200}},
        {"picture and rectangle", good, false, &given, 2, kErrNone, 1, given},
        {"empty rectangle clears", good, false, &emptyRect, 7, kErrNone, 0, {}},
        {"no picture clears", {}, false, nullptr, 7, kErrNone, 0, {}},
        {"under ten bytes", {0, 0, 0, 0, 0, 0, 0, 100, 0}, false, nullptr, 7, kErrSCNoTestPicture, 0, {}},
        {"purged", good, true, nullptr, 7, kErrSCNoTestPicture, 0, {}},
        {"empty frame", emptyFrame, false, nullptr, 7, kErrSCNoTestPicture, 0, {}},
    };
    for (const Case& c : cases) {
        // Reset before each call, so that the 1 expected below comes from this call. Failed calls
        // must raise it as well.
        v.g()->testImageChanged = 0;
        Handle h = nullptr;
        if (!c.picture.empty()) {
            ASSERT_EQ(PtrToHand(c.picture.data(), &h, static_cast<Size>(c.picture.size())), kErrNone);
            // The handle stays non-null but loses its data. This separates a purged picture, which
            // is an error, from a null handle, which clears.
            if (c.purged) EmptyHandle(h);
        }
        EXPECT_EQ(SCSetTestImagePictHandle(v.ci, reinterpret_cast<PicHandle>(h), const_cast<Rect*>(c.rect), c.flags),
                  c.status)
            << c.name;
        EXPECT_EQ(v.g()->testImageChanged, 1) << c.name;
        EXPECT_EQ(v.g()->testImageKind, c.kind) << c.name;
        if (c.kind == 1) {
            // The instance keeps the caller's handle itself, not a copy, so the caller still owns
            // the picture and must keep it for as long as it is the test image.
            EXPECT_EQ(v.g()->testImage, reinterpret_cast<RefConType>(h));
            EXPECT_EQ(v.g()->testImageFlags, static_cast<uint16_t>(c.flags));
            EXPECT_EQ(std::memcmp(&v.g()->testImageRect, &c.shown, sizeof(Rect)), 0) << c.name;
            // The picture's own frame is kept apart from the rectangle to show it in: the bottom
            // is 100 even when the caller's rectangle ends at 50.
            EXPECT_EQ(v.g()->testImageFrame.bottom, 100);
        } else {
            EXPECT_EQ(v.g()->testImage, RefConType{0}) << c.name;
        }
        DisposeHandle(h);
    }
    EXPECT_EQ(SCSetTestImagePictFile(v.ci, 3, nullptr, 7), kErrUnimplemented);
    EXPECT_EQ(SCSetTestImagePixMap(v.ci, nullptr, nullptr, 7), kErrUnimplemented);
}

// Runs the request once for the cancelled dialog, then checks the translation of statuses
// directly, which reaches results that the unscripted dialog does not give.
TEST(StdVideoSequenceSettings, CancelIsOneAndFailuresArePassedOn) {
    VideoInstance v;
    EXPECT_EQ(SCRequestSequenceSettings(v.ci), kSCCancelled);  // without a script the dialog is cancelled
    SCSpatialSettings spatial{};
    EXPECT_EQ(SCGetInfo(v.ci, kSCSpatialSettingsType, &spatial), kErrNone);  // the settings check ran
    EXPECT_EQ(spatial.codecType, FourCC("avc1"));
    struct Case {
        VYStatus dialog;
        VYStatus answer;
    };
    // Success and real errors pass unchanged. 0x0001FF80 is the positive number 130944 as a whole,
    // but its low half FF80 is -128 as a signed 16-bit value; it must count as a cancel, so
    // comparing the full status alone would miss it.
    const Case cases[] = {
        {kErrNone, kErrNone}, {kErrUserCanceled, kSCCancelled}, {static_cast<VYStatus>(0x0001FF80), kSCCancelled},
        {-2098, -2098},      {kErrResNotFound, kErrResNotFound}, {kErrMemFull, kErrMemFull},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SequenceSettingsAnswer(c.dialog), c.answer) << c.dialog;
}

}  // namespace
