// Compression sessions over the test compressors and the ffmpeg-made frames: the frames of the source movie
// handed over with the times ffprobe reports for it and handed back in decode order, once each, with those
// times and the durations the next frames give; key frames; the options read back as set and what they do
// to the compressor and the description; sources of another size; failed frames; multi-pass storage and its records.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/atoms/sample_table_object.h"
#include "host/bedrock/bkdata.h"
#include "host/bedrock/bknumber.h"
#include "host/bedrock/bkstring.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/icm/compression_sequence.h"
#include "host/icm/compression_session.h"
#include "host/icm/image_description.h"
#include "host/icm/image_description_properties.h"
#include "host/memory/memory.h"
#include "host/pixelbuffer/pixel_buffer.h"
#include "tests/support/compress_fixture.h"
#include "tests/support/json_lite.h"
#include "tests/support/test_compressors.h"

namespace {

using namespace vistrel::test;

// Drives compression sessions through the public calls with test compressors that record what they
// were asked, then checks what comes back through the output procedure and the source-tracking
// callback. A test sets options, creates a session, encodes fixture frames by index, completes or
// releases the session, and decodes the emitted data to compare it with the source bytes. The
// session must be released while the objects its callbacks point at are still alive, because the
// last release can still hand out frames. The fixture counts live instances, handles and sequences
// around each test, so a forgotten release shows up as a failure. The later tests cover the
// temporary file that keeps per-frame records between passes: its creation and removal, its record
// layout, and who holds on to it.
constexpr int W = CompressFrames::kWidth, H = CompressFrames::kHeight;

// The source movie's packets as ffprobe reports them (time base 1/600).
struct Packet {
    int64_t pts;
    int64_t duration;
};
// Reads the expected times from the stored report. The time base is checked because the pts and
// duration values are used unscaled as session times: the sessions here run at 600 ticks a second,
// so a pts of 30 means 30/600 of a second only while the report says 1/600.
std::vector<Packet> ProbedPackets() {
    const JsonValue report = ReadJsonFile(IcmFixturePath("compress_raw32.packets.json"));
    EXPECT_EQ(report["streams"][0]["time_base"].asString(), "1/600");
    std::vector<Packet> packets;
    for (const JsonValue& p : report["packets"].items)
        packets.push_back({p["pts"].asInt(), p["duration"].asInt()});
    return packets;
}

// What the output procedure saw: each frame retained, in the order it came.
struct Output {
    std::vector<ICMEncodedFrameRef> frames;
    std::vector<VYStatus> failures;
    ICMCompressionSessionRef session = nullptr;
    VYStatus answer = kErrNone;
    // Gives back the references taken in Callback. A test's Output is a local, so this runs before
    // the fixture's TearDown counts handles, and the descriptions that frames keep alive are not
    // mistaken for leaks.
    ~Output() {
        for (ICMEncodedFrameRef f : frames)
            ICMEncodedFrameRelease(f);
    }
    static VYStatus Callback(void* refCon, ICMCompressionSessionRef session, VYStatus err,
                             ICMEncodedFrameRef frame, void*) {
        auto* o = static_cast<Output*>(refCon);
        // The session field is filled in by Create after the session exists, so this comparison
        // holds for callbacks made from the first encode onwards. A test that creates its session
        // without Create has to set the field itself.
        EXPECT_EQ(session, o->session);
        // A call carries either a frame or an error, not both and not neither.
        EXPECT_EQ(err == kErrNone, frame != nullptr);
        // Retained because the tests look at frames long after the callback has returned, in some
        // cases after the session has been released.
        if (frame != nullptr) o->frames.push_back(ICMEncodedFrameRetain(frame));
        if (err != kErrNone) o->failures.push_back(err);
        // The answer travels back through the session and becomes the result of the encode call,
        // which lets a test play an output procedure that fails.
        return o->answer;
    }
    // The record holds the address of this object, so the Output must stay where it is and outlive
    // the session, including the frames handed out during the last release.
    ICMEncodedFrameOutputRecord Record() { return {Callback, this, nullptr}; }
};

// Source tracking: the flags each frame got, by its index.
struct Tracking {
    std::vector<std::pair<intptr_t, ICMSourceTrackingFlags>> calls;
    static void Callback(void* refCon, ICMSourceTrackingFlags flags, void* frame, void*) {
        // The pointer is not an address: Encode passes the frame index cast to a pointer, and it
        // is turned back into a number here.
        static_cast<Tracking*>(refCon)->calls.emplace_back(reinterpret_cast<intptr_t>(frame), flags);
    }
    ICMSourceTrackingCallbackRecord Record() { return {Callback, this}; }
};

// Owns one options object for the length of a scope. A session can outlive it, which the
// multi-pass test uses to find out what the session itself holds.
struct Options {
    ICMCompressionSessionOptionsRef ref = nullptr;
    Options() { EXPECT_EQ(ICMCompressionSessionOptionsCreate(nullptr, &ref), kErrNone); }
    ~Options() { ICMCompressionSessionOptionsRelease(ref); }
    // The size sent is that of the argument's own type, so the type has to match the property
    // exactly. Callers write int32_t{4} or Fixed{25 << 16} for that reason: a value of the wrong
    // width is refused with kErrPropertySizeMismatch instead of being converted.
    template <class T>
    VYStatus Set(OSType id, const T& value) {
        return ICMCompressionSessionOptionsSetProperty(ref, kVYSessionOptionsClass, id,
                                                       sizeof value, &value);
    }
};

// A stat that fails for whatever reason counts as no file, so a true answer is the stronger one.
bool FileExists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// Base for the session tests. The compressors and frames are members, so they are in place before
// SetUp takes its counts and still there when TearDown compares them. Whatever a test body creates
// has to be released by the time the body ends.
class CompressionSessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetTestCompressors();
        // Called ahead of the counts, so that anything it sets up on a first call belongs to the
        // baseline and is not charged to the test that happens to run first.
        GetMainDevice();
        instances_ = LiveComponentInstanceCount();
        handles_ = LiveHandleCount();
        sequences_ = ICMLiveCompressionSequenceCount();
    }
    void TearDown() override {
        // Reset before counting: the compressors' record can hold handles of its own, such as the
        // settings it has seen, and they would otherwise look like a leak from the session.
        ResetTestCompressors();
        EXPECT_EQ(ICMLiveCompressionSequenceCount(), sequences_);
        EXPECT_EQ(LiveComponentInstanceCount(), instances_);
        EXPECT_EQ(LiveHandleCount(), handles_);
    }

    // Creates a session at 600 ticks a second that reports to out. A failed creation is recorded
    // but does not end the test, so the result can be null; tests that go on to depend on it
    // assert that first.
    ICMCompressionSessionRef Create(CodecType type, Options* options, Output* out, int w = W, int h = H,
                                    BKDictionaryRef attributes = nullptr) {
        ICMCompressionSessionRef session = nullptr;
        ICMEncodedFrameOutputRecord record = out->Record();
        EXPECT_EQ(
            ICMCompressionSessionCreate(nullptr, w, h, type, 600, options != nullptr ? options->ref : nullptr,
                                        attributes, &record, &session),
            kErrNone);
        out->session = session;
        return session;
    }

    // A pixel buffer over frame i's bytes (kept by the fixture).
    FWPixelBufferRef Buffer(int i) {
        FWPixelBufferRef pb = nullptr;
        // The pixel buffer is laid over the fixture's own bytes and gets no release callback, so
        // nothing tries to free them. The caller owns the returned reference. The const_cast is
        // there because the call takes a writable pointer.
        EXPECT_EQ(FWPixelBufferCreateWithBytes(nullptr, W, H, k32ARGBPixelFormat,
                                               const_cast<uint8_t*>(frames_.Frame(i)), W * 4, nullptr,
                                               nullptr, nullptr, &pb),
                  kErrNone);
        return pb;
    }

    // Encodes fixture frame i. The time and duration count only as far as the flags in valid say
    // so: passing 100 without the duration flag is the same as giving no duration. The index also
    // goes along as the source's reference value, which is how Tracking learns which frame it is
    // told about.
    VYStatus Encode(ICMCompressionSessionRef session, int i, TimeValue64 time, TimeValue64 duration,
                    ICMValidTimeFlags valid, ICMCompressionFrameOptionsRef options = nullptr,
                    Tracking* tracking = nullptr) {
        FWPixelBufferRef pb = Buffer(i);
        ICMSourceTrackingCallbackRecord record{};
        if (tracking != nullptr) record = tracking->Record();
        const VYStatus err = ICMCompressionSessionEncodeFrame(session, pb, time, duration, valid, options,
                                                              tracking != nullptr ? &record : nullptr,
                                                              reinterpret_cast<void*>(intptr_t{i}));
        // The caller's reference goes as soon as the call returns, even when the session is still
        // holding the frame back, so a held frame cannot lean on the caller to keep its pixels.
        FWBufferRelease(pb);
        return err;
    }

    RegisteredTestCompressors codecs_;
    CompressFrames frames_;
    size_t instances_ = 0, handles_ = 0, sequences_ = 0;
};

