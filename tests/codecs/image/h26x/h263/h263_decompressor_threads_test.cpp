// Two H.263 decoders on two threads: instances of the component opened and closed side by side share
// and release one record under the component's lock, and two picture decoders over the shared tables
// decode the same stream to the same pictures. Through the real image codec base: overlapped frames
// queued on a time base stepped by hand, where a later frame's BeginBand runs before an earlier
// frame's DrawBand, end as the frames drawn in turn, and a decompression session's frames, drawn into
// the buffers of its pixel-buffer pool, are the picture decoder's own.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/image/h26x/core/h26x_state.h"
#include "codecs/image/h26x/h263/h263_decode.h"
#include "codecs/image/h26x/h263/h263_decompressor.h"
#include "codecs/image/h26x/h263/h263_layers.h"
#include "host/bedrock/bkdictionary.h"
#include "host/bedrock/bknumber.h"
#include "host/components/components.h"
#include "host/graphics/graphics.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/decompression_session.h"
#include "host/icm/icm_pixels.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "host/pixelbuffer/pixel_buffer.h"
#include "host/timebase/timebase.h"
#include "tests/support/anim_fixtures.h"
#include "tests/support/base_test_codec.h"
#include "tests/support/icm_support.h"
#include "tests/support/test_clock.h"
#include "tests/support/test_data.h"

namespace {

// Reads the test stream and cuts it into one byte vector per picture, each starting at its start
// code. Bytes before the first start code are dropped, the last picture runs to the end of the
// data, and a file that can't be read gives an empty list, so callers check the count first.
std::vector<std::vector<uint8_t>> Pictures() {
    std::ifstream in(TestDataPath("/codecs/h26x/pan_qcif_obmc.h263"), std::ios::binary);
    const std::vector<uint8_t> s{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<size_t> starts;
    // A picture starts at two zero bytes and a third whose top six bits are 100000. A
    // group-of-blocks header has a nonzero number in the low five of those bits, so its third
    // byte, such as 0x84, fails the mask and stays inside its picture. Writing the bound as i + 2
    // keeps it from wrapping on a file shorter than two bytes.
    for (size_t i = 0; i + 2 < s.size(); ++i)
        if (s[i] == 0 && s[i + 1] == 0 && (s[i + 2] & 0xFC) == 0x80) starts.push_back(i);
    std::vector<std::vector<uint8_t>> out;
    for (size_t k = 0; k < starts.size(); ++k)
        out.emplace_back(s.begin() + static_cast<ptrdiff_t>(starts[k]),
                         k + 1 < starts.size() ? s.begin() + static_cast<ptrdiff_t>(starts[k + 1]) : s.end());
    return out;
}

TEST(H263DecompressorThreads, InstancesOpenAndCloseSideBySide) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    ComponentInstance keeper = nullptr;
    // The keeper stays open while both threads open and close theirs, so the number of open
    // instances can't fall to zero in the middle of the run and the shared record has to survive
    // until the last check.
    ASSERT_EQ(OpenADefaultComponent(kImageDecompressorComponentType, kH263CodecSubType, &keeper), kErrNone);
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 50; ++i) {
                ComponentInstance c = nullptr;
                if (OpenADefaultComponent(kImageDecompressorComponentType, kH263CodecSubType, &c) == kErrNone)
                    CloseComponent(c);
            }
        });
    // Both threads must end before the refcon is read: the check is about the state after up to
    // 100 open and close pairs, with just the keeper left.
    for (std::thread& t : threads) t.join();
    EXPECT_NE(GetComponentRefcon(keeper), 0);
    EXPECT_EQ(CloseComponent(keeper), kErrNone);
}

