// Movies decoded frame by frame through the image compression manager, as a player decodes them: one
// decompression sequence (or session) over the video track's description, every sample handed in decode
// order, each decoded frame taken from the destination and the frames put into display order. And the
// documented conversion of 4:2:0 planes into '2vuy' (each chroma row serves both of its luma rows).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/core/types.h"

namespace vistrel::test {

struct DecodedMovie {
    int width = 0, height = 0;
    std::vector<std::vector<uint8_t>> frames;  // display order, rows packed ('y420': Y, Cb, Cr planes)
    std::vector<int64_t> displayTimes;
    std::vector<int32_t> sampleSizes;  // decode order
};

// The first video track of the movie through a decompression sequence into an offscreen world of format
// ('y420' or '2vuy'). Samples are decompressed one at a time with DecompressSequenceFrameS, each with a
// completion: a sample the codec completes as not drawn gives no frame, and a status other than kErrNone
// ends the decoding with it.
VYStatus DecodeMovieThroughSequence(const std::string& path, OSType format, DecodedMovie* out);

// The same over samples and an image description of one's own (displayTimes may be empty: decode order).
// format may also be 32-bit ARGB (k32ARGBPixelFormat): frames are then 4 bytes a pixel, rows packed.
// With ahead above 0 the samples after the first go to the sequence that many ahead of the one drawn, as
// `vistrel decode` hands them (decoded undrawn under a frame number of their own, then drawn by it), a
// later IDR picture too (as in a sample not marked sync). A hand-over's failure ends the decoding at that
// sample's turn.
VYStatus DecodeSamplesThroughSequence(const std::vector<uint8_t>& description,
                                   const std::vector<std::vector<uint8_t>>& samples,
                                   const std::vector<int64_t>& displayTimes, OSType format,
                                   DecodedMovie* out, size_t ahead = 0);

// An Annex B stream as an 'avc1' track: an image description with an 'avcC' of the stream's first SPS
// and PPS (with alphaRecord, and an SPS extension in the stream, the alpha form: the extension right
// after the SPS), and one sample a picture, its slice units (auxiliary slices with their primary
// picture) with 4-byte lengths; picturesPerSample 2 puts two pictures in a sample (the fields of a
// stream of field pairs). Empty samples on failure.
struct H264Track {
    std::vector<uint8_t> description;
    std::vector<std::vector<uint8_t>> samples;
};
H264Track TrackFromAnnexB(const std::vector<uint8_t>& stream, int width, int height, bool alphaRecord,
                          int picturesPerSample = 1);
// Puts an in-band tag unit of value (4-byte length) before each sample's units.
void TagSamples(H264Track* track, uint8_t value);

// The same through a decompression session into pixel buffers of format, frames emitted as the session
// hands them out (then sorted by display time).
VYStatus DecodeMovieThroughSession(const std::string& path, OSType format, DecodedMovie* out);

// The samples of the movie's first video track in decode order, and its sample description.
VYStatus ReadMovieSamples(const std::string& path, std::vector<std::vector<uint8_t>>* samples,
                       std::vector<uint8_t>* description, std::vector<int64_t>* displayTimes = nullptr);

// Packed 'y420' planes of a width x height picture as '2vuy' rows; with fields, of a frame of two field
// pictures, each field's rows taking its own chroma rows.
std::vector<uint8_t> PlanesTo2vuy(const std::vector<uint8_t>& planes, int width, int height,
                                  bool fields = false);

}  // namespace vistrel::test
