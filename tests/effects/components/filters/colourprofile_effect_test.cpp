// The colour-profile effect: frames matched between real RGB profiles (icc-profiles-free) and the host's
// sRGB against Little CMS's own transform called directly and against ImageMagick's -profile; the
// parameter list, the profile choice, the world's reuse, the hand-over to a recording port, and Open
// without colour management.
#include <gtest/gtest.h>

#include <lcms2.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "effects/components/colourprofile/colourprofile_effect.h"
#include "effects/framework/effect_kit.h"
#include "host/colour/colour_management.h"
#include "host/components/components.h"
#include "host/core/system_library.h"
#include "host/graphics/pictures.h"
#include "host/graphics/profile_comment.h"
#include "host/settings/settings.h"
#include "tests/effects/components/filters/filter_fixture.h"
#include "tests/support/requirements.h"

namespace {

using filter_test::Description;
using filter_test::Fixture;
using filter_test::MaxDifference;
using filter_test::Render;
using filter_test::Size2;

// Compares the effect's frames with direct Little CMS transforms and with ImageMagick, using
// profiles picked by the descriptions the host reports for their files. NameOf finds such a
// description, Name stores it in an effect description, and the result goes to Render or to a
// direct begin through Instance and Direct. Tests on the fixture point the host's ProfileFolder
// setting at the installed profiles and remove it afterwards. Other tests examine the list of
// profile choices, the profiles and world kept between begins, and what a port or picture receives
// when it takes the profile itself. The last changes the host's Gestalt values, which the whole
// process shares.
class Registered : public ::testing::Environment {
  public:
    void SetUp() override { ASSERT_EQ(VistrelInitialize(), kErrNone); }
};
// Kept only for its initialiser, which registers the environment before main; GoogleTest owns the
// object from then on.
[[maybe_unused]] ::testing::Environment* const kRegistered = ::testing::AddGlobalTestEnvironment(new Registered);

const std::string kProfiles = "/usr/share/color/icc";
const std::string kWide = kProfiles + "/compatibleWithAdobeRGB1998.icc";
const std::string kSRGBFile = kProfiles + "/sRGB.icc";

// One list feeds both the struct's members and the table of functions to load, so a function added
// here reaches both.
#define TEST_LCMS(X) X(cmsOpenProfileFromFile) X(cmsCreateTransform) X(cmsDoTransform) X(cmsDeleteTransform) X(cmsCloseProfile)
struct TestLcms {
    TEST_LCMS(VY_LIBRARY_MEMBER)
};
const TestLcms& Lcms() {
    return VYRequiredLibrary<TestLcms>("liblcms2.so.2", [](TestLcms& t) {
        return std::vector<VYLibraryFunction>{TEST_LCMS(VY_LIBRARY_ROW)};
    });
}

// Little CMS's own match of argb pixels between two profile files.
std::vector<uint8_t> LcmsMatch(const std::string& from, const std::string& to, int intent, const std::vector<uint8_t>& in) {
    const TestLcms& l = Lcms();
    cmsHPROFILE a = l.cmsOpenProfileFromFile(from.c_str(), "r");
    cmsHPROFILE b = l.cmsOpenProfileFromFile(to.c_str(), "r");
    // The flag carries alpha through the transform. Without it Little CMS leaves the extra channel
    // of the output alone, and alpha would stay at the vector's initial 0.
    cmsHTRANSFORM t = l.cmsCreateTransform(a, TYPE_ARGB_8, b, TYPE_ARGB_8, intent, cmsFLAGS_COPY_ALPHA);
    std::vector<uint8_t> out(in.size());
    // The count is in pixels, not bytes, hence the division by the four bytes of a pixel.
    l.cmsDoTransform(t, in.data(), out.data(), static_cast<cmsUInt32Number>(in.size() / 4));
    l.cmsDeleteTransform(t);
    l.cmsCloseProfile(a);
    l.cmsCloseProfile(b);
    return out;
}

// The description the host's iteration gives a profile file (empty when not found).
std::string NameOf(const std::string& path) {
    struct Find {
        std::string path, name;
    } find{path, {}};
    // The callback is a plain function and can't capture, so the wanted path and the name found
    // travel through the reference pointer.
    CMIterateHuelinkFolder(
        [](const CMProfileIterateData* d, void* refCon) -> VYStatus {
            auto* f = static_cast<Find*>(refCon);
            // The name is a length byte followed by text, not a terminated string.
            if (f->path == d->location.path) f->name.assign(reinterpret_cast<const char*>(d->name + 1), d->name[0]);
            return kErrNone;
        },
        &find);
    return find.name;
}

// Stores the name as a length byte and its characters, so "sRGB" takes five bytes. The length has
// to fit in that byte: 255 characters at most.
void Name(Description& d, OSType type, const std::string& name) {
    std::vector<uint8_t> b(1, static_cast<uint8_t>(name.size()));
    b.insert(b.end(), name.begin(), name.end());
    VYInsertChild(d.c, 0, type, 1, 0, static_cast<int32_t>(b.size()), b.data(), nullptr);
}

class ColourProfile : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
        REQUIRE_OR_SKIP(FileExists(kWide), "no icc-profiles-free profiles");
        // The effect looks profiles up by name among those the host iterates, so the folder has to
        // be set before a test calls NameOf or begins the effect.
        VYSetUserDefault("ProfileFolder", kProfiles.c_str());
    }
    // The setting belongs to the host and not to the test object, so it is removed before other
    // tests run.
    void TearDown() override { VYRemoveUserDefault("ProfileFolder"); }
    // An empty file counts as missing.
    static bool FileExists(const std::string& p) { return !ReadBinaryFile(p).empty(); }
};

