// The bridge from the 'aenc' interface to the sound compressor ('scom') of the output format, for
// a format the host codes through a compressor component rather than an encoder of its own
// (PureVoice, 'Qclp'): the frames go to the compressor as 16-bit big-endian 'twos' records through
// the host's sound source, and what it hands out is cut into the packets its compression
// information names, each samplesPerPacket frames in bytesPerPacket bytes a channel. The
// configuration is the compressor's own description of its stream (its 'evaw' atoms), which a
// sound description keeps and the format's decompressor reads back. A rate or channel count the
// format does not carry is refused when the converter is made.
//
// A compressor that has coded what it was given asks its source again; the source then answers
// that no frames are waiting (a status of its own, never a failure's), so that the compressor
// keeps what it holds for the next call instead of taking the pause for the end of the sound.
// At the end the input is filled out with silence until the packets cover every frame given,
// then the end is handed on and what the compressor still holds comes out; the frames of silence
// coded are then the trailing frames of the priming information ('prim').
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "host/core/endian.h"
#include "host/interfaces/sound_component_glue.h"
#include "host/memory/memory.h"
#include "host/sound/audio_decoders.h"
#include "host/sound/audio_encoder_base.h"
#include "host/sound/audio_format_info.h"
#include "host/sound/compression_info.h"
#include "host/sound/sound_description.h"
#include "host/sound/sound_source.h"

namespace {

// The source's answer while no frames wait: positive, so no failure's status is ever taken for it.
constexpr VYStatus kNoFramesWaiting = 1;
// The packets of silence the end may add before the compressor's packets cover the input (its
// look-ahead holds some frames back); a compressor that makes none after them is broken.
constexpr UInt32 kMostFillPackets = 8;

int16_t To16(float x) {
    const float v = x * 32768.0f;
    if (!(v < 32767.0f)) return v != v ? 0 : 32767;
    if (v <= -32768.0f) return -32768;
    return static_cast<int16_t>(std::nearbyint(v));
}

UnsignedFixed SoundRate(double rate) {
    return static_cast<UnsignedFixed>(std::clamp(rate, 0.0, 65535.0) * 65536.0);
}

class SoundCompressorEncoder : public AudioEncoderBase {
  public:
    using AudioEncoderBase::AudioEncoderBase;
    ~SoundCompressorEncoder() override { Close(); }

  protected:
    VYStatus Setup(const AudioStreamBasicDescription& output) override {
        // What the format fixes (PureVoice: 8 kHz mono) it must be asked for.
        AudioStreamBasicDescription fixed{};
        fixed.mFormatID = output.mFormatID;
        if (FillOutBasicDescriptionFieldsCompletely(&fixed, nullptr, 0) == kErrNone &&
            ((fixed.mSampleRate > 0 && fixed.mSampleRate != output.mSampleRate) ||
             (fixed.mChannelsPerFrame && fixed.mChannelsPerFrame != output.mChannelsPerFrame)))
            return kSonorelCodecUnsupportedFormatError;
        if (output.mSampleRate > 65535 || output.mChannelsPerFrame > 0x7FFF) return kSonorelCodecUnsupportedFormatError;
        format_ = output.mFormatID;
        rate_ = output.mSampleRate;
        channels_ = output.mChannelsPerFrame;
        if (VYStatus err = Open()) return err;
        if ((output.mFramesPerPacket && output.mFramesPerPacket != framesPerPacket_) ||
            (output.mBytesPerPacket && output.mBytesPerPacket != packetBytes_)) {
            Close();
            return kSonorelCodecUnsupportedFormatError;
        }
        return kErrNone;
    }
    void ResetEncoder() override { Open(); }
    UInt32 FramesPerPacket() const override { return framesPerPacket_; }
    UInt32 MaximumPacketBytes() const override { return packetBytes_; }
    std::vector<SonorelValueRange> SampleRates() const override { return {{rate_, rate_}}; }
    std::vector<uint8_t> Cookie() const override { return atoms_; }
    // Once the end is coded: the silence it was filled out with.
    SonorelConverterPrimeInfo PrimeInfo() const override {
        const UInt64 made = packetsOut_ * framesPerPacket_;
        return {0, ended_ && made > framesIn_ ? static_cast<UInt32>(std::min<UInt64>(made - framesIn_, UINT32_MAX)) : 0};
    }

    VYStatus Encode(const float* frames, UInt32 count) override {
        if (!scom_) return kSonorelCodecStateError;
        Append(frames, count);
        framesIn_ += count;
        return Pump();
    }

    VYStatus Finish() override {
        if (!scom_) return kSonorelCodecStateError;
        const UInt64 wanted = (framesIn_ + framesPerPacket_ - 1) / framesPerPacket_;
        const std::vector<float> silence(static_cast<size_t>(framesPerPacket_) * channels_, 0.0f);
        for (UInt32 i = 0; packetsOut_ < wanted && i <= kMostFillPackets; ++i) {
            Append(silence.data(), framesPerPacket_);
            if (VYStatus err = Pump()) return err;
        }
        if (packetsOut_ < wanted) return kSonorelCodecBadDataError;
        // The end: the compressor hands out what it carries, filled out to whole packets.
        pending_.clear();
        ended_ = true;
        return Pump();
    }

