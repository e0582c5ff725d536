/*
 * Looks up the packet shape of a sound format in a constant table and turns it into the record
 * callers read. A row gives its sizes per channel; a packet size of 0 means either that the
 * caller's sample size decides (rows of one sample per packet) or that packets vary (rows of 0
 * samples per packet). The record is written only once a row has matched and its sizes are
 * settled, so an error leaves it untouched.
 */
#include "host/sound/compression_info.h"

#include "host/core/audio_format.h"
#include "host/sound/channel_layout.h"
#include "host/sound/sound_description.h"

namespace {

struct Entry {
    OSType format;
    SInt16 compressionID;
    UInt16 samplesPerPacket;
    UInt16 bytesPerPacket;  // 0: the sample size in bytes
    UInt16 bytesPerSample;  // 0: the sample size in bytes
};

// Formats whose packets have a fixed shape; the uncompressed ones take their sizes
// from the sample size (or from the format's own width).
constexpr Entry kEntries[] = {
    {kSoundFormatRaw, kSoundNotCompressed, 1, 0, 0},
    {kSoundFormatTwos, kSoundNotCompressed, 1, 0, 0},
    {kSoundFormatSowt, kSoundNotCompressed, 1, 0, 0},
    {kSoundFormatNone, kSoundNotCompressed, 1, 0, 0},
    {kSoundFormatInt24, kSoundNotCompressed, 1, 3, 3},
    {kSoundFormatInt32, kSoundNotCompressed, 1, 4, 4},
    {kSoundFormatFloat32, kSoundNotCompressed, 1, 4, 4},
    {kSoundFormatFloat64, kSoundNotCompressed, 1, 8, 8},
    {kSonorelFormatULaw, kSoundFixedCompression, 1, 1, 2},
    {kSonorelFormatALaw, kSoundFixedCompression, 1, 1, 2},
    {kSonorelFormatIMA4, kSoundFixedCompression, 64, 34, 2},
    {kSoundFormat3to1, kSoundCompressionID3to1, 6, 2, 1},
    {kSoundFormat6to1, kSoundCompressionID6to1, 6, 1, 1},
    // Packets of varying size: the sizes are 0.
    {kSoundFormatMPEG4Audio, kSoundVariableCompression, 0, 0, 2},
    {kSonorelFormatMPEG4AAC, kSoundVariableCompression, 0, 0, 2},
    {kSonorelFormatMPEGLayer3, kSoundVariableCompression, 0, 0, 2},
    {kSonorelFormatMP3InWave, kSoundVariableCompression, 0, 0, 2},
    {kSonorelFormatLossless, kSoundVariableCompression, 0, 0, 2},
    {kSoundFormatFLAC, kSoundVariableCompression, 0, 0, 2},
    {kSonorelFormatAC3, kSoundVariableCompression, 0, 0, 2},
};

}  // namespace

VYStatus GetCompressionInfo(SInt16 compressionID, OSType format, SInt16 numChannels, SInt16 sampleSize,
                         CompressionInfo* info) {
    if (!info || compressionID != kSoundUseDefaultCompression) return kErrParam;
    if (numChannels < 1 || numChannels > static_cast<SInt16>(kMaxAudioChannels)) return kErrParam;
    // A format of 0 is looked up, and reported back in the record, as kSoundFormatRaw.
    if (format == 0) format = kSoundFormatRaw;
    for (const Entry& e : kEntries) {
        if (e.format != format) continue;
        UInt16 sampleBytes = e.bytesPerPacket;
        // Only rows of one sample per packet without a width of their own look at sampleSize, and
        // they refuse anything but 8, 16, 24 or 32 bits with kErrParam. For the other rows it is
        // ignored.
        if (sampleBytes == 0 && e.samplesPerPacket == 1) {
            if (sampleSize != 8 && sampleSize != 16 && sampleSize != 24 && sampleSize != 32) return kErrParam;
            sampleBytes = static_cast<UInt16>(sampleSize / 8);
        }
        *info = CompressionInfo{};
        info->recordSize = sizeof(CompressionInfo);
        info->format = format;
        info->compressionID = e.compressionID;
        info->samplesPerPacket = e.samplesPerPacket;
        info->bytesPerPacket = sampleBytes;
        // Two channels of kSonorelFormatIMA4 give 34 * 2 = 68; 16-bit stereo kSoundFormatTwos
        // gives 2 * 2 = 4.
        info->bytesPerFrame = static_cast<UInt16>(sampleBytes * numChannels);
        info->bytesPerSample = e.bytesPerSample ? e.bytesPerSample : sampleBytes;
        return kErrNone;
    }
    return kErrSoundInvalidCompression;
}
