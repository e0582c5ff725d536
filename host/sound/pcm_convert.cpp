/*
 * Turns stored linear PCM samples into 32-bit floats, with the sample type and byte order fixed at
 * compile time so that the inner loops never test them. A caller has PCMShapeOf check a stream
 * description and fill a PCMShape, then passes that shape to a selector, which answers a plain
 * function pointer to run over the buffers. The one-channel kernel exists for each stored type; a
 * second kind splits 16-bit interleaved stereo in one pass. The vector loops handle whole groups
 * of samples and leave the remainder to scalar code built on ReadSample, with the same results. No
 * state is kept between calls.
 */
#include "host/sound/pcm_convert.h"

#include <cstdint>
#include <cstring>

#include "host/core/endian.h"
#include "host/core/processor.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// The stored sample types, used only as template arguments; byte order is a separate parameter
// beside them.
enum class Kind { kUnsigned8, kSigned8, kSigned16, kSigned24, kSigned32, kFloat32, kFloat64 };

// Reads one sample byte by byte or through the endian loaders, so p needs no alignment. The scale
// factors are powers of two, so multiplying by them adds no rounding of its own.
template <Kind K, bool BigEndian>
inline float ReadSample(const uint8_t* p) {
    if constexpr (K == Kind::kUnsigned8) {
        // The offset goes before scaling: 0 gives -1.0, 128 gives 0.0 and 255 gives 127/128.
        return (static_cast<int>(p[0]) - 128) * (1.0f / 128.0f);
    } else if constexpr (K == Kind::kSigned8) {
        return static_cast<int8_t>(p[0]) * (1.0f / 128.0f);
    } else if constexpr (K == Kind::kSigned16) {
        const uint16_t v = BigEndian ? LoadBE16(p) : LoadLE16(p);
        return static_cast<int16_t>(v) * (1.0f / 32768.0f);
    } else if constexpr (K == Kind::kSigned24) {
        // The three bytes are placed in the top of the word so that its sign bit is the sample's
        // own; the arithmetic shift by 8 then extends it. Big-endian FF FF FE becomes FFFFFE00 and
        // then -2. The result fits a float's 24-bit significand exactly.
        const uint32_t v = BigEndian ? (static_cast<uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8)
                                     : (static_cast<uint32_t>(p[2]) << 24) | (p[1] << 16) | (p[0] << 8);
        return static_cast<float>(static_cast<int32_t>(v) >> 8) * (1.0f / 8388608.0f);
    } else if constexpr (K == Kind::kSigned32) {
        const uint32_t v = BigEndian ? LoadBE32(p) : LoadLE32(p);
        // This conversion can round, since a float keeps 24 significant bits: 0x7FFFFFFF becomes
        // 2147483648.0 and so reads as exactly 1.0.
        return static_cast<float>(static_cast<int32_t>(v)) * (1.0f / 2147483648.0f);
    } else if constexpr (K == Kind::kFloat32) {
        const uint32_t v = BigEndian ? LoadBE32(p) : LoadLE32(p);
        float f;
        std::memcpy(&f, &v, sizeof f);
        return f;
    } else {
        const uint64_t v = BigEndian ? LoadBE64(p) : LoadLE64(p);
        double d;
        std::memcpy(&d, &v, sizeof d);
        return static_cast<float>(d);
    }
}

// Bytes one stored sample takes; the final 4 serves both kSigned32 and kFloat32.
template <Kind K>
constexpr size_t kBytes = K == Kind::kUnsigned8 || K == Kind::kSigned8 ? 1
                          : K == Kind::kSigned16                       ? 2
                          : K == Kind::kSigned24                       ? 3
                          : K == Kind::kFloat64                        ? 8
                                                                       : 4;

