// The codec information and depth lists of the standard video compression component, and the calls
// the movie exporters make on it, replayed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/core/status.h"
#include "host/icm/compression_session.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/memory/memory.h"
#include "tests/support/std_video_fixture.h"

namespace {

using namespace stdvideo;
using vistrel::test::CodecSpec;
using vistrel::test::RegisteredTestVideoCodecs;
using vistrel::test::VideoInstance;

// The name is stored with its length in byte 0 and its characters from byte 1, so the string is
// built from that length and does not look for a terminating zero.
std::string NameOf(const StdVideoCodecInfoEntry& e) {
    return std::string(reinterpret_cast<const char*>(e.name + 1), e.name[0]);
}

// Copies the records out of the handle, so the vector can still be read after the list has been
// disposed. The test below relies on this when it checks several entries one by one.
std::vector<StdVideoCodecInfoEntry> Entries(Handle list) {
    std::vector<StdVideoCodecInfoEntry> out(CodecInfoListCount(list));
    // An empty vector may hand out a null data pointer, which memcpy must not be given even for
    // zero bytes.
    if (!out.empty()) std::memcpy(out.data(), *list, out.size() * sizeof out[0]);
    return out;
}

// Packs the types one after another, four bytes each in native byte order. No count is stored, so
// the handle's size is the one record of how many types there are. The caller disposes of the
// handle.
Handle TypeFilter(std::initializer_list<OSType> types) {
    Handle h = NewHandle(static_cast<Size>(4 * types.size()));
    size_t i = 0;
    for (OSType t : types)
        std::memcpy(*h + 4 * i++, &t, 4);
    return h;
}

// Six codecs pin down the naming rule. Two share the type 'tav1', so each is listed by its
// component name, cut to 31 characters; a type with a single codec is listed by its type name. The
// filter names the legacy codec's type too, yet that codec stays out of the first two lists.
TEST(StdVideoCodecList, NamesSortingOptionsAndFilters) {
    auto first = CodecSpec(FourCC("tav1"), FourCC("tst1"));
    first.componentName = "Zeta H.264 encoder";
    first.typeName = "H.264";
    first.formatFlags = 0x60;
    first.compressFlags = 0x1234;
    // The options word is the first four bytes read big-endian: 80 00 00 02 gives 0x80000002, and
    // the fifth byte is ignored.
    first.ccop = std::vector<uint8_t>{0x80, 0x00, 0x00, 0x02, 0xFF};
    auto second = CodecSpec(FourCC("tav1"), FourCC("tst2"));
    second.componentName = "Alpha H.264 encoder with a very long name past thirty-one";
    second.typeName = "H.264";
    second.ccop = std::vector<uint8_t>{0x12, 0x34};  // too short for the word: 0
    auto unique = CodecSpec(FourCC("tuni"));
    unique.componentName = "Component name not shown";
    unique.typeName = "Middle Type";
    unique.publicCodecInfo = false;  // the record comes from the codec itself
    auto sameA = CodecSpec(FourCC("tca1"));
    sameA.typeName = "same name";
    auto sameB = CodecSpec(FourCC("tca2"));
    sameB.typeName = "SAME NAME";
    auto legacy = CodecSpec(FourCC("tleg"));
    legacy.typeName = "Old Codec";
    legacy.legacy = true;
    // The order here matters twice: component(i) counts in it, and the unsorted list follows it.
    // "SAME NAME" goes in before "same name" so that the sorted list can show whether equal names
    // are swapped.
    RegisteredTestVideoCodecs codecs({first, second, unique, sameB, sameA, legacy});
    Handle filter = TypeFilter({FourCC("tav1"), FourCC("tuni"), FourCC("tca1"), FourCC("tca2"), FourCC("tleg")});
    VideoInstance v;
    ASSERT_EQ(SCDefaultPictHandleSettings(v.ci, nullptr, 1), kErrNone);

    Handle list = nullptr;
    // This call gives the filtered records in registration order, before any sorting. The long
    // name ends at "very", its 31st character.
    ASSERT_EQ(stdVideo_GetCodecInfoList(v.ci, filter, &list), kErrNone);
    std::vector<std::string> unsorted;
    for (const auto& e : Entries(list))
        unsorted.push_back(NameOf(e));
    EXPECT_EQ(unsorted, (std::vector<std::string>{"Zeta H.264 encoder", "Alpha H.264 encoder with a very",
                                                  "Middle Type", "SAME NAME", "same name"}));
    stdVideo_DisposeCodecInfoList(list);

    // The build call gives the same five records sorted by name without regard to case, and the
    // list is again the caller's to dispose of.
    ASSERT_EQ(stdVideo_BuildCodecInfoList(v.ci, filter, &list), kErrNone);
    const auto entries = Entries(list);
    std::vector<std::string> names;
    for (const auto& e : entries)
        names.push_back(NameOf(e));
    // Case-equal names keep their order.
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha H.264 encoder with a very", "Middle Type", "SAME NAME",
                                               "same name", "Zeta H.264 encoder"}));
    // A fatal check, because the lines below index up to entry 4 and would read past the end of a
    // shorter list.
    ASSERT_EQ(entries.size(), 5u);
    const auto& zeta = entries[4];
    EXPECT_EQ(zeta.component, codecs.component(0));
    EXPECT_EQ(zeta.codecType, FourCC("tav1"));
    EXPECT_EQ(zeta.manufacturer, FourCC("tst1"));
    EXPECT_EQ(zeta.formatFlags, 0x60u);
    EXPECT_EQ(zeta.compressFlags, 0x1234u);
    EXPECT_EQ(zeta.options, 0x80000002u);
    EXPECT_EQ(zeta.extra, nullptr);
    // Entry 0 is the "Alpha" codec, whose two option bytes do not fill a word.
    EXPECT_EQ(entries[0].options, 0u);
    // Entry 1 is "Middle Type", the third codec registered and so index 2. Its record had to be
    // obtained from the codec itself.
    EXPECT_EQ(entries[1].component, codecs.component(2));
    stdVideo_DisposeCodecInfoList(list);

    // Legacy codecs: listed when turned on, or when they are the selected codec.
    v.Choose(FourCC("tleg"), FourCC("test"));
    // The filter is unchanged; the sixth record appears just because the legacy codec is now the
    // selected one.
    ASSERT_EQ(stdVideo_BuildCodecInfoList(v.ci, filter, &list), kErrNone);
    EXPECT_EQ(CodecInfoListCount(list), 6u);
    stdVideo_DisposeCodecInfoList(list);

    // No filter: every compressor, ours among them.
    ASSERT_EQ(stdVideo_BuildCodecInfoList(v.ci, nullptr, &list), kErrNone);
    // An unfiltered list depends on what else is registered, so the test looks for one known codec
    // and does not compare counts or order.
    bool sawJpeg = false;
    for (const auto& e : Entries(list))
        sawJpeg |= e.codecType == FourCC("jpeg") && e.manufacturer == kVistrelManufacturer;
    EXPECT_TRUE(sawJpeg);
    stdVideo_DisposeCodecInfoList(list);
    // Disposing of a null list must be accepted.
    stdVideo_DisposeCodecInfoList(nullptr);
    DisposeHandle(filter);
    // Building a list may open a codec to ask for its record; each instance opened on the way must
    // be closed again by now.
    EXPECT_EQ(codecs.OpenInstances(), 0);
}

