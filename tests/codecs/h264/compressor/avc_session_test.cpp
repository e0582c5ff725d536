// The H.264 compressor driven frame by frame by a compression session: frames given in display order come
// back in decode order with decode times and display offsets that the library's coding order gives, the
// same bytes the bare library makes of the same frames; the refusals of sources other than announced;
// and movies `vistrel encode --codec avc1` writes with B pictures, whose packets ffprobe reads with the
// decode and display times our movie holds and ffmpeg decodes strictly to our decoder's pictures.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/h264/compressor/avc_compressor.h"
#include "codecs/h264/encoder/interface.h"
#include "codecs/h264/encoder/multipass/multipass_comp.h"
#include "codecs/h264/encoder/multipass/pass_calls.h"
#include "codecs/h264/encoder/param_set_output.h"
#include "codecs/h264/encoder/params.h"
#include "host/bedrock/bkstring.h"
#include "host/core/endian.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "tests/codecs/h264/compressor/avc_session_support.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

using namespace avc_session_test;
using namespace h264;

constexpr ICMValidTimeFlags kAllTimes = kVYValidDisplayTimeStamp | kVYValidDisplayDuration |
                                        kVYValidDecodeTimeStamp | kVYValidDecodeDuration |
                                        kVYValidDisplayOffset;

bool Sync(const Emitted& e) {
    return (e.flags & kVYSampleFlagNotSync) == 0;
}