TEST(H263DecompressorThreads, TwoDecodersOverSharedTablesAgree) {
    H263InstallStateLayers();
    const std::vector<std::vector<uint8_t>> pictures = Pictures();
    ASSERT_GE(pictures.size(), 3u);
    SharedTables shared{};
    // The tables are built once, before either thread starts, and from then on both decoders reach
    // them through the same pointer.
    ASSERT_EQ(InitSharedTables(&shared, kH26xDecoderMode), kErrNone);
    std::vector<uint8_t> results[2];
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            // Each thread has its own storage and so its own decoder instance; the tables are the
            // one thing the two decoders have in common.
            H263ComponentStorage storage{nullptr, &shared};
            // A failed set-up leaves this thread's result empty. If both failed, the two empty
            // results would compare equal, which is why the test also checks that the first is not
            // empty.
            if (InitInstanceGlobals(&storage, 176, 144, kH263QCIF, 1, 132, nullptr) != kErrNone) return;
            std::vector<uint8_t> out(2 * 176 * 144);
            // Frame numbers run 1 to n in the first round, then from 101 and from 201, so no
            // number comes back when the stream starts over on the same instance.
            for (int round = 0; round < 3; ++round)
                for (size_t k = 0; k < pictures.size(); ++k) {
                    // The record takes a pointer to writable bytes, so each call gets its own copy
                    // and the list shared by the two threads is left untouched.
                    std::vector<uint8_t> p = pictures[k];
                    H263DecompressRecord r{p.data(), 0, 16, 0x79757673, 176, 144, 352, out.data(),
                                           static_cast<int32_t>(round * 100 + k + 1), &storage,
                                           static_cast<int32_t>(p.size())};
                    H263DMPR_Decompress(&r);
                }
            // The buffer holds what the last call of the last round left. Later pictures are
            // predicted from earlier ones, so an earlier difference between the decoders can still
            // show here.
            results[t] = out;
            KillInstanceGlobals(&storage.instance);
        });
    // The join has to come before the comparison and before the tables are released, since the
    // threads write the results and read the tables until they end.
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(results[0], results[1]);
    EXPECT_FALSE(results[0].empty());
    KillSharedTables(&shared);
}

// The component with a 32-bit world over `pixels` as its destination, PreDecompress done.
struct BaseDestination {
    static constexpr int16_t kW = 176, kH = 144;
    // Backing store of the world, four bytes a pixel or 101,376 in total. As a member it outlives
    // the destructor's body, so the world is disposed of while its pixels still exist.
    std::vector<uint8_t> pixels = std::vector<uint8_t>(4 * kW * kH, 0);
    GWorldPtr world = nullptr;
    Handle desc = nullptr;
    ComponentInstance codec = nullptr;
    CodecCapabilities caps{};
    CodecDecompressParams p{};
    // Set-up failures are reported with EXPECT, because a constructor can't use the returning
    // ASSERT forms; a test has to check codec itself before it draws.
    BaseDestination() {
        EXPECT_EQ(VistrelInitialize(), kErrNone);
        // A Rect is ordered top, left, bottom, right, so the height comes before the width.
        const Rect bounds{0, 0, kH, kW};
        EXPECT_EQ(VYNewGWorldFromPtr(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0,
                                     reinterpret_cast<Ptr>(pixels.data()), 4 * kW),
                  kErrNone);
        const std::vector<uint8_t> d = vistrel::test::DescriptionBytes({kH263CodecSubType, kW, kH, 24, -1, 0});
        desc = NewHandle(static_cast<Size>(d.size()));
        std::memcpy(*desc, d.data(), d.size());
        EXPECT_EQ(OpenADefaultComponent(kImageDecompressorComponentType, kH263CodecSubType, &codec), kErrNone);
        // p is set up once here and used again for each frame, so the handle and the capabilities
        // it points to have to live as long as this object.
        p.imageDescription = desc;
        p.capabilities = &caps;
        p.dstPixMap = **GetGWorldPixMap(world);
        p.dstRect = p.dstPixMap.bounds;
        p.srcRect = p.dstRect;
        p.matrixFlags = kCodecMatrixSameSize;
        p.accuracy = kCodecNormalQuality;
        p.stopLine = kH;
        EXPECT_EQ(ImageCodecPreDecompress(codec, &p), kErrNone);
    }
    // The codec is closed first, while the world and the description it was given in PreDecompress
    // still exist.
    ~BaseDestination() {
        if (codec) CloseComponent(codec);
        DisposeGWorld(world);
        DisposeHandle(desc);
    }
    // Frame i (from 1) of `data` with its time record and completion report.
    VYStatus Band(std::vector<uint8_t>& data, int32_t i, ICMFrameTimeRecord* t, vistrel::test::BaseReports& reports) {
        // The parameters point straight at the caller's bytes and time record. A frame with a time
        // can wait in the queue after this call returns, so both must stay in place until its
        // completion is reported.
        p.data = reinterpret_cast<Ptr>(data.data());
        p.bufferSize = static_cast<int32_t>(data.size());
        p.frameNumber = i;
        p.frameTime = t;
        p.startLine = 0;
        p.stopLine = kH;
        p.completionProcRecord = reports.For(i);
        // A frame is passed as a single band, hence first and last at once. Frame 1 alone
        // announces a new destination, so later frames continue the same sequence and can be
        // predicted from it.
        p.conditionFlags = kCodecConditionFirstBand | kCodecConditionLastBand |
                           (i == 1 ? kCodecConditionFirstFrame | kCodecConditionNewDestination : 0);
        return ImageCodecBandDecompress(codec, &p);
    }
};

