// The compressor behind an encoder handle: the active sequence and picture parameter sets,
// the fixed QPs, the worker pool, one slice-coding context per worker (claimed by the slice
// jobs under one mutex) and the table of slice jobs the frame pipeline hands to the pool for
// every picture.
//
// Configurations the slice job could not code (macroblock-adaptive frame/field coding, slice
// groups, SP and SI pictures, more than four hierarchy levels) are refused when the
// compressor is made, before any picture. With field coding every picture is one field of
// codedHeight lines in planes of its own (see CompPushFrame).
#pragma once

#include <cstdint>

#include "codecs/h264/bitstream/cabac_engine.h"
#include "codecs/h264/bitstream/param_sets.h"
#include "codecs/h264/decode/frame.h"
#include "codecs/h264/decode/macroblock.h"
#include "codecs/h264/decode/picture_buffer.h"
#include "codecs/h264/decode/threaded_batch.h"
#include "codecs/h264/decode/threads.h"
#include "codecs/h264/encoder/mb/mode_decision.h"
#include "codecs/h264/encoder/params.h"

namespace h264 {

struct MacroBlockClassFrame;

struct InstanceCompStruct;
struct LoopFilterInfo;
struct CPB;
struct DescriptorAllocator;
struct MultiPassControl;
struct RateControllerInfo;
struct RateControllerInfo2;
struct SinglepassRatecontroller;
namespace moest {
class CoarseAnalysisFront;
}

// One slice-coding context: the mode decision first, then what a slice job works with.
struct InstanceSliceComp {
    ModeDecision modeDecision;
    uint8_t* rowBuffer;  // (width in macroblocks + 1) x 384 bytes, zeroed
    MacroBlockHeader header;
    MbPredInfo predInfo;
    ResidualCoeff residual;
    MacroBlock mb;
    CABACCompInfo* cabac;  // 3700 bytes of room; null under CAVLC
    BitStream bitstream;
    int8_t runningQp;
    uint32_t skipRun;
    int32_t index;  // of the context in the slice threads: the motion store's thread slot
    BufMgtRefLists lists;
    LumaPossibility chosenLuma;
    DecodeComplexityInfo complexity;  // the slice's decode cost, with the decode-complexity switch
};

// The per-macroblock bound of the standard (128 + RawMbBits for 8-bit 4:2:0), in bits.
inline constexpr uint32_t kMaxMbBits = 3200;
// Room of a slice's header and trailing bits beside its macroblocks, and of one candidate's
// trial written past the last settled macroblock.
inline constexpr uint32_t kSliceBufferSlack = 64 * 1024;

// The slice's statistics words.
enum : int { kSliceStatSkipped = 0, kSliceStatIntra = 1, kSliceStatQpSum = 2 };

// One slice job: written by the pipeline before the batch, by its own job during it.
struct SliceJob {
    InstanceCompStruct* compressor;
    int32_t sliceIndex;
    int32_t firstMb;
    int32_t mbCount;
    uint32_t statistics[9];
    uint8_t alpha;
    int32_t status;       // the job's result: 0, or why the slice could not be coded
    uint32_t byteCount;   // bytes of the slice's RBSP (0 when the slice failed)
    uint8_t* buffer;      // the slice's bit buffer
    uint32_t bufferSize;  // from the slice's macroblock count and kMaxMbBits
    DecodeComplexityInfo complexity;  // the coded slice's decode cost
    // The slice's part of the picture's bit budget (-1: none), fixed before the slices run,
    // and the bits its macroblocks took so far: past its part, a slice requantises.
    int64_t bitShare;
    uint64_t bitsUsed;
};

// The bit-buffer size of a slice of mbCount macroblocks.
uint32_t SliceBufferSize(int32_t mbCount);

struct InstanceCompStruct {
    struct SharedSliceThreads {
        int32_t count;
        uint32_t* inUse;  // count + 1 entries; the last stays 0 and ends the scan
        Mutex* mutex;
        InstanceSliceComp* contexts;

