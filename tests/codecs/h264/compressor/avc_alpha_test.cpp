// Alpha coding through a compression session: 32-bit ARGB sources with 'deep' 32 give a description
// with the alpha form of 'avcC' and samples whose auxiliary units follow the colour units, which our
// decompressor's alpha path decodes back to the sources' alpha and colour: the alpha plane exactly as the
// compressor's alpha encoder reconstructed it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "codecs/h264/component/avc_config.h"
#include "codecs/h264/encoder/interface.h"
#include "host/core/endian.h"
#include "host/icm/image_description.h"
#include "tests/codecs/h264/compressor/avc_session_support.h"
#include "tests/support/h264_component.h"

namespace {

using namespace avc_session_test;

constexpr int kWidth = 64, kHeight = 48, kFrames = 6;

// ARGB: the gradient and square of the session pictures' luma as grey, under a soft disc of alpha that
// moves (opaque inside, transparent outside); opaque throughout when asked.
std::vector<uint8_t> ArgbPicture(int n, bool opaque) {
    const std::vector<uint8_t> yuv = Picture(kWidth, kHeight, n);
    std::vector<uint8_t> px(static_cast<size_t>(kWidth) * 4 * kHeight);
    const int cx = 18 + 5 * n, cy = 24;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            uint8_t* at = &px[(static_cast<size_t>(y) * kWidth + x) * 4];
            const int d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
            at[0] = opaque ? 255 : d2 < 100 ? 255 : d2 < 196 ? static_cast<uint8_t>(255 - (d2 - 100) * 2) : 0;
            const uint8_t grey = yuv[(static_cast<size_t>(y) * kWidth + x) * 2 + 1];
            at[1] = at[2] = at[3] = grey;
        }
    return px;
}

struct AlphaRun {
    VYStatus created = kErrNone, encoded = kErrNone, completed = kErrNone;
    std::vector<uint8_t> description;
    std::vector<std::vector<uint8_t>> samples;  // decode order
    std::vector<int64_t> displayTimes;
    std::vector<std::vector<uint8_t>> sources;  // display order
    // The alpha encoder of the instance, and each alpha picture as it reconstructed it (display order).
    h264::JVTLibCompGlobalsStruct* alphaEncoder = nullptr;
    std::vector<std::vector<uint8_t>> alphaReconstructed = std::vector<std::vector<uint8_t>>(kFrames);
};

VYStatus Collect(void* refCon, ICMCompressionSessionRef, VYStatus err, ICMEncodedFrameRef frame, void*) {
    if (err != kErrNone) return err;
    auto* run = static_cast<AlphaRun*>(refCon);
    const UInt8* data = ICMEncodedFrameGetDataPtr(frame);
    run->samples.emplace_back(data, data + ICMEncodedFrameGetDataSize(frame));
    run->displayTimes.push_back(ICMEncodedFrameGetDisplayTimeStamp(frame));
    return kErrNone;
}

// A source is tracked as encoded when the compressor emits its frame, inside the pair's encode call: the
// alpha encoder's last reconstructed picture is that frame's.
void KeepAlpha(void* refCon, ICMSourceTrackingFlags flags, void*, void*) {
    auto* run = static_cast<AlphaRun*>(refCon);
    if ((flags & kVYSourceTrackEncoded) == 0 || run->alphaEncoder == nullptr) return;
    std::vector<uint8_t> yuv(static_cast<size_t>(kWidth) * kHeight * 3 / 2);
    uint32_t size = static_cast<uint32_t>(yuv.size()), display = 0;
    if (h264::JVTLibCompGetReconstruction(run->alphaEncoder, yuv.data(), &size, &display) == 0 &&
        display < static_cast<uint32_t>(kFrames))
        run->alphaReconstructed[display].assign(yuv.begin(), yuv.begin() + kWidth * kHeight);
}

