// The frame of the host's audio encoders ('aenc' components): property calls,
// initialization from the engine's canonical float format (interleaved, at the output's
// rate and channel count), the queue of appended frames and the hand-out of whole
// packets. An encoder derives from it and codes one packet of frames at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "host/components/component_base.h"
#include "host/core/audio_format.h"
#include "host/interfaces/sound_glue.h"

class AudioEncoderBase : public ComponentBase {
  public:
    using ComponentBase::ComponentBase;

    static ComponentResult ComponentEntryDispatch(ComponentParameters* params, AudioEncoderBase* self);

    ComponentResult GetPropertyInfo(UInt32 id, UInt32* outSize, Boolean* outWritable);
    ComponentResult GetProperty(UInt32 id, UInt32* ioSize, void* value);
    ComponentResult SetProperty(UInt32 id, UInt32 size, const void* value);
    ComponentResult Initialize(const AudioStreamBasicDescription* input,
                               const AudioStreamBasicDescription* output, const void* cookie,
                               UInt32 cookieSize);
    ComponentResult Uninitialize();
    ComponentResult AppendInputData(const void* data, UInt32* ioBytes, UInt32* ioPackets,
                                    const AudioStreamPacketDescription* descriptions);
    ComponentResult ProduceEncodedPackets(void* output, UInt32* ioBytes, UInt32* ioPackets,
                                          AudioStreamPacketDescription* descriptions, UInt32* outStatus);
    ComponentResult Reset();

  protected:
    // Checks the output format (its rate and channel count among them: 'fmt?' when the
    // format cannot carry them) and gets ready to code.
    virtual OSStatus Setup(const AudioStreamBasicDescription& output) = 0;
    virtual void ResetEncoder() {}
    virtual UInt32 FramesPerPacket() const = 0;
    virtual UInt32 MaximumPacketBytes() const = 0;
    // Codes `frames` interleaved frames (FramesPerPacket, or fewer for the last packet of
    // the stream, which the encoder fills out with silence) into `out`, MaximumPacketBytes
    // of room; sets the bytes written.
    virtual OSStatus EncodePacket(const float* frames, UInt32 count, uint8_t* out, UInt32& bytes) = 0;

    const AudioStreamBasicDescription& OutputFormat() const { return output_; }
    UInt32 Channels() const { return output_.mChannelsPerFrame; }

  private:
    bool initialized_ = false;
    bool inputEnded_ = false;
    UInt32 quality_ = 0x40;
    AudioStreamBasicDescription output_{};
    std::vector<float> frames_;  // appended frames not yet coded, interleaved
    size_t framesRead_ = 0;      // in frames
};
