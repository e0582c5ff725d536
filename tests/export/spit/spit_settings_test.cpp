// The standard movie exporter's settings container with the real standard compression components:
// written, read into another instance and written again byte for byte; the exporter's own atoms and
// their edge cases; the settings states kept as the components' own bytes and never put in the
// container; the default property procedures; hostile containers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bundle/bundle.h"
#include "compression/audio/std_audio_compression.h"
#include "export/spit/spit_movie_internal.h"
#include "host/atoms/atom_container.h"
#include "host/components/component_properties.h"
#include "host/core/endian.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "host/movies/track_display.h"

namespace {

using namespace spit;

// The bytes are copied, so the result stays usable after the handle is disposed of or changed. A
// null handle gives an empty vector and so compares equal to a handle of size 0.
std::vector<UInt8> Bytes(Handle h) {
    if (!h) return {};
    const auto* p = reinterpret_cast<const UInt8*>(*h);
    return std::vector<UInt8>(p, p + GetHandleSize(h));
}

// A depth-first search at any depth, so an atom nested inside 'vide' or 'soun' is found as well as
// one at the root.
bool HasAtomOfType(VYAtomContainer c, VYAtom parent, OSType type) {
    VYAtom child = 0;
    // Child 0 asks for the first child, and each call then continues from the one before. The walk
    // ends on an error or when no further child is returned.
    while (VYNextChildAnyType(c, parent, child, &child) == kErrNone && child) {
        VYAtomType t = 0;
        VYAtomID id = 0;
        VYGetAtomTypeAndID(c, child, &t, &id);
        if (t == type) return true;
        // Type 0 counts children of any type. An atom without children is not descended into, so
        // its data is not taken for atoms.
        if (VYCountChildrenOfType(c, child, 0) > 0 && HasAtomOfType(c, child, type)) return true;
    }
    return false;
}

// Mostly a writes a container and b reads it. With two instances, a value found in b's record must
// have come through the container or been put there by the test.
class SpitSettings : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        a = Open();
        b = Open();
    }
    void TearDown() override {
        CloseComponent(a);
        CloseComponent(b);
    }
    // EXPECT is used because ASSERT cannot be used in a function that returns a value. After a
    // failed open the result is null.
    static ComponentInstance Open() {
        ComponentInstance c = nullptr;
        EXPECT_EQ(kErrNone, OpenADefaultComponent(kMovieExportType, kMovieExportMovieSubType, &c));
        return c;
    }
    // The instance storage is the exporter's record itself, so tests can set and read fields
    // without going through properties. The pointer belongs to the instance and must be fetched
    // again after a close and reopen.
    static SpitMovieGlobals* G(ComponentInstance c) {
        return static_cast<SpitMovieGlobals*>(GetComponentInstanceStorage(c));
    }
    // Video settings chosen in a video configuration: a JPEG codec at a frame rate and data rate.
    static Handle JpegVideoSettings() {
        ComponentInstance v = nullptr;
        EXPECT_EQ(kErrNone, getConfigComponent(FourCC("vide"), 0x1A4, nullptr, &v));
        SCSpatialSettings spatial{FourCC("jpeg"), nullptr, 24, 0x200};
        EXPECT_EQ(kErrNone, SCSetInfo(v, kSCSpatialSettingsType, &spatial));
        // The frame rate is 16.16, so 15 << 16 is 15 frames a second, with a key frame rate of 30.
        // DefaultVideoProperties reads both back.
        SCTemporalSettings temporal{0x200, 15 << 16, 30};
        EXPECT_EQ(kErrNone, SCSetInfo(v, kSCTemporalSettingsType, &temporal));
        // The state is taken out before the configuration closes. The caller gets the handle, and
        // these tests hand it on to a record's videoSettings.
        Handle state = nullptr;
        EXPECT_EQ(kErrNone, SCGetInfo(v, kSCSettingsStateType, &state));
        CloseComponent(v);
        return state;
    }
    // The container is new for each call, and the caller has to dispose of it.
    static VYAtomContainer Container(ComponentInstance c) {
        VYAtomContainer settings = nullptr;
        EXPECT_EQ(kErrNone, MovieExportGetSettingsAsAtomContainer(c, &settings));
        return settings;
    }
    ComponentInstance a = nullptr, b = nullptr;
};

