// The H.261 codec's state: the tables one component keeps for all its open instances
// (`H261SharedTables`, with the `H261SundryTables` built here) and the per-instance records
// (`H261InstanceGlobals` with its `H261SourceInfo`, two `H261FrameStore`s, `H261SundryGlobals`,
// `H261PictureGlobals`, `H261GOBGlobals` and `H261Stream`).
//
// Smaller than the H.263 family: two frame stores, planes without margins, QCIF or CIF only.
// Every block comes from the core's allocator; failures report the memory manager's status.
// Init/Kill pairs take the slot holding the record: an Init returns 0 at once when its slot is
// filled, a Kill accepts an empty slot, and a failed Init leaves what it built attached.
#pragma once

#include <cstdint>

#include "host/core/status.h"

struct ColorTables;
struct H261QuantTables;
struct H261VLCTables;
struct H261MacroBlock;
struct H261MotionState;
struct H261RateState;

inline constexpr int32_t kH261EncodeRole = 0;
inline constexpr int32_t kH261DecodeRole = 1;

// The refresh interval of H.261: a macroblock is coded intra at least once every 132
// transmissions.
inline constexpr int32_t kH261RefreshInterval = 132;
inline constexpr int32_t kH261MaxMacroBlocks = 396;

struct H261SundryTables {
    int32_t* absBase;       // encoding: 16,384 entries
    const int32_t* abs;     // abs[k] = |k| for k = -8192..8191
    int32_t* squareBase;    // encoding: 1,025 entries
    const int32_t* square;  // square[k] = k x k for k = -512..512
    uint8_t clipStore[1280];
    const uint8_t* clip;   // clip[k] = min(max(k, 0), 255) for k = -512..767
    uint8_t* mbClassQCIF;  // encoding: the motion estimator's class code of each macroblock (11 a row)
    uint8_t* mbClassCIF;   // 22 a row
    float* dctScale0;      // encoding: k x 0.35355338 for k = -2048..2047
    float* dctScale1;      // k x 0.49039263 for k = -512..511
    float* dctScale2;      // k x 0.46193975 for k = -1024..1023
    const float* dctMul0;  // the entries for k = 0
    const float* dctMul1;
    const float* dctMul2;
    int32_t zigzagRow[64];  // row of the n-th coefficient of the zigzag scan
    int32_t zigzagColumn[64];
};

// The leading slots of the component's shared record.
struct H261SharedTables {
    int32_t* mbTables176;  // macroblock position tables (99 entries)
    int32_t* mbTables352;
    ColorTables* colorTables;
    H261QuantTables* quantTables;
    H261VLCTables* vlcTables;
    H261SundryTables* sundryTables;
};

struct H261SourceInfo {
    int32_t width;
    int32_t height;
    int32_t gobCount;
    int32_t mbCount;
    int32_t lumaSize;
    int32_t isCIF;  // as in PTYPE
};

// One picture without margins: luma W x H (0 when created), each chroma plane W/2 x H/2 (128).
struct H261FrameStore {
    uint8_t* y;
    uint8_t* cb;
    uint8_t* cr;
};

struct H261SundryGlobals {
    int32_t currentFrameNumber;
    int32_t previousFrameNumber;
    int32_t keyFrame;                           // encoder: the picture is coded without prediction
    int32_t lastKeyFrameNumber;                 // encoder
    int8_t forcedKeyFrame;                      // encoder: the picture was turned into a key picture
    int8_t skipped;                             // encoder: only the headers were coded
    int32_t gobIndex;                           // from 0
    int32_t mbIndex;                            // last macroblock (0..32) inside the group; -1 at its start
    uint8_t preFilteredBlock[6][64];            // encoder: the loop-filtered prediction of each block
    uint8_t* preFiltered[6];                    // the blocks above, or all null (decoder)
    int32_t refreshCount[kH261MaxMacroBlocks];  // encoder: transmissions left before a forced intra
    int32_t mbWindow[4];  // encoder: first and end macroblock column, first and end row to code
};

struct H261PictureGlobals {
    int32_t ptype;    // 6 bits; 4 for a CIF instance, 0 for QCIF after creation
    int32_t tr;       // temporal reference; 1 after creation
    int32_t peiSeen;  // the last picture header had PEI set
    int32_t pspare;   // the last PSPARE byte read
};

struct H261GOBGlobals {
    int32_t gquant;  // also the decoder's MQUANT
    int32_t gn;      // group number last read or written
};

// Bit access to 32-bit big-endian words, most significant bit first (h261_stream.h).
struct H261Stream {
    uint32_t word;
    int32_t bitsLeft;    // decoder: unread bits of `word`; encoder: its free bits
    int32_t startFree;   // encoder: free bits of the first word of the next picture
    int32_t wordIndex;   // the next word to load or store
    int32_t totalWords;  // decoder: words of the earlier pictures
    uint8_t* buffer;
    int32_t bitPosition;  // since the start of the picture
    int32_t bitLimit;     // decoder: 8 x the data size, or 0x7FFFFFFF when it is not given
    uint32_t mask[33];    // 2^n - 1
};

struct H261InstanceGlobals {
    int32_t planeWidth[3];  // luma, Cb, Cr: also the row strides
    int32_t planeHeight[3];
    H261FrameStore* previous;  // the reference picture
    H261FrameStore* current;   // the picture being decoded or reconstructed
    H261SourceInfo* sourceInfo;
    H261MacroBlock* macroBlock;
    H261SundryGlobals* sundry;
    H261MotionState* motion;  // the decoder keeps the current vector in its first two words
    H261RateState* quant;
    H261PictureGlobals* picture;
    H261GOBGlobals* gob;
    H261Stream* stream;
    H261SharedTables* shared;
    int32_t width;
    int32_t height;
    int8_t isCIF;
};

// The component's storage as the instance builder sees it.
struct H261ComponentStorage {
    H261InstanceGlobals* instanceGlobals;
    H261SharedTables* sharedGlobals;
};

// Role 1 (decoding) or 0 (encoding); a null record returns 0.
VYStatus H261_InitSharedTables(H261SharedTables* shared, int32_t role);
VYStatus H261_KillSharedTables(H261SharedTables* shared);
VYStatus H261_InitSundryTables(H261SundryTables** slot, int32_t role);
VYStatus H261_KillSundryTables(H261SundryTables** slot);

VYStatus H261_InitInstanceGlobals(H261ComponentStorage* storage, int32_t width, int32_t height,
                                  int32_t isCIF);
VYStatus H261_KillInstanceGlobals(H261InstanceGlobals** field);
VYStatus H261_InitFrameStore(H261FrameStore** slot, int32_t width, int32_t height);
VYStatus H261_KillFrameStore(H261FrameStore** slot);

VYStatus H261_InitSourceInfo(H261SourceInfo** slot, int32_t isCIF);
VYStatus H261_KillSourceInfo(H261SourceInfo** slot);
VYStatus H261_InitSundryGlobals(H261SundryGlobals** slot);
VYStatus H261_KillSundryGlobals(H261SundryGlobals** slot);
VYStatus H261_InitPictGlobals(H261PictureGlobals** slot, int32_t isCIF);
VYStatus H261_KillPictGlobals(H261PictureGlobals** slot);
VYStatus H261_InitGOBGlobals(H261GOBGlobals** slot);
VYStatus H261_KillGOBGlobals(H261GOBGlobals** slot);
VYStatus H261_InitStream(H261Stream** slot);
VYStatus H261_KillStream(H261Stream** slot);
