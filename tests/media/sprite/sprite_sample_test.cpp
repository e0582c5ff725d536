// The sprite media handler's samples and sprite world in a movie file written by the sprite builders and
// read back through the generic base: key samples drawn equal ffmpeg's overlays of the same images at the
// same places, plain and zlib-compressed; uncompressed samples used in place; the override formats 2 and 4
// moving forwards and back; run-time values until the next key sample; hostile compressed samples refused
// before anything is allocated; sprites and their property calls; idle delays and time -1; hit testing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/image_description.h"
#include "host/interfaces/datacodec_types.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/media_types.h"
#include "host/interfaces/spritemedia_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_storage.h"
#include "host/movies/movies.h"
#include "host/movies/track_display.h"
#include "media/sprite/sprite_media.h"
#include "media/sprite/sprite_routines.h"
#include "smil/sprites/sprite_builders.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

// Size in pixels of the track, of the destination and of ffmpeg's picture. At four bytes a pixel a
// full frame is 160 x 120 x 4 = 76800 bytes.
constexpr int kW = 160, kH = 120;

// The handler's own state, for checks that the public calls cannot make, such as who owns the key
// container or how deep the world is. The pointer is borrowed from the component instance.
SpriteGlobals* Globals(ComponentInstance h) { return static_cast<SpriteGlobals*>(GetComponentInstanceStorage(h)); }

// Media property atoms hold big-endian bytes whatever the host's order: BE16(16) gives 00 10, and
// BE32 of a -1 cast to unsigned gives FF FF FF FF.
std::vector<uint8_t> BE16(uint16_t v) { return {uint8_t(v >> 8), uint8_t(v)}; }
std::vector<uint8_t> BE32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

// One image of the images script, with its raw description.
struct Image {
    std::vector<uint8_t> bytes;
    ImageDescriptionHandle desc = nullptr;
    ~Image() { DisposeHandle(reinterpret_cast<Handle>(desc)); }
};

// Fatal gtest assertions need a function that returns void, so the image comes back through a
// pointer. A failed ASSERT leaves this function only; the caller goes on.
void LoadRaw(Image* image, const char* name, int width, int height) {
    image->bytes = ReadBinaryFile(TestDataPath(std::string("/sprites/") + name));
    // The pixels are packed, three bytes each with no row padding: a.rgb has 48 x 32 x 3 = 4608
    // bytes, b.rgb 32 x 24 x 3 = 2304. A file of another size would not fit the description built
    // below.
    ASSERT_EQ(image->bytes.size(), size_t(width) * height * 3);
    ImageDescriptionFields f{};
    f.cType = FourCC("raw ");
    f.width = static_cast<int16_t>(width);
    f.height = static_cast<int16_t>(height);
    // 72 dots per inch as a 16.16 fixed-point number.
    f.hRes = f.vRes = 72 << 16;
    f.dataSize = static_cast<int32_t>(image->bytes.size());
    f.frameCount = 1;
    f.depth = 24;
    f.clutID = -1;
    ASSERT_EQ(NewImageDescription(f, &image->desc), kErrNone);
}

// A sprite's values as a sample carries them (absent ones are left out).
struct SpriteValues {
    // The order of the fields matters, because the tests fill them by position: {1, nullptr,
    // nullptr, &layer2} sets the layer alone. The pointers are borrowed and need to last only
    // until AddSprite returns.
    SInt32 id;
    const Point* at = nullptr;
    const SInt16* visible = nullptr;
    const SInt16* layer = nullptr;
    const SInt16* image = nullptr;
};

VYAtomContainer NewSample() {
    // An empty container, used alike for samples, single sprites and the media properties. EXPECT
    // is used because the function returns a value, so a failure is recorded and the handle is
    // still returned.
    VYAtomContainer c = nullptr;
    EXPECT_EQ(VYNewAtomContainer(&c), kErrNone);
    return c;
}

// Builds the sprite in a container of its own, adds that to the sample and disposes it. The sample
// stays with the caller, who passes it on to Add.
void AddSprite(VYAtomContainer sample, const SpriteValues& v) {
    VYAtomContainer sprite = NewSample();
    // A null pointer leaves a value out, while a pointer to 0 stores a 0. Override samples depend
    // on this difference: &kZero for visible hides the sprite, nullptr leaves its visibility
    // alone.
    ASSERT_EQ(SetSpriteData(sprite, v.at, v.visible, v.layer, v.image, nullptr, nullptr, nullptr), kErrNone);
    ASSERT_EQ(AddSpriteToSample(sample, sprite, v.id), kErrNone);
    VYDisposeAtomContainer(sprite);
}

