// The H.261 picture encoder: ffmpeg's test pattern coded picture by picture, the stream decoded by
// ffmpeg with every error check on and by our decoder, which must equal the encoder's own
// reconstruction bit for bit; the quality against the source; the key, skip and redraw rules; the
// stream's framing and a buffer too small for the picture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/image/h26x/h261/h261_decode.h"
#include "codecs/image/h26x/h261/h261_encode.h"
#include "host/core/fourcc.h"
#include "host/interfaces/imagecodec_types.h"
#include "tests/codecs/image/h26x/h261/h261_fixture.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/sample_difference.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Shell(const std::string& cmd) {
    Bytes out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        uint8_t buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.insert(out.end(), buf, buf + n);
        pclose(p);
    }
    return out;
}

std::vector<uint8_t> Planes(const H261FrameStore* f, int32_t w, int32_t h) {
    std::vector<uint8_t> p(f->y, f->y + w * h);
    p.insert(p.end(), f->cb, f->cb + w * h / 4);
    p.insert(p.end(), f->cr, f->cr + w * h / 4);
    return p;
}

struct Encoder {
    H261Instance instance;
    int32_t w, h;
    explicit Encoder(int32_t isCIF) : instance(kH261EncodeRole, isCIF), w(isCIF ? 352 : 176), h(isCIF ? 288 : 144) {}
    H261InstanceGlobals* g() { return instance.g(); }
    // One picture of an ARGB source; the coded bytes.
    Bytes Code(const uint8_t* argb, int32_t frame, int32_t quality, int32_t* temporal, VYStatus* status,
               const DataRateParams* rate = nullptr, int32_t room = -1) {
        g()->sundry->previousFrameNumber = g()->sundry->currentFrameNumber;
        g()->sundry->currentFrameNumber = frame;
        Bytes out(static_cast<size_t>(room < 0 ? 4 * w * h : room));
        *status = H261CMPR_Compress(argb, out.data(), static_cast<int32_t>(out.size()), w, h, 4 * w, &quality,
                                    temporal, kH261SourceRGB32, 32, rate, 0, &instance.storage);
        out.resize(std::min(out.size(), static_cast<size_t>(4 * g()->stream->wordIndex)));
        return out;
    }
};

struct Decoder {
    H261Instance instance;
    int32_t w, h;
    Bytes out;
    explicit Decoder(int32_t isCIF)
        : instance(kH261DecodeRole, isCIF), w(isCIF ? 352 : 176), h(isCIF ? 288 : 144), out(2 * w * h) {}
    VYStatus Decode(const Bytes& data, int32_t frame) {
        H261DecompressRecord r{};
        r.data = const_cast<uint8_t*>(data.data());
        r.bufferSize = static_cast<int32_t>(data.size());
        r.frameNumber = frame;
        r.pixelFormat = FourCC("yuvs");
        r.pixelSize = 16;
        r.width = w;
        r.height = h;
        r.rowBytes = 2 * w;
        r.baseAddr = out.data();
        r.storage = &instance.storage;
        return H261DMPR_Decompress(&r);
    }
};

// The bit offsets of a picture's start codes.
std::vector<size_t> StartCodes(const Bytes& p) {
    std::vector<size_t> at;
    uint32_t v = 0;
    for (size_t i = 0; i < 8 * p.size(); ++i) {
        v = ((v << 1) | ((p[i / 8] >> (7 - i % 8)) & 1u)) & 0xFFFFF;
        if (i >= 19 && v == 16) at.push_back(i - 19);
    }
    return at;
}

// The picture from its start code to its closing one, padded to a byte: the form ffmpeg's raw
// reader splits a stream into (one start code a picture, at most seven bits of padding).
Bytes ByteAligned(const Bytes& p) {
    const std::vector<size_t> codes = StartCodes(p);
    Bytes out;
    if (codes.size() != 2) return out;
    for (size_t i = codes[0], k = 0; i < codes[1]; ++i, ++k) {
        if (k % 8 == 0) out.push_back(0);
        if ((p[i / 8] >> (7 - i % 8)) & 1u) out.back() |= static_cast<uint8_t>(0x80u >> (k % 8));
    }
    return out;
}

