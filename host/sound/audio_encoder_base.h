// The frame of the host's audio encoders ('aenc' components): property calls,
// initialization from the engine's canonical float format (interleaved, at the output's
// rate and channel count), the queue of appended frames and the hand-out of whole
// packets. An encoder derives from it and is handed one packet's frames at a time; it
// emits the packets they make, at once or later (an encoder with a delay), and the rest
// when the input ends.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "host/components/component_base.h"
#include "host/core/audio_format.h"
#include "host/interfaces/sound_glue.h"

class AudioEncoderBase : public ComponentBase {
  public:
    using ComponentBase::ComponentBase;

    static VYStatus ComponentEntryDispatch(ComponentParameters* params, AudioEncoderBase* self);

    VYStatus GetPropertyInfo(UInt32 id, UInt32* outSize, Boolean* outWritable);
    VYStatus GetProperty(UInt32 id, UInt32* ioSize, void* value);
    VYStatus SetProperty(UInt32 id, UInt32 size, const void* value);
    VYStatus Initialize(const AudioStreamBasicDescription* input,
                               const AudioStreamBasicDescription* output, const void* cookie,
                               UInt32 cookieSize);
    VYStatus Uninitialize();
    VYStatus AppendInputData(const void* data, UInt32* ioBytes, UInt32* ioPackets,
                                    const SonorelStreamPacketDescription* descriptions);
    VYStatus ProduceEncodedPackets(void* output, UInt32* ioBytes, UInt32* ioPackets,
                                          SonorelStreamPacketDescription* descriptions, UInt32* outStatus);
    VYStatus Reset();

  protected:
    // Checks the output format (its rate and channel count among them: 'fmt?' when the
    // format cannot carry them) and gets ready to code.
    virtual VYStatus Setup(const AudioStreamBasicDescription& output) = 0;
    virtual void ResetEncoder() {}
    virtual UInt32 FramesPerPacket() const = 0;
    virtual UInt32 MaximumPacketBytes() const = 0;
    // Packets of varying size (described one by one).
    virtual bool VariablePackets() const { return false; }
    virtual SonorelConverterPrimeInfo PrimeInfo() const { return {0, 0}; }
    // The configuration a decoder of the stream needs.
    virtual std::vector<uint8_t> Cookie() const { return {}; }
    // Bits per second: 0 for a format that has no choice (the property is then refused).
    virtual UInt32 BitRate() const { return 0; }
    virtual VYStatus SetBitRate(UInt32) { return kSonorelCodecUnknownPropertyError; }
    // After a new quality ('cdqu', Quality()): an encoder it steers takes it up.
    virtual VYStatus QualityChanged() { return kErrNone; }
    // The rates it codes (empty: any).
    virtual std::vector<SonorelValueRange> SampleRates() const { return {}; }
    // Codes `count` interleaved frames (FramesPerPacket, or fewer for the last packet of the
    // stream), emitting what packets come of them.
    virtual VYStatus Encode(const float* frames, UInt32 count) = 0;
    // After the last frames: emits what the encoder still holds.
    virtual VYStatus Finish() { return kErrNone; }
    // An encoder of fixed-size packets that it makes at once may code whole packets straight into
    // the caller's bytes: `packets` packets of FramesPerPacket frames each, MaximumPacketBytes
    // apart. False when it does not.
    virtual bool EncodeWhole(const float* /*frames*/, UInt32 /*packets*/, uint8_t* /*out*/) { return false; }

    // A packet of `frames` frames (0: FramesPerPacket) for the hand-out.
    void Emit(const uint8_t* bytes, UInt32 size, UInt32 frames = 0);

    const AudioStreamBasicDescription& OutputFormat() const { return output_; }
    UInt32 Channels() const { return output_.mChannelsPerFrame; }
    UInt32 Quality() const { return quality_; }
    bool Initialized() const { return initialized_; }

  private:
    struct Packet {
        std::vector<uint8_t> bytes;
        UInt32 frames;
    };
    bool initialized_ = false;
    bool inputEnded_ = false;
    bool finished_ = false;
    std::deque<Packet> packets_;  // emitted, not yet handed out
    UInt32 quality_ = 0x40;
    AudioStreamBasicDescription output_{};
    std::vector<float> frames_;  // appended frames not yet coded, interleaved
    size_t framesRead_ = 0;      // in frames
};
