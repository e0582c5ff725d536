// The H.261 decoder bit for bit against ffmpeg. ffmpeg's streams keep only their DC coefficients
// (the inverse transforms of the two decoders differ in their rounding of AC terms; a DC-only block
// is exact in both), then our 'yuvs' output must give ffmpeg's framemd5 of the same stream as
// yuv420p, picture for picture: vectors and their prediction, the loop filter, skipped and copied
// macroblocks, quantiser changes. A second form turns macroblocks into the types ffmpeg's encoder
// does not choose, so that every MTYPE row is decoded by both.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "codecs/image/h26x/h261/h261_decode.h"
#include "host/core/fourcc.h"
#include "host/core/md5.h"
#include "tests/codecs/image/h26x/h261/h261_fixture.h"
#include "tests/support/h261_rewriter.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The hashes of ffmpeg's framemd5 output, one per picture.
std::vector<std::string> FfmpegHashes(const std::string& path) {
    return FrameMd5Hashes(
        RunCommand("ffmpeg -v error -f h261 -i " + ShellQuoted(path) + " -pix_fmt yuv420p -f framemd5 -").out);
}

std::vector<size_t> PictureStarts(const Bytes& s) {
    std::vector<size_t> starts;
    for (size_t i = 0; i + 2 < s.size(); ++i)
        if (s[i] == 0 && s[i + 1] == 1 && (s[i + 2] & 0xF0) == 0) starts.push_back(i);
    return starts;
}

// Each picture of the stream decoded alone into 'yuvs', then taken to yuv420p (chroma of the even
// rows, which must equal the odd rows') and hashed.
std::vector<std::string> OurHashes(const Bytes& stream, int32_t isCIF) {
    H261Instance instance(kH261DecodeRole, isCIF);
    const int32_t w = isCIF ? 352 : 176, h = isCIF ? 288 : 144;
    Bytes out(static_cast<size_t>(2 * w * h));
    std::vector<std::string> hashes;
    const std::vector<size_t> starts = PictureStarts(stream);
    for (size_t k = 0; k < starts.size(); ++k) {
        const size_t end = k + 1 < starts.size() ? starts[k + 1] : stream.size();
        H261DecompressRecord r{};
        r.data = const_cast<uint8_t*>(stream.data() + starts[k]);
        r.bufferSize = static_cast<int32_t>(end - starts[k]);
        r.frameNumber = static_cast<int32_t>(k + 1);
        r.pixelFormat = FourCC("yuvs");
        r.pixelSize = 16;
        r.width = w;
        r.height = h;
        r.rowBytes = 2 * w;
        r.baseAddr = out.data();
        r.storage = &instance.storage;
        EXPECT_EQ(H261DMPR_Decompress(&r), kErrNone) << "picture " << k;
        Bytes yuv(static_cast<size_t>(w * h * 3 / 2));
        uint8_t* cb = yuv.data() + w * h;
        uint8_t* cr = cb + w * h / 4;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const uint8_t* px = out.data() + y * 2 * w + 2 * x;
                yuv[static_cast<size_t>(y * w + x)] = px[0];
                if (x % 2 == 0) {
                    const size_t c = static_cast<size_t>((y / 2) * (w / 2) + x / 2);
                    if (y % 2 == 0) {
                        cb[c] = px[1];
                        cr[c] = px[3];
                    } else {
                        EXPECT_EQ(cb[c], px[1]) << "picture " << k << " row " << y;
                        EXPECT_EQ(cr[c], px[3]) << "picture " << k << " row " << y;
                    }
                }
            }
        hashes.push_back(MD5::Hex(yuv.data(), yuv.size()));
    }
    return hashes;
}

// How many macroblocks of each MTYPE row the stream sends.
std::map<int32_t, int32_t> TypeCounts(const std::vector<h261rw::Picture>& pictures) {
    std::map<int32_t, int32_t> counts;
    for (const auto& p : pictures)
        for (const auto& g : p.groups)
            for (const auto& m : g.mbs) ++counts[m.originalType];
    return counts;
}

std::string Describe(const std::map<int32_t, int32_t>& counts) {
    std::string s;
    for (const auto& [t, n] : counts) s += " " + std::to_string(t) + ":" + std::to_string(n);
    return s;
}