TEST_F(SpitSettings, ContainerWrittenReadAndWrittenAgainIdentical) {
    struct Case {
        const char* name;
        bool jpeg, highResolution, effects;
        // Track sizes are 16.16, so 320 pixels is 320 << 16. Zero stands for no size set and leads
        // to no atom being written.
        Fixed width, height;
        SInt32 timeScale;
        SInt16 internetFormat;
        bool video, sound;
    } cases[] = {
        {"defaults", false, false, false, 0, 0, 0, 1, true, true},
        {"jpeg 320x240 at 600, compressed movie atom", true, false, false, 320 << 16, 240 << 16, 600, 2, true, true},
        {"audio path, no video", true, true, false, 0, 0, 0, 3, false, true},
        {"effects, sound off", true, false, true, 640 << 16, 0, 2997, 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both instances are replaced for each case, so that settings taken in by b in one case
        // cannot make the next one pass.
        CloseComponent(a);
        CloseComponent(b);
        a = Open();
        b = Open();
        SpitMovieGlobals* g = G(a);
        if (c.jpeg) g->videoSettings = JpegVideoSettings();
        g->highResolutionAudio = c.highResolution;
        // This field is set by hand on both sides and not left to the container, so that both
        // instances use the same audio path when they write.
        G(b)->highResolutionAudio = c.highResolution;
        g->trackWidth = c.width;
        g->trackHeight = c.height;
        g->movieTimeScale = c.timeScale;
        g->internetFormat = c.internetFormat;
        g->exportVideo = c.video;
        g->exportSound = c.sound;
        g->allowTranscode = c.jpeg;
        if (c.effects) {
            // The effect case needs real containers in the record, each with one small atom. The
            // first is checked by its presence in b, and the contents of both through the byte
            // comparison.
            ASSERT_EQ(kErrNone, VYNewAtomContainer(&g->videoFilter));
            const UInt8 what[4] = {'d', 'i', 's', 's'};
            VYInsertChild(g->videoFilter, 0, FourCC("what"), 1, 0, 4, what, nullptr);
            ASSERT_EQ(kErrNone, VYNewAtomContainer(&g->effectOptions));
            VYInsertChild(g->effectOptions, 0, FourCC("opts"), 3, 0, 4, what, nullptr);
        }
        VYAtomContainer first = Container(a);
        ASSERT_NE(nullptr, first);
        // The search covers nested atoms too, so a state tucked inside another atom would also
        // fail.
        EXPECT_FALSE(HasAtomOfType(first, 0, kSCSettingsStateType));
        ASSERT_EQ(kErrNone, MovieExportSetSettingsFromAtomContainer(b, first));
        VYAtomContainer second = Container(b);
        // Equal bytes show that nothing was lost or reordered between reading and writing. They do
        // not show that a value reached the right field, so the record is checked as well.
        EXPECT_EQ(Bytes(first), Bytes(second));
        EXPECT_EQ(c.video, G(b)->exportVideo);
        EXPECT_EQ(c.sound, G(b)->exportSound);
        EXPECT_EQ(c.timeScale, G(b)->movieTimeScale);
        EXPECT_EQ(c.internetFormat, G(b)->internetFormat);
        // A zero width is not stored, so there is nothing to compare in those cases.
        if (c.width) {
            EXPECT_EQ(c.width, G(b)->trackWidth);
        }
        EXPECT_EQ(c.jpeg, G(b)->allowTranscode);
        EXPECT_EQ(c.effects, G(b)->videoFilter != nullptr);
        // The codec is read back out of the stored state: a video state that exists but names
        // another codec would fail here.
        if (c.jpeg) {
            EXPECT_EQ(FourCC("jpeg"), getVideoCompressionType(G(b), G(b)->videoSettings));
        }
        VYDisposeAtomContainer(first);
        VYDisposeAtomContainer(second);
    }
}

TEST_F(SpitSettings, SettingsStatesAreTheComponentsOwnBytes) {
    // JPEG settings are used so that the state differs from the defaults; a state left at its
    // defaults would then not match.
    G(a)->videoSettings = JpegVideoSettings();
    VYAtomContainer settings = Container(a);
    ASSERT_EQ(kErrNone, MovieExportSetSettingsFromAtomContainer(b, settings));
    // What a video configuration makes of the same container is what the exporter keeps.
    ComponentInstance v = nullptr;
    ASSERT_EQ(kErrNone, OpenADefaultComponent(kStandardCompressionType, FourCC("vide"), &v));
    UInt32 preferences = 0x1A4;
    // The preference flags go in before the settings and are the same 0x1A4 used to make the JPEG
    // state. The two states are compared byte for byte, so both sides must be prepared alike.
    SCSetInfo(v, kSCPreferenceFlagsType, &preferences);
    ASSERT_EQ(kErrNone, SCSetSettingsFromAtomContainer(v, settings));
    Handle state = nullptr;
    ASSERT_EQ(kErrNone, SCGetInfo(v, kSCSettingsStateType, &state));
    EXPECT_EQ(Bytes(state), Bytes(G(b)->videoSettings));
    // The first state is disposed of before the same variable receives the sound state, which
    // would otherwise leave this handle without an owner.
    DisposeHandle(state);
    CloseComponent(v);
    ComponentInstance s = nullptr;
    ASSERT_EQ(kErrNone, OpenADefaultComponent(kStandardCompressionType, FourCC("soun"), &s));
    ASSERT_EQ(kErrNone, SCSetSettingsFromAtomContainer(s, settings));
    ASSERT_EQ(kErrNone, SCGetInfo(s, kSCSettingsStateType, &state));
    EXPECT_EQ(Bytes(state), Bytes(G(b)->soundSettings));
    DisposeHandle(state);
    CloseComponent(s);
    VYDisposeAtomContainer(settings);
}

// A container of the exporter's own atoms only, built by hand.
struct Built {
    // Owned by the struct: the destructor disposes of it, which is why the tests build each one in
    // a block of its own.
    VYAtomContainer c = nullptr;
    Built() { VYNewAtomContainer(&c); }
    ~Built() { VYDisposeAtomContainer(c); }
    // Atoms get ID 1, which is what Find looks for, so a second atom of the same type under one
    // parent is not provided for. A container atom is inserted with no data and size 0, and its
    // children are added afterwards.
    VYAtom Add(VYAtom parent, OSType type, std::vector<UInt8> data = {}, bool container = false) {
        VYAtom atom = 0;
        VYInsertChild(c, parent, type, 1, 0, container ? 0 : static_cast<int32_t>(data.size()),
                      data.empty() ? nullptr : data.data(), &atom);
        return atom;
    }
    // The result is 0 when there is no such atom.
    VYAtom Find(VYAtom parent, OSType type) { return VYFindChildByID(c, parent, type, 1, nullptr); }
};

TEST_F(SpitSettings, ExportFlagsAndSaveOptions) {
    // 'vide' without 'envi': video off; 'envi' without 'vide': off too.
    {
        VYAtomContainer settings = Container(a);
        // The default container has both 'vide' and 'envi', so with this one atom removed, 'vide'
        // on its own is shown not to be enough to keep video on.
        VYRemoveAtom(settings, VYFindChildByID(settings, 0, FourCC("envi"), 1, nullptr));
        ASSERT_EQ(kErrNone, MovieExportSetSettingsFromAtomContainer(b, settings));
        EXPECT_FALSE(G(b)->exportVideo);
        EXPECT_TRUE(G(b)->exportSound);
        VYDisposeAtomContainer(settings);
    }
    {
        Built built;
        built.Add(0, FourCC("envi"), {1});
        // The time scale is a big-endian 32-bit value: 0x00000258 is 600.
        built.Add(0, FourCC("tmsc"), {0, 0, 2, 0x58});
        ASSERT_EQ(kErrNone, MovieExportSetSettingsFromAtomContainer(b, built.c));
        EXPECT_FALSE(G(b)->exportVideo);
        // The previous block left sound on in b, so this false shows that a container without
        // sound atoms switches it off.
        EXPECT_FALSE(G(b)->exportSound);
        EXPECT_EQ(600, G(b)->movieTimeScale);
    }
    // 'cmpm', 'hint' and 'ssty' = 1 together: 'ssty' wins.
    {
        Built built;
        VYAtom save = built.Add(0, FourCC("save"), {}, true);
        built.Add(save, FourCC("fast"), {0});
        // An insertion can move atoms within the container, so 'save' is looked up again before
        // each further child is added.
        save = built.Find(0, FourCC("save"));
        built.Add(save, FourCC("cmpm"), {1});
        save = built.Find(0, FourCC("save"));
        VYAtom hint = built.Add(save, FourCC("hint"), {}, true);
        built.Add(hint, FourCC("hinf"), {1, 2, 3});
        save = built.Find(0, FourCC("save"));
        // The value is a big-endian 16-bit number, so these two bytes are 1.
        built.Add(save, FourCC("ssty"), {0, 1});
        ASSERT_EQ(kErrNone, MovieExportSetSettingsFromAtomContainer(b, built.c));
        EXPECT_EQ(1, G(b)->internetFormat);
        EXPECT_FALSE(G(b)->saveForInternet);
        ASSERT_NE(nullptr, G(b)->hinterSettings);
        // 'hinf' was nested in 'save' and 'hint' but is found here at the root: the children of
        // 'hint' become the top level of the stored container.
        EXPECT_NE(0, VYFindChildByID(G(b)->hinterSettings, 0, FourCC("hinf"), 1, nullptr));
        // Without 'ssty', the hinter settings make it 3.
        VYRemoveAtom(built.c, VYFindChildByID(built.c, built.Find(0, FourCC("save")), FourCC("ssty"), 1, nullptr));
        ASSERT_EQ(kErrNone, MovieExportSetSettingsFromAtomContainer(b, built.c));
        // 'cmpm' is still in the container at this point, so the result also shows that the hinter
        // settings take precedence over it.
        EXPECT_EQ(3, G(b)->internetFormat);
    }
}

TEST_F(SpitSettings, ZeroTrackWidthWritesNoAtom) {
    VYAtomContainer settings = Container(a);
    const VYAtom video = VYFindChildByID(settings, 0, FourCC("vide"), 1, nullptr);
    ASSERT_NE(0, video);
    EXPECT_EQ(0, VYFindChildByID(settings, video, FourCC("wdth"), 1, nullptr));
    EXPECT_EQ(0, VYFindChildByID(settings, video, FourCC("hegt"), 1, nullptr));
    // 'trnc' proves that the exporter did write its own atoms into 'vide', so the missing width
    // and height are a decision and not an empty atom.
    EXPECT_NE(0, VYFindChildByID(settings, video, FourCC("trnc"), 1, nullptr));
    G(b)->trackWidth = 0;
    ASSERT_EQ(kErrNone, MovieExportSetSettingsFromAtomContainer(b, settings));
    // Reading a container without the width atom leaves the field at 0; no size is made up from
    // the rest of the settings.
    EXPECT_EQ(0, G(b)->trackWidth);
    VYDisposeAtomContainer(settings);
}

TEST_F(SpitSettings, HostileContainers) {
    // Not a container at all, a short exporter atom, a damaged size: a status, nothing taken.
    Handle junk = NewHandle(7);
    std::memset(*junk, 0xEE, 7);
    EXPECT_NE(kErrNone, MovieExportSetSettingsFromAtomContainer(b, junk));
    DisposeHandle(junk);
    EXPECT_EQ(kErrParam, MovieExportSetSettingsFromAtomContainer(b, nullptr));
    EXPECT_EQ(kErrParam, MovieExportGetSettingsAsAtomContainer(b, nullptr));
    {
        Built built;
        // 'tmsc' needs four bytes, as in the flags test above; here it has two.
        built.Add(0, FourCC("tmsc"), {0, 2});
        // A value that no default would give, so finding 77 afterwards shows the refused atom did
        // not touch the field.
        G(b)->movieTimeScale = 77;
        EXPECT_EQ(kErrParam, MovieExportSetSettingsFromAtomContainer(b, built.c));
        EXPECT_EQ(77, G(b)->movieTimeScale);
    }
    {
        VYAtomContainer settings = Container(a);
        // The root now claims close to 2 GB in a container that holds far less, so reading has to
        // check the sizes against the handle before following them.
        StoreBE32(*settings + kAtomContainerHeaderSize, 0x7FFFFFF0);  // the root's size
        EXPECT_NE(kErrNone, MovieExportSetSettingsFromAtomContainer(b, settings));
        VYDisposeAtomContainer(settings);
    }
    {
        // A stored frame size past what 16.16 holds: the track size is held to the largest one.
        ComponentInstance v = nullptr;
        ASSERT_EQ(kErrNone, getConfigComponent(FourCC("vide"), 0x1A4, nullptr, &v));
        // Signed 16.16 holds whole numbers up to 32767. This value is 0xF70000, and shifting it
        // left by 16 in 32 bits would leave 0, so a missing limit would show up as a width of 0
        // and not as a large one.
        const SInt32 huge = 16187392;
        ASSERT_EQ(kErrNone, VYSetComponentProperty(v, FourCC("scdv"), FourCC("iwdt"), 4, &huge));
        // The container comes straight from the video configuration, not from an exporter, so the
        // frame size in it has not been through the exporter's own limits.
        VYAtomContainer video = nullptr;
        ASSERT_EQ(kErrNone, SCGetSettingsAsAtomContainer(v, &video));
        CloseComponent(v);
        ASSERT_EQ(kErrNone, MovieExportSetSettingsFromAtomContainer(b, video));
        EXPECT_EQ(0x7FFFFFFF, G(b)->trackWidth);
        VYDisposeAtomContainer(video);
    }
    {
        // A 'vide' atom the video configuration refuses: its status, the old settings kept.
        Built built;
        VYAtom video = built.Add(0, FourCC("vide"), {}, true);
        // Two bytes are too few for spatial settings, so the refusal comes from the configuration
        // that reads them and not from the exporter's own atoms.
        built.Add(video, FourCC("sptl"), {1, 2});
        // There must be settings to keep: b gets a JPEG state first, and its bytes are copied
        // before the failing call.
        G(b)->videoSettings = JpegVideoSettings();
        const std::vector<UInt8> before = Bytes(G(b)->videoSettings);
        EXPECT_NE(kErrNone, MovieExportSetSettingsFromAtomContainer(b, built.c));
        EXPECT_EQ(before, Bytes(G(b)->videoSettings));
    }
}

TEST_F(SpitSettings, DefaultVideoProperties) {
    SpitMovieGlobals* g = G(a);
    g->trackWidth = 320 << 16;
    g->trackHeight = 240 << 16;
    g->useCodecEnforcedDimensions = true;
    // The enforced sizes are whole pixels while the track sizes are 16.16. The property answers in
    // 16.16, so 720 comes back as 720 << 16.
    g->enforcedWidth = 720;
    g->enforcedHeight = 480;
    Fixed value = 0;
    // Answers from the record are written and reported -50, as for a property not answered.
    EXPECT_EQ(kErrParam, getGlobalDefaultVideoProperty(g, nullptr, nullptr, FourCC("wdth"), &value));
    EXPECT_EQ(720 << 16, value);
    EXPECT_EQ(kErrParam, getGlobalDefaultVideoProperty(g, nullptr, nullptr, FourCC("hegt"), &value));
    EXPECT_EQ(480 << 16, value);
    // Both enforced sizes have to be nonzero. With the height at 0 the width falls back to the
    // track's 320 too, although the enforced width is still 720.
    g->enforcedHeight = 0;
    EXPECT_EQ(kErrParam, getGlobalDefaultVideoProperty(g, nullptr, nullptr, FourCC("wdth"), &value));
    EXPECT_EQ(320 << 16, value);
    g->enforcedHeight = 480;
    // With both sizes present again, the flag alone is enough to turn enforcement off.
    g->useCodecEnforcedDimensions = false;
    EXPECT_EQ(kErrParam, getGlobalDefaultVideoProperty(g, nullptr, nullptr, FourCC("wdth"), &value));
    EXPECT_EQ(320 << 16, value);
    UInt8 byte = 0;
    EXPECT_EQ(kErrParam, getGlobalDefaultVideoProperty(g, nullptr, nullptr, FourCC("ucfg"), &byte));
    EXPECT_EQ(1, byte);
    // An unknown ID gives the same status as the answers above, so for these IDs the status does
    // not tell whether a value was written.
    EXPECT_EQ(kErrParam, getGlobalDefaultVideoProperty(g, nullptr, nullptr, FourCC("zzzz"), &value));
    // The configuration rows come from a temporary configuration primed with the settings.
    g->videoSettings = JpegVideoSettings();
    SCSpatialSettings spatial{};
    // Unlike the answers from the record, this one reports success.
    ASSERT_EQ(kErrNone, getGlobalDefaultVideoProperty(g, nullptr, nullptr, FourCC("sptl"), &spatial));
    EXPECT_EQ(FourCC("jpeg"), spatial.codecType);
    SCTemporalSettings temporal{};
    ASSERT_EQ(kErrNone, getGlobalDefaultVideoProperty(g, nullptr, nullptr, FourCC("tprl"), &temporal));
    EXPECT_EQ(15 << 16, temporal.frameRate);
    EXPECT_EQ(30, temporal.keyFrameRate);
}

TEST_F(SpitSettings, SourceMovieVideoSettings) {
    Movie movie = NewMovie(0);
    // The first track gives the movie its 320 by 240 size. The smaller second track lets the test
    // tell a size taken from the movie from one taken from a track.
    NewMovieTrack(movie, 320 << 16, 240 << 16, 0);
    Track video = NewMovieTrack(movie, 160 << 16, 120 << 16, 0);
    SpitMovieGlobals* g = G(a);
    // Without a track the size is the movie's, and with no mode set the aperture falls back to
    // 'clas'.
    setSourceMovieVideoSettings(g, movie, nullptr);
    EXPECT_EQ(FourCC("clas"), g->sourceApertureMode);
    EXPECT_EQ(FourCC("sp2p"), g->defaultScalingMode);
    EXPECT_EQ(320, g->sourceWidth);
    EXPECT_EQ(240, g->sourceHeight);
    // A mode set counts once a track carries aperture dimensions (the movie then answers 'hamd' true).
    const OSType clean = FourCC("clea");
    ASSERT_EQ(kErrNone, VYSetMovieProperty(movie, FourCC("visu"), FourCC("apmd"), 4, &clean));
    setSourceMovieVideoSettings(g, movie, video);
    EXPECT_EQ(FourCC("clas"), g->sourceApertureMode);
    // Two big-endian 16.16 values: 0x00A0 is 160 and 0x0078 is 120, the size of the second track.
    const UInt8 dimensions[8] = {0, 0xA0, 0, 0, 0, 0x78, 0, 0};
    ASSERT_EQ(kErrNone, VYSetTrackProperty(video, FourCC("visu"), FourCC("prdi"), 8, dimensions));
    // The same call as before, now with aperture dimensions on the track: the mode set earlier
    // takes effect, the default scaling follows it to 'sc2c', and the size comes from the track
    // passed in.
    setSourceMovieVideoSettings(g, movie, video);
    EXPECT_EQ(FourCC("clea"), g->sourceApertureMode);
    EXPECT_EQ(FourCC("sc2c"), g->defaultScalingMode);
    EXPECT_EQ(160, g->sourceWidth);
    EXPECT_EQ(120, g->sourceHeight);
    const Boolean none = 0;
    // 'hamd' set to false overrides what the tracks say: the dimensions are still on the track,
    // but the mode goes back to 'clas'.
    ASSERT_EQ(kErrNone, VYSetMovieProperty(movie, FourCC("visu"), FourCC("hamd"), 1, &none));
    setSourceMovieVideoSettings(g, movie, nullptr);
    EXPECT_EQ(FourCC("clas"), g->sourceApertureMode);
    // A null movie clears the fields, so nothing from the movie before it stays in the record.
    setSourceMovieVideoSettings(g, nullptr, nullptr);
    EXPECT_EQ(0u, g->sourceApertureMode);
    EXPECT_EQ(0, g->sourceWidth);
    DisposeMovie(movie);
}

TEST_F(SpitSettings, DefaultSoundProperties) {
    SpitMovieGlobals* g = G(a);
    UInt8 byte = 0;
    // Here 'ucfg' reports success, while the video procedure writes the same 1 and reports a
    // parameter error. The two must not be treated alike.
    EXPECT_EQ(kErrNone, getGlobalDefaultSoundProperty(g, nullptr, nullptr, FourCC("ucfg"), &byte));
    EXPECT_EQ(1, byte);
    OSType format = 0;
    ASSERT_EQ(kErrNone, getGlobalDefaultSoundProperty(g, nullptr, nullptr, FourCC("ssct"), &format));
    EXPECT_NE(0u, format);
    UInt32 quality = 0;
    // 'qlty' is answered on the high-resolution audio path alone; the same request succeeds once
    // the field is switched on.
    EXPECT_EQ(kErrParam, getGlobalDefaultSoundProperty(g, nullptr, nullptr, FourCC("qlty"), &quality));
    g->highResolutionAudio = true;
    ASSERT_EQ(kErrNone, getGlobalDefaultSoundProperty(g, nullptr, nullptr, FourCC("qlty"), &quality));
    EXPECT_EQ(0x40u, quality);
    UInt32 layoutSize = 0;
    ASSERT_EQ(kErrNone, getGlobalDefaultSoundProperty(g, nullptr, nullptr, FourCC("clsz"), &layoutSize));
    EXPECT_GE(layoutSize, 12u);

    // With no audio component installed, the failing open's status.
    const ComponentDescription audi{kStandardCompressionType, kStandardAudioCompressionSubType, 0, 0, 0};
    // Manufacturer 0 matches any, so this finds whichever audio compression component is
    // installed.
    Component installed = FindNextComponent(nullptr, &audi);
    ASSERT_NE(nullptr, installed);
    ASSERT_EQ(kErrNone, UnregisterComponent(installed));
    ComponentInstance none = nullptr;
    // The expected status is obtained by making the same open fail, so the test does not depend on
    // a particular error number.
    const VYStatus openStatus = OpenADefaultComponent(kStandardCompressionType, kStandardAudioCompressionSubType, &none);
    EXPECT_NE(kErrNone, openStatus);
    quality = 0;
    EXPECT_EQ(openStatus, getGlobalDefaultSoundProperty(g, nullptr, nullptr, FourCC("qlty"), &quality));
    // The component is registered again so that tests run later in the same process can find it.
    ASSERT_NE(nullptr, RegisterComponentWithEntry(kStdAudioCompressionRegistration));
}

}  // namespace
