// vistrel sprites: a sprite movie written by the sprite builders, listed at the key sample and at an
// override sample; a movie without a sprite track fails with the reason. vistrel play --framemd5 of the
// same movie: every frame equals ffmpeg's overlay of the same image at the same places.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_storage.h"
#include "host/movies/movies.h"
#include "smil/sprites/sprite_builders.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

// Writes a two-sample sprite movie and checks what the vistrel tool lists and draws from it. The
// builder fills a key sample holding an image, two sprites and a click action, then an override
// sample that changes sprite 2, and adds both to one media before the movie itself goes into the
// file. The listing, events and play tests each build a fresh copy in their own temporary
// directory, so they share no state, and the refusal test uses a stored sound movie instead. The
// positions, layers and times chosen here reappear as literals in the expected lines and in the
// overlay chains, so they must change together.
void WriteSpriteMovie(const std::string& path) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    Handle ref = nullptr;
    ASSERT_EQ(VYNewFileURLDataRef(path.c_str(), &ref), kErrNone);
    DataHandler storage = nullptr;
    Movie movie = nullptr;
    ASSERT_EQ(CreateMovieStorage(ref, FourCC("url "), 0, 0, kCreateMovieStorageDeleteCurrent, &storage, &movie),
              kErrNone);
    Track track = NewMovieTrack(movie, Long2Fix(160), Long2Fix(120), 0);
    // The media gets the same data reference as the storage, so the samples land in the very file
    // that will hold the movie. At 600 units a second, each sample added below with duration 600
    // lasts one second.
    Media media = NewTrackMedia(track, FourCC("sprt"), 600, ref, FourCC("url "));
    ASSERT_EQ(BeginMediaEdits(media), kErrNone);
    std::ifstream in(std::string(VISTREL_TEST_DATA "/sprites/a.rgb"), std::ios::binary);
    const std::vector<uint8_t> pixels{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_EQ(pixels.size(), 48u * 32 * 3);
    ImageDescriptionFields f{};
    f.cType = FourCC("raw ");
    f.width = 48;
    f.height = 32;
    // Resolutions are 16.16 fixed point, so 72 dpi is stored as 72 << 16.
    f.hRes = f.vRes = 72 << 16;
    f.dataSize = static_cast<int32_t>(pixels.size());
    f.frameCount = 1;
    f.depth = 24;
    f.clutID = -1;
    ImageDescriptionHandle desc = nullptr;
    ASSERT_EQ(NewImageDescription(f, &desc), kErrNone);
    VYAtomContainer key = nullptr, over = nullptr;
    VYNewAtomContainer(&key);
    VYNewAtomContainer(&over);
    // The name is a Pascal string, a length byte of 5 and then the text. The literal is split
    // because a hex escape takes in every hex digit that follows, and the f of "first" would be
    // read as part of it.
    ASSERT_EQ(AddCompressedImageToKeyFrameSample(key, desc, static_cast<SInt32>(pixels.size()), pixels.data(), 1,
                                                 nullptr, reinterpret_cast<ConstStringPtr>("\x05" "first")),
              kErrNone);
    const SInt16 one = 1, layer = 3, zero = 0;
    for (SInt32 id : {1, 2}) {
        VYAtomContainer s = nullptr;
        VYNewAtomContainer(&s);
        const Point at{static_cast<int16_t>(10 * id), static_cast<int16_t>(10 * id)};
        // The layers differ on purpose: sprite 1 gets 3 and sprite 2 gets 0, and the lower number
        // is drawn in front. Where the two 48x32 images overlap, the play test therefore sees a
        // wrong drawing order.
        ASSERT_EQ(SetSpriteData(s, &at, &one, id == 1 ? &layer : &zero, &one, nullptr, nullptr, nullptr), kErrNone);
        ASSERT_EQ(AddSpriteToSample(key, s, id), kErrNone);
        VYDisposeAtomContainer(s);
    }
    // Sprite 1 answers a click with one action (code 1024, one 4-byte parameter).
    {
        // The lookup has to follow the loop, which puts sprite 1 into the key sample, and come
        // before the sample is added to the media, or the stored copy would lack the action.
        const VYAtom sprite = VYFindChildByID(key, kParentAtomIsContainer, FourCC("sprt"), 1, nullptr);
        VYAtom event = 0, action = 0;
        ASSERT_EQ(VYInsertChild(key, sprite, FourCC("evnt"), FourCC("clik"), 0, 0, nullptr, &event), kErrNone);
        ASSERT_EQ(VYInsertChild(key, event, FourCC("actn"), 1, 0, 0, nullptr, &action), kErrNone);
        // Both values are big-endian: 0, 0, 4, 0 is 0x00000400, or 1024. The listing shows the
        // parameter's size of 4, not its value of 9.
        const UInt8 code[4] = {0, 0, 4, 0}, value[4] = {0, 0, 0, 9};
        ASSERT_EQ(VYInsertChild(key, action, FourCC("whic"), 1, 0, 4, code, nullptr), kErrNone);
        ASSERT_EQ(VYInsertChild(key, action, FourCC("parm"), 1, 0, 4, value, nullptr), kErrNone);
    }
    VYAtomContainer moved = nullptr;
    VYNewAtomContainer(&moved);
    // A Point holds the vertical coordinate first, so {50, 70} is 70 across and 50 down, and the
    // listing's matrix ends in "70 50 1".
    const Point far{50, 70};
    // Null pointers leave a property out of the override. Only place and visibility are set here,
    // so sprite 2 keeps image 1 and layer 0 from the key sample.
    ASSERT_EQ(SetSpriteData(moved, &far, &zero, nullptr, nullptr, nullptr, nullptr, nullptr), kErrNone);
    ASSERT_EQ(AddSpriteToSample(over, moved, 2), kErrNone);
    VYDisposeAtomContainer(moved);
    // The key sample goes first because the override only makes sense on top of it. They cover
    // media times 0 to 599 and 600 to 1199.
    ASSERT_EQ(AddSpriteSampleToMedia(media, key, 600, true, nullptr), kErrNone);
    ASSERT_EQ(AddSpriteSampleToMedia(media, over, 600, false, nullptr), kErrNone);
    VYDisposeAtomContainer(key);
    VYDisposeAtomContainer(over);
    DisposeHandle(reinterpret_cast<Handle>(desc));
    ASSERT_EQ(EndMediaEdits(media), kErrNone);
    // The rate 0x10000 is 1.0 in 16.16 fixed point, so the 1200 units of media play at normal
    // speed. The edit must exist before the movie is added to the storage, or the written movie
    // would have an empty track.
    ASSERT_EQ(InsertMediaIntoTrack(track, 0, 0, GetMediaDuration(media), 0x10000), kErrNone);
    ASSERT_EQ(AddMovieToStorage(movie, storage), kErrNone);
    ASSERT_EQ(CloseMovieStorage(storage), kErrNone);
    DisposeMovie(movie);
    DisposeHandle(ref);
}

