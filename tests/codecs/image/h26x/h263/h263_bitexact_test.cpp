// The H.263 decoder bit for bit against ffmpeg. The inverse transforms of the two decoders differ in
// their rounding of AC terms; ffmpeg's streams rewritten (tests/support/h263_rewriter.h) with only
// their DC coefficients, which are exact in both, and with the quantiser pinned to 2, where the
// post-filters stay off, must decode in our 'yuvs' output to ffmpeg's framemd5 of the same stream
// as yuv420p, picture for picture: intra DC, skipped macroblocks, one and four vectors with their
// prediction and half-sample interpolation, vectors across group headers, every source format. Four
// vectors come from ffmpeg's -flags +mv4, which sends them in pictures without the
// advanced-prediction bit: its one-vector macroblocks are predicted from the neighbouring blocks.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "codecs/image/h26x/core/h26x_state.h"
#include "codecs/image/h26x/h263/h263_decode.h"
#include "codecs/image/h26x/h263/h263_layers.h"
#include "host/core/md5.h"
#include "tests/support/h263_rewriter.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr OSType kYUVS = 0x79757673;

std::vector<std::string> FfmpegHashes(const std::string& path) {
    return FrameMd5Hashes(
        RunCommand("ffmpeg -v error -f h263 -i " + ShellQuoted(path) + " -pix_fmt yuv420p -f framemd5 -").out);
}

struct Size {
    int32_t w, h, format;
};
Size SizeOf(int32_t format) {
    return format == 1 ? Size{128, 96, kH263SubQCIF} : format == 2 ? Size{176, 144, kH263QCIF} : Size{352, 288, kH263CIF};
}

// Each picture decoded into 'yuvs', taken to yuv420p (the chroma of the even rows, which must equal
// the odd rows') and hashed.
std::vector<std::string> OurHashes(const Bytes& stream, int32_t format) {
    const Size z = SizeOf(format);
    H263InstallStateLayers();
    SharedTables shared{};
    H263ComponentStorage storage{nullptr, &shared};
    EXPECT_EQ(InitSharedTables(&shared, kH26xDecoderMode), kErrNone);
    EXPECT_EQ(InitInstanceGlobals(&storage, z.w, z.h, z.format, 1, 132, nullptr), kErrNone);
    Bytes out(static_cast<size_t>(2 * z.w * z.h));
    std::vector<size_t> starts;
    for (size_t i = 0; i + 2 < stream.size(); ++i)
        if (stream[i] == 0 && stream[i + 1] == 0 && (stream[i + 2] & 0xFC) == 0x80) starts.push_back(i);
    std::vector<std::string> hashes;
    for (size_t k = 0; k < starts.size(); ++k) {
        const size_t end = k + 1 < starts.size() ? starts[k + 1] : stream.size();
        Bytes picture(stream.begin() + static_cast<ptrdiff_t>(starts[k]), stream.begin() + static_cast<ptrdiff_t>(end));
        H263DecompressRecord r{picture.data(), 0, 16, kYUVS, z.w, z.h, 2 * z.w, out.data(),
                               static_cast<int32_t>(k + 1), &storage, static_cast<int32_t>(picture.size())};
        EXPECT_EQ(H263DMPR_Decompress(&r), kErrNone) << "picture " << k;
        Bytes yuv(static_cast<size_t>(z.w * z.h * 3 / 2));
        uint8_t* cb = yuv.data() + z.w * z.h;
        uint8_t* cr = cb + z.w * z.h / 4;
        bool pairs = true;
        for (int32_t y = 0; y < z.h; ++y)
            for (int32_t x = 0; x < z.w; ++x) {
                const uint8_t* px = out.data() + 2 * (y * z.w + x);
                yuv[static_cast<size_t>(y * z.w + x)] = px[0];
                if (x % 2) continue;
                const size_t c = static_cast<size_t>((y / 2) * (z.w / 2) + x / 2);
                if (y % 2 == 0) {
                    cb[c] = px[1];
                    cr[c] = px[3];
                } else {
                    pairs = pairs && cb[c] == px[1] && cr[c] == px[3];
                }
            }
        EXPECT_TRUE(pairs) << "picture " << k << ": the rows of a pair carry other chroma";
        hashes.push_back(MD5::Hex(yuv.data(), yuv.size()));
    }
    KillInstanceGlobals(&storage.instance);
    KillSharedTables(&shared);
    return hashes;
}

struct Fixture {
    const char* file;
    int32_t format;
};
constexpr Fixture kFixtures[] = {{"testsrc2_sqcif_q6.h263", 1}, {"testsrc2_qcif_q10.h263", 2},
                                 {"pan_qcif_q2.h263", 2},       {"pan_qcif_mv4.h263", 2},
                                 {"pan_cif_q12.h263", 3}};

TEST(H263BitExact, TheRewriterWritesFfmpegsStreamsBackAsTheyWere) {
    for (const Fixture& f : kFixtures) {
        const Bytes original = ReadBinaryFile(TestDataPath("/codecs/h26x/", f.file));
        bool complete = false;
        const std::vector<h263rw::Picture> pictures = h263rw::ReadStream(original, &complete);
        EXPECT_TRUE(complete) << f.file;
        ASSERT_FALSE(pictures.empty()) << f.file;
        EXPECT_EQ(pictures[0].Format(), f.format) << f.file;
        EXPECT_TRUE(h263rw::WriteStream(pictures) == original) << f.file;
    }
}

