// The skip tests of quantised levels.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "codecs/h264/encoder/mb/skip_energy.h"

namespace h264 {
namespace {

// A level at (block, position in scan order).
struct Level {
    int block, pos, value;
};

struct EnergyCase {
    const char* name;
    unsigned n;
    std::vector<Level> levels;
    uint32_t skipOk, zeroOk;
};

TEST(H264SkipEnergy, LumaLevelsByRunAndMagnitude) {
    const EnergyCase cases[] = {
        {"nothing", 0, {}, 1, 1},
        // 0, 0, 1: the run of two costs EnergyforZeroRuns[2] = 2.
        {"runOfTwo", 0, {{0, 2, 1}}, 1, 1},
        {"magnitudeTwoClearsSkip", 0, {{5, 9, -2}}, 0, 1},
        // The energy runs over the blocks and the run restarts in each: 3 + 2 = 5 passes,
        // 3 + 3 = 6 does not.
        {"energyAcrossBlocks", 0, {{0, 0, 1}, {1, 1, 1}}, 1, 1},
        {"energyPastFive", 0, {{0, 0, 1}, {1, 0, 1}}, 0, 1},
        // Long runs cost nothing: many levels far apart pass.
        {"longRunsFree", 0, {{0, 6, 1}, {1, 15, 1}, {2, 7, -1}, {3, 10, 1}}, 1, 1},
        // n = 3: a level of 2 clears skipOk only; one above n / 3 + 1 = 2 clears zeroOk.
        {"nThreeLevelTwo", 3, {{0, 4, 2}}, 0, 1},
        {"nThreeLevelThree", 3, {{0, 4, 3}}, 0, 0},
        // n = 3: energy limit 3 x 5 / 3 + 5 = 10; four levels at run 0 make 12.
        {"nThreeEnergyNine", 3, {{0, 0, 1}, {1, 0, 1}, {2, 0, 1}}, 0, 1},
        {"nThreeEnergyTwelve", 3, {{0, 0, 1}, {1, 0, 1}, {2, 0, 1}, {3, 0, 1}}, 0, 0},
    };
    for (const EnergyCase& c : cases) {
        int16_t levels[256] = {};
        for (const Level& l : c.levels) levels[16 * l.block + l.pos] = static_cast<int16_t>(l.value);
        uint32_t skipOk = 1, zeroOk = 1;
        CalculateLumaEnergyforSkipMode(levels, &skipOk, &zeroOk, c.n);
        EXPECT_EQ(skipOk, c.skipOk) << c.name;
        EXPECT_EQ(zeroOk, c.zeroOk) << c.name;
    }
    // The flags are only cleared, never set.
    int16_t none[256] = {};
    uint32_t skipOk = 0, zeroOk = 0;
    CalculateLumaEnergyforSkipMode(none, &skipOk, &zeroOk, 0);
    EXPECT_EQ(skipOk, 0u);
    EXPECT_EQ(zeroOk, 0u);
}

TEST(H264SkipEnergy, ChromaDcAndSeparateEnergies) {
    struct ChromaCase {
        const char* name;
        unsigned n;
        int dcComp, dcValue;             // dcComp -1: no DC level
        std::vector<std::pair<int, int>> ac;  // (component, block): a level 1 at element 1
        uint32_t skipOk, zeroOk;
    };
    const ChromaCase cases[] = {
        {"nothing", 0, -1, 0, {}, 1, 1},
        {"anyDcClearsSkip", 0, 1, 1, {}, 0, 1},
        // n = 6: a DC level above 6 / 3 = 2 clears zeroOk.
        {"nSixDcTwo", 6, 0, 2, {}, 0, 1},
        {"nSixDcThree", 6, 0, -3, {}, 0, 0},
        // Element 1 is at run 0 (element 0 is not scanned): 3 each. Two in Cb make 6, within
        // the limit; three make 9.
        {"twoCbBlocks", 0, -1, 0, {{0, 0}, {0, 1}}, 1, 1},
        {"threeCbBlocks", 0, -1, 0, {{0, 0}, {0, 1}, {0, 2}}, 0, 1},
        // Two in Cb and two in Cr: each component's energy is 6.
        {"twoEach", 0, -1, 0, {{0, 0}, {0, 1}, {1, 0}, {1, 3}}, 1, 1},
    };
    for (const ChromaCase& c : cases) {
        ChromaPossibility p;
        std::memset(&p, 0, sizeof p);
        if (c.dcComp >= 0) p.dcLevels[c.dcComp][2] = static_cast<int16_t>(c.dcValue);
        for (const auto& [comp, block] : c.ac) p.acLevels[comp][block][1] = 1;
        p.acLevels[0][3][0] = 9;  // element 0 of an AC block is not a level
        uint32_t skipOk = 1, zeroOk = 1;
        CalculateChromaEnergyforSkipMode(&p, &skipOk, &zeroOk, c.n);
        EXPECT_EQ(skipOk, c.skipOk) << c.name;
        EXPECT_EQ(zeroOk, c.zeroOk) << c.name;
    }
}

}  // namespace
}  // namespace h264