TEST(SpritesTool, ListsTheSpritesAndImagesAtATime) {
    ScopedTempDir dir;
    const std::string path = dir.Join("sprites.mov");
    WriteSpriteMovie(path);
    struct Case {
        const char* at;
        std::vector<std::string> lines;
    };
    // In a sprite's row the layer and the visible flag stand just before the matrix, whose seventh
    // and eighth numbers are the offset across and down.
    const Case cases[] = {
        {"0",
         {"track 1 at 0: 2 sprites", "1\t1\t1\t3\t1\t1 0 0 0 1 0 10 10 1\t64 0000 0000 0000",
          "2\t2\t1\t0\t1\t1 0 0 0 1 0 20 20 1\t64 0000 0000 0000", "1 images", "1\t1\traw \t48x32\t24\t0\tfirst"}},
        // The override sample moves and hides sprite 2.
        {"600", {"2\t2\t1\t0\t0\t1 0 0 0 1 0 70 50 1\t64 0000 0000 0000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        const ToolRun run = RunVistrel("sprites " + ShellQuoted(path) + " --at " + c.at);
        ASSERT_EQ(run.status, 0) << run.out;
        // Searching with the newline attached pins the end of each row, so an expected line cannot
        // match a longer one that merely starts the same way.
        for (const std::string& line : c.lines) EXPECT_NE(run.out.find(line + "\n"), std::string::npos) << run.out;
    }
}

// ffmpeg's overlays of the same image at the same places, on the track's black, as ARGB frames.
std::string OverlayMD5(const std::string& chain, int inputs) {
    // The cd lets the inputs name a.rgb without a path. The black canvas is input 0, so the images
    // count from 1 in the chain.
    std::string cmd = "cd " + ShellQuoted(std::string(VISTREL_TEST_DATA "/sprites/")) +
                      " && ffmpeg -v error -f lavfi -i 'color=c=black:s=160x120:d=1,format=rgba'";
    // Raw video has no header, so format and size must stand before each -i. The file is opened
    // once per sprite, giving every overlay its own input label.
    for (int i = 0; i < inputs; ++i) cmd += " -f rawvideo -pix_fmt rgb24 -s 48x32 -i a.rgb";
    cmd += " -filter_complex '" + chain + ",format=argb' -frames:v 1 -f rawvideo -pix_fmt argb - | md5sum";
    const ToolRun run = RunCommand(cmd);
    EXPECT_EQ(run.status, 0) << cmd;
    // md5sum prints 32 hex digits and then a file name, which is cut off.
    return run.out.substr(0, 32);
}

TEST(SpritesTool, EventsListTheActionsEachEventAnswers) {
    ScopedTempDir dir;
    const std::string path = dir.Join("sprites.mov");
    WriteSpriteMovie(path);
    const ToolRun run = RunVistrel("sprites " + ShellQuoted(path) + " --events");
    ASSERT_EQ(run.status, 0) << run.out;
    // Comparing from the header row to the end of the output also proves that sprite 2, which has
    // no actions, gets no row.
    const std::string listing = run.out.substr(run.out.find("sprite\tevent"));
    EXPECT_EQ(listing, "sprite\tevent\taction\ttarget\tparameters\n1\tclik\t1024\t-\t4\n");
}

TEST(SpritesTool, PlayDrawsTheSpritesAsFfmpegOverlaysThem) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir dir;
    const std::string path = dir.Join("sprites.mov");
    WriteSpriteMovie(path);
    // Sprite 2 (layer 0) lies in front of sprite 1 (layer 3); from 600 on the override sample hides it.
    const std::string both = OverlayMD5("[0][1]overlay=10:10:format=rgb[t];[t][2]overlay=20:20:format=rgb", 2);
    const std::string first = OverlayMD5("[0][1]overlay=10:10:format=rgb", 1);
    const ToolRun run = RunVistrel("play " + ShellQuoted(path) + " --framemd5");
    ASSERT_EQ(run.status, 0) << run.out;
    std::istringstream lines(run.out);
    std::string line;
    int frames = 0, late = 0;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') continue;
        long pts = 0;
        // The suppressed %*d is not counted, so a result of 1 means that the second field, the
        // time, was read.
        ASSERT_EQ(std::sscanf(line.c_str(), "%*d, %ld", &pts), 1) << line;
        const std::string md5 = line.substr(line.rfind(' ') + 1);
        EXPECT_EQ(md5, pts < 600 ? both : first) << line;
        ++frames;
        late += pts >= 600;
    }
    // Without these two counts, output with no frames, or with none from the override's second,
    // would pass the loop unnoticed.
    EXPECT_GT(frames, 2);
    EXPECT_GT(late, 0);
}

TEST(SpritesTool, RefusesAMovieWithoutASpriteTrack) {
    const ToolRun run = RunVistrel("sprites " + ShellQuoted(std::string(VISTREL_TEST_DATA "/movies/pcm.mov")), true);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("no sprite track"), std::string::npos) << run.out;
}

}  // namespace
