// Field coding through the compressor: each frame coded as two field pictures (top first),
// pushed as two pictures of the compressor's field size linked to each other, in I/P and
// IBP patterns, both entropy modes, with and without the loop filter, odd sizes with crops.
// ffmpeg decodes the stream with -err_detect explode and no message to the encoder's
// reconstruction of both fields woven into frames, and so does our decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codecs/h264/bitstream/bitstream.h"
#include "codecs/h264/bitstream/header_writers.h"
#include "codecs/h264/bitstream/nal_writer.h"
#include "codecs/h264/decode/compressed_data.h"
#include "codecs/h264/decode/frame.h"
#include "codecs/h264/encoder/compressor/compressor.h"
#include "codecs/h264/encoder/compressor/pipeline.h"
#include "codecs/h264/encoder/params.h"
#include "host/core/status.h"
#include "tests/support/h264_decoder.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

using namespace h264;

struct Compressor {
    InstanceCompStruct* c = nullptr;
    ~Compressor() { CompDispose(c); }
};

JVTLibCompParams FieldParams(int width, int height) {
    JVTLibCompParams p;
    JVTLibCompParametersDefault(&p);
    p.width = static_cast<int16_t>(width);
    p.height = static_cast<int16_t>(height);
    p.codedHeight = static_cast<uint16_t>(height / 2);
    p.fieldCoding = 1;
    p.profileLevel.profileIdc = 100;
    p.profileLevel.levelIdc = 31;
    p.cabac = 0;
    p.transform8x8 = 0;
    p.deblockMode = 1;
    p.sliceCount = 1;
    p.unevenSlices = 0;
    p.intraDecisionMethod = 0;
    p.intraRefreshMode = 0;
    p.numHierarchyLevels = 0;
    p.monochrome = 0;
    p.activeRefCount = 2;
    p.scalingMatrix = 0;
    p.pictureQp[1] = 26;
    p.pictureQp[2] = 28;
    p.pictureQp[3] = 30;
    return p;
}

// A source frame: luma width x height, chroma (Cb, Cr) at half size, all packed. A pattern
// that moves a little each frame, with lines that differ between the fields.
std::vector<uint8_t> SourceFrame(int width, int height, int index, std::mt19937* rng) {
    std::vector<uint8_t> f(static_cast<size_t>(width) * height * 3 / 2);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int xs = x + 3 * index, ys = y + index;
            const int v = 2 * xs + ys + (((xs / 8) + (ys / 6)) % 2) * 40 + (y & 1) * 12 + static_cast<int>((*rng)() % 9);
            f[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(std::clamp(v, 0, 255));
        }
    uint8_t* chroma = f.data() + static_cast<size_t>(width) * height;
    for (int comp = 0; comp < 2; ++comp)
        for (int y = 0; y < height / 2; ++y)
            for (int x = 0; x < width / 2; ++x) {
                const int v = 128 + (comp ? 3 : -2) * ((y + index - x / 2) % 20);
                chroma[(comp * (height / 2) + y) * (width / 2) + x] = static_cast<uint8_t>(std::clamp(v, 0, 255));
            }
    return f;
}

// One field of a source frame into a compressor picture: its lines, edges repeated into
// the padding.
void FillField(Frame* f, const std::vector<uint8_t>& src, int width, int height, int parity) {
    FramePixels& p = f->pixels;
    const int fieldHeight = height / 2;
    const int w = (width + 15) & ~15, h = (fieldHeight + 15) & ~15;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int fy = 2 * std::min(y, fieldHeight - 1) + parity;
            p.lumaOrigin[y * p.lumaStride + x] = src[static_cast<size_t>(fy) * width + std::min(x, width - 1)];
        }
    const uint8_t* chroma = src.data() + static_cast<size_t>(width) * height;
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x) {
            const int cy = 2 * std::min(y, fieldHeight / 2 - 1) + parity, cx = std::min(x, width / 2 - 1);
            for (int comp = 0; comp < 2; ++comp)
                p.chromaOrigin[y * p.chromaStride + 2 * x + comp] =
                    chroma[(static_cast<size_t>(comp) * (height / 2) + cy) * (width / 2) + cx];
        }
}