TEST_F(ColourProfile, MatchesAsLittleCMSAndImageMagickDoForEveryIntent) {
    const std::string wide = NameOf(kWide), srgb = NameOf(kSRGBFile);
    ASSERT_FALSE(wide.empty());
    ASSERT_FALSE(srgb.empty());
    const Size2 s{161, 121};
    const auto argb = Fixture("testsrc2_161x121.png");
    const ScopedTempDir dir;
    struct Case {
        const char* what;
        std::string from, to, fromFile, toFile;
    };
    const Case cases[] = {{"sRGB to wide", srgb, wide, kSRGBFile, kWide}, {"wide to sRGB", wide, srgb, kWide, kSRGBFile}};
    // The order follows the ICC intent numbers 0 to 3, because the loop variable serves as the
    // index here and as the value given to the effect and to Little CMS.
    const char* const kIntents[] = {"Perceptual", "Relative", "Saturation", "Absolute"};
    for (const Case& c : cases) {
        for (int intent = 0; intent < 4; ++intent) {
            SCOPED_TRACE(testing::Message() << c.what << " intent " << intent);
            Description d(kColourProfileEffectType, 1);
            Name(d, kSourceProfileAtom, c.from);
            Name(d, kDestinationProfileAtom, c.to);
            d.Long(kRenderingIntentAtom, static_cast<uint32_t>(intent));
            const auto got = Render(kColourProfileEffectType, d, s, argb);
            // Exact equality, alpha included.
            EXPECT_EQ(got, LcmsMatch(c.fromFile, c.toFile, intent, argb));
            // ImageMagick, assigning the first profile and converting to the second.
            const std::string out = dir.Join("im.rgba");
            // The "rgb:" prefix decides the output format whatever the file is called: three bytes
            // a pixel without alpha, which explains the size check below.
            ASSERT_EQ(RunCommand("convert " + ShellQuoted(TestDataPath("/effects/testsrc2_161x121.png")) +
                                 " -intent " + kIntents[intent] + " -profile " + ShellQuoted(c.fromFile) +
                                 " -profile " + ShellQuoted(c.toFile) + " -depth 8 rgb:" + ShellQuoted(out))
                          .status,
                      0);
            const auto rgb = ReadBinaryFile(out);
            ASSERT_EQ(rgb.size(), argb.size() / 4 * 3);
            int worst = 0;
            for (size_t i = 0; i < rgb.size() / 3; ++i)
                for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(int{got[4 * i + 1 + k]} - int{rgb[3 * i + k]}));
            EXPECT_LE(worst, 2);
        }
    }
    // 16 bits: within one 5-bit step of the 32-bit match of the widened pixels.
    const auto rgb555 = Fixture("testsrc2_161x121.png", "rgb555be");
    Description d(kColourProfileEffectType, 1);
    Name(d, kSourceProfileAtom, srgb);
    Name(d, kDestinationProfileAtom, wide);
    const auto got16 = Render(kColourProfileEffectType, d, s, rgb555, 16, 16);
    std::vector<uint8_t> wideArgb;
    for (size_t i = 0; i < rgb555.size(); i += 2) {
        const uint16_t v = LoadBE16(&rgb555[i]);
        wideArgb.push_back(0xFF);
        for (int shift : {10, 5, 0}) {
            const int c = (v >> shift) & 31;
            // Repeating the top bits in the low ones spreads 0 to 31 over the full 0 to 255: 31
            // becomes 255 and 16 becomes 132.
            wideArgb.push_back(static_cast<uint8_t>(c << 3 | c >> 2));
        }
    }
    // The description above has no intent atom, so intent 0 states the default expected of the
    // effect.
    const auto want = LcmsMatch(kSRGBFile, kWide, 0, wideArgb);
    int worst = 0;
    for (size_t i = 0; i < got16.size() / 2; ++i) {
        const uint16_t v = LoadBE16(&got16[2 * i]);
        for (int k = 0; k < 3; ++k)
            worst = std::max(worst, std::abs(int((v >> (10 - 5 * k)) & 31) - (want[4 * i + 1 + k] * 31 + 127) / 255));
    }
    EXPECT_LE(worst, 1);
}

