/*
 * Finds a predictor from a block of samples and converts it to line spectral pairs and back.
 * compute_lpc forms autocorrelations and passes them to durbin; lpc2lsp searches the predictor's
 * two reduced polynomials for roots and falls back on the last good set; interp_lpcs blends two
 * LSP sets and rebuilds a predictor for each subframe through lsp2lpc and expand_lpc. Root search
 * and reconstruction read the same truncated cosine table through CosineIndex. The root-loss count
 * and last good set belong to the caller and must persist between calls.
 */
#include "audio/purevoice/core/lpc.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/purevoice/core/tables.h"

namespace purevoice {

namespace {

// A table index from a scaled frequency: truncation toward zero, then mod 512 (the
// cosine is even, so a negative index reads its mirror). Values no frequency can give
// read index 0 rather than overflow the conversion.
int CosineIndex(float scaled) {
    // Written as a negated range test so that a NaN, which fails both comparisons, also takes this
    // exit.
    if (!(scaled > -1.0e6f && scaled < 1.0e6f)) return 0;
    int i = static_cast<int>(scaled);
    if (i < 0) i = -i;
    return i % 512;
}

// A scan step of 1/64 spans four entries of the cosine table, as x = 1 corresponds to index 256.
constexpr int kRootScanSteps = 64;
constexpr int kHalvings = 10;

}  // namespace

float CosineOf(float x) {
    return costab[CosineIndex(256.0f * x)];
}

void durbin(float* r, float* lpc, int order) {
    // This branch also avoids dividing by a vanishing energy. It writes r[1..9] whatever the
    // order, so r needs at least ten entries.
    if (r[0] < 0.0001f) {
        for (int k = 0; k < order; ++k)
            lpc[k] = 0.0f;
        r[0] = 10.0f;
        for (int k = 1; k <= 9; ++k)
            r[k] = 0.0f;
        return;
    }
    float a[kLpcOrder + 1] = {};
    float prev[kLpcOrder + 1];
    float e = r[0];
    for (int i = 1; i <= order; ++i) {
        float k = 0.0f;
        // Once the prediction error falls to a thousandth of r[0] or less, k stays 0, so e no
        // longer changes and the remaining coefficients are zero too.
        if (e > 0.001f * r[0]) {
            float acc = r[i];
            for (int j = 1; j < i; ++j)
                acc -= a[j] * r[i - j];
            k = acc / e;
        }
        // The update pairs a[j] with a[i-j], so it has to read the old values: for i = 3, a[1]
        // uses the old a[2] and a[2] the old a[1].
        std::memcpy(prev, a, sizeof a);
        a[i] = k;
        for (int j = 1; j < i; ++j)
            a[j] = prev[j] - k * prev[i - j];
        e = (1.0f - k * k) * e;
    }
    for (int k = 0; k < order; ++k)
        lpc[k] = a[k + 1];
}

void compute_lpc(const float* input, int n, bool window, int order, float* lpc, float* r, int root_loss) {
    float x[kFrameSize];
    n = std::min(n, kFrameSize);
    for (int i = 0; i < n; ++i)
        x[i] = window ? input[i] * hamming_table[i] : input[i];
    // r must hold kAutocorrelations values, more than durbin needs for the predictor. A lag of n
    // or more has an empty sum and gives 0.
    for (int k = 0; k < kAutocorrelations; ++k) {
        float acc = 0.0f;
        for (int i = 0; i + k < n; ++i)
            acc += x[i] * x[i + k];
        r[k] = acc;
    }
    durbin(r, lpc, order);
    // The loss count picks the expansion factor. lpc[0] is left unscaled, then lpc[1] is
    // multiplied by f, lpc[2] by f squared, and so on.
    const float f = alpha[std::clamp(root_loss, 0, 4)];
    float g = f;
    for (int k = 1; k < order; ++k) {  // a[2..10] by f^1..f^9
        lpc[k] *= g;
        g *= f;
    }
}

float EvaluatePolynomial(const float* c, float x) {
    const float t = 256.0f * x;
    // c[0] is never read: the cosine of the highest multiple enters with weight 1, matching the
    // leading 1 that lpc2lsp_roots stores there.
    float value = 0.5f * c[5];
    value += c[4] * costab[CosineIndex(1.0f * t)];
    value += c[3] * costab[CosineIndex(2.0f * t)];
    value += c[2] * costab[CosineIndex(3.0f * t)];
    value += c[1] * costab[CosineIndex(4.0f * t)];
    value += costab[CosineIndex(5.0f * t)];
    return value;
}

float rsearch(const float* c, float low, float high) {
    float cl = EvaluatePolynomial(c, low);
    float ch = EvaluatePolynomial(c, high);
    // Zero means no root in the interval. A root exactly at `high` is also reported as none,
    // because the neighbouring interval finds it as its `low`; otherwise the scan would count it
    // twice.
    if (cl * ch > 0.0f) return 0.0f;
    if (cl == 0.0f) return low;
    if (ch == 0.0f) return 0.0f;
    for (int h = 0; h < kHalvings; ++h) {
        const float mid = (low + high) * 0.5f;
        // Stops when the midpoint is less than one table entry from `low`. A scan interval four
        // entries wide is halved twice, to one entry, and then left.
        if ((mid - low) * 256.0f < 1.0f) break;
        const float cm = EvaluatePolynomial(c, mid);
        if (cm == 0.0f) return mid;
        if (cl * cm < 0.0f) {
            high = mid;
            ch = cm;
        } else {
            low = mid;
            cl = cm;
        }
    }
    // Linear interpolation between ends of opposite sign, so the divisor is not zero: cl = 1 and
    // ch = -3 give a point a quarter of the way up.
    return low + std::fabs(cl) / std::fabs(ch - cl) * (high - low);
}

bool lpc2lsp_roots(const float* lpc, float* lsp) {
    // a[1..10] of the predictor, with a[0] unused.
    float a[kLpcOrder + 1];
    a[0] = 0.0f;
    for (int k = 1; k <= kLpcOrder; ++k)
        a[k] = lpc[k - 1];
    float p[6], q[6];
    p[0] = q[0] = 1.0f;
    for (int i = 1; i <= 5; ++i) {
        p[i] = -a[i] - a[11 - i];
        q[i] = a[11 - i] - a[i];
    }
    // Divides out the fixed root of each polynomial, at z = -1 for p and z = 1 for q. The loop
    // must ascend, because each step uses the already reduced entry before it.
    for (int i = 1; i <= 5; ++i) {
        p[i] = p[i] - p[i - 1];
        q[i] = q[i] + q[i - 1];
    }
    // Roots of the sum polynomial in 64 steps. The truncated table cosines can give more
    // than five sign changes: only five are kept, the rest count as a lost set.
    float roots[6];
    int found = 0;
    for (int k = 0; k < kRootScanSteps; ++k) {
        const float low = static_cast<float>(k) / kRootScanSteps;
        const float high = static_cast<float>(k + 1) / kRootScanSteps;
        const float root = rsearch(p, low, high);
        if (root != 0.0f) {
            if (found < 5) roots[found] = root;
            ++found;
        }
    }
    bool ok = found == 5;
    // Missing roots become 1.0. In a complete set only roots[5] is filled, as the upper end of the
    // last interval below.
    for (int j = std::min(found, 5); j < 6; ++j)
        roots[j] = 1.0f;
    // The two root sets interlace, so each difference root is sought between neighbouring sum
    // roots, which yields the LSPs in increasing order.
    for (int j = 0; j < 5; ++j) {
        lsp[2 * j] = roots[j];
        const float root = rsearch(q, roots[j], roots[j + 1]);
        if (root == 0.0f) ok = false;
        lsp[2 * j + 1] = root;
    }
    return ok;
}

void lpc2lsp(const float* lpc, float* lsp, int order, float* last_good, int* root_loss) {
    (void)order;
    if (lpc2lsp_roots(lpc, lsp)) {
        std::memcpy(last_good, lsp, sizeof(float) * kLpcOrder);
        *root_loss = std::max(*root_loss - 1, 0);
    } else {
        std::memcpy(lsp, last_good, sizeof(float) * kLpcOrder);
        *root_loss = std::min(*root_loss + 1, 4);
    }
}

void lsp2lpc(const float* lsp, float* lpc, int order) {
    (void)order;
    // (1 + z^-1) and (1 - z^-1) times the five second-order factors of each set.
    float p[12] = {1.0f, 1.0f};
    float q[12] = {1.0f, -1.0f};
    int degree = 1;
    for (int j = 0; j < 5; ++j) {
        const float cp = -2.0f * CosineOf(lsp[2 * j]);
        const float cq = -2.0f * CosineOf(lsp[2 * j + 1]);
        // Multiplies by 1 - 2cos z^-1 + z^-2 in place. Going down from the top keeps p[n-1] and
        // p[n-2] at their old values until they are used.
        for (int n = degree + 2; n >= 0; --n) {
            float vp = n <= degree ? p[n] : 0.0f;
            float vq = n <= degree ? q[n] : 0.0f;
            if (n >= 1 && n - 1 <= degree) {
                vp += cp * p[n - 1];
                vq += cq * q[n - 1];
            }
            if (n >= 2 && n - 2 <= degree) {
                vp += p[n - 2];
                vq += q[n - 2];
            }
            p[n] = vp;
            q[n] = vq;
        }
        degree += 2;
    }
    // Half the sum of p and q is A(z). p is symmetric and q antisymmetric, so entry i+1 also
    // yields the mirrored coefficient lpc[9-i]; the minus sign follows from A(z) = 1 - sum.
    for (int i = 0; i < 5; ++i) {
        lpc[i] = -(p[i + 1] + q[i + 1]) * 0.5f;
        lpc[9 - i] = -(p[i + 1] - q[i + 1]) * 0.5f;
    }
}

void expand_lpc(float* lpc) {
    float g = 0.9883f;
    for (int k = 0; k < kLpcOrder; ++k) {
        lpc[k] *= g;
        g *= 0.9883f;
    }
}

void interp_lpcs(int mode, const float* prev_lsp, const float* cur_lsp, float (*filters)[2 * kLpcOrder],
                 bool decoder, const CODEC_CONTROL* control) {
    const int n = PITCHSF[std::clamp(mode, 0, kModeCount - 1)];
    const float step = 1.0f / static_cast<float>(n);
    // The weight of the current set, taken at the subframe's middle plus an eighth: four subframes
    // get 0.25, 0.5, 0.75 and 1.0. With eight the last would be 1.0625, hence the cap at 1.
    float w = 0.5f / static_cast<float>(n) + 0.125f;
    for (int s = 0; s < n; ++s, w += step) {
        const float ww = std::min(w, 1.0f);
        float lsp[kLpcOrder];
        for (int k = 0; k < kLpcOrder; ++k)
            lsp[k] = (1.0f - ww) * prev_lsp[k] + ww * cur_lsp[k];
        float* a = filters[s];
        lsp2lpc(lsp, a, kLpcOrder);
        expand_lpc(a);
        // The decoder leaves the second ten entries untouched and does not read `control`. The
        // weighting applies to coefficients that expand_lpc has already scaled.
        if (!decoder) {
            const float gamma = control->weighting;
            float g = gamma;
            for (int k = 0; k < kLpcOrder; ++k) {
                a[kLpcOrder + k] = a[k] * g;
                g *= gamma;
            }
        }
    }
}

}  // namespace purevoice
