// JPEGDGlobals: the per-instance record of the JPEG components. It holds the component's
// own fields and the whole state of the decoding engine (headers, tables, bit reader, MCU
// decoding and output conversion); the engine's routines are plain functions over it.
#pragma once

#include <atomic>
#include <mutex>

#include "codecs/jpeg/jpeg_bitreader.h"
#include "codecs/jpeg/jpeg_convert.h"
#include "codecs/jpeg/jpeg_encode_state.h"
#include "codecs/jpeg/jpeg_huffman.h"
#include "codecs/jpeg/jpeg_idct.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/types.h"

// A quantisation table as the decoder uses it: 64 multipliers in natural order, then the
// right shift applied after multiplying (the compressor keeps its own form in the same
// storage: reciprocals in zigzag order).
struct JPEGQuantTable {
    UInt16 entries[64];
    UInt16 shift;
};

// MotionJPEGFieldHeader: ten big-endian 32-bit words at the start of a Motion-JPEG field
// (format B) or in its APP1 segment (format A). Offsets count from the start of the field.
inline constexpr int kMJPGHeaderSize = 40;
enum MotionJPEGFieldHeaderWord : int {
    kMJPGReserved = 0,
    kMJPGTag = 1,  // 'mjpg'
    kMJPGFieldSize = 2,
    kMJPGPaddedFieldSize = 3,
    kMJPGOffsetToNextField = 4,   // 0: no further field
    kMJPGQuantTableOffset = 5,    // 0: none
    kMJPGHuffmanTableOffset = 6,  // 0: none
    kMJPGFrameHeaderOffset = 7,
    kMJPGScanHeaderOffset = 8,
    kMJPGStartOfDataOffset = 9,
};
inline UInt32 MJPGHeaderWord(const UInt8* header, int word) {
    return LoadBE32(header + 4 * word);
}
inline void SetMJPGHeaderWord(UInt8* header, int word, UInt32 value) {
    StoreBE32(header + 4 * word, value);
}

inline constexpr int kJPEGMaxComponents = 5;
inline constexpr int kJPEGMaxBlocksPerMCU = 12;  // what the MCU buffers hold
// Room for one MCU of 32 x 16 (or 16 x 16) pixels of 4 bytes drawn at double size.
inline constexpr int kJPEGStagingBufferSize = 8192;

// The components a progressive frame may have (four: CMYK and YCCK).
inline constexpr int kJPEGProgressiveComponents = 4;

// The state of one progressive frame while it decodes (jpeg_progressive.cpp): a coefficient
// store per component for the whole band, filled scan by scan, then drawn MCU by MCU.
struct JPEGProgressiveState {
    SInt32 blocksPerMCU[kJPEGProgressiveComponents] = {};
    SInt32 sampling[kJPEGProgressiveComponents] = {};
    SInt32 horizontalPad[kJPEGProgressiveComponents] = {};
    SInt32 verticalPad[kJPEGProgressiveComponents] = {};
    SInt16* store[kJPEGProgressiveComponents] =
        {};  // MCUs across x MCU rows x blocks per MCU blocks of 64, zigzag order
    SInt16* cursor[kJPEGProgressiveComponents] = {};  // next block to draw
    SInt16* storeEnd[kJPEGProgressiveComponents] = {};
    JPEGDecodeTable* scanACTable[kJPEGProgressiveComponents] = {};
    JPEGDecodeTable* scanDCTable[kJPEGProgressiveComponents] = {};
    SInt32 endOfBandRun = 0;
    JPEGQuantTable* outputQuantTable[kJPEGProgressiveComponents] = {};
    SInt32 mcusAcross = 0, mcuRows = 0;
    SInt32 scanComponentCount = 0;
    SInt32 scanComponents[kJPEGProgressiveComponents] = {};
    UInt8 ss = 0, se = 0, ah = 0, al = 0;
    const ICMDataProcRecord* dataProc = nullptr;
    UInt32 bufferSize = 0;
};

