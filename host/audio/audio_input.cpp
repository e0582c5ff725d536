// The inputs of the virtual audio devices: tone, impulse train, silence and WAVE file (see audio_input.h).
#include "host/audio/audio_input.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// Upper bound on channels for every input. The factory functions, ParseWave and the text parser
// each check it, so the input classes can use their channel count unchecked.
constexpr UInt32 kMaxInputChannels = 64;
constexpr Float64 kTwoPi = 6.283185307179586476925286766559;

// Sine generator with one frequency, amplitude and phase per channel. Output is interleaved, so
// sample c of frame i lands at out[i * n + c].
class ToneInput : public VYAudioInput {
  public:
    ToneInput(Float64 rate, std::vector<VYToneChannel> channels) : rate_(rate), channels_(std::move(channels)) {}
    UInt32 Channels() const override { return static_cast<UInt32>(channels_.size()); }
    void Read(float* out, UInt32 frames) override {
        const size_t n = channels_.size();
        // next_ is a member and runs on across calls, so consecutive blocks join without a jump in
        // phase.
        for (UInt32 i = 0; i < frames; ++i, ++next_) {
            const Float64 t = static_cast<Float64>(next_);
            for (size_t c = 0; c < n; ++c) {
                const VYToneChannel& ch = channels_[c];
                // The angle comes from the absolute frame index instead of a running sum, so
                // rounding errors do not pile up and the signal does not depend on block sizes.
                // With phase 0, 12000 Hz at rate 48000 gives 0, A, 0, -A, and so on.
                out[i * n + c] = static_cast<float>(ch.amplitude * std::sin(kTwoPi * ch.frequency * t / rate_ + ch.phase));
            }
        }
    }

  private:
    Float64 rate_;
    std::vector<VYToneChannel> channels_;
    UInt64 next_ = 0;  // the index of the next frame
};

class ImpulseInput : public VYAudioInput {
  public:
    ImpulseInput(UInt32 period, UInt32 channels) : period_(period), channels_(channels) {}
    UInt32 Channels() const override { return channels_; }
    void Read(float* out, UInt32 frames) override {
        for (UInt32 i = 0; i < frames; ++i, ++next_) {
            // Frame 0 is an impulse, then one follows every period_ frames: period 3 hits frames
            // 0, 3, 6. A zero period would divide by zero here; VYMakeImpulseInput refuses it.
            const float v = next_ % period_ == 0 ? 1.0f : 0.0f;
            for (UInt32 c = 0; c < channels_; ++c)
                out[static_cast<size_t>(i) * channels_ + c] = v;
        }
    }

  private:
    UInt32 period_;
    UInt32 channels_;
    UInt64 next_ = 0;
};

class SilenceInput : public VYAudioInput {
  public:
    explicit SilenceInput(UInt32 channels) : channels_(channels) {}
    UInt32 Channels() const override { return channels_; }
    void Read(float* out, UInt32 frames) override { std::fill_n(out, static_cast<size_t>(frames) * channels_, 0.0f); }

  private:
    UInt32 channels_;
};

// Assembles the value byte by byte, so the result does not depend on host byte order or on the
// alignment of p. Bytes 44 AC give 0xAC44, which is 44100.
UInt32 Le16(const unsigned char* p) {
    return static_cast<UInt32>(p[0]) | static_cast<UInt32>(p[1]) << 8;
}
UInt32 Le32(const unsigned char* p) {
    return Le16(p) | Le16(p + 2) << 16;
}

constexpr UInt32 kTagPCM = 1;
constexpr UInt32 kTagFloat = 3;
// Marks a format chunk whose real encoding stands in the sub-format field; ParseWave replaces it
// with that tag before it judges the encoding.
constexpr UInt32 kTagExtensible = 0xFFFE;