AlphaRun EncodeArgb(bool opaque, int32_t depth, bool reorder) {
    AlphaRun run;
    VistrelInitialize();
    ICMCompressionSessionOptionsRef options = nullptr;
    ICMCompressionSessionOptionsCreate(nullptr, &options);
    ICMCompressionSessionOptionsSetAllowTemporalCompression(options, true);
    ICMCompressionSessionOptionsSetAllowFrameReordering(options, reorder);
    const int32_t keys = 4;
    ICMCompressionSessionOptionsSetProperty(options, kVYSessionOptionsClass,
                                            kVYSessionOptionKeyFrameRate, 4, &keys);
    ICMCompressionSessionOptionsSetProperty(options, kVYSessionOptionsClass,
                                            kVYSessionOptionDepth, 4, &depth);
    ComponentInstance ci = nullptr;
    if (OpenADefaultComponent(kImageCompressorComponentType, kAVCCompressorSubType, &ci) != kErrNone) {
        run.created = kErrParam;
        ICMCompressionSessionOptionsRelease(options);
        return run;
    }
    ICMCompressionSessionOptionsSetProperty(options, kVYSessionOptionsClass,
                                            kVYSessionOptionCompressor, sizeof ci,
                                            &ci);
    ICMEncodedFrameOutputRecord record{&Collect, &run, nullptr};
    ICMCompressionSessionRef session = nullptr;
    run.created = ICMCompressionSessionCreate(nullptr, kWidth, kHeight, kAVCCompressorSubType, kScale, options,
                                              nullptr, &record, &session);
    ICMCompressionSessionOptionsRelease(options);
    if (run.created != kErrNone) {
        CloseComponent(ci);
        return run;
    }
    // The instance's alpha encoder (made as the session was) keeps what it reconstructs.
    const auto* g = static_cast<const AVCCompressorGlobals*>(GetComponentInstanceStorage(ci));
    if (g != nullptr && g->alphaEncoder != nullptr && h264::JVTLibCompKeepReconstruction(g->alphaEncoder) == 0)
        run.alphaEncoder = g->alphaEncoder;
    ImageDescriptionHandle desc = nullptr;
    if (ICMCompressionSessionGetProperty(session, kVYCompressionSessionClass,
                                         kVYCompressionSessionImageDesc, sizeof desc, &desc,
                                         nullptr) == kErrNone)
        run.description.assign(reinterpret_cast<uint8_t*>(*desc),
                               reinterpret_cast<uint8_t*>(*desc) + GetHandleSize(desc));
    for (int i = 0; i < kFrames && run.encoded == kErrNone; ++i) {
        run.sources.push_back(ArgbPicture(i, opaque));
        FWPixelBufferRef buffer = nullptr;
        FWPixelBufferCreateWithBytes(nullptr, kWidth, kHeight, k32ARGBPixelFormat, run.sources.back().data(),
                                     static_cast<size_t>(kWidth) * 4, nullptr, nullptr, nullptr, &buffer);
        ICMSourceTrackingCallbackRecord tracking{&KeepAlpha, &run};
        run.encoded = ICMCompressionSessionEncodeFrame(
            session, buffer, i, 1, kVYValidDisplayTimeStamp | kVYValidDisplayDuration,
            nullptr, &tracking, nullptr);
        FWBufferRelease(buffer);
    }
    run.completed = ICMCompressionSessionCompleteFrames(session, true, 0, 0);
    ICMCompressionSessionRelease(session);
    CloseComponent(ci);
    run.alphaEncoder = nullptr;
    return run;
}

// The NAL unit types of a sample of 4-byte lengths, in order (empty when a length runs past it).
std::vector<int> UnitTypes(const std::vector<uint8_t>& sample) {
    std::vector<int> types;
    for (size_t at = 0; at < sample.size();) {
        if (sample.size() - at < 5) return {};
        const uint32_t length = LoadBE32(&sample[at]);
        if (length == 0 || length > sample.size() - at - 4) return {};
        types.push_back(sample[at + 4] & 0x1F);
        at += 4 + length;
    }
    return types;
}