TEST_F(ColourProfile, TheParameterListNamesTheRGBProfilesInIterationOrder) {
    // A folder of three RGB profiles and one that is not.
    const ScopedTempDir dir;
    for (const char* f : {"compatibleWithAdobeRGB1998.icc", "LStar-RGB.icc", "sRGB.icc", "Gray.icc"}) {
        const auto bytes = ReadBinaryFile(kProfiles + "/" + f);
        ASSERT_FALSE(bytes.empty()) << f;
        ASSERT_TRUE(WriteBinaryFile(dir.Join(f), bytes));
    }
    // Replaces the folder set by the fixture; TearDown removes this value in the same way.
    VYSetUserDefault("ProfileFolder", dir.path().c_str());
    std::vector<std::string> names;
    CMIterateHuelinkFolder(
        [](const CMProfileIterateData* d, void* refCon) -> VYStatus {
            // Applies the rule the list is expected to follow, which leaves the grey profile out.
            if (d->dataColorSpace == FourCC("RGB "))
                static_cast<std::vector<std::string>*>(refCon)->emplace_back(reinterpret_cast<const char*>(d->name + 1),
                                                                             d->name[0]);
            return kErrNone;
        },
        &names);
    ASSERT_EQ(names.size(), 6u);  // the host's three spaces, then the folder's three
    ComponentInstance ci = nullptr;
    ASSERT_EQ(OpenADefaultComponent(kImageDecompressorComponentType, kColourProfileEffectType, &ci), kErrNone);
    Handle own = nullptr;
    // Fetches the component's stored resource, to compare with the completed list below.
    ASSERT_EQ(GetComponentResource(ci, kVYEffectParameterResourceType, kColourProfileListResourceID, &own), kErrNone);
    Handle list = nullptr;
    ASSERT_EQ(ImageCodecGetParameterListHandle(ci, &list), kErrNone);
    const auto* a = reinterpret_cast<const uint8_t*>(*own);
    const auto* b = reinterpret_cast<const uint8_t*>(*list);
    // The first entry's item count sits at byte 16. Each profile adds two items, a value and a
    // name, so six names add 12.
    EXPECT_EQ(LoadBE32(b + 16), LoadBE32(a + 16) + 2 * names.size());
    // The number of choices is text behind a length byte at offset 24.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 25), b[24]), "6");
    // After the first entry's own item: "long 0" and "str NAME" for each name, in order; then the rest.
    size_t at = 20 + 4 + 1 + b[24];
    for (const std::string& n : names) {
        // The literal is split because a hex escape takes in every hex digit after it: joined, the
        // 0 would become part of the escape. The 6 bytes are the type, the length 1 and the
        // character 0.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + at), 6), std::string("long\x01" "0", 6));
        at += 6;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + at), 4), "str ");
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + at + 5), b[at + 4]), n);
        at += 5 + b[at + 4];
    }
    // Computed separately from the position in the completed list, since the stored count may have
    // a different number of digits.
    const size_t ownFirst = 20 + 4 + 1 + a[24];
    ASSERT_EQ(static_cast<size_t>(GetHandleSize(list)) - at, static_cast<size_t>(GetHandleSize(own)) - ownFirst);
    EXPECT_EQ(std::memcmp(b + at, a + ownFirst, GetHandleSize(own) - ownFirst), 0);
    // The public 'atms' is the same list; other resources are not there.
    Handle pub = nullptr;
    EXPECT_EQ(CallComponentGetPublicResource(ci, kVYEffectParameterResourceType, 1, &pub), kErrNone);
    EXPECT_EQ(GetHandleSize(pub), GetHandleSize(list));
    Handle none = nullptr;
    EXPECT_EQ(CallComponentGetPublicResource(ci, FourCC("cdci"), 1, &none), -192);
    DisposeHandle(pub);
    DisposeHandle(list);
    DisposeHandle(own);
    CloseComponent(ci);
}

