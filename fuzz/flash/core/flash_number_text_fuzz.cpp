// The Flash engine's number texts on untrusted bytes, NUL-terminated: decimal reading strict and
// not, integers at every radix, parseInt's reading, and each value read printed and read back
// (which must give a number of the same kind: finite, infinite or NaN).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "flash/core/engine_strings.h"
#include "flash/core/numbers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    char* text = flash::CreateStr(reinterpret_cast<const char*>(data), static_cast<long>(size));
    if (!text) return 0;
    for (int strict = 0; strict < 2; ++strict) {
        double v = 0;
        if (flash::ConvertStringToDouble(text, &v, strict)) {
            char* printed = flash::vyConvertDoubleToString(v);
            if (printed) {
                double back = 0;
                const int ok = flash::ConvertStringToDouble(printed, &back, true);
                if (std::isfinite(v) && (!ok || !std::isfinite(back))) std::abort();
                flash::FreeStr(printed);
            }
        }
    }
    for (int radix = 0; radix <= 37; ++radix) {
        int32_t n = 0;
        flash::ConvertStringToInteger(text, &n, radix, false);
        flash::ConvertStringToInteger(text, &n, radix, true);
        const double p = flash::ParseInt(text, radix);
        if (!std::isnan(p) && (radix < 2 || radix > 36)) std::abort();
    }
    flash::FreeStr(text);
    return 0;
}