// The full path with temporal compression: frames go in with display times but no durations, each
// comes out once the next time is known, and the results are decoded in order and compared with
// the source. With a key frame rate of 4 and a key forced at frame 6, the keys are frames 0, 4 and
// 6.
TEST_F(CompressionSessionTest, FramesComeOutInDecodeOrderWithTheSourceMoviesTimes) {
    const std::vector<Packet> packets = ProbedPackets();
    ASSERT_EQ(packets.size(), static_cast<size_t>(CompressFrames::kCount));
    Options options;
    ASSERT_EQ(ICMCompressionSessionOptionsSetAllowTemporalCompression(options.ref, true), kErrNone);
    ASSERT_EQ(ICMCompressionSessionOptionsSetDurationsNeeded(options.ref, true), kErrNone);
    ASSERT_EQ(options.Set(kVYSessionOptionKeyFrameRate, int32_t{4}), kErrNone);
    Output out;
    ICMCompressionSessionRef session = Create(kTemporalCodecType, &options, &out);
    ASSERT_NE(session, nullptr);
    ImageDescriptionHandle desc = nullptr;
    // The session's own handle is returned here, not a copy: frames are later expected to give the
    // very same pointer, and the test does not dispose of it.
    ASSERT_EQ(ICMCompressionSessionGetProperty(session, kVYCompressionSessionClass,
                                               kVYCompressionSessionImageDesc, sizeof desc,
                                               &desc, nullptr),
              kErrNone);
    ASSERT_EQ(ImageDescriptionValidate(desc), kErrNone);
    EXPECT_EQ(LoadBE32(*desc + kIDCodecType), kTemporalCodecType);
    EXPECT_EQ(LoadBES16(*desc + kIDWidth), W);
    EXPECT_EQ(LoadBES16(*desc + kIDHeight), H);

    // The frames with the source's display times and no durations; frame 6 asks for a key frame.
    ICMCompressionFrameOptionsRef key = nullptr;
    ASSERT_EQ(ICMCompressionFrameOptionsCreate(nullptr, session, &key), kErrNone);
    const Boolean yes = true;
    ASSERT_EQ(
        ICMCompressionFrameOptionsSetProperty(key, kVYFrameOptionsClass,
                                              kVYFrameOptionKeyFrame, 1, &yes),
        kErrNone);
    Tracking tracking;
    for (int i = 0; i < CompressFrames::kCount; ++i) {
        ASSERT_EQ(Encode(session, i, packets[i].pts, 0, kVYValidDisplayTimeStamp,
                         i == 6 ? key : nullptr, &tracking),
                  kErrNone);
        // Each frame waits for the next one's time to give its duration.
        EXPECT_EQ(out.frames.size(), static_cast<size_t>(i));
    }
    ICMCompressionFrameOptionsRelease(key);
    // The last argument is the display time that follows the last frame. No frame was given a
    // duration, so without a next time the final frame could not have one, and the duration and
    // flag checks below would fail for it.
    ASSERT_EQ(
        ICMCompressionSessionCompleteFrames(session, true, 0, packets.back().pts + packets.back().duration),
        kErrNone);

    ASSERT_EQ(out.frames.size(), packets.size());
    // One buffer serves the whole run and is not cleared between frames, so a frame stored as a
    // difference can be decoded over the picture before it. This is why the frames have to be
    // decoded in the order they came out.
    std::vector<uint8_t> decoded(CompressFrames::kFrameBytes);
    std::vector<int> keys;
    for (size_t i = 0; i < out.frames.size(); ++i) {
        SCOPED_TRACE(i);
        ICMEncodedFrameRef f = out.frames[i];
        // Decode numbers start at 1 while the index starts at 0.
        EXPECT_EQ(ICMEncodedFrameGetDecodeNumber(f), static_cast<int64_t>(i + 1));
        EXPECT_EQ(ICMEncodedFrameGetTimeScale(f), 600);
        EXPECT_EQ(ICMEncodedFrameGetDisplayTimeStamp(f), packets[i].pts);
        // Frame reordering was not allowed, so frames are decoded in display order: the decode
        // time equals the display time and the offset is 0.
        EXPECT_EQ(ICMEncodedFrameGetDecodeTimeStamp(f), packets[i].pts);
        EXPECT_EQ(ICMEncodedFrameGetDisplayDuration(f), packets[i].duration);
        EXPECT_EQ(ICMEncodedFrameGetDisplayOffset(f), 0);
        EXPECT_EQ(ICMEncodedFrameGetValidTimeFlags(f), 0x1Fu);
        ImageDescriptionHandle frameDesc = nullptr;
        ASSERT_EQ(ICMEncodedFrameGetImageDescription(f, &frameDesc), kErrNone);
        // Compared as pointers: every frame shares the session's description instead of carrying
        // its own.
        EXPECT_EQ(frameDesc, desc);
        bool isKey = false;
        ASSERT_EQ(DecodeTemporalFrame(ICMEncodedFrameGetDataPtr(f), ICMEncodedFrameGetDataSize(f), W, H,
                                      decoded.data(), W * 4, &isKey),
                  kErrNone);
        EXPECT_EQ(std::memcmp(decoded.data(), frames_.Frame(static_cast<int>(i)), decoded.size()), 0);
        // The sync flag on the frame has to agree with what the decoder finds in the data itself.
        // A delta frame marked as sync would give a reader a starting point that it cannot decode.
        EXPECT_EQ((ICMEncodedFrameGetMediaSampleFlags(f) & kVYSampleFlagNotSync) == 0, isKey);
        if (isKey) keys.push_back(static_cast<int>(i));
    }
    // Frame 0 has nothing before it, frame 4 comes from the rate of 4, and frame 6 from the frame
    // option, although the rate alone would not have asked for one there.
    EXPECT_EQ(keys, (std::vector<int>{0, 4, 6}));
    // The source of every frame was let go of once, as encoded.
    ASSERT_EQ(tracking.calls.size(), packets.size());
    for (size_t i = 0; i < tracking.calls.size(); ++i) {
        EXPECT_EQ(tracking.calls[i].first, static_cast<intptr_t>(i));
        EXPECT_EQ(tracking.calls[i].second, kVYSourceTrackLastCall |
                                                kVYSourceTrackLetGo |
                                                kVYSourceTrackEncoded);
    }
    // Frames keep the description after the session goes.
    ICMCompressionSessionRelease(session);
    ImageDescriptionHandle kept = nullptr;
    ASSERT_EQ(ICMEncodedFrameGetImageDescription(out.frames.back(), &kept), kErrNone);
    EXPECT_EQ(ImageDescriptionValidate(kept), kErrNone);
}

