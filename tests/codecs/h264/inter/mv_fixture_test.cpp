// The motion vectors of every inter macroblock of the P and B frames of the fixtures,
// decoded through the walker (CAVLC and CABAC, frame and MBAFF pictures, every partition
// shape, several references with list modifications, spatial and temporal direct
// prediction), against the vectors libavcodec exports for the same streams
// (tests/data/codecs/h264/mvs/NAME.mvs.txt, written by mvdump.c through make_mvdumps.sh):
// each exported block's vector at the block's top-left 4x4 block, no exported block at an
// intra macroblock, and one at least at every inter macroblock.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/h264/decode/macroblock.h"
#include "host/core/status.h"
#include "tests/support/h264_stream.h"
#include "tests/support/h264_walker.h"
#include "tests/support/json_lite.h"
#include "tests/support/temp_dir.h"

namespace {

struct ExportedBlock {
    int list, w, h, x, y, mvx, mvy;
};
struct ExportedPicture {
    char type = '?';
    std::vector<ExportedBlock> blocks;
};

// By decoding-order index.
std::map<int, ExportedPicture> ReadExports(const std::string& name) {
    std::map<int, ExportedPicture> pictures;
    std::istringstream in(ReadTextFile(H264FixturePath("mvs/" + name + ".mvs.txt")));
    std::string line;
    ExportedPicture* current = nullptr;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        if (line.rfind("picture ", 0) == 0) {
            std::string word;
            int index;
            char type;
            words >> word >> index >> type;
            current = &pictures[index];
            current->type = type;
        } else if (current != nullptr && !line.empty()) {
            ExportedBlock b;
            words >> b.list >> b.w >> b.h >> b.x >> b.y >> b.mvx >> b.mvy;
            current->blocks.push_back(b);
        }
    }
    return pictures;
}

class MotionVectorFixtures : public testing::TestWithParam<const char*> {};

TEST_P(MotionVectorFixtures, VectorsMatchLibavcodec) {
    const std::string name = GetParam();
    H264Walker::Options options;
    options.decodeMotion = true;
    H264Walker walker(options);
    ASSERT_EQ(kErrNone, walker.PushAnnexB(ReadBinaryFile(H264FixturePath(name + ".264")))) << walker.lastError();
    const std::map<int, ExportedPicture> exports = ReadExports(name);
    const std::vector<WalkedPicture>& pictures = walker.pictures();
    int compared = 0, pPictures = 0, bPictures = 0;
    for (size_t index = 0; index < pictures.size(); ++index) {
        const WalkedPicture& pic = pictures[index];
        const uint32_t kind = pic.sliceType % 5;
        if (pic.fieldPicture || (kind != 0 && kind != 1)) continue;  // P and B frames
        const auto found = exports.find(static_cast<int>(index));
        ASSERT_NE(found, exports.end()) << "picture " << index;
        ASSERT_EQ(found->second.type, kind == 0 ? 'P' : 'B') << "picture " << index;
        ++(kind == 0 ? pPictures : bPictures);
        std::vector<int> blocksAt(pic.mbs.size(), 0);
        for (const ExportedBlock& b : found->second.blocks) {
            const size_t mbx = static_cast<size_t>(b.x) / 16, mby = static_cast<size_t>(b.y) / 16;
            ASSERT_LT(mby * pic.widthInMbs + mbx, pic.mbs.size());
            const WalkedMacroblock& mb = pic.mbs[mby * pic.widthInMbs + mbx];
            const std::string where = "picture " + std::to_string(index) + " macroblock (" +
                                      std::to_string(mbx) + "," + std::to_string(mby) + ") block at (" +
                                      std::to_string(b.x) + "," + std::to_string(b.y) + ") " +
                                      std::to_string(b.w) + "x" + std::to_string(b.h);
            ASSERT_TRUE(mb.motion) << where << ": exported for a macroblock we found no motion in (type "
                                   << static_cast<int>(mb.mbClass) << ")";
            const int raster = ((b.y % 16) / 4) * 4 + (b.x % 16) / 4;
            const int list = b.list;
            EXPECT_EQ(mb.mv[list][raster][0], b.mvx) << where << " list " << list;
            // libavcodec doubles the vertical components of the 16x8 and 8x16 blocks of MBAFF
            // field macroblocks (frame units), not those of their 16x16 and 8x8 blocks.
            const bool doubled = mb.field && b.w != b.h;
            EXPECT_EQ(mb.mv[list][raster][1] * (doubled ? 2 : 1), b.mvy) << where << " list " << list;
            ++blocksAt[mby * pic.widthInMbs + mbx];
            ++compared;
        }
        for (size_t i = 0; i < pic.mbs.size(); ++i)
            if (pic.mbs[i].motion) {
                EXPECT_GT(blocksAt[i], 0) << "picture " << index << " macroblock " << i;
            }
    }
    EXPECT_GT(pPictures + bPictures, 0);
    EXPECT_GT(compared, 0);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, MotionVectorFixtures,
                         testing::Values("baseline_cavlc", "high_cabac", "high_cavlc", "main_cabac_b",
                                         "partitions_cavlc", "partitions_cabac", "mbaff_cavlc", "mbaff_cabac",
                                         "lowqp_cavlc", "cabac_idc1", "cabac_idc2", "cabac_idc1_mbaff",
                                         "cabac_idc2_mbaff"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

}  // namespace