struct JPEGDGlobals {
    // --- The component -----------------------------------------------------------------
    ComponentInstance self = nullptr;
    ComponentInstance base = nullptr;
    OSType codecSubtype = 0;  // 'jpeg', 'mjpa', 'mjpb', 'avr ' or 'dmb1'
    UInt8 traceOn = 0;
    JPEGSharedDGlobals* sharedTables = nullptr;
    // Gestalt 'ppcf' read at Open: bit 0x10 (the vector unit) selects the vector kernels.
    UInt32 processorFeatures = 0;
    std::atomic<SInt32> bandsInFlight{0};
    SInt16 clipTop = 0, clipLeft = 0, clipBottom = 0, clipRight = 0;  // all zero: no clip
    Fixed scale = 0;  // 0x10000, 0x4000 (quarter size) or 0x20000 (double size)
    Fixed sourceGamma = 0, destinationGamma = 0;
    Fixed frameSourceGamma = 0, frameDestinationGamma = 0;
    Fixed lastGammaRatio = 0;  // the ratio the gamma table was last built for
    OSType inputPixelFormatOverride = 0;
    Handle huffmanTableExtension = nullptr;  // 'mjht': a DHT segment body
    Handle quantTableExtension = nullptr;    // 'mjqt': a DQT segment body
    UInt8 fieldInfoRead = 0;
    UInt8 fieldCount = 0;  // 1, or 2
    UInt8 fieldFlag2 = 0, fieldFlag4 = 0;
    UInt16 frameWidth = 0, frameHeight = 0;  // 'avr ': the image description's size
    UInt8* fieldHeaderBuffer = nullptr;      // 'avr ' and 'dmb1': a built MotionJPEGFieldHeader
    UInt8 singleField = 0;
    Handle pixelTypes = nullptr;
    UInt8 progressive = 0;  // the frame header was progressive
    UInt32 progressiveExtension = 0;
    OSType colourSpace = 0;
    UInt8* destinationEnd = nullptr;  // end of the band's pixels
    // Held while a frame's headers and tables are parsed, at band start and at draw time
    // (never while MCUs decode): the Huffman tables and their saved segments are shared by
    // every queued frame of the instance.
    std::mutex tableLock;

    // --- Headers ---------------------------------------------------------------------
    JPEGQuantTable quantTables[4] = {};
    JPEGQuantTable* quantTableOfComponent[kJPEGMaxComponents] = {};
    JPEGDecodeTable* dcTableOfScanComponent[kJPEGMaxComponents] = {};
    JPEGDecodeTable* acTableOfScanComponent[kJPEGMaxComponents] = {};
    UInt8 blocksPerMCU[kJPEGMaxComponents] = {};
    UInt8 sampling[kJPEGMaxComponents] = {};  // h in the high nibble, v in the low
    SInt16 componentCount = 0;
    SInt16 mcuShape = 0;  // (largest h) * 16 + (largest v)
    // What the frame's markers make of its components (the JFIF and Adobe application segments,
    // the component IDs): kJPEGColourRGB24, kJPEGColourCMYK, or 0 when the count decides.
    OSType frameColourSpace = 0;
    SInt32 accuracy = 0;
    SInt32 progressiveComponentCount = 0;
    SInt32 progressiveComponentIDs[kJPEGProgressiveComponents] = {};
    JPEGDecodeTable acDecodeTables[4] = {};
    JPEGDecodeTable dcDecodeTables[4] = {};
    // Private copies of the last DHT table read per slot (DC 0-3, then AC 0-3): 16 counts,
    // then the values.
    UInt8* savedHuffmanSegments[8] = {};
    // Compressor-side inputs of setiqstep; clear and absent in a decompressor.
    UInt8 percentageScaling = 0;
    Handle customLuminanceTable = nullptr;
    Handle customChrominanceTable = nullptr;

    // --- Entropy-coded data ----------------------------------------------------------
    JPEGBitReader reader = {};
    SInt16 dcPredictors[kJPEGMaxComponents] = {};

    JPEGProgressiveState progressiveState;

    // --- Output ----------------------------------------------------------------------
    JPEGIDCTProc idctRoutine = nullptr;
    JPEGConverterProc converter = nullptr;
    ConversionTables conversionTables = {};
    // The pixels one converter call writes, for the bounds check of the MCU loop.
    SInt16 mcuOutputRows = 0;
    SInt16 mcuOutputBytesWide = 0;
    SInt16 lastTableKind = 0;
    UInt8 gammaTable[256] = {};
    // Kind 1, or kinds 2 and 3: one at a time. Entries -640..639 around the centre, their end
    // values repeated out to kJPEGDerivedReach on both sides.
    UInt8 derivedTable[kJPEGDerivedTableSize] = {};
    // For partial MCUs at the image's edges; 16-byte aligned for the vector converters.
    alignas(16) UInt8 stagingBuffer[kJPEGStagingBufferSize] = {};

    // --- The compressor ----------------------------------------------------------------
    JPEGEncoderState enc;
};

// What Open does for the engine: the bit reader's stuffing byte for the subtype, the shared
// tables (built once per process), the processor features, and gamma 1.
// kErrMemFull when the shared tables could not be built.
VYStatus JPEGDInitEngine(JPEGDGlobals* g, OSType codecSubtype, UInt32 processorFeatures);
// What Close does for the engine: the eight decode tables (shared ones only forgotten) and
// the saved Huffman segments.
void JPEGDDisposeEngine(JPEGDGlobals* g);