// Frames are shown at 0, 100 and 200. They are held back only when durations are needed and not
// given: frame 0 then leaves when frame 1 brings the time 100, frame 1 when frame 2 brings 200,
// and frame 2 waits for completion or release.
TEST_F(CompressionSessionTest, HeldFramesAndTheirCompletion) {
    struct Case {
        const char* what;
        bool durationsNeeded;
        bool durations;  // each frame given its duration
        std::vector<size_t> outAfterEach;
    };
    const Case cases[] = {
        {"durations not needed: out at once", false, false, {1, 2, 3}},
        {"durations given: out at once", true, true, {1, 2, 3}},
        {"durations needed: out when the next time comes", true, false, {0, 1, 2}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Options options;
        ICMCompressionSessionOptionsSetDurationsNeeded(options.ref, k.durationsNeeded);
        Output out;
        ICMCompressionSessionRef session = Create(kCopyCodecType, &options, &out);
        // Encode is given a duration of 100 in all three cases; this flag alone decides whether
        // the session may use it.
        const ICMValidTimeFlags valid =
            kVYValidDisplayTimeStamp | (k.durations ? kVYValidDisplayDuration : 0);
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(Encode(session, i, 100 * i, 100, valid), kErrNone);
            EXPECT_EQ(out.frames.size(), k.outAfterEach[static_cast<size_t>(i)]);
        }
        // Completing up to a time hands out no frame shown after it; the last release hands out the rest.
        if (k.durationsNeeded && !k.durations) {
            // The one frame still held is shown at 200, later than 150, so the count stays at 2.
            ASSERT_EQ(ICMCompressionSessionCompleteFrames(session, false, 150, 0), kErrNone);
            EXPECT_EQ(out.frames.size(), 2u);
        }
        ICMCompressionSessionRelease(session);
        ASSERT_EQ(out.frames.size(), 3u);
        // Frame 2 has no successor and the release names no next time, so its duration stays
        // unknown and the flag is clear unless the caller gave one. The frame is handed out all
        // the same.
        EXPECT_EQ(ICMEncodedFrameGetValidTimeFlags(out.frames[2]) & kVYValidDisplayDuration,
                  k.durations ? kVYValidDisplayDuration : 0u);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(ICMEncodedFrameGetDecodeNumber(out.frames[static_cast<size_t>(i)]), i + 1);
    }
}

// Sets each property and reads it back byte for byte, then tries wrong sizes, unknown identifiers,
// the copied settings handle and the Boolean accessors. The same options object is used
// throughout, so the refusals are tried on properties that already hold a value.
TEST_F(CompressionSessionTest, OptionsReadBackAsSet) {
    Options options;
    const ImageDescriptionCleanAperture clap{40, 1, 30, 1, static_cast<int32_t>(-2), 1, 1, 2};
    const ImageDescriptionPixelAspectRatio pasp{10, 11};
    const ICMDataRateLimit limits[2] = {{1000, 1.0f}, {50000, 0.25f}};
    // Fixed is a 16.16 number, so 25 frames a second is 25 << 16. In the same form, the 0x12000
    // used further down is 1.125.
    const Fixed rate = 25 << 16;
    // Too large for 32 bits, so a count cut down to an int32_t on the way in or out would not
    // compare equal.
    const int64_t count = 1234567890123;
    const uint8_t ends[2] = {1, 0};
    struct Case {
        OSType id;
        const void* value;
        size_t size;
    };
    const int32_t psfr = 3, deep = 16, qual = kCodecHighQuality, kyfr = 12, aver = 250000;
    const Fixed exsf = 0x12000;
    const OSType scam = FourCC("lett");
    CompressorComponent imco = reinterpret_cast<CompressorComponent>(codecs_.copy);
    const Case cases[] = {
        {kVYSessionOptionCompressor, &imco, sizeof imco},
        {kVYSessionOptionPartialSyncInterval, &psfr, 4},
        {kVYSessionOptionDepth, &deep, 4},
        {kVYSessionOptionSpatialQuality, &qual, 4},
        {kVYSessionOptionKeyFrameRate, &kyfr, 4},
        {kVYSessionOptionDataRate, &aver, 4},
        {kVYSessionOptionRateLimits, limits, sizeof limits},
        {kVYSessionOptionFrameRate, &rate, 4},
        {kVYSessionOptionFramesBeyondEnds, ends, 2},
        {kVYSessionOptionAspectScale, &exsf, 4},
        {kVYSessionOptionFrameCount, &count, 8},
        {kVYSessionOptionCleanAperture, &clap, 32},
        {kVYSessionOptionPixelSpacing, &pasp, 8},
        {kVYSessionOptionScalingMode, &scam, 4},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(FourCCString(k.id));
        ASSERT_EQ(ICMCompressionSessionOptionsSetProperty(
                      options.ref, kVYSessionOptionsClass, k.id, k.size, k.value),
                  kErrNone);
        // Eight bytes longer than the value and filled with a marker, so that both the size
        // reported and a write past the end can be seen. The extra room also lets the oversized
        // set below read size + 1 bytes without leaving the buffer.
        std::vector<uint8_t> back(k.size + 8, 0xEE);
        ByteCount used = 0;
        ASSERT_EQ(
            ICMCompressionSessionOptionsGetProperty(options.ref, kVYSessionOptionsClass,
                                                    k.id, back.size(), back.data(), &used),
            kErrNone);
        EXPECT_EQ(used, k.size);
        EXPECT_EQ(std::memcmp(back.data(), k.value, k.size), 0);
        EXPECT_EQ(back[k.size], 0xEE);  // nothing past the value
        // A value of another size is refused and the one set stays; so is a buffer too small to read into.
        if (k.id != kVYSessionOptionRateLimits) {
            // Rate limits are left out because their length varies with the number of entries;
            // their own size rules are tried after the loop.
            EXPECT_EQ(
                ICMCompressionSessionOptionsSetProperty(
                    options.ref, kVYSessionOptionsClass, k.id, k.size + 1, back.data()),
                kErrPropertySizeMismatch);
        }
        EXPECT_EQ(
            ICMCompressionSessionOptionsGetProperty(options.ref, kVYSessionOptionsClass,
                                                    k.id, k.size - 1, back.data(), nullptr),
            kErrPropertySizeMismatch);
    }
    // Data-rate limits: whole entries, at most 16.
    std::vector<ICMDataRateLimit> many(17, ICMDataRateLimit{1, 1.0f});
    // Twelve bytes are one and a half entries of 8, so the array does not end on an entry
    // boundary.
    EXPECT_EQ(ICMCompressionSessionOptionsSetProperty(options.ref, kVYSessionOptionsClass,
                                                      kVYSessionOptionRateLimits,
                                                      12, many.data()),
              kErrPropertySizeMismatch);
    // Seventeen entries are 136 bytes, a whole number of entries but one over the limit of 16.
    EXPECT_EQ(ICMCompressionSessionOptionsSetProperty(options.ref, kVYSessionOptionsClass,
                                                      kVYSessionOptionRateLimits,
                                                      many.size() * 8, many.data()),
              kErrPropertySizeMismatch);
    // Unknown IDs and classes.
    int32_t v = 0;
    EXPECT_EQ(options.Set(FourCC("what"), v), kErrPropertyNotSupported);
    EXPECT_EQ(ICMCompressionSessionOptionsSetProperty(options.ref, FourCC("icse"),
                                                      kVYSessionOptionDepth, 4, &v),
              kErrPropertyNotSupported);

    // The settings are copied in, and every read gives a new copy.
    Handle settings = HandleOf({1, 2, 3, 4, 5});
    // The handle is changed straight after the set and the read must still give 1 as its first
    // byte, which proves that the option does not share the caller's handle.
    ASSERT_EQ(options.Set(kVYSessionOptionCodecSettings, settings), kErrNone);
    **settings = 9;
    Handle read = nullptr;
    ASSERT_EQ(ICMCompressionSessionOptionsGetProperty(
                  options.ref, kVYSessionOptionsClass,
                  kVYSessionOptionCodecSettings, sizeof read, &read, nullptr),
              kErrNone);
    ASSERT_NE(read, nullptr);
    EXPECT_NE(read, settings);
    ASSERT_EQ(GetHandleSize(read), 5);
    EXPECT_EQ((*read)[0], 1);
    // Both handles belong to the test: the one it made and the new one that the read returned.
    // TearDown counts live handles, so leaving out either disposal would fail the test.
    DisposeHandle(read);
    DisposeHandle(settings);

    // The four Booleans.
    using Setter = VYStatus (*)(ICMCompressionSessionOptionsRef, Boolean);
    using Getter = Boolean (*)(ICMCompressionSessionOptionsRef);
    const std::pair<Setter, Getter> flags[] = {
        {ICMCompressionSessionOptionsSetAllowTemporalCompression,
         ICMCompressionSessionOptionsGetAllowTemporalCompression},
        {ICMCompressionSessionOptionsSetAllowFrameReordering,
         ICMCompressionSessionOptionsGetAllowFrameReordering},
        {ICMCompressionSessionOptionsSetAllowFrameTimeChanges,
         ICMCompressionSessionOptionsGetAllowFrameTimeChanges},
        {ICMCompressionSessionOptionsSetDurationsNeeded, ICMCompressionSessionOptionsGetDurationsNeeded},
    };
    // Each flag starts out false on a new options object, and each setter refuses a null object
    // with kErrParam.
    for (const auto& [set, get] : flags) {
        EXPECT_FALSE(get(options.ref));
        ASSERT_EQ(set(options.ref, true), kErrNone);
        EXPECT_TRUE(get(options.ref));
        EXPECT_EQ(set(nullptr, true), kErrParam);
    }
}

