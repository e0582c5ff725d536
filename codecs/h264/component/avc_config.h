// The AVC decoder configuration record ('avcC', ISO/IEC 14496-15): the stream's sequence and picture
// parameter sets and the length-prefix size of its samples, read into parameter-set buffers (with the
// overview of the first sequence parameter set and the check for an alpha plane when asked) and written
// from one SPS (optionally followed by its SPS extension) and one PPS; and the image-description helpers
// of H.264 tracks.
#pragma once

#include <cstdint>

#include "codecs/h264/decode/picture_deco.h"
#include "host/core/types.h"
#include "host/interfaces/imagecodec_types.h"

namespace h264 {

inline constexpr int32_t kAVCRecordMaxBytes = 1800;
inline constexpr int32_t kAVCMaxSps = 16;
inline constexpr int32_t kAVCMaxSpsBytes = 300;
inline constexpr int32_t kAVCSpsBufferBytes = 900;
inline constexpr int32_t kAVCMaxPps = 32;
inline constexpr int32_t kAVCPpsBufferBytes = 1800;

// spsBuffer holds kAVCSpsBufferBytes, spsLengths kAVCMaxSps entries; ppsBuffer kAVCPpsBufferBytes,
// ppsLengths kAVCMaxPps. Each set is stored with its emulation prevention removed. overview may be null.
// -666 for a limit of the record, -1 for a record shorter than it announces, or the SPS parser's status.
int JVTLibCompDecodeAVCDecoderConfigurationRecord(const uint8_t* record, int32_t size, int32_t* lengthSize,
                                                  uint8_t* spsBuffer, uint32_t* spsLengths, int32_t* spsCount,
                                                  uint8_t* ppsBuffer, uint32_t* ppsLengths, int32_t* ppsCount,
                                                  VideoOverview* overview);
// As above; *alphaPresent 3 when an SPS extension parses right after the first SPS, else 0 (needs an
// overview; a negative PPS length is -8969 here).
int JVTLibCompDecodeAVCDecoderConfigurationRecordAndCheckIfAlphaPresent(
    const uint8_t* record, int32_t size, int32_t* lengthSize, uint8_t* spsBuffer, uint32_t* spsLengths,
    int32_t* spsCount, uint8_t* ppsBuffer, uint32_t* ppsLengths, int32_t* ppsCount, VideoOverview* overview,
    uint32_t* alphaPresent);

// inputForm: 0 a 4-byte start code before each unit, 3/4/5 a 1/2/4-byte length, 1 raw payloads (made
// into NAL units first). sampleLayout 3/4/5: the samples' length-prefix size. record holds at least
// 11 + the units' bytes. -1 for another form or layout or an input above its limit.
int JVTLibCompEncodeAVCDecoderConfigurationRecord(int32_t inputForm, const uint8_t* sps, int32_t spsLength,
                                                  const uint8_t* pps, int32_t ppsLength, int32_t sampleLayout,
                                                  uint8_t* record, int32_t* recordLength);
int JVTLibCompEncodeAVCDecoderConfigurationRecordWhenAlphaIsPresent(
    int32_t inputForm, const uint8_t* sps, int32_t spsLength, const uint8_t* spsExtension,
    int32_t spsExtensionLength, const uint8_t* pps, int32_t ppsLength, int32_t sampleLayout, uint8_t* record,
    int32_t* recordLength);

// Adds the bytes as an extension of the type; with replace, an extension of that type already holding
// them (or size 0) is left as it is, another one replaced.
VYStatus SetDataToImageDescExt(const uint8_t* bytes, int32_t size, OSType extensionType, Boolean replace,
                            ImageDescriptionHandle description);
// Fills description (resized to 86 bytes) for an H.264 track and adds a 'gama' extension of gamma 2.2.
VYStatus MyCreateH264ImageDescription(OSType codecType, int16_t width, int16_t height,
                                   ImageDescriptionHandle description);

}  // namespace h264
