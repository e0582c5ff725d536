/*
 * Supplies the fixed-point division, matrix and vector arithmetic of the transform engine. The
 * fixed-point divides run through ScaledDiv, which takes a correctly rounded float quotient from
 * SingleQuotient, scales it and saturates it. The float matrix products share SProduct, which
 * forms sums in double and copies aside inputs that overlap the output, while the double products
 * write straight to theirs. Inversion is a sequence: SLUDecompose must succeed before SLUSolve can
 * use its factors and permutation, and SInvertMatrix solves one unit column at a time. The
 * rotation builders reduce their input to an axis, a sine and a cosine for
 * SSetRotationAxisSineCosine3x3.
 */
#include "codecs/base/raw/transform/transform_math.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <numbers>
#include <vector>

#include "host/core/endian.h"

namespace raw {

namespace {

// The quotient a / b rounded once to single precision. The double quotient is itself rounded, so
// converting it to float could round twice; that goes wrong only when the double lands exactly halfway
// between two floats, and the exact remainder of the double quotient then tells which way the true
// quotient lies.
float SingleQuotient(int32_t a, int32_t b) {
    if (b == 0) {
        if (a == 0) return std::numeric_limits<float>::quiet_NaN();
        return a > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    }
    // Every int32_t is exact in a double, so the division below is the only rounding so far.
    const double da = a, db = b;
    const double q = da / db;
    const float f = static_cast<float>(q);
    const double fd = f;
    // A float equal to q is also the float nearest the true quotient, since q is off by at most
    // half a double step.
    if (fd == q) return f;
    // g is the neighbouring float on the far side of q, so q lies between f and g.
    const float g = std::nextafter(
        f, q > fd ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity());
    const double gd = g;
    if (gd - q != q - fd) return f;                 // not a halfway case: the one rounding was right
    const double remainder = std::fma(-q, db, da);  // exact: a - q * b
    // For example 16777217 / 1 lies midway between 16777216 and 16777218; the remainder is 0 and
    // the even 16777216 stays.
    if (remainder == 0) return f;                   // a true tie, which the conversion broke to even
    // The true quotient minus q equals remainder / b, so it is positive exactly when remainder and
    // b have the same sign.
    const bool exactAbove = (remainder > 0) == (db > 0);
    const float upper = std::max(f, g), lower = std::min(f, g);
    return exactAbove ? upper : lower;
}

// The limits keep FEShixMul's shift within 0 to 32 and FEShixDiv's scale within 2^0 to 2^32.
int32_t ClampShix(int32_t n) {
    return std::clamp(n, -16, 16);
}

// True when the n floats at p overlap the m floats at q.
bool Overlaps(const float* p, size_t n, const float* q, size_t m) {
    // std::less orders pointers into unrelated arrays, which the built-in < does not promise. The
    // ranges are half-open, so arrays that merely touch do not overlap.
    std::less<const float*> lt;
    return lt(p, q + m) && lt(q, p + n);
}

// A copy of n floats when they overlap the output, else the floats themselves.
class AsideCopy {
  public:
    AsideCopy(const float* src, size_t n, const float* out, size_t outCount) : ptr_(src) {
        if (n == 0 || !Overlaps(src, n, out, outCount)) return;
        // Up to 64 floats, such as an 8 x 8 matrix, stay inside the object; a larger copy goes to
        // the heap.
        if (n <= small_.size()) {
            std::memcpy(small_.data(), src, n * sizeof(float));
            ptr_ = small_.data();
        } else {
            large_.assign(src, src + n);
            ptr_ = large_.data();
        }
    }
    const float* get() const { return ptr_; }