        int New(int32_t count, InstanceCompStruct* compressor, JVTLibCompParams* params);
        // The first free context, marked in use; null (the mutex released) when all are.
        InstanceSliceComp* GetUnusedInstance(int32_t* indexOut);
        void ReleaseInstance(int32_t index);
        void Dispose(InstanceCompStruct* compressor);
    };
    struct CachedSliceJobs {
        int32_t capacity;
        ThreadedBatchJob* table;
        SliceJob* records;

        void New();
        // n jobs over the picture's macroblocks; -108 when the records cannot be made.
        int Generate(InstanceCompStruct* compressor, int32_t n, int uneven, int alphaFlag);
        void Dispose();
    };

    SharedSliceThreads sliceThreads;
    CachedSliceJobs sliceJobs;
    ThreadedBatch* pool;
    int32_t widthInMbs, heightInMbs;
    uint32_t frameLimit;
    SeqParamSet sps;
    PicParamSet pps;
    BufMgtPerPic* buffers;  // the reference management in coding order
    FreeFrameList freeFrames;
    DescriptorAllocator* descriptors;
    JVTLibCompParams params;  // the compressor's copy of the parameters
    // The per-macroblock neighbour contexts of the picture being coded and their descriptor
    // storage: each slice job writes its own macroblocks' entries only.
    MacroBlockContext* mbContexts;
    BiPartSrcDescriptor* mbParts;
    Frame* currFrame;
    Frame* spare;        // the source of the picture being coded, for its statistics
    Frame* deblockCopy;  // a picture left unfiltered, filtered for its statistics
    uint8_t statistics;
    LoopFilterInfo* loopFilter;
    // Set between pictures: the picture's slices hand their rows to the loop filter as they
    // go (slice_filter.h).
    uint8_t filterInBatch;
    int8_t pictureQp;
    int32_t fixedQp[3];  // I, P, B
    uint8_t perMbQp;
    uint8_t fasterSP;
    uint32_t lastQp[3];  // B, P, I; 99 unset
    uint32_t codedPictures;
    uint8_t deblockMode;
    int8_t deblockQpThreshold;
    int8_t deblockAlpha, deblockBeta;
    uint8_t intraRefreshMode;
    uint8_t skipDeblockNonRef;
    uint8_t unevenSlices;
    uint32_t sliceCount;
    uint8_t reencode;
    uint8_t cpbCheck;  // re-encode pictures the coded picture buffer in use cannot take
    CPB* cpbInUse;     // the rate controller's buffer model; null when none
    // The rate controllers, chosen by rateControlMode when a bit rate and a frame rate are
    // given: version 1 (its flags word, bit 0 set), version 2 (selector 32) or the single-pass
    // one (selector 2), the last two with a buffer model of their own (rcCpb, then the one in
    // use, configured only with a bufferDuration). All zero: the QPs are fixed.
    uint32_t rcFlags;
    uint8_t rcVersion2;
    uint8_t rcSinglePass;
    uint8_t rcQpLimit;  // the controllers' QP limits (LimitRateControlledQp) apply
    uint8_t bAt51;      // the last picture was a B picture at QP 51
    // The bits the rate-controlled pictures took and the bits their rates allowed them, for the
    // QP limits: they hold only while the stream keeps to its rate.
    uint64_t rcSpentBits;
    double rcAllowedBits;
    RateControllerInfo* rc1;
    RateControllerInfo2* rc2;
    SinglepassRatecontroller* rcSingle;
    CPB* rcCpb;
    uint32_t frameBudgetFactor;
    // The pass's control records of a multipass encode (set by the caller for each pass; null
    // outside one): each picture's QP, whether its data-rate limits are checked, the leakage
    // checks' switch.
    MultiPassControl* multiPass;
    uint8_t useSkipped;  // a picture whose record says reuse is passed over (kCompPullSkipped)
    // Decode time (maskingOption): each slice's decode cost counted, the picture's restriction
    // level set from the target, and, with the caller's decode-timing model active (null
    // until the caller gives one), pictures that would take longer than it wants coded again
    // under the next level.
    uint8_t decodeComplexity;
    uint32_t decodeComplexityTarget;
    DPB* decodeTiming;
    uint8_t alphaPictures;  // every picture is an alpha (auxiliary) picture: its slices are of NAL unit type 19
    uint8_t defaultDirectSpatial;
    int64_t bitBudget;  // -1: none; shared out over the slices by their macroblocks
    // The caller's slice lists A, B and C (first macroblocks of slices; taken only while
    // enabled): A marks the slices coded with inter prediction (when it does not name them
    // all, the inter pictures' slices are coded intra), B the slices coded all skipped, C the
    // slices whose intra refresh is cancelled once they are coded (each entry's done flag).
    struct SliceList {
        uint32_t enable;
        uint32_t count;  // at most 8
        uint16_t firstMb[8];
        uint32_t done[8];  // list C
    };
    SliceList sliceLists[3];
    // Substreams (usage scenario 1, a picture of 2-4 tiles of one of the tile sizes stacked
    // vertically): no vector of a slice reaches outside its substream's rows, and the first
    // slice of each substream is not filtered across its top edge. substreamCount is 1 when
    // off; the sizes are the callers' to accumulate.
    uint8_t substreamLayout;  // usage scenario 1
    uint8_t substreamMode;
    uint32_t substreamMbs;    // macroblocks of a tile
    uint32_t tileWidth, tileHeight;
    uint32_t substreamCount;
    uint32_t substreamSizes[4];
    uint32_t substreamListA[4];  // some slice of the substream is not in list A (its inter slices go intra)
    int32_t codedSliceCount;              // the slices of the picture being coded
    uint32_t refreshAddress;              // intra refresh modes 1 and 3: the macroblock forced next
    uint32_t* refreshPositions;           // mode 2: each slice's macroblock forced next
    uint32_t refreshPositionCount;
    uint32_t* sliceStatistics;            // one word per slice job
    Frame* analysedFrame;                 // the picture the coarse motion analysis was made for
    // On a pool of several threads, the coarse analysis's rows of the picture, run in the batch
    // of its slices' first attempt (each macroblock coded after its record is written); no
    // rows outside DoCompress's first batch. Made at the first picture that uses it.
    moest::CoarseAnalysisFront* coarseFront;
    MacroBlockClassFrame* classFrame;     // the macroblock classes (classification mode 1)
    uint8_t classified;                   // the classes are the current picture's
    uint32_t searchRange;                 // whole samples, of the coarse analysis
    uint8_t* output;                      // the atoms of the last picture
    uint32_t outputCapacity;
};

// 0 and *out the compressor; -50 for a null out or a configuration the slice job cannot code,
// -108 when memory runs out (nothing kept, *out null).
int CompNew(const JVTLibCompParams* params, InstanceCompStruct** out, int32_t workerCount);
void CompDispose(InstanceCompStruct* compressor);  // null is accepted

// The substream tile of a padded picture: true and the tile's size when the width is one
// of the tile widths and the height 2, 3 or 4 of its tiles.
bool SubstreamTileFor(uint32_t paddedWidth, uint32_t paddedHeight, uint32_t* tileWidth, uint32_t* tileHeight);

// The substreams' list-A flags of the picture about to be coded (all clear unless
// substreams are on and list A is enabled and holds entries).
void SetSubstreamListAFlags(InstanceCompStruct* c);

// The largest num_ref_frames the level allows a picture of the compressor's size (16 at most).
uint32_t MaxDpbFramesForLevel(uint32_t levelIdc, uint32_t constraintSet3, uint32_t widthInMbs,
                              uint32_t heightInMapUnits, uint32_t frameMbsOnly);

}  // namespace h264
