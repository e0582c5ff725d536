// A fine-rate pass keeps to its target as it codes. The plan handed to the pass (each
// picture's QP round the fine QP) comes from a size model of the pass before it, which misses
// by what the passes do differently (the analysis pass's reduced effort codes larger, a noisy
// picture's size moves faster with the QP than the model's halving every six QPs). After each
// picture the pass measures how far its pictures so far came from the model at the QPs they
// took, and shifts the QPs of the pictures still to come so that, at that measured bias, the
// whole pass takes its target.
#pragma once

#include <cstdint>

#include "codecs/h264/encoder/compressor/frame_metadata.h"
#include "codecs/h264/encoder/multipass/pass_control.h"

namespace h264 {

struct MPMetaData;

struct FineCourse {
    uint8_t active;       // this pass's QPs are a fine plan the pass corrects
    uint32_t frameCount;  // of the tables
    double* weights;      // by display: the basis pass's bits x 2^(QP / 6); 0 for none
    uint8_t* coded;       // by display: recorded in this pass
    double target;        // bits the pass aims at
    double prior;         // the plan's own ratio of the target to its modelled bits
    double planned;       // modelled bits of the whole plan
    double remaining;     // modelled bits of the plan's pictures not yet recorded
    double codedBits;     // this pass so far
    double codedModel;    // the model's bits of the same pictures at the QPs they took
    double shift;         // the QPs' shift from the plan, last set
    uint32_t low;         // the lowest display index not yet recorded

    // The plan of a pass to come, from the finished pass in `m` (its pictures' bits and QPs,
    // by coding) and the fine QP already set in it: the pass aims at `target` bits. Inactive
    // (and nothing kept) when there is nothing to go on or the tables cannot be made.
    void Plan(const MPMetaData& m, double target);
    // A pass starts: nothing recorded yet.
    void Begin();
    // The pass goes on as planned, uncorrected (a pass coded again as it was).
    void Stop();
    void Dispose();
    // A picture of this pass recorded: the QPs of the pictures still to come (in the records
    // of `controls`, by display) shifted from the plan. Nothing when inactive, for a display
    // index past the tables or one already recorded.
    void Record(const MPMetaData& m, const FrameMetaData& record, MultiPassFrameControl* controls);

    // The QP the plan gives picture d (the fine QP stepped by its kind) before any shift.
    static double Wanted(const MPMetaData& m, uint32_t d);
};

}  // namespace h264
