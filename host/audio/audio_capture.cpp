// Capture sinks (see audio_capture.h).
#include "host/audio/audio_capture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "host/core/endian.h"
#include "host/core/processor.h"

// ---- Memory ----------------------------------------------------------------------

void MemoryCaptureSink::Write(const float* interleaved, UInt32 frames, UInt32 channels, Float64 sampleRate) {
    std::lock_guard<std::mutex> hold(lock_);
    ++writes_;
    if (channels_ == 0) {
        channels_ = channels;
        sampleRate_ = sampleRate;
    }
    if (channels != channels_) {
        dropped_ += frames;  // a second shape cannot share one interleaved run
        return;
    }
    const size_t have = samples_.size() / channels_;
    const size_t take = std::min<size_t>(frames, maxFrames_ > have ? maxFrames_ - have : 0);
    samples_.insert(samples_.end(), interleaved, interleaved + take * channels_);
    dropped_ += frames - take;
}

std::vector<float> MemoryCaptureSink::Samples() const {
    std::lock_guard<std::mutex> hold(lock_);
    return samples_;
}
UInt32 MemoryCaptureSink::Channels() const {
    std::lock_guard<std::mutex> hold(lock_);
    return channels_;
}
Float64 MemoryCaptureSink::SampleRate() const {
    std::lock_guard<std::mutex> hold(lock_);
    return sampleRate_;
}
size_t MemoryCaptureSink::Frames() const {
    std::lock_guard<std::mutex> hold(lock_);
    return channels_ ? samples_.size() / channels_ : 0;
}
size_t MemoryCaptureSink::DroppedFrames() const {
    std::lock_guard<std::mutex> hold(lock_);
    return dropped_;
}
size_t MemoryCaptureSink::Writes() const {
    std::lock_guard<std::mutex> hold(lock_);
    return writes_;
}
void MemoryCaptureSink::Clear() {
    std::lock_guard<std::mutex> hold(lock_);
    samples_.clear();
    channels_ = 0;
    sampleRate_ = 0;
    dropped_ = 0;
    writes_ = 0;
}

// ---- WAVE file -------------------------------------------------------------------

namespace {

constexpr UInt16 kWaveFormatPCM = 1;
constexpr UInt16 kWaveFormatFloat = 3;
// RIFF header (12) + 'fmt ' chunk (8 + 18) + 'fact' chunk (8 + 4) + 'data' header (8);
// PCM files leave 'fact' out and use the 16-byte 'fmt ' body.
constexpr size_t kFloatHeaderBytes = 12 + 26 + 12 + 8;
constexpr size_t kPCMHeaderBytes = 12 + 24 + 8;
// RIFF sizes are 32-bit: the data stops growing before they would wrap.
constexpr UInt64 kMaxDataBytes = 0xFFFFFFFFull - kFloatHeaderBytes;
// The stored samples gathered for one write to the file (whole frames; it fits a core's cache).
constexpr size_t kPendingBytes = size_t{256} << 10;

SInt16 ToInt16(float x) {
    const float scaled = std::nearbyint(x * 32768.0f);
    if (!(scaled > -32768.0f)) return -32768;  // also NaN
    if (scaled > 32767.0f) return 32767;
    return static_cast<SInt16>(scaled);
}

#if defined(__x86_64__)
// Sixteen at a time, each lane as the SSE2 loop below works it; the pack works within 128-bit halves, so
// the quarters are put back in order before the store.
__attribute__((target("avx2"))) size_t StoreInt16SamplesAVX2(const float* in, size_t n, unsigned char* out) {
    const __m256 scale = _mm256_set1_ps(32768.0f), top = _mm256_set1_ps(32767.0f),
                 bottom = _mm256_set1_ps(-32768.0f);
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256 a =
            _mm256_max_ps(bottom, _mm256_min_ps(top, _mm256_mul_ps(_mm256_loadu_ps(in + i), scale)));
        const __m256 b =
            _mm256_max_ps(bottom, _mm256_min_ps(top, _mm256_mul_ps(_mm256_loadu_ps(in + i + 8), scale)));
        const __m256i packed = _mm256_packs_epi32(_mm256_cvtps_epi32(a), _mm256_cvtps_epi32(b));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i), _mm256_permute4x64_epi64(packed, 0xD8));
    }
    return i;
}
#endif

