// The frame of the host's audio decoders ('adec' components): property calls,
// initialization against the engine's canonical float format, the queue of appended
// packets and the hand-out of decoded frames. A decoder derives from it and decodes
// one packet at a time into planar float; one with packets of a fixed shape may also
// decode whole packets straight into the caller's buffers.
#pragma once

#include <cstdint>
#include <vector>

#include "host/components/component_base.h"
#include "host/core/audio_format.h"
#include "host/interfaces/sound_glue.h"

class AudioDecoderBase : public ComponentBase {
  public:
    using ComponentBase::ComponentBase;

    static VYStatus ComponentEntryDispatch(ComponentParameters* params, AudioDecoderBase* self);

    VYStatus GetPropertyInfo(UInt32 id, UInt32* outSize, Boolean* outWritable);
    VYStatus GetProperty(UInt32 id, UInt32* ioSize, void* value);
    VYStatus SetProperty(UInt32 id, UInt32 size, const void* value);
    VYStatus Initialize(const AudioStreamBasicDescription* input,
                               const AudioStreamBasicDescription* output, const void* cookie,
                               UInt32 cookieSize);
    VYStatus Uninitialize();
    VYStatus AppendInputData(const void* data, UInt32* ioBytes, UInt32* ioPackets,
                                    const SonorelStreamPacketDescription* descriptions);
    VYStatus ProduceOutputPackets(AudioBufferList* output, UInt32* ioFrames, UInt32* outStatus);
    VYStatus Reset();

  protected:
    // Checks the input format and the configuration and gets ready to decode.
    virtual VYStatus Setup(const AudioStreamBasicDescription& input, const uint8_t* cookie,
                           size_t cookieSize) = 0;
    virtual void Teardown() {}
    // Forgets everything between packets (after a seek).
    virtual void ResetDecoder() {}
    // Decodes one packet, appending its frames to `out` (one vector per channel).
    virtual VYStatus DecodePacket(const uint8_t* data, size_t size, std::vector<std::vector<float>>& out) = 0;
    // After the last packet: appends what the decoder still holds.
    virtual VYStatus Drain(std::vector<std::vector<float>>& /*out*/) { return kErrNone; }
    // Frames per packet when every packet has the same shape (and may be decoded
    // straight into the caller's buffers with DecodeWhole), else 0.
    virtual UInt32 WholePacketFrames() const { return 0; }
    // Decodes `packets` packets of the fixed size starting at `data` into the planes,
    // each `WholePacketFrames()` frames.
    virtual VYStatus DecodeWhole(const uint8_t* /*data*/, UInt32 /*packets*/, float* const* /*planes*/) {
        return kErrUnimplemented;
    }
    virtual SonorelConverterPrimeInfo PrimeInfo() const { return {0, 0}; }

    const AudioStreamBasicDescription& InputFormat() const { return input_; }
    UInt32 Channels() const { return input_.mChannelsPerFrame; }

  private:
    struct QueuedPacket {
        size_t offset;
        UInt32 size;
    };
    size_t QueuedBytes() const { return bytes_.size() - bytesRead_; }
    void ClearQueues();

    bool initialized_ = false;
    bool inputEnded_ = false;
    bool drained_ = false;
    UInt32 ac3PassThrough_ = 0;
    AudioStreamBasicDescription input_{};
    AudioStreamBasicDescription output_{};
    std::vector<uint8_t> bytes_;  // appended packets, front first
    size_t bytesRead_ = 0;
    std::vector<QueuedPacket> packets_;
    size_t packetsRead_ = 0;
    std::vector<std::vector<float>> decoded_;  // frames decoded but not yet handed out
    size_t decodedRead_ = 0;
};
