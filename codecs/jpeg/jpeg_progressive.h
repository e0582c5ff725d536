// Progressive JPEG frames ('jpeg' only, frame header 0xC2). Each scan refines coefficients
// kept for the whole frame in one store per component (JPEGProgressiveState); once every
// scan is read the frame is drawn MCU by MCU from the stores through the sequential path's
// inverse transform and converters. At most three components.
#pragma once

#include "codecs/jpeg/jpeg_globals.h"
#include "host/interfaces/imagecodec_types.h"

// Decodes the progressive frame whose frame header the instance's reader stands after.
// clip: draw only through the record's clip rectangle. 0; kErrParam for a shape not drawn;
// kErrCodecBadColorSpace (-8970) for more than three components; kErrMemFull; kErrCodecAborted
// (-8966) for a failed data request; kErrCodecProgressAbort (-8967); kErrCodecBadData (-8969).
VYStatus jpegdecompressProgressive(JPEGDGlobals* g, UInt8* destination, SInt32 rowBytes, SInt32 width,
                                SInt32 lines, Ptr* data, SInt32 bufferSize, const ICMDataProcRecord* dataProc,
                                SInt32 quality, const ICMProgressProcRecord* progress, OSType pixelFormat,
                                bool clip);

// Allocates the stores for a frame of width x lines and reads every scan into them (the
// stores stay until JPEGFreeProgressiveStores or the next frame). 0 or a status as above.
VYStatus JPEGReadProgressiveFrame(JPEGDGlobals* g, SInt32 width, SInt32 lines, const ICMDataProcRecord* dataProc,
                               SInt32 bufferSize);

// Reads every segment after the frame header up to the end-of-image marker, decoding each
// scan into the stores (which must be allocated). 0, a DHT failure's own status, or -8969.
VYStatus consume_progressive_mode_markers(JPEGDGlobals* g, JPEGBitReader* reader);
// One scan, its header already read into the state. 0 or a negative code.
VYStatus DecodeProgressiveScan(JPEGDGlobals* g, JPEGBitReader* reader);

// Block routines over one block of the store (zigzag order). 0 or a negative code.
int DecodeDCFirst(JPEGDGlobals* g, JPEGBitReader* reader, int component, SInt16* block);
int DecodeDCRefine(JPEGDGlobals* g, JPEGBitReader* reader, int component, SInt16* block);
int DecodeACFirst(JPEGDGlobals* g, JPEGBitReader* reader, int component, SInt16* block);
int DecodeACRefine(JPEGDGlobals* g, JPEGBitReader* reader, int component, SInt16* block);

// The MCU source of getyuvMB for a progressive frame: the next MCU's blocks of every
// component, dequantised into natural order, with a row count of 8 each and a closing 0.
// 0, or -1 when a store is used up or a value does not fit 16 bits.
int ExtractBufferedBlocks(JPEGDGlobals* g, SInt16* coefficients, UInt8* rowCounts);
// skipMB's counterpart: passes over the next MCU.
int ExtractBufferedBlocksIgnored(JPEGDGlobals* g);

// Frees the stores.
void JPEGFreeProgressiveStores(JPEGDGlobals* g);
