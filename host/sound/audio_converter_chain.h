// The audio converter's stages beyond decoding (audio_converter.h): the decoded frames
// mixed onto the output channels, resampled to the output rate and written as the
// output format, linear PCM of any shape or packets of an 'aenc' encoder. Used only by
// audio_converter.cpp.
#pragma once

#include <memory>

#include "host/sound/audio_converter.h"

class ConverterChain;
void DeleteConverterChain(ConverterChain* chain);
struct ConverterChainDeleter {
    void operator()(ConverterChain* c) const { DeleteConverterChain(c); }
};
using ConverterChainPtr = std::unique_ptr<ConverterChain, ConverterChainDeleter>;

// Builds the stages from `source` to `destination` for the converter `owner` (the one
// its client's input procedure is told of); the encoder is the first of `classes` that
// opens (any registered one when there are none). 'fmt?' when no stage can be built
// (a rate or channel count the encoder cannot code among them).
VYStatus NewConverterChain(SonorelConverterRef owner, const AudioStreamBasicDescription& source,
                           const AudioStreamBasicDescription& destination, UInt32 classCount,
                           const SonorelClassDescription* classes, ConverterChainPtr& out);

VYStatus ConverterChainReset(ConverterChain& chain);
VYStatus ConverterChainGetPropertyInfo(ConverterChain& chain, UInt32 id, UInt32* outSize, Boolean* outWritable);
VYStatus ConverterChainGetProperty(ConverterChain& chain, UInt32 id, UInt32* ioSize, void* value);
VYStatus ConverterChainSetProperty(ConverterChain& chain, UInt32 id, UInt32 size, const void* value);
VYStatus ConverterChainFill(ConverterChain& chain, SonorelConverterComplexInputDataProc proc, void* user,
                            UInt32* ioPackets, AudioBufferList* out, SonorelStreamPacketDescription* descriptions);

