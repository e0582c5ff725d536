// The H.263 picture decoder against ffmpeg: ffmpeg-made QCIF streams (intra and inter pictures,
// GOB headers, four vectors with overlapped prediction) decoded picture by picture, the decoded
// planes compared with ffmpeg's decoding of the same stream; and the decoder's refusals,
// concealment, redraws and output checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "codecs/image/h26x/core/h26x_state.h"
#include "codecs/image/h26x/h263/h263_decode.h"
#include "codecs/image/h26x/h263/h263_layers.h"
#include "codecs/image/h26x/h263/h263_motion.h"
#include "tests/support/h263_rewriter.h"
#include "tests/support/requirements.h"
#include "tests/support/test_data.h"
#include "tests/support/sample_difference.h"

namespace {

constexpr int32_t kW = 176, kH = 144, kS = kW + 32;
constexpr OSType kYUVS = 0x79757673;

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The pictures of a raw stream, split at its byte-aligned picture start codes.
std::vector<std::vector<uint8_t>> Pictures(const std::vector<uint8_t>& s) {
    std::vector<size_t> starts;
    for (size_t i = 0; i + 2 < s.size(); ++i)
        if (s[i] == 0 && s[i + 1] == 0 && (s[i + 2] & 0xFC) == 0x80) starts.push_back(i);
    std::vector<std::vector<uint8_t>> out;
    for (size_t k = 0; k < starts.size(); ++k)
        out.emplace_back(s.begin() + static_cast<ptrdiff_t>(starts[k]),
                         k + 1 < starts.size() ? s.begin() + static_cast<ptrdiff_t>(starts[k + 1]) : s.end());
    return out;
}

// ffmpeg's yuv420p frames of a file.
std::vector<uint8_t> FfmpegFrames(const std::string& path) {
    const std::string cmd = "ffmpeg -v error -f h263 -i '" + path + "' -f rawvideo -pix_fmt yuv420p -";
    std::vector<uint8_t> out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        uint8_t buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.insert(out.end(), buf, buf + n);
        pclose(p);
    }
    return out;
}

struct Decoder {
    SharedTables shared{};
    H263ComponentStorage storage{nullptr, &shared};
    std::vector<uint8_t> out = std::vector<uint8_t>(2 * kW * kH, 0);
    explicit Decoder(int32_t w = kW, int32_t h = kH, int32_t format = kH263QCIF) {
        H263InstallStateLayers();
        EXPECT_EQ(InitSharedTables(&shared, kH26xDecoderMode), kErrNone);
        EXPECT_EQ(InitInstanceGlobals(&storage, w, h, format, 1, 132, nullptr), kErrNone);
    }
    ~Decoder() {
        KillInstanceGlobals(&storage.instance);
        KillSharedTables(&shared);
    }
    InstanceGlobals* g() { return storage.instance; }
    VYStatus Decode(std::vector<uint8_t>& data, int32_t frame, uint16_t flags = 0, int32_t width = kW,
                    int32_t size = -1) {
        H263DecompressRecord r{};
        r.data = data.data();
        r.callerFlags = flags;
        r.pixelSize = 16;
        r.pixelFormat = kYUVS;
        r.width = width;
        r.height = kH;
        r.rowBytes = 2 * kW;
        r.baseAddr = out.data();
        r.frameNumber = frame;
        r.storage = &storage;
        r.bufferSize = size < 0 ? static_cast<int32_t>(data.size()) : size;
        return H263DMPR_Decompress(&r);
    }
    // The decoded picture (unfiltered) as yuv420p.
    std::vector<uint8_t> Planes() {
        std::vector<uint8_t> p;
        const FrameStore* f = g()->current;
        for (int32_t y = 0; y < kH; ++y) p.insert(p.end(), f->y + (y + 16) * kS + 16, f->y + (y + 16) * kS + 16 + kW);
        for (const uint8_t* c : {f->cb, f->cr})
            for (int32_t y = 0; y < kH / 2; ++y)
                p.insert(p.end(), c + (y + 8) * (kS / 2) + 8, c + (y + 8) * (kS / 2) + 8 + kW / 2);
        return p;
    }
};