TEST(ColourProfileList, TheChoiceCountGrowsAsLongAsItNeeds) {
    // A first entry with the count "9" and one more item, then another entry.
    std::vector<uint8_t> b = {0, 0, 0, 2, 'e', 'n', 'u', 'm', 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2,
                              'l', 'o', 'n', 'g', 1, '9', 's', 't', 'r', ' ', 2, 'h', 'i',
                              'n', 'a', 'm', 'e', 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    const std::vector<std::vector<uint8_t>> names = {{1, 'A'}, {2, 'B', 'C'}, {0}};
    const std::vector<uint8_t> tail(b.begin() + 33, b.end());
    ASSERT_TRUE(ColourProfileCompleteList(&b, names));
    // The two original items and two for each of the three names.
    EXPECT_EQ(LoadBE32(&b[16]), 8u);
    // Adding 3 to 9 gives 12, which needs a second digit, so the bytes after it move by one.
    EXPECT_EQ(b[24], 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[25]), 2), "12");
    EXPECT_EQ(std::vector<uint8_t>(b.end() - static_cast<ptrdiff_t>(tail.size()), b.end()), tail);
    // The original 49 bytes, one more digit, and 11 bytes plus the text for each name: six for the
    // value item, four for the type and one for the length. An empty name still takes its 11.
    EXPECT_EQ(b.size(), 49u + 1 + (12 + 13 + 11));
    // Lists too short for their counts are refused, unchanged.
    for (size_t cut : {size_t{10}, size_t{24}, size_t{30}}) {
        std::vector<uint8_t> c(b.begin(), b.begin() + static_cast<ptrdiff_t>(cut));
        // A count of 40 claims far more items than the bytes hold. Ten bytes have no room at
        // offset 16, so there the number goes to the start, within bounds.
        StoreBE32(c.size() >= 20 ? &c[16] : &c[0], 40);
        const auto before = c;
        EXPECT_FALSE(ColourProfileCompleteList(&c, names)) << cut;
        EXPECT_EQ(c, before);
    }
}

struct Instance {
    ComponentInstance ci = nullptr;
    // A constructor can't use a fatal assertion, so a failed open is recorded here and the test
    // runs on.
    Instance() { EXPECT_EQ(OpenADefaultComponent(kImageDecompressorComponentType, kColourProfileEffectType, &ci), kErrNone); }
    ~Instance() { CloseComponent(ci); }
    ColourProfileGlobals* g() const { return static_cast<ColourProfileGlobals*>(GetComponentInstanceStorage(ci)); }
};

