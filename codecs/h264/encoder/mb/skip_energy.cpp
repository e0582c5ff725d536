#include "codecs/h264/encoder/mb/skip_energy.h"

namespace h264 {

const uint32_t EnergyforZeroRuns[16] = {3, 2, 2, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

namespace {

// The limits of one component: a level above skipLevel or an energy above skipEnergy
// clears skipOk; with n > 0, a level above n / 3 + 1 or an energy above
// n x skipEnergy / 3 + skipEnergy clears zeroOk and ends the test.
struct EnergyLimits {
    uint32_t skipEnergy;
};

// One block of count levels from first; false when the test ends.
bool ScanBlock(const int16_t* levels, int count, const EnergyLimits& lim, uint32_t* energy, uint32_t* skipOk,
               uint32_t* zeroOk, unsigned n) {
    unsigned run = 0;
    for (int i = 0; i < count; ++i) {
        const int c = levels[i];
        if (c == 0) {
            ++run;
            continue;
        }
        const unsigned magnitude = static_cast<unsigned>(c < 0 ? -c : c);
        if (n > 0) {
            if (magnitude > 1) *skipOk = 0;
            if (magnitude > n / 3 + 1) {
                *zeroOk = 0;
                return false;
            }
            *energy += EnergyforZeroRuns[run < 16 ? run : 15];
            if (*energy > lim.skipEnergy) *skipOk = 0;
            if (*energy > n * lim.skipEnergy / 3 + lim.skipEnergy) {
                *zeroOk = 0;
                return false;
            }
        } else {
            if (magnitude > 1) {
                *skipOk = 0;
                return false;
            }
            *energy += EnergyforZeroRuns[run < 16 ? run : 15];
            if (*energy > lim.skipEnergy) {
                *skipOk = 0;
                return false;
            }
        }
        run = 0;
    }
    return true;
}

}  // namespace

void CalculateLumaEnergyforSkipMode(const int16_t* levels, uint32_t* skipOk, uint32_t* zeroOk, unsigned n) {
    const EnergyLimits lim{5};
    uint32_t energy = 0;
    for (int b = 0; b < 16; ++b)
        if (!ScanBlock(levels + 16 * b, 16, lim, &energy, skipOk, zeroOk, n)) return;
}

void CalculateChromaEnergyforSkipMode(const ChromaPossibility* poss, uint32_t* skipOk, uint32_t* zeroOk,
                                      unsigned n) {
    for (int comp = 0; comp < 2; ++comp)
        for (int i = 0; i < 4; ++i) {
            const int c = poss->dcLevels[comp][i];
            if (c == 0) continue;
            *skipOk = 0;
            if (n == 0) return;
            if (static_cast<unsigned>(c < 0 ? -c : c) > n / 3) {
                *zeroOk = 0;
                return;
            }
        }
    const EnergyLimits lim{6};
    for (int comp = 0; comp < 2; ++comp) {
        uint32_t energy = 0;
        for (int b = 0; b < 4; ++b)
            if (!ScanBlock(poss->acLevels[comp][b] + 1, 15, lim, &energy, skipOk, zeroOk, n)) return;
    }
}

}  // namespace h264