// Where the samples are and how they are stored: what the chunk walk found.
struct WaveLayout {
    VYWaveFileShape shape;
    // Bytes in one frame, all channels together. WaveInput multiplies frame numbers by it to get
    // byte offsets.
    UInt32 blockAlign = 0;
    // ParseWave reads 0 as "no data chunk found", while for a raw file 0 is the true start of the
    // samples.
    UInt64 dataOffset = 0;
    UInt64 dataBytes = 0;  // whole frames only
};

// Reads the byte range [offset, offset + size) of the source; false when it is not all there.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    virtual UInt64 Size() const = 0;
    virtual bool ReadAt(UInt64 offset, void* dst, size_t size) = 0;
};

// Owns the open stream and closes it on destruction. It tracks the stream position so that
// sequential reads, the normal case for WaveInput, need no seek.
class FileSource : public ByteSource {
  public:
    // The stream must stand at offset 0, because position_ starts there; both functions that open
    // files rewind after measuring the size.
    FileSource(std::FILE* f, UInt64 size) : file_(f), size_(size) {}
    ~FileSource() override { std::fclose(file_); }
    UInt64 Size() const override { return size_; }
    bool ReadAt(UInt64 offset, void* dst, size_t size) override {
        // Compared in two steps because offset + size could wrap around; after the first test the
        // subtraction cannot go below zero.
        if (offset > size_ || size > size_ - offset) return false;
        if (offset != position_) {
            // fseek takes a long, which is 32 bits on some platforms. An offset beyond it fails
            // here instead of being cut to a wrong position.
            if (offset > static_cast<UInt64>(std::numeric_limits<long>::max())) return false;
            if (std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0) return false;
        }
        const size_t got = std::fread(dst, 1, size, file_);
        // Counts the bytes really read, so after a short read the next call still compares against
        // the true position.
        position_ = offset + got;
        return got == size;
    }

  private:
    std::FILE* file_;
    UInt64 size_;
    UInt64 position_ = 0;
};