// Draws the pictures one after another at 32 bits, without a queue, and returns the last one as
// the reference for the queued run. If nothing was drawn it returns an empty vector instead of
// calling back() on an empty list.
std::vector<uint8_t> LastInTurn(const std::vector<std::vector<uint8_t>>& pictures) {
    VYStatus status = kErrNone;
    const std::vector<uint8_t> d = vistrel::test::DescriptionBytes({kH263CodecSubType, 176, 144, 24, -1, 0});
    const auto inTurn = vistrel::test::DrawFramesInTurn(d, pictures, 32, 176, 144, &status);
    EXPECT_EQ(status, kErrNone);
    return inTurn.empty() ? std::vector<uint8_t>{} : inTurn.back();
}

TEST(H263DecompressorThreads, QueuedOverlappedFramesDrawAsInTurn) {
    const std::vector<std::vector<uint8_t>> pictures = Pictures();
    // The loop below repeats the pictures modulo 6, so the count has to be exact for its last
    // frame to be the last picture of the stream.
    ASSERT_EQ(pictures.size(), 6u);
    const std::vector<uint8_t> inTurn = LastInTurn(pictures);
    TestClock& clock = TestClock::Get();
    clock.SetMicros(0);
    TimeBase tb = NewTimeBase();
    // The time base follows the test clock, so time moves only when the test sets it. With 600
    // units a second and a rate of 0x10000, which is 1.0, a frame of 10 units lasts a sixtieth of
    // a second.
    SetTimeBaseMasterClock(tb, clock.WithoutCallBacks(), nullptr);
    SetTimeBaseValue(tb, 0, 600);
    SetTimeBaseRate(tb, 0x10000);
    {
        BaseDestination dst;
        ASSERT_NE(dst.codec, nullptr);
        // The six pictures (one intra, five overlapped) three times, the clock two frames behind.
        const int frames = 18;
        vistrel::test::BaseReports reports;
        // Both vectors get their full size up front: queued frames hold addresses into them, and
        // growing them in the loop would move the elements.
        std::vector<std::vector<uint8_t>> data(frames);
        std::vector<ICMFrameTimeRecord> times(frames);
        // The division truncates: 10 units give 16,666 microseconds, which is just short of 10
        // units again. The extra 100 microseconds put the clock past the due time, at about 10.06
        // units.
        auto step = [&](TimeValue t) { clock.SetMicros(int64_t{t} * 1000000 / 600 + 100); };
        for (int i = 1; i <= frames; ++i) {
            data[i - 1] = pictures[static_cast<size_t>(i - 1) % 6];
            ICMFrameTimeRecord& t = times[i - 1];
            // Frame i is due at 10 * i, so frame 1 waits for time 10 and frame 18 for time 180.
            t.value = 10 * i;
            t.scale = 600;
            t.base = tb;
            t.duration = 10;
            t.rate = 0x10000;
            t.recordSize = kVYFrameTimeRecordBytes;
            t.frameNumber = i;
            ASSERT_EQ(dst.Band(data[i - 1], i, &t, reports), kErrNone) << i;
            // After frame i is queued the clock moves to the due time of frame i - 2, so two
            // frames are still ahead of it. Queuing frame 3 makes frame 1 due, for example.
            if (i > 2) step(10 * (i - 2));
        }
        // Time 190 is past the last due time of 180, so the two frames still waiting become due as
        // well.
        step(10 * frames + 10);
        ASSERT_TRUE(vistrel::test::WaitUntil([&] { return reports.FinalCount() == frames; }));
        for (const auto& r : reports.Final()) EXPECT_EQ(r.status, kErrNone) << "frame " << r.id;
        // Frame 18 is picture 6 of the third pass, and a pass starts at the intra picture, so a
        // single pass drawn in turn is enough as the reference.
        EXPECT_EQ(dst.pixels, inTurn) << "the last frame as drawn in turn";
    }
    DisposeTimeBase(tb);
}