// Every macroblock of the fixtures' form rewritten by its place: a quantiser change, the filter
// turned on or off, its coefficients dropped, the zero vector given to one without a vector.
void ForceTypes(std::vector<h261rw::Picture>& pictures) {
    int32_t k = 0;
    for (auto& p : pictures)
        for (auto& g : p.groups)
            for (auto& m : g.mbs) {
                switch (k++ % 5) {
                    case 1: m.quant = m.quant % 31 + 1; break;
                    case 2: if (m.mc) m.fil = !m.fil; break;
                    case 3: if (!m.intra) for (auto& b : m.blocks) b.events.clear(); break;
                    case 4:
                        if (!m.intra && !m.mc) {
                            m.mc = true;
                            m.fil = (k / 5) % 2 == 0;
                            m.mvx = m.mvy = 0;
                        }
                        break;
                    default: break;
                }
            }
}

struct Fixture {
    const char* file;
    int32_t isCIF;
};
constexpr Fixture kFixtures[] = {{"testsrc2_qcif", 0}, {"pan_cif", 1}};

TEST(H261BitExact, RewrittenStreamsReadBackAsWritten) {
    h261rw::Codes codes;
    ASSERT_TRUE(codes.ok());
    for (const Fixture& f : kFixtures) {
        const Bytes stream = ReadBinaryFile(TestDataPath("/codecs/h26x/h261/", f.file, ".h261"));
        auto pictures = h261rw::ParseStream(stream, codes);
        ASSERT_TRUE(pictures.has_value()) << f.file;
        ASSERT_EQ(pictures->size(), 10u) << f.file;
        std::printf("%s MTYPEs (row:count):%s\n", f.file, Describe(TypeCounts(*pictures)).c_str());
        // Unchanged, the stream decodes as the original does.
        const Bytes same = h261rw::WriteStream(*pictures, codes);
        EXPECT_EQ(OurHashes(same, f.isCIF), OurHashes(stream, f.isCIF)) << f.file;
        // Changed, it parses back to the meaning given.
        ForceTypes(*pictures);
        h261rw::DropAC(*pictures);
        const Bytes forced = h261rw::WriteStream(*pictures, codes);
        auto again = h261rw::ParseStream(forced, codes);
        ASSERT_TRUE(again.has_value()) << f.file;
        EXPECT_EQ(h261rw::WriteStream(*again, codes), forced) << f.file;
    }
}

TEST(H261BitExact, DCOnlyStreamsEqualFfmpegFrameForFrame) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    h261rw::Codes codes;
    ASSERT_TRUE(codes.ok());
    ScopedTempDir dir;
    struct Form {
        const char* name;
        bool forced;
    };
    for (const Fixture& f : kFixtures) {
        for (const Form form : {Form{"dc", false}, Form{"every_type", true}}) {
            const Bytes stream = ReadBinaryFile(TestDataPath("/codecs/h26x/h261/", f.file, ".h261"));
            auto pictures = h261rw::ParseStream(stream, codes);
            ASSERT_TRUE(pictures.has_value()) << f.file;
            if (form.forced) ForceTypes(*pictures);
            h261rw::DropAC(*pictures);
            const Bytes rewritten = h261rw::WriteStream(*pictures, codes);
            const auto counts = TypeCounts(*h261rw::ParseStream(rewritten, codes));
            std::printf("%s %s MTYPEs (row:count):%s\n", f.file, form.name, Describe(counts).c_str());
            if (form.forced) {
                for (int32_t t = 0; t < 10; ++t) EXPECT_GT(counts.count(t), 0u) << f.file << " MTYPE " << t;
            }
            const std::string path = dir.Join(std::string(f.file) + "_" + form.name + ".h261");
            ASSERT_TRUE(WriteBinaryFile(path, rewritten));
            const std::vector<std::string> theirs = FfmpegHashes(path);
            const std::vector<std::string> ours = OurHashes(rewritten, f.isCIF);
            ASSERT_EQ(theirs.size(), 10u) << f.file << " " << form.name;
            ASSERT_EQ(ours.size(), theirs.size()) << f.file << " " << form.name;
            for (size_t k = 0; k < ours.size(); ++k) EXPECT_EQ(ours[k], theirs[k]) << f.file << " " << form.name << " picture " << k;
        }
    }
}

}  // namespace
