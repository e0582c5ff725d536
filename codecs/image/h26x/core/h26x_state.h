// The H.263 codec core's state: the tables one component keeps for all its instances
// (`SharedTables` with the per-width `MacroBlockTables` and the `SundryTables`), and the
// per-instance records (`InstanceGlobals` with its `SourceInfo`, `FrameStore`s, `MacroBlock`,
// `SundryGlobals`, `GOBGlobals` and `Stream`).
//
// Records are built and released by Init/Kill pairs that take the slot holding the record's
// reference: an Init returns 0 at once when its slot is filled, a Kill accepts an empty slot
// and clears it, and a failed Init leaves what it built in the slot for the Kill to release.
// Statuses: 0 success, 1 no memory or an unsupported size; another layer's status passes on.
#pragma once

#include <cstdint>

#include "host/core/status.h"

struct ColorTables;
struct QuantTables;
struct HuffmanTables;
struct Quantization;
struct PictureHeader;
struct MotionState;
struct DataRateParams;

inline constexpr VYStatus kH26xNoMemory = 1;  // also an unsupported width or source format

inline constexpr int32_t kH26xEncoderMode = 0;
inline constexpr int32_t kH26xDecoderMode = 1;

// Source format codes of the picture header.
inline constexpr int8_t kH263SubQCIF = 1;
inline constexpr int8_t kH263QCIF = 2;
inline constexpr int8_t kH263CIF = 3;

// Macroblock types.
inline constexpr uint8_t kH263Inter = 0;
inline constexpr uint8_t kH263InterQ = 1;
inline constexpr uint8_t kH263Inter4V = 2;
inline constexpr uint8_t kH263Intra = 3;
inline constexpr uint8_t kH263IntraQ = 4;

// Byte offsets into the planes of a FrameStore of one picture width (128, 176 or 352).
struct MacroBlockTables {
    int32_t lumaRowOffset[19];     // (16 + 16k) x stride + 16
    int32_t lumaColumnOffset[23];  // 16k
    int32_t lumaBlockOffset[4];    // 0, 8, 8 x stride, 8 x stride + 8
    int32_t chromaRowOffset[19];   // (8 + 8k) x chroma stride + 8
    int32_t chromaColumnOffset[23];
};

struct SundryTables {
    int32_t* absBase;      // 16,384 entries
    int32_t* abs;          // entry k = |k| for k = -8192..8191
    int32_t* squaresBase;  // encoder only: 1,025 entries
    int32_t* squares;      // entry k = k x k for k = -512..512
    uint8_t clipStore[1280];
    const uint8_t* clip;  // entry k = min(max(k, 0), 255) for k = -512..767
    float* dctScale0;      // encoder only: k x 0.35355338 for k = -2048..2047
    float* dctScale1;      // k x 0.49039263 for k = -512..511
    float* dctScale2;      // k x 0.46193975 for k = -1024..1023
    const float* dctMul0;  // the entries for k = 0
    const float* dctMul1;
    const float* dctMul2;
    int32_t zigzagRow[64];     // row of the n-th coefficient of the zigzag scan
    int32_t zigzagColumn[64];  // its column
};

// The leading part of a component's shared record.
struct SharedTables {
    MacroBlockTables* mbTables128;
    MacroBlockTables* mbTables176;
    MacroBlockTables* mbTables352;
    ColorTables* colorTables;
    QuantTables* quantTables;
    HuffmanTables* huffmanTables;
    SundryTables* sundryTables;
};

struct SourceInfo {
    int32_t width;
    int32_t height;
    int32_t imageWidth;   // encoder: the source image, per frame
    int32_t imageHeight;
    int32_t gobCount;
    int32_t mbPerGob;
    int32_t lumaSize;
    int32_t givenWidth;   // as passed to InitInstanceGlobals
    int32_t givenHeight;
    int32_t mbCount;
    int32_t sourceFormat;
};