// A coded field's reconstruction woven into its frame (packed as SourceFrame packs).
void WeaveField(const Frame* f, int width, int height, int parity, std::vector<uint8_t>* frame) {
    const FramePixels& p = f->pixels;
    for (int y = 0; y < height / 2; ++y)
        std::memcpy(frame->data() + static_cast<size_t>(2 * y + parity) * width, p.lumaOrigin + y * p.lumaStride,
                    static_cast<size_t>(width));
    uint8_t* chroma = frame->data() + static_cast<size_t>(width) * height;
    for (int comp = 0; comp < 2; ++comp)
        for (int y = 0; y < height / 4; ++y)
            for (int x = 0; x < width / 2; ++x)
                chroma[(static_cast<size_t>(comp) * (height / 2) + 2 * y + parity) * (width / 2) + x] =
                    p.chromaOrigin[y * p.chromaStride + 2 * x + comp];
}

void AppendUnit(std::vector<uint8_t>* stream, uint8_t* rbsp, unsigned length) {
    std::vector<uint8_t> framed(MaxFramedNALUSize(length));
    framed.resize(BuildNALUnit(rbsp, length, framed.data()));
    stream->insert(stream->end(), framed.begin(), framed.end());
}

struct FieldCase {
    const char* name;
    int width, height;
    bool cabac, t8;
    int slices;
    int refs;              // active reference fields
    const char* pattern;   // frames in display order: I (IDR, its bottom field P from the top), P, B, b
    int deblockMode;
    bool intraSecond = false;  // the IDR frame's bottom field is an I field
    bool temporal = false;     // temporal direct prediction (else spatial)
    bool monochrome = false;   // 4:0:0: the luma is compared (ffmpeg gives grey chroma)
};

class CompressorFields : public ::testing::TestWithParam<FieldCase> {};

