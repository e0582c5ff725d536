// The JPEG decompressor ('imdc' 'jpeg', 'mjpa', 'mjpb', 'avr ', 'dmb1'): one dispatch entry
// for the five codec types, on the image codec base. The base queues and schedules frames
// and calls back for Preflight, Initialize and the band operations; BeginBand checks a queued
// frame's tables against the instance's, DrawBand runs the sequential or progressive decoder
// (a field-coded frame field by field into alternate lines), EndBand closes the band.
//
// Threads: BeginBand runs on the caller's thread, DrawBand possibly on the host's video
// decode thread while later frames begin. The Huffman tables belong to the instance and are
// shared by every queued frame: a header parse at band start runs on a reader of its own and
// writes only the frame's record; table parsing on either side holds the instance's table
// lock, which is never held while MCUs decode. A frame checked at band start is checked
// again at draw time (tables changed since: -8969); a frame whose tables would change tables
// still needed by frames in flight is refused at band start with -8975.
#pragma once

#include <array>

#include "codecs/jpeg/jpeg_globals.h"
#include "host/components/components.h"
#include "host/interfaces/imagecodec_types.h"

inline constexpr UInt32 kJPEGDecompressorVersion = 0x00030035;

// The per-frame record the base keeps with every queued frame.
struct JPEGFrameRecord {
    SInt32 bufferSize;
    SInt32 startLine, stopLine;
    SInt32 width, height;
    SInt32 accuracy;        // 0 to 1024
    SInt32 spatialQuality;  // 0 to 1024, sizes data requests
    OSType pixelFormat;     // the destination's, or the 'dspx' value
    OSType inputOverride;   // the 'inpx' value when 'dspx' is there too, else 0
    Fixed sourceGamma, destinationGamma;
    Fixed scale;
    UInt16 pixelSize;
    UInt8 firstBand;
    UInt8 preParsed;
    UInt8 inhibit;  // tables not checked at band start (not pre-parsed, or progressive)
    // What the destination pixel map holds from the drawn rectangle's top-left corner to its own
    // bottom-right one (unused when the band draws into a pool buffer, checked by its own size).
    SInt32 destinationRows, destinationColumns;
};

extern const std::array<ComponentRegistration, 5> kJPEGDecompressorRegistrations;
VYStatus JPEG_DComponentDispatch(ComponentParameters* params, void* storage);