TEST(H263Decoder, FfmpegStreamsDecodeAsFfmpegDecodesThem) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    struct Case {
        const char* file;
        double minPsnr;
    };
    const Case cases[] = {{"testsrc2_qcif_q10.h263", 38}, {"pan_qcif_q2.h263", 40}, {"pan_qcif_obmc.h263", 38},
                          {"pan_qcif_mv4.h263", 38}, {"ours_pan_qcif_umv.h263", 38}};
    for (const Case& c : cases) {
        const std::string path = TestDataPath("/codecs/h26x/", c.file);
        std::vector<std::vector<uint8_t>> pictures = Pictures(ReadFile(path));
        const std::vector<uint8_t> ffmpeg = FfmpegFrames(path);
        const size_t frame = kW * kH * 3 / 2;
        ASSERT_EQ(ffmpeg.size(), pictures.size() * frame) << c.file;
        Decoder d;
        for (size_t k = 0; k < pictures.size(); ++k) {
            ASSERT_EQ(d.Decode(pictures[k], static_cast<int32_t>(k + 1)), kErrNone) << c.file << " " << k;
            const std::vector<uint8_t> ours = d.Planes();
            const SampleDifference luma = CompareSamples(ours.data(), ffmpeg.data() + k * frame, kW * kH);
            const SampleDifference chroma = CompareSamples(ours.data() + kW * kH, ffmpeg.data() + k * frame + kW * kH, kW * kH / 2);
            std::printf("[h263] %s picture %zu: luma peak %d, %.2f dB; chroma peak %d, %.2f dB\n", c.file, k,
                        luma.peak, luma.psnr, chroma.peak, chroma.psnr);
            EXPECT_GE(luma.psnr, c.minPsnr) << c.file << " " << k;
            EXPECT_GE(chroma.psnr, c.minPsnr) << c.file << " " << k;
        }
    }
}

// The overlapped stream differs from ffmpeg's decoding by up to 7 levels in a few samples at the
// right edge of some macroblocks. The encoder's own reconstruction settles which decoding is the
// stream's: its luma PSNR to the source, picture by picture (ffmpeg's -vstats, two decimals), is
// what our decoding gives, where ffmpeg's decoder falls short by 0.01-0.02 dB in three pictures.
TEST(H263Decoder, OverlappedPicturesEqualTheEncodersReconstruction) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    std::vector<double> encoder;
    {
        std::ifstream in(TestDataPath("/codecs/h26x/", "pan_qcif_obmc.vstats"));
        std::string line;
        while (std::getline(in, line)) {
            const size_t at = line.find("PSNR=");
            if (at != std::string::npos) encoder.push_back(std::stod(line.substr(at + 5)));
        }
    }
    const std::string cmd =
        "ffmpeg -v error -f lavfi -i 'mandelbrot=s=320x240,trim=end_frame=1,loop=loop=5:size=1,"
        "crop=176:144:40+5*n:60-3*n' -frames:v 6 -pix_fmt yuv420p -f rawvideo -";
    std::vector<uint8_t> source;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        uint8_t buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) source.insert(source.end(), buf, buf + n);
        pclose(p);
    }
    std::vector<std::vector<uint8_t>> pictures = Pictures(ReadFile(TestDataPath("/codecs/h26x/pan_qcif_obmc.h263")));
    const size_t frame = kW * kH * 3 / 2;
    ASSERT_EQ(encoder.size(), pictures.size());
    ASSERT_EQ(source.size(), pictures.size() * frame);
    Decoder d;
    for (size_t k = 0; k < pictures.size(); ++k) {
        ASSERT_EQ(d.Decode(pictures[k], static_cast<int32_t>(k + 1)), kErrNone) << k;
        const double psnr = SamplePSNR(d.Planes().data(), source.data() + k * frame, kW * kH);
        std::printf("[h263] overlapped picture %zu: luma to the source %.3f dB, the encoder's %.2f dB\n", k, psnr,
                    encoder[k]);
        EXPECT_EQ(std::lround(psnr * 100), std::lround(encoder[k] * 100)) << k;  // the same two decimals
    }
}