// Follows options to their two destinations: the description made along with the session, and the
// parameters the compressor receives for each frame. Durations are not required here, so both
// frames are encoded as they arrive.
TEST_F(CompressionSessionTest, OptionsReachTheCompressorAndTheDescription) {
    Options options;
    const ImageDescriptionCleanAperture clap{40, 1, 30, 1, 0, 1, 0, 1};
    const ImageDescriptionPixelAspectRatio pasp{4, 3};
    ASSERT_EQ(options.Set(kVYSessionOptionCleanAperture, clap), kErrNone);
    ASSERT_EQ(options.Set(kVYSessionOptionPixelSpacing, pasp), kErrNone);
    ASSERT_EQ(options.Set(kVYSessionOptionSpatialQuality, int32_t{kCodecHighQuality}),
              kErrNone);
    ASSERT_EQ(options.Set(kVYSessionOptionDataRate, int32_t{90000}), kErrNone);
    ASSERT_EQ(options.Set(kVYSessionOptionFrameRate, Fixed{25 << 16}), kErrNone);
    Handle settings = HandleOf({7, 7, 7});
    ASSERT_EQ(options.Set(kVYSessionOptionCodecSettings, settings), kErrNone);
    DisposeHandle(settings);
    Output out;
    ICMCompressionSessionRef session = Create(kCopyCodecType, &options, &out);
    ASSERT_NE(session, nullptr);
    {
        // The compressors' record is read under its lock, and the enclosing block ends the hold
        // before the session is used again. The settings must already have arrived once, before a
        // frame has been encoded.
        std::lock_guard<std::mutex> hold(TestCompressors().lock);
        ASSERT_EQ(TestCompressors().settingsSeen.size(), 1u);
        ASSERT_EQ(GetHandleSize(TestCompressors().settingsSeen[0]), 3);
        EXPECT_EQ((*TestCompressors().settingsSeen[0])[2], 7);
    }
    ImageDescriptionHandle desc = nullptr;
    ASSERT_EQ(ICMCompressionSessionGetProperty(session, kVYCompressionSessionClass,
                                               kVYCompressionSessionImageDesc, sizeof desc,
                                               &desc, nullptr),
              kErrNone);
    ImageDescriptionCleanAperture clapBack{};
    ImageDescriptionPixelAspectRatio paspBack{};
    ASSERT_EQ(ICMImageDescriptionGetProperty(desc, kImageDescriptionPropertyClass, FourCC("clap"), 32,
                                             &clapBack, nullptr),
              kErrNone);
    ASSERT_EQ(ICMImageDescriptionGetProperty(desc, kImageDescriptionPropertyClass, FourCC("pasp"), 8,
                                             &paspBack, nullptr),
              kErrNone);
    EXPECT_EQ(std::memcmp(&clapBack, &clap, 32), 0);
    EXPECT_EQ(std::memcmp(&paspBack, &pasp, 8), 0);
    EXPECT_EQ(static_cast<CodecQ>(LoadBE32(*desc + kIDSpatialQuality)), kCodecHighQuality);

    // A frame with a duration of 30 (a 20th of a second), then one without (the expected 25 a second).
    ASSERT_EQ(Encode(session, 0, 0, 30,
                     kVYValidDisplayTimeStamp | kVYValidDisplayDuration),
              kErrNone);
    ASSERT_EQ(Encode(session, 1, 30, 0, kVYValidDisplayTimeStamp), kErrNone);
    std::vector<int32_t> durations;
    for (const CompressorCall& c : CompressorCalls()) {
        // The pre-compress calls and the bands after the first are passed over, so each frame adds
        // one duration to the list.
        if (c.preCompress || (c.conditionFlags & kCodecConditionFirstBand) == 0) continue;
        EXPECT_TRUE(c.hadDataRate);
        EXPECT_EQ(c.dataRate.dataRate, 90000);
        EXPECT_EQ(c.spatialQuality, kCodecHighQuality);
        EXPECT_EQ(c.temporalQuality, 0);  // temporal compression was not allowed
        durations.push_back(c.dataRate.frameDuration);
    }
    // The durations are in milliseconds. Frame 0 lasts 30 ticks of 600 a second, which is 50 ms;
    // frame 1 has no duration, so the expected rate of 25 a second stands in and gives 40 ms.
    EXPECT_EQ(durations, (std::vector<int32_t>{50, 40}));
    ICMCompressionSessionRelease(session);
    EXPECT_EQ(out.frames.size(), 2u);
}

