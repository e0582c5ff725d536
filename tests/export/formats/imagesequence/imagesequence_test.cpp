// The image sequence exporter over ffmpeg's 'raw ' movie (tests/data/video/raw10.mov, 10 frames at
// 10 fps) and the PNG graphics exporter (the names on the test double): the numbered files read back by ffmpeg (-f image2) frame
// for frame equal to ffmpeg's decoding of the movie; the names (numbers of one width, a single frame,
// a long target cut to 255 bytes, a base name holding "%d" taken as it is); rates 0, 10 and 5; the
// refusals, the settings container and the sources an export adds leaving the list.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "export/formats/imagesequence/imagesequence_internal.h"
#include "host/atoms/atom_container.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/files/aliases.h"
#include "host/interfaces/graphicsexport_glue.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

using namespace imagesequence;

// Exports a ten-frame movie as numbered PNG files, then checks the directory listing for the names
// and ffmpeg's per-frame MD5 hashes for the pictures. The fixture opens a fresh exporter and movie
// for each test; SetRate changes the exporter's settings before Export writes to a path given as
// an alias. Files returns sorted names without dot files, and since the numbers of one export
// share a width, sorted order is also frame order. The name rules are tested apart from this, by
// calling FrameFileName directly.
std::vector<std::string> Files(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// One hash per decoded frame, in order. Both sides are converted to rgb24 first, so the movie's
// own pixel layout does not matter to the comparison.
std::vector<std::string> MovieFrames() {
    return FrameMd5Hashes(RunCommand("ffmpeg -hide_banner -loglevel error -i " +
                                     ShellQuoted(TestDataPath("/video/raw10.mov")) + " -f framemd5 -pix_fmt rgb24 -")
                              .out);
}

class ImageSequence : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        ASSERT_EQ(kErrNone, OpenADefaultComponent(kMovieExportType, kSpitImageSequenceSubType, exporter.out()));
        ASSERT_EQ(kErrNone, VYNewMovieFromPath(&movie, TestDataPath("/video/raw10.mov").c_str(), 0));
        scale = GetMovieTimeScale(movie);
    }
    void TearDown() override { DisposeMovie(movie); }
    // The alias is made from the path alone, because the target does not exist yet. The duration
    // is in the movie's time scale, and the export starts at 0 with no single track chosen.
    VYStatus Export(const std::string& target, TimeValue duration) {
        OwnedHandle alias;
        EXPECT_EQ(kErrNone, NewAliasMinimalFromFullPath(static_cast<SInt16>(target.size()), target.data(), nullptr,
                                                        nullptr, alias.out()));
        return MovieExportToDataRef(exporter.get(), alias.get(), FourCC("alis"), movie, nullptr, 0, duration);
    }
    // Reads the full settings, changes the one atom and sets them all again, so the other settings
    // stay as they were. It relies on the exporter writing out a 'time' atom with an 'fps ' child
    // even when no rate has been chosen.
    void SetRate(Fixed rate) {
        OwnedAtomContainer c;
        ASSERT_EQ(kErrNone, MovieExportGetSettingsAsAtomContainer(exporter.get(), c.out()));
        UInt8 v[4];
        // Atom data is big-endian whatever the host: a rate of 5 is stored as the bytes 00 05 00
        // 00.
        StoreBE32(v, static_cast<UInt32>(rate));
        VYAtom time = VYFindChildByID(c.get(), kParentAtomIsContainer, FourCC("time"), 1, nullptr);
        ASSERT_EQ(kErrNone, VYSetAtomData(c.get(), VYFindChildByID(c.get(), time, FourCC("fps "), 1, nullptr), 4, v));
        ASSERT_EQ(kErrNone, MovieExportSetSettingsFromAtomContainer(exporter.get(), c.get()));
    }
    OwnedComponentInstance exporter;
    Movie movie = nullptr;
    // Units per second of the movie, kept to turn tenths of a second into durations.
    VYTimeScale scale = 0;
};

