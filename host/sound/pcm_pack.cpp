// 32-bit float into linear PCM of every stored shape (pcm_convert.h).
#include <cmath>
#include <cstring>

#include "host/core/endian.h"
#include "host/sound/pcm_convert.h"

namespace {

// The stored types to write, used as template arguments by Write, Pack and kOutBytes.
enum class Out { kUnsigned8, kSigned8, kSigned16, kSigned24, kSigned32, kFloat32, kFloat64 };

// Scales x to a signed integer of Bits bits and clips it before the cast, because converting an
// out-of-range double to an integer is undefined. Doubles hold even the 32-bit limits exactly.
template <int Bits>
int64_t Quantize(float x, bool truncate) {
    constexpr double kScale = static_cast<double>(int64_t{1} << (Bits - 1));
    constexpr int64_t kMax = (int64_t{1} << (Bits - 1)) - 1;
    const double v = static_cast<double>(x) * kScale;
    // The negated comparison is also true for NaN, which v != v then tells apart. At 16 bits, 1.0
    // scales to 32768 and is clipped to 32767.
    if (!(v < static_cast<double>(kMax))) return v != v ? 0 : kMax;  // NaN writes silence
    if (v <= -kScale) return -(int64_t{1} << (Bits - 1));
    // The two modes differ below zero as well: a v of -0.3 gives -1 with floor and 0 with
    // nearbyint.
    return static_cast<int64_t>(truncate ? std::floor(v) : std::nearbyint(v));
}

// Stores one sample byte by byte or through the endian stores, so p needs no alignment.
template <Out K, bool BigEndian>
void Write(uint8_t* p, float x, bool truncate) {
    if constexpr (K == Out::kUnsigned8) {
        // Moves -128..127 to 0..255, so silence is stored as 128.
        p[0] = static_cast<uint8_t>(Quantize<8>(x, truncate) + 128);
    } else if constexpr (K == Out::kSigned8) {
        p[0] = static_cast<uint8_t>(Quantize<8>(x, truncate));
    } else if constexpr (K == Out::kSigned16) {
        const auto v = static_cast<uint16_t>(Quantize<16>(x, truncate));
        BigEndian ? StoreBE16(p, v) : StoreLE16(p, v);
    } else if constexpr (K == Out::kSigned24) {
        // The unsigned cast keeps the two's complement bits: -2 becomes FFFFFFFE, whose low three
        // bytes FF FF FE are stored.
        const auto v = static_cast<uint32_t>(Quantize<24>(x, truncate));
        if (BigEndian) {
            p[0] = static_cast<uint8_t>(v >> 16), p[1] = static_cast<uint8_t>(v >> 8), p[2] = static_cast<uint8_t>(v);
        } else {
            p[0] = static_cast<uint8_t>(v), p[1] = static_cast<uint8_t>(v >> 8), p[2] = static_cast<uint8_t>(v >> 16);
        }
    } else if constexpr (K == Out::kSigned32) {
        const auto v = static_cast<uint32_t>(Quantize<32>(x, truncate));
        BigEndian ? StoreBE32(p, v) : StoreLE32(p, v);
    } else if constexpr (K == Out::kFloat32) {
        // Floats keep their bits, with no clipping: values beyond 1.0 and NaN pass through, and
        // truncate has no effect.
        uint32_t v;
        std::memcpy(&v, &x, sizeof v);
        BigEndian ? StoreBE32(p, v) : StoreLE32(p, v);
    } else {
        const double d = x;
        uint64_t v;
        std::memcpy(&v, &d, sizeof v);
        BigEndian ? StoreBE64(p, v) : StoreLE64(p, v);
    }
}

template <Out K>
constexpr size_t kOutBytes = K == Out::kUnsigned8 || K == Out::kSigned8 ? 1
                             : K == Out::kSigned16                      ? 2
                             : K == Out::kSigned24                      ? 3
                             : K == Out::kFloat64                       ? 8
                                                                        : 4;

template <Out K, bool BigEndian>
void Pack(const float* s, size_t sourceStride, void* destination, size_t destinationStride, size_t count,
          bool truncate) {
    auto* d = static_cast<uint8_t*>(destination);
    // Strides count samples, so stride 2 at 24 bits steps 6 bytes and leaves the other channel's
    // bytes untouched.
    const size_t step = destinationStride * kOutBytes<K>;
    for (size_t i = 0; i < count; ++i, s += sourceStride, d += step)
        Write<K, BigEndian>(d, *s, truncate);
}

// Turns the byte order known at run time into the template argument Pack needs.
template <Out K>
FloatToPCMKernel Either(bool bigEndian) {
    return bigEndian ? Pack<K, true> : Pack<K, false>;
}

}  // namespace

FloatToPCMKernel FloatToPCMKernelFor(const PCMShape& shape) {
    // Floats are settled first, because a 4-byte sample may be a float or an integer.
    if (shape.isFloat) return shape.bytesPerSample == 8 ? Either<Out::kFloat64>(shape.bigEndian)
                                                        : Either<Out::kFloat32>(shape.bigEndian);
    switch (shape.bytesPerSample) {
        case 1:
            return shape.isSigned ? Either<Out::kSigned8>(false) : Either<Out::kUnsigned8>(false);
        case 2:
            return Either<Out::kSigned16>(shape.bigEndian);
        case 3:
            return Either<Out::kSigned24>(shape.bigEndian);
        // Takes 4 bytes and any size not listed, so this selector never answers null; the shape
        // should be one PCMShapeOf accepted.
        default:
            return Either<Out::kSigned32>(shape.bigEndian);
    }
}