class MemorySource : public ByteSource {
  public:
    explicit MemorySource(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {}
    UInt64 Size() const override { return bytes_.size(); }
    bool ReadAt(UInt64 offset, void* dst, size_t size) override {
        if (offset > bytes_.size() || size > bytes_.size() - offset) return false;
        // The data pointer of an empty vector may be null, which memcpy must not be given even for
        // zero bytes.
        if (size) std::memcpy(dst, bytes_.data() + offset, size);
        return true;
    }

  private:
    std::vector<unsigned char> bytes_;
};

// Walks the RIFF chunks: 'fmt ' before 'data', each chunk inside the file, odd sizes padded.
VYStatus ParseWave(ByteSource& src, WaveLayout* out) {
    const UInt64 fileSize = src.Size();
    unsigned char head[12];
    if (!src.ReadAt(0, head, sizeof head)) return kErrFormatUnsupported;
    if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) return kErrFormatUnsupported;
    // The RIFF size bounds the chunks when it is inside the file; a writer that never completed it (0 or
    // past the end) leaves the file's size as the bound.
    UInt64 end = fileSize;
    const UInt64 riffEnd = static_cast<UInt64>(Le32(head + 4)) + 8;
    // The size field excludes the first 8 bytes of the file. A field of 0 gives riffEnd 8, below
    // the 12 header bytes, and is ignored, as is one that reaches past the file.
    if (riffEnd >= 12 && riffEnd < end) end = riffEnd;
    UInt64 pos = 12;
    bool haveFormat = false;
    UInt32 tag = 0;
    WaveLayout w;
    // The padding of an odd last chunk can put pos one past end. The first test catches that
    // before the unsigned end - pos could wrap to a huge value.
    while (pos <= end && end - pos >= 8) {
        unsigned char ch[8];
        if (!src.ReadAt(pos, ch, sizeof ch)) return kErrFormatUnsupported;
        const UInt64 size = Le32(ch + 4);
        const UInt64 body = pos + 8;
        if (std::memcmp(ch, "fmt ", 4) == 0) {
            // 16 bytes cover the fields read below, and 64 is the size of the buffer f, so the
            // upper limit must not grow without it.
            if (size < 16 || size > end - body || size > 64) return kErrFormatUnsupported;
            unsigned char f[64];
            if (!src.ReadAt(body, f, static_cast<size_t>(size))) return kErrFormatUnsupported;
            tag = Le16(f);
            w.shape.channels = Le16(f + 2);
            w.shape.sampleRate = Le32(f + 4);
            w.blockAlign = Le16(f + 12);
            w.shape.bitsPerSample = Le16(f + 14);
            if (tag == kTagExtensible) {
                // The sub-format GUID occupies bytes 24 to 39 of the chunk.
                if (size < 40) return kErrFormatUnsupported;
                // The sub-format GUID starts with the plain tag.
                tag = Le16(f + 24);
            }
            haveFormat = true;
        } else if (std::memcmp(ch, "data", 4) == 0) {
            // The walk stops at the data chunk, so a format chunk behind it would not be seen.
            if (!haveFormat) return kErrFormatUnsupported;
            w.dataOffset = body;
            // A data chunk longer than the file (a capture cut short) holds what the file holds.
            w.dataBytes = std::min<UInt64>(size, end - body);
            break;
        }
        // Odd chunks are padded to an even size.
        const UInt64 next = body + size + (size & 1);
        // Only the data chunk may run past the end; any other chunk that does makes the file
        // invalid.
        if (size > end - body) return kErrFormatUnsupported;
        pos = next;
    }
    // A data body starts at offset 20 or later, so 0 can only mean that no data chunk was met.
    if (!haveFormat || w.dataOffset == 0) return kErrFormatUnsupported;
    const UInt32 bits = w.shape.bitsPerSample;
    const bool known = (tag == kTagPCM && (bits == 8 || bits == 16 || bits == 24 || bits == 32)) ||
                       (tag == kTagFloat && (bits == 32 || bits == 64));
    // A status of its own separates a well-formed file in an encoding Convert cannot handle from a
    // broken one.
    if (!known) return kVYAudioInputUnknownFormat;
    if (w.shape.channels == 0 || w.shape.channels > kMaxInputChannels || w.shape.sampleRate == 0)
        return kErrFormatUnsupported;
    // Samples must be packed without filler, as Convert steps by bits / 8. Stereo 24-bit needs 6
    // here; a file that says 8 is refused. The check also proves blockAlign nonzero for the
    // division below.
    if (w.blockAlign != w.shape.channels * (bits / 8)) return kErrFormatUnsupported;
    w.shape.isFloat = tag == kTagFloat;
    // Rounds down to whole frames: 1003 bytes at 4 bytes per frame give 250 frames, and the last 3
    // bytes are dropped.
    w.shape.frames = w.dataBytes / w.blockAlign;
    w.dataBytes = w.shape.frames * w.blockAlign;
    *out = w;
    return kErrNone;
}

// Plays stored samples once from the start, then silence. It serves WAVE and raw files alike,
// since all it needs is a byte source and a layout whose encoding Convert knows.
class WaveInput : public VYAudioInput {
  public:
    WaveInput(std::unique_ptr<ByteSource> src, const WaveLayout& layout) : src_(std::move(src)), layout_(layout) {}
    UInt32 Channels() const override { return layout_.shape.channels; }
    bool Ended() const override { return ended_; }
    void Read(float* out, UInt32 frames) override {
        const UInt32 channels = layout_.shape.channels;
        const UInt32 block = layout_.blockAlign;
        UInt32 done = 0;
        while (done < frames && !ended_) {
            const UInt64 left = layout_.shape.frames - nextFrame_;
            // The end is noticed only when a frame past the last is asked for. Reading all 480
            // frames of a 480-frame file leaves Ended() false; the next Read returns silence and
            // sets it.
            if (left == 0) {
                ended_ = true;
                break;
            }
            // Caps the byte buffer at 4096 frames however large the request: 10000 frames are read
            // as 4096, 4096 and 1808.
            const UInt32 n = static_cast<UInt32>(std::min<UInt64>({left, frames - done, kChunkFrames}));
            bytes_.resize(static_cast<size_t>(n) * block);
            if (!src_->ReadAt(layout_.dataOffset + nextFrame_ * block, bytes_.data(), bytes_.size())) {
                ended_ = true;  // the file shrank under us: what is gone is silence
                break;
            }
            Convert(bytes_.data(), out + static_cast<size_t>(done) * channels, static_cast<size_t>(n) * channels);
            nextFrame_ += n;
            done += n;
        }
        // Whatever was not filled becomes silence, so the caller gets a fully written buffer even
        // after the end or a failed read.
        std::fill(out + static_cast<size_t>(done) * channels, out + static_cast<size_t>(frames) * channels, 0.0f);
    }