// The frames of a decompression session, drawn by the base into buffers of the session's pixel-buffer
// pool ('yuvs' and 32-bit ARGB), equal the picture decoder's own drawing of the same frames.
struct Emitted {
    // Guards frames and failure, which the callback writes and the test reads. rowBytes needs no
    // lock because it is set before the session exists.
    std::mutex lock;
    std::vector<std::pair<intptr_t, std::vector<uint8_t>>> frames;
    VYStatus failure = kErrNone;
    size_t rowBytes = 0;
    static void Proc(void* refCon, VYStatus status, ICMDecompressionTrackingFlags flags, FWPixelBufferRef buffer,
                     TimeValue64, TimeValue64, ICMValidTimeFlags, void*, void* sourceFrameRefCon) {
        auto* e = static_cast<Emitted*>(refCon);
        std::lock_guard<std::mutex> hold(e->lock);
        // The first failure is kept and later ones don't replace it. It is recorded before the
        // early return below, so a failed frame that comes without a buffer still counts.
        if (status != kErrNone && e->failure == kErrNone) e->failure = status;
        if (!(flags & kVYDecodeTrackEmitted) || buffer == nullptr) return;
        FWPixelBufferLockBaseAddress(buffer, 0);
        const auto* base = static_cast<const uint8_t*>(FWPixelBufferGetBaseAddress(buffer));
        const size_t stride = FWPixelBufferGetBytesPerRow(buffer);
        std::vector<uint8_t> bytes;
        // Rows are copied one by one without their padding: the buffer's stride may be wider than
        // the 352 or 704 bytes of picture, while the reference rows are packed.
        for (int r = 0; r < 144; ++r) bytes.insert(bytes.end(), base + r * stride, base + r * stride + e->rowBytes);
        FWPixelBufferUnlockBaseAddress(buffer, 0);
        e->frames.emplace_back(reinterpret_cast<intptr_t>(sourceFrameRefCon), std::move(bytes));
    }
};

// Decodes the pictures in order with a fresh instance, without component or session, and returns a
// copy of the drawn buffer after each one. These are the reference frames for the session test.
std::vector<std::vector<uint8_t>> Direct(const std::vector<std::vector<uint8_t>>& pictures, OSType format,
                                         int32_t pixelSize, int32_t bpp) {
    H263InstallStateLayers();
    SharedTables shared{};
    H263ComponentStorage storage{nullptr, &shared};
    EXPECT_EQ(InitSharedTables(&shared, kH26xDecoderMode), kErrNone);
    EXPECT_EQ(InitInstanceGlobals(&storage, 176, 144, kH263QCIF, 1, 132, nullptr), kErrNone);
    std::vector<std::vector<uint8_t>> out;
    std::vector<uint8_t> pixels(static_cast<size_t>(176 * 144 * bpp), 0);
    for (size_t k = 0; k < pictures.size(); ++k) {
        std::vector<uint8_t> data = pictures[k];
        H263DecompressRecord r{data.data(), 0, pixelSize, format, 176, 144, 176 * bpp, pixels.data(),
                               static_cast<int32_t>(k + 1), &storage, static_cast<int32_t>(data.size())};
        EXPECT_EQ(H263DMPR_Decompress(&r), kErrNone);
        out.push_back(pixels);
    }
    // The instance goes before the tables, since its storage still points to them.
    KillInstanceGlobals(&storage.instance);
    KillSharedTables(&shared);
    return out;
}