TEST_F(CompressionSessionTest, SourceAttributesAndSourcesOfAnotherSize) {
    // The caller's attributes come back beside the compressor's format and the session's size.
    BKMutableDictionaryRef attributes = BKDictionaryCreateMutable(nullptr, 0);
    const int32_t alignment = 64;
    BKNumberRef n = BKNumberCreate(nullptr, kBKNumberSInt32Type, &alignment);
    BKDictionarySetValue(attributes, kFWPixelBufferBytesPerRowAlignmentKey, n);
    BKRelease(n);
    Output out;
    ICMCompressionSessionRef session = Create(kCopyCodecType, nullptr, &out, W, H, attributes);
    // The caller's dictionary is let go of before the session is asked for its attributes, so the
    // alignment of 64 read back below cannot depend on the caller's reference.
    BKRelease(attributes);
    BKDictionaryRef back = nullptr;
    ASSERT_EQ(ICMCompressionSessionGetProperty(session, kVYCompressionSessionClass,
                                               kVYCompressionSessionBufferAttributes,
                                               sizeof back, &back, nullptr),
              kErrNone);
    ASSERT_NE(back, nullptr);
    int64_t value = 0;
    EXPECT_TRUE(FWDictionaryGetInt64(back, kFWPixelBufferWidthKey, &value) && value == W);
    EXPECT_TRUE(FWDictionaryGetInt64(back, kFWPixelBufferHeightKey, &value) && value == H);
    EXPECT_TRUE(FWDictionaryGetInt64(back, kFWPixelBufferBytesPerRowAlignmentKey, &value) && value == 64);
    OSType format = 0;
    EXPECT_EQ(FWDictionaryGetPixelFormats(back, &format, 1), 1u);
    EXPECT_EQ(format, k32ARGBPixelFormat);
    // The dictionary read from the session comes with a reference for the caller, unlike the image
    // description, which the tests do not dispose of.
    BKRelease(back);

    // A source twice the size, each pixel doubled, is scaled to the session's frame.
    std::vector<uint8_t> doubled(static_cast<size_t>(W) * H * 16);
    const uint8_t* f = frames_.Frame(3);
    // Output pixel (h, v) takes source pixel (h / 2, v / 2), so each 2 x 2 block has one colour.
    // Whether the scaler picks a pixel or averages the block, the result is the original value,
    // which allows an exact comparison below.
    for (int v = 0; v < 2 * H; ++v)
        for (int h = 0; h < 2 * W; ++h)
            std::memcpy(&doubled[(static_cast<size_t>(v) * 2 * W + h) * 4],
                        f + (static_cast<size_t>(v / 2) * W + h / 2) * 4, 4);
    FWPixelBufferRef big = nullptr;
    ASSERT_EQ(FWPixelBufferCreateWithBytes(nullptr, 2 * W, 2 * H, k32ARGBPixelFormat, doubled.data(),
                                           2 * W * 4, nullptr, nullptr, nullptr, &big),
              kErrNone);
    ASSERT_EQ(ICMCompressionSessionEncodeFrame(session, big, 0, 0, 0, nullptr, nullptr, nullptr), kErrNone);
    FWBufferRelease(big);
    ASSERT_EQ(out.frames.size(), 1u);
    std::vector<uint8_t> decoded(CompressFrames::kFrameBytes);
    ASSERT_EQ(DecodeCopyFrame(ICMEncodedFrameGetDataPtr(out.frames[0]),
                              ICMEncodedFrameGetDataSize(out.frames[0]), W, H, 4, decoded.data(), W * 4),
              kErrNone);
    EXPECT_EQ(std::memcmp(decoded.data(), f, decoded.size()), 0);
    // The times went in as 0 with no valid flags, so the frame must not claim that they mean
    // anything.
    EXPECT_EQ(ICMEncodedFrameGetValidTimeFlags(out.frames[0]), 0u);
    ICMCompressionSessionRelease(session);
}

// A '2vuy' source into a compressor that reads only 32-bit ARGB: the session converts it through the
// pixel-format converters, and the compressor gets the colours of the video-range samples (Rec. 601: Y
// 16 black, 235 white, the chroma at 128 grey; the primaries at their standard codes), opaque. A source
// of another size, or a compressor that asks for a scaled source, is converted and then scaled.
// With the bundle, whose YCbCr transfer codecs the converters are.
class CompressionSessionWithBundleTest : public CompressionSessionTest {
  protected:
    void SetUp() override {
        // The bundle is started before the base class takes its counts, so that what it leaves
        // registered or allocated is part of the baseline and not reported as a leak.
        ASSERT_EQ(VistrelInitialize(), kErrNone);
        CompressionSessionTest::SetUp();
    }
};

