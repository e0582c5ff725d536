// H.264 sample entries: the type checks, both mappings over ffmpeg's .mov and .mp4 entries (their
// 'avcC' and 'pasp' kept byte for byte), the colour and aspect the H.264 decompressor derives
// against ffprobe's report, the best frame rate of a level, and the compressor settings blocks.
#include "export/mpeg4/mp4_structures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/memory/memory.h"
#include "tests/support/json_lite.h"
#include "tests/support/mp4_boxes.h"
#include "tests/support/test_data.h"

namespace {

using Bytes = std::vector<uint8_t>;

// VistrelInitialize runs once, before the first test of this suite. The plain TEST cases further
// down do not inherit this; the compressor settings test makes the call itself.
class AVCSampleEntry : public ::testing::Test {
protected:
    // Returns void because a failed ASSERT_EQ leaves the function with a bare return.
    static void SetUpTestSuite() { ASSERT_EQ(VistrelInitialize(), kErrNone); }
};

// Gives the extension's contents without the 8-byte atom header, copied out so that the handle can
// be disposed at once. Indices start at 1. A failed lookup and an extension with no contents both
// come back empty, so tests that expect contents compare the bytes or the size.
Bytes Extension(ImageDescriptionHandle d, OSType type, long index = 1) {
    Handle h = nullptr;
    if (GetImageDescriptionExtension(d, &h, type, index) != kErrNone) return {};
    Bytes b = BytesOfHandle(h);
    DisposeHandle(h);
    return b;
}

// The handle remains the caller's: it is disposed right after the call, while the tests go on
// reading the extension from the description. A failed assertion leaves only this helper, not the
// test that called it.
void Add(ImageDescriptionHandle d, OSType type, const Bytes& data) {
    Handle h = HandleWithBytes(data);
    ASSERT_EQ(AddImageDescriptionExtension(d, h, type), kErrNone);
    DisposeHandle(h);
}

// Several values are chosen to show up in a mapping. The two resolutions differ (72.0 and 54.0 in
// 16.16), so a swap is visible, and version 3 and temporal quality 512 are non-zero, so a test can
// tell a field that was reset from one that was copied.
ImageDescriptionHandle NewDescription(OSType type) {
    ImageDescriptionFields f{};
    f.cType = type;
    f.width = 64;
    f.height = 48;
    f.hRes = 0x00480000;
    f.vRes = 0x00360000;
    f.frameCount = 1;
    f.depth = 24;
    f.clutID = -1;
    f.version = 3;
    f.temporalQuality = 512;
    ImageDescriptionHandle d = nullptr;
    EXPECT_EQ(NewImageDescription(f, &d), kErrNone);
    return d;
}

// Drops the 32-bit size and the 32-bit type in front of an atom. Input too short to hold both
// gives an empty result instead of an iterator past the end.
Bytes Payload(const Bytes& atom) { return atom.size() >= 8 ? Bytes(atom.begin() + 8, atom.end()) : Bytes{}; }

TEST_F(AVCSampleEntry, TypeChecks) {
    // The two questions have different answers for 'Jvt3': it is accepted as a sample entry type
    // but not as an image description type. 'avc3' is refused by both.
    const struct {
        OSType type;
        bool entry, description;
    } cases[] = {{FourCC("avc1"), true, true}, {FourCC("Jvt3"), true, false}, {FourCC("mp4v"), false, false},
                 {FourCC("avc3"), false, false}};
    for (const auto& c : cases) {
        // Starts at 2, which converts to true, so for the refused types a call that left the flag
        // untouched would fail the comparison.
        Boolean is = 2;
        EXPECT_EQ(AVCUtilsVerifyAVCSampleEntryType(c.type, &is), kErrNone);
        EXPECT_EQ(bool(is), c.entry);
        EXPECT_EQ(AVCUtilsVerifyImageDescriptionType(c.type, &is), kErrNone);
        EXPECT_EQ(bool(is), c.description);
        // The same verdicts are expected when the type is read out of a description instead of
        // being passed directly.
        ImageDescriptionHandle d = NewDescription(c.type);
        EXPECT_EQ(AVCUtilsVerifyAVCSampleEntry(d, &is), kErrNone);
        EXPECT_EQ(bool(is), c.entry);
        EXPECT_EQ(AVCUtilsVerifyImageDescription(d, &is), kErrNone);
        EXPECT_EQ(bool(is), c.description);
        EXPECT_EQ(AVCUtilsVerifyImageDescription(d, nullptr), kErrParam);
        DisposeHandle(d);
    }
    Boolean is;
    EXPECT_EQ(AVCUtilsVerifyAVCSampleEntryType(FourCC("avc1"), nullptr), kErrParam);
    EXPECT_EQ(AVCUtilsVerifyAVCSampleEntry(nullptr, &is), kErrParam);
}

TEST_F(AVCSampleEntry, DescriptionToEntryTakesItsAtomsInOrder) {
    ImageDescriptionHandle d = NewDescription(FourCC("avc1"));
    const Bytes avcC = {1, 0x64, 0, 0x0A, 0xFF, 0xE0, 0x00};
    // The two 'uuid' atoms differ in length and fill byte, so the checks can tell whether both
    // were carried over and in which order.
    const Bytes uuid1(20, 0x11), uuid2(24, 0x22), pasp = {0, 0, 0, 4, 0, 0, 0, 3};
    // Added in an order unlike the expected output: 'avcC' is third here but comes first in the
    // entry, and 'pasp' is second here but comes last. The 'colr' added below does not appear in
    // the entry at all.
    Add(d, FourCC("uuid"), uuid1);
    Add(d, FourCC("pasp"), pasp);
    Add(d, FourCC("avcC"), avcC);
    Add(d, FourCC("colr"), {'n', 'c', 'l', 'c', 0, 1, 0, 1, 0, 1});
    Add(d, FourCC("uuid"), uuid2);
    Handle entry = nullptr;
    ASSERT_EQ(AVCUtilsMapImageDescriptionToAVCSampleEntry(d, &entry), kErrNone);
    const Bytes e = BytesOfHandle(entry);
    // With the 8-byte headers this is 15 + 28 + 32 + 16 = 91 bytes, so the entry is 86 + 91 = 177
    // bytes long. 'colr' is left out of the sum.
    const size_t atoms = (8 + avcC.size()) + (8 + uuid1.size()) + (8 + uuid2.size()) + (8 + pasp.size());
    // An ASSERT, because the fixed offsets read below rely on at least 86 bytes being there.
    ASSERT_EQ(e.size(), 86 + atoms);
    EXPECT_EQ(LoadBE32(e.data()), e.size());
    EXPECT_EQ(LoadBE32(e.data() + 4), FourCC("avc1"));
    EXPECT_EQ(LoadBE16(e.data() + 14), 1);
    EXPECT_EQ(LoadBE16(e.data() + 16), 0);           // version: 0, not the description's
    EXPECT_EQ(LoadBE32(e.data() + 24), 0u);          // temporal quality: 0
    EXPECT_EQ(LoadBE16(e.data() + 32), 64);
    EXPECT_EQ(LoadBE16(e.data() + 34), 48);
    EXPECT_EQ(LoadBE32(e.data() + 36), 0x00480000u);
    EXPECT_EQ(LoadBE32(e.data() + 40), 0x00360000u);
    EXPECT_EQ(LoadBE16(e.data() + 48), 1);
    EXPECT_EQ(LoadBE16(e.data() + 82), 24);
    EXPECT_EQ(LoadBES16(e.data() + 84), -1);
    // Walks the atoms from the end of the fixed part, checking size, type and contents and
    // stepping by 8 plus the data length: 86, 101, 129, 161. The bounds assertion comes first on
    // each turn so that a short entry fails instead of being read past its end.
    size_t at = 86;
    for (const auto& [type, data] : std::vector<std::pair<OSType, Bytes>>{
             {FourCC("avcC"), avcC}, {FourCC("uuid"), uuid1}, {FourCC("uuid"), uuid2}, {FourCC("pasp"), pasp}}) {
        ASSERT_LE(at + 8 + data.size(), e.size());
        EXPECT_EQ(LoadBE32(e.data() + at), 8 + data.size());
        EXPECT_EQ(LoadBE32(e.data() + at + 4), type);
        EXPECT_EQ(Bytes(e.begin() + long(at) + 8, e.begin() + long(at + 8 + data.size())), data);
        at += 8 + data.size();
    }
    DisposeHandle(entry);
    // Without 'avcC' there is no entry.
    ImageDescriptionHandle none = NewDescription(FourCC("avc1"));
    // The disposed handle's old value has to go, since the check after the failing call is that
    // the pointer is still null.
    entry = nullptr;
    EXPECT_EQ(AVCUtilsMapImageDescriptionToAVCSampleEntry(none, &entry), kErrAtomNotFound);
    EXPECT_EQ(entry, nullptr);
    EXPECT_EQ(AVCUtilsMapImageDescriptionToAVCSampleEntry(none, nullptr), kErrParam);
    UInt32 size = 0;
    EXPECT_EQ(AVCUtilsTransferImageDescriptionExtension(d, nullptr, FourCC("avcC"), FourCC("avcC"), 1, &size),
              kErrParam);
    DisposeHandle(none);
    DisposeHandle(d);
}

TEST_F(AVCSampleEntry, FfmpegEntriesKeepAvcCAndPaspBothWays) {
    // Both files supply the raw bytes of their first sample entry, including its size and type, so
    // child atoms are searched from offset 86, just past the fixed part.
    const Bytes mp4 = FirstSampleEntry(ReadBinaryFile(TestDataPath("/mpeg4/h264.mp4")));
    const Bytes mov = FirstSampleEntry(ReadBinaryFile(TestDataPath("/mpeg4/h264.mov")));
    ASSERT_FALSE(mp4.empty());
    ASSERT_FALSE(mov.empty());
    const Bytes avcC = FindChildAtom(mp4, 86, mp4.size(), FourCC("avcC"));
    const Bytes pasp = FindChildAtom(mp4, 86, mp4.size(), FourCC("pasp"));
    ASSERT_FALSE(avcC.empty());
    ASSERT_FALSE(pasp.empty());
    // FindChildAtom returns whole atoms, header included, so this compares sizes and types as
    // well. The extradata comparison after it needs Payload to take the header off.
    EXPECT_EQ(FindChildAtom(mov, 86, mov.size(), FourCC("avcC")), avcC);
    EXPECT_EQ(FfprobeExtradata(TestDataPath("/mpeg4/h264.mp4.json")), Payload(avcC));

    // Entry to description: the atoms stay, the fixed part is the description's.
    Handle entry = HandleWithBytes(mp4);
    ImageDescriptionHandle d = nullptr;
    ASSERT_EQ(AVCUtilsMapAVCSampleEntryToImageDescription(entry, &d), kErrNone);
    EXPECT_EQ(ImageDescriptionValidate(d), kErrNone);
    EXPECT_EQ(Extension(d, FourCC("avcC")), Payload(avcC));
    EXPECT_EQ(Extension(d, FourCC("pasp")), Payload(pasp));
    // The description shares the entry's offsets: type at 4, horizontal resolution at 36, depth at
    // 82 and colour table ID at 84.
    const Bytes db = BytesOfHandle(d);
    EXPECT_EQ(LoadBE32(db.data() + 4), FourCC("avc1"));
    EXPECT_EQ(LoadBE32(db.data() + 36), 0x00480000u);
    EXPECT_EQ(LoadBE16(db.data() + 82), 24);
    EXPECT_EQ(LoadBES16(db.data() + 84), -1);

    // And back, from both files' descriptions: the same 'avcC' and 'pasp' atoms as ffmpeg's.
    for (const Bytes& source : {BytesOfHandle(d), mov}) {
        Handle description = HandleWithBytes(source);
        Handle back = nullptr;
        ASSERT_EQ(AVCUtilsMapImageDescriptionToAVCSampleEntry(description, &back), kErrNone);
        const Bytes b = BytesOfHandle(back);
        EXPECT_EQ(FindChildAtom(b, 86, b.size(), FourCC("avcC")), avcC);
        EXPECT_EQ(FindChildAtom(b, 86, b.size(), FourCC("pasp")), pasp);
        EXPECT_EQ(LoadBE16(b.data() + 32), 64);
        EXPECT_EQ(LoadBE16(b.data() + 34), 48);
        DisposeHandle(back);
        DisposeHandle(description);
    }
    DisposeHandle(d);
    DisposeHandle(entry);
}

TEST_F(AVCSampleEntry, CodecConfigurationsGiveFfprobesColourAndAspect) {
    const Bytes mp4 = FirstSampleEntry(ReadBinaryFile(TestDataPath("/mpeg4/h264.mp4")));
    const JsonValue stream = ReadJsonFile(TestDataPath("/mpeg4/h264.mp4.json"))["streams"][0];
    // Turns ffprobe's names into the numeric codes stored in 'colr'. Another name gives -1, which
    // the unsigned 16-bit values read below cannot equal, so an unexpected report fails the test.
    auto code = [](const std::string& name) { return name == "bt709" ? 1 : name == "smpte170m" ? 6 : -1; };
    ImageDescriptionHandle d = NewDescription(FourCC("avc1"));
    // Only 'avcC' is taken from the file, so the 'colr' and 'pasp' found after the call can only
    // have been derived from it.
    Add(d, FourCC("avcC"), Payload(FindChildAtom(mp4, 86, mp4.size(), FourCC("avcC"))));
    ASSERT_EQ(AVCUtilsConvertCodecConfigurations(d), kErrNone);
    const Bytes colr = Extension(d, FourCC("colr"));
    // Ten bytes: the four of 'nclc', then primaries, transfer and matrix codes of two bytes each.
    ASSERT_EQ(colr.size(), 10u);
    EXPECT_EQ(LoadBE32(colr.data()), FourCC("nclc"));
    EXPECT_EQ(LoadBE16(colr.data() + 4), code(stream["color_primaries"].asString()));
    EXPECT_EQ(LoadBE16(colr.data() + 6), code(stream["color_transfer"].asString()));
    EXPECT_EQ(LoadBE16(colr.data() + 8), code(stream["color_space"].asString()));
    const Bytes pasp = Extension(d, FourCC("pasp"));
    ASSERT_EQ(pasp.size(), 8u);
    const std::string sar = stream["sample_aspect_ratio"].asString();
    // The two 32-bit spacings are joined in the form ffprobe prints: 00 00 00 10 and 00 00 00 0B
    // become "16:11".
    EXPECT_EQ(std::to_string(LoadBE32(pasp.data())) + ":" + std::to_string(LoadBE32(pasp.data() + 4)), sar);
    // A second pass adds neither again.
    ASSERT_EQ(AVCUtilsConvertCodecConfigurations(d), kErrNone);
    long count = 0;
    CountImageDescriptionExtensionType(d, FourCC("colr"), &count);
    EXPECT_EQ(count, 1);
    CountImageDescriptionExtensionType(d, FourCC("pasp"), &count);
    EXPECT_EQ(count, 1);
    // No 'avcC': the query's status; a broken 'avcC': nothing added.
    ImageDescriptionHandle none = NewDescription(FourCC("avc1"));
    EXPECT_EQ(AVCUtilsConvertCodecConfigurations(none), kErrAtomNotFound);
    // The low five bits of 0xE1 announce one sequence parameter set and 0x0040 gives it 64 bytes,
    // but the data ends there. The call still returns kErrNone, so the missing extensions are what
    // shows that nothing was derived.
    Add(none, FourCC("avcC"), {1, 0x64, 0, 0x0A, 0xFF, 0xE1, 0x00, 0x40});
    EXPECT_EQ(AVCUtilsConvertCodecConfigurations(none), kErrNone);
    EXPECT_TRUE(Extension(none, FourCC("colr")).empty());
    EXPECT_TRUE(Extension(none, FourCC("pasp")).empty());
    DisposeHandle(none);
    DisposeHandle(d);
}

TEST_F(AVCSampleEntry, Jvt3EntriesAndTheTerminator) {
    const Bytes mp4 = FirstSampleEntry(ReadBinaryFile(TestDataPath("/mpeg4/h264.mp4")));
    const Bytes avcC = FindChildAtom(mp4, 86, mp4.size(), FourCC("avcC"));
    // Builds an entry from the fixed 86 bytes and 'avcC' alone. The file's own 'pasp' is left
    // behind, so the one checked later has to come from the 'avcC' contents.
    Bytes e(mp4.begin(), mp4.begin() + 86);
    e.insert(e.end(), avcC.begin(), avcC.end());
    // The size is stored before the two extra bytes are appended; that is what puts them outside
    // the entry.
    StoreBE32(e.data(), uint32_t(e.size()));
    StoreBE32(e.data() + 4, FourCC("Jvt3"));
    // Zero here, so that the 1 found at the same offset after the mapping must have been set by
    // it.
    StoreBE16(e.data() + 14, 0);
    e.insert(e.end(), {0xEE, 0xEE});  // bytes of the handle past the declared size
    Handle entry = HandleWithBytes(e);
    ImageDescriptionHandle d = nullptr;
    ASSERT_EQ(AVCUtilsMapAVCSampleEntryToImageDescription(entry, &d), kErrNone);
    const Bytes b = BytesOfHandle(d);
    EXPECT_EQ(LoadBE32(b.data() + 4), FourCC("Jvt3"));
    EXPECT_EQ(LoadBE16(b.data() + 14), 1);
    // The atoms filled the declared size: the derived 'colr' and 'pasp' follow them, then a zero
    // word, counted in the size; the bytes past the entry's declared size are gone.
    const size_t declared = e.size() - 2;
    // The growth is 18 bytes of 'colr', 16 of 'pasp' and the 4-byte terminator, 38 in all.
    ASSERT_EQ(b.size(), declared + (8 + 10) + (8 + 8) + 4);
    EXPECT_EQ(LoadBE32(b.data()), b.size());
    EXPECT_EQ(LoadBE32(b.data() + declared + 4), FourCC("colr"));
    EXPECT_EQ(LoadBE32(b.data() + b.size() - 4), 0u);
    EXPECT_EQ(Extension(d, FourCC("avcC")), Payload(avcC));
    EXPECT_EQ(Extension(d, FourCC("pasp")), (Bytes{0, 0, 0, 16, 0, 0, 0, 11}));
    EXPECT_EQ(ImageDescriptionValidate(d), kErrNone);
    DisposeHandle(d);
    DisposeHandle(entry);
    // A short entry is refused, and nothing is handed out.
    Handle shortEntry = HandleWithBytes(Bytes(40, 0));
    // Cleared for the same reason as in the earlier failure check: the refused call must leave the
    // pointer null. The 40-byte handle does not even cover the fixed part.
    d = nullptr;
    EXPECT_EQ(AVCUtilsMapAVCSampleEntryToImageDescription(shortEntry, &d), kErrNoSampleDescription);
    EXPECT_EQ(d, nullptr);
    DisposeHandle(shortEntry);
}

TEST(AVCBestFrameRate, LevelsOfTableA1) {
    // The expected rate is the level's macroblock rate divided by the macroblocks in a picture,
    // with partial macroblocks rounded up. For level 30, 720x576 is 45 x 36 = 1620 and gives 25;
    // one more line makes 45 x 37 = 1665, above the level's picture size, and gives 0. An unknown
    // level and a zero width also give 0.
    const struct {
        UInt32 level, w, h;
        double fps;
    } cases[] = {
        {30, 720, 576, 25.0},    {30, 720, 577, 0},       {10, 176, 144, 15.0},  {kAVCLevel1b, 176, 144, 15.0},
        {11, 352, 288, 3000.0 / 396}, {13, 352, 288, 30.0}, {21, 352, 576, 25.0}, {22, 720, 576, 12.5},
        {31, 1280, 720, 30.0},   {32, 1280, 1024, 216000.0 / 5120}, {40, 1920, 1088, 245760.0 / 8160},
        {42, 1920, 1088, 64.0},  {50, 1920, 1088, 589824.0 / 8160}, {51, 4096, 2304, 26.6666},
        {51, 4096, 2305, 0},     {9, 176, 144, 0},        {30, 0, 576, 0},
    };
    // The result is 16.16 fixed point, so it may be one unit of 1/65536 away from the exact
    // quotient. The additional 1e-4 covers expected values written with few decimals, such as
    // 26.6666.
    for (const auto& c : cases)
        EXPECT_NEAR(AVCUtilsCalculateBestFrameRate(c.level, c.w, c.h) / 65536.0, c.fps, 1.0 / 65536 + 1e-4)
            << c.level << " " << c.w << "x" << c.h;
    // A rate that divides evenly must come out exact: 25 << 16 is 1638400.
    EXPECT_EQ(AVCUtilsCalculateBestFrameRate(30, 720, 576), 25 << 16);
}

// The bundle's H.264 compressor takes the profile and usage as properties and gives them back in its
// settings.
TEST(AVCCompressorSettings, TheBundlesCompressorGivesItsSettings) {
    // This is a plain TEST, so it cannot rely on the fixture's setup having run.
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    struct Case {
        int32_t profile, usage;
    };
    // The usage of -1 checks that a negative value survives: it is stored as the 32-bit big-endian
    // word FF FF FF FF and becomes -1 again through the cast below.
    for (const Case c : {Case{77, -1}, Case{100, 2}}) {
        Handle settings = nullptr;
        ASSERT_EQ(AVCCodecManufactureSettingsExtended(c.profile, 30, c.usage, &settings), kErrNone);
        ASSERT_NE(settings, nullptr);
        uint8_t bytes[4];
        VYAtom a = VYFindChildByID(settings, kParentAtomIsContainer, FourCC("prof"), 1, nullptr);
        ASSERT_EQ(VYCopyAtomDataToPtr(settings, a, false, 4, bytes, nullptr), kErrNone);
        EXPECT_EQ(static_cast<int32_t>(LoadBE32(bytes)), c.profile);
        a = VYFindChildByID(settings, kParentAtomIsContainer, FourCC("usag"), 1, nullptr);
        ASSERT_EQ(VYCopyAtomDataToPtr(settings, a, false, 4, bytes, nullptr), kErrNone);
        EXPECT_EQ(static_cast<int32_t>(LoadBE32(bytes)), c.usage);
        DisposeHandle(settings);
    }
    EXPECT_EQ(AVCCodecManufactureSettingsExtended(77, 30, 2, nullptr), kErrParam);
}

TEST(MP4VCompressorSettings, OneAtomPerFlagInOrder) {
    // The values differ from one field to the next wherever a mix-up could hide, apart from the
    // small one-byte settings. 0x01020304 also exposes a wrong byte order.
    MP4VCodecOptions o{};
    o.profile = 1;
    o.profileLevel = 0xF3;
    o.mode = 2;
    o.resyncMarker = 1;
    o.maxPacketDuration = 0x01020304;
    o.maxPacketSize = 1400;
    o.dataRateLimit = 1.5f;
    o.dataRateLimitWindow = 7;
    o.bufferLimit = 8;
    o.bufferLimitWindow = 9;
    o.relax = 0.25f;
    o.drop = 1;
    // Copies the float's bit pattern, since the atoms hold the bits and not a rounded integer:
    // 1.5f is 0x3FC00000.
    auto bits = [](float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return u;
    };
    auto be = [](uint32_t a) {
        Bytes b(4);
        StoreBE32(b.data(), a);
        return b;
    };
    // The data rate and buffer limits each share one 8-byte atom with their window, limit first.
    auto two = [&](uint32_t a, uint32_t b) {
        Bytes x = be(a), y = be(b);
        x.insert(x.end(), y.begin(), y.end());
        return x;
    };
    const std::vector<std::pair<OSType, Bytes>> all = {
        {FourCC("prof"), {1}},         {FourCC("m4pl"), {0xF3}},          {FourCC("mode"), {2}},
        {FourCC("rsmk"), {1}},         {FourCC("pdur"), be(0x01020304)}, {FourCC("psiz"), be(1400)},
        {FourCC("drlm"), two(bits(1.5f), 7)}, {FourCC("cblm"), two(8, 9)}, {FourCC("drop"), {1}},
        {FourCC("rlax"), be(bits(0.25f))},
    };
    // Each flag bit selects one entry of the list: 0x22 has bits 1 and 5 set and yields 'm4pl' and
    // 'psiz'. No flags must still give a container, only an empty one.
    const struct {
        UInt32 flags;
        std::vector<size_t> expected;  // indices into `all`
    } cases[] = {{0x3FF, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}, {0x300, {8, 9}}, {0x22, {1, 5}}, {0, {}}};
    for (const auto& c : cases) {
        VYAtomContainer container = nullptr;
        ASSERT_EQ(MP4VCodecManufactureSettings(&o, c.flags, &container), kErrNone);
        VYAtom atom = 0;
        size_t i = 0;
        // The walk starts from atom 0 and also ends when the next atom is 0, hence the second
        // condition.
        while (VYNextChildAnyType(container, kParentAtomIsContainer, atom, &atom) == kErrNone && atom) {
            // Stops the test on a surplus atom before `expected` is indexed out of range. Missing
            // atoms are caught by the count after the loop.
            ASSERT_LT(i, c.expected.size()) << c.flags;
            VYAtomType type;
            VYAtomID id;
            ASSERT_EQ(VYGetAtomTypeAndID(container, atom, &type, &id), kErrNone);
            EXPECT_EQ(type, all[c.expected[i]].first) << c.flags << " " << i;
            EXPECT_EQ(id, 1);
            int32_t size = 0;
            Ptr data = nullptr;
            ASSERT_EQ(VYGetAtomDataPtr(container, atom, &size, &data), kErrNone);
            EXPECT_EQ(Bytes(data, data + size), all[c.expected[i]].second) << c.flags << " " << i;
            ++i;
        }
        EXPECT_EQ(i, c.expected.size()) << c.flags;
        VYDisposeAtomContainer(container);
    }
    VYAtomContainer container = nullptr;
    EXPECT_EQ(MP4VCodecManufactureSettings(&o, 1, nullptr), kErrParam);
    EXPECT_EQ(MP4VCodecManufactureSettings(nullptr, 1, &container), kErrParam);
}

}  // namespace
