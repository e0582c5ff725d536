// The H.263 compressor component: PreCompress's choice of picture, scaling and source format, the
// size bound of the picture coded, the settings container, text and dialog (run by a responder),
// CanDo and the refusals; frames coded through BandCompress that our decoder reads back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/image/h26x/h263/h263_compressor.h"
#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/dialogs/dialogs.h"
#include "host/graphics/graphics.h"
#include "host/icm/image_description.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"

namespace {

// Opens one default H.263 compressor per test or case, so settings stored by one case can't reach
// the next. The constructor uses EXPECT because the ASSERT macros can't be used in a constructor;
// a failed open therefore only records a failure.
struct Opened {
    ComponentInstance ci = nullptr;
    Opened() {
        EXPECT_EQ(VistrelInitialize(), kErrNone);
        EXPECT_EQ(OpenADefaultComponent(kImageCompressorComponentType, kH263CodecSubType, &ci), kErrNone);
    }
    // The responder goes before the component, since it may still point at a Person on the test's
    // stack.
    ~Opened() {
        VYSetDialogResponder(nullptr, 0);
        if (ci) CloseComponent(ci);
    }
};

// A settings container of the given 'scal' and 'iCyc' (either left out when negative).
Handle Settings(int64_t size, int64_t cycling) {
    // A negative argument inserts no atom at all, which differs from inserting 0:
    // SettingsRoundTrip relies on an absent setting keeping its stored value.
    VYAtomContainer c = nullptr;
    EXPECT_EQ(VYNewAtomContainer(&c), kErrNone);
    uint8_t bytes[4];
    if (size >= 0) {
        StoreBE32(bytes, static_cast<uint32_t>(size));
        EXPECT_EQ(VYInsertChild(c, kParentAtomIsContainer, kH263SizeSetting, 1, 0, 4, bytes, nullptr), kErrNone);
    }
    if (cycling >= 0) {
        StoreBE32(bytes, static_cast<uint32_t>(cycling));
        EXPECT_EQ(VYInsertChild(c, kParentAtomIsContainer, kH263IntraCycleSetting, 1, 0, 4, bytes, nullptr),
                  kErrNone);
    }
    // The container is itself a handle; ownership passes to the caller, who releases it with
    // DisposeHandle.
    return reinterpret_cast<Handle>(c);
}

// Fetches the instance's current settings by way of a fresh container. A failed ASSERT returns
// from this helper alone, not from the calling test, and leaves the outputs not yet reached
// unwritten, so callers still have to check both values.
void Read(ComponentInstance ci, OSType* size, int32_t* cycling) {
    Handle h = NewHandle(0);
    ASSERT_EQ(ImageCodecGetSettings(ci, h), kErrNone);
    uint8_t bytes[4];
    VYAtom a = VYFindChildByID(h, kParentAtomIsContainer, kH263SizeSetting, 1, nullptr);
    ASSERT_EQ(VYCopyAtomDataToPtr(h, a, false, 4, bytes, nullptr), kErrNone);
    *size = LoadBE32(bytes);
    a = VYFindChildByID(h, kParentAtomIsContainer, kH263IntraCycleSetting, 1, nullptr);
    ASSERT_EQ(VYCopyAtomDataToPtr(h, a, false, 4, bytes, nullptr), kErrNone);
    *cycling = static_cast<int32_t>(LoadBE32(bytes));
    DisposeHandle(h);
}

TEST(H263Compressor, AnswersAndRefusals) {
    Opened c;
    ASSERT_NE(c.ci, nullptr);
    EXPECT_EQ(static_cast<uint32_t>(GetComponentVersion(c.ci)), kH263CodecVersion);
    EXPECT_EQ(CallComponentCanDo(c.ci, kImageCodecGetSettingsAsTextSelect), 1);
    // The two zeros are selectors this component doesn't take: similarity, and DrawBand, which the
    // decompressor answers. A call to such a selector returns the status below.
    EXPECT_EQ(CallComponentCanDo(c.ci, kImageCodecGetSimilaritySelect), 0);
    EXPECT_EQ(CallComponentCanDo(c.ci, kImageCodecBandCompressSelect), 1);
    EXPECT_EQ(CallComponentCanDo(c.ci, kImageCodecDrawBandSelect), 0);
    EXPECT_EQ(ImageCodecDrawBand(c.ci, nullptr), static_cast<VYStatus>(0x80008002));
    EXPECT_EQ(ImageCodecGetCodecInfo(c.ci, nullptr), kErrParam);
    CodecInfo info{};
    EXPECT_EQ(ImageCodecGetCodecInfo(c.ci, &info), kErrNone);
    EXPECT_NE(CodecInfoCompressFlags(info), 0u);
    // Both outputs start at values other than those expected, so the checks prove the call wrote
    // them. The picture and rectangle may be null here.
    uint32_t time = 7;
    CodecQ temporal = 0;
    EXPECT_EQ(ImageCodecGetCompressionTime(c.ci, nullptr, nullptr, 32, nullptr, &temporal, &time), kErrNone);
    EXPECT_EQ(time, 0u);
    EXPECT_EQ(temporal, 512);
    EXPECT_EQ(ImageCodecBusy(c.ci, 0), 0);
}

// The bound is four bytes per pixel of the picture coded, not of the source. QCIF gives 4 * 176 *
// 144 = 101376, CIF 405504 and sub-QCIF 49152. Automatic takes the smallest format that holds the
// source, so one column more than QCIF (177) already means CIF, and a 640 x 480 source, larger
// than every format here, also gets CIF.
TEST(H263Compressor, SizeBoundIsThePictureCoded) {
    Opened c;
    struct Case {
        int64_t setting;  // -1: automatic
        int16_t w, h;
        int32_t bytes;
    };
    const Case cases[] = {
        {-1, 176, 144, 101376}, {-1, 177, 144, 405504}, {-1, 128, 97, 101376}, {-1, 128, 96, 49152},
        {-1, 640, 480, 405504},
        // A fixed size is the picture coded whatever the source: CIF for a sub-QCIF source.
        {kH263SizeCIF, 128, 96, 405504}, {kH263SizeSubQCIF, 640, 480, 49152}, {kH263SizeQCIF, 100, 80, 101376},
    };
    for (const Case& k : cases) {
        // Automatic is written as an explicit 0. Passing -1 on would leave the atom out, and this
        // shared instance would keep the size set by the case before.
        Handle s = Settings(k.setting < 0 ? 0 : k.setting, 0);
        ASSERT_EQ(ImageCodecSetSettings(c.ci, s), kErrNone);
        DisposeHandle(s);
        // Rect is ordered top, left, bottom, right, so the height comes before the width.
        const Rect r{0, 0, k.h, k.w};
        int32_t bytes = 0;
        EXPECT_EQ(ImageCodecGetMaxCompressionSize(c.ci, nullptr, &r, 32, 512, &bytes), kErrNone);
        EXPECT_EQ(bytes, k.bytes) << k.w << " x " << k.h;
    }
}

TEST(H263Compressor, PreCompressChoosesThePicture) {
    // Expected results of one PreCompress call. In each case one of wantedType and wantedSize is
    // zero: the component asks for its source either by pixel format or by depth. The buffer sizes
    // are compared only for scaled cases, the band only for successful ones.
    struct Case {
        const char* name;
        int64_t setting;
        int16_t w, h;
        OSType format;
        int16_t pixelSize;
        VYStatus status;
        // Set by any fixed size, even when the source already has it, and by automatic when the
        // source exceeds CIF. A 160 x 120 source on automatic fits inside QCIF and is left
        // unscaled.
        bool scaled;
        // The source is fitted into the format with its proportions kept. 640 x 480 into QCIF is
        // limited by the width: 176 * 480 / 640 = 132 rows. 352 x 288 into sub-QCIF is limited by
        // the height: 352 * 96 / 288 = 117.3, cut to 117 columns.
        int32_t bufferW, bufferH;
        OSType wantedType;
        int16_t wantedSize;
        // The full height of the format coded, not of the scaled source: 144 for QCIF though the
        // scaled picture fills only 132 rows.
        int16_t band;
    };
    constexpr OSType yuvs = FourCC("yuvs"), argb = k32ARGBPixelFormat;
    const Case cases[] = {
        {"160x120 'yuvs', automatic", 0, 160, 120, yuvs, 16, kErrNone, false, 0, 0, yuvs, 0, 144},
        {"640x480 'yuvs', 'qcif'", kH263SizeQCIF, 640, 480, yuvs, 16, kErrNone, true, 176, 132, 0, 16, 144},
        {"640x480 ARGB, 'cif '", kH263SizeCIF, 640, 480, argb, 32, kErrNone, true, 352, 264, 0, 32, 288},
        {"640x480 ARGB, 'sqcf'", kH263SizeSubQCIF, 640, 480, argb, 32, kErrNone, true, 128, 96, 0, 32, 96},
        {"352x288 ARGB, 'sqcf'", kH263SizeSubQCIF, 352, 288, argb, 32, kErrNone, true, 117, 96, 0, 32, 96},
        {"704x576 ARGB, automatic", 0, 704, 576, argb, 32, kErrNone, true, 352, 288, 0, 32, 288},
        {"176x144 'yuvs', 'qcif' (no change of size)", kH263SizeQCIF, 176, 144, yuvs, 16, kErrNone, true, 176, 144,
         yuvs, 0, 144},
        {"'abcd'", FourCC("abcd"), 176, 144, argb, 32, kErrCodecUnsupportedSampling, false, 0, 0, 0, 32, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Opened o;
        Handle s = Settings(k.setting, 0);
        // An unknown size such as 'abcd' is accepted here and refused only by PreCompress.
        ASSERT_EQ(ImageCodecSetSettings(o.ci, s), kErrNone);
        DisposeHandle(s);
        ImageDescriptionFields f{};
        f.cType = kH263CodecSubType;
        f.width = k.w;
        f.height = k.h;
        f.depth = 24;
        // Starts at 1 so that the 2 read back below shows PreCompress updated the description.
        f.version = 1;
        ImageDescriptionHandle desc = nullptr;
        ASSERT_EQ(NewImageDescription(f, &desc), kErrNone);
        CodecCapabilities caps{};
        CodecCompressParams p{};
        p.imageDescription = desc;
        p.capabilities = &caps;
        p.srcPixMap.pixelFormat = k.format;
        p.srcPixMap.pixelSize = k.pixelSize;
        EXPECT_EQ(ImageCodecPreCompress(o.ci, &p), k.status);
        EXPECT_EQ((caps.flags & kH263ScaledSourceFlag) != 0, k.scaled);
        EXPECT_EQ(p.wantedSourcePixelType, k.wantedType);
        EXPECT_EQ(caps.wantedPixelSize, k.wantedSize);
        if (k.status == kErrNone) {
            // Masked, because the scaling flag may be set alongside these.
            EXPECT_EQ(caps.flags & kH263CompressFlags, kH263CompressFlags);
            EXPECT_EQ(caps.bandMin, k.band);
            EXPECT_EQ(caps.bandInc, k.band);
            ImageDescriptionFields after{};
            ASSERT_EQ(GetImageDescriptionFields(desc, &after), kErrNone);
            EXPECT_EQ(after.version, 2);
        }
        if (k.scaled) {
            EXPECT_EQ(p.requestedBufferWidth, k.bufferW);
            EXPECT_EQ(p.requestedBufferHeight, k.bufferH);
        }
        DisposeHandle(reinterpret_cast<Handle>(desc));
    }
}

TEST(H263Compressor, SettingsRoundTrip) {
    Opened c;
    Handle s = Settings(kH263SizeCIF, 1);
    ASSERT_EQ(ImageCodecSetSettings(c.ci, s), kErrNone);
    DisposeHandle(s);
    Handle got = NewHandle(0);
    ASSERT_EQ(ImageCodecGetSettings(c.ci, got), kErrNone);
    // Puts both settings back to 0 in between, so the values read later can only have come from
    // the saved container.
    s = Settings(0, 0);
    ASSERT_EQ(ImageCodecSetSettings(c.ci, s), kErrNone);
    DisposeHandle(s);
    ASSERT_EQ(ImageCodecSetSettings(c.ci, got), kErrNone);
    OSType size = 0;
    int32_t cycling = 0;
    Read(c.ci, &size, &cycling);
    EXPECT_EQ(size, kH263SizeCIF);
    EXPECT_EQ(cycling, 1);
    // A container naming only one setting leaves the other.
    s = Settings(-1, 0);
    ASSERT_EQ(ImageCodecSetSettings(c.ci, s), kErrNone);
    DisposeHandle(s);
    Read(c.ci, &size, &cycling);
    EXPECT_EQ(size, kH263SizeCIF);
    EXPECT_EQ(cycling, 0);
    // An empty handle, a short one and one that is not a container are refused.
    Handle empty = NewHandle(0), shortOne = NewHandleClear(12), other = NewHandleClear(40);
    EXPECT_EQ(ImageCodecSetSettings(c.ci, empty), kErrParam);
    EXPECT_EQ(ImageCodecSetSettings(c.ci, shortOne), kErrParam);
    EXPECT_EQ(ImageCodecSetSettings(c.ci, other), kErrParam);
    EXPECT_EQ(ImageCodecSetSettings(c.ci, nullptr), kErrParam);
    // Four refusals in a row must leave the stored size as it was.
    Read(c.ci, &size, &cycling);
    EXPECT_EQ(size, kH263SizeCIF);
    for (Handle h : {got, empty, shortOne, other}) DisposeHandle(h);
}

TEST(H263Compressor, SettingsAsText) {
    // Each setting that isn't 0 adds one line ended by a carriage return. With both at 0 the call
    // still succeeds and returns a handle, of zero length, which the caller disposes of.
    struct Case {
        int64_t size, cycling;
        std::string text;
    };
    const Case cases[] = {
        {0, 0, ""},
        {kH263SizeCIF, 1, "Picture size: CIF\rIntra cycling\r"},
        {kH263SizeQCIF, 0, "Picture size: QCIF\r"},
        {kH263SizeSubQCIF, 0, "Picture size: Sub-QCIF\r"},
        {0, 1, "Intra cycling\r"},
    };
    for (const Case& k : cases) {
        Opened c;
        Handle s = Settings(k.size, k.cycling);
        ASSERT_EQ(ImageCodecSetSettings(c.ci, s), kErrNone);
        DisposeHandle(s);
        Handle text = nullptr;
        ASSERT_EQ(ImageCodecGetSettingsAsText(c.ci, &text), kErrNone);
        ASSERT_NE(text, nullptr);
        // The text carries no terminator, so its length comes from the handle's size.
        EXPECT_EQ(std::string(*text, static_cast<size_t>(GetHandleSize(text))), k.text);
        DisposeHandle(text);
    }
}

// A person at the dialog: clicks the items listed, noting what the controls show each round.
struct Person {
    std::vector<SInt16> clicks;
    size_t next = 0;
    std::vector<std::string> shown;  // per round: the five controls' values and the radios' activity
    // Called once per dialog round; the number returned is the item clicked, 1 being OK and 2
    // Cancel. The controls are recorded before the click, so entry n shows the effect of the first
    // n clicks. Cancel is also the answer when the clicks run out or a control is missing, which
    // keeps the dialog from waiting for ever.
    static SInt16 Answer(DialogRef dialog, RefConType refCon) {
        auto* p = reinterpret_cast<Person*>(refCon);
        std::string s;
        // Item 3 switches a fixed size on, items 4 to 6 are the size radios and item 7 is intra
        // cycling. "10a1a0a0" reads: item 3 on, radio 4 off, radio 5 on, radio 6 off, the three
        // radios active, item 7 off. So turning item 3 on also selects radio 5.
        for (SInt16 item = 3; item <= 7; ++item) {
            VYControlHandle c = nullptr;
            if (GetDialogItemAsControl(dialog, item, &c) != kErrNone) return 2;
            s += static_cast<char>('0' + GetControlValue(c));
            if (item >= 4 && item <= 6) s += IsControlActive(c) ? 'a' : 'i';
        }
        p->shown.push_back(s);
        return p->next < p->clicks.size() ? p->clicks[p->next++] : 2;
    }
};

TEST(H263Compressor, DialogClicks) {
    struct Case {
        const char* name;
        std::vector<SInt16> clicks;
        bool responder;
        OSType size;
        int32_t cycling;
        // Whether the caller's handle received settings: OK fills it even when they equal the
        // starting ones, Cancel leaves it empty. Both return kErrNone, so the status alone can't
        // tell them apart.
        bool written;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {"item 3 twice, then OK", {3, 3, 1}, true, 0, 0, true, {"00i0i0i0", "10a1a0a0", "00i0i0i0"}},
        {"item 3, sub-QCIF, intra cycling, OK", {3, 6, 7, 1}, true, kH263SizeSubQCIF, 1, true,
         {"00i0i0i0", "10a1a0a0", "10a0a1a0", "10a0a1a1"}},
        {"a click on an inactive radio does nothing; Cancel", {4, 3, 4, 2}, true, 0, 0, false,
         {"00i0i0i0", "00i0i0i0", "10a1a0a0", "11a0a0a0"}},
        {"no responder: Cancel", {}, false, 0, 0, false, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Opened c;
        // Must outlive the responder, which holds its address; hence the responder is cleared
        // right after the request.
        Person person{k.clicks, 0, {}};
        if (k.responder) VYSetDialogResponder(&Person::Answer, reinterpret_cast<RefConType>(&person));
        Handle out = NewHandle(0);
        EXPECT_EQ(ImageCodecRequestSettings(c.ci, out, nullptr, nullptr), kErrNone);
        VYSetDialogResponder(nullptr, 0);
        // Values no case expects, so a Read that gives up early can't pass for a match.
        OSType size = 1;
        int32_t cycling = 9;
        Read(c.ci, &size, &cycling);
        EXPECT_EQ(size, k.size);
        EXPECT_EQ(cycling, k.cycling);
        EXPECT_EQ(GetHandleSize(out) > 0, k.written);
        EXPECT_EQ(person.shown, k.shown);
        DisposeHandle(out);
    }
    // The handle's settings are where the dialog starts; a handle past 10 bytes must be a container.
    Opened c;
    // One click on OK, so a single round is recorded: the state the dialog opened with. The
    // instance itself still has its defaults, so "11a0a0a1" (fixed size on, CIF radio selected,
    // cycling on) must come from the handle.
    Person person{{1}, 0, {}};
    VYSetDialogResponder(&Person::Answer, reinterpret_cast<RefConType>(&person));
    Handle start = Settings(kH263SizeCIF, 1);
    EXPECT_EQ(ImageCodecRequestSettings(c.ci, start, nullptr, nullptr), kErrNone);
    EXPECT_EQ(person.shown, std::vector<std::string>{"11a0a0a1"});
    Handle junk = NewHandleClear(11);
    EXPECT_EQ(ImageCodecRequestSettings(c.ci, junk, nullptr, nullptr), kErrParam);
    VYSetDialogResponder(nullptr, 0);
    DisposeHandle(start);
    DisposeHandle(junk);
}

}  // namespace