// One picture with 16-sample luma and 8-sample chroma margins, which hold copies of the
// nearest edge samples once the picture decoder or encoder fills them.
struct FrameStore {
    uint8_t* y;   // (W + 32) x (H + 32), 0 when created
    uint8_t* cb;  // (W/2 + 16) x (H/2 + 16), 128 when created
    uint8_t* cr;
    int32_t stride;        // W + 32; the chroma rows are half of it
    int32_t paddedHeight;  // H + 32
};

// The working record of the macroblock being decoded or coded.
struct MacroBlock {
    const MacroBlockTables* tables;
    int16_t* block[6];   // Y0, Y1, Y2, Y3, Cb, Cr: 64 coefficients or samples each
    int16_t* blockB[6];  // PB-frame B blocks (decoder), quantised levels (encoder)
    uint8_t chromaQuant;
    uint8_t quant;  // QUANT of the luma blocks; 31 at creation
    uint8_t mbType;
    int8_t dquant;
    int32_t rcQuant;
    int32_t mbIndex;
    int32_t bitStart;
    int32_t headerEnd;
    int32_t bitEnd;
    int32_t headerBits;
    uint8_t mbCoded;
    int32_t codedCount;
    int32_t mbRow;
    int32_t mbColumn;
    // Half-sample luma vectors: 0 the macroblock's, 1-4 the four blocks' (INTER4V), 5 the
    // B-macroblock's delta.
    int32_t vectorX[6];
    int32_t vectorY[6];
    int32_t typeHasQuant[5];   // 0, 1, 0, 0, 1 by mbType
    int32_t intraType[5];      // 0, 0, 0, 1, 1
    int32_t typeHasVector[5];  // 1, 1, 1, 0, 0
};

inline constexpr int32_t kSkipMapStride = 44;  // bytes per row of 8x8 luma blocks

struct SundryGlobals {
    int32_t previousFrameNumber;
    int32_t frameNumber;
    int32_t gobNumber;
    int32_t mbNumber;  // within its group of blocks
    int32_t codedColumnFirst;
    int32_t codedColumnEnd;
    int32_t codedRowFirst;
    int32_t codedRowEnd;
    int32_t intraCycleOn;
    uint8_t keyFrame;
    uint8_t rateKeyFrame;
    int16_t frameCoded;
    int16_t offlineSource;
    int32_t lastKeyFrameNumber;
    int32_t rateLastKeyFrameNumber;
    int16_t noDisplay;
    int16_t previousNoDisplay;
    uint8_t blockSkipMap[36 * kSkipMapStride];  // 1: the 8x8 block was copied unchanged
    uint8_t quantMap[18 * 22];                  // the quantiser each macroblock was last coded with
};

struct GOBGlobals {
    uint8_t gsbi;
    uint8_t gfid;
    uint8_t gquant;  // 8 at creation
    int16_t headerWritten;
    int32_t* gobStart;
    uint8_t* gobHeaderWanted;
    int32_t gobStartStore[18];
    uint8_t gobHeaderStore[18];  // 1 for groups 3, 6, 9, 12 and 15 at creation
    int32_t bitMark;
};

// Bit access to 32-bit big-endian words, most significant bit first (see h26x_stream.h).
struct Stream {
    uint32_t word;
    int32_t bitsLeft;  // reader: unread bits of `word`; writer: its free bits
    int32_t wordIndex;
    int32_t wordBase;
    int32_t bitPos;
    int32_t bitLimit;  // bits that may be loaded; 0x7FFFFFFF when the size is not given
    uint8_t* data;
    uint32_t mask[33];  // 2^n - 1
    int32_t byteCount;  // reader: the bytes of data; a last partial word is loaded byte by byte
};

// The state of the Annex E arithmetic decoder, kept inline in the instance.
struct SacState {
    int32_t low;
    int32_t high;
    int32_t codeValue;
    int32_t bitsToFollow;
    int32_t zeroRun;
};