TEST(H263DecompressorThreads, SessionFramesInPoolBuffersEqualTheDecoders) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    const std::vector<std::vector<uint8_t>> pictures = Pictures();
    ASSERT_EQ(pictures.size(), 6u);
    struct Case {
        OSType format;
        int32_t pixelSize, bpp;
    };
    for (const Case c : {Case{0x79757673, 16, 2}, Case{k32ARGBPixelFormat, 32, 4}}) {
        SCOPED_TRACE(c.pixelSize);
        // The picture decoder is given format 0 with a pixel size of 32 for the ARGB case, while
        // 'yuvs' is passed by its own code.
        const std::vector<std::vector<uint8_t>> direct = Direct(pictures, c.format == k32ARGBPixelFormat ? 0 : c.format,
                                                                c.pixelSize, c.bpp);
        const std::vector<uint8_t> d = vistrel::test::DescriptionBytes({kH263CodecSubType, 176, 144, 24, -1, 0});
        Handle desc = NewHandle(static_cast<Size>(d.size()));
        std::memcpy(*desc, d.data(), d.size());
        BKMutableDictionaryRef attrs = BKDictionaryCreateMutable(nullptr, 0);
        const auto put = [&](BKStringRef key, int32_t v) {
            BKNumberRef n = BKNumberCreate(nullptr, kBKNumberSInt32Type, &v);
            BKDictionarySetValue(attrs, key, n);
            BKRelease(n);
        };
        put(kFWPixelBufferPixelFormatTypeKey, static_cast<int32_t>(c.format));
        put(kFWPixelBufferWidthKey, 176);
        put(kFWPixelBufferHeightKey, 144);
        Emitted emitted;
        // This has to be set before the session is created, as the callback uses it to cut the
        // rows.
        emitted.rowBytes = static_cast<size_t>(176 * c.bpp);
        const ICMDecompressionTrackingCallbackRecord record{Emitted::Proc, &emitted};
        ICMDecompressionSessionRef session = nullptr;
        ASSERT_EQ(static_cast<VYStatus>(ICMDecompressionSessionCreate(nullptr, desc, nullptr, attrs, &record, &session)),
                  kErrNone);
        // The six pictures twice.
        for (size_t i = 0; i < 12; ++i) {
            const std::vector<uint8_t>& s = pictures[i % 6];
            EXPECT_EQ(static_cast<VYStatus>(ICMDecompressionSessionDecodeFrame(
                          session, s.data(), s.size(), nullptr, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(i)))),
                      kErrNone)
                << i;
        }
        // The flush comes before the release so that frames still held by the session reach the
        // callback before they are counted.
        ICMDecompressionSessionFlush(session);
        ICMDecompressionSessionRelease(session);
        BKRelease(attrs);
        DisposeHandle(desc);
        std::lock_guard<std::mutex> hold(emitted.lock);
        EXPECT_EQ(emitted.failure, kErrNone);
        ASSERT_EQ(emitted.frames.size(), 12u);
        // The index that travelled as the frame's reference selects the picture, so the order of
        // arrival doesn't matter. Frame 7 is compared with picture 1, as the second pass starts
        // over at the intra picture.
        for (const auto& [i, bytes] : emitted.frames) EXPECT_EQ(bytes, direct[static_cast<size_t>(i) % 6]) << "frame " << i;
    }
}

}  // namespace