TEST(AVCCompressorSession, FramesLeaveInDecodeOrderWithDisplayOffsets) {
    struct Case {
        const char* what;
        bool temporal, reorder;
        int32_t keyInterval;
        std::vector<TimeValue64> keys;  // display times of the sync frames
    };
    const Case cases[] = {
        {"B pictures", true, true, 0, {0}},
        {"B pictures, key frames every 4", true, true, 4, {0, 4, 8}},
        {"no reordering, key frames every 4", true, false, 4, {0, 4, 8}},
        {"key frames alone", false, true, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Options o;
        o.temporal = c.temporal;
        o.reorder = c.reorder;
        o.keyInterval = c.keyInterval;
        const SessionRun run = Encode(o);
        ASSERT_EQ(run.created, kErrNone);
        ASSERT_EQ(run.encoded, kErrNone);
        ASSERT_EQ(run.completed, kErrNone);
        ASSERT_EQ(run.frames.size(), 10u);
        // Every source encoded, once.
        std::vector<int> sources = run.encodedSources;
        std::sort(sources.begin(), sources.end());
        EXPECT_EQ(sources, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
        EXPECT_TRUE(run.droppedSources.empty());
        std::vector<TimeValue64> shown, keys;
        bool reordered = false;
        for (size_t i = 0; i < run.frames.size(); ++i) {
            const Emitted& e = run.frames[i];
            EXPECT_EQ(e.valid & kAllTimes, kAllTimes) << i;
            EXPECT_EQ(e.offset, e.display - e.decode) << i;
            EXPECT_GE(e.offset, 0) << i;
            EXPECT_EQ(e.displayDuration, 1) << i;
            if (i + 1 < run.frames.size()) {
                EXPECT_EQ(e.decode + e.decodeDuration, run.frames[i + 1].decode) << i;
                EXPECT_GT(e.decodeDuration, 0) << i;
                if (run.frames[i + 1].display < e.display) reordered = true;
            }
            shown.push_back(e.display);
            if (Sync(e)) keys.push_back(e.display);
            // A picture no other refers to may be dropped; a key frame never is one.
            if (Sync(e)) {
                EXPECT_EQ(e.flags & kVYSampleFlagNotDependedOn, 0u) << i;
            }
        }
        std::sort(shown.begin(), shown.end());
        EXPECT_EQ(shown, (std::vector<TimeValue64>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
        std::sort(keys.begin(), keys.end());
        EXPECT_EQ(keys, c.keys);
        const bool bPictures = c.reorder && c.temporal;
        EXPECT_EQ(reordered, bPictures);
        // In display order the frames decode when they are shown; with B pictures one frame earlier.
        EXPECT_EQ(run.frames[0].display, 0);
        EXPECT_EQ(run.frames[0].decode, bPictures ? -1 : 0);
        const bool droppable = std::any_of(run.frames.begin(), run.frames.end(), [](const Emitted& e) {
            return (e.flags & kVYSampleFlagNotDependedOn) != 0;
        });
        EXPECT_EQ(droppable, bPictures);
    }
}

// The session's options as the encoder's parameters, before the option text (which may change them).
TEST(AVCCompressorSession, OptionsBecomeParameters) {
    struct Case {
        const char* what;
        AVCSessionValues values;
        const char* options;
        uint32_t bitRate;
        uint8_t rateControlMode;
        uint32_t idrPeriod;  // 0: not checked
        bool bPictures;
        float frameRate;
        std::vector<std::pair<uint32_t, uint32_t>> limits;  // bits, milliseconds
        double bufferDuration;
    };
    auto values = [](auto&& set) {
        AVCSessionValues v;
        v.reordering = true;
        set(v);
        return v;
    };
    const Case cases[] = {
        {"defaults", values([](AVCSessionValues&) {}), "", 0, 0, 0, true, 30.0f, {}, 0.0},
        {"an average rate", values([](AVCSessionValues& v) { v.averageDataRate = 25000; }), "", 200000, 2, 0, true,
         30.0f, {}, 0.0},
        {"a key frame interval", values([](AVCSessionValues& v) { v.maxKeyFrameInterval = 12; }), "", 0, 0, 12, true,
         30.0f, {}, 0.0},
        {"no temporal compression: intra pictures alone", values([](AVCSessionValues& v) { v.temporal = false; }),
         "", 0, 0, 1, false, 30.0f, {}, 0.0},
        {"no reordering", values([](AVCSessionValues& v) { v.reordering = false; }), "", 0, 0, 0, false, 30.0f, {},
         0.0},
        {"a frame rate", values([](AVCSessionValues& v) { v.frameRate = 25 << 16; }), "", 0, 0, 0, true, 25.0f, {},
         0.0},
        {"limits, the empty one skipped",
         values([](AVCSessionValues& v) { v.dataRateLimits = {{50000, 2.0f}, {0, 0.0f}, {4000, 0.25f}}; }), "", 0,
         0, 0, true, 30.0f, {{400000, 2000}, {32000, 250}}, 2.0},
        {"the text's rate over the session's", values([](AVCSessionValues& v) { v.averageDataRate = 25000; }),
         "-20 300000", 300000, 2, 0, true, 30.0f, {}, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AVCCompressorGlobals g;
        g.options = c.options;
        JVTLibCompParams p{};
        ASSERT_EQ(AVCCompressorParams(g, 64, 48, kCodecNormalQuality, &p, &c.values), kErrNone);
        EXPECT_EQ(p.bitRate, c.bitRate);
        if (c.bitRate != 0) {
            EXPECT_EQ(p.rateControlMode, c.rateControlMode);
        }
        if (c.idrPeriod != 0) {
            EXPECT_EQ(p.idrFramePeriod, c.idrPeriod);
        }
        EXPECT_EQ(p.numBFrames != 0, c.bPictures);
        EXPECT_FLOAT_EQ(p.frameRate, c.frameRate);
        ASSERT_EQ(p.numDataRateLimits, c.limits.size());
        for (size_t i = 0; i < c.limits.size(); ++i) {
            EXPECT_EQ(p.dataRateLimitBits[i], c.limits[i].first) << i;
            EXPECT_EQ(p.dataRateLimitPeriods[i], c.limits[i].second) << i;
        }
        if (!c.limits.empty()) {
            EXPECT_DOUBLE_EQ(p.bufferDuration, c.bufferDuration);
        }
        JVTLibCompGlobalsStruct* h = nullptr;
        EXPECT_EQ(JVTLibCompNew(0, &p, &h), 0);
        JVTLibCompDispose(h);
    }
}

// The session and the component add nothing to the stream: the bare library, given the same pictures with
// the same parameters, codes the same bytes in the same order, which ffmpeg decodes to the pictures the
// encoder reconstructed.
TEST(AVCCompressorSession, SameBytesAsTheBareLibrary) {
    Options o;
    o.frames = 9;
    const SessionRun run = Encode(o);
    ASSERT_EQ(run.encoded, kErrNone);
    ASSERT_EQ(run.frames.size(), 9u);

    AVCCompressorGlobals g;
    AVCSessionValues values;
    values.reordering = true;
    JVTLibCompParams p{};
    ASSERT_EQ(AVCCompressorParams(g, o.width, o.height, kCodecNormalQuality, &p, &values), kErrNone);
    JVTLibCompGlobalsStruct* h = nullptr;
    ASSERT_EQ(JVTLibCompNew(0, &p, &h), 0);
    EXPECT_GT(JVTLibCompGetParams(h)->numBFrames, 0);
    ASSERT_EQ(JVTLibCompKeepReconstruction(h), 0);
    std::vector<uint8_t> buffer(JVTLibCompGetMaxAccessUnitSize(h));
    std::vector<std::vector<uint8_t>> units;
    const size_t pictureBytes = static_cast<size_t>(o.width) * o.height * 3 / 2;
    std::vector<std::vector<uint8_t>> reconstructed(o.frames);  // by display index
    uint32_t pending = 1;
    for (int i = 0; i < o.frames || pending != 0; ++i) {
        ASSERT_LT(i, o.frames + 64);
        std::vector<uint8_t> px = Picture(o.width, o.height, i);
        JVTLibCompPixelData d{};
        d.baseAddress = px.data();
        d.rowBytes = o.width * 2;
        d.pixelFormat = kPixelFormat2vuy;
        d.width = o.width;
        d.height = o.height;
        d.duration = 1;
        d.timeScale = kScale;
        d.displayIndex = static_cast<uint32_t>(i);
        JVTLibCompDataRateParams control{};
        JVTLibCompDataRateParametersDefault(&control);
        control.frameNumber = static_cast<uint32_t>(i);
        control.frameRate = p.frameRate;
        uint32_t size = static_cast<uint32_t>(buffer.size());
        ASSERT_EQ(JVTLibCompEncodeFrame(h, i < o.frames ? &control : nullptr, i < o.frames ? &d : nullptr,
                                        kJVTLayoutLength4, &size, buffer.data(), nullptr, nullptr, nullptr, &pending,
                                        nullptr, 0),
                  0);
        if (size == 0) continue;
        units.emplace_back(buffer.begin(), buffer.begin() + size);
        std::vector<uint8_t> yuv(pictureBytes);
        uint32_t yuvSize = static_cast<uint32_t>(yuv.size()), display = 0;
        ASSERT_EQ(JVTLibCompGetReconstruction(h, yuv.data(), &yuvSize, &display), 0);
        ASSERT_LT(display, reconstructed.size());
        reconstructed[display] = std::move(yuv);
    }
    std::vector<uint8_t> stream(8192);
    uint32_t spsSize = 4096, ppsSize = 4096;
    ASSERT_EQ(JVTLibCompEncodeSPS(h, 0, &spsSize, stream.data()), 0);
    ASSERT_EQ(JVTLibCompEncodePPS(h, 0, &ppsSize, stream.data() + spsSize), 0);
    stream.resize(spsSize + ppsSize);
    JVTLibCompDispose(h);
    ASSERT_EQ(units.size(), run.frames.size());
    for (size_t i = 0; i < units.size(); ++i) EXPECT_EQ(units[i], run.frames[i].data) << i;

    // The session's samples (4-byte lengths) as a start-code stream after the parameter sets: ffmpeg decodes
    // them strictly to the pictures the encoder reconstructed, in display order.
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    for (const Emitted& e : run.frames) {
        for (size_t at = 0; at + 4 <= e.data.size();) {
            const size_t length = LoadBE32(e.data.data() + at);
            ASSERT_LE(length, e.data.size() - at - 4);
            stream.insert(stream.end(), {0, 0, 0, 1});
            stream.insert(stream.end(), e.data.begin() + static_cast<ptrdiff_t>(at + 4),
                          e.data.begin() + static_cast<ptrdiff_t>(at + 4 + length));
            at += 4 + length;
        }
    }
    ScopedTempDir dir;
    const std::string in = dir.Join("session.264"), decoded = dir.Join("decoded.yuv");
    ASSERT_TRUE(WriteBinaryFile(in, stream));
    const ToolRun strict = RunCommand("ffmpeg -hide_banner -nostdin -v warning -threads 1 -err_detect explode -i " +
                                      ShellQuoted(in) + " -f rawvideo -pix_fmt yuv420p -y " + ShellQuoted(decoded) +
                                      " 2>&1");
    ASSERT_EQ(strict.status, 0) << strict.out;
    EXPECT_EQ(strict.out, "");
    const std::vector<uint8_t> frames = ReadBinaryFile(decoded);
    ASSERT_EQ(frames.size(), pictureBytes * o.frames);
    for (int n = 0; n < o.frames; ++n) {
        ASSERT_EQ(reconstructed[n].size(), pictureBytes) << "picture " << n;
        EXPECT_TRUE(std::equal(reconstructed[n].begin(), reconstructed[n].end(),
                               frames.begin() + static_cast<ptrdiff_t>(n * pictureBytes)))
            << "picture " << n;
    }
}

// A multipass encode of the moving square, through a session over an instance of ours and a storage file
// in a folder of the test's, and through the library alone with the same parameters.
struct PassCase {
    const char* what;
    int frames;
    int32_t rate;                        // bytes a second
    std::vector<ICMDataRateLimit> limits;  // 'hard'
    int32_t keyInterval = 0;               // 'kyfr'
    std::string text;                      // the settings' option text
    bool cut = false;  // the storage file emptied before the output pass
};

struct PassRuns {
    SessionRun session;
    std::vector<size_t> framesAfterPass;  // frames the output procedure had after each session pass
    // What the library's frame cache held and the storage file's size, before the output pass.
    uint32_t cacheEnabled = 1, cacheStores = 1;
    off_t storageBytes = 0;
    bool storageRemoved = false;  // once the session and the caller let the storage go
    std::vector<std::vector<uint8_t>> library;  // the library's output pass, in coding order
    int libraryPasses = 0;
    int kept = 0;  // pictures the library's later passes kept from earlier ones
    VYStatus outputPass = kErrNone;  // the first failure of the output pass, when the file was cut
};

off_t FileSize(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// Passes as the export engine drives them: begin, every frame, end, between passes until done, until the
// output pass.
void RunPasses(const PassCase& c, PassRuns* out) {
    VistrelInitialize();
    ScopedTempDir folder;
    FSRef folderRef{};
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(folder.path().c_str()), &folderRef, nullptr), kErrNone);
    BKStringRef name = BKStringCreateWithCString(nullptr, "passes", kBKStringEncodingUTF8);
    ICMMultiPassStorageRef storage = nullptr;
    ASSERT_EQ(ICMMultiPassStorageCreateWithTemporaryFile(nullptr, &folderRef, name, 0, &storage), kErrNone);
    BKRelease(name);
    const std::string file = folder.Join("passes");
    ComponentInstance ci = nullptr;
    if (c.text.empty()) {
        ASSERT_EQ(OpenADefaultComponent(kImageCompressorComponentType, kAVCCompressorSubType, &ci), kErrNone);
    } else {
        ci = OpenWithOptions(c.text);
        ASSERT_NE(ci, nullptr);
    }
    ICMCompressionSessionOptionsRef options = nullptr;
    ASSERT_EQ(ICMCompressionSessionOptionsCreate(nullptr, &options), kErrNone);
    ICMCompressionSessionOptionsSetAllowTemporalCompression(options, true);
    ICMCompressionSessionOptionsSetAllowFrameReordering(options, true);
    auto set = [&](OSType id, ByteCount size, const void* value) {
        EXPECT_EQ(ICMCompressionSessionOptionsSetProperty(options, kVYSessionOptionsClass, id,
                                                          size, value),
                  kErrNone);
    };
    set(kVYSessionOptionCompressor, sizeof ci, &ci);
    set(kVYSessionOptionMultiPassStorage, sizeof storage, &storage);
    const int64_t count = c.frames;
    set(kVYSessionOptionFrameCount, sizeof count, &count);
    set(kVYSessionOptionDataRate, sizeof c.rate, &c.rate);
    if (c.keyInterval > 0)
        set(kVYSessionOptionKeyFrameRate, sizeof c.keyInterval, &c.keyInterval);
    if (!c.limits.empty())
        set(kVYSessionOptionRateLimits, c.limits.size() * sizeof(ICMDataRateLimit),
            c.limits.data());
    BKDictionaryRef attributes = YuvAttributes();
    ICMEncodedFrameOutputRecord record{&Output, &out->session, nullptr};
    ICMCompressionSessionRef session = nullptr;
    ASSERT_EQ(ICMCompressionSessionCreate(nullptr, 64, 48, kAVCCompressorSubType, kScale, options, attributes,
                                          &record, &session),
              kErrNone);
    ICMCompressionSessionOptionsRelease(options);
    BKRelease(attributes);
    const auto* g = static_cast<const AVCCompressorGlobals*>(GetComponentInstanceStorage(ci));
    ASSERT_NE(g, nullptr);
    ICMCompressionPassModeFlags modes = 0;
    ASSERT_TRUE(ICMCompressionSessionSupportsMultiPass(session, &modes));
    for (int passes = 0; passes < 16; ++passes) {
        const bool output = (modes & kVYPassOutputsFrames) != 0;
        if (output) {
            // Every picture the earlier passes coded lies in the file; the library's own cache holds none.
            ASSERT_NE(g->encoder, nullptr);
            const auto* controller = static_cast<const MultiPassComp*>(g->encoder->multipass);
            ASSERT_NE(controller, nullptr);
            out->cacheEnabled = controller->storage.enabled;
            out->cacheStores = controller->storage.cachedCount;
            out->storageBytes = FileSize(file);
            if (c.cut) {
                ASSERT_EQ(truncate(file.c_str(), 0), 0);
            }
        }
        ASSERT_EQ(ICMCompressionSessionBeginPass(session, modes, 0), kErrNone) << passes;
        for (int i = 0; i < c.frames; ++i) {
            std::vector<uint8_t> px = Picture(64, 48, i);
            FWPixelBufferRef buffer = nullptr;
            FWPixelBufferCreateWithBytes(nullptr, 64, 48, FourCC("2vuy"), px.data(), 128, nullptr, nullptr, nullptr,
                                         &buffer);
            const VYStatus err = ICMCompressionSessionEncodeFrame(
                session, buffer, i, 1, kVYValidDisplayTimeStamp | kVYValidDisplayDuration,
                nullptr, nullptr, nullptr);
            FWBufferRelease(buffer);
            if (output && c.cut) {
                if (out->outputPass == kErrNone) out->outputPass = err;
            } else {
                ASSERT_EQ(err, kErrNone) << passes << " " << i;
            }
        }
        const VYStatus ended = ICMCompressionSessionEndPass(session);
        if (output && c.cut) {
            if (out->outputPass == kErrNone) out->outputPass = ended;
        } else {
            ASSERT_EQ(ended, kErrNone);
        }
        out->framesAfterPass.push_back(out->session.frames.size());
        if (output) break;
        Boolean done = false;
        for (int step = 0; !done && step < 100; ++step)
            ASSERT_EQ(ICMCompressionSessionProcessBetweenPasses(session, 0, &done, &modes), kErrNone);
        ASSERT_TRUE(done);
    }
    ICMCompressionSessionRelease(session);
    CloseComponent(ci);
    ICMMultiPassStorageRelease(storage);
    out->storageRemoved = FileSize(file) < 0;
    if (c.cut) return;

    // The library alone: the same parameters, each pass's pictures, the coded ones in its own cache.
    AVCCompressorGlobals lone;
    lone.options = c.text;
    AVCSessionValues values;
    values.maxKeyFrameInterval = c.keyInterval;
    values.reordering = true;
    values.multiPass = true;
    values.frameCount = c.frames;
    values.averageDataRate = c.rate;
    for (const ICMDataRateLimit& l : c.limits) values.dataRateLimits.emplace_back(l.dataSize, l.dataDuration);
    JVTLibCompParams p{};
    ASSERT_EQ(AVCCompressorParams(lone, 64, 48, kCodecNormalQuality, &p, &values), kErrNone);
    ASSERT_GT(p.multipassPasses, 0);
    EXPECT_EQ(p.cacheCodedFrames, 0);  // a session's pictures go to its storage
    p.cacheCodedFrames = 1;
    JVTLibCompGlobalsStruct* h = nullptr;
    ASSERT_EQ(JVTLibCompNew(static_cast<uint32_t>(c.frames), &p, &h), 0);
    int32_t type = -1;
    JVTLibCompGetPassType(h, &type);
    for (; out->libraryPasses < 16; ++out->libraryPasses) {
        ASSERT_EQ(JVTLibCompBeginPass(h, 0, type), 0);
        out->library.clear();
        std::vector<uint8_t> buffer(JVTLibCompGetMaxAccessUnitSize(h));
        uint32_t pending = 1;
        for (int i = 0; i < c.frames || pending != 0; ++i) {
            ASSERT_LT(i, c.frames + 64);
            std::vector<uint8_t> px = Picture(64, 48, i);
            JVTLibCompPixelData d{};
            d.baseAddress = px.data();
            d.rowBytes = 128;
            d.pixelFormat = kPixelFormat2vuy;
            d.width = 64;
            d.height = 48;
            d.duration = 1;
            d.timeScale = kScale;
            d.displayIndex = static_cast<uint32_t>(i);
            JVTLibCompDataRateParams control{};
            JVTLibCompDataRateParametersDefault(&control);
            control.frameNumber = static_cast<uint32_t>(i);
            control.frameRate = 1000.0f / static_cast<float>(1000 / kScale);
            uint32_t size = static_cast<uint32_t>(buffer.size()), metaSize = 0, skipped = 0;
            FrameMetaData meta{};
            ASSERT_EQ(JVTLibCompEncodeFrame(h, i < c.frames ? &control : nullptr, i < c.frames ? &d : nullptr,
                                            kJVTLayoutLength4, &size, buffer.data(), &metaSize, &meta, &skipped,
                                            &pending, nullptr, 0),
                      0);
            const uint32_t display = meta.U32(FrameMetaData::kDisplayIndex);
            if (skipped) {
                int32_t cached = 0, ms = 0;
                ASSERT_EQ(JVTLibMultipassGetPerFrameCachedData(h, display, &cached, buffer.data(), &ms, nullptr), 1);
                out->library.emplace_back(buffer.begin(), buffer.begin() + cached);
                ++out->kept;
            } else if (metaSize == 60 && size > 0) {
                if (type != 0) {
                    ASSERT_EQ(JVTLibMultipassCachePerFrameData(h, display, static_cast<int32_t>(size), buffer.data(),
                                                               0, &meta),
                              0);
                }
                out->library.emplace_back(buffer.begin(), buffer.begin() + size);
            }
        }
        if (type == kJVTPassOutput) break;
        ASSERT_EQ(JVTLibCompBetweenPass(0, h, &type), 0);
    }
    JVTLibCompDispose(h);
}

// Only the output pass's frames reach the output procedure, and they are the bytes the library's own
// multipass encode makes of the same frames with the same parameters: the pictures a pass keeps from an
// earlier one read back from the session's storage file, the library's frame cache holding nothing, so
// that memory does not grow with the length of the encode.
TEST(AVCCompressorSession, PassesAsTheLibraryCodesThem) {
    const PassCase cases[] = {
        {"a rate", 16, 6000, {}, 0, ""},
        // The reference pictures' bits aimed at (the analysis pass only measuring): the passes that do
        // so keep the other pictures as coded before.
        {"the reference pictures aimed at", 16, 6000, {}, 8, "-112 1 -30 0"},
        {"longer", 24, 6000, {}, 8, "-112 1 -30 0"},
    };
    for (const PassCase& c : cases) {
        SCOPED_TRACE(c.what);
        PassRuns runs;
        RunPasses(c, &runs);
        if (HasFatalFailure()) return;
        ASSERT_GE(runs.framesAfterPass.size(), 2u);
        // Nothing of the passes before the output pass reached the output procedure.
        for (size_t i = 0; i + 1 < runs.framesAfterPass.size(); ++i) EXPECT_EQ(runs.framesAfterPass[i], 0u) << i;
        EXPECT_EQ(runs.libraryPasses + 1, static_cast<int>(runs.framesAfterPass.size()));
        EXPECT_EQ(runs.cacheEnabled, 0u);
        EXPECT_EQ(runs.cacheStores, 0u);
        EXPECT_GT(runs.storageBytes, 60 * c.frames);
        EXPECT_TRUE(runs.storageRemoved);
        if (!c.text.empty()) {
            EXPECT_GT(runs.kept, 0);
        }
        ASSERT_EQ(runs.session.frames.size(), static_cast<size_t>(c.frames));
        ASSERT_EQ(runs.library.size(), runs.session.frames.size());
        for (size_t i = 0; i < runs.library.size(); ++i) EXPECT_EQ(runs.library[i], runs.session.frames[i].data) << i;
    }
}

// A storage file that no longer holds the pictures kept in it fails the output pass with the file's
// status: nothing is read past it, and no picture leaves without its units.
TEST(AVCCompressorSession, ACutStorageFailsTheOutputPass) {
    PassRuns runs;
    RunPasses({"cut", 16, 6000, {}, 8, "-112 1 -30 0", true}, &runs);
    if (HasFatalFailure()) return;
    EXPECT_EQ(runs.outputPass, kErrEOF);
    EXPECT_LT(runs.session.frames.size(), 16u);
    EXPECT_TRUE(runs.storageRemoved);
}

// A source frame the component was not prepared for is refused before a byte of it is read.
TEST(AVCCompressorSession, RefusesSourcesOtherThanAnnounced) {
    VistrelInitialize();
    ComponentInstance ci = nullptr;
    ASSERT_EQ(OpenADefaultComponent(kImageCompressorComponentType, kAVCCompressorSubType, &ci), kErrNone);
    // A session prepares the instance for 64 x 48 '2vuy' frames.
    Options o;
    o.frames = 1;
    o.codec = ci;
    const SessionRun run = Encode(o);
    ASSERT_EQ(run.encoded, kErrNone);
    std::vector<uint8_t> px = Picture(64, 48, 0);
    struct Case {
        const char* what;
        int32_t width, height, rowBytes;
        OSType format;
        bool base;
    };
    const Case cases[] = {
        {"narrower", 62, 48, 128, FourCC("2vuy"), true},
        {"taller", 64, 64, 128, FourCC("2vuy"), true},
        {"rows too short", 64, 48, 126, FourCC("2vuy"), true},
        {"another format", 64, 48, 128, FourCC("yuvs"), true},
        {"32-bit rows too short", 64, 48, 128, k32ARGBPixelFormat, true},
        {"no pixels", 64, 48, 128, FourCC("2vuy"), false},
    };
    for (const Case& c : cases) {
        VYCompressorSourceFrame f{};
        f.baseAddress = c.base ? px.data() : nullptr;
        f.width = c.width;
        f.height = c.height;
        f.rowBytes = c.rowBytes;
        f.pixelFormat = c.format;
        EXPECT_EQ(VYImageCodecEncodeFrame(ci, &f), kErrParam) << c.what;
    }
    CloseComponent(ci);
}

// ---- Movies through the tool, against ffprobe and ffmpeg ----

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

std::vector<std::string> Fields(const std::string& line, char sep) {
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string f; std::getline(in, f, sep);) out.push_back(f);
    return out;
}

TEST(AVCCompressorSessionMovies, PacketTimesAreTheMoviesAndDecodeStrictly) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg") && ProgramOnPath("ffprobe"), "no ffmpeg or ffprobe on the PATH");
    struct Case {
        const char* what;
        const char* options;
        bool reordered;
    };
    const Case cases[] = {
        {"B pictures", "", true},
        {"B pictures at a rate, key frames every 5", "--bitrate 200000 --keyint 5", true},
        {"no reordering", "--no-reorder", false},
        {"passes at a rate", "--bitrate 150000 --passes 8", true},
    };
    ScopedTempDir dir;
    const std::string src = dir.Join("src.mov");
    ASSERT_EQ(RunCommand("ffmpeg -v error -nostdin -f lavfi -i testsrc2=size=96x64:rate=10 -frames:v 12 -c:v "
                         "rawvideo -pix_fmt rgb24 " + ShellQuoted(src) + " 2>&1")
                  .status,
              0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string ours = dir.Join("ours.mov");
        std::remove(ours.c_str());
        const ToolRun enc =
            RunVistrel("encode " + ShellQuoted(src) + " " + ShellQuoted(ours) + " --codec avc1 " + c.options, true);
        ASSERT_EQ(enc.status, 0) << enc.out;
        // Our movie's samples, in decode order: decode time, display time, sync.
        const ToolRun samples = RunVistrel("samples " + ShellQuoted(ours));
        ASSERT_EQ(samples.status, 0);
        std::vector<std::vector<std::string>> table;
        for (const std::string& line : Lines(samples.out))
            if (line.rfind("track", 0) != 0) table.push_back(Fields(line, '\t'));
        ASSERT_EQ(table.size(), 12u);
        long firstShown = 1L << 40;
        for (const auto& row : table) firstShown = std::min(firstShown, std::atol(row[3].c_str()));
        // ffprobe's packets, in the same order: the track shows the media from its first display time.
        const std::vector<std::string> packets =
            Lines(RunCommand("ffprobe -v error -select_streams v:0 -show_entries packet=pts,dts,flags -of csv=p=0 " +
                             ShellQuoted(ours))
                      .out);
        ASSERT_EQ(packets.size(), 12u);
        bool reordered = false;
        for (size_t i = 0; i < packets.size(); ++i) {
            const std::vector<std::string> f = Fields(packets[i], ',');
            ASSERT_EQ(f.size(), 3u) << packets[i];
            EXPECT_EQ(std::atol(f[0].c_str()), std::atol(table[i][3].c_str()) - firstShown) << i;  // pts
            EXPECT_EQ(std::atol(f[1].c_str()), std::atol(table[i][2].c_str()) - firstShown) << i;  // dts
            EXPECT_EQ(f[2][0] == 'K', table[i][7] == "1") << i;
            if (i > 0 && std::atol(f[0].c_str()) < std::atol(Fields(packets[i - 1], ',')[0].c_str())) reordered = true;
        }
        EXPECT_EQ(reordered, c.reordered);
        const ToolRun probe = RunCommand("ffprobe -v error -select_streams v:0 -show_entries "
                                         "stream=codec_name,profile,level,has_b_frames,nb_frames -of "
                                         "default=noprint_wrappers=1 " + ShellQuoted(ours));
        EXPECT_NE(probe.out.find("codec_name=h264"), std::string::npos) << probe.out;
        // The profile and level the library chose, as the description's 'avcC' record carries them.
        const std::vector<uint8_t> file = ReadBinaryFile(ours);
        const std::string avcC = "avcC";
        const auto at = std::search(file.begin(), file.end(), avcC.begin(), avcC.end());
        ASSERT_LT(at + 8, file.end());
        const int profile = at[5], level = at[7];
        const char* name = profile == 100 ? "High" : profile == 77 ? "Main" : nullptr;
        ASSERT_NE(name, nullptr) << profile;
        EXPECT_NE(probe.out.find("profile=" + std::string(name) + "\n"), std::string::npos) << probe.out;
        EXPECT_NE(probe.out.find("level=" + std::to_string(level) + "\n"), std::string::npos) << probe.out;
        EXPECT_NE(probe.out.find(c.reordered ? "has_b_frames=1" : "has_b_frames=0"), std::string::npos) << probe.out;
        // ffmpeg decodes every unit without a word, in display order, to our decoder's pictures.
        const ToolRun strict = RunCommand("ffmpeg -v warning -nostdin -err_detect explode -i " + ShellQuoted(ours) +
                                          " -pix_fmt yuv420p -f framemd5 - 2>&1");
        ASSERT_EQ(strict.status, 0) << strict.out;
        const std::vector<std::string> theirs = FrameMd5Hashes(strict.out);
        EXPECT_EQ(theirs.size(), 12u);
        const ToolRun mine = RunVistrel("decode " + ShellQuoted(ours) + " --depth y420 --framemd5");
        ASSERT_EQ(mine.status, 0);
        EXPECT_EQ(FrameMd5Hashes(mine.out), theirs);
        for (const std::string& line : Lines(strict.out)) {
            if (line[0] != '#') {
                EXPECT_EQ(line[0], '0') << "ffmpeg said: " << line;
            }
        }
    }
}

// The encoder's sample aspect ratio (the option text's "-186") is the description's 'pasp', which ffprobe
// reads; without one the movie says nothing of it.
TEST(AVCCompressorSessionMovies, AspectRatioInTheDescription) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg") && ProgramOnPath("ffprobe"), "no ffmpeg or ffprobe on the PATH");
    ScopedTempDir dir;
    const std::string src = dir.Join("src.mov");
    ASSERT_EQ(RunCommand("ffmpeg -v error -nostdin -f lavfi -i testsrc2=size=64x48:rate=10 -frames:v 3 -c:v "
                         "rawvideo -pix_fmt rgb24 " + ShellQuoted(src) + " 2>&1")
                  .status,
              0);
    const struct {
        const char* setting;
        const char* want;
    } cases[] = {{" --setting 'opts=-186 255 4 3'", "sample_aspect_ratio=4:3"},
                 {" --setting 'opts=-186 2'", "sample_aspect_ratio=12:11"},
                 {"", "sample_aspect_ratio=N/A"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        const std::string ours = dir.Join(std::string("ours") + std::to_string(&c - cases) + ".mov");
        const ToolRun enc =
            RunVistrel("encode " + ShellQuoted(src) + " " + ShellQuoted(ours) + " --codec avc1" + c.setting, true);
        ASSERT_EQ(enc.status, 0) << enc.out;
        const ToolRun probe = RunCommand("ffprobe -v error -select_streams v:0 -show_entries stream=sample_aspect_ratio "
                                         "-of default=noprint_wrappers=1 " + ShellQuoted(ours));
        EXPECT_NE(probe.out.find(c.want), std::string::npos) << probe.out;
    }
}

}  // namespace
