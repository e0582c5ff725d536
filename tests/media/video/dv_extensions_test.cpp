// Extensions added to DV and DVCPRO HD image descriptions that lack them: the movies
// tests/data/video/make_dv.sh makes with ffmpeg at test time (PAL and NTSC DV, progressive NTSC,
// DVCPRO50 16:9, DVCPRO HD) with their descriptions' extensions stripped, compared with the
// values of each format and with ffprobe's field order and display aspect ratio of the movie as
// ffmpeg wrote it; descriptions that keep what they have; several descriptions in one media; and
// frames too short to read.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/icm/image_description.h"
#include "host/icm/image_description_properties.h"
#include "host/interfaces/generic_glue.h"
#include "host/movies/track_display.h"
#include "media/video/dv_extensions.h"
#include "tests/media/video/video_handler_fixture.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

// Used twice: run as a command to make the movies, and read as bytes for the hash that names their
// folder. VISTREL_TEST_DATA has to be a string literal, since it is joined to the path at compile
// time.
const std::string kScript = std::string(VISTREL_TEST_DATA "/video/make_dv.sh");

// SetUpTestSuite prepares the movie folder and records the outcome in the two static members;
// SetUp then decides from them whether a test can run. Path and Probe look into that folder, while
// Description and FirstVideoMedia work on any movie a test has opened or built.
class DVExtensionsTest : public VideoHandlerTest {
  protected:
    // Every test runs in a process of its own: the movies are made once per version of the
    // scripts, into a folder that appears whole (made beside it, then renamed into place).
    static void SetUpTestSuite() {
        // made_ stays false here. SetUp tests for the same three programs before it looks at
        // made_, so a missing tool is not taken for a failed script.
        if (!ProgramOnPath("ffmpeg") || !ProgramOnPath("ffprobe") || !ProgramOnPath("python3")) return;
        // Runs over the bytes of both scripts, wrapping in unsigned 64-bit arithmetic. An edit to
        // either one gives another folder name, so movies made by the earlier scripts are not
        // picked up again.
        uint64_t hash = 1469598103934665603ull;
        for (const std::string& file : {kScript, std::string(VISTREL_TEST_DATA "/video/strip_extensions.py")})
            for (unsigned char ch : ReadFileBytes(file))
                hash = (hash ^ ch) * 1099511628211ull;
        char name[64];
        std::snprintf(name, sizeof name, "vistrel-dv-%016llx", static_cast<unsigned long long>(hash));
        const std::filesystem::path final = std::filesystem::temp_directory_path() / name;
        dir_ = final.string();
        std::error_code ec;
        // The marker, not the folder, says that the movies are complete, because it is written
        // after the script has succeeded.
        if (std::filesystem::exists(final / "done", ec)) {
            made_ = true;
            return;
        }
        // The process id keeps test processes that start together from writing into one another's
        // half-made folder. It lies beside the final folder, so the rename stays within one
        // directory.
        const std::filesystem::path scratch =
            final.string() + "-" + std::to_string(static_cast<long>(getpid()));
        // The order matters: && writes the marker only when the script returned 0, so a failed run
        // leaves no folder that looks complete.
        made_ = RunCommand(ShellQuoted(kScript) + " " + ShellQuoted(scratch.string())).status == 0 &&
                WriteFileBytes((scratch / "done").string(), "");
        if (made_) {
            // Renaming onto a folder that already has files in it fails, which is how a process
            // learns that it came second. It then drops its own copy and uses the one in place.
            std::filesystem::rename(scratch, final, ec);
            if (ec) std::filesystem::remove_all(scratch, ec);  // another process was first
            // Asked of the final folder rather than taken from the rename, so it comes out true
            // both for the process that moved its folder in and for one that found another's
            // there.
            made_ = std::filesystem::exists(final / "done", ec);
        }
    }
    void SetUp() override {
        VideoHandlerTest::SetUp();
        REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg") && ProgramOnPath("ffprobe") && ProgramOnPath("python3"),
                        "no ffmpeg, ffprobe or python3 on the PATH");
        ASSERT_TRUE(made_) << "the fixture script failed";
    }
    static std::string Path(const std::string& name) { return dir_ + "/" + name; }

    // ffprobe's report of the movie as ffmpeg wrote it: key=value lines.
    static std::map<std::string, std::string> Probe(const std::string& name) {
        std::map<std::string, std::string> out;
        std::istringstream in(ReadFileBytes(Path(name + ".probe")));
        for (std::string line; std::getline(in, line);) {
            // Splits at the first '=', so a value may hold further ones:
            // "display_aspect_ratio=4:3" gives the value "4:3". Lines without '=' are passed over,
            // and a repeated key keeps its last value.
            const size_t eq = line.find('=');
            if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
        }
        return out;
    }

    // The media's description `index` as stored now (a handle the caller disposes).
    static Handle Description(Media media, SInt32 index = 1) {
        // Starts empty and is filled by the call below, whose outcome is read through
        // GetMoviesError. Indexes count from 1. The check does not stop the test, so the caller
        // gets a handle to dispose even after a failure.
        Handle h = NewHandle(0);
        GetMediaSampleDescription(media, index, h);
        EXPECT_EQ(kErrNone, GetMoviesError());
        return h;
    }

    // Finds the track by type. Tests that pair this with GetMovieIndTrack(movie, 1) rely on the
    // video track being the movie's first, or they would update one track and inspect another.
    static Media FirstVideoMedia(Movie movie) {
        return GetTrackMedia(GetMovieIndTrackType(movie, 1, FourCC("vide")));
    }

    static inline std::string dir_;
    static inline bool made_ = false;
};