// `n` samples into 16-bit little-endian form, each as ToInt16 gives it.
void StoreInt16Samples(const float* in, size_t n, unsigned char* out) {
    size_t i = 0;
#if defined(__x86_64__)
    static const bool avx2 = (VYProcessorFeatures() & kVYProcessorAVX2) != 0;
    if (avx2) i = StoreInt16SamplesAVX2(in, n, out);
#endif
#if defined(__SSE2__)
    // Eight at a time: the clamps keep a NaN (the second operand is taken when either is one), which the
    // conversion turns into the lowest integer and the saturating pack into -32768; the conversion rounds
    // to nearest, ties to even, as nearbyint does in the default rounding mode. This unit is x86-only, where
    // a 16-bit lane stored is its little-endian form.
    const __m128 scale = _mm_set1_ps(32768.0f), top = _mm_set1_ps(32767.0f), bottom = _mm_set1_ps(-32768.0f);
    for (; i + 8 <= n; i += 8) {
        const __m128 a = _mm_max_ps(bottom, _mm_min_ps(top, _mm_mul_ps(_mm_loadu_ps(in + i), scale)));
        const __m128 b = _mm_max_ps(bottom, _mm_min_ps(top, _mm_mul_ps(_mm_loadu_ps(in + i + 4), scale)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i),
                         _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b)));
    }
#endif
    for (; i < n; ++i)
        StoreLE16(out + 2 * i, static_cast<UInt16>(ToInt16(in[i])));
}

}  // namespace

std::shared_ptr<WavCaptureSink> WavCaptureSink::Create(const std::string& path, Sample sample,
                                                       UInt32 channels, Float64 sampleRate, VYStatus* err) {
    VYStatus ignored;
    if (!err) err = &ignored;
    if (channels < 1 || channels > kSonorelDeviceMaxChannels || !(sampleRate >= 1) || sampleRate > 1e6) {
        *err = kErrParam;
        return nullptr;
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        *err = kErrIO;
        return nullptr;
    }
    return Make(file, true, sample, channels, sampleRate, err);
}

std::shared_ptr<WavCaptureSink> WavCaptureSink::CreateHeaderless(std::FILE* stream, Sample sample,
                                                                 UInt32 channels, Float64 sampleRate,
                                                                 VYStatus* err) {
    VYStatus ignored;
    if (!err) err = &ignored;
    if (!stream || channels < 1 || channels > kSonorelDeviceMaxChannels || !(sampleRate >= 1) ||
        sampleRate > 1e6) {
        *err = kErrParam;
        return nullptr;
    }
    return Make(stream, false, sample, channels, sampleRate, err);
}

std::shared_ptr<WavCaptureSink> WavCaptureSink::Make(std::FILE* file, bool header, Sample sample,
                                                     UInt32 channels, Float64 sampleRate, VYStatus* err) {
    std::shared_ptr<WavCaptureSink> sink(new WavCaptureSink(file, sample, channels, sampleRate));
    sink->header_ = header;
    // Samples are stored straight into a block of the sink's own and go to the file a block at a time,
    // past the stream's buffer (it has none): a long capture is a few hundred writes, and no byte is
    // copied twice on its way to the kernel.
    if (header) std::setvbuf(file, nullptr, _IONBF, 0);
    sink->pending_.reset(new (std::nothrow) unsigned char[kPendingBytes]);
    if (!sink->pending_) {
        *err = kErrMemFull;
        return nullptr;
    }
    std::lock_guard<std::mutex> hold(sink->lock_);
    *err = header ? sink->WriteHeader() : kErrNone;
    if (*err != kErrNone) return nullptr;
    return sink;
}

WavCaptureSink::WavCaptureSink(std::FILE* file, Sample sample, UInt32 channels, Float64 sampleRate)
    : file_(file), sample_(sample), channels_(channels), sampleRate_(sampleRate) {}

WavCaptureSink::~WavCaptureSink() {
    Finish();
}

