// The MPEG-4 exporter component: its selector table, the file format modes and what each applies,
// the properties' flags and refusals, the small selectors, the presets (data-rate interpolation,
// fitting, the formats each mode passes through), the settings procedures asked every ID, and the
// low-complexity preset of the 'M4V ' mode.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "export/mpeg4/mp4_exporter.h"
#include "export/mpeg4/mp4_exporter_internal.h"
#include "host/components/component_properties.h"
#include "host/core/fixmath.h"
#include "host/interfaces/component.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/interfaces/stdcompression_types.h"
#include "host/movies/movies.h"
#include "host/settings/settings.h"
#include "tests/export/mpeg4/mp4_export_test_components.h"

namespace {

// Property class passed with each property call the fixture makes. The class counts as well as the
// ID: PropertyFlags asks for 'opid' under 'scdv' and expects kErrPropertyNotSupported, though the
// same ID is known under this class.
constexpr OSType kSpit = FourCC("spit");

// Gives each test a freshly opened exporter, which starts in 'M4VP'. Tests that don't call SetMode
// therefore rest on that mode's defaults, such as 480 x 360 and H.264. G() reaches the instance's
// globals directly, so a test can check fields no property reports, or put the instance in a state
// the calls wouldn't give it.
class MP4Exporter : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        exporter = Open();
        ASSERT_NE(nullptr, exporter);
    }
    void TearDown() override { CloseComponent(exporter); }
    // EXPECT is used here because gtest's ASSERT macros need a function returning void. A failed
    // open is recorded, c stays as the component call left it, and the ASSERT_NE in SetUp stops
    // the test if it is null.
    static ComponentInstance Open() {
        ComponentInstance c = nullptr;
        EXPECT_EQ(kErrNone, OpenADefaultComponent(kMovieExportType, kSpitMP4SubType, &c));
        return c;
    }
    static SpitMP4Globals* G(ComponentInstance c) {
        return static_cast<SpitMP4Globals*>(GetComponentInstanceStorage(c));
    }
    // The size is passed on unchanged, since the exporter compares it with the property's exact
    // size: 79 bytes for the 80-byte 'tmpd' gives kErrPropertySizeMismatch.
    VYStatus Get(OSType id, void* value, ByteCount size) {
        return VYGetComponentProperty(exporter, kSpit, id, size, value, nullptr);
    }
    VYStatus Set(OSType id, const void* value, ByteCount size) {
        return VYSetComponentProperty(exporter, kSpit, id, size, value);
    }
    // Goes through the public 'ftyp' property instead of writing fileFormatMode, because setting
    // the mode also resets the fields that depend on it: brand, video mode, size, rates. The
    // ASSERT returns from this helper alone, so the calling test runs on after a failure.
    void SetMode(OSType mode) { ASSERT_EQ(kErrNone, Set(FourCC("ftyp"), &mode, 4)); }
    ComponentInstance exporter = nullptr;
    // As a member, this is built before SetUp opens the exporter and destroyed after TearDown
    // closes it, so it outlives the instance in every test of the fixture.
    mp4test::TestEncoders encoders;
};

// Pins the state before any property is set. The mode and brand are 'M4VP' while the file type is
// 'M4V ', so the three codes must not be taken for one another. 'ftyp' reports the mode and 'macf'
// the file type.
TEST_F(MP4Exporter, NewInstance) {
    const SpitMP4Globals* g = G(exporter);
    EXPECT_EQ(FourCC("M4VP"), g->fileFormatMode);
    EXPECT_EQ(FourCC("M4V "), g->fileType);
    EXPECT_EQ(FourCC("M4VP"), g->brand);
    EXPECT_EQ(FourCC("h264"), g->videoMode);
    EXPECT_EQ(FourCC("aac "), g->audioMode);
    EXPECT_EQ(FourCC("aac "), g->audioModeCodec);
    EXPECT_EQ(1, g->exportThroughTemporaryFile);
    EXPECT_EQ(1, g->writeFinishedFile);
    EXPECT_EQ(g->self, g->target);
    EXPECT_EQ(0x00010004, CallComponentVersion(exporter));
    OSType mode = 0;
    EXPECT_EQ(kErrNone, Get(FourCC("ftyp"), &mode, 4));
    EXPECT_EQ(FourCC("M4VP"), mode);
    OSType fileType = 0;
    EXPECT_EQ(kErrNone, Get(FourCC("macf"), &fileType, 4));
    EXPECT_EQ(FourCC("M4V "), fileType);
}

