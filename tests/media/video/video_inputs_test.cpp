// What the video handlers feed their sequences besides frames: override codec parameters, the
// inputs of an effect track (untimed and queued image frames, matrix, clip and graphics mode, as
// another track's handler sends them), hostile sizes and damaged regions among them, and the
// source rectangle of the clean aperture mode. What a codec sees is read from the test codecs'
// log of every band they decoded.
#include <array>

#include "host/atoms/atom_container.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/generic_glue.h"
#include "host/movies/track_display.h"
#include "tests/media/video/video_sequence_fixture.h"

namespace {

using vistrel::test::Atom;
using vistrel::test::HandleOf;
using vistrel::test::kTestCopierSubType;
using vistrel::test::kTestLatencySubType;
using vistrel::test::TestCodecs;
using vistrel::test::TestSourceSeen;

constexpr OSType kMatrixInput = 1, kClipInput = 2, kModeInput = 5, kImageInput = FourCC("vide");

// An input map: input i of each type given (IDs from 1), image inputs with source type 'srcA'.
VYAtomContainer InputMap(const std::vector<OSType>& types) {
    VYAtomContainer map = nullptr;
    EXPECT_EQ(kErrNone, VYNewAtomContainer(&map));
    for (size_t k = 0; k < types.size(); ++k) {
        VYAtom input = 0;
        EXPECT_EQ(kErrNone, VYInsertChild(map, kParentAtomIsContainer, kTrackModifierInput,
                                       static_cast<VYAtomID>(k + 1), 0, 0, nullptr, &input));
        UInt8 type[4], source[4];
        StoreBE32(type, types[k]);
        StoreBE32(source, FourCC("srcA"));
        EXPECT_EQ(kErrNone, VYInsertChild(map, input, kTrackModifierType, 1, 0, 4, type, nullptr));
        if (types[k] == kImageInput) {
            EXPECT_EQ(kErrNone, VYInsertChild(map, input, FourCC("dtst"), 1, 0, 4, source, nullptr));
        }
    }
    return map;
}

struct Completions {
    std::vector<std::pair<VYStatus, SInt16>> calls;
    static void Proc(VYStatus status, SInt16 flags, RefConType refCon) {
        reinterpret_cast<Completions*>(refCon)->calls.push_back({status, flags});
    }
    MediaSourceDataCompletion record() { return {Proc, reinterpret_cast<RefConType>(this)}; }
};

class VideoInputsTest : public VideoSequenceTest {
  protected:
    void TearDown() override {
        DisposeMovies();
        if (map_) VYDisposeAtomContainer(map_);
        VideoSequenceTest::TearDown();
    }
    // A track on the first handler with the inputs given and its first sequence begun, drawing into
    // an 8 x 8 world.
    void MakeEffectTrack(const std::vector<std::vector<uint8_t>>& descs, const std::vector<OSType>& inputs) {
        std::vector<int> plan;
        for (size_t k = 1; k <= descs.size(); ++k)
            plan.push_back(static_cast<int>(k));
        g_ = MakeTrack<Video1Globals>(descs, plan);
        ASSERT_NE(nullptr, g_);
        ASSERT_EQ(kErrNone, MediaGWorldChanged(mh_, world_.world, nullptr));
        if (!inputs.empty()) {
            map_ = InputMap(inputs);
            ASSERT_EQ(kErrNone, MediaTrackInputMapChanged(mh_, map_));
        }
        ASSERT_EQ(kErrNone, Begin(g_, 1));
    }
    // Decodes a frame through `seq` (with a display time in movie units when `time` >= 0) and
    // returns the sources its codec saw.
    std::vector<TestSourceSeen> Decode(ImageSequence seq, TimeValue time = -1) {
        TestCodecs().Clear();
        std::vector<uint8_t> frame = TestFrame(0);
        ICMFrameTimeRecord when{};
        when.value = time;
        when.scale = GetMovieTimeScale(movie_);
        when.base = GetMovieTimeBase(movie_);
        when.recordSize = kVYFrameTimeRecordBytes;
        EXPECT_EQ(kErrNone, DecompressSequenceFrameWhen(seq, reinterpret_cast<Ptr>(frame.data()), kFrameBytes, 0,
                                                     nullptr, nullptr, time >= 0 ? &when : nullptr));
        const auto bands = TestCodecs().Bands();
        return bands.empty() ? std::vector<TestSourceSeen>{} : bands.back().sources;
    }
    static std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