TEST_F(ImageSequence, TenFramesReadBackByFFmpeg) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir dir;
    ASSERT_EQ(kErrNone, Export(dir.Join("clip.mov"), GetMovieDuration(movie)));
    std::vector<std::string> expected;
    // Ten files need two digits, so numbers below 10 get a leading zero.
    for (int n = 1; n <= 10; ++n)
        expected.push_back("clip " + std::string(n < 10 ? "0" : "") + std::to_string(n) + ".png");
    EXPECT_EQ(expected, Files(dir.path()));
    const std::vector<std::string> ours = FrameMd5Hashes(
        RunCommand("ffmpeg -hide_banner -loglevel error -f image2 -start_number 1 -i " +
                   ShellQuoted(dir.Join("clip %02d.png")) + " -f framemd5 -pix_fmt rgb24 -")
            .out);
    EXPECT_EQ(MovieFrames(), ours);

    // The export's own source left the list: an export from procedures now finds no video.
    OwnedHandle alias;
    // A different base name, so that any file written by the second export would show up as an
    // extra entry in the listing.
    const std::string again = dir.Join("again.mov");
    ASSERT_EQ(kErrNone, NewAliasMinimalFromFullPath(static_cast<SInt16>(again.size()), again.data(), nullptr, nullptr,
                                                    alias.out()));
    EXPECT_EQ(kErrNone, MovieExportFromProceduresToDataRef(exporter.get(), alias.get(), FourCC("alis")));
    EXPECT_EQ(expected, Files(dir.path()));
    // Only alias references.
    Handle url = nullptr;
    // The same path as a URL reference: only the kind of reference differs from the call that
    // succeeded, so the refusal is due to that.
    ASSERT_EQ(kErrNone, VYNewFileURLDataRef(again.c_str(), &url));
    EXPECT_EQ(kErrParam, MovieExportFromProceduresToDataRef(exporter.get(), url, FourCC("url ")));
    DisposeHandle(url);
}

