// The H.263 decoder's macroblock types and vectors against libavcodec's: for every inter picture of
// the fixtures, the blocks libavcodec exports (tests/data/codecs/h26x/NAME.mvs.txt, written by
// h263_mvdump.c through make_h263.sh: one 16 x 16 block for a one-vector or skipped macroblock, four
// 8 x 8 blocks for a four-vector one, none for an intra one) are the types and vectors our decoder
// records for each macroblock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "codecs/image/h26x/core/h26x_state.h"
#include "codecs/image/h26x/h263/h263_decode.h"
#include "codecs/image/h26x/h263/h263_layers.h"
#include "codecs/image/h26x/h263/h263_motion.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Exported {
    int32_t size, x, y, mvx, mvy;  // the vector in quarter samples
};
// Picture index to its exported blocks, keyed by their top-left sample.
using Dump = std::map<int32_t, std::map<std::pair<int32_t, int32_t>, Exported>>;

Dump ReadDump(const std::string& path) {
    Dump dump;
    std::ifstream in(path);
    int32_t picture = -1;
    for (std::string line; std::getline(in, line);) {
        std::istringstream f(line);
        if (line.rfind("picture", 0) == 0) {
            std::string word;
            f >> word >> picture;
            dump[picture];
            continue;
        }
        int32_t list, w, h;
        Exported e{};
        f >> list >> w >> h >> e.x >> e.y >> e.mvx >> e.mvy;
        e.size = w;
        dump[picture][{e.x, e.y}] = e;
    }
    return dump;
}

struct Fixture {
    const char* name;
    int32_t w, h, format;
};

TEST(H263Vectors, TypesAndVectorsAreLibavcodecs) {
    const Fixture fixtures[] = {{"testsrc2_sqcif_q6", 128, 96, kH263SubQCIF}, {"testsrc2_qcif_q10", 176, 144, kH263QCIF},
                                {"pan_qcif_q2", 176, 144, kH263QCIF},         {"pan_qcif_mv4", 176, 144, kH263QCIF},
                                {"pan_qcif_obmc", 176, 144, kH263QCIF},       {"pan_cif_q12", 352, 288, kH263CIF},
                                // Ours, with unrestricted vectors (make_h263_ours.sh).
                                {"ours_pan_qcif_umv", 176, 144, kH263QCIF}};
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(f.name);
        const Dump dump = ReadDump(TestDataPath("/codecs/h26x/", std::string(f.name) + ".mvs.txt"));
        const Bytes stream = ReadBinaryFile(TestDataPath("/codecs/h26x/", std::string(f.name) + ".h263"));
        std::vector<size_t> starts;
        for (size_t i = 0; i + 2 < stream.size(); ++i)
            if (stream[i] == 0 && stream[i + 1] == 0 && (stream[i + 2] & 0xFC) == 0x80) starts.push_back(i);
        ASSERT_EQ(dump.size(), starts.size());
        H263InstallStateLayers();
        SharedTables shared{};
        H263ComponentStorage storage{nullptr, &shared};
        ASSERT_EQ(InitSharedTables(&shared, kH26xDecoderMode), kErrNone);
        ASSERT_EQ(InitInstanceGlobals(&storage, f.w, f.h, f.format, 1, 132, nullptr), kErrNone);
        std::map<int32_t, size_t> counts;  // by our type: 0 one vector, 2 four, 3 intra
        int32_t longest = 0;               // the longest vector component libavcodec exports, quarter samples
        for (size_t k = 0; k < starts.size(); ++k) {
            const size_t end = k + 1 < starts.size() ? starts[k + 1] : stream.size();
            Bytes picture(stream.begin() + static_cast<ptrdiff_t>(starts[k]), stream.begin() + static_cast<ptrdiff_t>(end));
            H263DecompressRecord r{picture.data(), kH263NoDisplay, 16, 0x79757673, f.w, f.h, 2 * f.w, nullptr,
                                   static_cast<int32_t>(k + 1), &storage, static_cast<int32_t>(picture.size())};
            ASSERT_EQ(H263DMPR_Decompress(&r), kErrNone) << "picture " << k;
            if (k == 0) continue;  // the intra picture exports nothing
            const auto& blocks = dump.at(static_cast<int32_t>(k));
            const MotionRecords* records = storage.instance->motion->records;
            for (int32_t row = 0; row < f.h / 16; ++row)
                for (int32_t column = 0; column < f.w / 16; ++column) {
                    SCOPED_TRACE(testing::Message() << "picture " << k << " macroblock " << row << ", " << column);
                    const MotionRecord& own = records[0][row + 1][column + 1];
                    const auto whole = blocks.find({16 * column, 16 * row});
                    const int32_t type = own.mode == 1 ? 0 : own.mode == 4 ? 3 : own.mode;
                    ++counts[type];
                    if (whole != blocks.end() && whole->second.size == 16) {
                        longest = std::max({longest, std::abs(whole->second.mvx), std::abs(whole->second.mvy)});
                        EXPECT_EQ(type, 0);
                        EXPECT_EQ(2 * own.mvx, whole->second.mvx);
                        EXPECT_EQ(2 * own.mvy, whole->second.mvy);
                    } else if (whole != blocks.end()) {
                        EXPECT_EQ(type, 2);
                        for (int32_t b = 0; b < 4; ++b) {
                            const auto e = blocks.find({16 * column + 8 * (b & 1), 16 * row + 8 * (b >> 1)});
                            ASSERT_NE(e, blocks.end()) << "block " << b;
                            EXPECT_EQ(2 * records[b + 1][row + 1][column + 1].mvx, e->second.mvx) << "block " << b;
                            EXPECT_EQ(2 * records[b + 1][row + 1][column + 1].mvy, e->second.mvy) << "block " << b;
                        }
                    } else {
                        EXPECT_EQ(type, 3);
                    }
                }
        }
        std::printf("[h263] %s: %zu one-vector or skipped, %zu four-vector, %zu intra macroblocks in inter pictures\n",
                    f.name, counts[0], counts[2], counts[3]);
        // Our stream's long vectors (past +-16 half samples, 32 quarter samples) are followed as sent.
        if (std::string(f.name).rfind("ours", 0) == 0) {
            EXPECT_GT(longest, 32);
        }
        KillInstanceGlobals(&storage.instance);
        KillSharedTables(&shared);
    }
}

}  // namespace
