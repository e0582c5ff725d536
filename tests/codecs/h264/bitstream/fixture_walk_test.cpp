// Every fixture, CAVLC and CABAC, walked macroblock by macroblock as the slice data loops
// do: each slice ends exactly on its trailing bits (CABAC: its last macroblock carries
// end_of_slice_flag and the engine has read just up to rbsp_stop_one_bit) having decoded
// the macroblocks up to the next slice's first one, every picture is covered, the picture count is ffprobe's
// frame count, and every macroblock's QP, type, partition and field flag are those ffmpeg's decoder reports
// with -debug mb_type+qp (NAME.mbtypes.txt, pictures in output order).
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/h264/decode/macroblock.h"
#include "host/core/status.h"
#include "tests/support/h264_stream.h"
#include "tests/support/h264_walker.h"
#include "tests/support/json_lite.h"

namespace {

struct FfmpegPicture {
    char type = '?';
    std::vector<std::string> rows;  // one string of five-character cells per macroblock row
};

std::vector<FfmpegPicture> ReadMbTypes(const std::string& name) {
    std::vector<FfmpegPicture> pictures;
    std::istringstream in(ReadTextFile(H264FixturePath(name + ".mbtypes.txt")));
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("picture ", 0) == 0) {
            pictures.emplace_back();
            pictures.back().type = line[8];
        } else if (!pictures.empty() && !line.empty()) {
            pictures.back().rows.push_back(line);
        }
    }
    return pictures;
}

int FfprobeFrameCount(const std::string& name) {
    std::istringstream in(ReadTextFile(H264FixturePath(name + ".packets.txt")));
    std::string word;
    int frames = -1;
    while (in >> word) {
        if (word == "frames") in >> frames;
    }
    return frames;
}

// The fixtures whose picture parameter sets code CAVLC (cabac false) or CABAC.
std::vector<std::string> FixturesCoded(bool cabac) {
    std::vector<std::string> names;
    for (const std::string& name : H264FixtureNames()) {
        const auto trace = ParseHeaderTrace(ReadTextFile(H264FixturePath(name + ".trace.txt")));
        bool cavlc = false;
        for (const auto& unit : trace) {
            for (const auto& f : unit.fields) {
                if (f.name == "entropy_coding_mode_flag") cavlc = (f.value == 0) != cabac;
            }
        }
        if (cavlc) names.push_back(name);
    }
    return names;
}

char PictureLetter(uint32_t sliceType) {
    switch (sliceType % 5) {
        case 0:
            return 'P';
        case 1:
            return 'B';
        case 2:
            return 'I';
        default:
            return '?';
    }
}

// What ffmpeg prints of a macroblock, compared with what the walk read. The partition of
// direct macroblocks comes from direct prediction, which a parse does not do; ffmpeg
// reports every B_8x8 macroblock as using both lists.
::testing::AssertionResult SameCell(const WalkedMacroblock& mb, const std::string& cell) {
    if (cell.size() != 5) return ::testing::AssertionFailure() << "cell '" << cell << "'";
    const int qp = std::stoi(cell.substr(0, 2));
    const char type = cell[2], partition = cell[3], field = cell[4];
    std::ostringstream ours;
    ours << int(mb.qp) << mb.TypeLetter() << mb.partition << (mb.field ? '=' : ' ');
    auto fail = [&](const char* what) {
        return ::testing::AssertionFailure()
               << what << ": ffmpeg '" << cell << "', walk '" << ours.str() << "'";
    };
    if (qp != mb.qp) return fail("QP");
    if ((field == '=') != mb.field) return fail("field flag");
    if (mb.mbClass == h264::kMbClassB && mb.typeInClass == 22) {
        if (partition != '+') return fail("partition");
        if (type != 'X') return fail("type");
        return ::testing::AssertionSuccess();
    }
    if (type != mb.TypeLetter()) return fail("type");
    if (!mb.direct && partition != mb.partition) return fail("partition");
    return ::testing::AssertionSuccess();
}

class FixtureWalk : public ::testing::TestWithParam<std::string> {};
class CavlcFixtureWalk : public ::testing::TestWithParam<std::string> {};

