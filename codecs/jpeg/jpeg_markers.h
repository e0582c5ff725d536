// Reading a frame's (or field's) headers into JPEGDGlobals: image size, components and
// sampling, the MCU shape, the quantisation tables scaled for the inverse DCT, the Huffman
// decode tables, the restart interval and the scan's table choices. Three header forms:
//   marker-coded data ('jpeg', 'mjpa', 'dmb1'): marker_detect walks the segments up to SOS;
//   Motion-JPEG format B ('mjpb'): marker_simulate follows the field header's offsets;
//   'avr ': marker_simulate_avr takes the tables from the description's extensions and a
//   fixed layout.
// Also the quantisation-table scaling (shared with the compressor), the default tables and
// the compressed-size measurement.
#pragma once

#include "codecs/jpeg/jpeg_globals.h"
#include "host/interfaces/imagecodec_types.h"

// Table modes: what a Huffman segment that differs from the saved copy of its table does.
inline constexpr int kJPEGTablesFree = 0;         // builds the new table
inline constexpr int kJPEGTablesQueuedFrame = 1;  // fails with kErrCodecCantQueue (-8975)
inline constexpr int kJPEGTablesUnchanged = 2;    // fails with kErrCodecBadData
// Full mode 0 parses only: quantisation tables, component layout and scan choices are not
// stored (Huffman tables are still built when the table mode allows).
inline constexpr int kJPEGParseOnly = 0;
inline constexpr int kJPEGFullParse = 1;

inline constexpr int kJPEGDataAhead = 708;    // bytes asked of a data-loading procedure ahead
inline constexpr int kJPEGSkipChunk = 16384;  // application segments are skipped in pieces of this

// A bounded run of bytes: a segment in the data or in an extension handle. Reading past
// `end` gives zeros and sets `overrun`.
struct JPEGByteSource {
    const UInt8* position;
    const UInt8* end;
    bool overrun;
};

// n bytes (1 to 4) at the reader's position as one big-endian number.
UInt32 popbytes(JPEGBitReader* reader, int n);
// The same on a bare source.
UInt32 popPtrBytes(JPEGByteSource* source, int n);

// Parses the headers of the frame at *data (bufferSize bytes; with a data-loading procedure,
// what it loads). 0; kErrMemFull and kErrCodecCantQueue as they are; kErrCodecAborted when
// the first data request fails; kErrCodecBadData for every other failure.
VYStatus jpegpredecompress(JPEGDGlobals* g, JPEGBitReader* reader, SInt32 accuracy, UInt16* width,
                        UInt16* height, Ptr* data, SInt32 bufferSize, const ICMDataProcRecord* dataProc,
                        int tableMode, int fullMode);

// The three parsers: 0, or a failure status (-1 for most).
VYStatus marker_detect(JPEGDGlobals* g, JPEGBitReader* reader, UInt16* width, UInt16* height, int tableMode,
                    int fullMode, const ICMDataProcRecord* dataProc = nullptr);
VYStatus marker_simulate(JPEGDGlobals* g, JPEGBitReader* reader, UInt16* width, UInt16* height, int tableMode,
                      int fullMode);
VYStatus marker_simulate_avr(JPEGDGlobals* g, JPEGBitReader* reader, UInt16* width, UInt16* height,
                          int tableMode, int fullMode);

// Segments, each read from its length field on. componentIDs holds at least 5 entries.
VYStatus read_SOF(JPEGDGlobals* g, JPEGByteSource* source, UInt16* width, UInt16* height, UInt8* componentIDs,
               int* componentCount, int fullMode);
VYStatus read_QT(JPEGDGlobals* g, JPEGByteSource* source, int fullMode);
VYStatus read_HT(JPEGDGlobals* g, JPEGByteSource* source, int tableMode);
// The scan header: every frame component in order, sequential Huffman coding.
VYStatus read_SOS(JPEGDGlobals* g, JPEGByteSource* source, const UInt8* componentIDs, int componentCount,
               int fullMode);
// Replaces the saved copy of a table (key: DC Th, or 16 + Th for AC) by counts (16 bytes)
// and values.
VYStatus rememberHT(JPEGDGlobals* g, int key, const UInt8* counts, const UInt8* values, int valueCount);
// Installs the four default tables as DC tables 0 and 1 and AC tables 0 and 1.
VYStatus simulate_read_HT(JPEGDGlobals* g);
// True when DC and AC tables 0 and 1 are the default tables already.
bool DefaultTablesInPlace(const JPEGDGlobals* g);

// Fills quantisation tables 0 (luminance) and 1 (chrominance) for a quality.
void setiqstep(JPEGDGlobals* g, int quality, bool useCustom);
// Mode 0 (the decoder): multipliers carrying the inverse DCT's weights, natural order;
// any other mode (the compressor): reciprocals, zigzag order.
void scale_QT(JPEGDGlobals* g, JPEGQuantTable* table, int mode);
// The tables a frame without DQT or DHT uses until a frame defines its own.
void SetDefaultTables(JPEGDGlobals* g);

// The compressed size of the frame at data: bytes up to and including its EOI marker, or a
// negative status.
SInt32 jpeggetsize(JPEGDGlobals* g, Ptr data, SInt32 bufferSize, const ICMDataProcRecord* dataProc,
                   SInt32 quality);

// True when a field header's offset `word` names a position inside the field that starts at
// fieldStart and has `available` bytes there (and inside its stated field size).
bool JPEGFieldOffsetInside(const UInt8* fieldHeader, int word, SInt64 available);
