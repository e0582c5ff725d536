// The forward DCT in single precision. Each row starts from table look-ups on its integer sums
// and differences; every further step is one fused multiply-add, in exactly this order, so
// that the coefficients are the same on every machine (this file is built without contraction).
#include <cmath>
#include <cstdint>

#include "codecs/image/h26x/core/h26x_dct.h"

namespace {

constexpr float t1 = 0.19891237f;  // tan(pi/16)
constexpr float k3 = 0.56645447f;  // sin(3pi/16) / cos(pi/16)
constexpr float k5 = 0.84775907f;  // cos(3pi/16) / cos(pi/16)
constexpr float t2 = 0.41421357f;  // tan(pi/8)
constexpr float h4 = 0.35355338f;
constexpr float h2c = 0.46193975f;
constexpr float h2s = 0.19134171f;
constexpr float h1c = 0.49039263f;
constexpr float h3c = 0.41573480f;
constexpr float h3s = 0.27778512f;
constexpr float h1s = 0.09754516f;

inline float F(float a, float b, float c) {
    return std::fmaf(a, b, c);
}

// One row of integers to its eight (or first four) coefficients.
template <typename T>
inline void Row(const T* x, float* X, const float* T1, const float* T2, const float* T4, bool four) {
    const int s07 = x[0] + x[7], s16 = x[1] + x[6], s25 = x[2] + x[5], s34 = x[3] + x[4];
    const float a = T1[x[0] - x[7]], b = T1[x[1] - x[6]], c = T1[x[2] - x[5]], d = T1[x[3] - x[4]];
    const float e = T2[s07 - s34], f = T2[s16 - s25];
    X[0] = T4[(s07 + s34) + (s16 + s25)];
    X[2] = F(f, t2, e);
    X[1] = F(d, t1, F(c, k3, F(b, k5, a)));
    X[3] = F(-d, k3, F(a, k5, F(-b, t1, -c)));
    if (four) return;
    X[4] = T4[(s07 + s34) - (s16 + s25)];
    X[6] = F(e, t2, -f);
    X[5] = F(d, k5, F(c, t1, F(a, k3, -b)));
    X[7] = F(c, k5, F(-b, k3, F(a, t1, -d)));
}

// One column of row results to its coefficients; `four` gives rows 0-3 only.
inline void Column(const float* y, float* out, bool four) {
    const float s07 = y[0] + y[7], s16 = y[1] + y[6], s25 = y[2] + y[5], s34 = y[3] + y[4];
    const float d07 = y[0] - y[7], d16 = y[1] - y[6], d25 = y[2] - y[5], d34 = y[3] - y[4];
    const float p1 = (s07 + s34) * h4;
    const float q07 = s07 - s34, q16 = s16 - s25;
    if (four) {
        out[0] = F(s16 + s25, h4, p1);
    } else {
        const float p2 = (s16 + s25) * h4;
        out[0] = p1 + p2;
        out[4] = p1 - p2;
        out[6] = F(q07, h2s, -(q16 * h2c));
        out[5] = F(d34, h3c, F(d25, h1s, F(d07, h3s, -(d16 * h1c))));
        out[7] = F(-d34, h1c, F(d25, h3c, F(d07, h1s, -(d16 * h3s))));
    }
    out[2] = F(q07, h2c, q16 * h2s);
    out[1] = F(d34, h1s, F(d25, h3s, F(d07, h1c, d16 * h3c)));
    out[3] = F(-d34, h3s, F(-d25, h1c, F(d07, h3c, -(d16 * h1s))));
}

template <typename T>
void Forward(const T* in, T* out, int32_t q, int32_t intra, const float* T1, const float* T2, const float* T4,
             const int8_t* levels, bool four) {
    float rows[8][8];  // [row][horizontal frequency]
    for (int r = 0; r < 8; ++r) Row(in + 8 * r, rows[r], T1, T2, T4, four);
    const int columns = four ? 4 : 8;
    float coefficient[8][8];  // [horizontal frequency][vertical frequency]
    for (int u = 0; u < columns; ++u) {
        float y[8];
        for (int r = 0; r < 8; ++r) y[r] = rows[r][u];
        Column(y, coefficient[u], four);
    }
    const int verticals = four ? 4 : 8;
    for (int i = 0; i < 64; ++i) out[i] = 0;
    for (int v = 0; v < verticals; ++v) {
        for (int u = 0; u < columns; ++u) {
            const auto c = static_cast<int32_t>(coefficient[u][v]);  // toward zero
            out[8 * v + u] = static_cast<T>(q > 7 ? levels[c] : c);
        }
    }
    if (intra) {
        const auto dc = static_cast<int32_t>(static_cast<float>(static_cast<double>(coefficient[0][0]) * 0.125 + 0.5));
        out[0] = static_cast<T>(dc < 1 ? 1 : dc > 254 ? 254 : dc);
    }
}

}  // namespace

void RowCol8x8(const int32_t* in, int32_t* out, int32_t quant, int32_t intra, const float* T1, const float* T2,
               const float* T4, const int8_t* levels) {
    Forward(in, out, quant, intra, T1, T2, T4, levels, false);
}

void RowCol8x8S16(const int16_t* in, int16_t* out, int32_t quant, int32_t intra, const float* T1, const float* T2,
                  const float* T4, const int8_t* levels) {
    Forward(in, out, quant, intra, T1, T2, T4, levels, false);
}

void RowCol4x4S16(const int16_t* in, int16_t* out, int32_t quant, int32_t intra, const float* T1, const float* T2,
                  const float* T4, const int8_t* levels) {
    Forward(in, out, quant, intra, T1, T2, T4, levels, true);
}
