// The codebook decompressor through the real image codec base: frames queued on a time base stepped by hand
// draw on the time base's callback thread while the caller begins later ones, and end as the frames drawn
// in turn do (strip slots carried from frame to frame). A component in front of the decompressor (made the
// base's target) sees every DrawBand's thread and checks that QueueStarting locks the remap table and
// QueueStopping unlocks it, in pairs.
#include <gtest/gtest.h>

#include <string>

#include "codecs/image/codebook/codebook_decompressor.h"
#include "codecs/image/codebook/codebook_format.h"
#include "tests/support/counted_front_codec.h"
#include "tests/support/queued_frames_check.h"
#include "tests/support/test_data.h"

namespace {

using Front = vistrel::test::CountedFront<VQGlobals, kVQCodecType, &VQGlobals::remapLocked>;

TEST(CodebookDecompressorThreads, QueuedFramesOnAHandSteppedTimeBaseDrawAsInTurn) {
    // The key and difference frame go round 20 times.
    vistrel::test::ExpectQueuedFramesDrawAsInTurn<Front>(
        TestDataPath("/codecs/codebook/", "palette_32x24.mov"), 2, 20, "Codebook counted");
}

}  // namespace