TEST(H263Decoder, RefusalsConcealmentAndRedraws) {
    std::vector<std::vector<uint8_t>> pictures = Pictures(ReadFile(TestDataPath("/codecs/h26x/pan_qcif_q2.h263")));
    ASSERT_GE(pictures.size(), 3u);
    {
        // A QCIF stream into an instance built for CIF.
        Decoder cif(352, 288, kH263CIF);
        EXPECT_EQ(cif.Decode(pictures[0], 1), kH263OtherFormat);
    }
    Decoder d;
    ASSERT_EQ(d.Decode(pictures[0], 1), kErrNone);
    ASSERT_EQ(d.Decode(pictures[1], 2), kErrNone);
    const std::vector<uint8_t> second = d.Planes();
    // The same frame number again decodes over the same picture against the same reference.
    ASSERT_EQ(d.Decode(pictures[1], 2), kErrNone);
    EXPECT_EQ(d.Planes(), second);
    // A destination wider than the picture: decoded, not drawn.
    std::fill(d.out.begin(), d.out.end(), 0xEE);
    EXPECT_EQ(d.Decode(pictures[2], 3, 0, kW + 1), kH263BadDestination);
    EXPECT_EQ(d.out[0], 0xEE);
    // Without display nothing is written.
    EXPECT_EQ(d.Decode(pictures[2], 4, kH263NoDisplay), kErrNone);
    EXPECT_EQ(d.out[0], 0xEE);
    // Data without a picture start code: nothing happens. Data without a size is refused.
    std::vector<uint8_t> junk(64, 0xFF);
    EXPECT_EQ(d.Decode(junk, 5), kErrNone);
    EXPECT_EQ(d.Decode(pictures[2], 6, 0, kW, 0), kErrParam);
    // A truncated picture is bad data and not drawn; a corrupted one conceals and resumes.
    Decoder e;
    ASSERT_EQ(e.Decode(pictures[0], 1), kErrNone);
    std::vector<uint8_t> cut(pictures[1].begin(), pictures[1].begin() + static_cast<ptrdiff_t>(pictures[1].size() / 2));
    std::fill(e.out.begin(), e.out.end(), 0xEE);
    EXPECT_EQ(e.Decode(cut, 2), kErrCodecBadData);
    EXPECT_EQ(e.out[0], 0xEE);
    std::vector<uint8_t> broken = pictures[2];
    for (size_t i = 40; i < 60 && i < broken.size(); ++i) broken[i] = 0xFF;
    EXPECT_EQ(e.Decode(broken, 3), kErrNone);
}

