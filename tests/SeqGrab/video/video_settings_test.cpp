// The video channel's setters: usage, bounds, matrix, clip, play flags, video rectangle, compressor
// and compressor type, bottlenecks, compress buffer, screen buffer, the settings-change bracket, and
// re-preparation. A call target notes what the channel calls on itself (release, prepare, restart,
// pause); states that only preparation or recording make are set on the record by hand.
#include "tests/SeqGrab/video/video_fixture.h"

#include "host/icm/codec_lookup.h"
#include "host/memory/memory.h"

namespace {

using Cycle = std::vector<int16_t>;

CompressorComponent Compressor(OSType type) {
    CompressorComponent c = nullptr;
    FindCodec(type, AnyCodec(), &c, nullptr);
    return c;
}

TEST_F(VideoChannelTest, BoundsAndReprepare) {
    AddCamera("pattern:320x240@30");
    SGChannel c = NewChannel();
    ASSERT_NE(c, nullptr);
    CallTarget target(c);
    SGVideoRecord* r = R(c);
    // An empty rectangle: inactive, play-through off, no re-preparation.
    r->playThroughOn = 1;
    const Rect empty{10, 10, 10, 50};
    ASSERT_EQ(SGSetChannelBounds(c, &empty), kErrNone);
    EXPECT_EQ(r->inactive, 1);
    EXPECT_EQ(r->playThroughOn, 0);
    EXPECT_TRUE(CallTarget::Cycle().empty());
    // Real bounds: the matrix maps the video rectangle onto them, and the channel re-prepares: a channel
    // never prepared is only released.
    const Rect half{0, 0, 120, 160};
    ASSERT_EQ(SGSetChannelBounds(c, &half), kErrNone);
    EXPECT_EQ(CallTarget::Cycle(), (Cycle{kSGReleaseSelect}));
    MatrixRecord m{};
    ASSERT_EQ(SGGetChannelMatrix(c, &m), kErrNone);
    EXPECT_EQ(m.matrix[0][0], 0x8000);
    EXPECT_EQ(m.matrix[1][1], 0x8000);
    // A channel prepared for preview and previewing is released, prepared as before and restarted.
    CallTarget::calls.clear();
    r->lastPrepareForPreview = 1;
    r->previewing = 1;
    ASSERT_EQ(SGSetChannelUsage(c, kSGUsagePreview), kErrNone);
    EXPECT_EQ(CallTarget::Cycle(), (Cycle{kSGReleaseSelect, kSGPrepareSelect, kSGStartPreviewSelect}));
    EXPECT_EQ(CallTarget::calls[1].first, 1u);
    EXPECT_EQ(CallTarget::calls[1].second, 0u);
    EXPECT_EQ(r->previewing, 1);
    EXPECT_EQ(r->lastPrepareForPreview, 1);
    // The same usage again does nothing.
    CallTarget::calls.clear();
    ASSERT_EQ(SGSetChannelUsage(c, kSGUsagePreview), kErrNone);
    EXPECT_TRUE(CallTarget::Cycle().empty());
    r->previewing = 0;
    r->lastPrepareForPreview = 0;
    // While recording the setters that need preparation are refused.
    r->recording = 1;
    EXPECT_EQ(SGSetChannelUsage(c, 1), kErrSGWrongMode);
    EXPECT_EQ(SGSetChannelBounds(c, &half), kErrSGWrongMode);
    EXPECT_EQ(SGSetChannelClip(c, nullptr), kErrSGWrongMode);
    EXPECT_EQ(SGSetVideoRect(c, nullptr), kErrSGWrongMode);
    EXPECT_EQ(SGSetUseScreenBuffer(c, false), kErrSGWrongMode);
    EXPECT_EQ(SGSetCompressBuffer(c, 16, nullptr), kErrSGWrongMode);
    EXPECT_EQ(SGSetVideoBottlenecks(c, nullptr), kErrSGWrongMode);
    EXPECT_EQ(SGSetVideoCompressorType(c, 0), kErrSGWrongMode);
    EXPECT_EQ(SGSetVideoDigitizerComponent(c, nullptr), kErrSGWrongMode);
    r->recording = 0;
}

TEST_F(VideoChannelTest, MatrixTheDigitizerCannotShowIsRefused) {
    AddCamera("pattern:320x240@30");
    SGChannel plain = NewChannel();
    SGChannel mirror = ChannelOn(AddCamera("pattern:320x240@30,profile=matrix"));
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(mirror, nullptr);
    MatrixRecord flip;
    SetIdentityMatrix(&flip);
    flip.matrix[0][0] = -0x10000;
    flip.matrix[2][0] = 320 << 16;
    MatrixRecord rotate;
    SetIdentityMatrix(&rotate);
    RotateMatrix(&rotate, 90 << 16, 0, 0);
    Rect before{};
    SGGetChannelBounds(plain, &before);
    EXPECT_EQ(SGSetChannelMatrix(plain, &flip), kErrMatrixNotSupported);
    EXPECT_EQ(SGSetChannelMatrix(plain, &rotate), kErrMatrixNotSupported);
    Rect after{};
    SGGetChannelBounds(plain, &after);
    EXPECT_TRUE(EqualRect(&before, &after));
    // With the mirror capability: the bounds become the mirrored video rectangle.
    ASSERT_EQ(SGSetChannelMatrix(mirror, &flip), kErrNone);
    SGGetChannelBounds(mirror, &after);
    EXPECT_EQ(after.left, 0);
    EXPECT_EQ(after.right, 320);
    EXPECT_EQ(after.bottom, 240);
    MatrixRecord back{};
    SGGetChannelMatrix(mirror, &back);
    EXPECT_EQ(back.matrix[0][0], -0x10000);
    // No matrix is the identity.
    ASSERT_EQ(SGSetChannelMatrix(mirror, nullptr), kErrNone);
    SGGetChannelMatrix(mirror, &back);
    EXPECT_EQ(GetMatrixType(&back), kIdentityMatrixType);
}

TEST_F(VideoChannelTest, CompressorWhileRecordingChangesOnlyTheQualities) {
    AddCamera("pattern:320x240@30");
    SGChannel c = NewChannel();
    ASSERT_NE(c, nullptr);
    CallTarget target(c);
    SGVideoRecord* r = R(c);
    r->recording = 1;
    ASSERT_EQ(SGSetVideoCompressor(c, 0, nullptr, 0x300, 0x100, 5), kErrNone);
    CodecQ spatial = 0, temporal = 0;
    int32_t key = 0;
    ASSERT_EQ(SGGetVideoCompressor(c, nullptr, nullptr, &spatial, &temporal, &key), kErrNone);
    EXPECT_EQ(spatial, 0x300u);
    EXPECT_EQ(temporal, 0x100u);
    EXPECT_EQ(key, 5);
    EXPECT_EQ(SGSetVideoCompressor(c, 0, Compressor(FourCC("jpeg")), 0x300, 0x100, 5), kErrSGWrongMode);
    EXPECT_EQ(SGSetVideoCompressor(c, 16, nullptr, 0x300, 0x100, 5), kErrSGWrongMode);
    EXPECT_TRUE(CallTarget::Cycle().empty());
    r->recording = 0;
}

TEST_F(VideoChannelTest, CompressorChoices) {
    SGChannel compressing = ChannelOn(AddCamera("pattern:320x240@30,profile=compress"));
    // (Of 32-bit pixels: a device of '2vuy' pixels would offer its own frames after the JPEG.)
    SGChannel kvd = ChannelOn(AddCamera("pattern:320x240@30,format=32,profile=kvd1"));
    SGChannel plain = ChannelOn(AddCamera("pattern:320x240@30"));
    ASSERT_NE(compressing, nullptr);
    ASSERT_NE(kvd, nullptr);
    ASSERT_NE(plain, nullptr);
    const CompressorComponent jpeg = Compressor(FourCC("jpeg"));
    ASSERT_NE(jpeg, nullptr);
    // The compressing digitizer offers 'jpeg' itself: chosen at start, its compressor found by type.
    OSType type = 0;
    SGGetVideoCompressorType(compressing, &type);
    EXPECT_EQ(type, FourCC("jpeg"));
    EXPECT_EQ(R(compressing)->useDigitizerCompression, 1);
    // A 'kvd1' digitizer's own 'jpeg' is taken out of its list: its type 0 falls back to 'rpza'.
    SGGetVideoCompressorType(kvd, &type);
    EXPECT_EQ(type, FourCC("rpza"));
    SGGetVideoCompressorType(plain, &type);
    EXPECT_EQ(type, FourCC("rpza"));

    // The JPEG compressor at 24 bits: the compressing digitizer has it done; the 'kvd1' one takes the
    // codec path.
    ASSERT_EQ(SGSetVideoCompressor(compressing, 24, jpeg, 0x200, 0, 10), kErrNone);
    EXPECT_EQ(R(compressing)->useDigitizerCompression, 1);
    EXPECT_EQ(R(compressing)->compressor, nullptr);
    CompressorComponent got = nullptr;
    ASSERT_EQ(SGGetVideoCompressor(compressing, nullptr, &got, nullptr, nullptr, nullptr), kErrNone);
    EXPECT_EQ(got, jpeg);
    ASSERT_EQ(SGSetVideoCompressor(kvd, 24, jpeg, 0x200, 0, 10), kErrNone);
    EXPECT_EQ(R(kvd)->useDigitizerCompression, 0);
    EXPECT_EQ(R(kvd)->compressor, jpeg);
    SGGetVideoCompressorType(kvd, &type);
    EXPECT_EQ(type, FourCC("jpeg"));
    // At a depth the digitizer's record lacks (8 bits), the codec does it.
    ASSERT_EQ(SGSetVideoCompressor(compressing, 8, jpeg, 0x200, 0, 10), kErrNone);
    EXPECT_EQ(R(compressing)->useDigitizerCompression, 0);

    // Temporal quality asked of a compression without it: temporal and the key frame rate in effect
    // become 0 (the key frame rate handed back stays the one given), on both paths.
    for (SGChannel c : {plain, compressing}) {
        ASSERT_EQ(SGSetVideoCompressor(c, 24, jpeg, 0x200, 0x200, 15), kErrNone);
        CodecQ temporal = 9;
        int32_t key = 0;
        SGGetVideoCompressor(c, nullptr, nullptr, nullptr, &temporal, &key);
        EXPECT_EQ(temporal, 0u);
        EXPECT_EQ(key, 15);
        EXPECT_EQ(R(c)->digitizerKeyFrameRate, 0);
    }

    // The same settings twice re-prepare once.
    CallTarget target(plain);
    const CompressorComponent rpza = Compressor(FourCC("rpza"));
    ASSERT_EQ(SGSetVideoCompressor(plain, 16, rpza, 0x100, 0, 10), kErrNone);
    ASSERT_EQ(SGSetVideoCompressor(plain, 16, rpza, 0x100, 0, 10), kErrNone);
    EXPECT_EQ(CallTarget::Cycle(), (Cycle{kSGReleaseSelect}));
    // Compressor 0 keeps the current one.
    ASSERT_EQ(SGSetVideoCompressor(plain, 16, nullptr, 0x100, 0, 10), kErrNone);
    EXPECT_EQ(R(plain)->compressor, rpza);
    EXPECT_EQ(CallTarget::Cycle(), (Cycle{kSGReleaseSelect}));
}

TEST_F(VideoChannelTest, CompressorTypeChoice) {
    AddCamera("pattern:320x240@30");
    SGChannel c = NewChannel();
    ASSERT_NE(c, nullptr);
    Handle settings = NewHandle(3);
    ASSERT_EQ(SGChannelSetCodecSettings(c, settings), kErrNone);
    DisposeHandle(settings);
    ASSERT_EQ(SGSetVideoCompressorType(c, FourCC("jpeg")), kErrNone);
    OSType type = 0;
    int16_t depth = -1;
    CompressorComponent comp = nullptr;
    CodecQ spatial = 0, temporal = 9;
    int32_t key = 0;
    SGGetVideoCompressorType(c, &type);
    SGGetVideoCompressor(c, &depth, &comp, &spatial, &temporal, &key);
    EXPECT_EQ(type, FourCC("jpeg"));
    EXPECT_EQ(comp, Compressor(FourCC("jpeg")));
    EXPECT_EQ(depth, 0);
    EXPECT_EQ(spatial, 0x200u);
    EXPECT_EQ(temporal, 0u);
    EXPECT_EQ(key, 10);
    Handle back = reinterpret_cast<Handle>(1);
    ASSERT_EQ(SGChannelGetCodecSettings(c, &back), kErrNone);
    EXPECT_EQ(back, nullptr);
    // A type no compressor compresses and the digitizer does not offer is refused and leaves the
    // channel as it was: unknown, or one there is only a decompressor of.
    for (const OSType refused : {FourCC("zzzz"), FourCC("2vuy")}) {
        SCOPED_TRACE(FourCCString(refused));
        EXPECT_EQ(SGSetVideoCompressorType(c, refused), kErrNoCodec);
        SGGetVideoCompressorType(c, &type);
        EXPECT_EQ(type, FourCC("jpeg"));
    }
}

TEST_F(VideoChannelTest, BottlenecksCompressBufferAndScreenBuffer) {
    AddCamera("pattern:320x240@30");
    SGChannel c = NewChannel();
    ASSERT_NE(c, nullptr);
    CallTarget target(c);
    SGVideoRecord* r = R(c);
    // A count of 12 takes the nine there are; no re-preparation unless last prepared for record.
    VideoBottles b{};
    b.procCount = 12;
    for (int i = 0; i < 9; ++i) b.procs[i] = reinterpret_cast<SGVideoBottleneckProc>(uintptr_t(0x2000 + i));
    ASSERT_EQ(SGSetVideoBottlenecks(c, &b), kErrNone);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(r->bottlenecks[i], b.procs[i]);
    EXPECT_TRUE(CallTarget::Cycle().empty());
    // Two given: the first two replaced, the rest kept.
    VideoBottles two{};
    two.procCount = 2;
    ASSERT_EQ(SGSetVideoBottlenecks(c, &two), kErrNone);
    EXPECT_EQ(r->bottlenecks[0], nullptr);
    EXPECT_EQ(r->bottlenecks[2], b.procs[2]);
    r->lastPrepareForRecord = 1;
    ASSERT_EQ(SGSetVideoBottlenecks(c, nullptr), kErrNone);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(r->bottlenecks[i], nullptr);
    EXPECT_EQ(CallTarget::Cycle(), (Cycle{kSGReleaseSelect, kSGPrepareSelect}));
    r->lastPrepareForRecord = 0;

    // Compress buffer: set, then empty (no re-preparation, cleared), then none (re-preparation).
    CallTarget::calls.clear();
    const Rect size{0, 0, 120, 160};
    ASSERT_EQ(SGSetCompressBuffer(c, 16, &size), kErrNone);
    int16_t depth = 0;
    Rect got{};
    SGGetCompressBuffer(c, &depth, &got);
    EXPECT_EQ(depth, 16);
    EXPECT_TRUE(EqualRect(&got, &size));
    const Rect empty{};
    ASSERT_EQ(SGSetCompressBuffer(c, 16, &empty), kErrNone);
    SGGetCompressBuffer(c, &depth, &got);
    EXPECT_EQ(depth, 0);
    EXPECT_TRUE(EmptyRect(&got));
    EXPECT_EQ(r->useCompressBuffer, 0);
    ASSERT_EQ(SGSetCompressBuffer(c, 16, nullptr), kErrNone);
    EXPECT_EQ(CallTarget::Cycle(), (Cycle{kSGReleaseSelect, kSGReleaseSelect}));

    // Screen buffer: the negation kept; an unchanged value does nothing.
    CallTarget::calls.clear();
    ASSERT_EQ(SGSetUseScreenBuffer(c, true), kErrNone);
    ASSERT_EQ(SGSetUseScreenBuffer(c, false), kErrNone);
    Boolean use = true;
    SGGetUseScreenBuffer(c, &use);
    EXPECT_FALSE(use);
    EXPECT_EQ(CallTarget::Cycle(), (Cycle{kSGReleaseSelect}));
}

TEST_F(VideoChannelTest, PlayFlagsWhileRecording) {
    AddCamera("pattern:320x240@30");
    SGChannel c = NewChannel();
    ASSERT_NE(c, nullptr);
    CallTarget target(c);
    SGVideoRecord* r = R(c);
    r->usage = kSGUsageRecord | kSGUsagePlayDuringRecord;
    r->recording = 1;
    r->preparedForRecord = 1;
    struct Case {
        int32_t flags;
        int16_t bufferKind;  // -1: no buffer
        uint32_t interval, delay;
    } cases[] = {
        {4, -1, 0, 0},           // every frame shown
        {1, -1, 6, 0},           // ten a second
        {0, 2, 30, 0},           // two a second
        {4, 0, 0, 0xFFFFFFFF},   // the digitizer draws the live picture itself
    };
    for (const Case& k : cases) {
        r->bufferCount = k.bufferKind < 0 ? 0 : 1;
        r->buffers[0].kind = k.bufferKind < 0 ? 2 : k.bufferKind;
        r->playFlags = 0xFF;
        ASSERT_EQ(SGSetChannelPlayFlags(c, k.flags), kErrNone);
        EXPECT_EQ(r->previewInterval, k.interval) << k.flags;
        EXPECT_EQ(r->previewDelay, k.delay) << k.flags;
    }
    // Without play during record: no preview while recording.
    r->usage = kSGUsageRecord;
    ASSERT_EQ(SGSetChannelPlayFlags(c, 1), kErrNone);
    EXPECT_EQ(r->previewDelay, 0xFFFFFFFFu);
    EXPECT_TRUE(CallTarget::Cycle().empty());
    r->bufferCount = 0;
    r->recording = 0;
    r->preparedForRecord = 0;
}

TEST_F(VideoChannelTest, VideoRectPausesAroundTheChange) {
    AddCamera("pattern:320x240@30");
    SGChannel c = NewChannel();
    ASSERT_NE(c, nullptr);
    CallTarget target(c);
    R(c)->previewing = 1;
    const Rect part{10, 20, 110, 220};
    ASSERT_EQ(SGSetVideoRect(c, &part), kErrNone);
    EXPECT_EQ(CallTarget::Cycle(), (Cycle{kSGPauseSelect, kSGReleaseSelect, kSGPauseSelect}));
    EXPECT_EQ(CallTarget::calls.front().first, 1u);
    EXPECT_EQ(CallTarget::calls.back().first, 0u);
    EXPECT_TRUE(EqualRect(&Log(c)->digitizerRect, &part));
    Rect got{};
    SGGetVideoRect(c, &got);
    EXPECT_TRUE(EqualRect(&got, &part));
    R(c)->previewing = 0;
    // No rectangle: the whole source.
    ASSERT_EQ(SGSetVideoRect(c, nullptr), kErrNone);
    SGGetVideoRect(c, &got);
    EXPECT_EQ(got.right, 320);
    EXPECT_EQ(got.bottom, 240);
}

TEST_F(VideoChannelTest, SettingsChangeBracketAndLists) {
    AddCamera("pattern:320x240@30");
    SGChannel c = NewChannel();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(SGSetChannelSettingsStateChanging(c, 1), kErrNone);
    EXPECT_EQ(R(c)->settingsChanging, 1u);
    ASSERT_EQ(SGSetChannelSettingsStateChanging(c, 2), kErrNone);
    ASSERT_EQ(SGSetChannelSettingsStateChanging(c, 3), kErrNone);
    EXPECT_EQ(R(c)->settingsChanging, 0u);
    EXPECT_EQ(Log(c)->captureStates, (std::vector<uint32_t>{64, 128, 64, 128}));
    // The user compressor list: held as a copy, handed out as a new copy, none before.
    Handle none = reinterpret_cast<Handle>(1);
    ASSERT_EQ(SGGetUserVideoCompressorList(c, &none), kErrNone);
    EXPECT_EQ(none, nullptr);
    Handle list = NewHandle(8);
    std::memcpy(*list, "jpegrpza", 8);
    ASSERT_EQ(SGSetUserVideoCompressorList(c, list), kErrNone);
    std::memcpy(*list, "xxxxxxxx", 8);
    Handle copy = nullptr;
    ASSERT_EQ(SGGetUserVideoCompressorList(c, &copy), kErrNone);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::memcmp(*copy, "jpegrpza", 8), 0);
    DisposeHandle(copy);
    DisposeHandle(list);
    // The requested data rate goes to the digitizer once per change.
    ASSERT_EQ(SGChannelSetRequestedDataRate(c, 40000), kErrNone);
    ASSERT_EQ(SGChannelSetRequestedDataRate(c, 40000), kErrNone);
    EXPECT_EQ(Count(Log(c)->calls, kVDSetDataRateSelect), 1);
    EXPECT_EQ(Log(c)->dataRate, 40000);
    // The frame rate: -50 below 0, else kept and handed to the digitizer for live grabs; without
    // them the digitizer paces itself (-1).
    EXPECT_EQ(SGSetFrameRate(c, -1), kErrParam);
    ASSERT_EQ(SGSetFrameRate(c, 15 << 16), kErrNone);
    EXPECT_EQ(Log(c)->frameRate, -1);
    R(c)->liveGrab = 1;
    ASSERT_EQ(SGSetFrameRate(c, 15 << 16), kErrNone);
    EXPECT_EQ(Log(c)->frameRate, 15 << 16);
    Fixed rate = 0;
    ASSERT_EQ(SGGetFrameRate(c, &rate), kErrNone);
    EXPECT_EQ(rate, 15 << 16);
}

}  // namespace