  private:
    static constexpr UInt64 kChunkFrames = 4096;

    // Turns little-endian samples into floats. Integers are scaled to the range -1 to 1; float
    // samples pass through without scaling or clipping.
    void Convert(const unsigned char* p, float* out, size_t samples) const {
        const UInt32 bits = layout_.shape.bitsPerSample;
        if (layout_.shape.isFloat) {
            for (size_t i = 0; i < samples; ++i) {
                if (bits == 32) {
                    const UInt32 v = Le32(p + 4 * i);
                    float f;
                    // Copying the bits reinterprets them as a float without breaking the aliasing
                    // rules, which a pointer cast would.
                    std::memcpy(&f, &v, sizeof f);
                    out[i] = f;
                } else {
                    const UInt64 v = Le32(p + 8 * i) | static_cast<UInt64>(Le32(p + 8 * i + 4)) << 32;
                    Float64 f;
                    std::memcpy(&f, &v, sizeof f);
                    out[i] = static_cast<float>(f);
                }
            }
            return;
        }
        for (size_t i = 0; i < samples; ++i) {
            Float64 v;
            switch (bits) {
                case 8:
                    // 8-bit WAVE samples are unsigned with silence at 128: 0 becomes -1, 128
                    // becomes 0 and 255 about 0.992.
                    v = (static_cast<Float64>(p[i]) - 128.0) / 128.0;
                    break;
                case 16:
                    v = static_cast<Float64>(static_cast<SInt16>(Le16(p + 2 * i))) / 32768.0;
                    break;
                case 24: {
                    const UInt32 u = static_cast<UInt32>(p[3 * i]) | static_cast<UInt32>(p[3 * i + 1]) << 8 |
                                     static_cast<UInt32>(p[3 * i + 2]) << 16;
                    // Moves the 24-bit sign into bit 31, then shifts back down to spread it. Bytes
                    // FF FF FF give 0x00FFFFFF, then 0xFFFFFF00, then -1.
                    v = static_cast<Float64>(static_cast<SInt32>(u << 8) >> 8) / 8388608.0;
                    break;
                }
                // Only 32 bits is left here, since ParseWave and the raw format table admit no
                // other integer width.
                default:
                    v = static_cast<Float64>(static_cast<SInt32>(Le32(p + 4 * i))) / 2147483648.0;
                    break;
            }
            out[i] = static_cast<float>(v);
        }
    }

    std::unique_ptr<ByteSource> src_;
    WaveLayout layout_;
    UInt64 nextFrame_ = 0;
    bool ended_ = false;
    std::vector<unsigned char> bytes_;
};

VYStatus OpenWave(std::unique_ptr<ByteSource> src, VYAudioInputRef* out, VYWaveFileShape* shape) {
    WaveLayout layout;
    const VYStatus err = ParseWave(*src, &layout);
    // On failure src is destroyed on return, which closes the file; *out is left as the caller
    // reset it.
    if (err != kErrNone) return err;
    if (shape) *shape = layout.shape;
    *out = std::make_shared<WaveInput>(std::move(src), layout);
    return kErrNone;
}