// A sprite track in a movie file of its own; samples are added, then the handler plays them.
class SpriteTrack : public ::testing::Test {
  protected:
    // Tests that loop over cases call TearDown and SetUp themselves, so each case starts with a
    // new movie and destination. The temporary directory is a member and outlives these rounds.
    void SetUp() override {
        ASSERT_EQ(VistrelInitialize(), kErrNone);
        LoadRaw(&a_, "a.rgb", 48, 32);
        LoadRaw(&b_, "b.rgb", 32, 24);
        ASSERT_EQ(VYNewFileURLDataRef(dir_.Join("sprites.mov").c_str(), &ref_), kErrNone);
        // Each round uses the same path, so a file left by the round before has to give way to the
        // new one.
        ASSERT_EQ(CreateMovieStorage(ref_, FourCC("url "), 0, 0, kCreateMovieStorageDeleteCurrent, &storage_, &movie_),
                  kErrNone);
        // A Rect is written top, left, bottom, right, so the height comes before the width.
        const Rect bounds{0, 0, kH, kW};
        // 32-bit ARGB, the byte layout that ffmpeg is asked for, so that Pixels can be compared
        // with its output byte by byte.
        ASSERT_EQ(VYNewGWorld(&destination_, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0), kErrNone);
    }
    void TearDown() override {
        if (storage_) CloseMovieStorage(storage_);
        if (movie_) DisposeMovie(movie_);
        DisposeHandle(ref_);
        DisposeGWorld(destination_);
    }
    // The track and its media, with the media properties (type, big-endian bytes).
    void MakeTrack(const std::vector<std::pair<OSType, std::vector<uint8_t>>>& properties, int w = kW, int h = kH) {
        // Track sizes are 16.16 fixed-point: a width of 160 is passed as 0xA00000.
        track_ = NewMovieTrack(movie_, Long2Fix(w), Long2Fix(h), 0);
        ASSERT_NE(track_, nullptr);
        // The time scale is 600 units a second and the samples last 100 units each, so sample n
        // starts at (n - 1) * 100. The times given to Idle rely on this.
        media_ = NewTrackMedia(track_, kSpriteMediaSubType, 600, ref_, FourCC("url "));
        ASSERT_NE(media_, nullptr);
        VYAtomContainer c = NewSample();
        // Red, green and blue as 16-bit big-endian values: 0x2020, 0x4040, 0x6060. Their high
        // bytes make the 0x204060 that the ffmpeg command uses as its background.
        std::vector<uint8_t> bg = {0x20, 0x20, 0x40, 0x40, 0x60, 0x60};
        ASSERT_EQ(VYInsertChild(c, kParentAtomIsContainer, kSpriteTrackPropertyBackgroundColor, 1, 0, 6, bg.data(),
                                nullptr),
                  kErrNone);
        for (const auto& [type, bytes] : properties)
            ASSERT_EQ(VYInsertChild(c, kParentAtomIsContainer, type, 1, 0, static_cast<int32_t>(bytes.size()),
                                    bytes.data(), nullptr),
                      kErrNone);
        // The properties are in place before the handler first idles, so the format, depth and
        // delay under test apply from the first sample on.
        ASSERT_EQ(SetMediaPropertyAtom(media_, c), kErrNone);
        VYDisposeAtomContainer(c);
        // The edit session stays open on return: samples are added next, and Finish ends it.
        ASSERT_EQ(BeginMediaEdits(media_), kErrNone);
    }
    // A key sample with images a (1) and b (2).
    VYAtomContainer KeyWithImages() {
        // The numbers 1 and 2 are the image indexes that sprites refer to later. Override samples
        // carry no images of their own and use those of their key sample.
        VYAtomContainer s = NewSample();
        EXPECT_EQ(AddCompressedImageToKeyFrameSample(s, a_.desc, static_cast<SInt32>(a_.bytes.size()),
                                                     a_.bytes.data(), 1, nullptr, nullptr),
                  kErrNone);
        EXPECT_EQ(AddCompressedImageToKeyFrameSample(s, b_.desc, static_cast<SInt32>(b_.bytes.size()),
                                                     b_.bytes.data(), 2, nullptr, nullptr),
                  kErrNone);
        return s;
    }
    // Takes over the sample: it is disposed after it has been added, so the caller must not use it
    // again. With key false the sample is an override of the key sample before it.
    void Add(VYAtomContainer sample, bool key, bool compressed = false) {
        if (compressed) {
            ASSERT_EQ(AddCompressedSpriteSampleToMedia(media_, sample, 100, key, kZlibDataCodecSubType, nullptr),
                      kErrNone);
        } else {
            ASSERT_EQ(AddSpriteSampleToMedia(media_, sample, 100, key, nullptr), kErrNone);
        }
        VYDisposeAtomContainer(sample);
    }
    // Raw sample bytes under a description naming the zlib decompressor.
    void AddRawCompressed(const std::vector<uint8_t>& bytes) {
        // Goes round the sprite builders, which would write a matching size word and stream, so
        // that a test can store bytes that do not fit together.
        Handle data = nullptr;
        ASSERT_EQ(PtrToHand(bytes.data(), &data, static_cast<Size>(bytes.size())), kErrNone);
        // A cleared 28-byte description: its own size at offset 0, the codec type at offset 20,
        // and zeros in between and after.
        Handle description = NewHandleClear(28);
        StoreBE32(*description, 28);
        StoreBE32(*description + 20, kZlibDataCodecSubType);
        ASSERT_EQ(AddMediaSample(media_, data, 0, static_cast<UInt32>(bytes.size()), 100, description, 1, 0, nullptr),
                  kErrNone);
        DisposeHandle(description);
        DisposeHandle(data);
    }
    // Call this once after the last sample. The edits end before the media's duration is read, and
    // the handler gets its destination before the first idle. The returned handler belongs to the
    // media, and the tests do not dispose it.
    ComponentInstance Finish() {
        EXPECT_EQ(EndMediaEdits(media_), kErrNone);
        // The whole media goes in at track time 0 and at rate 0x10000, which is 1.0 in 16.16, so
        // track and media times are the same numbers.
        EXPECT_EQ(InsertMediaIntoTrack(track_, 0, 0, GetMediaDuration(media_), 0x10000), kErrNone);
        ComponentInstance h = GetMediaHandler(media_);
        EXPECT_NE(h, nullptr);
        EXPECT_EQ(MediaSetGWorld(h, destination_, nullptr), kErrNone);
        return h;
    }
    // The handler gets a valid place for its out flags even when the test does not want them.
    static VYStatus Idle(ComponentInstance h, TimeValue t, SInt32 flags = 0, SInt32* out = nullptr) {
        SInt32 o = 0;
        const VYStatus err = MediaIdle(h, t, flags, out ? out : &o, nullptr);
        return err;
    }
    // Copies kW * 4 = 640 bytes from each row and steps by the row bytes, so any padding at the
    // row ends stays out. The result is packed like ffmpeg's raw video.
    std::vector<uint8_t> Pixels() const {
        PixMapHandle pm = GetGWorldPixMap(destination_);
        std::vector<uint8_t> out;
        for (int y = 0; y < kH; ++y) {
            const auto* row = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm)) + y * GetPixRowBytes(pm);
            out.insert(out.end(), row, row + kW * 4);
        }
        return out;
    }
    // Takes horizontal first, as the tests and ffmpeg's overlay write positions, while a Point
    // stores vertical first: At(30, 20) becomes {20, 30}.
    static Point At(int h, int v) { return Point{static_cast<int16_t>(v), static_cast<int16_t>(h)}; }
    // The sprite's x position, read from the translation in the third row of its matrix. This is
    // the matrix as set on the sprite, without the image's registration point.
    static int Left(ComponentInstance h, SInt32 id) {
        MatrixRecord m{};
        EXPECT_EQ(SpriteMediaGetSpriteProperty(h, id, kSpriteMatrixProperty, &m), kErrNone);
        return Fix2Long(m.matrix[2][0]);
    }
    static int Layer(ComponentInstance h, SInt32 id) {
        // No test expects -99, so a call that succeeds without writing a value still fails the
        // comparison.
        int32_t v = -99;
        EXPECT_EQ(SpriteMediaGetSpriteProperty(h, id, kSpriteLayerProperty, &v), kErrNone);
        return v;
    }
    static int Visible(ComponentInstance h, SInt32 id) {
        int32_t v = -99;
        EXPECT_EQ(SpriteMediaGetSpriteProperty(h, id, kSpriteVisibleProperty, &v), kErrNone);
        return v;
    }

    // Holds sprites.mov; the movie files of all rounds in one test go here.
    ScopedTempDir dir_;
    Image a_, b_;
    Handle ref_ = nullptr;
    DataHandler storage_ = nullptr;
    Movie movie_ = nullptr;
    Track track_ = nullptr;
    Media media_ = nullptr;
    // The handler draws here after Finish has set it, and Pixels reads it back.
    GWorldPtr destination_ = nullptr;
};

