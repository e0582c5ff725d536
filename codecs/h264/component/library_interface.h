// The H.264 decoder library as its one caller, the decompressor component, drives it: an instance made
// from a stream's parameter sets, compressed pictures pushed one sample at a time, decoded pictures pulled
// in display order (or by the frame number they were pushed with) into the caller's destination, the
// combined decode-and-draw calls, the path that splits samples holding two field pictures, and the
// classification of a sample without decoding it.
//
// Destinations ('PixelData' pixel formats): '2vuy' (packed 4:2:2, chroma of each 4:2:0 chroma row used for
// both of its luma rows, by the library's output kernels), and 'y420': the cropped planes as the host's
// planar frames hold them, a header of big-endian 32-bit pairs (plane offset from the header, row bytes)
// for Y, Cb and Cr, then the planes.
//
// An instance takes one caller at a time; the library runs its worker threads inside the calls.
#pragma once

#include <cstdint>

#include "codecs/h264/decode/frame_pixels.h"
#include "codecs/h264/decode/picture_deco.h"

namespace h264 {

inline constexpr uint32_t kPixelFormat2vuy = 0x32767579;  // '2vuy'
inline constexpr uint32_t kPixelFormatY420 = 0x79343230;  // 'y420'

// The deadline of the picture (signed; 0x7FFFFFFF none), the full-quality flag and the playback rate.
struct PlaybackHint {
    int32_t deadline;
    int32_t fullQuality;
    int32_t rate;  // 16.16
};
void JVTLibDecoDefaultPlaybackHint(PlaybackHint* hint);

inline void SetForceScalar(uint32_t* options) {
    *options |= kOptionForceScalar;
}
inline void SetReportRefreshedSlices(uint32_t* options) {
    *options |= kOptionReportRefreshedSlices;
}
inline void SetReportSkippedSlices(uint32_t* options) {
    *options |= kOptionReportSkippedSlices;
}
inline void SetForceDisablePostProcessing(uint32_t* options) {
    *options |= kOptionForceDisablePostProcessing;
}

// The parameter sets are NAL units from their header bytes, emulation prevention removed, one after
// another in spsBytes / ppsBytes with their lengths. threading is completed in place (word 0: 0 the
// processors online; word 4: 0 gives 2, above 16 gives 16; word 5: 0 gives 1; word 6: 0 gives 8).
// 0, kErrMemFull, or the failing parameter set's, buffer management's or frame pool's status (*result is
// then null).
int JVTLibDecoNew(InstanceDecoStruct** result, const uint8_t* spsBytes, const uint32_t* spsLengths,
                  int32_t spsCount, const uint8_t* ppsBytes, const uint32_t* ppsLengths, int32_t ppsCount,
                  int32_t ignored, ThreadingOptions* threading, uint32_t options,
                  int32_t complexityStatistics);
void JVTLibDecoDispose(InstanceDecoStruct* instance);

// One sample (one picture) in nalLayout (0 start codes, 2 'vyjv' atoms, 3/4/5 length prefixes of 1, 2,
// 4 bytes). The sample's bytes are rewritten in place (emulation prevention removed). alphaMode 1 or 3
// with auxSelect picks the alpha pass; keepSizes reuses the unit sizes of the previous pass.
int JVTLibDecoPushCompressedPicture(int32_t frameNumber, int32_t nalLayout, int32_t size,
                                    const PlaybackHint* hint, uint8_t* data, InstanceDecoStruct* instance,
                                    int32_t usage, uint32_t* fieldPicOut, int32_t alphaMode,
                                    int32_t auxSelect, int32_t keepSizes);
int JVTLibDecoPushCompressedPictureWhenDecodingVideoAndAlpha(int32_t frameNumber, int32_t nalLayout,
                                                             int32_t size, const PlaybackHint* hint,
                                                             uint8_t* data, InstanceDecoStruct* instance,
                                                             int32_t usage, uint32_t* fieldPicOut,
                                                             int32_t alphaMode, int32_t auxSelect);

// One picture or field. Without gotPicture the picture (if any) is only marked output-done.
int JVTLibDecoPullDecodedPicture2(InstanceDecoStruct* instance, int32_t frameNumber, int32_t hasFrameNumber,
                                  PixelData* pixelData, int32_t alphaRowBytes, int32_t* gotPicture,
                                  int32_t usage, const uint8_t* gammaTable, int32_t convert709To601,
                                  int32_t alphaMode, int32_t auxSelect, Frame** frameOut, int32_t secondField,
                                  int32_t wantFields);
// One frame: a field picture's second field is pulled into the same destination.
int JVTLibDecoPullDecodedFrame(InstanceDecoStruct* instance, int32_t frameNumber, int32_t hasFrameNumber,
                               PixelData* pixelData, int32_t* gotPicture, int32_t usage,
                               const uint8_t* gammaTable, int32_t convert709To601, int32_t wantFields);
int JVTLibDecoPullDecodedFrameWithAlpha(InstanceDecoStruct* instance, int32_t frameNumber,
                                        int32_t hasFrameNumber, PixelData* pixelData,
                                        PixelData* alphaPixelData, int32_t alphaRowBytes, int32_t* gotPicture,
                                        int32_t usage, const uint8_t* gammaTable, int32_t convert709To601,
                                        int32_t alphaMode);

int JVTLibDecodeAndDrawPicture(int32_t frameNumber, int32_t nalLayout, int32_t size, const PlaybackHint* hint,
                               uint8_t* data, InstanceDecoStruct* instance, PixelData* pixelData,
                               int32_t* gotPicture, int32_t wantFields, int32_t usage,
                               const uint8_t* gammaTable, int32_t convert709To601);
int JVTLibDecodeAndDrawPictureWithAlpha(int32_t frameNumber, int32_t nalLayout, int32_t size,
                                        const PlaybackHint* hint, uint8_t* data, InstanceDecoStruct* instance,
                                        PixelData* pixelData, PixelData* alphaPixelData, int32_t* gotPicture,
                                        int32_t wantFields, int32_t usage, const uint8_t* gammaTable,
                                        int32_t convert709To601);

struct FrameOrFieldPair;
// Splits the sample at its second field (when it holds one) and pushes the parts; a sample of one
// field pushes it alone (the pair's other field comes with another sample). With pixelData pulls the
// frame into it (no-picture flag set when none came).
int JVTLibDecodeAndDrawPictureDVD(int32_t frameNumber, FrameOrFieldPair* pair, InstanceDecoStruct* instance,
                                  PixelData* pixelData, int32_t usage, const PlaybackHint* hint);
int JVTLibCallDecodeAndDrawPictureDVD(int32_t frameNumber, int32_t nalLayout, int32_t size,
                                      const PlaybackHint* hint, uint8_t* data, InstanceDecoStruct* instance,
                                      int32_t usage);
int JVTLibDecodeAndDrawPictureDVD_VYDecodeOnDraw(int32_t frameNumber, int32_t nalLayout, int32_t size,
                                                 const PlaybackHint* hint, uint8_t* data,
                                                 InstanceDecoStruct* instance, int32_t usage,
                                                 PixelData* pixelData);

// Classification without decoding (emulation prevention kept, the sample untouched): isIdr when the first
// slice unit (type 5, 1 or 19) is an IDR slice, refIdc its header's nal_ref_idc bits (byte & 0x60).
int JVTLibDecoCheckFrameType(uint32_t widthInMbs, uint32_t heightInMbs, int32_t nalLayout, int32_t size,
                             const uint8_t* data, int32_t* isIdr, int32_t* refIdc);

// 1 when the picture pushed with this frame number is the first field of a pair whose second field
// has not come (a sample of one field: the next sample may bring it), else 0. A sample that brings
// the second field alone takes the pair as its own picture: the pair is pulled by that sample's
// number, and by the first field's sample no more.
int32_t JVTLibDecoAwaitsSecondField(InstanceDecoStruct* instance, int32_t frameNumber);
// 0 when the picture pushed with this frame number can be shown again, else -1.
int JVTLibDecoReinstatePossiblyAlreadyDisplayedFrame(InstanceDecoStruct* instance, int32_t frameNumber);
// frame_mbs_only_flag of the first sequence parameter set.
int32_t JVTLibDecoIsFrameOnlyPic(const InstanceDecoStruct* instance);
uint32_t GlobGetWidthInMBs(const InstanceDecoStruct* instance);
uint32_t GlobGetPictHeightInMBs(const InstanceDecoStruct* instance);
// The field period in microseconds from the VUI timing, else 16683.
int JVTLibDecoGetFieldTime(InstanceDecoStruct* const* instance, int32_t* microseconds);

// The geometry of a pulled picture from the first sequence parameter set's overview.
void FillPixelDataGeometry(const InstanceDecoStruct* instance, PixelData* pixelData);

// Size of a 'y420' destination of the visible picture: header, then the planes.
inline constexpr int32_t kY420HeaderBytes = 24;
// The cropped picture as 'y420' planes into destination (a header of three plane pairs first); with a
// pool (batch), a large picture's rows in bands on its threads, to the same bytes.
// 0, or kErrParam when the header names planes the destination's rows cannot hold.
int FramePixels_ConvertTo_y420(const FramePixels* pixels, const PixelData* pixelData, uint8_t* destination,
                               int32_t destinationBytes, int wantFields, ThreadedBatch* batch = nullptr);

}  // namespace h264
