// A walk over the slices of CAVLC and CABAC H.264 streams, done as the slice data loops do
// it: skip runs or skip flags, MBAFF field flags (read, deferred from a skipped top
// macroblock to its bottom one, or inferred for skipped pairs), QP, the neighbour contexts
// begun and ended around every macroblock (with the frame motion-vector store written), and
// the macroblock layer of every coded macroblock. It records what each macroblock was, in
// the terms ffmpeg's `-debug mb_type+qp` prints, and whether each slice ends exactly on its
// trailing bits. With reconstruction on it also rebuilds the pictures whose macroblocks are
// all intra (intra prediction, residual, I_PCM) into the picture's planes, without the loop
// filter.
//
// Free of GoogleTest: the benchmark and the fuzz target build it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct WalkedMacroblock {
    bool seen = false;  // decoded by some slice
    uint8_t mbClass = 0;
    uint8_t typeInClass = 0;
    uint8_t qp = 0;      // as ffmpeg reports it: 0 for I_PCM
    bool field = false;  // a field macroblock of an MBAFF frame
    bool pcm = false;
    bool direct = false;   // B_Skip, B_Direct_16x16, or B_8x8 with a direct sub-macroblock
    uint8_t lists = 0;     // bit 0 list 0, bit 1 list 1, of the partitions that are not direct
    char partition = ' ';  // ' ' 16x16 or intra, '-' 16x8, '|' 8x16, '+' 8x8
    // With motion decoding, for the inter macroblocks of frame pictures: each 4x4 block's
    // vectors (raster order of the blocks, 4 a row) and reference indices by list.
    bool motion = false;
    int16_t mv[2][16][2] = {};
    uint8_t ref[2][16] = {};
    // ffmpeg's type letter: P I_PCM, i I_NxN, I Intra_16x16, d B_Skip, D B_Direct_16x16,
    // S P_Skip, > list 0, < list 1, X both.
    char TypeLetter() const;
};

struct WalkedSlice {
    uint32_t firstMb = 0;  // macroblock address (MBAFF: of the top macroblock)
    uint32_t mbCount = 0;  // macroblocks decoded, skipped ones included
    uint32_t sliceType = 0;
    int status = 0;  // 0, or the status the walk stopped with
    // CAVLC: the last macroblock ends right before rbsp_stop_one_bit. CABAC: the slice's
    // last macroblock carried end_of_slice_flag 1 and the engine's reads ended within the
    // byte of rbsp_stop_one_bit.
    bool endsOnTrailingBits = false;
    uint64_t cabacEndBit = 0;  // CABAC: where the engine's reads ended
    uint64_t stopBit = 0;      // CABAC: the position of rbsp_stop_one_bit
};

struct WalkedPicture {
    uint32_t sliceType = 0;  // of the first slice
    int32_t poc = 0;
    int idrPeriod = 0;  // count of IDR pictures before this one
    uint32_t widthInMbs = 0;
    uint32_t heightInMbs = 0;  // of the frame
    bool mbaff = false;
    bool fieldPicture = false;
    std::vector<WalkedMacroblock> mbs;  // raster order of the frame
    std::vector<WalkedSlice> slices;
    // With reconstruction: every macroblock so far was rebuilt, and the cropped picture
    // as planar 4:2:0 (Y, Cb, Cr, rows packed) when the walk keeps planes.
    bool reconstructed = false;
    int reconstructStatus = 0;       // the first failing rebuild's status
    uint32_t width = 0, height = 0;  // cropped
    std::vector<uint8_t> yuv;
};

class H264Walker {
  public:
    struct Options {
        bool generalParseOnly = false;  // never the specialised frame parses
        bool record = true;             // keep pictures and macroblocks
        bool reconstruct = false;       // rebuild intra macroblocks into the picture
        bool keepPlanes = true;         // with reconstruct and record: copy each picture out
        // Decode the vectors of the inter macroblocks of frame pictures: B slices take their
        // lists from the short-term references by order count (sliding window, no
        // reordering or memory management), direct prediction the first list-1 picture's.
        bool decodeMotion = false;
    };
    H264Walker();
    explicit H264Walker(Options options);
    ~H264Walker();
    H264Walker(const H264Walker&) = delete;
    H264Walker& operator=(const H264Walker&) = delete;

    // One NAL unit from its header byte, emulation prevention removed. Parameter sets are
    // kept, slices walked. Returns 0 or the status the unit failed with.
    int PushNalUnit(const uint8_t* rbsp, size_t size);
    // Every NAL unit of an Annex B stream; the first failing status, or 0.
    int PushAnnexB(const std::vector<uint8_t>& stream);

    std::vector<WalkedPicture>& pictures();
    uint64_t macroblocks() const;   // walked so far
    int maxAbsLevel() const;        // largest level magnitude read
    std::string lastError() const;  // where the last failure happened

  private:
    struct State;
    std::unique_ptr<State> s_;
};
