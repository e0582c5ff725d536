// The encoder interface: '2vuy' pictures pushed through JVTLibCompEncodeFrame over a table
// of configurations give streams that ffmpeg decodes with -err_detect explode and no message,
// to the pictures our decoder gives; ffmpeg's header trace reads the parameter-set and SEI
// values set; every output layout carries the same units; and the interface's refusals and
// edge cases, as tables.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "codecs/h264/encoder/compressor/frame_metadata.h"
#include "codecs/h264/encoder/interface.h"
#include "codecs/h264/encoder/param_set_output.h"
#include "codecs/h264/encoder/params.h"
#include "host/core/endian.h"
#include "tests/support/h264_decoder.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

using namespace h264;

// Starts from the library's defaults and then pins the settings the tests depend on, with most
// tools off. A test switches on what it needs, so a changed default does not alter the other
// cases.
JVTLibCompParams Params(int width, int height) {
    JVTLibCompParams p;
    JVTLibCompParametersDefault(&p);
    p.width = static_cast<int16_t>(width);
    p.height = static_cast<int16_t>(height);
    p.codedHeight = static_cast<uint16_t>(height);
    p.frameRate = 25.0f;
    p.bitRate = 0;
    p.profileRequest = 0;
    p.cabac = 0;
    p.transform8x8 = 0;
    p.deblockMode = 1;
    p.sliceCount = 1;
    p.unevenSlices = 0;
    p.intraDecisionMethod = 0;
    p.intraRefreshMode = 0;
    p.numHierarchyLevels = 0;
    p.numBPictures = p.numBFrames = 0;
    p.fieldCoding = 0;
    p.monochrome = 0;
    p.activeRefCount = 1;
    p.scalingMatrix = 0;
    p.hrdEnable = 0;
    p.threadCount = 2;
    p.lookAheadFrames = 2;
    p.precompPipeDepth = 1;
    p.variableFramePattern = 0;
    p.idrFramePeriod = 1000;
    p.iFramePeriod = 1000;
    p.sceneCutIdrInsertion = 1;
    // The parameter-set test relies on this value: it reads pic_init_qp_minus26 as 28 - 26 = 2.
    p.pictureQp[1] = p.pictureQp[2] = p.pictureQp[3] = 28;
    return p;
}

// A '2vuy' picture: a gradient with a moving square, so that P pictures predict.
std::vector<uint8_t> Picture2vuy(int width, int height, int n, uint32_t scene = 0) {
    std::vector<uint8_t> px(static_cast<size_t>(width) * 2 * height);
    // The seed depends on the scene and not on n, so the noise is the same in all pictures of a
    // scene. A repeated call rebuilds the same picture, which the comparison with the source
    // needs.
    std::mt19937 rng(77 + scene);
    // The square starts at (5, 3) and moves 3 right and 2 down a picture, wrapping before it
    // leaves the picture. std::max keeps the modulus from being 0 when a side is 16 or less.
    const int sx = (5 + 3 * n) % std::max(1, width - 16), sy = (3 + 2 * n) % std::max(1, height - 16);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* at = &px[(static_cast<size_t>(y) * width + x) * 2];
            const bool square = x >= sx && x < sx + 16 && y >= sy && y < sy + 16;
            // The second scene is a still field of noise: nothing of the first is left.
            const int luma = scene != 0 ? static_cast<int>(rng() % 200) + 20
                             : square   ? 220
                                        : (x * 3 + y * 2) % 200 + 20;
            // Luma peaks at 220 + 2 = 222, so the added noise cannot wrap the byte.
            at[1] = static_cast<uint8_t>(luma + static_cast<int>(rng() % 3));
            if (x % 2 == 0) at[0] = static_cast<uint8_t>(110 + (y % 40));
            else at[0] = static_cast<uint8_t>(140 - (x % 30));
        }
    return px;
}

// Owns the encoder handle. The destructor disposes of it also when an ASSERT leaves the test
// early.
struct Encoder {
    JVTLibCompGlobalsStruct* h = nullptr;
    ~Encoder() { JVTLibCompDispose(h); }
};

// What one run of Encode gives. units and meta grow together, so the entries at one index describe
// the same access unit, and stream is the units joined.
struct Coded {
    std::vector<uint8_t> stream;             // the units as the layout gives them
    std::vector<std::vector<uint8_t>> units;  // per access unit
    std::vector<FrameMetaData> meta;
    int calls = 0;
};

// The description points into px and copies nothing, so px must outlive the encode call that uses
// it.
JVTLibCompPixelData PixelsOf(std::vector<uint8_t>& px, int width, int height, uint32_t index) {
    JVTLibCompPixelData d{};
    d.baseAddress = px.data();
    d.rowBytes = 2 * width;
    d.pixelFormat = kPixelFormat2vuy;
    d.width = width;
    d.height = height;
    d.duration = 1;
    d.timeScale = 25;
    d.displayIndex = index;
    return d;
}