#if defined(__SSE2__)
// 16-bit samples one or two apart (a mono stream, or one channel of a stereo one) into consecutive
// floats, four at a time: each sample sign-extended in a 32-bit lane, converted and scaled, which
// gives the plain loop's bits (both steps are exact). Two apart, a load of four samples also reads the
// two bytes after the fourth, so it stops while another sample follows: the last channel of a stream
// is never read past its end. Answers how many samples it converted.
template <bool BigEndian>
size_t Convert16Vector(const uint8_t* s, size_t sourceStride, float* d, size_t count) {
    const __m128 scale = _mm_set1_ps(1.0f / 32768.0f);
    const auto load = [](const uint8_t* p) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Swaps the two bytes of each 16-bit lane, as SSE2 has no byte shuffle: 0x3412 becomes
        // 0x1234.
        return BigEndian ? _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)) : v;
    };
    size_t i = 0;
    if (sourceStride == 1) {
        for (; i + 8 <= count; i += 8) {
            const __m128i v = load(s + 2 * i);
            // Unpacking a register with itself puts each sample in both halves of a 32-bit lane;
            // the arithmetic shift drops the lower copy and leaves the upper one sign-extended.
            const __m128i lo = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
            const __m128i hi = _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);
            _mm_storeu_ps(d + i, _mm_mul_ps(_mm_cvtepi32_ps(lo), scale));
            _mm_storeu_ps(d + i + 4, _mm_mul_ps(_mm_cvtepi32_ps(hi), scale));
        }
    } else if (sourceStride == 2) {
        // The bound asks for a fifth sample although four are converted. With count 8 only one
        // group runs and 4 is returned; with count 9 two groups run and 8 is returned.
        for (; i + 5 <= count; i += 4) {
            // The wanted sample sits in the low half of each lane; shifting it up and back
            // discards the other channel's sample and extends the sign.
            const __m128i v = _mm_srai_epi32(_mm_slli_epi32(load(s + 4 * i), 16), 16);
            _mm_storeu_ps(d + i, _mm_mul_ps(_mm_cvtepi32_ps(v), scale));
        }
    }
    // Any other stride reaches this with 0, which leaves all the work to the caller's plain loop.
    return i;
}
#endif

// Both channels of interleaved 16-bit stereo at once, four frames (one 16-byte load, never past the
// last frame) at a time: the first channel is the low half of each 32-bit lane, sign-extended in
// place, the second its high half shifted down; converted and scaled as in Convert16Vector.
template <bool BigEndian>
void Stereo16ToPlanar(const void* source, float* left, float* right, size_t frames) {
    const uint8_t* s = static_cast<const uint8_t*>(source);
    size_t i = 0;
#if defined(__SSE2__)
    const __m128 scale = _mm_set1_ps(1.0f / 32768.0f);
    for (; i + 4 <= frames; i += 4) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i));
        if constexpr (BigEndian) v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
        const __m128i l = _mm_srai_epi32(_mm_slli_epi32(v, 16), 16);
        const __m128i r = _mm_srai_epi32(v, 16);
        _mm_storeu_ps(left + i, _mm_mul_ps(_mm_cvtepi32_ps(l), scale));
        _mm_storeu_ps(right + i, _mm_mul_ps(_mm_cvtepi32_ps(r), scale));
    }
#endif
    // Takes the last zero to three frames, or all of them where SSE2 is not compiled in.
    for (; i < frames; ++i) {
        left[i] = ReadSample<Kind::kSigned16, BigEndian>(s + 4 * i);
        right[i] = ReadSample<Kind::kSigned16, BigEndian>(s + 4 * i + 2);
    }
}

#if defined(__x86_64__)
// The same eight frames (one 32-byte load) at a time: every lane the SSE2 loop's operations.
template <bool BigEndian>
__attribute__((target("avx2"))) void Stereo16ToPlanarAVX2(const void* source, float* left, float* right,
                                                          size_t frames) {
    const uint8_t* s = static_cast<const uint8_t*>(source);
    size_t i = 0;
    const __m256 scale = _mm256_set1_ps(1.0f / 32768.0f);
    // For 15 frames this loop takes 8, the SSE2 loop in the call below 4, and its scalar loop the
    // last 3.
    for (; i + 8 <= frames; i += 8) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4 * i));
        if constexpr (BigEndian) v = _mm256_or_si256(_mm256_slli_epi16(v, 8), _mm256_srli_epi16(v, 8));
        const __m256i l = _mm256_srai_epi32(_mm256_slli_epi32(v, 16), 16);
        const __m256i r = _mm256_srai_epi32(v, 16);
        _mm256_storeu_ps(left + i, _mm256_mul_ps(_mm256_cvtepi32_ps(l), scale));
        _mm256_storeu_ps(right + i, _mm256_mul_ps(_mm256_cvtepi32_ps(r), scale));
    }
    _mm256_zeroupper();  // before the SSE2 tail and the caller (left out of a tail call)
    Stereo16ToPlanar<BigEndian>(s + 4 * i, left + i, right + i, frames - i);
}
#endif