TEST(H263BitExact, DcOnlyStreamsDecodeAsFfmpegDecodesThem) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir tmp;
    for (const Fixture& f : kFixtures) {
        SCOPED_TRACE(f.file);
        bool complete = false;
        std::vector<h263rw::Picture> pictures =
            h263rw::ReadStream(ReadBinaryFile(TestDataPath("/codecs/h26x/", f.file)), &complete);
        ASSERT_TRUE(complete);
        size_t inter = 0, fourVectors = 0, skipped = 0, headers = 0;
        for (h263rw::Picture& p : pictures) {
            h263rw::DropAC(&p);
            h263rw::PinQuantiser(&p, 2);
            for (const h263rw::Group& g : p.groups) {
                headers += g.header;
                for (const h263rw::MacroBlock& mb : g.mbs) {
                    skipped += mb.skipped;
                    inter += !mb.skipped && p.Inter() && !mb.Intra();
                    fourVectors += !mb.skipped && p.Inter() && mb.type == 2;
                }
            }
        }
        std::printf("[h263] %s: %zu pictures, %zu inter macroblocks (%zu with four vectors), %zu skipped, %zu group headers\n",
                    f.file, pictures.size(), inter, fourVectors, skipped, headers);
        const Bytes rewritten = h263rw::WriteStream(pictures);
        const std::string path = tmp.Join("dc.h263");
        ASSERT_TRUE(WriteBinaryFile(path, rewritten));
        const std::vector<std::string> theirs = FfmpegHashes(path), ours = OurHashes(rewritten, f.format);
        ASSERT_EQ(theirs.size(), pictures.size());
        ASSERT_EQ(ours.size(), pictures.size());
        for (size_t k = 0; k < ours.size(); ++k) EXPECT_EQ(ours[k], theirs[k]) << "picture " << k;
    }
}

}  // namespace

namespace {

// Header forms and PB parts the fixtures do not have, written into them by the rewriter: the
// pictures stay what they were. PEI/PSPARE bytes and PB parts (MODB 0, 2 and 3, CBPB, MVDB and B
// blocks, of which only the P picture is shown) in ours and in ffmpeg; CPM with PSBI and GSBI, and
// the extended picture type (source format 7, this system's own form), in ours alone: ffmpeg's
// decoder fails pictures with CPM ("run overflow" in their first macroblocks).
TEST(H263Rewriter, HeaderFormsAndPbPartsLeaveThePicturesAsTheyWere) {
    ScopedTempDir tmp;
    const bool ffmpeg = ProgramOnPath("ffmpeg");
    size_t pbPictures = 0;
    for (const Fixture& f : kFixtures) {
        SCOPED_TRACE(f.file);
        bool complete = false;
        const std::vector<h263rw::Picture> original =
            h263rw::ReadStream(ReadBinaryFile(TestDataPath("/codecs/h26x/", f.file)), &complete);
        ASSERT_TRUE(complete);
        const Bytes base = h263rw::WriteStream(original);
        const std::vector<std::string> ours = OurHashes(base, f.format);
        std::vector<std::string> theirs;
        if (ffmpeg) {
            ASSERT_TRUE(WriteBinaryFile(tmp.Join("base.h263"), base));
            theirs = FfmpegHashes(tmp.Join("base.h263"));
        }
        struct Form {
            const char* name;
            bool ffmpegToo;
            void (*change)(h263rw::Picture*, size_t k, size_t* changed);
        };
        const Form forms[] = {
            {"PEI and PSPARE", true,
             [](h263rw::Picture* p, size_t k, size_t* changed) {
                 p->pspare.assign(1 + k % 3, static_cast<int32_t>(0x5A + k));
                 ++*changed;
             }},
            {"CPM, PSBI and GSBI", false,
             [](h263rw::Picture* p, size_t k, size_t* changed) {
                 p->cpm = 1;
                 p->psbi = static_cast<int32_t>(k % 4);
                 for (h263rw::Group& g : p->groups) g.gsbi = (g.gn + 1) % 4;
                 ++*changed;
             }},
            {"the extended picture type", false,
             [](h263rw::Picture* p, size_t, size_t* changed) {
                 p->extended = true;
                 ++*changed;
             }},
            {"PB parts", true,
             [](h263rw::Picture* p, size_t, size_t* changed) {
                 if (h263rw::AddPBParts(p)) ++*changed;
             }},
        };
        for (const Form& form : forms) {
            SCOPED_TRACE(form.name);
            std::vector<h263rw::Picture> pictures = original;
            size_t changed = 0;
            for (size_t k = 0; k < pictures.size(); ++k) form.change(&pictures[k], k, &changed);
            if (std::string(form.name) == "PB parts") pbPictures += changed;
            const Bytes stream = h263rw::WriteStream(pictures);
            EXPECT_NE(stream, base);
            EXPECT_EQ(OurHashes(stream, f.format), ours);
            if (ffmpeg && form.ffmpegToo) {
                ASSERT_TRUE(WriteBinaryFile(tmp.Join("form.h263"), stream));
                EXPECT_EQ(FfmpegHashes(tmp.Join("form.h263")), theirs);
            }
        }
    }
    std::printf("[h263] PB parts in %zu pictures\n", pbPictures);
    EXPECT_GT(pbPictures, 3u);
}

}  // namespace
