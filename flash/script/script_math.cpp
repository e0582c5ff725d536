// The Math object's native, with isNaN and isFinite.
#include <cmath>
#include <cstdint>
#include <limits>

#include "flash/core/numbers.h"
#include "flash/player/splayer.h"
#include "flash/script/script_builtins.h"

namespace flash {

void MathDispatchProc(NativeInfo& info) {
    SPlayer* p = info.player;
    if (!p) return;
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    // A missing argument reads as NaN, and both are converted before the switch, whichever
    // function runs. So sin, log and the like answer NaN without a check of their own.
    const double a = info.numArgs >= 1 && info.args ? p->ToNumber(info.args[0], 0) : kNaN;
    const double b = info.numArgs >= 2 && info.args ? p->ToNumber(info.args[1], 0) : kNaN;
    double r = kNaN;
    switch (info.data) {
    case 0: r = std::fabs(a); break;
    case 1:
        // Without arguments the answer is the identity of the operation, minus infinity here and
        // plus infinity for minor 2. A NaN on either side keeps r at NaN.
        if (info.numArgs == 0) r = -HUGE_VAL;
        else if (!std::isnan(a) && !std::isnan(b)) r = b <= a ? b : a;
        break;
    case 2:
        if (info.numArgs == 0) r = HUGE_VAL;
        else if (!std::isnan(a) && !std::isnan(b)) r = a <= b ? b : a;
        break;
    case 3: r = std::sin(a); break;
    case 4: r = std::cos(a); break;
    case 5: r = std::atan2(a, b); break;
    case 6: r = std::tan(a); break;
    case 7: r = std::exp(a); break;
    case 8: r = std::log(a); break;
    case 9: r = std::sqrt(a); break;
    // Halves go up, not away from zero: 2.5 gives 3 and -2.5 gives -2.
    case 10: r = std::floor(a + 0.5); break;
    case 11: r = GenerateRandomNumber() / 2147483647.0; break;
    case 12: r = std::floor(a); break;
    case 13: r = std::ceil(a); break;
    case 14: r = std::atan(a); break;
    case 15: r = std::asin(a); break;
    case 16: r = std::acos(a); break;
    case 17: r = std::pow(a, b); break;
    case 18:
        info.result.SetBoolean(std::isnan(a) ? 1 : 0);
        // Leaves before SetNumber below, which would replace the boolean.
        return;
    case 19:
        info.result.SetBoolean(std::isfinite(a) ? 1 : 0);
        return;
    default:
        break;
    }
    info.result.SetNumber(r);
}

}  // namespace flash
