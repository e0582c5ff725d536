// The DV compressor's segment order: the single step walks every sequence's segments in decode order
// (index 9 is segment 1 at byte 960, index 26 segment 26 at byte 11600), channel 1 three macroblock rows down
// and 120000 or 144000 bytes on, and ends at the unit count; the MP step codes exactly the units its claims
// name, skipping those other threads took, and a first claim at or past the count ends at once.
#include <gtest/gtest.h>

#include <vector>

#include "host/threads/threads.h"
#include "tests/codecs/image/dv/dv_compressor_support.h"

namespace {

struct Walked {
    int channel, sequence, index;
    ptrdiff_t out;     // byte of the segment in the frame
    ptrdiff_t source;  // the channel's source offset
};

constexpr ptrdiff_t kRowBytes = 1440;

SegmentPositionInfoRecord Start(UInt8* frame, const UInt8* source) {
    SegmentPositionInfoRecord p{};
    p.codedSequencePtr = frame;
    p.codedVideoSegmentPtr = frame + 560;
    p.baseAddr = source;
    p.baseIncrement = 3 * (kRowBytes << 3);
    return p;
}

Walked Here(const SegmentPositionInfoRecord& p, int index, const UInt8* frame, const UInt8* source) {
    return {p.FSC, p.Dseq, index, p.codedVideoSegmentPtr - frame, p.baseAddr - source};
}

// Where segment index i of a sequence lies in it.
ptrdiff_t SegmentOffset(int i) {
    const UInt8 b = SuperBlockIndexToAVsecVideo[i];
    return 560 + 1280 * (b >> 4) + 80 * (b & 15);
}

TEST(DVCompressorPositions, SingleStepWalksEverySegmentInDecodeOrder) {
    for (const dvtest::SystemCase& s : {dvtest::kSystems[0], dvtest::kSystems[4]}) {
        dvcomp::Compressor c(s.subtype);
        const DVCCompressorGlobals* g = c.Record();
        const int channels = g->comp.FSCCount, sequences = g->comp.DseqCount;
        static UInt8 frame[1], source[1];
        SegmentPositionInfoRecord p = Start(frame, source);
        std::vector<Walked> walked{Here(p, 0, frame, source)};
        int index = 0;
        while (GetNextSegPosition(g, &p) == 0) {
            index = (index + 1) % 27;
            walked.push_back(Here(p, index, frame, source));
        }
        ASSERT_EQ(walked.size(), static_cast<size_t>(27 * channels * sequences)) << s.name;
        EXPECT_EQ(p.videoSegIndex, 3 * channels * sequences);
        EXPECT_EQ(p.pendingVideoSegIndex, 3 * channels * sequences);
        for (size_t n = 0; n < walked.size(); ++n) {
            const Walked& w = walked[n];
            const int seqNumber = static_cast<int>(n / 27);
            EXPECT_EQ(w.channel, seqNumber / sequences) << s.name << " segment " << n;
            EXPECT_EQ(w.sequence, seqNumber % sequences) << s.name << " segment " << n;
            EXPECT_EQ(w.out, static_cast<ptrdiff_t>(DVSequenceOffset(w.channel, w.sequence, sequences)) +
                                 SegmentOffset(w.index))
                << s.name << " segment " << n;
            EXPECT_EQ(w.source, w.channel * 3 * (kRowBytes << 3)) << s.name << " segment " << n;
        }
        EXPECT_EQ(SegmentOffset(9), 960);
        EXPECT_EQ(SegmentOffset(26), 11600);
        if (channels == 2) {
            EXPECT_EQ(walked[27 * sequences].out, static_cast<ptrdiff_t>(144000 + 560));
            EXPECT_EQ(walked[27 * sequences].source, 24 * kRowBytes);  // three macroblock rows of 8 lines
        }
    }
}

TEST(DVCompressorPositions, MPStepCodesTheClaimedUnitsOnly) {
    dvcomp::Compressor c(FourCC("dvc "));
    DVCCompressorGlobals* g = c.Record();
    const int units = 30;
    struct Case {
        const char* what;
        int others;  // units other threads claim after each of this thread's claims
        int first;   // the counter before this thread's first claim
    };
    for (Case t : {Case{"alone", 0, 0}, Case{"every second unit", 1, 0}, Case{"every third from 1", 2, 1},
                   Case{"first claim past the end", 0, 31}}) {
        static UInt8 frame[1], source[1];
        g->atomicCounter = t.first;
        SegmentPositionInfoRecord p = Start(frame, source);
        p.pendingVideoSegIndex = static_cast<UInt16>(IncrementAtomic(&g->atomicCounter));
        g->atomicCounter += t.others;
        std::vector<int> coded;  // units, one entry per segment
        while (GetNextSegPositionMP(g, &p) == 0) {
            const int index = p.SBIndexOuter + p.SBIndexInner - 1;
            const int unit = (p.FSC * 10 + p.Dseq) * 3 + index / 9;
            coded.push_back(unit);
            EXPECT_EQ(p.codedVideoSegmentPtr - frame,
                      static_cast<ptrdiff_t>(DVSequenceOffset(0, p.Dseq, 10)) + SegmentOffset(index))
                << t.what;
            if (p.SBIndexInner == 9) g->atomicCounter += t.others;  // the others claim after this one did
        }
        std::vector<int> want;
        for (int u = t.first; u < units; u += 1 + t.others)
            for (int i = 0; i < 9; ++i) want.push_back(u);
        EXPECT_EQ(coded, want) << t.what;
        EXPECT_EQ(p.videoSegIndex, units) << t.what;
        EXPECT_GE(p.pendingVideoSegIndex, units) << t.what;
    }
}

}  // namespace
