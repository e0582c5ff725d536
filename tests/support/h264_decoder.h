// A decoder instance of the H.264 library driven the way the library interface drives it:
// created from a stream's first parameter sets, samples (one picture each, NAL units with
// start codes) located, filtered of their parameter sets and pushed into the picture
// pipeline, and every decoded picture taken by its sample ID as cropped planar 4:2:0.
//
// Free of GoogleTest: the benchmark and the fuzz target build it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace h264 {
struct InstanceDecoStruct;
struct Frame;
}  // namespace h264

// One picture: its NAL units with start codes, as a sample holds them.
using H264Sample = std::vector<uint8_t>;
// Splits an Annex B stream into samples: a slice with first_mb_in_slice 0 starts a new
// picture; parameter sets and SEI go with the picture that follows them.
std::vector<H264Sample> SplitAnnexBIntoPictures(const std::vector<uint8_t>& stream);

// The NAL units of a sample (from their header bytes, emulation prevention kept) and back.
std::vector<std::vector<uint8_t>> SampleUnits(const H264Sample& sample);
H264Sample JoinUnits(const std::vector<std::vector<uint8_t>>& units);

struct DecodedPicture {
    int32_t sampleID = 0;
    int32_t idrPeriod = 0;  // IDR pictures before and including this one
    int32_t poc = 0;
    uint32_t width = 0, height = 0;  // cropped
    std::vector<uint8_t> yuv;        // Y, Cb, Cr rows packed
    bool concealed = false;
    // With keepMotion, frame pictures: per 4x4 block in raster order (4 x width in
    // macroblocks a row) the list-0 and list-1 vectors (x, y) and reference indices as the
    // decoded picture's descriptor grid holds them, and per macroblock its field state.
    std::vector<int16_t> mv;      // 4 a block
    std::vector<uint8_t> refIdx;  // 2 a block
    std::vector<uint8_t> fieldMb;
};

class H264TestDecoder {
  public:
    struct Options {
        uint32_t threads = 1;
        uint32_t options = 0;  // the library's option word
        int32_t usage = 0;
        uint32_t deblockSkipQpThreshold = 0;
        bool keepPictures = true;  // copy every picture out
        bool keepMotion = false;
        // The post-processing values every push passes (the destination is the loop
        // filter's, set by the caller).
        uint32_t ppRequested = 0, ppDeblockInPost = 0, ppVariant = 0;
        // Above 0: pictures decode on frame threads (the library's, with `threads` threads), and
        // each is taken only once this many later samples have been pushed (or at the end of
        // DecodeAll), so that that many pictures may decode beside one another. Its decode's
        // failure then counts as its push's.
        uint32_t framesAhead = 0;
    };
    H264TestDecoder();
    explicit H264TestDecoder(Options options);
    ~H264TestDecoder();
    H264TestDecoder(const H264TestDecoder&) = delete;
    H264TestDecoder& operator=(const H264TestDecoder&) = delete;

    // Makes the instance from the first SPS and PPS of the sample (nothing is decoded):
    // 0 or the failing step's status.
    int Open(const H264Sample& firstSample);
    // Pushes one sample with sample ID tag and takes its picture: the pipeline's status.
    int Push(const H264Sample& sample, int32_t tag);
    // Takes every picture still waiting (framesAhead).
    void TakeWaiting();
    // Opens with the first sample, pushes every sample; the first failing status (all are
    // pushed). Pictures come out sorted into display order.
    int DecodeAll(const std::vector<H264Sample>& samples);

    std::vector<DecodedPicture>& pictures() { return pictures_; }
    // Display order (IDR period, then order count).
    std::vector<DecodedPicture> DisplayOrder() const;
    h264::InstanceDecoStruct* instance() { return instance_; }
    // The frame size in macroblocks of the opened instance (0 before).
    uint32_t PictureMacroblocks() const;
    int lastPushStatus() const { return lastStatus_; }
    std::vector<int> statuses;  // every push's

  private:
    void Take(int32_t tag, size_t statusIndex);
    void Close();
    std::vector<std::pair<int32_t, size_t>> waiting_;  // tags pushed and not yet taken, in order
    Options options_;
    h264::InstanceDecoStruct* instance_ = nullptr;
    std::vector<DecodedPicture> pictures_;
    int32_t idrCount_ = 0;
    int lastStatus_ = 0;
};
