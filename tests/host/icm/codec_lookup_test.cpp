// Codec lookup over test codecs registered for the purpose: the choices among several codecs of a type,
// codec information from the public resource or from the codec itself, the name list, and the calls
// routed to an instance opened for them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/icm/codec_lookup.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "tests/support/icm_support.h"

namespace {

using namespace vistrel::test;

// Shared by the tests that need several codecs of one type. The fixture unregisters its codecs
// after each test, so registrations under this type do not carry over.
constexpr CodecType kType = FourCC("tcdc");

// Builds the record byte by byte: the name is a length byte followed by its characters with no
// terminator, and the wider fields are big-endian. One accuracy and one speed fill both the
// compression and the decompression fields, so a codec ranks alike in both directions. The
// characters go to offset 1, which relies on the name field starting the record, and the caller
// keeps the name short enough for that field.
CodecInfo MakeInfo(const char* name, uint8_t accuracy, uint16_t speed, uint8_t level) {
    CodecInfo info{};
    info.bytes[kCodecInfoTypeName] = static_cast<uint8_t>(std::strlen(name));
    std::memcpy(info.bytes + 1, name, std::strlen(name));
    StoreBE32(info.bytes + kCodecInfoVendor, FourCC("brnk"));
    // InformationFromTheResourceElseFromTheCodec expects this same value back through
    // CodecInfoCompressFlags, so the two change together.
    StoreBE32(info.bytes + kCodecInfoCompressFlags, 0x00100000);
    info.bytes[kCodecInfoCompressionAccuracy] = accuracy;
    info.bytes[kCodecInfoDecompressionAccuracy] = accuracy;
    StoreBE16(info.bytes + kCodecInfoCompressionSpeed, speed);
    StoreBE16(info.bytes + kCodecInfoDecompressionSpeed, speed);
    info.bytes[kCodecInfoCompressionLevel] = level;
    return info;
}

// What the test codecs were last asked.
struct Heard {
    SInt16 selector = 0;
    int16_t depth = 0;
    CodecQ quality = 0;
    int32_t bufferSize = 0;
};
// One record shared by the test codecs. The selector is overwritten by each call, opens and closes
// included, while the other fields keep their value until a call that carries them arrives. Tests
// clear it first so that a value left by an earlier call cannot pass for a new one.
Heard gHeard;

// Each test codec answers its codec information (the name in its refcon's low byte: 'A' + n) and records
// the calls it gets; the compressors answer a maximum size of 1000 and a time of 5.
VYStatus TestCodecDispatch(ComponentParameters* p, void*) {
    // Stored ahead of the switch, so a selector that ends up refused is recorded too.
    gHeard.selector = p->what;
    switch (p->what) {
        // There is no per-instance state to set up or free, but both must report success for an
        // instance to open and close normally.
        case kComponentOpenSelect:
        case kComponentCloseSelect:
            return kErrNone;
        case kImageCodecGetCodecInfoSelect: {
            // The answer is the same whichever codec is asked, and no resource stored by these
            // tests has this name, so a result carrying it came through this call.
            auto* info = FromComponentSlot<CodecInfo*>(p->params[0]);
            *info = MakeInfo("From the codec", 0, 0, 0);
            return kErrNone;
        }
        // The slot numbers follow each selector's own argument order: the result pointer is in
        // slot 4 here and in slot 5 for the compression time.
        case kImageCodecGetMaxCompressionSizeSelect:
            gHeard.depth = FromComponentSlot<int16_t>(p->params[2]);
            gHeard.quality = FromComponentSlot<CodecQ>(p->params[3]);
            *FromComponentSlot<int32_t*>(p->params[4]) = 1000;
            return kErrNone;
        case kImageCodecGetCompressionTimeSelect:
            gHeard.depth = FromComponentSlot<int16_t>(p->params[2]);
            // The time pointer may be null, in which case the call still succeeds and just records
            // the depth.
            if (auto* t = FromComponentSlot<uint32_t*>(p->params[5])) *t = 5;
            return kErrNone;
        case kImageCodecGetCompressedImageSizeSelect:
            // The answer of 77 has no relation to the data or to the buffer size, so a caller that
            // receives it got it from this codec.
            gHeard.bufferSize = FromComponentSlot<int32_t>(p->params[2]);
            *FromComponentSlot<int32_t*>(p->params[4]) = 77;
            return kErrNone;
        default:
            return kErrBadComponentSelector;
    }
}

// The test codecs: registered for the test, gone after it.
class CodecLookup : public ::testing::Test {
  protected:
    // Registers a codec on the shared dispatch and remembers it for TearDown. With a null info the
    // component has no public information resource, which leaves the codec itself as the source of
    // its information. The order of calls matters to the tests, since AnyCodec is expected to pick
    // the first one registered.
    Component Register(OSType kind, CodecType type, const char* name, const CodecInfo* info) {
        // Declared outside the condition below because the registration points at this local,
        // which has to stay alive until the registration call returns.
        ComponentResourceSpec resource{kCodecInfoResourceType, kCodecInfoPublicResourceID, info,
                                       kCodecInfoSize, true};
        ComponentRegistration r{{kind, type, FourCC("test"), 0, 0}, TestCodecDispatch, name, "", 1};
        if (info != nullptr) r.resources = std::span<const ComponentResourceSpec>(&resource, 1);
        VYStatus err = kErrNone;
        Component c = RegisterComponentWithEntry(r, &err);
        // EXPECT rather than ASSERT, because a gtest ASSERT can only be used in a function
        // returning void.
        EXPECT_EQ(err, kErrNone);
        registered_.push_back(c);
        return c;
    }
    // gtest runs this even when an ASSERT ended the test body early, so a failing test does not
    // leave its codecs behind for the next one.
    void TearDown() override {
        for (Component c : registered_)
            UnregisterComponent(c);
    }
    std::vector<Component> registered_;
};

// Each compressor wins one criterion. Accuracies 200, 10 and 50 make the slow one best in
// fidelity, levels 1, 3 and 9 make the small one best in compression, and speeds 90, 5 and 40 make
// the fast one best in speed, where the lower number wins.
TEST_F(CodecLookup, ChoicesAmongCodecsOfAType) {
    const CodecInfo slowAccurate = MakeInfo("Slow", 200, 90, 1), fast = MakeInfo("Fast", 10, 5, 3),
                    small = MakeInfo("Small", 50, 40, 9);
    Component a = Register(kImageCompressorComponentType, kType, "Codec slow", &slowAccurate);
    Component b = Register(kImageCompressorComponentType, kType, "Codec fast", &fast);
    Component c = Register(kImageCompressorComponentType, kType, "Codec small", &small);
    // The single decompressor of the type, so it is the expected second result whichever way the
    // compressor is chosen.
    Component d = Register(kImageDecompressorComponentType, kType, "Decoder", &fast);
    struct Case {
        const char* what;
        CodecComponent choice;
        Component compressor;
    };
    const Case cases[] = {
        {"any: the first registered", AnyCodec(), a},
        {"best speed", BestSpeedCodec(), b},
        {"best fidelity", BestFidelityCodec(), a},
        {"best compression", BestCompressionCodec(), c},
        {"a given compressor", c, c},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CompressorComponent co = nullptr;
        DecompressorComponent de = nullptr;
        ASSERT_EQ(FindCodec(kType, k.choice, &co, &de), kErrNone);
        EXPECT_EQ(co, k.compressor);
        EXPECT_EQ(de, d);
    }
    CompressorComponent co = nullptr;
    DecompressorComponent de = nullptr;
    ASSERT_EQ(FindCodec(kType, d, &co, &de), kErrNone);  // a given decompressor: the compressor is the first
    EXPECT_EQ(de, d);
    EXPECT_EQ(co, a);
    // With both result pointers null the lookup still succeeds, which makes it a plain test of
    // whether the type has a codec.
    EXPECT_EQ(FindCodec(kType, nullptr, nullptr, nullptr), kErrNone);
    // The previous lookup left a and d in these variables, so the null checks that follow show
    // that a failed lookup clears its results.
    EXPECT_EQ(FindCodec(FourCC("none"), AnyCodec(), &co, &de), kErrNoCodec);
    EXPECT_EQ(co, nullptr);
    EXPECT_EQ(de, nullptr);
    EXPECT_EQ(FindCodec(FourCC("othr"), a, &co, &de), kErrNoCodec);  // a codec of another type
}

// The two codecs have different types, so a lookup by type cannot reach the wrong one.
TEST_F(CodecLookup, InformationFromTheResourceElseFromTheCodec) {
    const CodecInfo stored = MakeInfo("Stored", 1, 2, 3);
    Component withResource = Register(kImageDecompressorComponentType, kType, "With", &stored);
    Component without = Register(kImageCompressorComponentType, FourCC("tcd2"), "Without", nullptr);
    CodecInfo info{};
    ASSERT_EQ(GetCodecInfo(&info, kType, AnyCodec()), kErrNone);
    EXPECT_EQ(std::memcmp(&info, &stored, sizeof info), 0);
    // With a codec given, type 0 is accepted and the component alone leads to the information.
    ASSERT_EQ(GetCodecInfo(&info, 0, withResource), kErrNone);
    EXPECT_EQ(std::memcmp(&info, &stored, sizeof info), 0);
    gHeard = {};
    ASSERT_EQ(GetCodecInfo(&info, FourCC("tcd2"), without), kErrNone);
    // The name's first byte is its length, 14 here, and the characters start after it.
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(CodecInfoTypeName(info)) + 1, CodecInfoTypeName(info)[0]),
        "From the codec");
    EXPECT_EQ(CodecInfoCompressFlags(info), 0x00100000u);
    EXPECT_EQ(GetCodecInfo(nullptr, kType, AnyCodec()), kErrParam);
    EXPECT_EQ(GetCodecInfo(&info, FourCC("none"), AnyCodec()), kErrNoCodec);
}