// Paints eight horizontal bands in '2vuy' and checks the 32-bit pixels that reach the compressor,
// by decoding the copy it made of them. Each band has one colour across its full width, so chroma
// shared by two pixels and horizontal scaling do not change the expected values.
TEST_F(CompressionSessionWithBundleTest, YCbCrSourcesReachA32BitCompressorConverted) {
    const struct {
        uint8_t y, cb, cr;
        uint8_t r, g, b;
    } bands[] = {
        {16, 128, 128, 0, 0, 0},     {235, 128, 128, 255, 255, 255}, {126, 128, 128, 128, 128, 128},
        {81, 90, 240, 255, 0, 0},    {145, 54, 34, 0, 255, 0},       {41, 240, 110, 0, 0, 255},
        {210, 16, 146, 255, 255, 0}, {170, 166, 16, 0, 255, 255},
    };
    constexpr int kBands = sizeof bands / sizeof bands[0];
    // With eight bands the height must divide by 16: both the full and the halved picture then
    // split into equal bands, and a band has an even number of rows, so pairs of rows merged in
    // halving come from the same band. The width must still be even after halving.
    static_assert(H % (2 * kBands) == 0 && W % 4 == 0);
    const struct Case {
        const char* what;
        int srcW, srcH;      // the pixel buffer
        int scaleW, scaleH;  // what the compressor asks for (0: the session's size)
        int outW, outH;      // what it reads
    } cases[] = {
        {"converted", W, H, 0, 0, W, H},
        {"a source of twice the size, converted and scaled by the session", 2 * W, 2 * H, 0, 0, W, H},
        {"converted and scaled to the half the compressor asks for", W, H, W / 2, H / 2, W / 2, H / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetTestCompressors();
        // Set after the reset and before the session is created, so that the request belongs to
        // this case alone. The reset also leaves only this case's calls in the record that is
        // examined below. The session's own size stays W by H; only what the compressor reads
        // changes.
        TestCompressors().behaviour.scaleToWidth = c.scaleW;
        TestCompressors().behaviour.scaleToHeight = c.scaleH;
        // Two bytes a pixel and 32 bytes of padding. The padding keeps the 0xEE fill, so code that
        // took the row length to be the width times 2 would slide out of step and produce wrong
        // colours.
        const size_t rowBytes = static_cast<size_t>(c.srcW) * 2 + 32;  // padded rows
        std::vector<uint8_t> yuv(rowBytes * static_cast<size_t>(c.srcH), 0xEE);
        for (int v = 0; v < c.srcH; ++v)
            for (int h = 0; h < c.srcW; h += 2) {
                // Source rows are divided by the rows in a band, and the check below does the same
                // with the output height, so both name the same band whatever the scaling.
                const auto& band = bands[v / (c.srcH / kBands)];
                uint8_t* p = &yuv[static_cast<size_t>(v) * rowBytes + static_cast<size_t>(h) * 2];
                p[0] = band.cb;  // Cb Y0 Cr Y1
                p[1] = band.y;
                p[2] = band.cr;
                p[3] = band.y;
            }
        Output out;
        ICMCompressionSessionRef session = Create(kCopyCodecType, nullptr, &out);
        FWPixelBufferRef pb = nullptr;
        ASSERT_EQ(FWPixelBufferCreateWithBytes(nullptr, c.srcW, c.srcH, FourCC("2vuy"), yuv.data(), rowBytes,
                                               nullptr, nullptr, nullptr, &pb),
                  kErrNone);
        EXPECT_EQ(ICMCompressionSessionEncodeFrame(session, pb, 0, 0, 0, nullptr, nullptr, nullptr), kErrNone);
        EXPECT_EQ(ICMCompressionSessionCompleteFrames(session, true, 0, 0), kErrNone);
        FWBufferRelease(pb);
        ASSERT_EQ(out.frames.size(), 1u);
        const std::vector<CompressorCall> calls = CompressorCalls();
        ASSERT_FALSE(calls.empty());
        for (const CompressorCall& call : calls) {
            if (call.preCompress) continue;
            EXPECT_EQ(call.sourceFormat, k32ARGBPixelFormat);
            // Shows that the scaling was done before the compressor was called: for the halving
            // case it sees W / 2, not the width of the buffer handed in.
            EXPECT_EQ(call.sourceWidth, c.outW);
        }
        std::vector<uint8_t> got(static_cast<size_t>(c.outW) * c.outH * 4);
        ASSERT_EQ(DecodeCopyFrame(ICMEncodedFrameGetDataPtr(out.frames[0]),
                                  ICMEncodedFrameGetDataSize(out.frames[0]), c.outW, c.outH, 4, got.data(),
                                  static_cast<size_t>(c.outW) * 4),
                  kErrNone);
        for (int v = 0; v < c.outH; ++v) {
            const auto& band = bands[v / (c.outH / kBands)];
            for (int h = 0; h < c.outW; ++h) {
                const uint8_t* p = &got[(static_cast<size_t>(v) * c.outW + h) * 4];
                SCOPED_TRACE(::testing::Message() << "pixel " << h << "," << v);
                EXPECT_EQ(p[0], 255);
                // Within 2 because integer conversion rounds. For the red band, Y 81 and Cr 240
                // give about (81 - 16) x 255 / 219 + 1.596 x 112 = 254.4, where the table says
                // 255.
                EXPECT_NEAR(p[1], band.r, 2);
                EXPECT_NEAR(p[2], band.g, 2);
                EXPECT_NEAR(p[3], band.b, 2);
                // Stops at the first bad pixel, since a wrong conversion would otherwise report
                // nearly the whole picture. The test asks about the whole test so far, so once a
                // failure is recorded the later cases look at one pixel each.
                if (testing::Test::HasFailure()) break;
            }
            if (testing::Test::HasFailure()) break;
        }
        ICMCompressionSessionRelease(session);
    }
}

// First the creations that must be refused, then a live session taken through a null source, a
// compressor failure, an output procedure that answers with an error, and bad property reads. The
// same session continues throughout, so each step also shows that the one before it did no lasting
// harm.
TEST_F(CompressionSessionTest, FailuresAndRefusals) {
    Output out;
    ICMEncodedFrameOutputRecord record = out.Record();
    ICMCompressionSessionRef session = nullptr;
    struct Case {
        const char* what;
        int32_t w, h;
        VYTimeScale scale;
        CodecType type;
        bool output;
        VYStatus expected;
    };
    const Case cases[] = {
        {"no output procedure", W, H, 600, kCopyCodecType, false, kErrParam},
        {"an empty frame", 0, H, 600, kCopyCodecType, true, kErrParam},
        {"too wide", 40000, H, 600, kCopyCodecType, true, kErrParam},
        {"no time scale", W, H, 0, kCopyCodecType, true, kErrParam},
        {"no such compressor", W, H, 600, FourCC("none"), true, kErrNoCodec},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The case without output passes an empty record, not a null pointer, so it is the missing
        // callback that gets refused.
        ICMEncodedFrameOutputRecord r = k.output ? record : ICMEncodedFrameOutputRecord{};
        EXPECT_EQ(
            ICMCompressionSessionCreate(nullptr, k.w, k.h, k.type, k.scale, nullptr, nullptr, &r, &session),
            k.expected);
        // The variable starts as null and is reused for every case, so this shows that a refused
        // creation does not leave a session behind for the caller to release.
        EXPECT_EQ(session, nullptr);
    }

    session = Create(kCopyCodecType, nullptr, &out);
    EXPECT_EQ(ICMCompressionSessionEncodeFrame(session, nullptr, 0, 0, 0, nullptr, nullptr, nullptr),
              kErrParam);
    // A frame the compressor fails reaches the output procedure as its status, in its place, and its source
    // is let go of as dropped; the next frame is encoded.
    Tracking tracking;
    TestCompressors().behaviour.lieAboutSize = true;
    EXPECT_EQ(Encode(session, 0, 0, 0, 0, nullptr, &tracking), kErrCodecBadData);
    TestCompressors().behaviour.lieAboutSize = false;
    EXPECT_EQ(Encode(session, 1, 0, 0, 0, nullptr, &tracking), kErrNone);
    // Exactly one failure: the null source above was refused by the call itself and did not reach
    // the output procedure.
    EXPECT_EQ(out.failures, (std::vector<VYStatus>{kErrCodecBadData}));
    ASSERT_EQ(out.frames.size(), 1u);
    // The failed frame used up no decode number, so the first frame that succeeds is number 1.
    EXPECT_EQ(ICMEncodedFrameGetDecodeNumber(out.frames[0]), 1);
    ASSERT_EQ(tracking.calls.size(), 2u);
    EXPECT_TRUE(tracking.calls[0].second & kVYSourceTrackDropped);
    EXPECT_TRUE(tracking.calls[1].second & kVYSourceTrackEncoded);
    // The output procedure's answer is what EncodeFrame returns.
    out.answer = -12345;
    EXPECT_EQ(Encode(session, 2, 0, 0, 0), -12345);
    out.answer = kErrNone;
    // Unknown session properties.
    int32_t v = 0;
    EXPECT_EQ(ICMCompressionSessionGetProperty(session, kVYCompressionSessionClass, FourCC("what"),
                                               4, &v, nullptr),
              kErrPropertyNotSupported);
    // Two bytes cannot hold the handle that this property returns, so the size is refused before
    // anything is written to v.
    EXPECT_EQ(
        ICMCompressionSessionGetProperty(session, kVYCompressionSessionClass,
                                         kVYCompressionSessionImageDesc, 2, &v, nullptr),
        kErrPropertySizeMismatch);
    ICMCompressionSessionRelease(session);
}

// --- Multi-pass storage ---------------------------------------------------------------------------

class MultiPassStorageTest : public CompressionSessionTest {
  protected:
    void SetUp() override {
        CompressionSessionTest::SetUp();
        // The process number keeps test processes that run at the same time out of one another's
        // folder. Tests within one process take turns and reuse the name.
        folder_ = ::testing::TempDir() + "icm_multipass_" + std::to_string(getpid());
        mkdir(folder_.c_str(), 0700);
        ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(folder_.c_str()), &folderRef_, nullptr),
                  kErrNone);
    }
    void TearDown() override {
        // rmdir removes only an empty folder, so the storage has to be released, and its file with
        // it, before the test ends.
        rmdir(folder_.c_str());
        CompressionSessionTest::TearDown();
    }
    // The files in the folder.
    std::vector<std::string> Files() const;
    std::string folder_;
    FSRef folderRef_{};
};