struct Direct {
    GWorldPtr world = nullptr;
    CodecDecompressParams p{};
    CodecCapabilities caps{};
    EffectFrameRecord frame{};
    // Flags the destination as changed and sets frame 1, so that the first begin loads. The data
    // pointer leads into the description's handle, which has to outlive the calls that read it.
    explicit Direct(const Description& d) {
        const Rect r{0, 0, 2, 4};
        NewGWorld(&world, 32, &r, nullptr, nullptr, 0);
        p.dstPixMap = **GetGWorldPixMap(world);
        p.dstRect = r;
        p.capabilities = &caps;
        p.conditionFlags = kVYEffectDestinationConditions;
        p.data = *d.c;
        p.bufferSize = static_cast<int32_t>(GetHandleSize(d.c));
        frame.recordSize = kVYEffectFrameRecordBytes;
        frame.frameNumber = 1;
    }
    ~Direct() { DisposeGWorld(world); }
};

// Returns a copy, so the bytes can still be compared after the profile is closed.
std::vector<uint8_t> Bytes(CMProfileRef p) {
    int32_t n = 0;
    const uint8_t* b = VYCMProfileBytes(p, &n);
    return std::vector<uint8_t>(b, b + n);
}

TEST_F(ColourProfile, ProfileChoiceAndTheWorldsLife) {
    CMProfileRef system = nullptr;
    ASSERT_EQ(CMGetSystemProfile(&system), kErrNone);
    // The system profile is what the effect is expected to use when a name is absent or matches
    // nothing.
    const auto systemBytes = Bytes(system);
    CMCloseProfile(system);
    const std::string wide = NameOf(kWide);
    struct Case {
        const char* what;
        std::string source, destination;  // empty: no atom
        bool sourceWide, destinationWide;
    };
    std::string otherCase = wide;
    // Swaps the case of each letter. The detour through unsigned char matters because islower is
    // undefined for negative values other than EOF.
    for (char& ch : otherCase) ch = static_cast<char>(std::islower(static_cast<unsigned char>(ch)) ? std::toupper(ch) : std::tolower(ch));
    const Case cases[] = {
        {"neither", "", "", false, false},
        {"the wide one as the destination", "", wide, false, true},
        {"the wide one as the source", wide, "", true, false},
        {"a name differing in case", otherCase, otherCase, false, false},
        {"a name of no profile", "no such profile", wide, false, true},
    };
    const auto wideBytes = ReadBinaryFile(kWide);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Instance e;
        Description d(kColourProfileEffectType, 0);
        if (!c.source.empty()) Name(d, kSourceProfileAtom, c.source);
        if (!c.destination.empty()) Name(d, kDestinationProfileAtom, c.destination);
        d.Long(kRenderingIntentAtom, 2);
        Direct f(d);
        ASSERT_EQ(ImageCodecEffectBegin(e.ci, &f.p, &f.frame), kErrNone);
        ASSERT_NE(e.g()->world, nullptr);
        auto source = Bytes(e.g()->sourceProfile);
        EXPECT_EQ(Bytes(e.g()->destinationProfile), c.destinationWide ? wideBytes : systemBytes);
        EXPECT_EQ(source, c.sourceWide ? wideBytes : systemBytes);
        // The intent and the flag are in the source's kept header, not its bytes.
        uint8_t header[kVYICCHeaderBytes];
        ASSERT_EQ(CMGetProfileHeader(e.g()->sourceProfile, header), kErrNone);
        EXPECT_EQ(LoadBE32(header + kVYICCRenderingIntentOffset), 2u);
        EXPECT_EQ(LoadBE32(header + kVYICCFlagsOffset) & kVYProfileMatchedFlag, kVYProfileMatchedFlag);
        // A second Begin of the frame keeps the world; a new frame number makes another.
        CMWorldRef world = e.g()->world;
        f.p.conditionFlags = 0;
        ASSERT_EQ(ImageCodecEffectBegin(e.ci, &f.p, &f.frame), kErrNone);
        EXPECT_EQ(e.g()->world, world);
        f.frame.frameNumber = 2;
        Description bare(kColourProfileEffectType, 0);
        // No name atoms at all: a choice left over from frame 1 would show as the wide profile in
        // the cases that named it.
        f.p.data = *bare.c;
        f.p.bufferSize = static_cast<int32_t>(GetHandleSize(bare.c));
        ASSERT_EQ(ImageCodecEffectBegin(e.ci, &f.p, &f.frame), kErrNone);
        EXPECT_EQ(Bytes(e.g()->destinationProfile), systemBytes);  // read anew
    }
}

