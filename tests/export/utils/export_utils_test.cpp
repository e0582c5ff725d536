// The export utilities: the 64-to-32-bit fallbacks of the data-handler calls as a table of
// handlers (64-bit forms present, missing, or failing otherwise; offsets below and above 4 GiB),
// the capability mask, true image description sizes, fits, scaling modes, data-rate conversions
// and the media keys.
#include "export/utils/export_utils.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"
#include "tests/support/counting_data_handler.h"

namespace {

// Opens a counting data handler on an in-memory source that the tests steer and inspect. The
// handler finds that source through the static pointer current, so the pointer is set before the
// component opens and cleared only after it closes. Tests set only32 and status64 to make the
// 64-bit calls missing or failing, call the utility, then read the counters to see which form did
// the work.
class DataHandlerFallbacks : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        Component c = CountingDataHandler::Register();
        ASSERT_NE(nullptr, c);
        source.bytes = std::string(5000, 'x');
        CountingDataHandler::current = &source;
        dh = OpenComponent(c);
        ASSERT_NE(nullptr, dh);
    }
    void TearDown() override {
        CloseComponent(dh);
        CountingDataHandler::current = nullptr;
    }
    CountingDataHandler source;
    DataHandler dh = nullptr;
};

// Stands for a failure other than a missing selector, so the tables can tell the two causes apart.
constexpr VYStatus kIOError = -36;