  private:
    VYStatus Open() {
        Close();
        if (VYStatus err = OpenADefaultComponent(kSoundCompressorComponentType, format_, &scom_)) {
            scom_ = nullptr;
            return err == kErrMemFull ? err : kSonorelCodecUnsupportedFormatError;
        }
        VYSoundSourceProcs procs;
        procs.getData = [](void* self, ExtendedSoundComponentData* r) {
            return static_cast<SoundCompressorEncoder*>(self)->Give(r);
        };
        procs.refCon = this;
        ComponentInstance source = nullptr;
        VYStatus err = VYNewSoundSource(procs, &source);
        if (!err) err = SoundComponentSetSource(scom_, nullptr, source);  // the compressor closes it
        SoundComponentData want{};
        want.format = format_;
        want.numChannels = static_cast<SInt16>(channels_);
        want.sampleSize = 16;
        want.sampleRate = SoundRate(rate_);
        SoundComponentData* actual = nullptr;
        if (!err) err = SoundComponentSetOutput(scom_, &want, &actual);
        CompressionInfo info{};
        info.recordSize = sizeof info;
        info.format = format_;
        if (!err) err = SoundComponentGetInfo(scom_, nullptr, kSoundInfoCompressionInfo, &info);
        if (!err && (info.samplesPerPacket == 0 || info.bytesPerPacket == 0)) err = kSonorelCodecUnsupportedFormatError;
        Handle params = nullptr;
        if (!err && SoundComponentGetInfo(scom_, nullptr, kSoundInfoCompressionParams, &params) == kErrNone && params) {
            const auto* p = reinterpret_cast<const uint8_t*>(*params);
            atoms_.assign(p, p + GetHandleSize(params));
        }
        DisposeHandle(params);
        if (err) {
            Close();
            return err == kErrParam ? kSonorelCodecUnsupportedFormatError : err;
        }
        framesPerPacket_ = info.samplesPerPacket;
        packetBytes_ = static_cast<UInt32>(info.bytesPerPacket) * channels_;
        return kErrNone;
    }

    void Close() {
        CloseComponent(scom_);  // and the source it holds
        scom_ = nullptr;
        pending_.clear();
        given_.clear();
        framesIn_ = packetsOut_ = 0;
        ended_ = false;
    }

    void Append(const float* frames, UInt32 count) {
        const size_t samples = static_cast<size_t>(count) * channels_;
        const size_t at = pending_.size();
        pending_.resize(at + 2 * samples);
        for (size_t i = 0; i < samples; ++i)
            StoreBE16(&pending_[at + 2 * i], static_cast<UInt16>(To16(frames[i])));
    }

    // The compressor's next record: every frame waiting, which stays where it is until the
    // compressor asks again (it consumes the record in place).
    VYStatus Give(ExtendedSoundComponentData* r) {
        r->desc.format = kSoundFormatTwos;
        r->desc.numChannels = static_cast<SInt16>(channels_);
        r->desc.sampleSize = 16;
        r->desc.sampleRate = SoundRate(rate_);
        if (ended_) return kErrNone;  // sampleCount 0: the end
        if (pending_.empty()) return kNoFramesWaiting;
        given_.swap(pending_);
        pending_.clear();
        const size_t bytes = std::min<size_t>(given_.size(), 0x7FFFFFFF & ~size_t{1});
        r->desc.buffer = given_.data();
        r->desc.sampleCount = static_cast<SInt32>(bytes / (2 * channels_));
        r->bufferSize = static_cast<SInt32>(bytes);
        return kErrNone;
    }

    // Takes what the compressor hands out until it wants frames that are not there.
    VYStatus Pump() {
        for (;;) {
            SoundComponentData* out = nullptr;
            const VYStatus err = SoundComponentGetSourceData(scom_, &out);
            if (err == kNoFramesWaiting) return kErrNone;
            if (err) return err;
            if (!out || out->sampleCount <= 0 || !out->buffer) return kErrNone;
            if (out->format != format_) return kSonorelCodecBadDataError;
            const UInt32 packets = static_cast<UInt32>(out->sampleCount) / framesPerPacket_;
            for (UInt32 i = 0; i < packets; ++i)
                Emit(out->buffer + static_cast<size_t>(i) * packetBytes_, packetBytes_);
            packetsOut_ += packets;
            if (ended_ && packets == 0) return kErrNone;
        }
    }

    OSType format_ = 0;
    Float64 rate_ = 0;
    UInt32 channels_ = 1;
    ComponentInstance scom_ = nullptr;
    UInt32 framesPerPacket_ = 1;
    UInt32 packetBytes_ = 1;
    std::vector<uint8_t> atoms_;    // the compressor's 'evaw' answer
    std::vector<uint8_t> pending_;  // 'twos' frames not yet handed to the compressor
    std::vector<uint8_t> given_;    // the record the compressor is consuming
    UInt64 framesIn_ = 0;
    UInt64 packetsOut_ = 0;
    bool ended_ = false;
};

}  // namespace

VYStatus SoundCompressorEncoderEntry(ComponentParameters* params, void* storage) {
    return ComponentEntry<SoundCompressorEncoder>(params, storage);
}
