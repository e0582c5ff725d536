// The H.261 decompressor on several threads: instances opened, drawn through their own decompression
// sequences and closed on two threads at once share the component's record and tables safely and
// draw what one thread alone draws.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/image/h26x/h261/h261_decompressor.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/decompression_sequence.h"
#include "host/interfaces/component_types.h"
#include "host/memory/memory.h"
#include "tests/support/anim_fixtures.h"
#include "tests/support/test_data.h"

namespace {

using vistrel::test::Bytes;

// Every sample drawn in turn into a 'yuvs' world through one decompression sequence.
std::vector<Bytes> Draw(const vistrel::test::VideoSamples& movie, VYStatus* status) {
    // Everything the drawing writes to is local to the call: pixels, world, description handle and
    // sequence. Two threads can therefore run this at once, and what they still share lies below
    // the sequence calls.
    const int16_t w = movie.width, h = movie.height;
    const int32_t rowBytes = 2 * w;
    Bytes pixels(static_cast<size_t>(rowBytes) * h, 0);
    std::vector<Bytes> out;
    GWorldPtr world = nullptr;
    const Rect bounds{0, 0, h, w};
    VYStatus err = VYNewGWorldFromPtr(&world, FourCC("yuvs"), &bounds, nullptr, nullptr, 0,
                                      reinterpret_cast<Ptr>(pixels.data()), rowBytes);
    Handle desc = NewHandle(static_cast<Size>(movie.description.size()));
    std::memcpy(*desc, movie.description.data(), movie.description.size());
    ImageSequence seq = 0;
    if (err == kErrNone)
        err = DecompressSequenceBegin(&seq, desc, world, nullptr, nullptr, nullptr, kSrcCopyMode, nullptr, 0,
                                      kCodecNormalQuality, AnyCodec());
    for (size_t i = 0; err == kErrNone && i < movie.samples.size(); ++i) {
        Bytes data = movie.samples[i];
        err = DecompressSequenceFrameS(seq, reinterpret_cast<Ptr>(data.data()), static_cast<int32_t>(data.size()),
                                       0, nullptr, nullptr);
        // The whole buffer is kept after each call, including one that failed, because the error
        // is only tested at the top of the loop. A caller has to look at the status as well as the
        // frames.
        out.push_back(pixels);
    }
    // End the sequence while its world still exists, and the world while its pixels do.
    if (seq != 0) CDSequenceEnd(seq);
    if (world != nullptr) DisposeGWorld(world);
    DisposeHandle(desc);
    *status = err;
    return out;
}

TEST(H261DecompressorThreads, TwoSequencesOnTwoThreadsDrawAsOneDoes) {
    // Done once here, before a second thread exists.
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    const auto qcif = vistrel::test::ReadVideoSamples(TestDataPath("/codecs/h26x/h261/testsrc2_qcif.mov"));
    const auto cif = vistrel::test::ReadVideoSamples(TestDataPath("/codecs/h26x/h261/pan_cif.mov"));
    VYStatus status = kErrNone;
    // The expected frames come from this thread alone, before the others start. The two movies
    // differ in picture size, so state leaking from one decoder to the other would show in the
    // pixels.
    const auto wantQCIF = Draw(qcif, &status);
    ASSERT_EQ(status, kErrNone);
    const auto wantCIF = Draw(cif, &status);
    ASSERT_EQ(status, kErrNone);
    // Thread timing varies from run to run, so several rounds give opening, drawing and closing
    // more chances to overlap.
    for (int round = 0; round < 3; ++round) {
        std::vector<Bytes> gotQCIF, gotCIF;
        // Each thread writes only its own result and status, so no lock is needed; they are read
        // after both joins.
        VYStatus a = kErrNone, b = kErrNone;
        std::thread one([&] { gotQCIF = Draw(qcif, &a); });
        std::thread two([&] { gotCIF = Draw(cif, &b); });
        one.join();
        two.join();
        EXPECT_EQ(a, kErrNone);
        EXPECT_EQ(b, kErrNone);
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing whole frames of bytes.
        EXPECT_TRUE(gotQCIF == wantQCIF) << round;
        EXPECT_TRUE(gotCIF == wantCIF) << round;
    }
}

}  // namespace