// Concealment, on ffmpeg's stream with a group header before every group (each group one macroblock
// row of 16 luma rows): a group made undecodable (a coefficient past the 64th) shows the previous
// picture's rows there and the groups after it decode from their headers as they would have; a
// picture that ends after group 4 (the next picture's start code following) shows the previous
// picture's rows for groups 5 to 8.
TEST(H263Decoder, DamagedAndMissingGroupsShowThePreviousPicture) {
    bool complete = false;
    const std::vector<h263rw::Picture> original =
        h263rw::ReadStream(ReadFile(TestDataPath("/codecs/h26x/pan_qcif_q2.h263")), &complete);
    ASSERT_TRUE(complete);
    ASSERT_GE(original.size(), 3u);
    for (size_t g = 1; g < original[2].groups.size(); ++g) ASSERT_TRUE(original[2].groups[g].header) << g;
    // Each picture's data alone, or with the next picture after it.
    const auto decode = [](const std::vector<h263rw::Picture>& pictures, bool followed = false) {
        Decoder d;
        std::vector<std::vector<uint8_t>> planes;
        for (size_t k = 0; k < pictures.size(); ++k) {
            std::vector<h263rw::Picture> these{pictures[k]};
            if (followed && k + 1 < pictures.size()) these.push_back(pictures[k + 1]);
            std::vector<uint8_t> data = h263rw::WriteStream(these);
            EXPECT_EQ(d.Decode(data, static_cast<int32_t>(k + 1)), kErrNone) << k;
            planes.push_back(d.Planes());
        }
        return planes;
    };
    const std::vector<std::vector<uint8_t>> intact = decode(original);
    // Whether luma rows and chroma rows of group row `g` in `a` equal those in `b`.
    const auto same = [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int32_t g) {
        for (int32_t y = 16 * g; y < 16 * g + 16; ++y)
            if (!std::equal(a.begin() + y * kW, a.begin() + (y + 1) * kW, b.begin() + y * kW)) return false;
        for (int32_t plane = 0; plane < 2; ++plane)
            for (int32_t y = 8 * g; y < 8 * g + 8; ++y) {
                const size_t at = static_cast<size_t>(kW * kH + plane * (kW / 2) * (kH / 2) + y * (kW / 2));
                if (!std::equal(a.begin() + static_cast<ptrdiff_t>(at), a.begin() + static_cast<ptrdiff_t>(at + kW / 2),
                                b.begin() + static_cast<ptrdiff_t>(at)))
                    return false;
            }
        return true;
    };
    {
        std::vector<h263rw::Picture> damaged = original;
        bool broken = false;
        for (h263rw::MacroBlock& mb : damaged[2].groups[3].mbs)
            for (h263rw::Block& b : mb.blocks)
                if (!broken && !mb.skipped && !b.events.empty()) {
                    b.events = {{0, 63, 1}, {1, 5, 1}};
                    broken = true;
                }
        ASSERT_TRUE(broken);
        const std::vector<std::vector<uint8_t>> ours = decode(damaged);
        for (int32_t g = 0; g < 9; ++g)
            EXPECT_TRUE(same(ours[2], g == 3 ? intact[1] : intact[2], g)) << "group " << g;
    }
    {
        std::vector<h263rw::Picture> cut = original;
        cut[2].groups.resize(5);
        const std::vector<std::vector<uint8_t>> ours = decode(cut, true);
        EXPECT_TRUE(ours[1] == intact[1]) << "a whole picture followed by the next is decoded as it stands";
        for (int32_t g = 0; g < 9; ++g)
            EXPECT_TRUE(same(ours[2], g >= 5 ? intact[1] : intact[2], g)) << "group " << g;
    }
}

TEST(H263Decoder, HostileBytesGiveAStatusWithoutFaults) {
    std::vector<std::vector<uint8_t>> pictures;
    for (const char* f : {"pan_qcif_q2.h263", "pan_qcif_obmc.h263", "testsrc2_qcif_q10.h263"})
        for (auto& p : Pictures(ReadFile(TestDataPath("/codecs/h26x/", f)))) pictures.push_back(p);
    std::mt19937 rng(174);
    Decoder d;
    int32_t frame = 1;
    for (int32_t round = 0; round < 512; ++round) {
        std::vector<uint8_t> p = pictures[static_cast<size_t>(round) % pictures.size()];
        const int32_t flips = 1 + static_cast<int32_t>(rng() % 8);
        for (int32_t k = 0; k < flips; ++k) p[4 + rng() % (p.size() - 4)] ^= static_cast<uint8_t>(1u << (rng() % 8));
        if (rng() % 4 == 0) p.resize(1 + rng() % p.size());
        const VYStatus err = d.Decode(p, frame++);
        EXPECT_TRUE(err == kErrNone || err < 0 || (err >= 5 && err <= 9)) << err;
    }
}

}  // namespace