    vistrel::test::PixelWorld world_{k32ARGBPixelFormat, kFrameSide, kFrameSide, 4 * kFrameSide};
    VYAtomContainer map_ = nullptr;
    Video1Globals* g_ = nullptr;
};

// ---- Codec parameters ----

TEST_F(VideoInputsTest, OverrideParametersReachTheSequencesOfTheirCodecType) {
    struct Case {
        const char* what;
        OSType codecType;
        bool copier, latency;  // which sequences get the 'parm' source
    };
    const Case cases[] = {
        {"every codec", 0, true, true},
        {"the latency codec only", kTestLatencySubType, false, true},
        {"a codec with no sequence", FourCC("none"), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(
            MakeEffectTrack({TestDescription(kTestCopierSubType), TestDescription(kTestLatencySubType)}, {}));
        g_->allowMultipleSequences = true;
        ASSERT_EQ(kErrNone, Begin(g_, 2));
        const ImageSequence copier = video::SequenceEntryAt(g_, 1)->sequence;
        const ImageSequence latency = video::SequenceEntryAt(g_, 2)->sequence;
        ASSERT_NE(copier, latency);

        std::string bytes = "ab";
        ASSERT_EQ(kErrNone, VideoMediaSetCodecParameter(mh_, c.codecType, FourCC("parA"), 1, bytes.data(), 2));
        bytes = "xyz";  // the handler keeps its own copy
        const auto parm = [](const std::vector<TestSourceSeen>& seen) {
            for (const TestSourceSeen& s : seen)
                if (s.sourceType == FourCC("parm") &&
                    s.sourceInputNumber == static_cast<int32_t>(FourCC("parA")))
                    return std::string(s.bytes.begin(), s.bytes.end());
            return std::string("(none)");
        };
        EXPECT_EQ(parm(Decode(copier)), c.copier ? "ab" : "(none)");
        EXPECT_EQ(parm(Decode(latency)), c.latency ? "ab" : "(none)");

        // Set again, longer: the stored copy grows and every source has the new bytes.
        ASSERT_EQ(kErrNone, VideoMediaSetCodecParameter(mh_, c.codecType, FourCC("parA"), 2, bytes.data(), 3));
        EXPECT_EQ(parm(Decode(copier)), c.copier ? "xyz" : "(none)");
        EXPECT_EQ(parm(Decode(latency)), c.latency ? "xyz" : "(none)");
        Handle out = NewHandle(0);
        ASSERT_EQ(kErrNone, VideoMediaGetCodecParameter(mh_, c.codecType, FourCC("parA"), out));
        EXPECT_EQ(std::string(*out, static_cast<size_t>(GetHandleSize(out))), "xyz");

        // A sequence begun later gets it too.
        video::DisposeSequence(g_, latency);
        ASSERT_EQ(kErrNone, Begin(g_, 2));
        EXPECT_EQ(parm(Decode(g_->sequence)), c.latency ? "xyz" : "(none)");

        // Without data it goes: from the sources, and the handler answers -1 for it.
        ASSERT_EQ(kErrNone, VideoMediaSetCodecParameter(mh_, c.codecType, FourCC("parA"), 3, nullptr, 0));
        EXPECT_EQ(parm(Decode(copier)), "(none)");
        EXPECT_EQ(-1, VideoMediaGetCodecParameter(mh_, c.codecType, FourCC("parA"), out));
        EXPECT_EQ(kErrNilHandle, VideoMediaGetCodecParameter(mh_, c.codecType, FourCC("parA"), nullptr));
        // Removing what is not there does nothing.
        EXPECT_EQ(kErrNone, VideoMediaSetCodecParameter(mh_, c.codecType, FourCC("parB"), 1, nullptr, 0));
        EXPECT_EQ(g_->overrideParamCount, 0);
        DisposeHandle(out);
        DisposeMovies();
    }
}

// ---- Image inputs ----

TEST_F(VideoInputsTest, UntimedImageDataIsCopiedUnlessACompletionHoldsTheCallersBuffer) {
    ASSERT_NO_FATAL_FAILURE(MakeEffectTrack({TestDescription(kTestCopierSubType)}, {kImageInput}));
    Handle desc = HandleOf(TestDescription(kTestCopierSubType, "input"));
    const auto input = [](const std::vector<TestSourceSeen>& seen) {
        for (const TestSourceSeen& s : seen)
            if (s.sourceType == FourCC("srcA")) return std::string(s.bytes.begin(), s.bytes.end());
        return std::string("(none)");
    };

    // Without a completion: the caller may change its buffer at once.
    std::string buffer = "first";
    ASSERT_EQ(kErrNone, MediaSetNonPrimarySourceData(mh_, 1, 1, desc, buffer.data(), 5, nullptr, nullptr, 0));
    buffer = "FIRST";
    EXPECT_EQ(input(Decode(g_->sequence)), "first");

    // With one: the caller's bytes are read until the next data, when the completion comes.
    Completions done;
    const MediaSourceDataCompletion record = done.record();
    std::string held = "held!";
    ASSERT_EQ(kErrNone, MediaSetNonPrimarySourceData(mh_, 1, 1, desc, held.data(), 5, &record, nullptr, 0));
    held = "HELD!";
    EXPECT_EQ(input(Decode(g_->sequence)), "HELD!");
    EXPECT_TRUE(done.calls.empty());
    std::string next = "next.";
    ASSERT_EQ(kErrNone, MediaSetNonPrimarySourceData(mh_, 1, 1, desc, next.data(), 5, nullptr, nullptr, 0));
    ASSERT_EQ(done.calls.size(), 1u);
    EXPECT_EQ(done.calls[0], (std::pair<VYStatus, SInt16>{kErrNone, 0x3}));

    // No data (-1): the sources hold none.
    ASSERT_EQ(kErrNone, MediaSetNonPrimarySourceData(mh_, 1, 1, desc, reinterpret_cast<void*>(-1), 0, nullptr,
                                                  nullptr, 0));
    EXPECT_EQ(input(Decode(g_->sequence)), "");
    DisposeHandle(desc);
}

TEST_F(VideoInputsTest, TimedFramesQueueUpToThirtyAndGoBackWithTheirCompletion) {
    ASSERT_NO_FATAL_FAILURE(
        MakeEffectTrack({TestDescription(kTestCopierSubType)}, {kImageInput, kMatrixInput}));
    Handle desc = HandleOf(TestDescription(kTestCopierSubType, "input"));
    const VYTimeScale scale = GetMovieTimeScale(movie_);
    Completions done;
    const MediaSourceDataCompletion record = done.record();
    std::vector<std::array<char, 4>> frames(31);
    for (size_t k = 0; k < frames.size(); ++k) {
        frames[k] = {'f', static_cast<char>('A' + k), 0, 0};
        ICMFrameTimeRecord when{};
        when.value = static_cast<TimeValue64>(k) * 100;
        when.scale = scale;
        when.duration = 100;
        const VYStatus expected = k < 30 ? kErrNone : kErrCodecCantQueue;
        EXPECT_EQ(expected, MediaQueueNonPrimarySourceData(mh_, 1, 1, desc, frames[k].data(), 2, &record,
                                                           &when, nullptr, 0))
            << k;
    }
    // The codec sees the frame whose time covers the one it decodes.
    const auto input = [](const std::vector<TestSourceSeen>& seen) {
        for (const TestSourceSeen& s : seen)
            if (s.sourceType == FourCC("srcA")) return std::string(s.bytes.begin(), s.bytes.end());
        return std::string("(none)");
    };
    EXPECT_EQ(input(Decode(g_->sequence, 250)), "fC");
    EXPECT_EQ(input(Decode(g_->sequence, 0)), "fA");
    EXPECT_TRUE(done.calls.empty());

    // Frames wholly before time 1000 (ten of them) go back with status 0, the rest with the flush's -1.
    video::EmptyInputsSafeDuration(g_, 1000, 0);
    ASSERT_EQ(done.calls.size(), 10u);
    for (const auto& c : done.calls)
        EXPECT_EQ(c, (std::pair<VYStatus, SInt16>{kErrNone, 0x3}));
    // A safety of a second (`scale` movie units) keeps the frames that end within it.
    video::EmptyInputsSafeDuration(g_, 2500, 1000);
    size_t past = 0;
    for (TimeValue t = 0; t < 3000; t += 100)
        if (t + 100 + scale <= 2500) ++past;
    EXPECT_EQ(done.calls.size(), past);
    ASSERT_EQ(kErrNone, MediaFlushNonPrimarySourceData(mh_, 1));
    ASSERT_EQ(done.calls.size(), 30u);
    for (size_t k = past; k < 30; ++k)
        EXPECT_EQ(done.calls[k], (std::pair<VYStatus, SInt16>{-1, 0x3}));
    // The source stays, holding nothing.
    EXPECT_EQ(input(Decode(g_->sequence, 0)), "");
    // The records are free again; other inputs take no queued frames.
    ICMFrameTimeRecord when{};
    when.scale = scale;
    EXPECT_EQ(kErrNone, MediaQueueNonPrimarySourceData(mh_, 1, 1, desc, frames[0].data(), 2, nullptr, &when,
                                                    nullptr, 0));
    EXPECT_EQ(kErrBadComponentSelector, MediaQueueNonPrimarySourceData(mh_, 2, 1, desc, frames[0].data(), 2,
                                                                       nullptr, &when, nullptr, 0));
    EXPECT_EQ(kErrParam, MediaQueueNonPrimarySourceData(mh_, 1, 1, desc, frames[0].data(), 2, nullptr,
                                                        nullptr, nullptr, 0));
    EXPECT_EQ(kErrNone, MediaFlushNonPrimarySourceData(mh_, 9));
    DisposeHandle(desc);
}

// ---- Matrix, clip and graphics-mode inputs ----

TEST_F(VideoInputsTest, GraphicsModeInputsReportCompositingWhenTheTrackTurnsTransparentOrOpaque) {
    ASSERT_NO_FATAL_FAILURE(MakeEffectTrack({TestDescription(kTestCopierSubType)}, {kModeInput}));
    struct Case {
        const char* what;
        SInt32 mode;  // -1: no data
        bool compositingChanged;
    };
    const Case cases[] = {
        {"blend makes it transparent", 0x20, true}, {"another transparent mode", 0x24, false},
        {"copy makes it opaque again", 0, true},    {"dither copy stays opaque", 0x40, false},
        {"transparent again", 0x20, true},          {"no data: back to the track's own", -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const UInt32 seed = VYGetTrackCompositingSeed(track_);
        std::array<UInt8, 10> data{};
        std::memcpy(data.data(), &c.mode, 4);
        ASSERT_EQ(kErrNone, MediaSetNonPrimarySourceData(mh_, 1, 0, nullptr, c.mode < 0 ? nullptr : data.data(),
                                                      10, nullptr, nullptr, 0));
        EXPECT_EQ(VYGetTrackCompositingSeed(track_) != seed, c.compositingChanged);
        EXPECT_EQ(g_->hasNonPrimaryMode != 0, c.mode >= 0);
    }
}

TEST_F(VideoInputsTest, HostileSizesAndDamagedRegionsAreRefusedWithoutReadingPastThem) {
    ASSERT_NO_FATAL_FAILURE(
        MakeEffectTrack({TestDescription(kTestCopierSubType)}, {kMatrixInput, kClipInput, kModeInput}));
    // A rectangle region (0, 0)-(4, 4), then damaged forms of it.
    auto region = [](uint32_t sizeWord, std::vector<uint8_t> bands = {}) {
        std::vector<uint8_t> r(12);
        StoreBE32(r.data(), sizeWord);
        StoreBE16(r.data() + 8, 4);
        StoreBE16(r.data() + 10, 4);
        r.insert(r.end(), bands.begin(), bands.end());
        return r;
    };
    struct Case {
        const char* what;
        SInt32 input;
        std::vector<uint8_t> data;
        VYStatus status;
    };
    MatrixRecord identity{};
    SetIdentityMatrix(&identity);
    std::vector<uint8_t> matrix(36);
    std::memcpy(matrix.data(), &identity, 36);
    const Case cases[] = {
        {"matrix of 35 bytes", 1, std::vector<uint8_t>(matrix.begin(), matrix.end() - 1), kErrParam},
        {"matrix", 1, matrix, kErrNone},
        {"graphics mode of 9 bytes", 3, std::vector<uint8_t>(9), kErrParam},
        {"region whose size word passes its bytes", 2, region(400), kErrParam},
        {"region smaller than its header", 2, std::vector<uint8_t>(6, 0), kErrParam},
        {"region band count past the end", 2, region(18, {0, 0, 0, 4, 0x7F, 0xFF}), kErrParam},
        {"region with a reversed span", 2, region(22, {0, 0, 0, 4, 0, 1, 0, 4, 0, 0}), kErrParam},
        {"rectangle region", 2, region(12), kErrNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = c.data;  // exactly as many bytes as it says: ASan sees any read past
        EXPECT_EQ(c.status,
                  MediaSetNonPrimarySourceData(mh_, c.input, 0, nullptr, bytes.data(),
                                               static_cast<SInt32>(bytes.size()), nullptr, nullptr, 0));
        if (c.input == 2) {
            RgnHandle rgn = NewRgn();
            EXPECT_EQ(c.status == kErrNone ? kErrNone : kErrParam, MediaGetSrcSpatialRgn(mh_, rgn, 0));
            if (c.status == kErrNone) {
                Rect bounds{};
                GetRegionBounds(rgn, &bounds);
                EXPECT_EQ(bounds.right, 4);
                EXPECT_EQ(bounds.bottom, 4);
            }
            DisposeRgn(rgn);
            // The next case starts from no region.
            MediaSetNonPrimarySourceData(mh_, 2, 0, nullptr, nullptr, 0, nullptr, nullptr, 0);
        }
    }
    EXPECT_EQ(kErrParam,
              MediaSetNonPrimarySourceData(mh_, 1, 0, nullptr, matrix.data(), -5, nullptr, nullptr, 0));
    // An input the map does not name takes nothing.
    EXPECT_EQ(kErrParam,
              MediaSetNonPrimarySourceData(mh_, 7, 0, nullptr, matrix.data(), 36, nullptr, nullptr, 0));
}

// ---- The clean aperture ----

TEST_F(VideoSequenceTest, CleanApertureModeShowsTheCleanRectangleToTheNearestPixel) {
    // 'clap': width, height, horizontal and vertical offsets, each a fraction.
    auto clap = [](int32_t w, int32_t wd, int32_t h, int32_t hd) {
        std::vector<uint8_t> d(32);
        const int32_t v[8] = {w, wd, h, hd, 0, 1, 0, 1};
        for (int i = 0; i < 8; ++i)
            StoreBE32(d.data() + 4 * i, static_cast<uint32_t>(v[i]));
        return Atom(FourCC("clap"), d);
    };
    struct Case {
        const char* what;
        OSType mode;
        std::vector<uint8_t> tail;
        Rect rect;  // top, left, bottom, right
    };
    const Case cases[] = {
        {"clean aperture of 6 x 4", FourCC("clea"), clap(6, 1, 4, 1), {2, 1, 6, 7}},
        {"halves round to the nearest", FourCC("clea"), clap(5, 1, 5, 1), {2, 2, 7, 7}},
        {"classic mode ignores it", FourCC("clas"), clap(6, 1, 4, 1), {0, 0, 8, 8}},
        {"no clean aperture", FourCC("clea"), {}, {0, 0, 8, 8}},
    };
    auto* g = MakeTrack<Video2Globals>({TestDescription(kTestCopierSubType)}, {1});
    ASSERT_NE(nullptr, g);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g->apertureMode = c.mode;
        Handle desc = HandleOf(TestDescription(kTestCopierSubType, "clean", c.tail));
        Rect r{};
        video::GetSourceRectForImageDesc(g, desc, &r);
        EXPECT_EQ(r.top, c.rect.top);
        EXPECT_EQ(r.left, c.rect.left);
        EXPECT_EQ(r.bottom, c.rect.bottom);
        EXPECT_EQ(r.right, c.rect.right);
        // The media matrix maps that rectangle onto the track's bounds.
        video::UpdateMediaMatrix(g, desc);
        EXPECT_EQ(g->srcRect.left, c.rect.left);
        Rect mapped = c.rect;
        TransformRect(&g->mediaMatrix, &mapped, nullptr);
        EXPECT_EQ(mapped.left, 0);
        EXPECT_EQ(mapped.right, kFrameSide);
        DisposeHandle(desc);
    }
}

}  // namespace