// What a recording port's procedures receive.
struct Received {
    int bits = 0;
    std::vector<uint8_t> pixels;
    Rect srcRect{}, dstRect{};
    int16_t pixelSize = 0;
    std::vector<uint8_t> comment;
    int16_t commentKind = 0;
} gReceived;

TEST_F(ColourProfile, APortWithABitsProcedureReceivesTheSourceAndTheProfile) {
    const Size2 s{8, 4};
    std::vector<uint8_t> src;
    // Red climbs by 5 a pixel up to 155, so each pixel differs and rows out of order would be
    // noticed.
    for (int i = 0; i < s.w * s.h; ++i) src.insert(src.end(), {0xFF, static_cast<uint8_t>(i * 5), 0x40, 0x80});
    const Rect bounds{0, 0, static_cast<int16_t>(s.h), static_cast<int16_t>(s.w)};
    GWorldPtr world = nullptr;
    ASSERT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), kErrNone);
    CQDProcs procs{};
    // Fills in the standard procedures first; the two replaced below override their entries.
    SetStdCProcs(&procs);
    // The procedures are plain function pointers without captures, so they report through this
    // global, cleared here because they append to it.
    gReceived = {};
    procs.bitsProc = [](const PixMap* pm, const Rect* from, const Rect* to, int16_t, RgnHandle) {
        ++gReceived.bits;
        gReceived.srcRect = *from;
        gReceived.dstRect = *to;
        gReceived.pixelSize = pm->pixelSize;
        for (int y = 0; y < pm->bounds.bottom; ++y) {
            // The top two bits of rowBytes are masked off because they hold flags, not length.
            // Only the visible width is copied, which keeps row padding out of the comparison.
            const auto* row = reinterpret_cast<const uint8_t*>(pm->baseAddr) + static_cast<ptrdiff_t>(y) * (pm->rowBytes & 0x3FFF);
            gReceived.pixels.insert(gReceived.pixels.end(), row, row + pm->bounds.right * 4);
        }
    };
    procs.commentProc = [](int16_t kind, int16_t size, Handle data) {
        gReceived.commentKind = kind;
        // Appends, so a profile delivered in several comments would still be collected whole, in
        // order of arrival.
        gReceived.comment.insert(gReceived.comment.end(), reinterpret_cast<uint8_t*>(*data),
                                 reinterpret_cast<uint8_t*>(*data) + size);
    };
    SetPortGrafProcs(world, &procs);
    Description d(kColourProfileEffectType, 1);
    Name(d, kSourceProfileAtom, NameOf(kWide));
    Render(kColourProfileEffectType, d, s, src, 32, 32, nullptr, world);
    EXPECT_EQ(gReceived.bits, 1);
    // The effect hands over the original pixels and leaves the matching to whoever receives the
    // profile.
    EXPECT_EQ(gReceived.pixels, src);  // unmatched
    EXPECT_EQ(gReceived.pixelSize, 32);
    EXPECT_EQ(gReceived.dstRect.right, s.w);
    EXPECT_EQ(gReceived.srcRect.bottom, s.h);
    EXPECT_EQ(gReceived.commentKind, kVYCMProfileCommentKind);
    EXPECT_EQ(gReceived.comment, ReadBinaryFile(kWide));
    // The procedure record is a local variable, so the port has to stop pointing to it before the
    // test returns.
    SetPortGrafProcs(world, nullptr);
    DisposeGWorld(world);
}