// Encodes n pictures (a cut at cutAt) in `layout` and flushes until nothing is pending.
Coded Encode(JVTLibCompParams p, int width, int height, int n, int32_t layout, int cutAt = 1 << 30) {
    Coded out;
    Encoder e;
    // EXPECT and not ASSERT, because googletest's ASSERT macros need a function that returns void.
    // The null check below stops the run instead.
    EXPECT_EQ(JVTLibCompNew(static_cast<uint32_t>(n), &p, &e.h), 0);
    if (e.h == nullptr) return out;
    std::vector<uint8_t> buffer(JVTLibCompGetMaxAccessUnitSize(e.h));
    uint32_t pending = 1;
    // After n pictures the calls pass a null picture, which flushes. pending starts at 1 and is
    // then refreshed by the encoder with each call.
    for (int i = 0; i < n || pending; ++i) {
        // The default cutAt of 1 << 30 is beyond any picture number, so without the argument there
        // is one scene throughout.
        std::vector<uint8_t> px = Picture2vuy(width, height, i, i >= cutAt ? 1 : 0);
        JVTLibCompPixelData d = PixelsOf(px, width, height, static_cast<uint32_t>(i));
        JVTLibCompDataRateParams control{};
        JVTLibCompDataRateParametersDefault(&control);
        control.frameNumber = static_cast<uint32_t>(i);
        // size is both capacity and result, so it must be set to the full buffer again before each
        // call.
        uint32_t size = static_cast<uint32_t>(buffer.size()), metaSize = 0;
        FrameMetaData meta{};
        const int status = JVTLibCompEncodeFrame(e.h, &control, i < n ? &d : nullptr, layout, &size, buffer.data(),
                                                 &metaSize, &meta, nullptr, &pending, nullptr, 0);
        EXPECT_EQ(status, 0) << i;
        ++out.calls;
        // Gives up on the first failure, or when pending has not cleared more than 64 calls after
        // the last picture, so that a fault ends the test and does not hang it.
        if (status != 0 || i > n + 64) break;
        if (size > 0) {
            // Metadata comes with an access unit and is 60 bytes long; a call that codes nothing
            // adds no entry.
            EXPECT_EQ(metaSize, 60u);
            out.units.emplace_back(buffer.begin(), buffer.begin() + size);
            out.stream.insert(out.stream.end(), buffer.begin(), buffer.begin() + size);
            out.meta.push_back(meta);
        }
    }
    return out;
}

// Uses an encoder of its own that never codes a picture, so the sets depend on p alone. The SPS
// comes first because the PPS refers to it.
std::vector<uint8_t> ParameterSets(JVTLibCompParams p) {
    Encoder e;
    EXPECT_EQ(JVTLibCompNew(1, &p, &e.h), 0);
    std::vector<uint8_t> out(8192);
    uint32_t a = 4096, b = 4096;
    EXPECT_EQ(JVTLibCompEncodeSPS(e.h, 0, &a, out.data()), 0);
    EXPECT_EQ(JVTLibCompEncodePPS(e.h, 0, &b, out.data() + a), 0);
    out.resize(a + b);
    return out;
}

// One configuration. The members with defaults stand last, so the plain cases can leave them out.
struct StreamCase {
    const char* name;
    int width, height;
    bool cabac, t8;
    int slices;
    int bPictures;
    int frames;
    int levels = 0;
    bool variable = false;
    int prefilterMode = 0, prefilterIterations = 0, kappa = 0;
};

class EncoderStreams : public ::testing::TestWithParam<StreamCase> {};