// Each case gives format flags and the menu they produce. Bits 0x01 to 0x20 stand for depths 1, 2,
// 4, 8, 16 and 32, 0x40 for 24, and 0x100, 0x200 and 0x400 for the grey depths 34, 36 and 40. For
// example 0x28 is 0x08 + 0x20, so depths 8 and 32.
TEST(StdVideoDepthList, FromFormatFlags) {
    struct Case {
        const char* name;
        uint32_t flags;
        bool special;
        std::vector<uint32_t> depths, indexes;
        uint32_t defaultDepth;
    };
    // The indexes are menu positions, not array positions. The two specials have depth 0 and take
    // 1 and 2; a colour and grey pair, or a lone depth, uses 3 and 4; longer mixes use 5 to 14,
    // one fixed place per depth. A lone depth gets no specials even when they are asked for. Where
    // 32 is offered it is the default, otherwise 24; the cases with neither give 0.
    const Case cases[] = {
        {"8 and 32 with specials", 0x28, true, {0, 0, 8, 32}, {1, 2, 11, 14}, 32},
        {"8 and 32", 0x28, false, {8, 32}, {11, 14}, 32},
        {"1 and 32: the colour and grey pair", 0x21, false, {32, 1}, {3, 4}, 32},
        {"24 and 8-bit grey pair with specials", 0x440, true, {0, 0, 24, 40}, {1, 2, 3, 4}, 24},
        {"0x80 alone", 0x80, true, {}, {}, 0},
        {"8-bit grey alone", 0x400, true, {40}, {4}, 0},
        {"24 alone", 0x40, true, {24}, {3}, 24},
        {"every bit, in menu order", 0x77F, false, {1, 34, 2, 36, 4, 40, 8, 16, 24, 32},
         {5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, 32},
        {"grey only", 0x301, false, {1, 34, 36}, {5, 6, 8}, 0},
        {"24 before 32 is deepest last", 0x70, false, {16, 24, 32}, {12, 13, 14}, 32},
    };
    for (const Case& c : cases) {
        uint32_t* depths = nullptr;
        uint32_t* indexes = nullptr;
        // Starting at 99 shows that the call really writes a zero, as the 0x80 case needs.
        uint32_t count = 99, defaultDepth = 99;
        ASSERT_EQ(stdVideo_GetCodecDepthList(c.flags, c.special, &depths, &indexes, &count, &defaultDepth), kErrNone);
        // Fatal, since the vectors below are built by reading count elements from each array.
        ASSERT_EQ(count, c.depths.size()) << c.name;
        EXPECT_EQ(std::vector<uint32_t>(depths, depths + count), c.depths) << c.name;
        EXPECT_EQ(std::vector<uint32_t>(indexes, indexes + count), c.indexes) << c.name;
        EXPECT_EQ(defaultDepth, c.defaultDepth) << c.name;
        // Both arrays come from the C allocator and belong to the caller; free also accepts null,
        // should an empty list have no array.
        std::free(depths);
        std::free(indexes);
    }
    uint32_t count = 0;
    // The arrays and the default depth are optional, so a caller can ask for the count alone: two
    // specials plus depths 8 and 32 make 4. The count itself is required, as the next call shows.
    EXPECT_EQ(stdVideo_GetCodecDepthList(0x28, true, nullptr, nullptr, &count, nullptr), kErrNone);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(stdVideo_GetCodecDepthList(0x28, true, nullptr, nullptr, nullptr, nullptr), kErrParam);
}

// The movie exporters' calls on a video configuration, in the order they make them.
TEST(StdVideoExporterCalls, Replayed) {
    VideoInstance v;
    ComponentInstance ci = v.ci;
    // These start null and are filled in by calls in the table, then used by later entries and by
    // the checks after the loop. They have to outlive the table, whose lambdas hold them by
    // reference.
    Handle state = nullptr;
    VYAtomContainer container = nullptr;
    Handle text = nullptr;
    ICMCompressionSessionOptionsRef options = nullptr;
    const uint8_t picture[] = {0, 10, 0, 0, 0, 0, 0, 48, 0, 64, 0x11, 0x01, 0xFF};
    Handle pict = nullptr;
    ASSERT_EQ(PtrToHand(picture, &pict, sizeof picture), kErrNone);
    const int32_t w = 640, h = 480;
    const ImageDescriptionPixelAspectRatio pasp{10, 11};
    const ImageDescriptionCleanAperture clap{704, 1, 480, 1, 0, 1, 0, 1};
    const uint8_t on = 1;
    const OSType fit = FourCC("fit "), none = 0;
    // The call is stored as a function, so building the table runs nothing; each step sees the
    // state its predecessors left behind.
    struct Call {
        const char* name;
        std::function<VYStatus()> call;
        VYStatus expected;
    };
    auto setProp = [&](const char* id, ByteCount size, const void* value) {
        // Puts the first character in the top byte, so "iwdt" becomes 0x69776474. Going through
        // uint8_t keeps a character above 0x7F from spreading its sign bit over the other bytes.
        const OSType code = static_cast<OSType>(static_cast<uint8_t>(id[0])) << 24 | static_cast<OSType>(static_cast<uint8_t>(id[1])) << 16 |
               static_cast<OSType>(static_cast<uint8_t>(id[2])) << 8 | static_cast<uint8_t>(id[3]);
        return VYSetComponentProperty(ci, kStdVideoPropertyClass, code, size, value);
    };
    // Order is part of the test. "get state" fills the handle that "set state" passes back, and
    // "container" fills the one that "container back" reads. The cancelled dialog sits in the
    // middle, so the entries after it also show that the settings survive it.
    const std::vector<Call> calls = {
        {"preferences", [&] { uint32_t p = 0x1A4; return SCSetInfo(ci, kSCPreferenceFlagsType, &p); }, kErrNone},
        {"defaults for motion", [&] { return SCDefaultPictHandleSettings(ci, nullptr, 1); }, kErrNone},
        {"codec jpeg", [&] { v.Choose(FourCC("jpeg"), kVistrelManufacturer); return kErrNone; }, kErrNone},
        {"get state", [&] { return SCGetInfo(ci, kSCSettingsStateType, &state); }, kErrNone},
        {"set state", [&] { return SCSetInfo(ci, kSCSettingsStateType, &state); }, kErrNone},
        {"iwdt", [&] { return setProp("iwdt", 4, &w); }, kErrNone},
        {"ihgt", [&] { return setProp("ihgt", 4, &h); }, kErrNone},
        {"swdt", [&] { return setProp("swdt", 4, &w); }, kErrNone},
        {"shgt", [&] { return setProp("shgt", 4, &h); }, kErrNone},
        {"pasp", [&] { return setProp("pasp", 8, &pasp); }, kErrNone},
        {"clap", [&] { return setProp("clap", 32, &clap); }, kErrNone},
        {"uenf", [&] { return setProp("uenf", 1, &on); }, kErrNone},
        {"dint", [&] { return setProp("dint", 1, &on); }, kErrNone},
        {"scam", [&] { return setProp("scam", 4, &fit); }, kErrNone},
        {"dscm", [&] { return setProp("dscm", 4, &none); }, kErrNone},
        {"henf read only", [&] { return setProp("henf", 1, &on); }, kErrPropertyReadOnly},
        {"derw read only", [&] { return setProp("derw", 4, &w); }, kErrPropertyReadOnly},
        {"dedw read only", [&] { return setProp("dedw", 4, &w); }, kErrPropertyReadOnly},
        {"test picture, flags 7", [&] { return SCSetTestImagePictHandle(ci, reinterpret_cast<PicHandle>(pict), nullptr, 7); },
         kErrNone},
        {"test picture, flags 2", [&] { return SCSetTestImagePictHandle(ci, reinterpret_cast<PicHandle>(pict), nullptr, 2); },
         kErrNone},
        {"sequence dialog cancelled", [&] { return SCRequestSequenceSettings(ci); }, kSCCancelled},
        {"container", [&] { return SCGetSettingsAsAtomContainer(ci, &container); }, kErrNone},
        {"container back", [&] { return SCSetSettingsFromAtomContainer(ci, container); }, kErrNone},
        {"text", [&] { return SCGetSettingsAsText(ci, &text); }, kErrNone},
        {"compress flags", [&] { return SCSetCompressFlags(ci, 1); }, kErrNone},
        {"session options", [&] { return SCCopyCompressionSessionOptions(ci, &options); }, kErrNone},
        {"no sequences here", [&] { return SCCompressSequenceBegin(ci, nullptr, nullptr, nullptr); },
         kErrBadComponentSelector},
    };
    // A failed expectation does not stop the loop, so the remaining calls still run and are
    // reported under their own names.
    for (const Call& c : calls)
        EXPECT_EQ(c.call(), c.expected) << c.name;
    EXPECT_EQ(v.Get<int32_t>(FourCC("dedw")), 640);  // the aperture's 704 at 10:11
    // The text's length comes from the handle's size. Its lines end in a carriage return, which
    // the searches below include.
    std::string t(*text, static_cast<size_t>(GetHandleSize(text)));
    EXPECT_NE(t.find("Size: 640 x 480\r"), std::string::npos) << t;
    EXPECT_NE(t.find("Scaling: Fit within (640 x 480)\r"), std::string::npos) << t;
    // A fresh instance given just the container must show the same width, deinterlacing and
    // scaling mode, so these settings are carried by the container and not by the first instance.
    VideoInstance w2;
    ASSERT_EQ(SCSetSettingsFromAtomContainer(w2.ci, container), kErrNone);
    EXPECT_EQ(w2.Get<int32_t>(kSCImageWidthType), 640);
    EXPECT_EQ(w2.Get<uint8_t>(kSCDeinterlaceType), 1);
    EXPECT_EQ(w2.Get<OSType>(kSCScalingModeType), FourCC("fit "));
    ICMCompressionSessionOptionsRelease(options);
    DisposeHandle(text);
    VYDisposeAtomContainer(container);
    DisposeHandle(state);
    DisposeHandle(pict);
}

}  // namespace