// A write retries in 32 bits after either cause of failure, provided the offset has no high word.
// With hi 1 and lo 0 the offset is 2^32, so the retry is refused and the caller gets
// kErrValueTooLargeFor32, even where the 64-bit call had failed with kIOError.
TEST_F(DataHandlerFallbacks, WritesFallBackAfterAnyFailureWhenTheOffsetFits) {
    struct Case {
        const char* name;
        bool only32;
        VYStatus status64;
        int32_t hi;
        uint32_t lo;
        VYStatus err;
        int writes64, writes32;
    } const cases[] = {
        {"64-bit write", false, kErrNone, 0, 1000, kErrNone, 1, 0},
        {"missing 64-bit write, offset 1000", true, kErrNone, 0, 1000, kErrNone, 0, 1},
        {"missing 64-bit write, offset 2^32", true, kErrNone, 1, 0, kErrValueTooLargeFor32, 0, 0},
        {"failing 64-bit write, offset 1000", false, kIOError, 0, 1000, kErrNone, 0, 1},
        {"failing 64-bit write, offset 2^32", false, kIOError, 1, 0, kErrValueTooLargeFor32, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        source.only32 = c.only32;
        source.status64 = c.status64;
        source.writes64 = source.writes32 = 0;
        // One source serves every row, so its contents are rebuilt as well as its counters. With
        // exactly 1000 bytes, a write at offset 1000 appends: four bytes make 1004, and a refused
        // write leaves 1000.
        source.bytes.assign(1000, 'x');
        char data[4] = {'a', 'b', 'c', 'd'};
        const wide at{c.hi, c.lo};
        EXPECT_EQ(rDataHWrite(dh, data, &at, 4), c.err);
        EXPECT_EQ(source.writes64, c.writes64);
        EXPECT_EQ(source.writes32, c.writes32);
        EXPECT_EQ(source.bytes.size(), c.err == kErrNone ? 1004u : 1000u);
        if (c.err == kErrNone) {
            EXPECT_EQ(source.bytes.substr(1000), "abcd");
        }
    }
}

// Stricter than writes: a 64-bit form that exists but fails passes its own error on, and the
// 32-bit form is not tried. In the second row the size still succeeds, because 5000 fits in 32
// bits, while the read at 2^32 + 100 is refused before any 32-bit read is made.
TEST_F(DataHandlerFallbacks, SizesAndReadsFallBackOnlyWhenTheSelectorIsMissing) {
    struct Case {
        const char* name;
        bool only32;
        VYStatus status64;
        int32_t hi;
        VYStatus sizeErr, readErr;
        int reads32;
    } const cases[] = {
        {"missing 64-bit forms", true, kErrNone, 0, kErrNone, kErrNone, 1},
        {"missing 64-bit forms, read past 2^32", true, kErrNone, 1, kErrNone, kErrNeedsForkCall, 0},
        {"failing 64-bit forms", false, kIOError, 0, kIOError, kIOError, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        source.only32 = c.only32;
        source.status64 = c.status64;
        source.reads32 = source.fileSizeAsks32 = 0;
        // Neither 7 is a possible answer for the 5000-byte source, so a high word still at 7 after
        // an error shows that the output was left alone.
        wide size{7, 7};
        EXPECT_EQ(rGetFileSize64(dh, &size), c.sizeErr);
        if (c.sizeErr == kErrNone) {
            EXPECT_EQ(size.hi, 0);
            EXPECT_EQ(size.lo, 5000u);
        } else {
            EXPECT_EQ(size.hi, 7);
            EXPECT_EQ(source.fileSizeAsks32, 0);
        }
        char buffer[8] = {};
        const wide at{c.hi, 100};
        EXPECT_EQ(ISOUtils_rScheduleData64(dh, buffer, &at, 8, 0, nullptr, nullptr), c.readErr);
        EXPECT_EQ(source.reads32, c.reads32);
        if (c.readErr == kErrNone) {
            // The buffer is checked straight after the call, so with no completion routine the
            // read must have finished by the time it returns.
            EXPECT_EQ(std::string(buffer, 8), "xxxxxxxx");
        }
    }
}

TEST_F(DataHandlerFallbacks, CapabilitiesAndTemporaryReferences) {
    EXPECT_EQ(customDataHFileCapabilities(dh), 0);
    // The counting handler cannot make temporary files: the selector is missing.
    Handle ref = CountingDataRef();
    // Starts non-null so that the null check below proves a failed call clears the output.
    Handle temp = reinterpret_cast<Handle>(1);
    const SInt16 needed[] = {kDataHUseTemporaryDataRefSelect, kDataHCreateFileSelect};
    EXPECT_EQ(ISOUtils_GetTempDataRef(ref, kCountingDataRefType, kDataHCanRead, 2, needed, 0, &temp),
              kErrBadComponentSelector);
    EXPECT_EQ(temp, nullptr);
    // With no selectors required, the failure can only come from the lookup: no handler serves
    // this type, which gives a different error from a handler that lacks a selector.
    EXPECT_EQ(ISOUtils_GetTempDataRef(ref, FourCC("none"), kDataHCanRead, 0, nullptr, 0, &temp), kErrCantFindHandler);
    // The test still owns ref after both calls.
    DisposeHandle(ref);
}

TEST(ExportUtils, OptionalComponents) {
    ASSERT_EQ(kErrNone, VistrelInitialize());
    // The classic sound file exporter ('spt1'/'snd '/'soun'), opened afresh.
    ComponentInstance exporter = nullptr;
    openSoundExporter(&exporter);
    ASSERT_NE(exporter, nullptr);
    ComponentDescription d{};
    ASSERT_EQ(kErrNone, GetComponentInfo(exporter, &d, nullptr, nullptr, nullptr));
    EXPECT_EQ(d.componentType, FourCC("spt1"));
    EXPECT_EQ(d.componentSubType, FourCC("snd "));
    // openSoundExporter hands over an open instance, which the caller must close.
    CloseComponent(exporter);
    EXPECT_TRUE(checkIfSoundEncoderAvailable(FourCC("ulaw")));
    EXPECT_FALSE(checkIfSoundEncoderAvailable(FourCC("zzzz")));
}

// Builds a description with its declared size at offset 0 and an atom size at each given offset,
// all big-endian. The declared size and the handle size are independent so that a row can make
// them disagree. The rest of the handle is zero, and atom sizes are signed so that a row can store
// a negative one. The caller disposes of the handle.
Handle ImageDescription(UInt32 declared, std::vector<std::pair<size_t, SInt32>> atoms, size_t handleSize) {
    Handle h = NewHandleClear(Size(handleSize));
    StoreBE32(*h, declared);
    for (auto [at, size] : atoms) StoreBES32(*h + at, size);
    return h;
}

// The true size is the 86-byte fixed part plus the atoms walked from there: 86 + 10 = 96, then 96
// + 24 = 120. An atom needs 8 bytes of room, so a declared 93 leaves 7 and reports no extensions,
// while 94 leaves 8 and reports them even though the atom's size is 0. A size of 0 or below adds
// nothing and stops the walk, which is why -5 at offset 96 gives 96.
TEST(ExportUtils, TrueImageDescriptionSizes) {
    struct Case {
        const char* name;
        UInt32 declared;
        std::vector<std::pair<size_t, SInt32>> atoms;
        size_t handleSize;
        VYStatus err;
        UInt32 trueSize;
        Boolean extensions;
    } const cases[] = {
        {"fixed part only", 86, {}, 86, kErrNone, 86, 0},
        {"declared 93: no room for an atom", 93, {}, 93, kErrNone, 86, 0},
        {"first atom of size 0", 94, {{86, 0}}, 94, kErrNone, 86, 1},
        {"an atom past the declared size counts whole", 100, {{86, 20}}, 100, kErrNone, 106, 1},
        {"two atoms", 120, {{86, 10}, {96, 24}}, 120, kErrNone, 120, 1},
        {"negative atom size ends the chain", 120, {{86, 10}, {96, -5}}, 120, kErrNone, 96, 1},
        {"handle under 86 bytes", 86, {}, 85, kErrImageDescriptionSize, 0, 0},
        {"declared past the handle", 200, {}, 120, kErrImageDescriptionSize, 0, 0},
        {"declared under 86", 50, {}, 120, kErrImageDescriptionSize, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Handle h = ImageDescription(c.declared, c.atoms, c.handleSize);
        UInt32 declared = 1, trueSize = 1;
        // 9 is neither true nor false and 1 is no valid size, so the error rows can show that both
        // outputs stay untouched.
        Boolean extensions = 9;
        EXPECT_EQ(ISOUtils_TrueImageDescriptionSize(h, &declared, &trueSize, &extensions), c.err);
        if (c.err == kErrNone) {
            EXPECT_EQ(declared, c.declared);
            EXPECT_EQ(trueSize, c.trueSize);
            EXPECT_EQ(extensions, c.extensions);
        } else {
            EXPECT_EQ(trueSize, 1u);
            EXPECT_EQ(extensions, 9);
        }
        DisposeHandle(h);
    }
}

// The tighter side sets the scale: 640x480 in 320x320 is bound by width, giving 320 * 480 / 640 =
// 240. For 641x480 in 300x100 the height binds and 100 * 641 / 480 is about 133.5, yet 132 is
// expected, so neither truncating nor rounding to nearest is enough. A source with a zero side
// yields the box itself, and a box with a zero side yields 0x0.
TEST(ExportUtils, FitsWithinABox) {
    struct Case {
        SInt32 w, h, bw, bh, outW, outH;
    } const cases[] = {
        {640, 480, 320, 320, 320, 240}, {480, 640, 320, 320, 240, 320}, {641, 480, 300, 100, 132, 100},
        {100, 100, 0, 50, 0, 0},        {0, 480, 320, 240, 320, 240},   {640, 0, 320, 240, 320, 240},
        {1920, 1080, 1280, 1280, 1280, 720},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " in " << c.bw << "x" << c.bh);
        SInt32 w = -1, h = -1;
        ISOUtils_CalculateFitWithinDimensions(c.w, c.h, c.bw, c.bh, &w, &h);
        EXPECT_EQ(w, c.outW);
        EXPECT_EQ(h, c.outH);
    }
}

TEST(ExportUtils, CodesAndModes) {
    const OSType types[] = {FourCC("soun"), FourCC("vide"), FourCC("soun")};
    // Indexes count from 1 because 0 means not found. 'soun' is listed twice and the first
    // position wins.
    EXPECT_EQ(ISOUtils_GetOSTypeIndex(types, 3, FourCC("soun")), 1);
    EXPECT_EQ(ISOUtils_GetOSTypeIndex(types, 3, FourCC("vide")), 2);
    EXPECT_EQ(ISOUtils_GetOSTypeIndex(types, 3, FourCC("text")), 0);
    EXPECT_EQ(ISOUtils_GetOSTypeIndex(types, 0, FourCC("soun")), 0);
    const std::pair<OSType, OSType> modes[] = {{FourCC("clea"), FourCC("sc2c")},
                                               {FourCC("clas"), FourCC("sp2p")},
                                               {FourCC("prod"), FourCC("sp2p")},
                                               {FourCC("enco"), FourCC("sp2p")}};
    for (auto [in, out] : modes) EXPECT_EQ(ISOUtils_GetDefaultScalingModeBasedOnApertureMode(in), out);
    // An unknown mode maps to 0, as an unknown audio mode does below.
    EXPECT_EQ(ISOUtils_GetDefaultScalingModeBasedOnApertureMode(0), 0u);
    // Only the case of the first letter changes here; the next two codes map to themselves.
    EXPECT_EQ(mapAudioModeToAudioModeCodec(FourCC("qclp")), FourCC("Qclp"));
    EXPECT_EQ(mapAudioModeToAudioModeCodec(FourCC("aac ")), FourCC("aac "));
    EXPECT_EQ(mapAudioModeToAudioModeCodec(FourCC("amr ")), FourCC("amr "));
    EXPECT_EQ(mapAudioModeToAudioModeCodec(FourCC("mp3 ")), 0u);
    // The arguments are value, old scale, new scale: 600 * 44100 / 600 = 44100, and below 1 * 1000
    // / 2 = 500.
    EXPECT_EQ(convertTimeScales(600, 600, 44100), 44100);
    EXPECT_EQ(doConvertTimeScale(1, 2, 1000), 500);
}

TEST(ExportUtils, DataRateLimitConversions) {
    struct Case {
        const char* name;
        bool toSize;
        SInt32 limit;
        float seconds;
        SInt32 out;
    } const cases[] = {
        {"to size", true, 100000, 0.5f, 50000},
        {"to rate", false, 50000, 0.5f, 100000},
        {"to rate, zero duration, positive", false, 50000, 0.0f, INT_MAX},
        {"to rate, zero duration, zero", false, 0, 0.0f, INT_MIN},
        {"to rate, zero duration, negative", false, -5, 0.0f, INT_MIN},
        {"to size, held to the range", true, INT_MAX, 4.0f, INT_MAX},
        {"to size, truncated", true, 3, 0.5f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The count is 1 but a second entry is filled in; converting it too would turn 77 into 154
        // or 38.
        DataRateLimits limits{1, {{c.limit, c.seconds}, {77, 2.0f}}};
        (c.toSize ? translateDataRateLimitToSize : translateDataRateLimitToRate)(&limits);
        EXPECT_EQ(limits.limits[0].dataSize, c.out);
        EXPECT_EQ(limits.limits[1].dataSize, 77);  // past the count
    }
    // A count of 0 must leave even the first entry alone; converted, it would be 200.
    DataRateLimits none{0, {{100, 2.0f}, {0, 0}}};
    translateDataRateLimitToSize(&none);
    EXPECT_EQ(none.limits[0].dataSize, 100);
}

// The keys belong to the process, so the test resets them first to see the defaults and again at
// the end to keep its changes from later tests. One of the checks is on by default, so the
// defaults can't be assumed to be uniformly off.
TEST(ExportUtils, MediaKeys) {
    VYResetHostSettings();
    EXPECT_FALSE(ISOUtils_CheckForceCompositingMediaKeyEnabled());
    EXPECT_FALSE(ISOUtils_CheckThroughVisualContextMediaKeyDisabled());
    EXPECT_FALSE(ISOUtils_CheckCompressWithSequenceMediaKeyEnabled());
    EXPECT_TRUE(ISOUtils_SupportNoSourceSamplePassMediaKeyEnabled());
    EXPECT_FALSE(ISOUtils_SupportSourceSampleSkippingMediaKeyEnabled());
    EXPECT_FALSE(ISOUtils_CheckSourceWithSoundMgrMediaKeyEnabled());
    EXPECT_FALSE(ISOUtils_CheckAudioArchitectureUseClassicExport());
    VYSetDebugKey(nullptr, "VideoExportThroughVisualContext", "NO");
    VYSetDebugKey(nullptr, "VideoExportForceCompositing", "YES");
    // This check reports the disabled state, so "NO" for the key makes it true.
    EXPECT_TRUE(ISOUtils_CheckThroughVisualContextMediaKeyDisabled());
    EXPECT_TRUE(ISOUtils_CheckForceCompositingMediaKeyEnabled());
    // On the classic sound path the key is not read.
    VYSetDebugKey(nullptr, "AudioExportSourceWithSoundMgr", "NO");
    const UInt32 classic = 0x2;
    ASSERT_EQ(kErrNone, VYSetProcessProperty(FourCC("wplx"), FourCC("snda"), sizeof classic, &classic));
    EXPECT_TRUE(ISOUtils_CheckAudioArchitectureUseClassicExport());
    // The key was just set to "NO", so a true answer can only come from the classic path.
    EXPECT_TRUE(ISOUtils_CheckSourceWithSoundMgrMediaKeyEnabled());
    VYResetHostSettings();
}

// The fix's key decides first: "0" gives true and "1" gives false, whatever the product. Without a
// key, the answer is true only for a listed identifier at version 2.0 or a 2.0.x release. Versions
// compare by component rather than by text: "2.0.3" matches, while "2.01" does not, although it
// begins with "2.0".
TEST(ExportUtils, DataRateLimitConversionIsDecidedByTheFixAndTheProduct) {
    const std::vector<std::string> products = {"com.example.transcoder", "com.example.transcoder.service"};
    struct Case {
        const char* name;
        const char* fix;  // the fix's debug key, or null when not set
        bool listed;      // the product identifiers are set
        const char* identifier;
        const char* version;
        bool answer;
    } const cases[] = {
        {"nothing set", nullptr, true, "", "", false},
        {"fix not in force", "0", false, "", "", true},
        {"fix in force by its key", "1", true, "com.example.other", "2.0", false},
        {"the application at 2.0", nullptr, true, "com.example.transcoder", "2.0", true},
        {"the service at 2.0.3", nullptr, true, "com.example.transcoder.service", "2.0.3", true},
        {"the application at 2.01", nullptr, true, "com.example.transcoder", "2.01", false},
        {"the application at 2.1", nullptr, true, "com.example.transcoder", "2.1", false},
        {"no products listed", nullptr, false, "com.example.transcoder", "2.0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows set only what they name, so a key or product list left from the row before would
        // change the answer.
        VYResetHostSettings();
        if (c.fix) VYSetDebugKey(kVYCompatibilityFixSection, kDataRateLimitFix, c.fix);
        if (c.listed) VYSetProductIdentifiers(kDataRateLimitProducts, products);
        VYSetMainBundleInfo(c.identifier, c.version);
        EXPECT_EQ(bool(decideIfDataRateLimitNeedsConversion()), c.answer);
    }
    // The first answer is kept for the process, whatever the settings become.
    VYResetHostSettings();
    const bool first = checkIfDataRateLimitNeedsConversion();
    // Picks the key value that forces the opposite answer: "1" gives false, "0" gives true. This
    // works whichever answer came first, even if an earlier call in the process had already fixed
    // it.
    VYSetDebugKey(kVYCompatibilityFixSection, kDataRateLimitFix, first ? "1" : "0");
    // Proves that the new key really changes a fresh decision; without this, the next check could
    // pass with nothing having changed.
    EXPECT_NE(bool(decideIfDataRateLimitNeedsConversion()), first);
    EXPECT_EQ(bool(checkIfDataRateLimitNeedsConversion()), first);
    VYResetHostSettings();
}

TEST(ExportUtils, EraseGWorldErasesTheWholeWorldAndRestoresThePort) {
    ASSERT_EQ(kErrNone, VistrelInitialize());
    // Rect runs top, left, bottom, right, so this is 3 rows of 5 pixels.
    const Rect bounds{0, 0, 3, 5};
    GWorldPtr world = nullptr, other = nullptr;
    ASSERT_EQ(kErrNone, VYNewGWorld(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0));
    ASSERT_EQ(kErrNone, VYNewGWorld(&other, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0));
    CGrafPtr start = nullptr;
    GDHandle startDevice = nullptr;
    // The port current at the start is saved so that it can be put back before the worlds are
    // disposed of, leaving neither of them current.
    GetGWorld(&start, &startDevice);
    PixMapHandle pm = GetGWorldPixMap(world);
    const int32_t rowBytes = GetPixRowBytes(pm);
    // Rows may be padded, so the row offset uses rowBytes rather than 5 * 4. The big-endian load
    // reads a pixel as 0xAARRGGBB on any host.
    auto pixel = [&](int x, int y) { return LoadBE32(GetPixBaseAddr(pm) + y * rowBytes + x * 4); };
    // Fore and back colours are stored in the current port, so the world must be current before
    // they are set.
    SetGWorld(world, nullptr);
    const RGBColor red{0xFFFF, 0, 0}, blue{0, 0, 0xFFFF};
    RGBForeColor(&red);
    RGBBackColor(&blue);
    PaintRect(&bounds);
    // The last pixel of the last row is red, so blue found later must come from the erase and not
    // from the initial contents.
    ASSERT_EQ(pixel(4, 2), 0xFFFF0000u);
    // Erased from another current port: the world's own back colour fills every pixel.
    SetGWorld(other, nullptr);
    eraseGWorld(world);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(pixel(x, y), 0xFF0000FFu) << x << "," << y;
    CGrafPtr now = nullptr;
    GetGWorld(&now, nullptr);
    // eraseGWorld has to make the world current to erase it, so this checks that it puts the
    // caller's port back.
    EXPECT_EQ(now, other);
    // A null world must be accepted; the check is simply that the call returns.
    eraseGWorld(nullptr);
    SetGWorld(start, startDevice);
    DisposeGWorld(world);
    DisposeGWorld(other);
}

}  // namespace