  private:
    // May point into this object's own small_, so an instance must be used where it was built and
    // not copied or moved.
    const float* ptr_;
    std::array<float, 64> small_;
    std::vector<float> large_;
};

}  // namespace

int32_t ScaledDiv(int32_t a, int32_t b, uint32_t scaleBits) {
    const float scale = std::bit_cast<float>(scaleBits);
    const float r = SingleQuotient(a, b) * scale;
    // NaN must be caught first: it fails both comparisons below, and converting it to an integer
    // is undefined.
    if (std::isnan(r)) return std::numeric_limits<int32_t>::min();
    // The bound is 2^31 because 2147483647 has no float of its own; the largest float below the
    // bound, 2147483520, still fits.
    if (r >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
    if (r <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
    // Truncation is toward zero for both signs: with the 16.16 scale, 1 / 3 gives 21845 and -1 / 3
    // gives -21845.
    return static_cast<int32_t>(r);
}

int32_t FEShixMul(int32_t a, int32_t b, int32_t n) {
    // n = 0 is the plain 16.16 product, n = 16 keeps the low 32 bits of the product, and n = -16
    // keeps the high 32.
    return FEShiftedProduct(a, b, 16 - ClampShix(n));
}

int32_t FEShixDiv(int32_t a, int32_t b, int32_t n) {
    // Builds the exponent field of a float power of two directly, 127 being the bias. With n = 0
    // it is 143, and 143 << 23 is 0x47800000, the same as kFEFixDivScale.
    const uint32_t exponent = static_cast<uint32_t>(127 + 16 + ClampShix(n));
    return ScaledDiv(a, b, exponent << 23);
}

int32_t LeadingZeros(uint32_t x) {
    return std::countl_zero(x);
}

void FELongRectSet(void* start, uint32_t value, int32_t width, int32_t height, int32_t rowBytes) {
    if (width <= 0 || height <= 0) return;
    auto* row = static_cast<uint8_t*>(start);
    auto fill = [value](uint8_t* p, int64_t words) {
        for (int64_t i = 0; i < words; ++i)
            StoreBE32(p + 4 * i, value);
    };
    // Both sides are widened so that width * 4 cannot overflow. The single run needs a 64-bit
    // count too: 40000 x 60000 is 2.4 billion words, beyond int32_t.
    if (static_cast<int64_t>(rowBytes) == static_cast<int64_t>(width) * 4) {
        fill(row, static_cast<int64_t>(width) * height);
        return;
    }
    // Bytes between the end of one row and the start of the next are left alone, and a negative
    // rowBytes walks towards lower addresses.
    for (int32_t y = 0; y < height; ++y, row += rowBytes)
        fill(row, width);
}

// --- Double-precision matrices -------------------------------------------------------------------------

void DAdjointMatrix3x3(const double m[9], double out[9]) {
    // The cofactors are collected in r first because later ones still read entries of m that an
    // in-place write would have replaced. Nothing is divided, so a singular matrix is accepted as
    // well.
    const double r[9] = {
        m[4] * m[8] - m[5] * m[7],    -(m[1] * m[8] - m[2] * m[7]), m[1] * m[5] - m[2] * m[4],
        -(m[3] * m[8] - m[5] * m[6]), m[0] * m[8] - m[2] * m[6],    -(m[0] * m[5] - m[2] * m[3]),
        m[3] * m[7] - m[4] * m[6],    -(m[0] * m[7] - m[1] * m[6]), m[0] * m[4] - m[1] * m[3],
    };
    std::memcpy(out, r, sizeof r);
}

void DLinearTransform(const double* a, const double* m, double* out, int32_t rows, int32_t inner,
                      int32_t cols) {
    for (int32_t i = 0; i < rows; ++i) {
        for (int32_t j = 0; j < cols; ++j) {
            double sum = 0;
            for (int32_t k = 0; k < inner; ++k)
                sum += a[static_cast<ptrdiff_t>(i) * inner + k] * m[static_cast<ptrdiff_t>(k) * cols + j];
            // Stored at once, while later sums still read a and m; this is why neither may share
            // memory with out.
            out[static_cast<ptrdiff_t>(i) * cols + j] = sum;
        }
    }
}

void DAffineTransform(const double* a, const double* m, double* out, int32_t rows, int32_t inner,
                      int32_t cols) {
    for (int32_t i = 0; i < rows; ++i) {
        for (int32_t j = 0; j < cols; ++j) {
            double sum = 0;
            for (int32_t k = 0; k < inner; ++k)
                sum += a[static_cast<ptrdiff_t>(i) * inner + k] * m[static_cast<ptrdiff_t>(k) * cols + j];
            // Row inner of m is the translation: for 2-D points with inner 2 and cols 3 it is
            // m[6], m[7], m[8].
            out[static_cast<ptrdiff_t>(i) * cols + j] = sum + m[static_cast<ptrdiff_t>(inner) * cols + j];
        }
    }
}

// --- Single-precision kit ------------------------------------------------------------------------------

namespace {

// rows of a times m (with the translation row when affine), into out.
void SProduct(const float* a, const float* m, float* out, int32_t rows, int32_t inner, int32_t cols,
              bool affine) {
    if (rows <= 0 || cols <= 0) return;
    const size_t outCount = static_cast<size_t>(rows) * cols;
    const size_t mRows = static_cast<size_t>(std::max(inner, 0)) + (affine ? 1 : 0);
    // m is needed whole for each row of the result, so an overlapping m is copied once before the
    // first write.
    const AsideCopy mCopy(m, mRows * cols, out, outCount);
    const float* mm = mCopy.get();
    const size_t rowLen = static_cast<size_t>(std::max(inner, 0));
    std::array<float, 64> small;
    std::vector<float> large;
    float* aside = small.data();
    if (rowLen > small.size()) {
        large.resize(rowLen);
        aside = large.data();
    }
    for (int32_t i = 0; i < rows; ++i) {
        const float* ai = a + static_cast<ptrdiff_t>(i) * inner;
        float* oi = out + static_cast<ptrdiff_t>(i) * cols;
        // Only the current row is saved, so the rows after it must not have been overwritten yet.
        // With out equal to a that holds for cols = inner; with inner 2 and cols 3, writing row 0
        // would already replace the first value of row 1.
        if (rowLen > 0 && Overlaps(ai, rowLen, out, outCount)) {
            std::memcpy(aside, ai, rowLen * sizeof(float));
            ai = aside;
        }
        for (int32_t j = 0; j < cols; ++j) {
            double sum = 0;
            for (int32_t k = 0; k < inner; ++k)
                sum += static_cast<double>(ai[k]) * mm[static_cast<ptrdiff_t>(k) * cols + j];
            // Added while the sum is still a double, so the result is narrowed to float only once.
            if (affine) sum += mm[static_cast<ptrdiff_t>(inner) * cols + j];
            oi[j] = static_cast<float>(sum);
        }
    }
}

}  // namespace

void SLinearTransform(const float* a, const float* m, float* out, int32_t rows, int32_t inner, int32_t cols) {
    SProduct(a, m, out, rows, inner, cols, false);
}

void SAffineTransform(const float* a, const float* m, float* out, int32_t rows, int32_t inner, int32_t cols) {
    SProduct(a, m, out, rows, inner, cols, true);
}

void SAdjointMatrix3x3(const float m[9], float out[9]) {
    // The product of two floats is exact in double (at most 48 significant bits), so cofactors
    // that nearly cancel lose far less than in float. The copy in d also lets out be m.
    double d[9], r[9];
    for (int i = 0; i < 9; ++i)
        d[i] = m[i];
    DAdjointMatrix3x3(d, r);
    for (int i = 0; i < 9; ++i)
        out[i] = static_cast<float>(r[i]);
}

bool SLUDecompose(const float* m, int32_t n, double* lu, int32_t* perm) {
    if (n < 1 || n > kSMatrixMaxDimension) return false;
    double scale[kSMatrixMaxDimension];
    for (int32_t i = 0; i < n; ++i) {
        double largest = 0;
        for (int32_t j = 0; j < n; ++j) {
            lu[i * n + j] = m[i * n + j];
            largest = std::max(largest, std::fabs(lu[i * n + j]));
        }
        // A zero row makes the matrix singular and would make the reciprocal below infinite. On
        // any false return lu and perm may be partly written.
        if (largest == 0) return false;
        scale[i] = 1.0 / largest;
        perm[i] = i;
    }
    for (int32_t k = 0; k < n; ++k) {
        int32_t pivot = k;
        // Starts below any magnitude, so a column of zeros still selects row k and is then caught
        // by the zero test.
        double best = -1;
        for (int32_t i = k; i < n; ++i) {
            // Scaling compares each entry with the size of its own row: for rows (1, 100) and (1,
            // 1) the values are 0.01 and 1, so the second row becomes the pivot. Ties keep the
            // earlier row.
            const double v = std::fabs(lu[i * n + k]) * scale[i];
            if (v > best) {
                best = v;
                pivot = i;
            }
        }
        if (lu[pivot * n + k] == 0) return false;
        if (pivot != k) {
            // Whole rows are swapped, including the multipliers already stored left of column k,
            // so that both factors follow the same permutation. scale has to move with its row for
            // later pivot choices.
            for (int32_t j = 0; j < n; ++j)
                std::swap(lu[pivot * n + j], lu[k * n + j]);
            std::swap(scale[pivot], scale[k]);
            std::swap(perm[pivot], perm[k]);
        }
        const double p = lu[k * n + k];
        for (int32_t i = k + 1; i < n; ++i) {
            // The multiplier takes the place of the entry it eliminates, and the lower factor's
            // diagonal of ones is not stored. For rows (2, 1) and (4, 3), f is 2 and the last
            // entry becomes 3 - 2 * 1 = 1.
            const double f = lu[i * n + k] /= p;
            for (int32_t j = k + 1; j < n; ++j)
                lu[i * n + j] -= f * lu[k * n + j];
        }
    }
    return true;
}

void SLUSolve(const double* lu, int32_t n, const int32_t* perm, double* b) {
    if (n < 1 || n > kSMatrixMaxDimension) return;
    double y[kSMatrixMaxDimension];
    for (int32_t i = 0; i < n; ++i) {
        // b is read in permuted order, so the intermediate values need their own array. No
        // division follows, the lower factor's diagonal being 1.
        double sum = b[perm[i]];
        for (int32_t j = 0; j < i; ++j)
            sum -= lu[i * n + j] * y[j];
        y[i] = sum;
    }
    // Back substitution overwrites y from the end, so entries past i already hold the solution.
    // The divisors are the pivots, non-zero once SLUDecompose has returned true. For rows (2, 1)
    // and (4, 3) with b = (3, 7), y is (3, 1) and the solution (1, 1).
    for (int32_t i = n - 1; i >= 0; --i) {
        double sum = y[i];
        for (int32_t j = i + 1; j < n; ++j)
            sum -= lu[i * n + j] * y[j];
        y[i] = sum / lu[i * n + i];
    }
    std::memcpy(b, y, static_cast<size_t>(n) * sizeof(double));
}

int32_t SInvertMatrix(const float* m, int32_t n, float* out, int32_t outDim) {
    if (outDim < n) return 0;
    double lu[kSMatrixMaxDimension * kSMatrixMaxDimension];
    int32_t perm[kSMatrixMaxDimension];
    // This also rejects n above kSMatrixMaxDimension before lu or perm is written. m is not read
    // again afterwards, so out may be m.
    if (!SLUDecompose(m, n, lu, perm)) return 0;
    // Column j of the inverse is the solution for column j of the identity. outDim is the row
    // stride: with n 3 and outDim 4, the fourth row and column keep their contents.
    for (int32_t j = 0; j < n; ++j) {
        double column[kSMatrixMaxDimension] = {};
        column[j] = 1;
        SLUSolve(lu, n, perm, column);
        for (int32_t i = 0; i < n; ++i)
            out[i * outDim + j] = static_cast<float>(column[i]);
    }
    return 1;
}

void SIdentityMatrix(float* m, int32_t rows, int32_t cols) {
    for (int32_t i = 0; i < rows; ++i)
        for (int32_t j = 0; j < cols; ++j)
            m[i * cols + j] = i == j ? 1.0f : 0.0f;
}

void SSetRotationAxisSineCosine3x3(float m[9], const float axis[3], float sine, float cosine) {
    // The inputs are read into doubles before m is written. For the z axis the first row comes out
    // as (c, s, 0), which is where the row vector (1, 0, 0) goes.
    const double x = axis[0], y = axis[1], z = axis[2], s = sine, c = cosine, t = 1.0 - c;
    const double r[9] = {
        c + t * x * x,     t * x * y + s * z, t * x * z - s * y,  //
        t * x * y - s * z, c + t * y * y,     t * y * z + s * x,  //
        t * x * z + s * y, t * y * z - s * x, c + t * z * z,
    };
    for (int i = 0; i < 9; ++i)
        m[i] = static_cast<float>(r[i]);
}

void SSetRotationX3x3(float m[9], float angle) {
    const float axis[3] = {1, 0, 0};
    // The angle is in radians, as std::sin and std::cos take it.
    SSetRotationAxisSineCosine3x3(m, axis, std::sin(angle), std::cos(angle));
}

void SSetRotationY3x3(float m[9], float angle) {
    const float axis[3] = {0, 1, 0};
    SSetRotationAxisSineCosine3x3(m, axis, std::sin(angle), std::cos(angle));
}

void SSetRotationZ3x3(float m[9], float angle) {
    const float axis[3] = {0, 0, 1};
    SSetRotationAxisSineCosine3x3(m, axis, std::sin(angle), std::cos(angle));
}

void SAxisAngleToMatrix3x3(float m[9], const float axis[3], float angle) {
    float unit[3] = {axis[0], axis[1], axis[2]};
    // The squared length is a float, so a very short axis counts as zero too: length 1e-30 squares
    // to 1e-60, which is 0 in single precision.
    if (SSquaredLengthVector(unit, 3) == 0) {
        SIdentityMatrix(m, 3, 3);
        return;
    }
    SNormalizeVector(unit, 3);
    SSetRotationAxisSineCosine3x3(m, unit, std::sin(angle), std::cos(angle));
}

void SSetRotationFromTo3x3(float m[9], const float from[3], const float to[3]) {
    const double lengths = static_cast<double>(SLengthVector(from, 3)) * SLengthVector(to, 3);
    if (lengths == 0) {
        SIdentityMatrix(m, 3, 3);
        return;
    }
    float axis[3];
    // The cross product has length |from||to| times the sine and the dot product is |from||to|
    // times the cosine, so dividing by lengths gives both without trigonometry. From (2, 0, 0) to
    // (0, 3, 0), lengths is 6, cross 6 and dot 0: a quarter turn about z.
    SCrossVector3D(from, to, axis);
    const double cross = SLengthVector(axis, 3);
    const double dot = SDotVector(from, to, 3);
    if (cross == 0) {
        if (dot >= 0) {
            SIdentityMatrix(m, 3, 3);
            return;
        }
        // Opposite directions: a half turn about the axis perpendicular to from and to the coordinate
        // axis it leans on least.
        int least = 0;
        // The smallest component marks the axis farthest from parallel to from, which keeps the
        // cross product away from zero. For (1, 0, 0) it is y, and the turn is about z.
        for (int i = 1; i < 3; ++i)
            if (std::fabs(from[i]) < std::fabs(from[least])) least = i;
        float e[3] = {0, 0, 0};
        e[least] = 1;
        SCrossVector3D(from, e, axis);
        SNormalizeVector(axis, 3);
        // The exact sine and cosine of a half turn are passed, since the sine of a rounded pi
        // would not be 0.
        SSetRotationAxisSineCosine3x3(m, axis, 0.0f, -1.0f);
        return;
    }
    SNormalizeVector(axis, 3);
    SSetRotationAxisSineCosine3x3(m, axis, static_cast<float>(cross / lengths),
                                  static_cast<float>(dot / lengths));
}

void SExtractAxisAngle(const float m[9], float axis[3], float* angle) {
    // In a matrix from SSetRotationAxisSineCosine3x3 the symmetric parts cancel in these
    // differences, leaving twice the sine times the axis; the trace is 1 plus twice the cosine.
    const double v[3] = {static_cast<double>(m[5]) - m[7], static_cast<double>(m[6]) - m[2],
                         static_cast<double>(m[1]) - m[3]};
    const double trace = static_cast<double>(m[0]) + m[4] + m[8];
    const double twiceSine = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (twiceSine == 0) {
        axis[0] = 0;
        axis[1] = 0;
        axis[2] = 1;
        *angle = trace > 0 ? 0.0f : std::numbers::pi_v<float>;
        return;
    }
    // twiceSine is positive here, so atan2 lands between 0 and pi, and it stays accurate near both
    // ends, where an arc cosine would not.
    for (int i = 0; i < 3; ++i)
        axis[i] = static_cast<float>(v[i] / twiceSine);
    *angle = static_cast<float>(std::atan2(twiceSine / 2, (trace - 1) / 2));
}

void SCrossVector3D(const float a[3], const float b[3], float out[3]) {
    // All three components are formed before the first store, as each needs inputs that out may
    // share.
    const double x = static_cast<double>(a[1]) * b[2] - static_cast<double>(a[2]) * b[1];
    const double y = static_cast<double>(a[2]) * b[0] - static_cast<double>(a[0]) * b[2];
    const double z = static_cast<double>(a[0]) * b[1] - static_cast<double>(a[1]) * b[0];
    out[0] = static_cast<float>(x);
    out[1] = static_cast<float>(y);
    out[2] = static_cast<float>(z);
}

float SDotVector(const float* a, const float* b, int32_t n) {
    double sum = 0;
    for (int32_t i = 0; i < n; ++i)
        sum += static_cast<double>(a[i]) * b[i];
    return static_cast<float>(sum);
}

float SSquaredLengthVector(const float* a, int32_t n) {
    return SDotVector(a, a, n);
}

float SLengthVector(const float* a, int32_t n) {
    // The root is taken from the double sum rather than from SSquaredLengthVector: a length of
    // 1e30 fits a float, but its square of 1e60 does not.
    double sum = 0;
    for (int32_t i = 0; i < n; ++i)
        sum += static_cast<double>(a[i]) * a[i];
    return static_cast<float>(std::sqrt(sum));
}

void SNormalizeVector(float* a, int32_t n) {
    double sum = 0;
    for (int32_t i = 0; i < n; ++i)
        sum += static_cast<double>(a[i]) * a[i];
    if (sum == 0) return;
    const double length = std::sqrt(sum);
    for (int32_t i = 0; i < n; ++i)
        a[i] = static_cast<float>(a[i] / length);
}

void SCopyVector(const float* src, float* dst, int32_t n) {
    // memmove allows overlapping vectors, and the test keeps a negative n from turning into a huge
    // size.
    if (n > 0) std::memmove(dst, src, static_cast<size_t>(n) * sizeof(float));
}

// Here and in the element-wise functions below, out may be exactly an input, since element i is
// read before it is written. An overlap shifted forward would read results already stored.
void SAddVector(const float* a, const float* b, float* out, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        out[i] = a[i] + b[i];
}

void SScaledAddVector(const float* a, float s, const float* b, float* out, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        out[i] = a[i] + s * b[i];
}

void SLinearAddVector(float sa, const float* a, float sb, const float* b, float* out, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        out[i] = sa * a[i] + sb * b[i];
}

void SSubtractVector(const float* a, const float* b, float* out, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        out[i] = a[i] - b[i];
}

void SScaleVector(const float* a, float s, float* out, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        out[i] = s * a[i];
}

}  // namespace raw