// The profile comment in a picture being recorded: long comments of its kind holding the profile.
TEST(ColourProfileComment, ARecordedPictureHoldsTheProfile) {
    const Rect r{0, 0, 4, 4};
    GWorldPtr world = nullptr;
    ASSERT_EQ(NewGWorld(&world, 32, &r, nullptr, nullptr, 0), kErrNone);
    CGrafPtr saved = nullptr;
    GetPort(&saved);
    // Picture recording attaches to the current port, so the world becomes current before the
    // picture is opened, and the saved port returns after it is closed.
    SetPort(reinterpret_cast<GrafPtr>(world));
    OpenCPicParams params{};
    params.srcRect = r;
    // Version -2 marks the extended picture parameters that OpenCPicture expects.
    params.version = -2;
    PicHandle pic = OpenCPicture(&params);
    ASSERT_NE(pic, nullptr);
    CMProfileRef profile = nullptr;
    ASSERT_EQ(CMGetSystemProfile(&profile), kErrNone);
    EXPECT_EQ(NCMUseProfileComment(profile, 0), kErrNone);
    // Ends the recording; the picture's bytes are examined only after this.
    ClosePicture();
    SetPort(reinterpret_cast<GrafPtr>(saved));
    int32_t n = 0;
    const uint8_t* bytes = VYCMProfileBytes(profile, &n);
    // The expected bytes below describe a single comment with a two-byte size, so the profile has
    // to be small enough for one.
    ASSERT_LT(n, 32000);
    const auto* p = reinterpret_cast<const uint8_t*>(*pic);
    const std::vector<uint8_t> all(p, p + GetHandleSize(reinterpret_cast<Handle>(pic)));
    // The opcode of a long comment, then its kind and its size, two bytes each with the high byte
    // first; the profile's data follows.
    std::vector<uint8_t> want = {0x00, 0xA1, 0, static_cast<uint8_t>(kVYCMProfileCommentKind),
                                 static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
    want.insert(want.end(), bytes, bytes + n);
    // The comment's offset in the picture is not fixed by the test, so the whole byte run is
    // searched for.
    EXPECT_NE(std::search(all.begin(), all.end(), want.begin(), want.end()), all.end());
    CMCloseProfile(profile);
    KillPicture(pic);
    DisposeGWorld(world);
}

TEST(ColourProfileOpen, WithoutColourManagementOpenFails) {
    // The changes last for the whole process. The failing opens use non-fatal checks, so the test
    // carries on to set both values to ones that let the component open.
    VYUndefineGestalt(FourCC("cmtc"));
    ComponentInstance ci = nullptr;
    EXPECT_EQ(OpenADefaultComponent(kImageDecompressorComponentType, kColourProfileEffectType, &ci), -4);
    VYSetGestalt(FourCC("cmtc"), 0x100);  // too old
    EXPECT_EQ(OpenADefaultComponent(kImageDecompressorComponentType, kColourProfileEffectType, &ci), -4);
    VYSetGestalt(FourCC("cmtc"), 0x200);
    // The version is now accepted, so this failure comes from the second selector alone.
    VYSetGestalt(FourCC("cmta"), 0);
    EXPECT_EQ(OpenADefaultComponent(kImageDecompressorComponentType, kColourProfileEffectType, &ci), -4);
    VYSetGestalt(FourCC("cmta"), 1);
    ASSERT_EQ(OpenADefaultComponent(kImageDecompressorComponentType, kColourProfileEffectType, &ci), kErrNone);
    Fixed speed = 0;
    EXPECT_EQ(ImageCodecEffectGetSpeed(ci, nullptr, &speed), kErrNone);
    // The speed is 16.16 fixed point, so this is 10.0.
    EXPECT_EQ(speed, 10 << 16);
    CloseComponent(ci);
}

}  // namespace