TEST(AVCCompressorAlpha, ArgbSessionDecodesThroughTheAlphaPath) {
    struct Case {
        const char* what;
        bool opaque, reorder;
    };
    for (const Case c : {Case{"a moving disc", false, false}, Case{"frame reordering allowed", false, true},
                         Case{"opaque", true, false}}) {
        SCOPED_TRACE(c.what);
        const AlphaRun run = EncodeArgb(c.opaque, 32, c.reorder);
        ASSERT_EQ(run.created, kErrNone);
        ASSERT_EQ(run.encoded, kErrNone);
        ASSERT_EQ(run.completed, kErrNone);
        ASSERT_EQ(run.samples.size(), static_cast<size_t>(kFrames));
        ASSERT_GE(run.description.size(), kImageDescriptionFixedSize);
        EXPECT_EQ(LoadBE16(&run.description[kIDDepth]), 32);
        // The record's alpha form: an SPS extension right after the SPS.
        Handle d = NewHandle(static_cast<Size>(run.description.size()));
        ASSERT_NE(d, nullptr);
        std::copy(run.description.begin(), run.description.end(), reinterpret_cast<uint8_t*>(*d));
        Handle avcC = nullptr;
        ASSERT_EQ(GetImageDescriptionExtension(reinterpret_cast<ImageDescriptionHandle>(d), &avcC, FourCC("avcC"), 1),
                  kErrNone);
        std::vector<uint8_t> sps(4096), pps(4096);
        uint32_t spsLengths[32]{}, ppsLengths[256]{};
        int32_t lengthSize = 0, spsCount = 0, ppsCount = 0;
        uint32_t alphaPresent = 0;
        h264::VideoOverview overview{};
        EXPECT_EQ(h264::JVTLibCompDecodeAVCDecoderConfigurationRecordAndCheckIfAlphaPresent(
                      reinterpret_cast<const uint8_t*>(*avcC), static_cast<int32_t>(GetHandleSize(avcC)), &lengthSize,
                      sps.data(), spsLengths, &spsCount, pps.data(), ppsLengths, &ppsCount, &overview, &alphaPresent),
                  0);
        EXPECT_EQ(alphaPresent, 3u);
        DisposeHandle(avcC);
        DisposeHandle(d);
        // Each sample: the colour units, then the alpha picture's auxiliary slices; no B pictures, so
        // the samples are in display order.
        for (size_t i = 0; i < run.samples.size(); ++i) {
            const std::vector<int> types = UnitTypes(run.samples[i]);
            ASSERT_FALSE(types.empty()) << i;
            EXPECT_EQ(types.back(), 19) << i;
            const auto firstAux = std::find(types.begin(), types.end(), 19);
            EXPECT_TRUE(std::all_of(firstAux, types.end(), [](int t) { return t == 19; })) << i;
            EXPECT_NE(firstAux, types.begin()) << i;
            EXPECT_EQ(run.displayTimes[i], static_cast<int64_t>(i));
        }
        vistrel::test::DecodedMovie argb;
        ASSERT_EQ(vistrel::test::DecodeSamplesThroughSequence(run.description, run.samples, {}, k32ARGBPixelFormat,
                                                              &argb),
                  kErrNone);
        ASSERT_EQ(argb.frames.size(), static_cast<size_t>(kFrames));
        for (int i = 0; i < kFrames; ++i) {
            SCOPED_TRACE(i);
            const std::vector<uint8_t>& got = argb.frames[static_cast<size_t>(i)];
            const std::vector<uint8_t>& src = run.sources[static_cast<size_t>(i)];
            ASSERT_EQ(got.size(), src.size());
            // The alpha plane is the alpha picture the encoder reconstructed, sample for sample.
            const std::vector<uint8_t>& reconstructed = run.alphaReconstructed[static_cast<size_t>(i)];
            ASSERT_EQ(reconstructed.size(), static_cast<size_t>(kWidth) * kHeight);
            int mismatched = 0;
            for (size_t q = 0; q < reconstructed.size(); ++q) mismatched += got[q * 4] != reconstructed[q];
            EXPECT_EQ(mismatched, 0);
            long alphaError = 0, colourError = 0;
            int alphaWorst = 0;
            for (size_t p = 0; p < got.size(); ++p) {
                const int e = std::abs(int(got[p]) - int(src[p]));
                if (p % 4 == 0) {
                    alphaError += e;
                    alphaWorst = std::max(alphaWorst, e);
                } else {
                    colourError += e;
                }
            }
            const long pixels = long{kWidth} * kHeight;
            // Intra-coded alpha at the session's quality: the disc within a few levels, the edge soft.
            EXPECT_LE(alphaError, pixels * 2) << "mean alpha error over 2";
            EXPECT_LE(alphaWorst, 40);
            if (c.opaque) {
                EXPECT_EQ(alphaError, 0);
            }
            EXPECT_LE(colourError, pixels * 3 * 4) << "mean colour error over 4";
        }
    }
}

// Without 'deep' 32 the same ARGB sources are coded as colour alone.
TEST(AVCCompressorAlpha, OtherDepthsCodeNoAlpha) {
    const AlphaRun run = EncodeArgb(false, 24, false);
    ASSERT_EQ(run.encoded, kErrNone);
    ASSERT_EQ(run.samples.size(), static_cast<size_t>(kFrames));
    for (const std::vector<uint8_t>& sample : run.samples) {
        const std::vector<int> types = UnitTypes(sample);
        ASSERT_FALSE(types.empty());
        EXPECT_EQ(std::count(types.begin(), types.end(), 19), 0);
    }
}

}  // namespace