TEST(H261Encoder, FfmpegDecodesOurStreamsAndOurDecoderEqualsTheReconstruction) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir dir;
    for (int32_t isCIF : {0, 1}) {
        const int32_t w = isCIF ? 352 : 176, h = isCIF ? 288 : 144, frames = 12;
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        const Bytes argb = Shell("ffmpeg -v error -f lavfi -i testsrc2=s=" + size + ":rate=25 -frames:v " +
                               std::to_string(frames) + " -f rawvideo -pix_fmt argb -");
        const Bytes yuv = Shell("ffmpeg -v error -f lavfi -i testsrc2=s=" + size + ":rate=25 -frames:v " +
                              std::to_string(frames) + " -f rawvideo -pix_fmt yuv420p -");
        const size_t argbFrame = static_cast<size_t>(4 * w * h), yuvFrame = static_cast<size_t>(w * h * 3 / 2);
        ASSERT_EQ(argb.size(), frames * argbFrame);
        Encoder enc(isCIF);
        Decoder dec(isCIF);
        Bytes raw;
        std::vector<std::vector<uint8_t>> rebuilt;
        double worst = 99;
        for (int32_t k = 0; k < frames; ++k) {
            int32_t temporal = 512;
            VYStatus status = kErrNone;
            const Bytes picture = enc.Code(argb.data() + k * argbFrame, k, 512, &temporal, &status);
            ASSERT_EQ(status, kErrNone) << k;
            EXPECT_EQ(temporal, k <= 4 ? 0 : kH261DifferencePicture) << k;
            ASSERT_EQ(picture.size() % 4, 0u);
            ASSERT_EQ(dec.Decode(picture, k + 1), kErrNone) << k;
            const std::vector<uint8_t> ours = Planes(enc.g()->current, w, h);
            ASSERT_EQ(Planes(dec.instance.g()->current, w, h), ours) << "picture " << k;
            rebuilt.push_back(ours);
            worst = std::min(worst, SamplePSNR(ours.data(), yuv.data() + k * yuvFrame, yuvFrame));
            // Each picture holds exactly its opening and closing start codes.
            const Bytes aligned = ByteAligned(picture);
            ASSERT_FALSE(aligned.empty()) << k;
            raw.insert(raw.end(), aligned.begin(), aligned.end());
        }
        EXPECT_GE(worst, 30.0) << size;
        std::printf("%s quality 512: least PSNR to the source %.2f dB, %zu bytes\n", size.c_str(), worst, raw.size());
        const std::string path = dir.path() + "/ours.h261";
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(raw.data(), 1, raw.size(), f);
        std::fclose(f);
        const Bytes errors = Shell("ffmpeg -v error -err_detect explode -f h261 -i '" + path +
                                 "' -f null - 2>&1");
        // The only message is the one ffmpeg gives its own streams (H.261 marks no key pictures).
        std::string text(errors.begin(), errors.end()), rest;
        for (size_t at = 0; at < text.size();) {
            const size_t end = text.find('\n', at);
            const std::string line = text.substr(at, end - at);
            if (line.find("first frame is no keyframe") == std::string::npos) rest += line + "\n";
            at = end == std::string::npos ? text.size() : end + 1;
        }
        EXPECT_EQ(rest, "") << size;
        const Bytes decoded = Shell("ffmpeg -v error -f h261 -i '" + path + "' -f rawvideo -pix_fmt yuv420p -");
        ASSERT_EQ(decoded.size(), frames * yuvFrame) << size;
        // ffmpeg's decoding of every picture against our reconstruction of it.
        for (int32_t k = 0; k < frames; ++k)
            EXPECT_GE(SamplePSNR(decoded.data() + k * yuvFrame, rebuilt[static_cast<size_t>(k)].data(), yuvFrame), 40.0)
                << size << " picture " << k;
    }
}

}  // namespace

namespace {

// A textured ARGB picture with a moving bright square.
Bytes Square(int32_t w, int32_t h, int32_t k) {
    Bytes p(static_cast<size_t>(4 * w * h));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* q = &p[static_cast<size_t>(4 * (y * w + x))];
            const bool in = x >= 20 + 2 * k && x < 60 + 2 * k && y >= 30 + k && y < 70 + k;
            q[0] = 255;
            q[1] = q[2] = q[3] = in ? 220 : 90;
            const uint32_t hash = static_cast<uint32_t>((x + k) * 2654435761u ^ (y * 40503u)) >> 26;
            q[1] = static_cast<uint8_t>(q[1] ^ hash);
            q[2] = static_cast<uint8_t>(q[2] ^ (hash >> 1));
        }
    return p;
}