// Four codecs over two types: the three of tnl1 must collapse into one entry.
TEST_F(CodecLookup, NameListOneEntryPerType) {
    const CodecInfo one = MakeInfo("Type One", 0, 0, 0), two = MakeInfo("Type Two", 0, 0, 0);
    Register(kImageDecompressorComponentType, FourCC("tnl1"), "Decoder one", &one);
    Component co1 = Register(kImageCompressorComponentType, FourCC("tnl1"), "Coder one", &one);
    Register(kImageCompressorComponentType, FourCC("tnl1"), "Second coder one", &one);
    Component co2 = Register(kImageCompressorComponentType, FourCC("tnl2"), "Coder two", &two);
    for (int16_t showAll : {0, 1}) {
        SCOPED_TRACE(showAll);
        CodecNameSpecListPtr list = nullptr;
        ASSERT_EQ(GetCodecNameList(&list, showAll), kErrNone);
        // The list can hold types registered outside this test, so the entries of the two test
        // types are counted instead of checking the list's length.
        int found1 = 0, found2 = 0;
        for (int16_t i = 0; i < list->count; ++i) {
            const CodecNameSpec& e = list->list[i];
            const std::string typeName(reinterpret_cast<const char*>(e.typeName) + 1, e.typeName[0]);
            // The name is a handle, hence the double dereference, to a length-prefixed string. The
            // length goes through uint8_t because a signed char above 127 would turn negative and
            // then become a huge size_t.
            const std::string name(*e.name + 1, static_cast<size_t>(static_cast<uint8_t>(**e.name)));
            if (e.cType == FourCC("tnl1")) {
                ++found1;
                EXPECT_EQ(typeName, "Type One");
                // Without showAll only compressors are listed; with it the decompressor comes first.
                EXPECT_EQ(name, showAll ? "Decoder one" : "Coder one");
                if (!showAll) {
                    // The entry carries the first compressor registered for the type; the second
                    // one gets no entry of its own.
                    EXPECT_EQ(e.codec, co1);
                }
            }
            if (e.cType == FourCC("tnl2")) {
                ++found2;
                EXPECT_EQ(e.codec, co2);
                EXPECT_EQ(name, "Coder two");
            }
        }
        EXPECT_EQ(found1, 1);
        EXPECT_EQ(found2, 1);
        // The caller owns the list, so each pass of the loop gives back the one it got.
        EXPECT_EQ(DisposeCodecNameList(list), kErrNone);
    }
    EXPECT_EQ(DisposeCodecNameList(nullptr), kErrNone);
    EXPECT_EQ(GetCodecNameList(nullptr, 0), kErrParam);
}