// The one-channel kernel behind PCMToFloatKernelFor. Strides count samples, not bytes: one channel
// of interleaved 24-bit stereo has sourceStride 2 and so a step of 6 bytes. The caller points
// source at the channel's first sample.
template <Kind K, bool BigEndian>
void Convert(const void* source, size_t sourceStride, float* destination, size_t destinationStride,
             size_t count) {
    const uint8_t* s = static_cast<const uint8_t*>(source);
    const size_t step = sourceStride * kBytes<K>;
#if defined(__SSE2__)
    // The vector loop stores consecutive floats, so it is tried only for a destination stride of
    // 1. Pointers and count then move past what it converted, and the loop below finishes the
    // rest.
    if constexpr (K == Kind::kSigned16) {
        if (destinationStride == 1) {
            const size_t done = Convert16Vector<BigEndian>(s, sourceStride, destination, count);
            s += done * step;
            destination += done;
            count -= done;
        }
    }
#endif
    if (destinationStride == 1) {
        for (size_t i = 0; i < count; ++i)
            destination[i] = ReadSample<K, BigEndian>(s + i * step);
    } else {
        for (size_t i = 0; i < count; ++i)
            destination[i * destinationStride] = ReadSample<K, BigEndian>(s + i * step);
    }
}

}  // namespace

bool PCMShapeOf(const AudioStreamBasicDescription& f, PCMShape& shape) {
    // Clears whatever the caller's shape held, so a refusal in the checks that follow leaves the
    // defaults, with bytesPerSample 0.
    shape = PCMShape{};
    if (f.mFormatID != kSonorelFormatLinearPCM || f.mFramesPerPacket != 1) return false;
    if (f.mChannelsPerFrame == 0 || f.mChannelsPerFrame > 64) return false;
    const bool isFloat = f.mFormatFlags & kSonorelFormatFlagIsFloat;
    const UInt32 bits = f.mBitsPerChannel;
    if (isFloat ? (bits != 32 && bits != 64) : (bits != 8 && bits != 16 && bits != 24 && bits != 32))
        return false;
    shape.bytesPerSample = bits / 8;
    shape.isFloat = isFloat;
    // The signed flag matters only at 8 bits; wider integers are read as signed whether it is set
    // or not.
    shape.isSigned = isFloat || (f.mFormatFlags & kSonorelFormatFlagIsSignedInteger) || bits > 8;
    shape.bigEndian = f.mFormatFlags & kSonorelFormatFlagIsBigEndian;
    // A single channel has the same layout either way, so it counts as interleaved even when
    // flagged otherwise.
    shape.interleaved = !(f.mFormatFlags & kSonorelFormatFlagIsNonInterleaved) || f.mChannelsPerFrame == 1;
    shape.channels = f.mChannelsPerFrame;
    // In a non-interleaved stream the sizes describe one channel's buffer: 16-bit stereo must
    // state 2 bytes a frame there and 4 when interleaved. Padded samples, such as 24 bits in 4
    // bytes, fail the comparison below.
    const UInt32 frameBytes = (f.mFormatFlags & kSonorelFormatFlagIsNonInterleaved)
                                  ? shape.bytesPerSample
                                  : shape.bytesPerSample * f.mChannelsPerFrame;
    return f.mBytesPerFrame == frameBytes && f.mBytesPerPacket == frameBytes;
}

// Answers null for a sample size outside the switch, including the 0 of a default PCMShape.
PCMToFloatKernel PCMToFloatKernelFor(const PCMShape& s) {
    const bool be = s.bigEndian;
    switch (s.bytesPerSample) {
        case 1:
            // Byte order means nothing for single bytes, so one instantiation of each type serves
            // both.
            return s.isSigned ? Convert<Kind::kSigned8, true> : Convert<Kind::kUnsigned8, true>;
        case 2:
            return be ? Convert<Kind::kSigned16, true> : Convert<Kind::kSigned16, false>;
        case 3:
            return be ? Convert<Kind::kSigned24, true> : Convert<Kind::kSigned24, false>;
        case 4:
            if (s.isFloat) return be ? Convert<Kind::kFloat32, true> : Convert<Kind::kFloat32, false>;
            return be ? Convert<Kind::kSigned32, true> : Convert<Kind::kSigned32, false>;
        case 8:
            return be ? Convert<Kind::kFloat64, true> : Convert<Kind::kFloat64, false>;
        default:
            return nullptr;
    }
}

PCMStereoToPlanarKernel PCMStereoToPlanarKernelFor(const PCMShape& s) {
    if (s.isFloat || s.bytesPerSample != 2 || s.channels != 2 || !s.interleaved) return nullptr;
#if defined(__x86_64__)
    // The AVX2 kernel is compiled for that instruction set by its own attribute, so it may be
    // chosen only once the running processor reports it.
    if (VYProcessorFeatures() & kVYProcessorAVX2)
        return s.bigEndian ? Stereo16ToPlanarAVX2<true> : Stereo16ToPlanarAVX2<false>;
#endif
    return s.bigEndian ? Stereo16ToPlanar<true> : Stereo16ToPlanar<false>;
}
