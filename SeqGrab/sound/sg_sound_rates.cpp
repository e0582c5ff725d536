// The sound channel's choice of a recording rate (see sg_sound_rates.h).
#include "SeqGrab/sound/sg_sound_rates.h"

#include <cstring>
#include <vector>

#include "host/memory/memory.h"
#include "host/sound/sound_input.h"

namespace {

// Asks the driver for its rate list or range, settles a target when none was requested, and moves
// that target to a rate the driver offers. The result is then compared with the request in whole
// hertz to decide on conversion. A count of 0 means that a minimum and maximum follow, a positive
// count a list of that length.
constexpr UInt32 kFiveRates[5] = {0xBB800000u, 0xAC440000u, 0x7D000000u, 0x56EE8BA3u, 0x2B7745D1u};
constexpr UInt32 k44100 = 0xAC440000u;

// Subtracts the smaller from the larger, since an unsigned difference below zero would wrap.
UInt32 Distance(UInt32 a, UInt32 b) { return a > b ? a - b : b - a; }

}  // namespace

VYStatus VYSGChooseSoundInputRate(SInt32 driver, UInt32 requested, bool convertsRates, VYSGSoundRateChoice* out) {
    if (!out) return kErrParam;
    VYSIRateList list{};
    if (VYStatus err = SPBGetDeviceInfo(driver, kVYSISampleRateAvailable, &list)) return err;
    // Only as many rates as the handle holds.
    std::vector<UInt32> rates;
    const bool range = list.count == 0;
    const size_t wanted = range ? 2 : static_cast<size_t>(list.count > 0 ? list.count : 0);
    const size_t held = list.rates ? static_cast<size_t>(GetHandleSize(list.rates)) / sizeof(UInt32) : 0;
    // A negative count gives wanted 0, so rates stays empty and the call ends as
    // kErrSGDeviceCannot.
    if (wanted > 0 && wanted <= held) {
        rates.resize(wanted);
        std::memcpy(rates.data(), *list.rates, wanted * sizeof(UInt32));
    }
    DisposeHandle(list.rates);
    if (rates.empty() || (range && rates[0] > rates[1])) return kErrSGDeviceCannot;
    if (!range && rates.size() == 5 && std::memcmp(rates.data(), kFiveRates, sizeof kFiveRates) == 0) rates.resize(3);

    UInt32 rate = requested;
    if (rate == 0) {
        UInt32 v = 0;
        if (SPBGetDeviceInfo(driver, kVYSIPreferredRate, &v) == kErrNone) rate = v;
        if (rate == 0 && SPBGetDeviceInfo(driver, kVYSISampleRate, &v) == kErrNone) rate = v;
        if (rate == 0) {
            bool has44100 = false;
            for (UInt32 r : rates) has44100 = has44100 || r == k44100;
            rate = range ? (k44100 >= rates[0] && k44100 <= rates[1] ? k44100 : rates[0])
                         : (has44100 ? k44100 : rates[0]);
        }
    }
    UInt32 chosen = 0;
    if (range) {
        chosen = rate < rates[0] ? rates[0] : rate > rates[1] ? rates[1] : rate;
    } else {
        chosen = rates[0];
        // The strict comparison keeps the earlier entry on a tie.
        for (UInt32 r : rates)
            if (Distance(r, rate) < Distance(chosen, rate)) chosen = r;
    }
    const UInt32 asked = requested ? requested : chosen;
    out->inputRate = chosen;
    out->outputRate = chosen;
    out->convertFormat = false;
    const UInt64 whole = asked >> 16;
    if (convertsRates && whole > 0) {
        // Whole percent, rounded down: 44100 chosen for 48000 gives 3900 * 100 / 48000 = 8 and
        // converts, 22254 for 22050 gives 0 and does not.
        const UInt64 differ = static_cast<UInt64>(Distance(chosen >> 16, asked >> 16)) * 100 / whole;
        if (differ >= 2) {
            out->convertFormat = true;
            out->outputRate = asked;
        }
    }
    return kErrNone;
}