VYStatus WavCaptureSink::WriteHeader() {
    const bool isFloat = sample_ == Sample::kFloat32;
    const UInt16 bytesPerSample = isFloat ? 4 : 2;
    const UInt32 rate = static_cast<UInt32>(std::lround(sampleRate_));
    const UInt32 blockAlign = bytesPerSample * channels_;
    const size_t headerBytes = isFloat ? kFloatHeaderBytes : kPCMHeaderBytes;
    unsigned char h[kFloatHeaderBytes] = {};
    unsigned char* p = h;
    std::memcpy(p, "RIFF", 4);
    StoreLE32(p + 4, static_cast<UInt32>(headerBytes - 8 + dataBytes_));
    std::memcpy(p + 8, "WAVE", 4);
    p += 12;
    std::memcpy(p, "fmt ", 4);
    StoreLE32(p + 4, isFloat ? 18 : 16);
    StoreLE16(p + 8, isFloat ? kWaveFormatFloat : kWaveFormatPCM);
    StoreLE16(p + 10, static_cast<UInt16>(channels_));
    StoreLE32(p + 12, rate);
    StoreLE32(p + 16, rate * blockAlign);
    StoreLE16(p + 20, static_cast<UInt16>(blockAlign));
    StoreLE16(p + 22, static_cast<UInt16>(bytesPerSample * 8));
    p += 24;
    if (isFloat) {
        StoreLE16(p, 0);  // no extension bytes
        p += 2;
        std::memcpy(p, "fact", 4);
        StoreLE32(p + 4, 4);
        StoreLE32(p + 8, static_cast<UInt32>(dataBytes_ / blockAlign));
        p += 12;
    }
    std::memcpy(p, "data", 4);
    StoreLE32(p + 4, static_cast<UInt32>(dataBytes_));
    if (std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(h, 1, headerBytes, file_) != headerBytes)
        return kErrIO;
    return std::fseek(file_, 0, SEEK_END) == 0 ? kErrNone : kErrIO;
}

UInt64 WavCaptureSink::MaxFrames(Sample sample, UInt32 channels) {
    const UInt64 frameBytes = UInt64{sample == Sample::kFloat32 ? 4u : 2u} * std::max<UInt32>(channels, 1);
    return kMaxDataBytes / frameBytes;
}

void WavCaptureSink::Write(const float* interleaved, UInt32 frames, UInt32 channels, Float64) {
    std::lock_guard<std::mutex> hold(lock_);
    if (!file_ || status_ != kErrNone || frames == 0) return;
    const size_t bytesPerSample = sample_ == Sample::kFloat32 ? 4 : 2;
    const size_t frameBytes = bytesPerSample * channels_;
    const UInt64 room = (kMaxDataBytes - dataBytes_) / frameBytes;
    if (frames > room) frames = static_cast<UInt32>(room);
    while (frames > 0) {
        size_t fit = (kPendingBytes - pendingUsed_) / frameBytes;
        if (fit == 0) {
            if (FlushPending() != kErrNone) return;
            fit = kPendingBytes / frameBytes;
        }
        const UInt32 n = static_cast<UInt32>(std::min<size_t>(frames, fit));
        unsigned char* out = pending_.get() + pendingUsed_;
        if (channels == channels_ && sample_ == Sample::kInt16) {
            StoreInt16Samples(interleaved, static_cast<size_t>(n) * channels, out);
        } else {
            for (UInt32 f = 0; f < n; ++f) {
                for (UInt32 c = 0; c < channels_; ++c) {
                    const float x = c < channels ? interleaved[static_cast<size_t>(f) * channels + c] : 0.0f;
                    if (sample_ == Sample::kFloat32) {
                        UInt32 bits;
                        std::memcpy(&bits, &x, sizeof bits);
                        StoreLE32(out, bits);
                    } else {
                        StoreLE16(out, static_cast<UInt16>(ToInt16(x)));
                    }
                    out += bytesPerSample;
                }
            }
        }
        pendingUsed_ += static_cast<size_t>(n) * frameBytes;
        dataBytes_ += static_cast<size_t>(n) * frameBytes;
        interleaved += static_cast<size_t>(n) * channels;
        frames -= n;
    }
}

VYStatus WavCaptureSink::FlushPending() {
    if (pendingUsed_ > 0 && std::fwrite(pending_.get(), 1, pendingUsed_, file_) != pendingUsed_)
        status_ = kErrIO;
    pendingUsed_ = 0;
    return status_;
}

VYStatus WavCaptureSink::Finish() {
    std::lock_guard<std::mutex> hold(lock_);
    if (!file_) return status_;
    if (status_ == kErrNone) FlushPending();
    if (!header_) {
        // The caller's stream stays open.
        if (std::fflush(file_) != 0 && status_ == kErrNone) status_ = kErrIO;
        file_ = nullptr;
        return status_;
    }
    if (status_ == kErrNone) status_ = WriteHeader();
    if (std::fclose(file_) != 0 && status_ == kErrNone) status_ = kErrIO;
    file_ = nullptr;
    return status_;
}