// The interface's stream decodes in ffmpeg without a message and to the pictures our decoder
// gives; frames come back in coding order with their metadata.
TEST_P(EncoderStreams, DecodeInFfmpegAsInOurDecoder) {
    const StreamCase& c = GetParam();
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    JVTLibCompParams p = Params(c.width, c.height);
    p.cabac = c.cabac ? 1 : 0;
    p.transform8x8 = c.t8 ? 1 : 0;
    // The 8x8 transform belongs to the High profile, hence profile 100 with it.
    if (c.t8) p.profileRequest = 100;
    p.sliceCount = static_cast<uint32_t>(c.slices);
    p.numBPictures = p.numBFrames = static_cast<uint8_t>(c.bPictures);
    p.numHierarchyLevels = static_cast<uint8_t>(c.levels);
    p.variableFramePattern = c.variable ? 1 : 0;
    p.motionSceneDetection = c.variable ? 1 : 0;
    p.diffusionMode = static_cast<uint8_t>(c.prefilterMode);
    p.diffusionIterations = static_cast<uint8_t>(c.prefilterIterations);
    p.diffusionKappa = static_cast<uint16_t>(c.kappa);
    // The scene changes halfway: with 6 frames, pictures 0 to 2 are the gradient and 3 to 5 the
    // noise. Layout 0 gives start codes, which ffmpeg and the splitter below read.
    const Coded coded = Encode(p, c.width, c.height, c.frames, 0, c.frames / 2);
    ASSERT_EQ(coded.meta.size(), static_cast<size_t>(c.frames));
    // Coding order: every display index once; a B picture after the reference that follows it
    // in display order.
    std::vector<int> codedAt(static_cast<size_t>(c.frames), -1);
    for (size_t i = 0; i < coded.meta.size(); ++i) {
        EXPECT_EQ(coded.meta[i].U32(FrameMetaData::kCodingOrder), i);
        const uint32_t d = coded.meta[i].U32(FrameMetaData::kDisplayIndex);
        // Must stop the test, since d indexes codedAt next and byDisplay later.
        ASSERT_LT(d, static_cast<uint32_t>(c.frames));
        EXPECT_EQ(codedAt[d], -1);
        codedAt[d] = static_cast<int>(i);
    }
    // Pointers into coded.meta, which is not changed any more. As many entries as frames, all in
    // range and without a duplicate, fill every slot.
    std::vector<const FrameMetaData*> byDisplay(static_cast<size_t>(c.frames));
    for (const FrameMetaData& m : coded.meta) byDisplay[m.U32(FrameMetaData::kDisplayIndex)] = &m;
    for (int d = 0; d < c.frames; ++d) {
        // Slice types 5 to 9 repeat 0 to 4, so the remainder gives 0 for P, 1 for B and 2 for I.
        if (byDisplay[static_cast<size_t>(d)]->U8(FrameMetaData::kSliceType) % 5 != 1) continue;
        int next = d + 1;
        while (next < c.frames && !byDisplay[static_cast<size_t>(next)]->U8(FrameMetaData::kIsReference)) ++next;
        // B pictures with no later reference have nothing to wait for. In I B B P, display index 1
        // finds its next reference at 3, so picture 3 must have been coded before picture 1.
        if (next < c.frames) {
            EXPECT_GT(codedAt[static_cast<size_t>(d)], codedAt[static_cast<size_t>(next)]) << d;
        }
    }
    EXPECT_EQ(byDisplay[0]->U8(FrameMetaData::kIsIdr), 1);
    // The fixed patterns start an IDR picture at the cut (the variable pattern an anchor).
    if (!c.variable) {
        EXPECT_EQ(byDisplay[static_cast<size_t>(c.frames / 2)]->U8(FrameMetaData::kIsIdr), 1) << "the cut";
    }
    // The decoders need the SPS and PPS before the first slice, so they go in front of the access
    // units.
    std::vector<uint8_t> stream = ParameterSets(p);
    stream.insert(stream.end(), coded.stream.begin(), coded.stream.end());

    ScopedTempDir dir;
    const std::string in = dir.Join("coded.264"), decoded = dir.Join("decoded.yuv");
    ASSERT_TRUE(WriteBinaryFile(in, stream));
    // Warnings are printed and errors end the decoding, with both on the captured output. An empty
    // output therefore means that ffmpeg had nothing to report.
    const ToolRun run = RunCommand("ffmpeg -hide_banner -nostdin -v warning -threads 1 -err_detect explode -i " +
                                   ShellQuoted(in) + " -f rawvideo -pix_fmt yuv420p -y " + ShellQuoted(decoded) +
                                   " 2>&1");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "");
    const std::vector<uint8_t> frames = ReadBinaryFile(decoded);
    // A 4:2:0 picture takes 3/2 bytes a pixel. For 70 x 38 that is 3990 bytes; the full
    // macroblocks, 80 x 48, would give 5760, so the size check also shows that the cropping
    // reached ffmpeg.
    const size_t bytes = static_cast<size_t>(c.width) * c.height * 3 / 2;
    ASSERT_EQ(frames.size(), bytes * static_cast<size_t>(c.frames));
    // ffprobe's picture types are our metadata's slice types, picture by picture.
    if (ProgramOnPath("ffprobe")) {
        const ToolRun probe = RunCommand("ffprobe -v error -show_entries frame=pict_type,key_frame -of csv=p=0 " +
                                         ShellQuoted(in) + " 2>&1");
        ASSERT_EQ(probe.status, 0) << probe.out;
        std::string expect;
        for (const FrameMetaData* mp : byDisplay) {
            const FrameMetaData& m = *mp;
            const uint8_t t = m.U8(FrameMetaData::kSliceType) % 5;
            // Builds ffprobe's lines, such as "1,I": the key-frame flag comes first whatever the
            // order in which the entries were requested. ffprobe lists frames in display order,
            // hence byDisplay.
            expect += std::string(m.U8(FrameMetaData::kIsIdr) ? "1," : "0,") + (t == 2 ? "I" : t == 1 ? "B" : "P") + "\n";
        }
        EXPECT_EQ(probe.out, expect);
    }
    H264TestDecoder ours;
    ASSERT_EQ(0, ours.DecodeAll(SplitAnnexBIntoPictures(stream)));
    const std::vector<DecodedPicture> pictures = ours.DisplayOrder();
    ASSERT_EQ(pictures.size(), static_cast<size_t>(c.frames));
    for (size_t n = 0; n < pictures.size(); ++n) {
        // The file holds the frames back to back, so picture n starts at n * bytes. Equality is
        // exact, as H.264 decoding leaves no room for rounding differences.
        EXPECT_TRUE(std::equal(pictures[n].yuv.begin(), pictures[n].yuv.end(),
                               frames.begin() + static_cast<ptrdiff_t>(n * bytes)))
            << "picture " << n;
        // Near the source (the pre-filter smooths the noise of the second scene away).
        const std::vector<uint8_t> src = Picture2vuy(c.width, c.height, static_cast<int>(n),
                                                     static_cast<int>(n) >= c.frames / 2 ? 1 : 0);
        // Sums the luma differences; in the source the luma is the second byte of each pair. Two
        // decoders that agree could still agree on a bad picture, which this catches.
        double err = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                err += std::abs(int(pictures[n].yuv[static_cast<size_t>(y) * c.width + x]) -
                                int(src[(static_cast<size_t>(y) * c.width + x) * 2 + 1]));
        // The limit is a mean for each pixel: at 64 x 48 an average of 6 allows a total below
        // 18432.
        EXPECT_LT(err / (c.width * c.height), c.prefilterMode != 0 ? 16.0 : 6.0) << "picture " << n;
    }
}