TEST(H261Encoder, KeyPictures) {
    struct Case {
        const char* what;
        int32_t temporal;
        int32_t keyRate;
        std::vector<int32_t> keys;  // of frames 0..20
    };
    for (const Case& c : {Case{"temporal quality 0", 0, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
                                                             16, 17, 18, 19, 20}},
                          Case{"temporal quality, no key rate", 512, 0, {0, 1, 2, 3, 4}},
                          Case{"key rate 10", 512, 10, {0, 1, 2, 3, 4, 14}}}) {
        Encoder enc(0);
        DataRateParams rate{};
        rate.keyFrameRate = c.keyRate;
        rate.frameDuration = 40;
        std::vector<int32_t> keys;
        for (int32_t k = 0; k <= 20; ++k) {
            int32_t temporal = c.temporal;
            VYStatus status = kErrNone;
            const Bytes square = Square(176, 144, k);
            enc.Code(square.data(), k, 512, &temporal, &status, c.keyRate ? &rate : nullptr);
            ASSERT_EQ(status, kErrNone);
            if (temporal == 0) keys.push_back(k);
        }
        EXPECT_EQ(keys, c.keys) << c.what;
    }
}

TEST(H261Encoder, SameFrameNumberKeepsTheReference) {
    Encoder enc(0);
    int32_t temporal = 512;
    VYStatus status = kErrNone;
    const Bytes a = Square(176, 144, 0), b = Square(176, 144, 6);
    for (int32_t k = 0; k < 6; ++k) enc.Code(a.data(), k, 512, &temporal, &status);
    const Bytes first = enc.Code(b.data(), 6, 512, &temporal, &status);  // the stores swap once
    const H261FrameStore* reference = enc.g()->previous;
    const std::vector<uint8_t> planes = Planes(reference, 176, 144);
    const Bytes again = enc.Code(b.data(), 6, 512, &temporal, &status);
    EXPECT_EQ(enc.g()->previous, reference);
    EXPECT_EQ(Planes(reference, 176, 144), planes);
    EXPECT_EQ(ByteAligned(again), ByteAligned(first));
}

TEST(H261Encoder, SkippedFormAndDataRate) {
    // A budget of 4 bytes a picture: after the start-up, pictures go in their skipped form (the
    // headers only) and the picture is the reference again; the pass ends.
    {
        Encoder enc(0);
        DataRateParams rate{};
        rate.dataRate = 100;
        rate.frameDuration = 40;
        int32_t skipped = 0;
        for (int32_t k = 0; k < 30; ++k) {
            int32_t temporal = 512;
            VYStatus status = kErrNone;
            const Bytes square = Square(176, 144, k);
            const Bytes picture = enc.Code(square.data(), k, 512, &temporal, &status, &rate);
            ASSERT_EQ(status, kErrNone) << k;
            if (!enc.g()->sundry->skipped) continue;
            ++skipped;
            EXPECT_EQ(temporal, kH261DifferencePicture);
            EXPECT_LE(picture.size(), 24u) << k;  // start codes, TR, PTYPE and three empty group headers
            EXPECT_EQ(StartCodes(picture).size(), 2u);
            EXPECT_EQ(std::memcmp(enc.g()->current->y, enc.g()->previous->y, 176 * 144), 0) << k;
        }
        EXPECT_GT(skipped, 0);
    }
    // 20,000 bytes a second at 25 pictures a second: 800 bytes a picture on average.
    Encoder enc(0);
    DataRateParams rate{};
    rate.dataRate = 20000;
    rate.frameDuration = 40;
    size_t total = 0;
    const int32_t frames = 50;
    for (int32_t k = 0; k < frames; ++k) {
        int32_t temporal = 512;
        VYStatus status = kErrNone;
        const Bytes square = Square(176, 144, k % 40);
        const size_t bytes = enc.Code(square.data(), k, 512, &temporal, &status, &rate).size();
        if (k >= 5) total += bytes;  // pictures 0-4 are always key pictures, over any budget
    }
    const double perPicture = static_cast<double>(total) / (frames - 5);
    std::printf("data rate 20000 B/s at 25 fps: %.1f bytes a picture after the key pictures (800 asked)\n",
                perPicture);
    EXPECT_NEAR(perPicture, 800.0, 80.0);
}

TEST(H261Encoder, BufferTooSmallStopsTheWriter) {
    Encoder enc(1);
    int32_t temporal = 0;
    VYStatus status = kErrNone;
    const Bytes square = Square(352, 288, 0);
    const Bytes out = enc.Code(square.data(), 0, 1000, &temporal, &status, nullptr, 64);
    EXPECT_EQ(status, kErrCodecAborted);
    EXPECT_EQ(out.size(), 64u);
    // The same picture with room enough.
    const Bytes whole = enc.Code(square.data(), 0, 1000, &temporal, &status);
    EXPECT_EQ(status, kErrNone);
    EXPECT_GT(whole.size(), 64u);
}

}  // namespace