TEST_P(CompressorFields, FieldPairsDecodeToTheReconstruction) {
    const FieldCase& c = GetParam();
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    JVTLibCompParams p = FieldParams(c.width, c.height);
    p.cabac = c.cabac ? 1 : 0;
    p.transform8x8 = c.t8 ? 1 : 0;
    p.sliceCount = static_cast<uint32_t>(c.slices);
    p.deblockMode = static_cast<uint8_t>(c.deblockMode);
    p.activeRefCount = static_cast<uint8_t>(c.refs);
    p.directSpatial = c.temporal ? 0 : 1;
    p.monochrome = c.monochrome ? 1 : 0;
    const std::string pattern = c.pattern;
    p.numBFrames = pattern.find_first_of("Bb") != std::string::npos ? 1 : 0;
    Compressor k;
    ASSERT_EQ(CompNew(&p, &k.c, 2), 0);
    const SeqParamSet& s = k.c->sps;
    EXPECT_EQ(s.frame_mbs_only_flag, 0u);
    EXPECT_EQ(s.mb_adaptive_frame_field_flag, 0u);
    EXPECT_EQ(s.direct_8x8_inference_flag, 1u);
    EXPECT_EQ(s.pic_height_in_map_units_minus1 + 1, static_cast<uint32_t>((c.height / 2 + 15) / 16));

    std::vector<uint8_t> stream, unit(4096);
    BitStream w;
    InitBitStreamComp(unit.data(), static_cast<uint32_t>(unit.size()), &w);
    ASSERT_EQ(PushParamSetSPS(&k.c->sps, &w), kErrNone);
    AppendUnit(&stream, unit.data(), static_cast<unsigned>(w.cur - w.start));
    InitBitStreamComp(unit.data(), static_cast<uint32_t>(unit.size()), &w);
    ASSERT_EQ(PushParamSetPPS(&k.c->pps, 0, static_cast<int>(k.c->sps.profile_idc), &w), kErrNone);
    AppendUnit(&stream, unit.data(), static_cast<unsigned>(w.cur - w.start));

    CompressedData out;
    CompressedDataNew(&out);
    std::mt19937 rng(7);
    const int frames = static_cast<int>(pattern.size());
    const size_t bytes = static_cast<size_t>(c.width) * c.height * 3 / 2;
    std::vector<std::vector<uint8_t>> recon(static_cast<size_t>(frames), std::vector<uint8_t>(bytes));
    std::vector<int> codedFields;  // display indices of the fields in coding order
    auto pullAll = [&] {
        for (;;) {
            int pull = -1;
            Frame* coded = nullptr;
            ASSERT_EQ(CompPullData(k.c, &out, &pull, &coded), 0);
            if (pull != kCompPullCoded) return;
            ASSERT_NE(coded, nullptr);
            const int n = coded->inputDisplayIndex;
            codedFields.push_back(n);
            const char t = pattern[static_cast<size_t>(n / 2)];
            for (int i = 0; i < out.nalCount; ++i) {
                const uint8_t header = out.nalPointers[i][0];
                EXPECT_EQ(header & 0x1F, n == 0 ? 5 : 1) << "field " << n;
                EXPECT_EQ((header >> 5) != 0, t != 'b') << "nal_ref_idc of field " << n;
                AppendUnit(&stream, out.nalPointers[i], out.nalSizes[i]);
            }
            WeaveField(coded, c.width, c.height, n & 1, &recon[static_cast<size_t>(n / 2)]);
        }
    };
    for (int n = 0; n < frames; ++n) {
        const std::vector<uint8_t> src = SourceFrame(c.width, c.height, n, &rng);
        const char t = pattern[static_cast<size_t>(n)];
        Frame* pair[2] = {CompGetFreeFrame(k.c), CompGetFreeFrame(k.c)};
        ASSERT_NE(pair[0], nullptr);
        ASSERT_NE(pair[1], nullptr);
        pair[0]->partner = pair[1];
        pair[1]->partner = pair[0];
        for (int parity = 0; parity < 2; ++parity) {
            Frame* f = pair[parity];
            FillField(f, src, c.width, c.height, parity);
            f->inputDisplayIndex = 2 * n + parity;
            f->displayIndex = static_cast<uint32_t>(2 * n + parity);
            const bool idr = t == 'I' && parity == 0;
            f->sliceType = t == 'I' ? (parity == 0 || c.intraSecond ? 7 : 5) : t == 'P' ? 5 : 6;
            f->idrFlag = idr ? 1 : 0;
            f->referenceFlag = t == 'b' ? 0 : 1;
            f->lookAhead = t == 'B' || t == 'b' ? 1 : 0;
            f->directSpatialMvPred = 0xFF;
            f->fieldFlag = 1;
            f->pixels.parity = static_cast<uint8_t>(parity);
            f->pixels.secondField = static_cast<uint8_t>(parity);
            f->allSkip = 0;
            ASSERT_EQ(CompPushFrame(k.c, f), 0);
        }
        pullAll();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
    }
    CompressedDataDispose(&out);
    ASSERT_EQ(codedFields.size(), static_cast<size_t>(2 * frames));
    // The fields of a pair one after the other, top first.
    for (size_t i = 0; i + 1 < codedFields.size(); i += 2) {
        EXPECT_EQ(codedFields[i] % 2, 0);
        EXPECT_EQ(codedFields[i + 1], codedFields[i] + 1);
    }

    ScopedTempDir dir;
    const std::string in = dir.Join("fields.264"), decoded = dir.Join("decoded.yuv");
    ASSERT_TRUE(WriteBinaryFile(in, stream));
    const ToolRun run = RunCommand("ffmpeg -hide_banner -nostdin -v warning -threads 1 -err_detect explode -i " +
                                   ShellQuoted(in) + " -f rawvideo -pix_fmt yuv420p -y " + ShellQuoted(decoded) +
                                   " 2>&1");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "");
    const std::vector<uint8_t> decodedFrames = ReadBinaryFile(decoded);
    ASSERT_EQ(decodedFrames.size(), bytes * recon.size());
    const size_t compared = c.monochrome ? static_cast<size_t>(c.width) * c.height : bytes;
    for (size_t n = 0; n < recon.size(); ++n)
        EXPECT_TRUE(std::equal(recon[n].begin(), recon[n].begin() + static_cast<ptrdiff_t>(compared),
                               decodedFrames.begin() + static_cast<ptrdiff_t>(n * bytes)))
            << "ffmpeg's frame " << n << " (" << pattern[n] << ") differs from the reconstruction";
    if (c.monochrome) return;  // our decoder gives 4:2:0 planes only

    H264TestDecoder ours;
    ASSERT_EQ(0, ours.DecodeAll(SplitAnnexBIntoPictures(stream)));
    const std::vector<DecodedPicture> decodedOurs = ours.DisplayOrder();
    ASSERT_EQ(decodedOurs.size(), recon.size());
    for (size_t n = 0; n < recon.size(); ++n) EXPECT_EQ(decodedOurs[n].yuv, recon[n]) << "our decoder's frame " << n;
}