// Variables rather than literals, because SpriteValues takes addresses. The same three serve as
// visibility, layer and image index.
const SInt16 kOne = 1, kTwo = 2, kZero = 0;

TEST_F(SpriteTrack, KeySampleDrawsAsFfmpegOverlaysTheImages) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    // ffmpeg's composition: the background colour, a at (10, 10), b in front at (30, 20) (lower layer).
    const std::string cmd =
        "cd " + ShellQuoted(TestDataPath("/sprites/")) +
        " && ffmpeg -v error -f lavfi -i 'color=c=0x204060:s=160x120:d=1,format=rgba' "
        "-f rawvideo -pix_fmt rgb24 -s 48x32 -i a.rgb -f rawvideo -pix_fmt rgb24 -s 32x24 -i b.rgb "
        "-filter_complex '[0][1]overlay=10:10:format=rgb[t];[t][2]overlay=30:20:format=rgb,format=argb' "
        "-frames:v 1 -f rawvideo -pix_fmt argb -";
    // Image a covers x 10 to 57 and y 10 to 41, b covers x 30 to 61 and y 20 to 43. They overlap,
    // so a wrong drawing order would change the pixels.
    const ToolRun run = RunCommand(cmd);
    ASSERT_EQ(run.status, 0) << cmd;
    const std::vector<uint8_t> reference(run.out.begin(), run.out.end());
    ASSERT_EQ(reference.size(), size_t(kW) * kH * 4);
    // Both kinds of sample are held against one reference, so compression must leave the picture
    // unchanged.
    for (bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "zlib sample" : "plain sample");
        // gtest has already run SetUp once for this test, so that state is released before the
        // round builds its own.
        TearDown();
        SetUp();
        MakeTrack({});
        VYAtomContainer key = KeyWithImages();
        const Point pa = At(10, 10), pb = At(30, 20);
        AddSprite(key, {1, &pa, &kOne, &kOne, &kOne});
        AddSprite(key, {2, &pb, &kOne, &kZero, &kTwo});
        Add(key, true, compressed);
        ComponentInstance h = Finish();
        SInt32 out = 0;
        ASSERT_EQ(Idle(h, 0, 0, &out), kErrNone);
        EXPECT_TRUE(out & kSpriteIdleOutDrew);
        SpriteGlobals* g = Globals(h);
        // A compressed sample has to be expanded into a container that the handler owns; a plain
        // one is borrowed as it is.
        EXPECT_EQ(g->keyContainerOwned, compressed);
        EXPECT_EQ(g->worldDepth, 32);
        EXPECT_TRUE(Pixels() == reference);
        // Uncompressed images are shown from the borrowed sample itself: nothing was copied.
        if (!compressed) {
            Ptr data = nullptr;
            // Entries count from 1, like the sprite indexes of the public calls, so entry 1 is the
            // first sprite.
            ASSERT_EQ(GetSpriteProperty(sprite::Entries(g)[1].sprite, kSpritePropertyImageDataPtr, &data), kErrNone);
            // The image data must lie strictly inside the key container. Its first byte is
            // excluded, since the container does not begin with pixels.
            const Ptr key0 = static_cast<Ptr>(g->keyData);
            EXPECT_TRUE(data > key0 && data < key0 + GetHandleSize(g->keyContainer));
        }
        SInt16 count = 0;
        EXPECT_EQ(SpriteMediaCountSprites(h, &count), kErrNone);
        EXPECT_EQ(count, 2);
        EXPECT_EQ(SpriteMediaCountImages(h, &count), kErrNone);
        EXPECT_EQ(count, 2);
    }
}