struct InstanceGlobals {
    int32_t planeWidth[3];
    int32_t planeHeight[3];
    FrameStore* previous;  // the reference picture
    FrameStore* current;   // the picture being built
    FrameStore* source;    // encoder only
    int32_t* obmcSumA;     // decoder, created on first need: luma residuals
    int32_t* obmcSumB;     // the weighted predictions
    SacState sacState;
    SourceInfo* sourceInfo;
    MacroBlock* macroBlock;
    SundryGlobals* sundry;
    MotionState* motion;
    Quantization* quant;
    PictureHeader* picture;
    GOBGlobals* gob;
    Stream* stream;
    SharedTables* shared;
    int32_t width;
    int32_t height;
    int8_t sourceFormat;
    int32_t trElapsed;
    int32_t trRemainder;
    int32_t trCarry;
    // Decoder, created on first need: the post-filtered copy that is drawn, kept apart from both
    // reference stores so that a picture decoded again predicts from the unfiltered one.
    FrameStore* display;
};

// The initialisers and releases of the picture layer, the code tables, the motion estimation
// and the rate control, which sit in the H.263 family above the core. Null members are skipped.
struct H263StateLayers {
    VYStatus (*initQuantTables)(QuantTables** slot, int32_t mode);
    VYStatus (*killQuantTables)(QuantTables** slot);
    VYStatus (*initHuffmanTables)(HuffmanTables** slot, int32_t mode);
    VYStatus (*killHuffmanTables)(HuffmanTables** slot);
    VYStatus (*initQuantization)(Quantization** slot, int32_t initial, const DataRateParams* settings);
    VYStatus (*killQuantization)(Quantization** slot);
    VYStatus (*initPicture)(PictureHeader** slot, int32_t sourceFormat);
    VYStatus (*killPicture)(PictureHeader** slot);
    VYStatus (*initMotion)(MotionState** slot, int32_t initial);
    VYStatus (*killMotion)(MotionState** slot);
};
// Installed once by the H.263 family before the first component opens (and by tests).
void SetH263StateLayers(const H263StateLayers& layers);
const H263StateLayers& GetH263StateLayers();

VYStatus InitSharedTables(SharedTables* tables, int32_t mode);
VYStatus KillSharedTables(SharedTables* tables);
VYStatus InitMacroBlockTables(MacroBlockTables** slot, int32_t width);
VYStatus KillMacroBlockTables(MacroBlockTables** slot);
VYStatus InitSundryTables(SundryTables** slot, int32_t mode);
VYStatus KillSundryTables(SundryTables** slot);

VYStatus InitFrameStore(FrameStore** slot, int32_t width, int32_t height);
VYStatus KillFrameStore(FrameStore** slot);
VYStatus InitMacroBlock(MacroBlock** slot);
VYStatus KillMacroBlock(MacroBlock** slot);
VYStatus InitSourceInfo(SourceInfo** slot, int32_t width, int32_t height, int32_t sourceFormat);
VYStatus KillSourceInfo(SourceInfo** slot);
VYStatus InitSundryGlobals(SundryGlobals** slot);
VYStatus KillSundryGlobals(SundryGlobals** slot);
VYStatus InitGOBGlobals(GOBGlobals** slot);
VYStatus KillGOBGlobals(GOBGlobals** slot);
VYStatus InitStream(Stream** slot);
VYStatus KillStream(Stream** slot);

// The component's storage as the instance builder sees it: its instance slot and its shared
// record, whose leading part is the SharedTables.
struct H263ComponentStorage {
    InstanceGlobals* instance;
    SharedTables* shared;
};

// Builds the instance for a picture of width x height in the given source format, or keeps
// an equal one as it is. `decoder` 1 builds no source store.
VYStatus InitInstanceGlobals(H263ComponentStorage* storage, int32_t width, int32_t height, int32_t sourceFormat,
                             int32_t decoder, int32_t initial, const DataRateParams* settings);
VYStatus KillInstanceGlobals(InstanceGlobals** slot);