// Tells whether the extension is stored in the description. Property cannot tell that: the DVCPRO
// HD test reads a 'pasp' through it while this function answers false.
bool HasExtension(Handle desc, OSType type) {
    Handle h = nullptr;
    const VYStatus err = GetImageDescriptionExtension(desc, &h, type, 1);
    DisposeHandle(h);
    return err == kErrNone;
}

// T has to be the exact type of the property, since its size is what the call is given. A failure
// is recorded without stopping the test and normally leaves the zeros set here, so the caller's
// own comparisons tend to fail as well.
template <class T>
T Property(Handle desc, OSType id) {
    T value{};
    EXPECT_EQ(kErrNone, ICMImageDescriptionGetProperty(desc, kImageDescriptionPropertyClass, id, sizeof value,
                                                    &value, nullptr))
        << FourCCString(id);
    return value;
}

// ---- Each format, stripped, gets its values back ----

TEST_F(DVExtensionsTest, StrippedDescriptionsGetTheirFormatsValues) {
    // The clean aperture's height denominator, its offsets, and the transfer function and matrix
    // are the same for these formats, so they are checked as constants below and have no column
    // here.
    struct Case {
        const char* name;
        const char* codecType;
        uint8_t fieldCount, fieldDetail;
        uint32_t hSpacing, vSpacing;
        uint32_t widthN, widthD, heightN;
        uint16_t primaries;
    };
    // Aperture and pixel aspect belong together. PAL: 41472/59 * 59/54 = 768, and 768/576 is 4:3.
    // NTSC: 704 * 10/11 = 640, and 640/480 is 4:3. Wide DVCPRO50: 41472/59 * 118/81 = 1024, and
    // 1024/576 is 16:9. The progressive case differs from plain NTSC in its field values alone.
    const Case cases[] = {
        {"pal", "dvcp", 2, 14, 59, 54, 41472, 59, 576, 5},
        {"ntsc", "dvc ", 2, 14, 10, 11, 704, 1, 480, 6},
        {"ntscp", "dvc ", 1, 0, 10, 11, 704, 1, 480, 6},
        {"dv50w", "dv5p", 2, 14, 118, 81, 41472, 59, 576, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Movie movie = OpenMovie(Path(std::string(c.name) + "_bare.mov"));
        ASSERT_NE(nullptr, movie);
        Media media = FirstVideoMedia(movie);
        Handle before = Description(media);
        // Makes sure the movie really is bare. Otherwise the values found after the update could
        // have come from the file.
        for (OSType t : {FourCC("fiel"), FourCC("pasp"), FourCC("clap"), FourCC("colr")})
            ASSERT_FALSE(HasExtension(before, t)) << FourCCString(t);
        DisposeHandle(before);

        ASSERT_EQ(kErrNone, UpdateImageDescriptionsIfNecessary(GetMovieIndTrack(movie, 1)));
        Handle desc = Description(media);
        // The codec type is the 32-bit value at byte 4 of the description, after its size.
        EXPECT_EQ(FourCCString(LoadBE32(reinterpret_cast<uint8_t*>(*desc) + 4)), c.codecType);
        const auto fiel = Property<ImageDescriptionFieldInfo>(desc, FourCC("fiel"));
        EXPECT_EQ(fiel.fieldCount, c.fieldCount);
        EXPECT_EQ(fiel.fieldOrderings, c.fieldDetail);
        const auto pasp = Property<ImageDescriptionPixelAspectRatio>(desc, FourCC("pasp"));
        EXPECT_EQ(pasp.hSpacing, c.hSpacing);
        EXPECT_EQ(pasp.vSpacing, c.vSpacing);
        const auto clap = Property<ImageDescriptionCleanAperture>(desc, FourCC("clap"));
        EXPECT_EQ(clap.cleanApertureWidthN, c.widthN);
        EXPECT_EQ(clap.cleanApertureWidthD, c.widthD);
        EXPECT_EQ(clap.cleanApertureHeightN, c.heightN);
        EXPECT_EQ(clap.cleanApertureHeightD, 1u);
        EXPECT_EQ(clap.horizOffN, 0);
        EXPECT_EQ(clap.horizOffD, 1u);
        EXPECT_EQ(clap.vertOffN, 0);
        EXPECT_EQ(clap.vertOffD, 1u);
        // The colour extension is stored under 'colr' but its values are read under the property
        // 'nclc', so presence and contents are checked with different codes.
        ASSERT_TRUE(HasExtension(desc, FourCC("colr")));
        const auto nclc = Property<ImageDescriptionNCLCColor>(desc, FourCC("nclc"));
        EXPECT_EQ(nclc.primaries, c.primaries);
        EXPECT_EQ(nclc.transferFunction, 1);
        EXPECT_EQ(nclc.matrix, 6);

        // What ffprobe made of the movie as ffmpeg wrote it.
        const std::map<std::string, std::string> probe = Probe(c.name);
        // at() throws on a missing key, so an incomplete ffprobe report fails the test instead of
        // being compared as an empty string.
        EXPECT_EQ(probe.at("codec_tag_string"), c.codecType);
        EXPECT_EQ(probe.at("field_order"), fiel.fieldCount == 2 ? "bt" : "progressive");
        const std::string dar = probe.at("display_aspect_ratio");
        // Turns a ratio such as "4:3" into 4.0 / 3.0.
        const double ffprobeAspect =
            std::stod(dar.substr(0, dar.find(':'))) / std::stod(dar.substr(dar.find(':') + 1));
        // Clean width times pixel aspect, over clean height. The cast keeps 41472/59 at about
        // 702.9, where integer division would cut it to 702. The height's denominator can be left
        // out because it was checked to be 1 above.
        const double ours = (static_cast<double>(clap.cleanApertureWidthN) / clap.cleanApertureWidthD) *
                            pasp.hSpacing / pasp.vSpacing / clap.cleanApertureHeightN;
        // The tolerance is relative, half a percent of ffprobe's value: about 0.0067 for 4:3.
        EXPECT_NEAR(ours, ffprobeAspect, ffprobeAspect * 0.005) << dar;
        DisposeHandle(desc);

        // Complete now: a second pass changes nothing.
        const UInt32 seed = GetMediaSeed(media);
        ASSERT_EQ(kErrNone, UpdateImageDescriptionsIfNecessary(GetMovieIndTrack(movie, 1)));
        EXPECT_EQ(seed, GetMediaSeed(media));
    }
}

// ---- What a description has is kept ----

TEST_F(DVExtensionsTest, ExistingAspectIsKeptAndOnlyFieldsAndColourAreAdded) {
    // Neither expected aspect is the 59:54 that a bare PAL description receives in the test above,
    // so an overwritten 'pasp' shows up in both cases.
    struct Case {
        const char* file;
        bool setAspect;  // the test gives the stripped description a 'pasp' of its own
        uint32_t hSpacing, vSpacing;
    };
    // ffmpeg's own movie has 'fiel' and a 16:15 'pasp' but no 'colr'.
    const Case cases[] = {{"pal.mov", false, 16, 15}, {"pal_bare.mov", true, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Movie movie = OpenMovie(Path(c.file));
        ASSERT_NE(nullptr, movie);
        Media media = FirstVideoMedia(movie);
        if (c.setAspect) {
            Handle desc = Description(media);
            const ImageDescriptionPixelAspectRatio square{1, 1};
            // This alters the handle the test holds; the media sees the new aspect once
            // SetMediaSampleDescription stores it, which has to happen before the update.
            ASSERT_EQ(kErrNone, ICMImageDescriptionSetProperty(desc, kImageDescriptionPropertyClass,
                                                            FourCC("pasp"), sizeof square, &square));
            ASSERT_EQ(kErrNone, SetMediaSampleDescription(media, 1, desc));
            DisposeHandle(desc);
        }
        ASSERT_EQ(kErrNone, UpdateImageDescriptionsIfNecessary(GetMovieIndTrack(movie, 1)));
        Handle desc = Description(media);
        const auto pasp = Property<ImageDescriptionPixelAspectRatio>(desc, FourCC("pasp"));
        EXPECT_EQ(pasp.hSpacing, c.hSpacing);
        EXPECT_EQ(pasp.vSpacing, c.vSpacing);
        // The format's aperture fits its own pixel aspect and no other. Beside the 16:15 kept
        // here, 41472/59 would be shown about 750 wide, or 1.30:1 over 576 lines, whereas the full
        // 720 pixels give 768 and so 4:3.
        EXPECT_FALSE(HasExtension(desc, FourCC("clap")));
        EXPECT_TRUE(HasExtension(desc, FourCC("fiel")));
        EXPECT_TRUE(HasExtension(desc, FourCC("colr")));
        EXPECT_EQ(Property<ImageDescriptionNCLCColor>(desc, FourCC("nclc")).primaries, 5);
        // Reading the property yields one value and might not reveal a second 'pasp' appended next
        // to the first, so the stored ones are counted.
        long count = 0;
        ASSERT_EQ(kErrNone, CountImageDescriptionExtensionType(desc, FourCC("pasp"), &count));
        EXPECT_EQ(count, 1);
        DisposeHandle(desc);
    }
}

TEST_F(DVExtensionsTest, DVCPROHDTakesTheHostsAspectAndApertureUnlessItHasOne) {
    // Stripped: the host's computed values become the description's own.
    Movie movie = OpenMovie(Path("hd_bare.mov"));
    ASSERT_NE(nullptr, movie);
    Media media = FirstVideoMedia(movie);
    Handle before = Description(media);
    // The expected type is taken from ffprobe's report, so the test does not fix which DVCPRO HD
    // type ffmpeg writes.
    EXPECT_EQ(FourCCString(LoadBE32(reinterpret_cast<uint8_t*>(*before) + 4)),
              Probe("hd").at("codec_tag_string"));
    // Read before the update, while nothing is stored: these are computed answers, kept to compare
    // with what the update writes.
    const auto hostPasp = Property<ImageDescriptionPixelAspectRatio>(before, FourCC("pasp"));
    const auto hostClap = Property<ImageDescriptionCleanAperture>(before, FourCC("clap"));
    EXPECT_FALSE(HasExtension(before, FourCC("pasp")));
    DisposeHandle(before);
    ASSERT_EQ(kErrNone, UpdateImageDescriptionsIfNecessary(GetMovieIndTrack(movie, 1)));
    Handle desc = Description(media);
    ASSERT_TRUE(HasExtension(desc, FourCC("pasp")));
    ASSERT_TRUE(HasExtension(desc, FourCC("clap")));
    const auto pasp = Property<ImageDescriptionPixelAspectRatio>(desc, FourCC("pasp"));
    EXPECT_EQ(pasp.hSpacing, hostPasp.hSpacing);
    EXPECT_EQ(pasp.vSpacing, hostPasp.vSpacing);
    // 1440 coded pixels shown 1920 wide.
    EXPECT_EQ(1440.0 * pasp.hSpacing / pasp.vSpacing, 1920.0);
    const auto addedClap = Property<ImageDescriptionCleanAperture>(desc, FourCC("clap"));
    // Compares the whole aperture, offsets included, in one step.
    EXPECT_EQ(0, std::memcmp(&hostClap, &addedClap, sizeof addedClap));
    EXPECT_FALSE(HasExtension(desc, FourCC("fiel")));  // not DV: nothing else is added
    DisposeHandle(desc);

    // With a 'clap' of its own (and no 'pasp') it counts as complete.
    Movie other = OpenMovie(Path("hd_bare.mov"));
    Media otherMedia = FirstVideoMedia(other);
    Handle withClap = Description(otherMedia);
    // A made-up size, so that finding 1400 afterwards shows the test's own aperture survived.
    const ImageDescriptionCleanAperture clap{1400, 1, 1000, 1, 0, 1, 0, 1};
    ASSERT_EQ(kErrNone, ICMImageDescriptionSetProperty(withClap, kImageDescriptionPropertyClass, FourCC("clap"),
                                                    sizeof clap, &clap));
    ASSERT_EQ(kErrNone, SetMediaSampleDescription(otherMedia, 1, withClap));
    DisposeHandle(withClap);
    ASSERT_EQ(kErrNone, UpdateImageDescriptionsIfNecessary(GetMovieIndTrack(other, 1)));
    Handle after = Description(otherMedia);
    // The reverse of the PAL case above: there a 'pasp' alone kept the aperture from being added,
    // here an aperture alone keeps the 'pasp' out.
    EXPECT_FALSE(HasExtension(after, FourCC("pasp")));
    EXPECT_EQ(Property<ImageDescriptionCleanAperture>(after, FourCC("clap")).cleanApertureWidthN, 1400u);
    DisposeHandle(after);
}

// ---- The second handler's aperture-mode dimensions ----

// Generating them completes the DV description first; the track then carries the description's
// encoded, production and clean-aperture sizes.
TEST_F(DVExtensionsTest, ApertureModeDimensionsComeFromTheCompletedDescription) {
    // Comes before the movie is opened, so that its track is set up with the second handler.
    UseVideo2ForVideoTracks();
    Movie movie = OpenMovie(Path("dv50w_bare.mov"));
    ASSERT_NE(nullptr, movie);
    Track track = GetMovieIndTrack(movie, 1);
    ComponentInstance mh = GetMediaHandler(GetTrackMedia(track));
    ASSERT_EQ(kErrNone, MediaGenerateApertureModeDimensions(mh));
    Handle desc = Description(GetTrackMedia(track));
    // The test makes no update call of its own, so a 'pasp' here must come from generating the
    // dimensions.
    EXPECT_TRUE(HasExtension(desc, FourCC("pasp")));
    for (OSType id : {FourCC("cadi"), FourCC("prdi"), FourCC("endi")}) {
        const auto expected = Property<FixedPoint>(desc, id);
        FixedPoint onTrack{};
        // Goes in as the room available and comes back as the size of the property, which is
        // checked below.
        UInt32 size = sizeof onTrack;
        ASSERT_EQ(kErrNone, VYGetTrackProperty(track, kTrackPropertyClassVisual, id, &size, &onTrack))
            << FourCCString(id);
        EXPECT_EQ(size, sizeof onTrack);
        EXPECT_EQ(onTrack.x, expected.x) << FourCCString(id);
        EXPECT_EQ(onTrack.y, expected.y) << FourCCString(id);
    }
    // 16:9 DVCPRO50: 720 coded pixels, 576 lines, a clean aperture about 1024 wide.
    const auto clean = Property<FixedPoint>(desc, FourCC("cadi"));
    // The sizes are 16.16 fixed point, hence the division by 65536. The width works out at 1024
    // before rounding, so it gets a small tolerance, while the 576 lines are compared exactly.
    EXPECT_NEAR(clean.x / 65536.0, 41472.0 / 59 * 118 / 81, 0.01);
    EXPECT_EQ(clean.y, 576 << 16);
    EXPECT_EQ(kErrParam, MediaSetTrackApertureModeDimensionsUsingSampleDescription(mh, nullptr));
    DisposeHandle(desc);
}

// ---- Several descriptions, each from its first sample ----

// The first sample of a movie's video media, as bytes.
std::string FirstFrame(Media media) {
    Handle data = NewHandle(0);
    SInt32 size = 0;
    // Reads at media time 0 and asks for one sample at most, so the handle ends up holding a
    // single frame.
    EXPECT_EQ(kErrNone, GetMediaSample(media, data, 0, &size, 0, nullptr, nullptr, nullptr, nullptr, 1, nullptr,
                                    nullptr));
    // The frame's length is taken from the handle, and the bytes are copied out before it is
    // disposed.
    std::string bytes(*data, static_cast<size_t>(GetHandleSize(data)));
    DisposeHandle(data);
    return bytes;
}

TEST_F(DVExtensionsTest, EachDescriptionTakesItsValuesFromItsOwnFirstSample) {
    Movie pal = OpenMovie(Path("pal_bare.mov"));
    Movie wide = OpenMovie(Path("dv50w_bare.mov"));
    ASSERT_NE(nullptr, pal);
    ASSERT_NE(nullptr, wide);
    const std::string palFrame = FirstFrame(FirstVideoMedia(pal)),
                      wideFrame = FirstFrame(FirstVideoMedia(wide));
    // The sample references below have these sizes and offsets written in, so a different frame
    // size must stop the test here.
    ASSERT_EQ(palFrame.size(), 144000u);
    ASSERT_EQ(wideFrame.size(), 288000u);
    ScopedTempDir tmp;
    const std::string data = tmp.Join("frames.dv");
    // The layout is PAL at 0, PAL at 144000 and the wide frame at 288000, matching the offsets
    // passed with the references.
    ASSERT_TRUE(WriteFileBytes(data, palFrame + palFrame + wideFrame));

    // Samples 1 and 2 use the PAL description, sample 3 the DVCPRO50 one.
    Movie movie = NewEmptyMovie();
    Track track = NewMovieTrack(movie, 720 << 16, 576 << 16, 0);
    Handle ref = nullptr;
    ASSERT_EQ(kErrNone, VYNewFileURLDataRef(data.c_str(), &ref));
    // With a time scale of 25, the duration of 1 given to each sample below is a 25th of a second.
    Media media = NewTrackMedia(track, FourCC("vide"), 25, ref, FourCC("url "));
    DisposeHandle(ref);
    ASSERT_NE(nullptr, media);
    ComponentInstance mh = GetMediaHandler(media);
    // Still bare, as the two source movies are not updated in this test.
    Handle palDesc = Description(FirstVideoMedia(pal)), wideDesc = Description(FirstVideoMedia(wide));
    TimeValue t = 0;
    ASSERT_EQ(kErrNone, MediaAddSampleReference(mh, 0, 144000, 1, palDesc, 1, 0, &t));
    ASSERT_EQ(kErrNone, MediaAddSampleReference(mh, 144000, 144000, 1, palDesc, 1, 0, &t));
    ASSERT_EQ(kErrNone, MediaAddSampleReference(mh, 288000, 288000, 1, wideDesc, 1, 0, &t));
    DisposeHandle(palDesc);
    DisposeHandle(wideDesc);
    // Three samples but two descriptions: the second PAL sample shares the first one's. Without
    // this, the indexes checked below would not match the formats.
    ASSERT_EQ(2, GetMediaSampleDescriptionCount(media));

    ASSERT_EQ(kErrNone, UpdateImageDescriptionsIfNecessary(track));
    struct Expect {
        SInt32 index;
        uint32_t hSpacing, vSpacing;
    };
    // Taking both from the track's first sample would not work: the 118:81 of description 2 is
    // found in sample 3, the first to use it.
    for (const Expect& e : {Expect{1, 59, 54}, Expect{2, 118, 81}}) {
        Handle desc = Description(media, e.index);
        const auto pasp = Property<ImageDescriptionPixelAspectRatio>(desc, FourCC("pasp"));
        EXPECT_EQ(pasp.hSpacing, e.hSpacing) << e.index;
        EXPECT_EQ(pasp.vSpacing, e.vSpacing) << e.index;
        EXPECT_TRUE(HasExtension(desc, FourCC("fiel")));
        DisposeHandle(desc);
    }
}

// ---- Frames too short ----

TEST_F(DVExtensionsTest, FrameFactsNeverReadPastTheFrame) {
    Movie pal = OpenMovie(Path("pal_bare.mov"));
    Movie ntsc = OpenMovie(Path("ntsc_bare.mov"));
    const std::string palFrame = FirstFrame(FirstVideoMedia(pal)),
                      ntscFrame = FirstFrame(FirstVideoMedia(ntsc));
    // keep is the number of leading bytes handed to the reader. The five flags after the status
    // matter only when the status is kErrNone.
    struct Case {
        const char* what;
        const std::string* frame;
        size_t keep;
        bool spoilFirstSequence;  // no packs in the first DIF sequence
        VYStatus status;
        bool pal, sourcePack, controlPack, wide, interlaced;
    };
    // Eight bytes are enough to tell PAL from NTSC; without packs the facts stay at not wide and
    // interlaced. The source pack starts at byte 448 and counts once its fourth byte, 451, is
    // there: 451 bytes are too few, 452 suffice. The pack at 453 is likewise found with 457 bytes.
    // With the first sequence spoilt, the packs come from the second, which starts at byte 12000.
    const Case cases[] = {
        {"empty", &palFrame, 0, false, kErrCodecBadData, false, false, false, false, true},
        {"seven bytes", &palFrame, 7, false, kErrCodecBadData, false, false, false, false, true},
        {"header only, PAL", &palFrame, 8, false, kErrNone, true, false, false, false, true},
        {"header only, NTSC", &ntscFrame, 8, false, kErrNone, false, false, false, false, true},
        {"source pack cut", &palFrame, 451, false, kErrNone, true, false, false, false, true},
        {"source pack whole", &palFrame, 452, false, kErrNone, true, true, false, false, true},
        {"both packs", &palFrame, 457, false, kErrNone, true, true, true, false, true},
        {"second sequence's packs", &palFrame, 12000 + 252, true, kErrNone, true, true, true, false, true},
        {"second sequence cut", &palFrame, 12000 + 246, true, kErrNone, true, false, false, false, true},
        {"whole NTSC frame", &ntscFrame, 120000, false, kErrNone, false, true, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_LE(c.keep, c.frame->size());
        // Exactly as many bytes as the case keeps, so a read past them is caught.
        std::vector<uint8_t> bytes(c.frame->begin(), c.frame->begin() + static_cast<ptrdiff_t>(c.keep));
        // Overwrites the first byte of both packs so that they are no longer recognised. The cases
        // that ask for this keep more than 12000 bytes, so the indexes are in range.
        if (c.spoilFirstSequence) bytes[448] = bytes[453] = 0xFF;
        DVFrameFacts f;
        // The empty case passes a null pointer with size 0, so the reader has to check the size
        // before it touches the data.
        EXPECT_EQ(c.status, ReadDVFrameFacts(bytes.empty() ? nullptr : bytes.data(), bytes.size(), &f));
        if (c.status != kErrNone) continue;
        EXPECT_EQ(f.pal, c.pal);
        EXPECT_EQ(f.sourcePack, c.sourcePack);
        EXPECT_EQ(f.controlPack, c.controlPack);
        EXPECT_EQ(f.wide, c.wide);
        EXPECT_EQ(f.interlaced, c.interlaced);
    }
}

TEST_F(DVExtensionsTest, TruncatedFirstSampleGivesAStatusAndLeavesTheDescription) {
    Movie pal = OpenMovie(Path("pal_bare.mov"));
    ScopedTempDir tmp;
    const std::string data = tmp.Join("short.dv");
    // Five bytes are fewer than the eight the reader needs, so it cannot even tell PAL from NTSC.
    ASSERT_TRUE(WriteFileBytes(data, FirstFrame(FirstVideoMedia(pal)).substr(0, 5)));
    Movie movie = NewEmptyMovie();
    Track track = NewMovieTrack(movie, 720 << 16, 576 << 16, 0);
    Handle ref = nullptr;
    ASSERT_EQ(kErrNone, VYNewFileURLDataRef(data.c_str(), &ref));
    Media media = NewTrackMedia(track, FourCC("vide"), 25, ref, FourCC("url "));
    DisposeHandle(ref);
    Handle desc = Description(FirstVideoMedia(pal));
    TimeValue t = 0;
    // The reference gives the size as 5, the file's real length, so the sample can be read in full
    // and the failure comes from its contents.
    ASSERT_EQ(kErrNone, MediaAddSampleReference(GetMediaHandler(media), 0, 5, 1, desc, 1, 0, &t));
    DisposeHandle(desc);
    EXPECT_EQ(kErrCodecBadData, UpdateImageDescriptionsIfNecessary(track));
    Handle after = Description(media);
    // No field or aspect values may be stored on failure, not even defaults, because the format
    // itself is unknown.
    EXPECT_FALSE(HasExtension(after, FourCC("fiel")));
    EXPECT_FALSE(HasExtension(after, FourCC("pasp")));
    DisposeHandle(after);
}

TEST_F(DVExtensionsTest, OtherCodecTypesAreLeftAlone) {
    Movie movie = OpenMovie(kMovieData + "sample.mov");
    Media media = FirstVideoMedia(movie);
    Handle before = Description(media);
    // Looks the track up by type, as FirstVideoMedia does, so the updated track is the one whose
    // description is compared.
    ASSERT_EQ(kErrNone, UpdateImageDescriptionsIfNecessary(GetMovieIndTrackType(movie, 1, FourCC("vide"))));
    Handle after = Description(media);
    // The sizes must match before the bytes are compared, since memcmp reads that many from both
    // handles. Together the two checks show that nothing was added or rewritten.
    ASSERT_EQ(GetHandleSize(before), GetHandleSize(after));
    EXPECT_EQ(0, std::memcmp(*before, *after, static_cast<size_t>(GetHandleSize(after))));
    DisposeHandle(before);
    DisposeHandle(after);
}

}  // namespace
