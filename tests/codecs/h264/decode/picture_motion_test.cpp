// The motion the picture pipeline leaves in each decoded picture's descriptor grid: every
// block libavcodec exports for the P and B frames of the fixtures (mvdump.c through
// tests/data/codecs/h264/make_mvdumps.sh: CAVLC and CABAC, frame and MBAFF pictures, every
// partition shape, list modifications, spatial and temporal direct) has its vector at its
// top-left 4x4 block (libavcodec exports a sub-partitioned 8x8 block as one, with the
// vector of its first sub-partition).
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/h264/decode/macroblock.h"
#include "tests/support/h264_decoder.h"
#include "tests/support/json_lite.h"
#include "tests/support/temp_dir.h"

namespace {

struct ExportedBlock {
    int list, w, h, x, y, mvx, mvy;
};

// Blocks by decoding-order picture index, P and B pictures only.
std::map<int, std::vector<ExportedBlock>> ReadExports(const std::string& name) {
    std::map<int, std::vector<ExportedBlock>> out;
    std::istringstream in(ReadTextFile(VISTREL_TEST_DATA "/codecs/h264/mvs/" + name + ".mvs.txt"));
    std::string line;
    std::vector<ExportedBlock>* current = nullptr;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        if (line.rfind("picture ", 0) == 0) {
            std::string word;
            int index;
            char type;
            words >> word >> index >> type;
            current = type == 'P' || type == 'B' ? &out[index] : nullptr;
        } else if (current != nullptr && !line.empty()) {
            ExportedBlock b;
            words >> b.list >> b.w >> b.h >> b.x >> b.y >> b.mvx >> b.mvy;
            current->push_back(b);
        }
    }
    return out;
}

class PictureMotion : public testing::TestWithParam<const char*> {};

TEST_P(PictureMotion, EveryBlockHasLibavcodecsVector) {
    const std::string name = GetParam();
    H264TestDecoder::Options options;
    options.keepMotion = true;
    options.threads = 2;
    H264TestDecoder d(options);
    const std::vector<H264Sample> samples =
        SplitAnnexBIntoPictures(ReadBinaryFile(VISTREL_TEST_DATA "/codecs/h264/" + name + ".264"));
    ASSERT_EQ(d.DecodeAll(samples), 0);
    ASSERT_EQ(d.pictures().size(), samples.size());
    const auto exports = ReadExports(name);
    ASSERT_FALSE(exports.empty());
    int compared = 0;
    for (const auto& [index, blocks] : exports) {
        ASSERT_LT(static_cast<size_t>(index), d.pictures().size());
        const DecodedPicture& p = d.pictures()[static_cast<size_t>(index)];
        ASSERT_FALSE(p.mv.empty());
        const uint32_t cellsPerRow = (p.width + 15) / 16 * 4;
        const uint32_t widthInMbs = cellsPerRow / 4;
        for (const ExportedBlock& b : blocks) {
            const bool field = p.fieldMb[(b.y / 16) * widthInMbs + b.x / 16] == 2;
            // libavcodec doubles the vertical components of the 16x8 and 8x16 blocks of
            // MBAFF field macroblocks (frame units), not those of their 16x16 and 8x8 blocks.
            const int scale = field && b.w != b.h ? 2 : 1;
            const size_t c = static_cast<size_t>(b.y / 4) * cellsPerRow + static_cast<size_t>(b.x / 4);
            ASSERT_LT(4 * c + 3, p.mv.size());
            const std::string where = "picture " + std::to_string(index) + " block (" + std::to_string(b.x) +
                                      "," + std::to_string(b.y) + ") " + std::to_string(b.w) + "x" +
                                      std::to_string(b.h) + " list " + std::to_string(b.list);
            // libavcodec exports both lists of a B macroblock that uses both somewhere,
            // with zero vectors for the partitions of one list: the index is not compared.
            EXPECT_EQ(p.mv[4 * c + 2 * b.list], b.mvx) << where;
            EXPECT_EQ(p.mv[4 * c + 2 * b.list + 1] * scale, b.mvy) << where;
            ++compared;
        }
    }
    EXPECT_GT(compared, 0);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PictureMotion,
                         testing::Values("baseline_cavlc", "high_cabac", "high_cavlc", "main_cabac_b",
                                         "partitions_cavlc", "partitions_cabac", "mbaff_cavlc", "mbaff_cabac",
                                         "lowqp_cavlc", "cabac_idc1", "cabac_idc2", "cabac_idc1_mbaff",
                                         "cabac_idc2_mbaff"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

}  // namespace