TEST_P(FixtureWalk, EverySliceEndsOnItsTrailingBitsAndEveryMacroblockIsWhatFfmpegDecodes) {
    const std::string name = GetParam();
    H264Walker walker;
    ASSERT_EQ(kErrNone, walker.PushAnnexB(ReadBinaryFile(H264FixturePath(name + ".264")))) << walker.lastError();
    std::vector<WalkedPicture>& pictures = walker.pictures();
    ASSERT_EQ(static_cast<int>(pictures.size()), FfprobeFrameCount(name));

    for (size_t p = 0; p < pictures.size(); ++p) {
        SCOPED_TRACE("picture " + std::to_string(p) + " in decoding order");
        const WalkedPicture& pic = pictures[p];
        const uint32_t picSize = pic.widthInMbs * (pic.fieldPicture ? pic.heightInMbs / 2 : pic.heightInMbs);
        ASSERT_FALSE(pic.slices.empty());
        for (size_t s = 0; s < pic.slices.size(); ++s) {
            const WalkedSlice& slice = pic.slices[s];
            SCOPED_TRACE("slice " + std::to_string(s));
            EXPECT_EQ(slice.status, kErrNone);
            EXPECT_TRUE(slice.endsOnTrailingBits);
            const uint32_t end = s + 1 < pic.slices.size() ? pic.slices[s + 1].firstMb : picSize;
            EXPECT_EQ(slice.mbCount, end - slice.firstMb);
        }
        for (const WalkedMacroblock& mb : pic.mbs)
            EXPECT_TRUE(mb.seen);
    }

    // ffmpeg prints its pictures in output order: by order count within each IDR period.
    std::vector<const WalkedPicture*> output;
    for (const WalkedPicture& pic : pictures)
        output.push_back(&pic);
    std::stable_sort(output.begin(), output.end(), [](const WalkedPicture* a, const WalkedPicture* b) {
        return a->idrPeriod != b->idrPeriod ? a->idrPeriod < b->idrPeriod : a->poc < b->poc;
    });
    const std::vector<FfmpegPicture> reference = ReadMbTypes(name);
    ASSERT_EQ(reference.size(), output.size());
    int compared = 0;
    for (size_t p = 0; p < output.size(); ++p) {
        SCOPED_TRACE("picture " + std::to_string(p) + " in output order");
        const WalkedPicture& pic = *output[p];
        EXPECT_EQ(reference[p].type, PictureLetter(pic.sliceType));
        ASSERT_EQ(reference[p].rows.size(), pic.heightInMbs);
        for (uint32_t y = 0; y < pic.heightInMbs; ++y) {
            const std::string& row = reference[p].rows[y];
            ASSERT_GE(row.size(), 5u * pic.widthInMbs) << row;
            for (uint32_t x = 0; x < pic.widthInMbs; ++x) {
                EXPECT_TRUE(SameCell(pic.mbs[y * pic.widthInMbs + x], row.substr(5 * x, 5)))
                    << "macroblock (" << x << ", " << y << ")";
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 0);
}

// The specialised frame parses (I slices, one active reference per list) read what the
// general parse reads.
TEST_P(CavlcFixtureWalk, SpecialisedParsesReadWhatTheGeneralParseReads) {
    const std::string name = GetParam();
    const auto stream = ReadBinaryFile(H264FixturePath(name + ".264"));
    H264Walker special;
    H264Walker::Options options;
    options.generalParseOnly = true;
    H264Walker general(options);
    ASSERT_EQ(kErrNone, special.PushAnnexB(stream));
    ASSERT_EQ(kErrNone, general.PushAnnexB(stream));
    ASSERT_EQ(special.pictures().size(), general.pictures().size());
    EXPECT_EQ(special.maxAbsLevel(), general.maxAbsLevel());
    for (size_t p = 0; p < special.pictures().size(); ++p) {
        const auto& a = special.pictures()[p].mbs;
        const auto& b = general.pictures()[p].mbs;
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i].mbClass, b[i].mbClass);
            EXPECT_EQ(a[i].typeInClass, b[i].typeInClass);
            EXPECT_EQ(a[i].qp, b[i].qp);
            EXPECT_EQ(a[i].lists, b[i].lists);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cavlc, FixtureWalk, ::testing::ValuesIn(FixturesCoded(false)),
                         [](const auto& info) { return info.param; });
INSTANTIATE_TEST_SUITE_P(Cabac, FixtureWalk, ::testing::ValuesIn(FixturesCoded(true)),
                         [](const auto& info) { return info.param; });
INSTANTIATE_TEST_SUITE_P(Fixtures, CavlcFixtureWalk, ::testing::ValuesIn(FixturesCoded(false)),
                         [](const auto& info) { return info.param; });

// At QP 1 with the 8x8 transform the levels exceed what a 16-bit product with a flat
// weight of 16 holds (2047 x 16): the walk keeps them as read.
TEST(CavlcFixtureLevels, LowQpLevelsAreReadBeyondTheSixteenBitScaledRange) {
    H264Walker walker;
    ASSERT_EQ(kErrNone, walker.PushAnnexB(ReadBinaryFile(H264FixturePath("lowqp_cavlc.264"))));
    EXPECT_GT(walker.maxAbsLevel(), 2047);
}

}  // namespace