// Reads "N@RATE/CHANNELS" style numbers: a positive number of the whole text.
bool ParseNumber(const std::string& text, Float64* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    const Float64 v = std::strtod(text.c_str(), &end);
    // The whole text must be consumed, so "48000x" fails. strtod accepts signs and zero, so each
    // caller applies its own range check.
    if (end != text.c_str() + text.size() || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

// "@RATE/CHANNELS" at the end of `text`: splits it off.
bool ParseRateChannels(const std::string& text, std::string* head, Float64* rate, UInt32* channels) {
    const size_t at = text.rfind('@');
    if (at == std::string::npos) return false;
    const size_t slash = text.find('/', at);
    if (slash == std::string::npos) return false;
    Float64 r = 0, c = 0;
    if (!ParseNumber(text.substr(at + 1, slash - at - 1), &r) || !ParseNumber(text.substr(slash + 1), &c)) return false;
    // The range is checked before the cast below, because converting an out-of-range double to an
    // integer is undefined. A fractional count such as 2.5 is refused.
    if (!(r > 0) || r > 1e7 || c < 1 || c > kMaxInputChannels || c != std::floor(c)) return false;
    *head = text.substr(0, at);
    *rate = r;
    *channels = static_cast<UInt32>(c);
    return true;
}

}  // namespace

VYAudioInputRef VYMakeToneInput(Float64 rate, const std::vector<VYToneChannel>& channels) {
    // Written as !(rate > 0) so that NaN is refused too.
    if (!(rate > 0) || channels.empty() || channels.size() > kMaxInputChannels) return nullptr;
    return std::make_shared<ToneInput>(rate, channels);
}

VYAudioInputRef VYMakeImpulseInput(UInt32 period, UInt32 channels) {
    if (period == 0 || channels == 0 || channels > kMaxInputChannels) return nullptr;
    return std::make_shared<ImpulseInput>(period, channels);
}

VYAudioInputRef VYMakeSilenceInput(UInt32 channels) {
    if (channels == 0 || channels > kMaxInputChannels) return nullptr;
    return std::make_shared<SilenceInput>(channels);
}

VYStatus VYOpenWaveFileInput(const std::string& path, VYAudioInputRef* out, VYWaveFileShape* shape) {
    if (out == nullptr) return kErrParam;
    // Emptied first, so every later failure leaves the caller with no input instead of an old one.
    out->reset();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return kErrFileNotFound;
    if (std::fseek(f, 0, SEEK_END) != 0) {
        std::fclose(f);
        return kErrIO;
    }
    const long size = std::ftell(f);
    if (size < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        return kErrIO;
    }
    // From here the FileSource owns the stream; the error paths above had to close it themselves.
    return OpenWave(std::make_unique<FileSource>(f, static_cast<UInt64>(size)), out, shape);
}

VYStatus VYOpenRawFileInput(const std::string& path, const std::string& format, UInt32 channels,
                            VYAudioInputRef* out) {
    if (out == nullptr) return kErrParam;
    out->reset();
    struct Named {
        const char* name;
        UInt32 bits;
        bool isFloat;
    };
    static const Named kFormats[] = {{"u8", 8, false},     {"s16le", 16, false}, {"s24le", 24, false},
                                     {"s32le", 32, false}, {"f32le", 32, true},  {"f64le", 64, true}};
    const Named* found = nullptr;
    for (const Named& n : kFormats)
        if (format == n.name) found = &n;
    if (!found) return kVYAudioInputUnknownFormat;
    if (channels == 0 || channels > kMaxInputChannels) return kErrParam;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return kErrFileNotFound;
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    if (size < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        return kErrIO;
    }
    WaveLayout w;
    w.shape.channels = channels;
    w.shape.bitsPerSample = found->bits;
    w.shape.isFloat = found->isFloat;
    // A raw file has no header, so the layout is built from the arguments. sampleRate is not
    // filled in; the reading code does not use it.
    w.blockAlign = channels * (found->bits / 8);
    // 10 bytes of stereo s16le, 4 bytes per frame, give 2 frames; the odd 2 bytes are ignored.
    w.shape.frames = static_cast<UInt64>(size) / w.blockAlign;
    w.dataBytes = w.shape.frames * w.blockAlign;
    *out = std::make_shared<WaveInput>(std::make_unique<FileSource>(f, static_cast<UInt64>(size)), w);
    return kErrNone;
}

VYStatus VYOpenWaveBytesInput(std::vector<unsigned char> bytes, VYAudioInputRef* out, VYWaveFileShape* shape) {
    if (out == nullptr) return kErrParam;
    out->reset();
    return OpenWave(std::make_unique<MemorySource>(std::move(bytes)), out, shape);
}

// Builds an input from a one-line description, chosen by its prefix. *out is emptied at once,
// while *rate is written only on success.
VYStatus VYMakeAudioInputFromText(const std::string& text, VYAudioInputRef* out, Float64* rate) {
    if (out == nullptr || rate == nullptr) return kErrParam;
    out->reset();
    if (text.rfind("raw:", 0) == 0) {
        // raw:PATH,FORMAT,CHANNELS@RATE
        const size_t at = text.rfind('@');
        const size_t second = at == std::string::npos ? std::string::npos : text.rfind(',', at);
        const size_t first = second == std::string::npos || second == 0 ? std::string::npos : text.rfind(',', second - 1);
        if (first == std::string::npos || first < 4) return kErrParam;
        Float64 channels = 0, r = 0;
        if (!ParseNumber(text.substr(second + 1, at - second - 1), &channels) || !ParseNumber(text.substr(at + 1), &r) ||
            channels < 1 || channels > kMaxInputChannels || channels != std::floor(channels) || !(r > 0) || r > 1e7)
            return kErrParam;
        const VYStatus err = VYOpenRawFileInput(text.substr(4, first - 4), text.substr(first + 1, second - first - 1),
                                                static_cast<UInt32>(channels), out);
        if (err == kErrNone) *rate = r;
        return err;
    }
    // Everything after the prefix is the path, and the rate comes from the file's header, so no
    // "@RATE/CHANNELS" is split off.
    if (text.rfind("file:", 0) == 0) {
        VYWaveFileShape shape;
        const VYStatus err = VYOpenWaveFileInput(text.substr(5), out, &shape);
        if (err == kErrNone) *rate = shape.sampleRate;
        return err;
    }
    std::string head;
    Float64 r = 0;
    UInt32 channels = 0;
    if (!ParseRateChannels(text, &head, &r, &channels)) return kErrParam;
    VYAudioInputRef input;
    if (head.rfind("tone:", 0) == 0) {
        std::vector<VYToneChannel> tones;
        std::string list = head.substr(5);
        size_t start = 0;
        for (;;) {
            const size_t comma = list.find(',', start);
            Float64 f = 0;
            // An empty entry, as in "440,,880" or after a trailing comma, fails in ParseNumber.
            // Frequencies run from 0 to half the rate, 24000 at 48000.
            if (!ParseNumber(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start), &f) ||
                !(f >= 0) || f > r / 2)
                return kErrParam;
            VYToneChannel ch;
            ch.frequency = f;
            tones.push_back(ch);
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        if (tones.size() > channels) return kErrParam;
        // The last tone fills the remaining channels: "tone:440,880@48000/4" plays 440, 880, 880,
        // 880. The loop above stored at least one tone, so back() is valid.
        while (tones.size() < channels)
            tones.push_back(tones.back());
        input = VYMakeToneInput(r, tones);
    } else if (head.rfind("impulse:", 0) == 0) {
        Float64 period = 0;
        if (!ParseNumber(head.substr(8), &period) || period < 1 || period > 0xFFFFFFFFu || period != std::floor(period))
            return kErrParam;
        input = VYMakeImpulseInput(static_cast<UInt32>(period), channels);
    } else if (head == "silence") {
        input = VYMakeSilenceInput(channels);
    }
    // Null when the kind is not known or a factory refused its arguments.
    if (!input) return kErrParam;
    *out = std::move(input);
    *rate = r;
    return kErrNone;
}