// The values follow the order of the members: name, size, cabac, t8, slices, B pictures, frames,
// levels, variable, then the three pre-filter settings.
INSTANTIATE_TEST_SUITE_P(Configurations, EncoderStreams,
                         ::testing::Values(StreamCase{"defaults", 64, 48, false, false, 1, 0, 6},
                                           StreamCase{"cabacHigh8x8", 96, 64, true, true, 1, 0, 6},
                                           StreamCase{"twoSlices", 80, 48, false, false, 2, 0, 4},
                                           StreamCase{"bPictures", 64, 48, true, false, 1, 2, 7},
                                           StreamCase{"oddSize", 70, 38, false, false, 1, 0, 4},
                                           StreamCase{"hierarchy3", 64, 48, true, false, 1, 3, 9, 3},
                                           StreamCase{"variablePattern", 64, 48, false, false, 1, 4, 8, 0, true},
                                           StreamCase{"prefilter", 64, 48, false, false, 1, 0, 4, 0, false, 2, 2, 300}),
                         [](const ::testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

// The NAL units of an access unit in a layout, each as header and escaped payload.
std::vector<std::vector<uint8_t>> Units(const std::vector<uint8_t>& au, int32_t layout) {
    std::vector<std::vector<uint8_t>> units;
    size_t at = 0;
    if (layout == 0) {
        std::vector<size_t> starts;
        // Escaping keeps three zero bytes in a row out of a unit, so a match is a real start code.
        // The recorded position is that of the header byte behind it.
        for (size_t i = 0; i + 4 <= au.size(); ++i)
            if (au[i] == 0 && au[i + 1] == 0 && au[i + 2] == 0 && au[i + 3] == 1) starts.push_back(i + 4);
        for (size_t k = 0; k < starts.size(); ++k) {
            // A unit ends where the next start code begins, 4 bytes before the next header; the
            // last one runs to the end of the access unit.
            const size_t end = k + 1 < starts.size() ? starts[k + 1] - 4 : au.size();
            units.emplace_back(au.begin() + static_cast<ptrdiff_t>(starts[k]), au.begin() + static_cast<ptrdiff_t>(end));
        }
        return units;
    }
    // Bytes of the length in front of a unit: 1 in layout 3, 2 in layout 4 and 4 in layout 5.
    // Layout 2 has its own header and is handled in the loop.
    const size_t prefix = layout == 3 ? 1 : layout == 4 ? 2 : 4;
    while (at < au.size()) {
        size_t n = 0;
        if (layout == 2) {
            // The atom's length counts its own 8 bytes of length and tag, so they come off to give
            // the unit's size.
            n = LoadBE32(&au[at]) - 8;
            EXPECT_EQ(LoadBE32(&au[at + 4]), 0x76796A76u);
            // Atoms hold the unescaped unit: escape it for the comparison.
            std::vector<uint8_t> e;
            int zeros = 0;
            for (size_t i = at + 8; i < at + 8 + n; ++i) {
                // After two zero bytes a byte of 3 or less would look like a start code or an
                // escape, so a 3 goes in between: 00 00 01 becomes 00 00 03 01. The zero count
                // starts again after the inserted byte.
                if (i > at + 8 && zeros >= 2 && au[i] <= 3) {
                    e.push_back(3);
                    zeros = 0;
                }
                e.push_back(au[i]);
                zeros = au[i] == 0 ? zeros + 1 : 0;
            }
            units.push_back(e);
            at += 8 + n;
            continue;
        }
        // Big-endian: in layout 4 the bytes 01 2C give 1 * 256 + 44 = 300.
        for (size_t k = 0; k < prefix; ++k) n = n << 8 | au[at + k];
        units.emplace_back(au.begin() + static_cast<ptrdiff_t>(at + prefix),
                           au.begin() + static_cast<ptrdiff_t>(at + prefix + n));
        at += prefix + n;
    }
    return units;
}

// Every layout carries the same units; layout 5 on a picture of two slices gives two units
// behind 4-byte lengths, layout 0 start codes.
TEST(EncoderLayouts, EveryLayoutCarriesTheSameUnits) {
    JVTLibCompParams p = Params(48, 32);
    p.sliceCount = 2;
    // Small units, so that the 1-byte lengths of layout 3 can tell them.
    p.pictureQp[1] = p.pictureQp[2] = p.pictureQp[3] = 51;
    const Coded reference = Encode(p, 48, 32, 3, 0);
    ASSERT_EQ(reference.units.size(), 3u);
    // Layout 1 is absent because the encode call refuses it, as RefusalsLoseNoPicture checks.
    for (int32_t layout : {2, 3, 4, 5}) {
        // A fresh encoder codes the same pictures for each layout, so the comparison also needs
        // two runs with equal settings to give equal bytes.
        const Coded c = Encode(p, 48, 32, 3, layout);
        ASSERT_EQ(c.units.size(), 3u) << layout;
        for (size_t k = 0; k < 3; ++k) {
            const auto a = Units(reference.units[k], 0), b = Units(c.units[k], layout);
            // Just the two slices: with these settings the access units carry no parameter sets or
            // SEI.
            EXPECT_EQ(a.size(), 2u);
            EXPECT_EQ(a, b) << "layout " << layout << " access unit " << k;
        }
        if (layout == 5) {
            // Walks the two lengths by hand, the second found behind the first unit. Both units
            // with their prefixes must fill the access unit exactly.
            EXPECT_EQ(LoadBE32(c.units[0].data()) + 4 + LoadBE32(c.units[0].data() + 4 + LoadBE32(c.units[0].data())) + 4,
                      c.units[0].size());
        }
    }
    // The start code 00 00 00 01 read as a big-endian number is 1.
    EXPECT_EQ(LoadBE32(reference.units[0].data()), 1u);
    // A unit longer than 255 bytes cannot take a 1-byte length: the call fails.
    JVTLibCompParams q = Params(64, 64);
    Encoder e;
    ASSERT_EQ(JVTLibCompNew(1, &q, &e.h), 0);
    std::vector<uint8_t> buffer(JVTLibCompGetMaxAccessUnitSize(e.h));
    int status = 0;
    // The look-ahead of 2 holds the first picture back until the third call, so the failure may
    // not show before then.
    for (int i = 0; i < 3 && status == 0; ++i) {
        std::vector<uint8_t> px = Picture2vuy(64, 64, i);
        JVTLibCompPixelData d = PixelsOf(px, 64, 64, static_cast<uint32_t>(i));
        uint32_t size = static_cast<uint32_t>(buffer.size());
        status = JVTLibCompEncodeFrame(e.h, nullptr, &d, 3, &size, buffer.data(), nullptr, nullptr, nullptr, nullptr,
                                       nullptr, 0);
        if (status != 0) {
            // A failed call must report no output, even though size went in as the whole capacity.
            EXPECT_EQ(size, 0u);
        }
    }
    EXPECT_EQ(status, -50);
}

// ffmpeg's header trace reads the values the parameter sets and the buffering-period SEI
// were written with, the HRD's derived from the rate and buffer kept.
TEST(EncoderParameterSets, FfmpegReadsTheValuesSet) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    JVTLibCompParams p = Params(64, 48);
    p.cabac = 1;
    p.transform8x8 = 1;
    p.profileRequest = 100;
    p.hrdEnable = 1;
    p.bitRate = 400000;
    p.maxBitRate = 0;
    p.bufferDuration = 1.0;
    // A value other than 0, so that reading it back below shows that the setting got through.
    p.chromaQpIndexOffset = 3;
    const Coded coded = Encode(p, 64, 48, 2, 0);
    ASSERT_EQ(coded.units.size(), 2u);
    std::vector<uint8_t> stream = ParameterSets(p);
    stream.insert(stream.end(), coded.stream.begin(), coded.stream.end());
    ScopedTempDir dir;
    const std::string in = dir.Join("hrd.264");
    ASSERT_TRUE(WriteBinaryFile(in, stream));
    // Copies the stream without decoding it while the filter prints each header field. The trace
    // goes to stderr at the normal log level, so this command sets no -v warning.
    const ToolRun run = RunCommand("ffmpeg -hide_banner -nostdin -i " + ShellQuoted(in) +
                                   " -c copy -bsf:v trace_headers -f null - 2>&1");
    ASSERT_EQ(run.status, 0) << run.out;
    std::map<std::string, std::vector<long>> values;
    // Takes the field's name and decimal value from a trace line, passing over the bit position
    // and the bits themselves.
    const std::regex line(R"(\]\s+\d+\s+([A-Za-z0-9_\[\]]+)\s+[01]+ = (-?\d+))");
    for (std::sregex_iterator it(run.out.begin(), run.out.end(), line), end; it != end; ++it)
        values[(*it)[1]].push_back(std::stol((*it)[2]));
    // A field may occur several times, and the first occurrence counts. A missing field gives
    // -99999, which equals no expected value.
    auto first = [&](const std::string& k) { return values[k].empty() ? -99999 : values[k][0]; };
    EXPECT_EQ(first("profile_idc"), 100);
    EXPECT_EQ(first("seq_parameter_set_id"), 0);
    EXPECT_EQ(first("chroma_format_idc"), 1);
    // The field holds the logarithm less 4, so 1 means frame numbers modulo 2^5 = 32. The 3 for
    // the picture order count below means modulo 2^7 = 128.
    EXPECT_EQ(first("log2_max_frame_num_minus4"), 1);
    EXPECT_EQ(first("pic_order_cnt_type"), 0);
    EXPECT_EQ(first("log2_max_pic_order_cnt_lsb_minus4"), 3);
    EXPECT_EQ(first("frame_mbs_only_flag"), 1);
    EXPECT_EQ(first("entropy_coding_mode_flag"), 1);
    EXPECT_EQ(first("bottom_field_pic_order_in_frame_present_flag"), 1);
    EXPECT_EQ(first("pic_init_qp_minus26"), 2);
    EXPECT_EQ(first("chroma_qp_index_offset"), 3);
    EXPECT_EQ(first("transform_8x8_mode_flag"), 1);
    EXPECT_EQ(first("weighted_bipred_idc"), 0);
    // The HRD describes the encoder's buffer: 400 kbit/s and 400 kbit.
    const long rateValue = first("bit_rate_value_minus1[0]"), rateScale = first("bit_rate_scale");
    ASSERT_GE(rateValue, 0) << run.out.substr(0, 3000);
    // The rate is stored as a mantissa and a power of two, and several pairs can give the same
    // rate: 6250 << 6 and 3125 << 7 are both 400000. Hence the product is checked and not the two
    // fields.
    EXPECT_EQ((rateValue + 1) << (6 + rateScale), 400000);
    const long sizeValue = first("cpb_size_value_minus1[0]"), sizeScale = first("cpb_size_scale");
    // The size has a smaller base shift of 4: 25000 << 4 is 400000 bits, one second at the rate
    // above.
    EXPECT_EQ((sizeValue + 1) << (4 + sizeScale), 400000);
    // The buffering period of the first IDR picture: that buffer filled at that rate.
    const long delay = first("initial_cpb_removal_delay[0]");
    // The delay counts a 90 kHz clock: 400000 bits at 400000 bits a second take 1 second, or 90000
    // ticks.
    EXPECT_EQ(delay, 90000);
    EXPECT_EQ(first("initial_cpb_removal_delay_offset[0]"), 0);
}

TEST(EncoderInterface, RefusalsLoseNoPicture) {
    JVTLibCompParams p = Params(64, 48);
    Encoder e;
    ASSERT_EQ(JVTLibCompNew(1, &p, &e.h), 0);
    const uint32_t max = JVTLibCompGetMaxAccessUnitSize(e.h);
    std::vector<uint8_t> buffer(max);
    std::vector<uint8_t> px = Picture2vuy(64, 48, 0);
    // An empty flush: nothing coded, nothing pending.
    uint32_t size = max, metaSize = 9, pending = 9;
    FrameMetaData meta{};
    EXPECT_EQ(JVTLibCompEncodeFrame(e.h, nullptr, nullptr, 0, &size, buffer.data(), &metaSize, &meta, nullptr,
                                    &pending, nullptr, 0),
              0);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(metaSize, 0u);
    EXPECT_EQ(pending, 0u);
    struct Refusal {
        const char* name;
        int32_t layout;
        uint32_t capacity;
        int width, rowBytes;
        uint32_t format;
        bool nullBase;
        int status;
    };
    // The valid call has layout 0, capacity max, width 64 and 128 bytes a row; a row departs from
    // it in one field. The two size limits are tried one short, at max - 1 and at 127.
    const Refusal refusals[] = {
        {"layout1", 1, max, 64, 128, kPixelFormat2vuy, false, -1},
        {"layout6", 6, max, 64, 128, kPixelFormat2vuy, false, -1},
        {"smallBuffer", 0, max - 1, 64, 128, kPixelFormat2vuy, false, -50},
        {"notTheEncodersSize", 0, max, 48, 128, kPixelFormat2vuy, false, -50},
        {"rowBytesBelowTwiceTheWidth", 0, max, 64, 127, kPixelFormat2vuy, false, -50},
        {"nullBaseAddress", 0, max, 64, 128, kPixelFormat2vuy, true, -50},
        {"not2vuy", 0, max, 64, 128, 0x79757673, false, -1},
    };
    for (const Refusal& r : refusals) {
        // A new description for each row, so that one row's bad value does not carry over to the
        // next.
        JVTLibCompPixelData d = PixelsOf(px, 64, 48, 0);
        d.width = r.width;
        d.rowBytes = r.rowBytes;
        d.pixelFormat = r.format;
        if (r.nullBase) d.baseAddress = nullptr;
        size = r.capacity;
        EXPECT_EQ(JVTLibCompEncodeFrame(e.h, nullptr, &d, r.layout, &size, buffer.data(), &metaSize, &meta, nullptr,
                                        &pending, nullptr, 0),
                  r.status)
            << r.name;
        EXPECT_EQ(size, 0u) << r.name;
        // Reads the encoder's own counter: the refusal has to come before the picture is taken in,
        // or the later first picture would not be first.
        EXPECT_EQ(e.h->picturesIn, 0u) << r.name << ": the picture was taken";
    }
    // A control list longer than 8.
    JVTLibCompDataRateParams control{};
    JVTLibCompDataRateParametersDefault(&control);
    // Switched on in the live encoder, so that this call looks at the list; the count of 9 is one
    // over the limit.
    e.h->params.sliceListAEnable = 1;
    control.listA.count = 9;
    JVTLibCompPixelData d = PixelsOf(px, 64, 48, 0);
    size = max;
    EXPECT_EQ(JVTLibCompEncodeFrame(e.h, &control, &d, 0, &size, buffer.data(), &metaSize, &meta, nullptr, &pending,
                                    nullptr, 0),
              -8969);
    // Off again, since the same encoder must now take the picture.
    e.h->params.sliceListAEnable = 0;
    // After the refusals the first picture still comes out as an IDR picture.
    size = max;
    uint32_t idr = 0;
    ASSERT_EQ(JVTLibCompEncodeFrame(e.h, nullptr, &d, 0, &size, buffer.data(), &metaSize, &meta, nullptr, &pending,
                                    &idr, 0),
              0);
    // With a look-ahead of 2 the first picture leaves two calls later.
    for (int i = 0; i < 4 && size == 0; ++i) {
        size = max;
        ASSERT_EQ(JVTLibCompEncodeFrame(e.h, nullptr, nullptr, 0, &size, buffer.data(), &metaSize, &meta, nullptr,
                                        &pending, &idr, 0),
                  0);
    }
    EXPECT_GT(size, 0u);
    EXPECT_EQ(idr, 1u);
    // The one picture accepted has come out, so none of the refused ones is still queued.
    EXPECT_EQ(pending, 0u);
}

TEST(EncoderInterface, BPicturesLagWhilePending) {
    JVTLibCompParams p = Params(64, 48);
    p.numBPictures = p.numBFrames = 2;
    // Without a look-ahead the delay that remains comes from reordering the B pictures.
    p.lookAheadFrames = 0;
    Encoder e;
    ASSERT_EQ(JVTLibCompNew(1, &p, &e.h), 0);
    std::vector<uint8_t> buffer(JVTLibCompGetMaxAccessUnitSize(e.h));
    std::vector<uint32_t> sizes, pendings;
    for (int i = 0; i < 4; ++i) {
        std::vector<uint8_t> px = Picture2vuy(64, 48, i);
        JVTLibCompPixelData d = PixelsOf(px, 64, 48, static_cast<uint32_t>(i));
        // The 9 shows that pending is written on each call, including those that give no output.
        uint32_t size = static_cast<uint32_t>(buffer.size()), pending = 9;
        ASSERT_EQ(JVTLibCompEncodeFrame(e.h, nullptr, &d, 0, &size, buffer.data(), nullptr, nullptr, nullptr,
                                        &pending, nullptr, 0),
                  0);
        sizes.push_back(size);
        pendings.push_back(pending);
    }
    // The IDR picture waits until the window is full; the two B pictures wait for their P.
    EXPECT_EQ(sizes[0], 0u);
    EXPECT_EQ(sizes[1], 0u);
    EXPECT_GT(sizes[2], 0u);
    // Then the P picture the two B pictures wait for.
    EXPECT_GT(sizes[3], 0u);
    // Something is still held after each of the four calls, also after those that gave an access
    // unit.
    for (uint32_t v : pendings) EXPECT_EQ(v, 1u);
    int drained = 0;
    for (uint32_t pending = 1; pending && drained < 10; ++drained) {
        uint32_t size = static_cast<uint32_t>(buffer.size());
        ASSERT_EQ(JVTLibCompEncodeFrame(e.h, nullptr, nullptr, 0, &size, buffer.data(), nullptr, nullptr, nullptr,
                                        &pending, nullptr, 0),
                  0);
        EXPECT_GT(size, 0u);
    }
    // Four pictures went in and two came out above, so two flushes remain, each with an access
    // unit. The second must also clear pending, or the count would go on.
    EXPECT_EQ(drained, 2);
}

TEST(EncoderInterface, MetaDataProperties) {
    FrameMetaData m{};
    m.SetU32(FrameMetaData::kCodingOrder, 7);
    m.SetU8(FrameMetaData::kIsReference, 0);
    m.SetS8(FrameMetaData::kQp, -3);
    m.SetU8(FrameMetaData::kSliceType, 2);
    m.SetU32(FrameMetaData::kBits, 12345);
    const struct {
        uint32_t property;
        int status;
        uint32_t value;
    } rows[] = {{0, 0, 7}, {4, 0, 1}, {10, 0, 0xFFFFFFFDu}, {15, 0, 2}, {8, 0, 12345}, {13, -50, 0}, {16, -50, 0}};
    for (const auto& r : rows) {
        uint32_t v = 0;
        EXPECT_EQ(JVTLibCompGetMetaDataProperty(&m, r.property, &v), r.status) << r.property;
        if (r.status == 0) {
            EXPECT_EQ(v, r.value) << r.property;
        }
    }
    // The other side of the inversion: a reference picture reads as 0. v starts at 9 so that the 0
    // must come from the call.
    m.SetU8(FrameMetaData::kIsReference, 1);
    uint32_t v = 9;
    EXPECT_EQ(JVTLibCompGetMetaDataProperty(&m, 4, &v), 0);
    EXPECT_EQ(v, 0u);
}

TEST(EncoderParameterSets, LayoutsAndTheSecondSet) {
    JVTLibCompParams p = Params(64, 48);
    Encoder e;
    ASSERT_EQ(JVTLibCompNew(1, &p, &e.h), 0);
    std::vector<uint8_t> b(1024);
    uint32_t size = 1024;
    // The SPS call refuses layout 5 with -1, while the PPS call below accepts the same number and
    // writes a start code.
    EXPECT_EQ(JVTLibCompEncodeSPS(e.h, 5, &size, b.data()), -1);
    EXPECT_EQ(size, 0u);
    // The refusal left 0 in size, so the capacity has to be given again.
    size = 1024;
    ASSERT_EQ(JVTLibCompEncodePPS(e.h, 5, &size, b.data()), 0);  // the start-code form
    EXPECT_EQ(LoadBE32(b.data()), 1u);
    EXPECT_EQ(b[4] & 0x1F, 8);
    const std::vector<uint8_t> first(b.begin(), b.begin() + size);
    size = 1024;
    ASSERT_EQ(JVTLibCompEncodePPS1(e.h, 0, &size, b.data()), 0);
    // The second PPS must differ from the first. Asking for the first again afterwards shows that
    // writing the second left no change behind in the encoder.
    EXPECT_NE(std::vector<uint8_t>(b.begin(), b.begin() + size), first);
    size = 1024;
    ASSERT_EQ(JVTLibCompEncodePPS(e.h, 0, &size, b.data()), 0);
    EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + size), first);  // id 0 and weighted_bipred_idc 0 again
    // A buffer one byte short is refused and nothing written.
    size = static_cast<uint32_t>(first.size()) - 1;
    // A fill value that shows whether the refused call touched the buffer.
    b.assign(1024, 0xEE);
    EXPECT_EQ(JVTLibCompEncodePPS(e.h, 0, &size, b.data()), -50);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(b[0], 0xEE);
    // The bare SPS, and the SPS extension beside it.
    uint32_t spsSize = 1024, extSize = 512;
    std::vector<uint8_t> ext(512);
    ASSERT_EQ(JVTLibCompEncodeSPSandSPSextension(e.h, 1, &spsSize, b.data(), &extSize, ext.data()), 0);
    // Layout 1 writes no prefix, so the header byte is at index 0, not 4 as above. Type 7 is an
    // SPS and 13 its extension.
    EXPECT_EQ(b[0] & 0x1F, 7);
    EXPECT_EQ(ext[0] & 0x1F, 13);
    // The buffering-period SEI: a negative delay gives 0; layouts 3, 4, 5 carry lengths of
    // the same unit.
    std::vector<uint8_t> units[6];
    for (int32_t layout : {0, 3, 4, 5}) {
        units[layout].resize(64);
        size = 64;
        ASSERT_EQ(JVTLibCompBufferingPeriodSEI(e.h, layout, &size, units[layout].data(), 4500), 0) << layout;
        units[layout].resize(size);
    }
    EXPECT_EQ(units[5].size(), units[0].size());
    // The unit is the same and the prefix is not: a 2-byte length is 2 shorter than the 4-byte
    // start code, and the 1-byte length of layout 3 is 3 shorter.
    EXPECT_EQ(units[4].size() + 2, units[0].size());
    EXPECT_EQ(units[3].size() + 3, units[0].size());
    EXPECT_EQ(std::vector<uint8_t>(units[3].begin() + 1, units[3].end()),
              std::vector<uint8_t>(units[0].begin() + 4, units[0].end()));
    size = 64;
    // The SEI call has no atom form: layout 2, which the encode call accepts, gives -1 here.
    EXPECT_EQ(JVTLibCompBufferingPeriodSEI(e.h, 2, &size, b.data(), 4500), -1);
}

}  // namespace