TEST_F(CodecLookup, CallsGoToAnInstanceOfTheCodec) {
    const CodecInfo info = MakeInfo("Test", 0, 0, 0);
    Component co = Register(kImageCompressorComponentType, kType, "Coder", &info);
    Register(kImageDecompressorComponentType, kType, "Decoder", &info);
    // Taken after the registrations and before the first call, so an instance that a call leaves
    // open shows as a difference.
    const size_t instances = LiveComponentInstanceCount();
    const Rect r{0, 0, 8, 8};
    int32_t size = 0;
    gHeard = {};
    ASSERT_EQ(GetMaxCompressionSize(nullptr, &r, 24, kCodecHighQuality, kType, AnyCodec(), &size), kErrNone);
    EXPECT_EQ(size, 1000);
    EXPECT_EQ(gHeard.depth, 24);
    EXPECT_EQ(gHeard.quality, kCodecHighQuality);
    uint32_t time = 0;
    // Names the compressor itself where the call before used AnyCodec, so both ways of choosing
    // are routed to an opened instance.
    ASSERT_EQ(GetCompressionTime(nullptr, &r, 16, kType, co, nullptr, nullptr, &time), kErrNone);
    EXPECT_EQ(time, 5u);
    EXPECT_EQ(gHeard.depth, 16);

    Handle desc = HandleOf(DescriptionBytes({kType, 8, 8, 24}));
    char data[4] = {};
    int32_t dataSize = 0;
    // This call has no codec type argument; the type comes with the description.
    ASSERT_EQ(GetCompressedImageSize(desc, data, 4, nullptr, &dataSize), kErrNone);
    EXPECT_EQ(dataSize, 77);
    EXPECT_EQ(gHeard.bufferSize, 4);
    EXPECT_EQ(LiveComponentInstanceCount(), instances);  // every instance opened for a call was closed

    // A malformed description is refused before any codec is opened; types without codecs are reported.
    StoreBE32(*desc, 4000);
    EXPECT_EQ(GetCompressedImageSize(desc, data, 4, nullptr, &dataSize), kErrParam);
    EXPECT_EQ(GetMaxCompressionSize(nullptr, &r, 24, 0, FourCC("none"), AnyCodec(), &size), kErrNoCodec);
    // The type has a compressor here, so the refusal is due to the missing result pointer.
    EXPECT_EQ(GetMaxCompressionSize(nullptr, &r, 24, 0, kType, AnyCodec(), nullptr), kErrParam);
    DisposeHandle(desc);
}

}  // namespace