INSTANTIATE_TEST_SUITE_P(
    Fields, CompressorFields,
    ::testing::Values(FieldCase{"cavlcIP", 176, 144, false, false, 1, 2, "IPPP", 1},
                      FieldCase{"cabacIP", 176, 144, true, true, 1, 2, "IPPP", 1},
                      FieldCase{"cavlcIPDeblocked", 176, 144, false, false, 2, 3, "IPPP", 0},
                      FieldCase{"cabacIntraSecondDeblocked", 176, 144, true, false, 1, 1, "IPP", 0, true},
                      // 60-line fields padded to 64, 22-line ones to 32: the crop in pairs of
                      // field lines.
                      FieldCase{"cabacCropDeblocked", 200, 120, true, true, 2, 4, "IPP", 3},
                      FieldCase{"cavlcCrop", 72, 44, false, false, 1, 2, "IPP", 0},
                      // B field pairs after both fields of the reference after them.
                      FieldCase{"cavlcIbP", 176, 144, false, false, 1, 2, "IbPbP", 0},
                      FieldCase{"cabacIBP8x8", 176, 144, true, true, 2, 4, "IBPbP", 0},
                      FieldCase{"cabacIbPTemporal", 176, 144, true, false, 1, 3, "IbPbP", 0, false, true},
                      FieldCase{"cavlcIbPCropTemporal", 200, 120, false, true, 3, 2, "IbbP", 3, false, true},
                      // 4:0:0 crops in single samples and lines (two frame lines with fields).
                      FieldCase{"cabacMonochromeCrop", 72, 44, true, false, 1, 2, "IbP", 0, false, false, true}),
    [](const ::testing::TestParamInfo<FieldCase>& info) { return std::string(info.param.name); });

// The crop of the padding, in the standard's units: 4:2:0 in pairs of samples and of frame lines
// (of field lines with fields), 4:0:0 in samples and frame lines (pairs with fields).
TEST(CompressorFieldsCrop, PaddingCroppedInTheUnitsOfTheChromaFormat) {
    struct Row {
        bool fields, monochrome;
        uint32_t right, bottom;
    };
    const Row rows[] = {
        {false, false, 4, 2},  // 72 x 44 in 80 x 48
        {false, true, 8, 4},
        {true, false, 4, 5},  // 22-line fields in 32
        {true, true, 8, 10},
    };
    for (const Row& r : rows) {
        JVTLibCompParams p = FieldParams(72, 44);
        p.fieldCoding = r.fields ? 1 : 0;
        p.codedHeight = static_cast<uint16_t>(r.fields ? 22 : 44);
        p.monochrome = r.monochrome ? 1 : 0;
        Compressor k;
        ASSERT_EQ(CompNew(&p, &k.c, 1), 0);
        EXPECT_EQ(k.c->sps.chroma_format_idc, r.monochrome ? 0u : 1u);
        EXPECT_EQ(k.c->sps.frame_crop_right_offset, r.right) << r.fields << r.monochrome;
        EXPECT_EQ(k.c->sps.frame_crop_bottom_offset, r.bottom) << r.fields << r.monochrome;
    }
}

// What a field-coding compressor takes: fields only, a second field linked to a first of the
// other parity; a frame-coding one takes no field.
TEST(CompressorFieldsPush, SecondFieldsComeLinkedAndOnlyFieldsAreTaken) {
    JVTLibCompParams p = FieldParams(64, 48);
    Compressor k;
    ASSERT_EQ(CompNew(&p, &k.c, 1), 0);
    EXPECT_EQ(k.c->heightInMbs, 2);  // 24-line fields
    EXPECT_EQ(k.c->sps.frame_crop_bottom_offset, 4u);  // (32 - 24) / 2 units of four frame lines
    Frame* a = CompGetFreeFrame(k.c);
    Frame* b = CompGetFreeFrame(k.c);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    a->fieldFlag = 0;
    EXPECT_EQ(CompPushFrame(k.c, a), kErrParam);  // a frame
    a->fieldFlag = b->fieldFlag = 1;
    b->pixels.secondField = 1;
    b->pixels.parity = 1;
    EXPECT_EQ(CompPushFrame(k.c, b), kErrParam);  // unlinked
    b->partner = a;
    a->partner = b;
    a->pixels.parity = 1;
    EXPECT_EQ(CompPushFrame(k.c, b), kErrParam);  // the same parity
    a->pixels.parity = 0;
    a->sliceType = 7;
    a->idrFlag = 1;
    a->referenceFlag = 1;
    EXPECT_EQ(CompPushFrame(k.c, a), 0);
    b->sliceType = 5;
    b->referenceFlag = 1;
    EXPECT_EQ(CompPushFrame(k.c, b), 0);
    EXPECT_EQ(b->pixels.codedParity, 1u);

    JVTLibCompParams framesOnly = FieldParams(64, 48);
    framesOnly.fieldCoding = 0;
    framesOnly.codedHeight = 48;
    Compressor f;
    ASSERT_EQ(CompNew(&framesOnly, &f.c, 1), 0);
    Frame* g = CompGetFreeFrame(f.c);
    ASSERT_NE(g, nullptr);
    g->fieldFlag = 1;
    EXPECT_EQ(CompPushFrame(f.c, g), kErrParam);
}

}  // namespace