TEST_F(ImageSequence, NamesAndRates) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const std::vector<std::string> source = MovieFrames();
    ASSERT_EQ(10u, source.size());
    struct Case {
        const char* name;
        std::string target;
        // Length of the export in tenths of a second, which is also the number of source frames
        // covered at 10 frames a second.
        TimeValue tenths;
        // 0 keeps the source's own timing; other values are 16.16 frames a second.
        Fixed rate;
        std::vector<std::string> files;
        std::vector<int> frames;  // the source frames they hold
    };
    // The longest case: " 1.png" takes 6 bytes, so 249 of the 250 characters fit within 255.
    const std::string longName(250, 'x');
    // At rate 5 a full second gives five files, taken at 0, 0.2, 0.4, 0.6 and 0.8 s, which are
    // source frames 0, 2, 4, 6 and 8.
    const Case cases[] = {
        {"nine frames: one digit", "clip.mov", 9, 0,
         {"clip 1.png", "clip 2.png", "clip 3.png", "clip 4.png", "clip 5.png", "clip 6.png", "clip 7.png",
          "clip 8.png", "clip 9.png"},
         {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"a single frame: no number", "clip.mov", 1, 0, {"clip.png"}, {0}},
        {"'%d' in the base name taken as it is", "a%d%s.mov", 2, 0, {"a%d%s 1.png", "a%d%s 2.png"}, {0, 1}},
        {"rate 10: frames at 0, 0.1, 0.2 s", "r.mov", 3, Long2Fix(10), {"r 1.png", "r 2.png", "r 3.png"}, {0, 1, 2}},
        {"rate 5: every other frame", "h.mov", 10, Long2Fix(5), {"h 1.png", "h 2.png", "h 3.png", "h 4.png", "h 5.png"},
         {0, 2, 4, 6, 8}},
        {"a 250-character target: cut to 255", longName, 2, 0,
         {std::string(249, 'x') + " 1.png", std::string(249, 'x') + " 2.png"}, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each case, since the whole listing is compared and several cases
        // share a base name.
        ScopedTempDir dir;
        // Set in every case, 0 included, because the exporter keeps the rate of the case before.
        SetRate(c.rate);
        // Multiplied before dividing: with a scale of 24, for example, 24 / 10 would first drop to
        // 2 and shorten the export.
        ASSERT_EQ(kErrNone, Export(dir.Join(c.target), c.tenths * scale / 10));
        // Must stop the test on a mismatch, because the loop below opens these files by name.
        ASSERT_EQ(c.files, Files(dir.path()));
        for (size_t i = 0; i < c.files.size(); ++i) {
            // Each file is read alone with pattern_type none, or ffmpeg would take the "%d" in a
            // name as a number pattern instead of as text.
            const std::vector<std::string> md5 = FrameMd5Hashes(
                RunCommand("ffmpeg -hide_banner -loglevel error -f image2 -pattern_type none -i " + ShellQuoted(dir.Join(c.files[i])) +
                           " -f framemd5 -pix_fmt rgb24 -")
                    .out);
            ASSERT_EQ(1u, md5.size()) << c.files[i];
            EXPECT_EQ(source[static_cast<size_t>(c.frames[i])], md5[0]) << c.files[i];
        }
    }
}

// Needs no component or movie, as the name is built from its arguments alone.
TEST(ImageSequenceNames, Layout) {
    struct Case {
        std::string base, extension;
        // The count decides the width and n is the number printed: with a count of 100, 7 becomes
        // "007". A count of 1 leaves out both number and space.
        UInt32 count, n;
        bool space;
        std::string name;
    };
    // Kept in 16 bits, 70000 would become 4464 and give four digits, "c0005.png". With 300
    // characters, " 03.png" takes 7 bytes, which leaves 248 of the 255 for the base.
    const Case cases[] = {
        {"clip", "png", 10, 1, true, "clip 01.png"},
        {"clip", "png", 10, 10, false, "clip10.png"},
        {"clip", "", 100, 7, true, "clip 007"},
        {"clip", "png", 1, 1, true, "clip.png"},
        {"clip", "", 1, 1, true, "clip"},
        // More than 65535 frames keep one width: the count stays 32-bit.
        {"c", "png", 70000, 5, false, "c00005.png"},
        {std::string(300, 'y'), "png", 10, 3, true, std::string(248, 'y') + " 03.png"},
        // Never cut inside a character: 124 two-byte characters (248 bytes) and one more.
        {[] {
             std::string s;
             for (int i = 0; i < 125; ++i) s += "\xC3\xA9";
             return s;
         }(),
         "png", 10, 1, true,
         [] {
             std::string s;
             for (int i = 0; i < 124; ++i) s += "\xC3\xA9";
             return s + " 01.png";
         }()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.name, FrameFileName(c.base, c.extension, c.count, c.n, c.space));
}

TEST_F(ImageSequence, SettingsAndValidation) {
    OwnedAtomContainer c;
    ASSERT_EQ(kErrNone, MovieExportGetSettingsAsAtomContainer(exporter.get(), c.out()));
    UInt8 v[4];
    ASSERT_EQ(kErrNone, VYCopyAtomDataToPtr(c.get(), VYFindChildByID(c.get(), kParentAtomIsContainer, FourCC("ftyp"),
                                                                      1, nullptr),
                                            false, 4, v, nullptr));
    // The graphics exporter chosen when nothing has been set is the PNG one.
    EXPECT_EQ(FourCC("PNGf"), LoadBE32(v));
    UInt8 space = 0;
    ASSERT_EQ(kErrNone, VYCopyAtomDataToPtr(c.get(), VYFindChildByID(c.get(), kParentAtomIsContainer,
                                                                      kSpaceBeforeNumberAtom, 1, nullptr),
                                            false, 1, &space, nullptr));
    EXPECT_EQ(1, space);
    // A container with a 'vide' atom goes to the graphics exporter, whose settings come back without the
    // exporter's own atoms and are written out again beside them.
    space = 0;
    // Changed from the default of 1 to 0, so that reading 0 back later proves the container was
    // taken in.
    ASSERT_EQ(kErrNone, VYSetAtomData(c.get(), VYFindChildByID(c.get(), kParentAtomIsContainer, kSpaceBeforeNumberAtom,
                                                               1, nullptr),
                                      1, &space));
    const UInt8 depth = 24;
    ASSERT_EQ(kErrNone, VYInsertChild(c.get(), kParentAtomIsContainer, FourCC("vide"), 1, 0, 1, &depth, nullptr));
    ASSERT_EQ(kErrNone, MovieExportSetSettingsFromAtomContainer(exporter.get(), c.get()));
    OwnedAtomContainer back;
    ASSERT_EQ(kErrNone, MovieExportGetSettingsAsAtomContainer(exporter.get(), back.out()));
    // Exactly one of each: the graphics exporter's atoms and this exporter's own are merged
    // without doubles.
    EXPECT_EQ(1, VYCountChildrenOfType(back.get(), kParentAtomIsContainer, FourCC("vide")));
    EXPECT_EQ(1, VYCountChildrenOfType(back.get(), kParentAtomIsContainer, FourCC("ftyp")));
    EXPECT_EQ(1, VYCountChildrenOfType(back.get(), kParentAtomIsContainer, kSpaceBeforeNumberAtom));
    ASSERT_EQ(kErrNone, VYCopyAtomDataToPtr(back.get(), VYFindChildByID(back.get(), kParentAtomIsContainer,
                                                                         kSpaceBeforeNumberAtom, 1, nullptr),
                                            false, 1, &space, nullptr));
    EXPECT_EQ(0, space);
    EXPECT_EQ(kErrParam, MovieExportSetSettingsFromAtomContainer(exporter.get(), nullptr));

    Boolean valid = false;
    ASSERT_EQ(kErrNone, MovieExportValidate(exporter.get(), movie, nullptr, &valid));
    EXPECT_TRUE(valid);
    Movie sound = nullptr;
    ASSERT_EQ(kErrNone, VYNewMovieFromPath(&sound, TestDataPath("/export/sources/ima4_22k.mov").c_str(), 0));
    // The flag is still true from the movie before, so false here must have been written by this
    // call. A movie without video is no error; only the flag says that it cannot be exported.
    ASSERT_EQ(kErrNone, MovieExportValidate(exporter.get(), sound, nullptr, &valid));
    EXPECT_FALSE(valid);
    DisposeMovie(sound);
    EXPECT_EQ(static_cast<long>(kSpitImageSequenceVersion), GetComponentVersion(exporter.get()));
}

}  // namespace