// Lists names without the folder's own two entries. The order is whatever readdir gives, so taking
// element 0 is meaningful only where the test knows there is one file. A folder that cannot be
// opened reads as empty.
std::vector<std::string> MultiPassStorageTest::Files() const {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder_.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

TEST_F(MultiPassStorageTest, TheFileIsMadeAnewAndRemovedAtTheLastRelease) {
    ICMMultiPassStorageRef storage = nullptr;
    ASSERT_EQ(ICMMultiPassStorageCreateWithTemporaryFile(nullptr, &folderRef_, nullptr, 0, &storage), kErrNone);
    ASSERT_EQ(Files().size(), 1u);
    // With two references held, the first release must leave the file in place; the second one
    // removes it.
    ICMMultiPassStorageRetain(storage);
    ICMMultiPassStorageRelease(storage);
    EXPECT_EQ(Files().size(), 1u);
    ICMMultiPassStorageRelease(storage);
    EXPECT_TRUE(Files().empty());

    // A name of the caller's: made with an exclusive create, so an existing file is never taken over.
    BKStringRef name = BKStringCreateWithCString(nullptr, "passes.tmp", kBKStringEncodingUTF8);
    ASSERT_EQ(ICMMultiPassStorageCreateWithTemporaryFile(nullptr, &folderRef_, name, 0, &storage), kErrNone);
    EXPECT_TRUE(FileExists(folder_ + "/passes.tmp"));
    ICMMultiPassStorageRef second = nullptr;
    // The name is already in use by a live storage: the second creation fails, returns no object,
    // and leaves the first one's file to be removed by its own release.
    EXPECT_EQ(ICMMultiPassStorageCreateWithTemporaryFile(nullptr, &folderRef_, name, 0, &second),
              kErrDuplicateName);
    EXPECT_EQ(second, nullptr);
    ICMMultiPassStorageRelease(storage);
    EXPECT_FALSE(FileExists(folder_ + "/passes.tmp"));
    BKRelease(name);

    struct Bad {
        const char* name;
        uint32_t flags;
    };
    // Names that would lead out of the folder or into another one are refused, and so is a flag
    // value of 1 beside an otherwise good name. The folder is checked after the loop to show that
    // no attempt left a file.
    for (const Bad& b : {Bad{"../escape", 0}, Bad{"a/b", 0}, Bad{"..", 0}, Bad{"fine", 1}}) {
        SCOPED_TRACE(b.name);
        BKStringRef s = BKStringCreateWithCString(nullptr, b.name, kBKStringEncodingUTF8);
        EXPECT_EQ(ICMMultiPassStorageCreateWithTemporaryFile(nullptr, &folderRef_, s, b.flags, &storage),
                  kErrParam);
        BKRelease(s);
    }
    EXPECT_TRUE(Files().empty());
}

// Bytes of a record: its seed repeated with a step, so that two records never read alike.
std::vector<UInt8> RecordBytes(size_t size, int seed) {
    std::vector<UInt8> bytes(size);
    // Modulo 256. Seed 1 starts 37, 50, 63 and seed 2 starts 74, 87, 100, so a record read from
    // the wrong place, or the right place with old contents, does not match. A size of 0 gives an
    // empty record.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<UInt8>(seed * 37 + i * 13);
    return bytes;
}

VYStatus Store(ICMMultiPassStorageRef storage, TimeValue64 time, BKIndex index, const std::vector<UInt8>& bytes) {
    BKDataRef data = BKDataCreate(nullptr, bytes.data(), static_cast<BKIndex>(bytes.size()));
    const VYStatus err = VYMultiPassStorageSetData(storage, time, index, data);
    BKRelease(data);
    return err;
}

// The record of a key, or the status of its read.
VYStatus Read(ICMMultiPassStorageRef storage, TimeValue64 time, BKIndex index, std::vector<UInt8>* bytes) {
    BKDataRef data = nullptr;
    const VYStatus err = VYMultiPassStorageCopyData(storage, time, index, &data);
    // Emptied whatever the status, so a failed read cannot leave an earlier result behind to be
    // compared by mistake.
    bytes->clear();
    if (data != nullptr) {
        // The bytes are copied out before the reference that came with the read is released.
        bytes->assign(BKDataGetBytePtr(data), BKDataGetBytePtr(data) + BKDataGetLength(data));
        BKRelease(data);
    }
    return err;
}

off_t SizeOf(const std::string& path) {
    struct stat st {};
    // A missing file gives -1, which keeps it apart from an empty one.
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// Runs a list of writes and reads in order against one storage; later steps depend on what the
// earlier ones wrote. A record is found by its time and index together, so index 1 of time 0 must
// survive the rewriting of index 0.
TEST_F(MultiPassStorageTest, RecordsReadBackByKeyAsLastWritten) {
    ICMMultiPassStorageRef storage = nullptr;
    ASSERT_EQ(ICMMultiPassStorageCreateWithTemporaryFile(nullptr, &folderRef_, nullptr, 0, &storage), kErrNone);
    ASSERT_EQ(Files().size(), 1u);
    const std::string file = folder_ + "/" + Files()[0];
    constexpr BKIndex kHuge = INTPTR_MAX;
    constexpr TimeValue64 kEarliest = INT64_MIN;
    struct Step {
        const char* what;
        bool write;
        TimeValue64 time;
        BKIndex index;
        size_t size;  // of the record written, or of the one read back
        int seed;     // of the bytes written, or of those read back
        VYStatus status;
    };
    const Step steps[] = {
        {"nothing written yet", false, 0, 0, 0, 0, kErrParam},
        {"write", true, 0, 0, 100, 1, kErrNone},
        {"another index of the same time", true, 0, 1, 60, 2, kErrNone},
        {"an empty record", true, 1, 0, 0, 0, kErrNone},
        {"read back", false, 0, 0, 100, 1, kErrNone},
        {"a shorter record in the old one's place", true, 0, 0, 40, 3, kErrNone},
        {"read back the shorter", false, 0, 0, 40, 3, kErrNone},
        {"a longer record at the end", true, 0, 0, 300, 4, kErrNone},
        {"read back the longer", false, 0, 0, 300, 4, kErrNone},
        {"the neighbour is untouched", false, 0, 1, 60, 2, kErrNone},
        {"the empty record", false, 1, 0, 0, 0, kErrNone},
        {"a time never written", false, 2, 0, 0, 0, kErrParam},
        {"an index never written", false, 0, 2, 0, 0, kErrParam},
        {"the largest index and earliest time", true, kEarliest, kHuge, 20, 5, kErrNone},
        {"read back at the extremes", false, kEarliest, kHuge, 20, 5, kErrNone},
        {"a negative index written", true, 0, -1, 10, 6, kErrParam},
        {"a negative index read", false, 0, -1, 0, 0, kErrParam},
        {"the first record still reads", false, 0, 0, 300, 4, kErrNone},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.write) {
            EXPECT_EQ(Store(storage, s.time, s.index, RecordBytes(s.size, s.seed)), s.status);
            continue;
        }
        // Starts with one byte in it, so a read that left the vector alone would not pass for an
        // empty result.
        std::vector<UInt8> got{1};
        EXPECT_EQ(Read(storage, s.time, s.index, &got), s.status);
        EXPECT_EQ(got, s.status == kErrNone ? RecordBytes(s.size, s.seed) : std::vector<UInt8>{});
    }
    // Each record a 20-byte header and its bytes; the shorter record took its place, nothing more.
    EXPECT_EQ(SizeOf(file), (20 + 100) + (20 + 60) + 20 + (20 + 300) + (20 + 20));

    EXPECT_EQ(VYMultiPassStorageSetData(storage, 0, 0, nullptr), kErrParam);
    EXPECT_EQ(VYMultiPassStorageSetData(nullptr, 0, 0, nullptr), kErrParam);
    EXPECT_EQ(VYMultiPassStorageCopyData(storage, 0, 0, nullptr), kErrParam);
    // A pointer that is not null and is not followed: it is there to show that a refused read
    // still sets the result to null, so callers do not release a leftover value.
    BKDataRef none = reinterpret_cast<BKDataRef>(&folderRef_);
    EXPECT_EQ(VYMultiPassStorageCopyData(nullptr, 0, 0, &none), kErrParam);
    EXPECT_EQ(none, nullptr);

    ICMMultiPassStorageRelease(storage);
    EXPECT_TRUE(Files().empty());
}

// The index says where each record lies; what is read is checked against the file as it is now.
TEST_F(MultiPassStorageTest, ARecordTheFileNoLongerHoldsIsRefused) {
    ICMMultiPassStorageRef storage = nullptr;
    ASSERT_EQ(ICMMultiPassStorageCreateWithTemporaryFile(nullptr, &folderRef_, nullptr, 0, &storage), kErrNone);
    // The file's generated name is learned by listing the folder, so that the test can alter the
    // file behind the storage's back.
    const std::string file = folder_ + "/" + Files()[0];
    // This record fills bytes 0 to 83, a header of 20 and 64 bytes of data, so the next one starts
    // at 84. The offsets used below rest on that.
    ASSERT_EQ(Store(storage, 7, 0, RecordBytes(64, 1)), kErrNone);
    ASSERT_EQ(Store(storage, 8, 0, RecordBytes(5000, 2)), kErrNone);
    std::vector<UInt8> got;
    // Another record's header where the first one's was: not the key's record.
    {
        FILE* f = std::fopen(file.c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        const UInt8 other = 9;
        std::fseek(f, 7, SEEK_SET);  // the low byte of the time stamp
        std::fwrite(&other, 1, 1, f);
        // Closing flushes the changed byte out of the stream's buffer; before that the storage
        // could still read the old header.
        std::fclose(f);
    }
    // The index still points at this place, but the header there now says time 9 where 7 was asked
    // for, so the read gives the same answer as for a key that does not exist.
    EXPECT_EQ(Read(storage, 7, 0, &got), kErrParam);
    // Cut inside the second record: its size is checked before anything is made for it.
    ASSERT_EQ(truncate(file.c_str(), 84 + 20 + 100), 0);
    EXPECT_EQ(Read(storage, 8, 0, &got), kErrEOF);
    // Now the file ends before the place where the second record's header begins, so the header
    // itself cannot be read.
    ASSERT_EQ(truncate(file.c_str(), 10), 0);
    EXPECT_EQ(Read(storage, 8, 0, &got), kErrEOF);
    EXPECT_TRUE(got.empty());
    // Written again, the key reads again.
    ASSERT_EQ(Store(storage, 7, 0, RecordBytes(64, 3)), kErrNone);
    EXPECT_EQ(Read(storage, 7, 0, &got), kErrNone);
    EXPECT_EQ(got, RecordBytes(64, 3));
    ICMMultiPassStorageRelease(storage);
    EXPECT_TRUE(Files().empty());
}

// The process's resident bytes now (Linux).
long ResidentBytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        // The second field is the number of resident pages. If the file cannot be opened or parsed
        // the result is 0, which the caller refuses, so the memory test fails there instead of
        // passing on a missing measurement.
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

// A long run of records stays in the file: memory grows by their places only.
TEST_F(MultiPassStorageTest, ManyRecordsLeaveMemoryFlat) {
    ICMMultiPassStorageRef storage = nullptr;
    ASSERT_EQ(ICMMultiPassStorageCreateWithTemporaryFile(nullptr, &folderRef_, nullptr, 0, &storage), kErrNone);
    const std::string file = folder_ + "/" + Files()[0];
    constexpr int kRecords = 1000;
    constexpr size_t kSize = 24 * 1024;
    std::vector<UInt8> bytes = RecordBytes(kSize, 1);
    // One data object is reused for every write, so the loop itself adds no memory and what growth
    // there is can be put down to the storage.
    BKMutableDataRef data = BKDataCreateMutable(nullptr, 0);
    ASSERT_TRUE(BKDataAppendBytes(data, bytes.data(), static_cast<BKIndex>(kSize)));
    ASSERT_EQ(VYMultiPassStorageSetData(storage, 0, 0, data), kErrNone);  // the file opened
    const long before = ResidentBytes();
    ASSERT_GT(before, 0);
    for (int i = 0; i < kRecords; ++i) {
        // The first byte tells the records apart, modulo 256: record 499 carries 243 and record
        // 999 carries 231. The remaining bytes are the same in each.
        BKDataGetMutableBytePtr(data)[0] = static_cast<UInt8>(i);
        ASSERT_EQ(VYMultiPassStorageSetData(storage, i, 1, data), kErrNone) << i;
    }
    const long grown = ResidentBytes() - before;
    BKRelease(data);
    // The thousand records of the loop and the first one written before measuring, each 20 + 24576
    // bytes: 1001 x 24596 = 24620596. The loop uses index 1, so its record for time 0 does not
    // replace the earlier one at index 0.
    EXPECT_EQ(SizeOf(file), static_cast<off_t>((kRecords + 1) * (20 + kSize)));
    // 24 MB written; the index holds a few dozen bytes a record.
    EXPECT_LT(grown, 4L << 20) << grown;
    for (int i : {0, 499, kRecords - 1}) {
        std::vector<UInt8> got;
        ASSERT_EQ(Read(storage, i, 1, &got), kErrNone) << i;
        bytes[0] = static_cast<UInt8>(i);
        EXPECT_EQ(got, bytes) << i;
    }
    ICMMultiPassStorageRelease(storage);
    EXPECT_TRUE(Files().empty());
}

// Follows who holds the storage by watching its file, which exists as long as a reference does.
// The test's own reference goes first, then the options, and what is left after that is what the
// session kept.
TEST_F(MultiPassStorageTest, KeptOnlyForACompressorThatCompressesInPasses) {
    for (const bool multiPass : {true, false}) {
        SCOPED_TRACE(multiPass ? "multi-pass compressor" : "one-pass compressor");
        // The compressors registered again, their information saying so or not.
        RegisteredTestCompressors codecs(multiPass);
        ICMMultiPassStorageRef storage = nullptr;
        ASSERT_EQ(ICMMultiPassStorageCreateWithTemporaryFile(nullptr, &folderRef_, nullptr, 0, &storage),
                  kErrNone);
        // On the heap so that the options can be released in the middle of the test, while the
        // session lives on.
        auto options = std::make_unique<Options>();
        CompressorComponent imco = reinterpret_cast<CompressorComponent>(codecs.copy);
        // The fixture has its own compressors registered at the same time, so the one from this
        // loop is named outright; choosing by type alone could find the other, whose information
        // may differ.
        ASSERT_EQ(options->Set(kVYSessionOptionCompressor, imco), kErrNone);
        ASSERT_EQ(options->Set(kVYSessionOptionMultiPassStorage, storage), kErrNone);
        ICMMultiPassStorageRelease(storage);  // the options keep it
        EXPECT_EQ(Files().size(), 1u);
        Output out;
        ICMCompressionSessionRef session = Create(kCopyCodecType, options.get(), &out);
        ASSERT_NE(session, nullptr);
        options.reset();
        // With the options gone, a file still present means that the session holds the storage.
        // For the one-pass compressor the session took no reference, so the file has already been
        // removed.
        EXPECT_EQ(Files().size(), multiPass ? 1u : 0u);
        ASSERT_EQ(Encode(session, 0, 0, 0, 0), kErrNone);
        // Releasing the session gives up the last reference in the multi-pass case, and the file
        // goes with it; encoding a frame beforehand shows that the session works with or without
        // the storage.
        ICMCompressionSessionRelease(session);
        EXPECT_TRUE(Files().empty());
    }
}

}  // namespace