// The table lists refused selectors along with supported ones, so adding or dropping a handler by
// accident shows up either way. A selector that becomes supported must have its row changed from 0
// to 1.
TEST_F(MP4Exporter, SelectorTable) {
    struct Case {
        SInt16 selector;
        VYStatus canDo;
    } cases[] = {
        {-1, 1},    {-2, 1},    {-3, 1},    {-4, 1},    {-5, 0},    {-6, 1},    {-7, 0},    {-8, 0},
        {-10, 0},   {-11, 1},   {-12, 1},   {-13, 1},   {-14, 0},   {-15, 0},   {0x00, 0},  {0x80, 0},
        {0x81, 1},  {0x88, 1},  {0x89, 1},  {0x100, 1}, {0x101, 1}, {0x82, 0},  {0x83, 0},  {0x84, 1},  {0x85, 0},  {0x86, 0},  {0x87, 1},  {0x8a, 1},
        {0x8b, 1},  {0x8c, 1},  {0x8d, 1},  {0x8e, 1},  {0x8f, 1},  {0x90, 1},  {0x91, 1},  {0x92, 0},
        {0x102, 1}, {0x103, 1}, {0x104, 0}, {0x180, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        EXPECT_EQ(c.canDo, CallComponentCanDo(exporter, c.selector));
    }
    Boolean canceled = false;
    // The null arguments don't matter in these two calls: the expected error names the selector,
    // not a parameter.
    EXPECT_EQ(kErrBadComponentSelector, MovieExportDoUserDialog(exporter, nullptr, nullptr, 0, 0, &canceled));
    EXPECT_EQ(kErrBadComponentSelector, MovieExportToHandle(exporter, nullptr, nullptr, nullptr, 0, 0));
}

// Every mode's defaults against the tables.
TEST_F(MP4Exporter, ModeDefaults) {
    // One exporter runs through all rows in turn, so each row also proves that nothing is left
    // from the one before. 'isma' sets systemsTracks to 1 and the following 'M4V ' must bring it
    // back to 0; 'M4VW' leaves a width of 1128 that 'M4A ' must clear to 0. 'M4VW' also shows that
    // mode and brand differ: its brand is 'M4VH'.
    struct Case {
        OSType mode, fileType, brand, video, conformance;
        UInt8 systems;
        SInt32 width, height;
        OSType extension, creator;
    } cases[] = {
        {FourCC("mp42"), FourCC("mpg4"), FourCC("mp42"), FourCC("pro0"), FourCC("mpg4"), 0, 160, 120, FourCC("mp4 "), FourCC("ZVRP")},
        {FourCC("isma"), FourCC("mpg4"), FourCC("mp42"), FourCC("pro1"), FourCC("isma"), 1, 352, 288, FourCC("mp4 "), FourCC("ZVRP")},
        {FourCC("M4V "), FourCC("M4V "), FourCC("M4V "), FourCC("h264"), FourCC("mpg4"), 0, 640, 480, FourCC("m4v "), 0},
        {FourCC("M4VH"), FourCC("M4V "), FourCC("M4VH"), FourCC("h264"), FourCC("mpg4"), 0, 960, 540, FourCC("m4v "), 0},
        {FourCC("M4VP"), FourCC("M4V "), FourCC("M4VP"), FourCC("h264"), FourCC("mpg4"), 0, 480, 360, FourCC("m4v "), 0},
        {FourCC("M4VW"), FourCC("M4V "), FourCC("M4VH"), FourCC("h264"), FourCC("mpg4"), 0, 1128, 480, FourCC("m4v "), 0},
        {FourCC("M4A "), FourCC("M4A "), FourCC("M4A "), 0, FourCC("mpg4"), 0, 0, 0, FourCC("m4a "), 0},
        // An unknown mode counts as the first.
        {FourCC("zzzz"), FourCC("mpg4"), FourCC("mp42"), FourCC("pro0"), FourCC("mpg4"), 0, 160, 120, FourCC("mp4 "), FourCC("ZVRP")},
    };
    for (const Case& c : cases) {
        // The length of 4 is given because an OSType is four bytes with no terminating null.
        SCOPED_TRACE(std::string(reinterpret_cast<const char*>(&c.mode), 4));
        SetMode(c.mode);
        const SpitMP4Globals* g = G(exporter);
        EXPECT_EQ(c.fileType, g->fileType);
        EXPECT_EQ(c.brand, g->brand);
        EXPECT_EQ(c.video, g->videoMode);
        EXPECT_EQ(FourCC("aac "), g->audioMode);
        EXPECT_EQ(0u, g->textMode);
        EXPECT_EQ(0u, g->thumbnailMode);
        EXPECT_EQ(c.conformance, g->conformance);
        EXPECT_EQ(c.systems, g->systemsTracks);
        EXPECT_EQ(1u, g->streamingType);
        EXPECT_EQ(1450u, g->packetSize);
        EXPECT_EQ(100u, g->packetDuration);
        EXPECT_EQ(Long2Fix(c.width), g->videoWidth);
        EXPECT_EQ(Long2Fix(c.height), g->videoHeight);
        EXPECT_EQ(292u, g->compressionPreferences);
        EXPECT_EQ(128000u, g->dataRate);
        EXPECT_EQ(2u, g->channels);
        // The rate is 16.16 fixed point and must stay unsigned: 44100 is beyond 32767, the largest
        // whole number a signed Fixed can hold.
        EXPECT_EQ(44100u << 16, g->sampleRate);
        // The creator starts at 1 because 0 is a real answer for the 'M4V ' and 'M4A ' families. A
        // call that returned kErrNone without writing would leave the 1 and fail.
        OSType extension = 0, creator = 1;
        EXPECT_EQ(kErrNone, MovieExportGetFileNameExtension(exporter, &extension));
        EXPECT_EQ(c.extension, extension);
        EXPECT_EQ(kErrNone, MovieExportGetCreatorType(exporter, &creator));
        EXPECT_EQ(c.creator, creator);
    }
}

// The four device modes with H.264 carry a profile code and turn on rate interpolation and the
// frame rate ceiling. 'mp42' and 'M4A ' must go back to a profile code of -1 with every switch at
// 0. highDefinition follows 'M4VH' and 'M4VW', which share the brand 'M4VH'. The last two rows
// come after device modes on purpose of order: leftovers from 'M4VW' would show there.
TEST_F(MP4Exporter, DeviceH264Codes) {
    struct Case {
        OSType mode;
        SInt32 profileCode;
        UInt32 level;
        UInt8 interpolation, highDefinition, ceiling;
    } cases[] = {
        {FourCC("M4VH"), 7, 0, 1, 1, 1}, {FourCC("M4VP"), 8, 0, 1, 0, 1}, {FourCC("M4V "), 6, 0, 1, 0, 1},
        {FourCC("M4VW"), 7, 0, 1, 1, 1}, {FourCC("mp42"), -1, 0, 0, 0, 0}, {FourCC("M4A "), -1, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(reinterpret_cast<const char*>(&c.mode), 4));
        SetMode(c.mode);
        const SpitMP4Globals* g = G(exporter);
        EXPECT_EQ(c.profileCode, g->h264ProfileCode);
        EXPECT_EQ(c.level, g->h264Level);
        EXPECT_EQ(c.interpolation, g->dataRateInterpolation);
        EXPECT_EQ(c.highDefinition, g->highDefinition);
        EXPECT_EQ(c.ceiling, g->maximumFrameRate);
    }
}

// The brand depends on the video mode as well as on the file format mode. 'isma' starts with brand
// 'mp42' and video 'pro1'; once the settings container brings in 'h264', the brand must become
// 'avc1'.
TEST_F(MP4Exporter, ISMAThenH264IsAVC1) {
    SetMode(FourCC("isma"));
    const SpitMP4Globals* g = G(exporter);
    EXPECT_EQ(FourCC("mpg4"), g->fileType);
    EXPECT_EQ(FourCC("mp42"), g->brand);
    EXPECT_EQ(FourCC("pro1"), g->videoMode);
    EXPECT_EQ(FourCC("isma"), g->conformance);
    EXPECT_EQ(1, g->systemsTracks);
    // The video mode set through settings.
    VYAtomContainer settings = nullptr;
    // A full container is fetched, one atom is changed and the whole is handed back, so the other
    // settings return with the values they had. The test owns the container and disposes of it
    // after the exporter has read it.
    ASSERT_EQ(kErrNone, MovieExportGetSettingsAsAtomContainer(exporter, &settings));
    const VYAtom envi = VYFindChildByID(settings, kParentAtomIsContainer, FourCC("envi"), 1, nullptr);
    ASSERT_NE(0, envi);
    UInt8 h264[4];
    // Settings atoms hold their numbers big-endian, so the code is stored byte by byte and not
    // copied from a native OSType.
    StoreBE32(h264, FourCC("h264"));
    ASSERT_EQ(kErrNone, VYSetAtomData(settings, envi, 4, h264));
    ASSERT_EQ(kErrNone, MovieExportSetSettingsFromAtomContainer(exporter, settings));
    VYDisposeAtomContainer(settings);
    EXPECT_EQ(FourCC("h264"), G(exporter)->videoMode);
    EXPECT_EQ(FourCC("avc1"), G(exporter)->brand);
}

TEST_F(MP4Exporter, SmallSelectors) {
    SetMode(FourCC("mp42"));
    OSType extension = 0;
    EXPECT_EQ(kErrNone, MovieExportGetFileNameExtension(exporter, &extension));
    EXPECT_EQ(FourCC("mp4 "), extension);
    EXPECT_EQ(kErrParam, MovieExportGetFileNameExtension(exporter, nullptr));
    // The extension is chosen by the file type, not by the mode. The mode is still 'mp42' here,
    // yet an unknown file type written straight into the globals is enough to get kErrParam.
    G(exporter)->fileType = FourCC("what");
    EXPECT_EQ(kErrParam, MovieExportGetFileNameExtension(exporter, &extension));
    OSType media = 1;
    EXPECT_EQ(kErrNone, MovieExportGetSourceMediaType(exporter, &media));
    // A media type of 0 is a successful answer that names no single source type; media starts at 1
    // so that the 0 is seen to be written.
    EXPECT_EQ(0u, media);
    EXPECT_EQ(kErrParam, MovieExportGetSourceMediaType(exporter, nullptr));
    Str255 name{};
    EXPECT_EQ(kErrNone, MovieExportGetShortFileTypeString(exporter, name));
    // The name is a Pascal string: the first byte holds the length and the text starts at the
    // second, with no terminating null to rely on.
    EXPECT_EQ("MPEG-4", std::string(reinterpret_cast<const char*>(name + 1), name[0]));
    // The status and the verdict are separate. The call succeeds with kErrNone and reports "not
    // valid" through the flag, which starts as true to show that it was written.
    Boolean valid = true;
    EXPECT_EQ(kErrNone, MovieExportValidate(exporter, nullptr, nullptr, &valid));
    EXPECT_FALSE(valid);
    EXPECT_EQ(kErrParam, MovieExportValidate(exporter, nullptr, nullptr, nullptr));
}

// The flags agree with what PropertyRefusals finds: 'smec' and 'macf', with 8 alone, refuse a Set
// as read-only, while 'tmpd' and 'vcom', with 10, accept one. A property that changes between
// read-only and settable needs its flags changed along with its handler. Sizes built from sizeof
// follow the host's pointer width.
TEST_F(MP4Exporter, PropertyFlags) {
    struct Case {
        OSType id, type;
        ByteCount size;
        UInt32 flags;
    } cases[] = {
        {FourCC("opid"), FourCC("bool"), 1, 10},
        {FourCC("smsc"), FourCC("bool"), 1, 10},
        {FourCC("regm"), FourCC("opaq"), kAudioContextInsertInfoSize, 10},
        {FourCC("regt"), FourCC("opaq"), kAudioTrackInsertInfoSize, 10},
        {FourCC("pfsm"), FourCC("moov"), sizeof(Movie), 10},
        {FourCC("smec"), FourCC("bool"), 1, 8},
        {FourCC("vcom"), FourCC("bool"), 1, 10},
        {FourCC("vgwr"), FourCC("bool"), 1, 10},
        {FourCC("vseq"), FourCC("bool"), 1, 10},
        {FourCC("stgr"), FourCC("opaq"), 2 * sizeof(void*), 10},
        {FourCC("tmpd"), FourCC("opaq"), 80, 10},
        {FourCC("dint"), FourCC("bool"), 1, 10},
        {FourCC("dedw"), FourCC("long"), 4, 4},
        {FourCC("dedh"), FourCC("long"), 4, 4},
        {FourCC("derw"), FourCC("long"), 4, 4},
        {FourCC("derh"), FourCC("long"), 4, 4},
        {FourCC("hrau"), FourCC("bool"), 1, 10},
        {FourCC("macf"), FourCC("code"), 4, 8},
        {FourCC("nssp"), FourCC("bool"), 1, 10},
        {FourCC("fppp"), FourCC("bool"), 1, 10},
        {FourCC("ftyp"), FourCC("code"), 4, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(reinterpret_cast<const char*>(&c.id), 4));
        ComponentValueType type = 0;
        ByteCount size = 0;
        UInt32 flags = 0;
        ASSERT_EQ(kErrNone, VYGetComponentPropertyInfo(exporter, kSpit, c.id, &type, &size, &flags));
        EXPECT_EQ(c.type, type);
        EXPECT_EQ(c.size, size);
        EXPECT_EQ(c.flags, flags);
    }
    EXPECT_EQ(kErrPropertyNotSupported, VYGetComponentPropertyInfo(exporter, kSpit, FourCC("what"), nullptr, nullptr, nullptr));
    EXPECT_EQ(kErrPropertyNotSupported, VYGetComponentPropertyInfo(exporter, FourCC("scdv"), FourCC("opid"), nullptr, nullptr, nullptr));
}

TEST_F(MP4Exporter, PropertyRefusals) {
    UInt8 folder[80] = {};
    // Reading the folder before one is set is kErrNotAvailableYet, not a block of zeros, so a
    // caller can tell "never set" from a stored value.
    EXPECT_EQ(kErrNotAvailableYet, Get(FourCC("tmpd"), folder, sizeof folder));
    // The first and last bytes are marked so that a copy which stops short, or starts at the wrong
    // place, fails the comparison of all 80 bytes.
    folder[0] = 7;
    folder[79] = 9;
    EXPECT_EQ(kErrNone, Set(FourCC("tmpd"), folder, sizeof folder));
    UInt8 back[80] = {};
    EXPECT_EQ(kErrNone, Get(FourCC("tmpd"), back, sizeof back));
    EXPECT_EQ(0, std::memcmp(folder, back, 80));
    EXPECT_EQ(kErrPropertySizeMismatch, Get(FourCC("tmpd"), back, 79));
    EXPECT_EQ(kErrPropertyReadOnly, Set(FourCC("macf"), folder, 4));
    EXPECT_EQ(kErrPropertyReadOnly, Set(FourCC("smec"), folder, 1));
    EXPECT_EQ(kErrPropertyNotSupported, Get(FourCC("what"), back, 4));
    SInt32 width = 0;
    EXPECT_EQ(kErrParam, Get(FourCC("dedw"), &width, 4));  // before a sizing movie
    Boolean yes = 1;
    EXPECT_EQ(kErrNone, Get(FourCC("smec"), &yes, 1));
    EXPECT_EQ(1, yes);

    // Cached switches: set with bit 7, read as the low bits.
    Boolean on = 1;
    // Bit 7 records that the switch has been decided and the low bits hold its value. Setting 1
    // stores 0x80 | 1 = 0x81, and reading masks bit 7 off again to give 1.
    EXPECT_EQ(kErrNone, Set(FourCC("vcom"), &on, 1));
    EXPECT_EQ(0x81, G(exporter)->forceCompositing);
    Boolean read = 0;
    EXPECT_EQ(kErrNone, Get(FourCC("vcom"), &read, 1));
    EXPECT_EQ(1, read);
    // Undecided: from the media key, then kept.
    EXPECT_EQ(0, G(exporter)->compressWithSequence);
    EXPECT_EQ(kErrNone, Get(FourCC("vseq"), &read, 1));
    EXPECT_EQ(0, read);
    EXPECT_EQ(0x80, G(exporter)->compressWithSequence);
}

TEST_F(MP4Exporter, InsertsByRecordSize) {
    VYAudioContextInsertRegistryInfo movieInsert{};
    // Filled with 0xAB so that the zeros compared below must have been written by the Get. With no
    // insert registered, the record comes back cleared and the status is still kErrNone.
    std::vector<UInt8> buffer(kAudioContextInsertInfoSize, 0xAB);
    EXPECT_EQ(kErrNone, Get(FourCC("regm"), buffer.data(), buffer.size()));
    EXPECT_EQ(0, std::memcmp(buffer.data(), &movieInsert, sizeof movieInsert));
    EXPECT_EQ(kErrPropertySizeMismatch, Get(FourCC("regm"), buffer.data(), buffer.size() - 1));
    AudioTrackInsertInfo trackInsert{};
    // The track names which insert; without one there is none.
    EXPECT_EQ(kErrPropertySizeMismatch, Get(FourCC("regt"), &trackInsert, kAudioContextInsertInfoSize));
    EXPECT_EQ(kErrInvalidTrack, Get(FourCC("regt"), &trackInsert, sizeof trackInsert));
}

// The classic sound path: 'hrau' is read-only and 'smsc' starts decided.
TEST(MP4ExporterClassic, HighResolutionAudioRefused) {
    ASSERT_EQ(kErrNone, VistrelInitialize());
    const UInt32 classic = 0x2;
    ASSERT_EQ(kErrNone, VYSetProcessProperty(kVYProcessPropertyClass, FourCC("snda"), 4, &classic));
    ComponentInstance c = nullptr;
    ASSERT_EQ(kErrNone, OpenADefaultComponent(kMovieExportType, kSpitMP4SubType, &c));
    // The property belongs to the whole process, so it is removed at once to keep later tests on
    // the normal path. The open instance keeps its choice: classicSoundPath is still 1 when it is
    // checked below.
    VYRemoveProcessProperty(kVYProcessPropertyClass, FourCC("snda"));
    Boolean on = 1;
    EXPECT_EQ(kErrPropertyReadOnly, VYSetComponentProperty(c, kSpit, FourCC("hrau"), 1, &on));
    Boolean value = 1;
    EXPECT_EQ(kErrNone, VYGetComponentProperty(c, kSpit, FourCC("hrau"), 1, &value, nullptr));
    EXPECT_EQ(0, value);
    const auto* g = static_cast<SpitMP4Globals*>(GetComponentInstanceStorage(c));
    EXPECT_EQ(1, g->classicSoundPath);
    // 0x81 is the decided bit with the value 1, as for the cached switches in PropertyRefusals, so
    // both fields start decided and on.
    EXPECT_EQ(0x81, g->soundManagerSource);
    EXPECT_EQ(0x81, g->soundManagerCompression);
    CloseComponent(c);
}

TEST_F(MP4Exporter, DataSources) {
    // Lambdas without captures convert to plain function pointers, which is what the call takes;
    // any state has to travel through refCon.
    auto property = [](void*, SInt32, OSType, void*) -> VYStatus { return kErrParam; };
    auto data = [](void*, SourceDataRequest*) -> VYStatus { return -39; };
    int refCon = 0;
    SInt32 id = 0;
    // The property procedure and the ID pointer are both required. Neither refused call uses up an
    // ID: the first source added below still gets 1.
    EXPECT_EQ(kErrParam, MovieExportAddDataSource(exporter, FourCC("vide"), 600, &id, nullptr, data, &refCon));
    EXPECT_EQ(kErrParam, MovieExportAddDataSource(exporter, FourCC("vide"), 600, nullptr, property, data, &refCon));
    struct Case {
        OSType type, mediaType;
    } cases[] = {{FourCC("vide"), FourCC("vide")}, {FourCC("thmb"), FourCC("vide")}, {FourCC("soun"), FourCC("soun")},
                 {FourCC("text"), FourCC("text")}, {FourCC("chap"), FourCC("text")}, {FourCC("href"), FourCC("text")}};
    // The folder is set before the sources are added, and each record is then expected to carry it
    // as its temporary storage.
    UInt8 folder[80] = {1};
    ASSERT_EQ(kErrNone, Set(FourCC("tmpd"), folder, sizeof folder));
    SInt32 expected = 0;
    for (const Case& c : cases) {
        // IDs run 1 to 6 in the order of adding, whatever the type. trackType holds the media type
        // and sourceType what was asked for, so 'thmb' and 'vide' share the media type 'vide' and
        // can be told apart by sourceType alone; 'text', 'chap' and 'href' share 'text' in the
        // same way.
        EXPECT_EQ(kErrNone, MovieExportAddDataSource(exporter, c.type, 600, &id, property, data, &refCon));
        EXPECT_EQ(++expected, id);
    }
    SInt32 count = 0;
    SpitMP4SourceRecord* records = SpitMP4_Sources(G(exporter), &count);
    ASSERT_EQ(6, count);
    for (SInt32 i = 0; i < count; ++i) {
        EXPECT_EQ(cases[i].mediaType, records[i].track.trackType);
        EXPECT_EQ(cases[i].type, records[i].sourceType);
        EXPECT_EQ(G(exporter)->temporaryFolder, records[i].track.temporaryStorage);
    }
    // 'M4VP' is a device brand with H.264: the video records take the level code and the device flag.
    EXPECT_EQ(1, records[0].track.deviceMode);
    EXPECT_EQ(G(exporter)->h264Level, records[0].track.avcLevel);
    EXPECT_EQ(1, records[0].track.useCompressionSession);
    EXPECT_EQ(1, records[0].track.supportsNoSourceSamplePass);
    EXPECT_EQ(0, records[2].track.useAudioPath);  // 'smec' is always on
}

// The rate depends on the count of 16 x 16 macroblocks and is divided by 8 at the end, from bits
// to bytes. For 'M4V ' at 320 x 240 that is 20 x 15 = 300 blocks: 300 x 8 / 3 = 800, 800 x 1000 -
// 100000 = 700000, / 8 = 87500. At 640 x 480 the same line would give 3100000 bits, but 1500000 is
// expected, so the rate stops rising at 187500.
TEST(MP4Presets, InterpolatedDataRates) {
    struct Case {
        OSType brand, mode;
        SInt32 width, height, rate;
    } cases[] = {
        {FourCC("M4V "), FourCC("M4V "), 640, 480, 187500},
        {FourCC("M4VP"), FourCC("M4VP"), 640, 480, 112500},
        {FourCC("M4VH"), FourCC("M4VH"), 640, 480, 290625},
        {FourCC("M4VH"), FourCC("M4VW"), 640, 480, (1200 * 133 / 330 * 1000 + 648000) / 8},
        {FourCC("M4V "), FourCC("M4V "), 320, 240, 87500},
        {FourCC("M4VP"), FourCC("M4VP"), 320, 240, 87500},
        {FourCC("mp42"), FourCC("mp42"), 320, 240, 87500},
        {FourCC("M4VH"), FourCC("M4VH"), 320, 240, 96000},
        {FourCC("M4VH"), FourCC("M4VW"), 1920, 1080, 162500},
        {FourCC("M4VH"), FourCC("M4VH"), 1920, 1080, 625000},
        // 3600 macroblocks: the upper formula, (3600 x 200 / 201 x 1000 + 1418000) / 8.
        {FourCC("M4VH"), FourCC("M4VH"), 1280, 720, (3600 * 200 / 201 * 1000 + 1418000) / 8},
        {FourCC("M4VH"), FourCC("M4VH"), 1280, 736, 625000},
        {FourCC("M4VP"), FourCC("M4VP"), 480, 352, ((30 * 22 * 8) / 15 * 1000 + 540000) / 8},
        {FourCC("M4V "), FourCC("M4V "), 400, 320, ((25 * 20 * 8) / 3 * 1000 - 100000) / 8},
        // Sizes past 16 bits do not wrap the macroblock count.
        {FourCC("M4V "), FourCC("M4V "), 0x7FFFFFF0, 0x7FFFFFF0, 187500},
    };
    for (const Case& c : cases) {
        // The globals are zeroed and given a brand and a mode alone, which shows that the
        // calculation needs neither an open exporter nor a mode set through 'ftyp'.
        SpitMP4Globals g{};
        g.brand = c.brand;
        g.fileFormatMode = c.mode;
        EXPECT_EQ(c.rate, spitMP4_InterpolateDataRateForDimensions(&g, c.width, c.height))
            << c.width << "x" << c.height;
    }
}

// Both fitting modes keep the source's shape by using the smaller of the two scales. For 1920 x
// 1080 into 640 x 480 these are 1/3 by width and 4/9 by height, so 1/3 wins and gives 640 x 360.
// Mode 0 does no fitting and returns the target, changing the shape.
TEST(MP4Presets, FitTrackDimensions) {
    struct Case {
        OSType mode;
        SInt32 sw, sh, w, h, ow, oh;
    } cases[] = {
        {FourCC("fitn"), 320, 240, 640, 480, 320, 240},   // fits: never enlarged
        {FourCC("fitn"), 1920, 1080, 640, 480, 640, 360},
        {FourCC("fit "), 320, 240, 640, 480, 640, 480},   // enlarged to fit
        {FourCC("fit "), 0, 0, 640, 480, 640, 480},        // no source size: the target
        {0, 1920, 1080, 640, 480, 640, 480},
    };
    for (const Case& c : cases) {
        // Started at -1, a size none of the rows expects, so an output left unwritten fails in
        // each case.
        SInt32 w = -1, h = -1;
        spitMP4_FitTrackDimensions(c.mode, c.sw, c.sh, c.w, c.h, &w, &h);
        EXPECT_EQ(c.ow, w);
        EXPECT_EQ(c.oh, h);
    }
}

// What a mode passes through is narrower than what it can encode: 'isma' refuses 'avc1' here, yet
// ISMAThenH264IsAVC1 sets its video mode to 'h264'. The device modes take 'avc1' and not 'mp4v',
// and 'alac' goes with 'M4V ' but not with 'mp42'.
TEST(MP4Presets, PassableFormats) {
    struct Case {
        OSType mode, format;
        Boolean video;
        Boolean enabled;
    } cases[] = {
        {FourCC("mp42"), FourCC("mp4v"), true, 1}, {FourCC("isma"), FourCC("mp4v"), true, 1},
        {FourCC("mp42"), FourCC("avc1"), true, 1}, {FourCC("isma"), FourCC("avc1"), true, 0},
        {FourCC("M4V "), FourCC("avc1"), true, 1}, {FourCC("M4VH"), FourCC("avc1"), true, 1},
        {FourCC("M4VP"), FourCC("avc1"), true, 1}, {FourCC("M4VW"), FourCC("avc1"), true, 1},
        {FourCC("M4V "), FourCC("mp4v"), true, 0}, {FourCC("M4A "), FourCC("avc1"), true, 0},
        {FourCC("mp42"), FourCC("mp4a"), false, 1}, {FourCC("M4A "), FourCC("mp4a"), false, 1},
        {FourCC("M4V "), FourCC("alac"), false, 1}, {FourCC("mp42"), FourCC("alac"), false, 0},
    };
    for (const Case& c : cases) {
        const MP4Mode& m = spitMP4_FindMode(c.mode);
        // A mode's video part may have no enable list. The list length is then passed as 0, so a
        // null list isn't paired with a row count.
        const Boolean got = c.video ? spitMP4_IsFormatEnabled(m.video.rows, m.video.itemCount, m.video.enable,
                                                              m.video.enable ? m.video.itemCount : 0, c.format)
                                    : spitMP4_IsAudioFormatEnabled(m.audio.rows, m.audio.itemCount, m.audio.enable,
                                                                   m.audio.itemCount, c.format);
        EXPECT_EQ(c.enabled, got) << std::string(reinterpret_cast<const char*>(&c.mode), 4) << " "
                                  << std::string(reinterpret_cast<const char*>(&c.format), 4);
    }
}

// With the debug key absent (the tests never set it), 'M4V ' takes the low-complexity preset.
TEST_F(MP4Exporter, LowComplexityDevicePreset) {
    SetMode(FourCC("M4V "));
    const SpitMP4Globals* g = G(exporter);
    const MP4VideoConfiguration& row = spitMP4_CurrentVideoRow(g);
    EXPECT_EQ(Long2Fix(640), row.width);
    EXPECT_EQ(Long2Fix(480), row.height);
    EXPECT_EQ(FourCC("fitn"), row.scalingMode);
    // The row holds no rate of its own and turns interpolation on instead, so the rate follows
    // from the size: 187500 for 640 x 480, as in InterpolatedDataRates.
    EXPECT_EQ(0u, row.dataRate);
    EXPECT_EQ(Long2Fix(30), row.frameRate);
    EXPECT_EQ(1, row.dataRateInterpolation);
    EXPECT_EQ(7, spitMP4_FindMode(FourCC("M4V ")).imageSize.defaultItem);
    EXPECT_EQ(Long2Fix(640), g->videoWidth);
    // The row's choices must also have reached the instance's globals when the mode was set, as
    // the settings procedures read them from there.
    EXPECT_EQ(1, g->dataRateInterpolation);
}

// A recording source property procedure: what it was asked, and a fixed source size.
struct Asked {
    std::vector<OSType> ids;
};
// Stands in for an application's source. The ID is recorded before the switch, so questions it
// declines with kErrParam are seen too. It answers a 640 x 480 target, a 1920 x 1080 source and
// the 'fitn' scaling mode, which makes the fitted size 640 x 360.
VYStatus RecordingSource(void* refCon, SInt32, OSType id, void* value) {
    static_cast<Asked*>(refCon)->ids.push_back(id);
    switch (id) {
        case FourCC("scam"): {
            const OSType mode = FourCC("fitn");
            std::memcpy(value, &mode, 4);
            return kErrNone;
        }
        case FourCC("wdth"):
        case FourCC("hegt"): {
            const Fixed v = Long2Fix(id == FourCC("wdth") ? 640 : 480);
            std::memcpy(value, &v, 4);
            return kErrNone;
        }
        case FourCC("swid"):
        case FourCC("shgt"): {
            const Fixed v = Long2Fix(id == FourCC("swid") ? 1920 : 1080);
            std::memcpy(value, &v, 4);
            return kErrNone;
        }
        default:
            return kErrParam;
    }
}

// The status and the written value have to be read together. kErrParam comes with a value filled
// in: 'wdth' writes 480 in fixed point and still returns kErrParam. With kErrPropertyNotSupported
// the buffer is left alone, which the 0xDEADBEEF mark proves. The data rate question at the end
// returns kErrNone.
TEST_F(MP4Exporter, VideoSettingsProcedure) {
    SpitMP4Globals* g = G(exporter);
    struct Case {
        OSType id;
        VYStatus status;
        UInt32 value;  // the first word written (-1: not checked)
    } cases[] = {
        {FourCC("dint"), kErrParam, 0},        {FourCC("dscm"), kErrParam, 0},
        {FourCC("opti"), kErrParam, 0},        {FourCC("sfmv"), kErrParam, 0},
        {FourCC("chap"), kErrParam, 0},        {FourCC("ucfg"), kErrParam, 1},
        {FourCC("wdth"), kErrParam, 480u << 16}, {FourCC("hegt"), kErrParam, 360u << 16},
        {FourCC("swid"), kErrParam, 0},        {FourCC("shgt"), kErrParam, 0},
        {FourCC("isfr"), kErrPropertyNotSupported, 0xDEADBEEF},  // 'M4VP' is not the HD brand
        {FourCC("vdri"), kErrPropertyNotSupported, 0xDEADBEEF},
        {FourCC("what"), kErrPropertyNotSupported, 0xDEADBEEF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(reinterpret_cast<const char*>(&c.id), 4));
        UInt8 value[64];
        const UInt32 mark = 0xDEADBEEF;
        std::memset(value, 0, sizeof value);
        std::memcpy(value, &mark, 4);
        // These IDs answer with a single byte, so three bytes of the mark survive and comparing a
        // whole word would fail. For 'ucfg' value[0] becomes 1 and the bytes after it still belong
        // to the mark. An ID whose answer is one byte wide must be listed in this condition.
        if (c.value != 0xDEADBEEF && (c.id == FourCC("dint") || c.id == FourCC("opti") || c.id == FourCC("sfmv") ||
                                      c.id == FourCC("chap") || c.id == FourCC("ucfg"))) {
            EXPECT_EQ(c.status, spitMP4_VideoSettingsProc(g, nullptr, nullptr, c.id, value));
            EXPECT_EQ(c.value, value[0]);
            continue;
        }
        EXPECT_EQ(c.status, spitMP4_VideoSettingsProc(g, nullptr, nullptr, c.id, value));
        UInt32 first = 0;
        std::memcpy(&first, value, 4);
        EXPECT_EQ(c.value, first);
    }
    // The HD brand answers the frame-size table and the interpolation procedure.
    SetMode(FourCC("M4VH"));
    const NuFrameSizeTable* table = nullptr;
    // The answer is a pointer to a table, not a copy of it, so the caller passes the address of a
    // pointer.
    EXPECT_EQ(kErrParam, spitMP4_VideoSettingsProc(g, nullptr, nullptr, FourCC("isfr"), &table));
    ASSERT_NE(nullptr, table);
    EXPECT_EQ(1, table->count);
    EXPECT_EQ(Long2Fix(25), table->entries[0].frameRate);
    EXPECT_EQ(Long2Fix(1280), table->entries[0].width);
    EXPECT_EQ(Long2Fix(720), table->entries[0].height);
    NuDataRateProcRecord rate{};
    EXPECT_EQ(kErrParam, spitMP4_VideoSettingsProc(g, nullptr, nullptr, FourCC("vdri"), &rate));
    ASSERT_NE(nullptr, rate.proc);
    // The procedure is called with the refCon returned beside it, since that is how it finds its
    // globals. The result matches the 'M4VH' row for 640 x 480 in InterpolatedDataRates.
    EXPECT_EQ(290625, rate.proc(rate.refCon, 640, 480));
    SetMode(FourCC("M4VW"));
    // 'M4VW' has the brand 'M4VH' too, so the refusal shows that the frame-size table depends on
    // more than the brand.
    EXPECT_EQ(kErrPropertyNotSupported, spitMP4_VideoSettingsProc(g, nullptr, nullptr, FourCC("isfr"), &table));

    // The interpolated data rate is asked of the source: 1920 x 1080 fitted into 640 x 480 ('fitn').
    SetMode(FourCC("M4VP"));
    Asked asked;
    SCDataRateSettings drat{};
    EXPECT_EQ(kErrNone, spitMP4_VideoSettingsProc(g, RecordingSource, &asked, kSCDataRateSettingsType, &drat));
    // The whole list is compared, so an extra, repeated or reordered question fails the test. The
    // scaling mode is asked first, then the target size, then the source size.
    EXPECT_EQ((std::vector<OSType>{FourCC("scam"), FourCC("wdth"), FourCC("hegt"), FourCC("swid"), FourCC("shgt")}),
              asked.ids);
    // The expected rate is worked out from fresh globals for 640 x 360, the fitted size. That ties
    // the answer to the fit, not to the 640 x 480 target or the 1920 x 1080 source.
    SpitMP4Globals phone{};
    phone.brand = FourCC("M4VP");
    EXPECT_EQ(spitMP4_InterpolateDataRateForDimensions(&phone, 640, 360), drat.dataRate);
}

// A sound-only movie (no box): the 320 x 240 fit gives 0 x 0 instead of dividing by 0.
TEST_F(MP4Exporter, SoundOnlyMovieFit) {
    Fixed w = 1, h = 1;
    spitMP4_FitMovieBox(nullptr, &w, &h);
    EXPECT_EQ(0, w);
    EXPECT_EQ(0, h);
    SpitMP4Globals* g = G(exporter);
    // With both fields at 0x7FFF0000 the answers below come from the fitted box of exportMovie.
    // The 320 expected further down is the fit's result, not the stored width.
    g->videoWidth = g->videoHeight = 0x7FFF0000;
    Movie movie = NewMovie(0);
    ASSERT_NE(nullptr, movie);
    g->exportMovie = movie;
    Fixed width = 1;
    EXPECT_EQ(kErrParam, spitMP4_VideoSettingsProc(g, nullptr, nullptr, FourCC("wdth"), &width));
    EXPECT_EQ(0, width);
    // Set back to 1 so that the 0 from the video procedure can't pass for an answer from the text
    // procedure.
    width = 1;
    EXPECT_EQ(kErrParam, spitMP4_TextSettingsProc(g, nullptr, nullptr, FourCC("wdth"), &width));
    EXPECT_EQ(0, width);
    // With a 4:3 box of 640 x 480: 320 x 240; a narrow one is fitted by its height.
    ASSERT_NE(nullptr, NewMovieTrack(movie, Long2Fix(640), Long2Fix(480), 0));
    Fixed height = 0;
    EXPECT_EQ(kErrParam, spitMP4_VideoSettingsProc(g, nullptr, nullptr, FourCC("wdth"), &width));
    EXPECT_EQ(kErrParam, spitMP4_VideoSettingsProc(g, nullptr, nullptr, FourCC("hegt"), &height));
    EXPECT_EQ(Long2Fix(320), width);
    EXPECT_EQ(Long2Fix(240), height);
    Movie narrow = NewMovie(0);
    // The scales are 320 / 300 by width and 240 / 480 = 0.5 by height. The smaller one decides, so
    // the height fills its 240 and the width is halved.
    ASSERT_NE(nullptr, NewMovieTrack(narrow, Long2Fix(300), Long2Fix(480), 0));
    g->exportMovie = narrow;
    EXPECT_EQ(kErrParam, spitMP4_VideoSettingsProc(g, nullptr, nullptr, FourCC("wdth"), &width));
    EXPECT_EQ(Long2Fix(150), width);  // 300 x 240 / 480, even
    // The exporter's pointer is cleared before the movies go, so the instance isn't left pointing
    // at a disposed movie when TearDown closes it.
    g->exportMovie = nullptr;
    DisposeMovie(narrow);
    DisposeMovie(movie);
}

// The two procedures share most answers but differ in placement: a text track takes its 'tray' and
// 'wdth' from the video size, while a chapter track answers 0 for both. The expected values are
// read from the globals, so they follow the mode's defaults.
TEST_F(MP4Exporter, TextAndChapterProcedures) {
    SpitMP4Globals* g = G(exporter);
    struct Case {
        OSType id;
        VYStatus text, chapter;
        UInt32 textValue, chapterValue;
    } cases[] = {
        {FourCC("tsmp"), kErrParam, kErrParam, FourCC("tx3g"), FourCC("tx3g")},
        {FourCC("tenc"), kErrParam, kErrParam, g->textEncoding, g->textEncoding},
        {FourCC("tray"), kErrParam, kErrParam, static_cast<UInt32>(g->videoHeight), 0},
        {FourCC("trax"), kErrParam, kErrParam, 0, 0},
        {FourCC("hegt"), kErrParam, kErrParam, 0, 0},
        {FourCC("wdth"), kErrParam, kErrParam, static_cast<UInt32>(g->videoWidth), 0},
        {FourCC("what"), kErrPropertyNotSupported, kErrPropertyNotSupported, 0xDEADBEEF, 0xDEADBEEF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(reinterpret_cast<const char*>(&c.id), 4));
        UInt32 value = 0xDEADBEEF;
        EXPECT_EQ(c.text, spitMP4_TextSettingsProc(g, nullptr, nullptr, c.id, &value));
        EXPECT_EQ(c.textValue, value);
        value = 0xDEADBEEF;
        EXPECT_EQ(c.chapter, spitMP4_ChapterSettingsProc(g, nullptr, nullptr, c.id, &value));
        EXPECT_EQ(c.chapterValue, value);
    }
    // 'chap' and 'ucfg' write one byte and so are kept out of the word-sized table above. 'chap'
    // is the answer that tells the two kinds of track apart: 0 for text, 1 for chapters. The 9
    // makes the first answer, 0, visible.
    UInt8 byte = 9;
    spitMP4_TextSettingsProc(g, nullptr, nullptr, FourCC("chap"), &byte);
    EXPECT_EQ(0, byte);
    spitMP4_ChapterSettingsProc(g, nullptr, nullptr, FourCC("chap"), &byte);
    EXPECT_EQ(1, byte);
    spitMP4_TextSettingsProc(g, nullptr, nullptr, FourCC("ucfg"), &byte);
    EXPECT_EQ(1, byte);
}

TEST_F(MP4Exporter, ThumbnailAndSoundProcedures) {
    SetMode(FourCC("M4V "));
    SpitMP4Globals* g = G(exporter);
    Fixed rate = 0;
    EXPECT_EQ(kErrParam, spitMP4_ThumbnailSettingsProc(g, nullptr, nullptr, kSCMaxFrameRateType, &rate));
    // One frame every five seconds. 'M4VP' has no such limit and leaves the question unsupported.
    EXPECT_EQ(FixRatio(1, 5), rate);
    SetMode(FourCC("M4VP"));
    EXPECT_EQ(kErrPropertyNotSupported, spitMP4_ThumbnailSettingsProc(g, nullptr, nullptr, kSCMaxFrameRateType, &rate));
    // A bogus handle that must not be dereferenced; it is there so that the null answer for 'jpeg'
    // is seen to be written. 'jpeg' gives kErrNone with a null handle, while 'png ' gives
    // kErrParam.
    Handle codecSettings = reinterpret_cast<Handle>(1);
    g->thumbnailMode = FourCC("jpeg");
    EXPECT_EQ(kErrNone, spitMP4_ThumbnailSettingsProc(g, nullptr, nullptr, kSCCodecSettingsType, &codecSettings));
    EXPECT_EQ(nullptr, codecSettings);
    g->thumbnailMode = FourCC("png ");
    EXPECT_EQ(kErrParam, spitMP4_ThumbnailSettingsProc(g, nullptr, nullptr, kSCCodecSettingsType, &codecSettings));
    UInt8 byte = 0;
    EXPECT_EQ(kErrParam, spitMP4_ThumbnailSettingsProc(g, nullptr, nullptr, FourCC("chap"), &byte));
    EXPECT_EQ(1, byte);

    // Sound: the direct answers are answered (0); the rest comes from the sound configuration.
    EXPECT_EQ(kErrNone, spitMP4_SoundSettingsProc(g, nullptr, nullptr, FourCC("ucfg"), &byte));
    EXPECT_EQ(1, byte);
    EXPECT_EQ(kErrNone, spitMP4_SoundSettingsProc(g, nullptr, nullptr, FourCC("cvbr"), &byte));
    EXPECT_EQ(1, byte);
    EXPECT_EQ(kErrNone, spitMP4_SoundSettingsProc(g, nullptr, nullptr, FourCC("hrau"), &byte));
    EXPECT_EQ(0, byte);
    // The format and sample rate are read from the sound configuration, so it is built before they
    // are asked for, and after SetMode so that it reflects 'M4VP'.
    spitMP4_RebuildSoundSettings(g);
    OSType format = 0;
    EXPECT_EQ(kErrNone, spitMP4_SoundSettingsProc(g, nullptr, nullptr, FourCC("ssct"), &format));
    EXPECT_EQ(FourCC("mp4a"), format);
    UnsignedFixed sampleRate = 0;
    EXPECT_EQ(kErrNone, spitMP4_SoundSettingsProc(g, nullptr, nullptr, FourCC("ssrt"), &sampleRate));
    EXPECT_EQ(44100u << 16, sampleRate);
    EXPECT_EQ(kErrPropertyNotSupported, spitMP4_SoundSettingsProc(g, nullptr, nullptr, FourCC("what"), &format));
}

// The AAC rows reach the compressor: 'cvbr', 'rcok', the rate and channels and 'm4PS' with the
// row's values, then again with the instance's.
TEST_F(MP4Exporter, SoundSettingsConfigureTheCompressor) {
    SetMode(FourCC("M4VP"));
    SpitMP4Globals* g = G(exporter);
    // Both values differ from the row's 128 and 2 channels, so the two passes can be told apart in
    // the recorded calls.
    g->dataRate = 96000;
    g->channels = 1;
    // The recorder is shared by the tests and may hold calls from opening the exporter or setting
    // the mode. It is cleared just before the rebuild so that the counts below cover the rebuild
    // alone.
    mp4test::gRecorder.Clear();
    spitMP4_RebuildSoundSettings(g);
    ASSERT_NE(nullptr, g->soundSettings);
    std::vector<SpitMP4AACParameters> aac;
    std::vector<UInt32> channels;
    bool vbr = false;
    for (const mp4test::InfoCall& c : mp4test::gRecorder.Calls()) {
        if (c.selector == kSpitMP4AACParametersSelector) aac.push_back(c.aac);
        if (c.selector == FourCC("cpct")) channels.push_back(c.word);
        // Keeps the last value sent, so a later call that turned variable rate off again would
        // fail the check.
        if (c.selector == FourCC("cvbr")) vbr = c.word != 0;
    }
    EXPECT_TRUE(vbr);
    ASSERT_EQ(2u, aac.size());
    EXPECT_EQ(FourCC("mp4a"), aac[0].format);
    EXPECT_EQ(31u, aac[0].flags);
    EXPECT_EQ(FourCC("aac "), aac[0].codec);
    EXPECT_EQ(128u, aac[0].dataRate);
    EXPECT_EQ(2u, aac[0].channels);
    EXPECT_EQ(64u, aac[0].quality);
    // The compressor's record counts the rate in thousands, so the instance's 96000 arrives as 96.
    // The order matters: the row's values go first and the instance's second, so that the
    // instance's are the ones left in force.
    EXPECT_EQ(96u, aac[1].dataRate);
    EXPECT_EQ(1u, aac[1].channels);
    EXPECT_EQ((std::vector<UInt32>{2, 1}), channels);
}

}  // namespace