// What the handler must report for sprite 1 after an idle at this time.
struct Shown {
    TimeValue time;
    int left, layer, visible;
};

// Samples 1 (key) to 5: sprite 1 starts at x 0, layer 0, visible; 2 sets layer 2, 3 moves it to x 30, 4
// hides it, 5 sets layer 5.
TEST_F(SpriteTrack, OverrideFormatsForwardsAndBack) {
    struct Case {
        int format;
        std::vector<Shown> steps;
    };
    const Case cases[] = {
        // Cumulative: each sample adds to those before it; going back replays from the key.
        {4,
         {{0, 0, 0, 1}, {100, 0, 2, 1}, {200, 30, 2, 1}, {300, 30, 2, 0}, {400, 30, 5, 0}, {200, 30, 2, 1},
          {300, 30, 2, 0}, {0, 0, 0, 1}}},
        // Relative to the key: a value not in the shown sample returns to the key's.
        {2,
         {{0, 0, 0, 1}, {100, 0, 2, 1}, {200, 30, 0, 1}, {300, 0, 0, 0}, {400, 0, 5, 1}, {200, 30, 0, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        TearDown();
        SetUp();
        // The format is the only thing that differs between the two rounds; the five samples are
        // the same. At time 400 format 4 has gathered x 30, layer 5 and hidden, while format 2
        // shows the key plus sample 5 alone: x 0, layer 5, visible.
        MakeTrack({{kSpriteTrackPropertySampleFormat, BE32(static_cast<uint32_t>(c.format))}});
        VYAtomContainer key = KeyWithImages();
        const Point p0 = At(0, 0), p30 = At(30, 0);
        const SInt16 layer2 = 2, layer5 = 5;
        AddSprite(key, {1, &p0, &kOne, &kZero, &kOne});
        Add(key, true);
        // An override sample names the sprite by its ID and holds just the value it changes.
        VYAtomContainer s2 = NewSample();
        AddSprite(s2, {1, nullptr, nullptr, &layer2});
        Add(s2, false);
        VYAtomContainer s3 = NewSample();
        AddSprite(s3, {1, &p30});
        Add(s3, false);
        VYAtomContainer s4 = NewSample();
        AddSprite(s4, {1, nullptr, &kZero});
        Add(s4, false);
        VYAtomContainer s5 = NewSample();
        AddSprite(s5, {1, nullptr, nullptr, &layer5});
        Add(s5, false);
        ComponentInstance h = Finish();
        // The step from 400 back to 200 is the hard one for format 4: layer 5 and the hiding must
        // go, while layer 2 and x 30 must stay.
        for (const Shown& s : c.steps) {
            SCOPED_TRACE(s.time);
            ASSERT_EQ(Idle(h, s.time), kErrNone);
            EXPECT_EQ(Left(h, 1), s.left);
            EXPECT_EQ(Layer(h, 1), s.layer);
            EXPECT_EQ(Visible(h, 1), s.visible);
            SInt32 shown = 0;
            EXPECT_EQ(SpriteMediaGetDisplayedSampleNumber(h, &shown), kErrNone);
            // The number of the override sample itself is reported, not that of its key: time 200
            // gives 200 / 100 + 1 = 3.
            EXPECT_EQ(shown, s.time / 100 + 1);
        }
    }
}

TEST_F(SpriteTrack, RuntimeValuesLastUntilTheNextKeySample) {
    MakeTrack({{kSpriteTrackPropertySampleFormat, BE32(4)}});
    const Point p0 = At(0, 0);
    const SInt16 layer5 = 5, layer9 = 9;
    VYAtomContainer key = KeyWithImages();
    AddSprite(key, {1, &p0, &kOne, &kZero, &kOne});
    Add(key, true);
    VYAtomContainer s2 = NewSample();
    // Sample 2 asks for layer 5 and image 2, and both clash with the values set at run time below.
    AddSprite(s2, {1, nullptr, nullptr, &layer5, &kTwo});
    Add(s2, false);
    VYAtomContainer key2 = KeyWithImages();
    AddSprite(key2, {1, &p0, &kOne, &layer9, &kOne});
    Add(key2, true);
    ComponentInstance h = Finish();
    ASSERT_EQ(Idle(h, 0), kErrNone);
    // Small values travel in the pointer argument itself, so 7 is the layer and not an address.
    // The matrix property, by contrast, takes the address of a matrix.
    ASSERT_EQ(SpriteMediaSetSpriteProperty(h, 1, kSpriteLayerProperty, reinterpret_cast<void*>(7)), kErrNone);
    // Image 1 is what the key sample already shows. Setting it must still count as a run-time
    // value, or sample 2 would switch the sprite to image 2.
    ASSERT_EQ(SpriteMediaSetSpriteProperty(h, 1, kSpriteImageIndexProperty, reinterpret_cast<void*>(1)), kErrNone);
    ASSERT_EQ(Idle(h, 100), kErrNone);
    // The override sample changes layer and image; the values set at run time stay.
    EXPECT_EQ(Layer(h, 1), 7);
    SInt16 image = 0;
    EXPECT_EQ(SpriteMediaGetSpriteProperty(h, 1, kSpriteImageIndexProperty, &image), kErrNone);
    EXPECT_EQ(image, 1);
    // A world torn down and rebuilt from the key sample keeps them too.
    ASSERT_EQ(MediaSetGWorld(h, destination_, nullptr), kErrNone);
    // The time is unchanged, so the rebuild has to replay the key and sample 2 and then put the
    // run-time values back on top.
    ASSERT_EQ(Idle(h, 100), kErrNone);
    EXPECT_EQ(Layer(h, 1), 7);
    // A new key sample discards them.
    ASSERT_EQ(Idle(h, 200), kErrNone);
    EXPECT_EQ(Layer(h, 1), 9);
}

TEST_F(SpriteTrack, HostileCompressedSamplesAreRefusedBeforeAllocating) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // The first four bytes are the expanded size, big-endian. 0x04000001 is one byte over 64 MiB.
    // 0x00100000 claims 1 MiB from four bytes of stream, while deflate expands by little more than
    // a factor of 1000.
    const Case cases[] = {
        {"shorter than its size word", {0x00, 0x10}},
        {"more than 64 MiB", {0x04, 0x00, 0x00, 0x01, 0x78, 0x9c}},
        {"more than zlib makes of its bytes", {0x00, 0x10, 0x00, 0x00, 0x78, 0x9c, 0x03, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        MakeTrack({});
        AddRawCompressed(c.bytes);
        ComponentInstance h = Finish();
        // Starts at -1, so the 0 checked below shows that the flags are written even when the idle
        // fails.
        SInt32 out = -1;
        EXPECT_EQ(Idle(h, 0, 0, &out), kErrBadPublicMovieAtom);
        EXPECT_EQ(out, 0);
        VYStatus status = 0;
        // The error is also kept, so a caller that did not look at the idle's result can still ask
        // for it.
        EXPECT_EQ(MediaGGetStatus(h, &status), kErrNone);
        EXPECT_EQ(status, kErrBadPublicMovieAtom);
        SpriteGlobals* g = Globals(h);
        // A refused sample leaves no trace: no key number, no container and no hold on the sample
        // data.
        EXPECT_EQ(g->keySample, 0);
        EXPECT_EQ(g->keyContainer, nullptr);
        EXPECT_FALSE(g->keyDataHeld);
    }
}

TEST_F(SpriteTrack, KeySamplesReplaceEachOtherAfterTheirSpritesGo) {
    // Two key samples whose images the sprites show in place: each switch disposes the sprites before the
    // key they point into is given back (ASan sees a use of a released chunk otherwise).
    MakeTrack({});
    const Point p0 = At(5, 5), p1 = At(40, 30);
    // Samples 1 and 3 show image a at (5, 5) and sample 2 shows image b at (40, 30), so x tells an
    // odd sample from an even one.
    for (int i = 0; i < 3; ++i) {
        VYAtomContainer key = KeyWithImages();
        AddSprite(key, {1, i % 2 ? &p1 : &p0, &kOne, &kZero, i % 2 ? &kTwo : &kOne});
        Add(key, true);
    }
    ComponentInstance h = Finish();
    // Covers steps forward, steps back and jumps over a sample. Samples 1 and 3 look alike but are
    // separate data, so going between them is a real switch of keys too.
    for (TimeValue t : {0, 100, 200, 0, 200, 100}) {
        SCOPED_TRACE(t);
        ASSERT_EQ(Idle(h, t), kErrNone);
        EXPECT_EQ(Left(h, 1), (t / 100) % 2 ? 40 : 5);
    }
    // Time -1 shows nothing: the sprites go and the samples are given back.
    ASSERT_EQ(Idle(h, -1), kErrNone);
    // Starts at -1 so that the 0 has to come from the call.
    SInt16 count = -1;
    EXPECT_EQ(SpriteMediaCountSprites(h, &count), kErrNone);
    EXPECT_EQ(count, 0);
    SpriteGlobals* g = Globals(h);
    EXPECT_FALSE(g->keyDataHeld);
    EXPECT_EQ(g->displayedSample, 0);
    EXPECT_EQ(g->keyTime, -1);
}

TEST_F(SpriteTrack, SpriteCallsCreateFindAndDispose) {
    MakeTrack({});
    VYAtomContainer key = KeyWithImages();
    const Point p = At(10, 10);
    // The gap at ID 3 separates IDs from indexes: sprite 4 is at index 3.
    for (SInt32 id : {1, 2, 4}) AddSprite(key, {id, &p, &kOne, &kZero, &kOne});
    Add(key, true);
    ComponentInstance h = Finish();
    ASSERT_EQ(Idle(h, 0), kErrNone);

    // A run-time description: big-endian, packed.
    auto description = [](SInt32 id, SInt16 image, int left) {
        // The ID is at offset 4, the image index at 8, and the nine matrix values fill offsets 10
        // to 45. With no padding the matrix starts off a four-byte boundary, so the bytes are
        // stored one field at a time.
        std::vector<uint8_t> d(64, 0);
        StoreBE32(d.data() + 4, static_cast<UInt32>(id));
        StoreBE16(d.data() + 8, static_cast<UInt16>(image));
        MatrixRecord m;
        SetIdentityMatrix(&m);
        TranslateMatrix(&m, Long2Fix(left), 0);
        // Row by row: i = 6 is matrix[2][0], the x translation, and goes to offset 34.
        for (int i = 0; i < 9; ++i) StoreBE32(d.data() + 10 + 4 * i, static_cast<UInt32>(m.matrix[i / 3][i % 3]));
        StoreBE16(d.data() + 46, 1);
        return d;
    };
    SInt32 id = 0;
    // Sprites 1, 2 and 4 (count 3): the smallest free ID above the count is 5.
    ASSERT_EQ(SpriteMediaNewSprite(h, description(0, 1, 20).data(), &id), kErrNone);
    EXPECT_EQ(id, 5);
    EXPECT_EQ(SpriteMediaNewSprite(h, description(2, 1, 20).data(), &id), kErrSpriteIDInUse);
    // An image index past the table makes a sprite without an image.
    ASSERT_EQ(SpriteMediaNewSprite(h, description(9, 40, 0).data(), &id), kErrNone);
    EXPECT_EQ(id, 9);
    ImageDescriptionHandle shown = nullptr;
    EXPECT_EQ(SpriteMediaGetSpriteProperty(h, 9, kSpriteImageDescriptionProperty, &shown), kErrNone);
    EXPECT_EQ(shown, nullptr);

    struct Lookup {
        SInt16 index;
        SInt32 id;
    };
    SInt16 count = 0;
    EXPECT_EQ(SpriteMediaCountSprites(h, &count), kErrNone);
    EXPECT_EQ(count, 5);
    // Disposing index 2 moves the later ones down; their IDs stay.
    ASSERT_EQ(SpriteMediaDisposeSprite(h, 2), kErrNone);
    EXPECT_EQ(SpriteMediaDisposeSprite(h, 2), kErrInvalidSprite);
    for (const Lookup& l : {Lookup{1, 1}, Lookup{2, 4}, Lookup{3, 5}, Lookup{4, 9}}) {
        SInt32 got = 0;
        EXPECT_EQ(SpriteMediaSpriteIndexToID(h, l.index, &got), kErrNone);
        EXPECT_EQ(got, l.id);
        SInt16 index = 0;
        EXPECT_EQ(SpriteMediaSpriteIDToIndex(h, l.id, &index), kErrNone);
        EXPECT_EQ(index, l.index);
    }
    // Starts at 7 to show that a failed lookup sets the index to 0.
    SInt16 index = 7;
    EXPECT_EQ(SpriteMediaSpriteIDToIndex(h, 2, &index), kErrInvalidSpriteID);
    EXPECT_EQ(index, 0);
    SInt32 got = 0;
    // Four sprites are left, so index 5 is past the end. A bad index gives kErrParam, an unknown
    // ID kErrInvalidSpriteID.
    EXPECT_EQ(SpriteMediaSpriteIndexToID(h, 5, &got), kErrParam);
    EXPECT_EQ(SpriteMediaGetSpriteProperty(h, 2, kSpriteLayerProperty, &got), kErrInvalidSpriteID);
    EXPECT_EQ(SpriteMediaSetSpriteProperty(h, 1, kSpriteImageDataSizeProperty, nullptr), kErrParam);

    // The matrix read back is the one set, not the composed one (the image has a registration point of 0).
    MatrixRecord m;
    SetIdentityMatrix(&m);
    // Scaling comes before the translation, so the offset (3, 4) is not doubled.
    ScaleMatrix(&m, Long2Fix(2), Long2Fix(2), 0, 0);
    TranslateMatrix(&m, Long2Fix(3), Long2Fix(4));
    ASSERT_EQ(SpriteMediaSetSpriteProperty(h, 1, kSpriteMatrixProperty, &m), kErrNone);
    MatrixRecord back{};
    ASSERT_EQ(SpriteMediaGetSpriteProperty(h, 1, kSpriteMatrixProperty, &back), kErrNone);
    EXPECT_TRUE(EqualMatrix(&m, &back));

    // Run-time sprites come back when the world is rebuilt; a disposed sample sprite comes back from the key.
    ASSERT_EQ(MediaSetGWorld(h, destination_, nullptr), kErrNone);
    ASSERT_EQ(Idle(h, 0), kErrNone);
    EXPECT_EQ(SpriteMediaCountSprites(h, &count), kErrNone);
    // The key brings back 1, 2 and 4, and the run-time sprites 5 and 9 follow. That puts sprite 5
    // at index 4 again, after having been at 3.
    EXPECT_EQ(count, 5);
    EXPECT_EQ(SpriteMediaSpriteIDToIndex(h, 5, &index), kErrNone);
    EXPECT_EQ(index, 4);
}

TEST_F(SpriteTrack, ImagesOfOneGroupShareTheDescription) {
    // Images 1 and 3 look alike (codec, size, depth) and share group 1; image 2 is of another size. Image 3
    // has a registration point of (4, 2): the sprite moves so that the point sits at its origin.
    MakeTrack({});
    VYAtomContainer key = KeyWithImages();
    const FixedPoint registration{Long2Fix(4), Long2Fix(2)};
    // The same pixels and description as image 1, stored once more as image 3, so the two differ
    // only in the registration point.
    ASSERT_EQ(AddCompressedImageToKeyFrameSample(key, a_.desc, static_cast<SInt32>(a_.bytes.size()), a_.bytes.data(),
                                                 3, &registration, nullptr),
              kErrNone);
    // The images sit in the 'imct' atom inside the 'dflt' atom, and the group IDs have to be set
    // under that parent.
    const VYAtom images = VYFindChildByIndex(
        key, VYFindChildByIndex(key, kParentAtomIsContainer, FourCC("dflt"), 1, nullptr), FourCC("imct"), 1, nullptr);
    ASSERT_EQ(SetImageGroupID(key, images, 1, 1), kErrNone);
    ASSERT_EQ(SetImageGroupID(key, images, 3, 1), kErrNone);
    const Point p = At(20, 20);
    AddSprite(key, {1, &p, &kOne, &kZero, &kOne});
    Add(key, true);
    ComponentInstance h = Finish();
    ASSERT_EQ(Idle(h, 0), kErrNone);
    // Returns the handle itself, so the tests below check whether it is the same description and
    // not just an equal one.
    auto shown = [&] {
        ImageDescriptionHandle d = nullptr;
        EXPECT_EQ(SpriteMediaGetSpriteProperty(h, 1, kSpriteImageDescriptionProperty, &d), kErrNone);
        return d;
    };
    // Reads the matrix from the sprite in the sprite world, where the registration point has been
    // applied. Left asks the media handler and gets the matrix without it.
    auto placed = [&] {
        MatrixRecord m{};
        EXPECT_EQ(GetSpriteProperty(sprite::Entries(Globals(h))[1].sprite, kSpritePropertyMatrix, &m), kErrNone);
        return std::pair<int, int>{Fix2Long(m.matrix[2][0]), Fix2Long(m.matrix[2][1])};
    };
    const ImageDescriptionHandle first = shown();
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(SpriteMediaSetSpriteProperty(h, 1, kSpriteImageIndexProperty, reinterpret_cast<void*>(3)), kErrNone);
    EXPECT_EQ(shown(), first);  // kept: the same group, alike
    // The registration point is taken off the position: 20 - 4 = 16 and 20 - 2 = 18.
    EXPECT_EQ(placed(), (std::pair<int, int>{16, 18}));
    // Its own matrix reads back as set.
    EXPECT_EQ(Left(h, 1), 20);
    ASSERT_EQ(SpriteMediaSetSpriteProperty(h, 1, kSpriteImageIndexProperty, reinterpret_cast<void*>(2)), kErrNone);
    EXPECT_NE(shown(), first);  // another group
    // Image 2 has no registration point, so the sprite is back at its own position with nothing
    // left of the earlier offset.
    EXPECT_EQ(placed(), (std::pair<int, int>{20, 20}));
    SInt32 group = -1;
    EXPECT_EQ(SpriteMediaGetIndImageProperty(h, 3, 1001, &group), kErrNone);
    EXPECT_EQ(group, 1);
    FixedPoint point{};
    EXPECT_EQ(SpriteMediaGetIndImageProperty(h, 3, 1000, &point), kErrNone);
    EXPECT_EQ(point.x, Long2Fix(4));
    // The key holds three images, so index 4 is out of range.
    EXPECT_EQ(SpriteMediaGetIndImageProperty(h, 4, 1000, &point), kErrParam);
}

TEST_F(SpriteTrack, HitTestingFollowsTheModeAndTheTrackProperty) {
    MakeTrack({});
    VYAtomContainer key = KeyWithImages();
    const Point pa = At(10, 10), pb = At(30, 20);
    AddSprite(key, {1, &pa, &kOne, &kOne, &kOne});
    AddSprite(key, {2, &pb, &kOne, &kZero, &kTwo});
    Add(key, true);
    ComponentInstance h = Finish();
    ASSERT_EQ(Idle(h, 0), kErrNone);
    struct Probe {
        int h, v;
        SInt32 id;
    };
    // (15, 15) lies in a alone, (35, 25) in both images with b in front, and (100, 100) on the
    // background, where the calls succeed and report 0.
    for (const Probe& p : {Probe{15, 15, 1}, Probe{35, 25, 2}, Probe{100, 100, 0}}) {
        SCOPED_TRACE(p.h);
        SInt32 id = -1;
        EXPECT_EQ(SpriteMediaHitTestAllSprites(h, 1, At(p.h, p.v), &id), kErrNone);
        EXPECT_EQ(id, p.id);
        SInt16 id16 = -1;
        EXPECT_EQ(SpriteMediaHitTestSprites(h, 1, At(p.h, p.v), &id16), kErrNone);
        EXPECT_EQ(id16, p.id);
        RefConType refCon = 99;
        EXPECT_EQ(MediaHitTestForTargetRefCon(h, 1, At(p.h, p.v), &refCon), kErrNone);
        EXPECT_EQ(refCon, static_cast<RefConType>(p.id));
    }
    Boolean hit = false;
    // Sprite 1 lies under (35, 25) behind sprite 2: alone it is hit, in the world it is not.
    EXPECT_EQ(MediaHitTestTargetRefCon(h, 1, 1, At(35, 25), &hit), kErrNone);
    EXPECT_TRUE(hit);
    EXPECT_EQ(SpriteMediaHitTestOneSprite(h, 1, 1, At(35, 25), &hit), kErrNone);
    EXPECT_FALSE(hit);
    EXPECT_EQ(SpriteMediaHitTestOneSprite(h, 0, 1, At(35, 25), &hit), kErrParam);
    EXPECT_EQ(SpriteMediaHitTestAllSprites(h, 1, At(15, 15), nullptr), kErrParam);
    // 'Trck' 108 = 2 turns hit testing off.
    ASSERT_EQ(SpriteMediaSetSpriteProperty(h, kSpriteTrackTarget, kSpriteTrackHitTestModeProperty,
                                           reinterpret_cast<void*>(2)),
              kErrNone);
    SInt16 mode = 0;
    EXPECT_EQ(SpriteMediaGetSpriteProperty(h, kSpriteTrackTarget, kSpriteTrackHitTestModeProperty, &mode), kErrNone);
    EXPECT_EQ(mode, 2);
    SInt32 id = -1;
    // The same point found sprite 1 before the mode changed. With hit testing off the call still
    // succeeds and reports no sprite.
    EXPECT_EQ(SpriteMediaHitTestAllSprites(h, 1, At(15, 15), &id), kErrNone);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(SpriteMediaHitTestOneSprite(h, 1, 1, At(15, 15), &hit), kErrNone);
    EXPECT_FALSE(hit);
    EXPECT_EQ(SpriteMediaSetSpriteProperty(h, kSpriteTrackTarget, 107, nullptr), kErrParam);
}

TEST_F(SpriteTrack, IdleDelaysFollowTheIdleEventFrequency) {
    struct Case {
        SInt32 frequency;  // ticks; -1 none
        SInt32 delay;      // milliseconds
    };
    // 60 ticks give 1020 ms, which is 17 ms a tick: 1000 / 60 = 16.67, rounded up. The delays for
    // 0 and -1 do not follow from that product and are cases of their own.
    for (const Case& c : {Case{-1, 100}, Case{0, 8}, Case{60, 1020}}) {
        SCOPED_TRACE(c.frequency);
        TearDown();
        SetUp();
        MakeTrack({{kSpriteTrackPropertyQTIdleEventsFrequency, BE32(static_cast<uint32_t>(c.frequency))}});
        VYAtomContainer key = KeyWithImages();
        const Point p = At(0, 0);
        AddSprite(key, {1, &p, &kOne, &kZero, &kOne});
        Add(key, true);
        ComponentInstance h = Finish();
        // Drawing is skipped, so the world still has something to draw when the next idle asks.
        ASSERT_EQ(Idle(h, 0, kSpriteIdleSkipDraw), kErrNone);
        EXPECT_EQ(Globals(h)->nextIdleDelay, c.delay);
        // A world waiting to draw wants time at once.
        SInt32 out = 0;
        // Same time and same sample: what is left to draw comes from the skipped idle.
        ASSERT_EQ(Idle(h, 0, kSpriteIdlePreflight, &out), kErrNone);
        EXPECT_TRUE(out & kSpriteIdleOutNeedsDraw);
        EXPECT_EQ(Globals(h)->nextIdleDelay, 0);
    }
}

TEST_F(SpriteTrack, WorldDepthAndSize) {
    // Each case gives the track's size and properties, then the depth and bounds the offscreen
    // world must end up with.
    struct Case {
        const char* what;
        int w, h;
        std::vector<std::pair<OSType, std::vector<uint8_t>>> properties;
        SInt32 trackMode;  // set after the first idle; 0 none
        SInt16 depth;      // the world's depth after it
        Rect bounds;
    };
    const Case cases[] = {
        {"automatic: the device's depth", kW, kH, {}, 0, 32, {0, 0, kH, kW}},
        {"8 with policy 0 counts as automatic", kW, kH, {{kSpriteTrackPropertyOffscreenBitDepth, BE16(8)}}, 0, 32,
         {0, 0, kH, kW}},
        {"16 asked for", kW, kH, {{kSpriteTrackPropertyOffscreenBitDepth, BE16(16)}}, 0, 16, {0, 0, kH, kW}},
        {"an alpha mode on 16 bits, policy 0: rebuilt at 32", kW, kH,
         {{kSpriteTrackPropertyOffscreenBitDepth, BE16(16)}}, 256, 32, {0, 0, kH, kW}},
        {"an alpha mode on 16 bits, policy 1: stays", kW, kH,
         {{kSpriteTrackPropertyOffscreenBitDepth, BE16(16)}, {kSpriteTrackPropertyDepthPolicy, BE16(1)}}, 256, 16,
         {0, 0, kH, kW}},
        {"a 0 x 0 track: 1 x 1", 0, 0, {}, 0, 32, {0, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        MakeTrack(c.properties, c.w, c.h);
        VYAtomContainer key = KeyWithImages();
        const Point p = At(0, 0);
        AddSprite(key, {1, &p, &kOne, &kZero, &kOne});
        Add(key, true);
        ComponentInstance h = Finish();
        // Sets the handler's own size to 0 x 0 as well. The world must still get one pixel each
        // way, so that it has a valid offscreen.
        if (c.w == 0) {
            ASSERT_EQ(MediaSetDimensions(h, 0, 0), kErrNone);
        }
        ASSERT_EQ(Idle(h, 0), kErrNone);
        // The mode is set when a world already exists, so the case tests a change of depth and not
        // the first choice. No idle follows, so the depth must be right as soon as the call
        // returns.
        if (c.trackMode) {
            const RGBColor white{0xFFFF, 0xFFFF, 0xFFFF};
            ASSERT_EQ(MediaSetGraphicsMode(h, c.trackMode, &white), kErrNone);
        }
        SpriteGlobals* g = Globals(h);
        EXPECT_EQ(g->worldDepth, c.depth);
        ASSERT_NE(g->offscreen, nullptr);
        Rect r;
        // The bounds start at 0, 0, so bottom and right are the height and width of the world.
        GetPortBounds(g->offscreen, &r);
        EXPECT_EQ(r.bottom, c.bounds.bottom);
        EXPECT_EQ(r.right, c.bounds.right);
    }
}

}  // namespace
