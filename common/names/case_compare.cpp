/*
 * Folds both texts as it walks them, so neither is copied or changed.
 */
#include "common/names/case_compare.h"

namespace {

int Fold(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

}  // namespace

int stricmp(const char* a, const char* b) {
    const auto* x = reinterpret_cast<const unsigned char*>(a);
    const auto* y = reinterpret_cast<const unsigned char*>(b);
    for (;; ++x, ++y) {
        const int d = Fold(*x) - Fold(*y);
        // With d at 0, a zero in x also ends y.
        if (d != 0 || *x == 0) return d;
    }
}
