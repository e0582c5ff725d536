// The DV audio decompressor's compression information may be set from another thread while it
// decodes: every frame still decodes whole, and the information read back is one that was set.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "audio/soundcomponents/dv_audio_tables.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/interfaces/sound_component_glue.h"
#include "host/sound/compression_info.h"
#include "media/sound/dv_audio.h"
#include "tests/support/sound_records.h"

namespace {

// Decodes the same frame 300 times on the main thread while a second thread keeps setting and
// reading back the codec's compression information. Both threads use one component instance, and
// results cross between them through two atomics. The setter alternates two samples-per-packet
// values, so a torn or foreign value read back can be told from a good one. The main thread stops
// the setter, joins it, and then checks the totals.
TEST(DVAudioThreads, CompressionInfoSetWhileFramesDecode) {
    constexpr int kFrames = 300;
    std::vector<UInt8> frame(kDVFrameBytes625, 0);
    frame[3] = 0x80;
    DVFrameMinder minder(frame.data(), static_cast<UInt32>(frame.size()));
    // A 625-line frame lasts 1/25 second, so 48000 / 25 gives the 1920 sample frames used here and
    // in the records.
    minder.SetupAudioParameters(kDVSampleRate48k, 16, 2, 1920);
    // The same frame over and over: one record per frame.
    ScriptedSource script;
    for (int i = 0; i < kFrames; ++i)
        script.records.push_back(
            SoundRecord(FourCC("dvca"), 2, 1920, frame.data(), static_cast<SInt32>(frame.size())));
    ComponentInstance codec = nullptr;
    ASSERT_EQ(OpenADefaultComponent(FourCC("sdec"), FourCC("dvca"), &codec), kErrNone);
    ASSERT_EQ(SoundComponentSetSource(codec, nullptr, script.Open()), kErrNone);
    std::atomic<bool> done{false};
    std::atomic<int> badInfo{0};
    std::thread setter([&] {
        for (int i = 0; i < 2000 && !done.load(); ++i) {
            // samplesPerPacket alternates between 100 and 101.
            CompressionInfo info{20,    FourCC("dvca"), -1, static_cast<UInt16>(100 + i % 2),
                                 30000, 30000,          2,  0};
            SoundComponentSetInfo(codec, nullptr, FourCC("cmfa"), &info);
            CompressionInfo back{};
            SoundComponentGetInfo(codec, nullptr, FourCC("cmfa"), &back);
            if (back.samplesPerPacket != 100 && back.samplesPerPacket != 101) badInfo.fetch_add(1);
        }
    });
    int decoded = 0;
    for (int i = 0; i < kFrames; ++i) {
        SoundComponentData* out = nullptr;
        ASSERT_EQ(SoundComponentGetSourceData(codec, &out), kErrNone);
        // An early end leaves decoded below kFrames, which the check after the loop reports.
        if (out->sampleCount == 0) break;
        EXPECT_EQ(out->sampleCount, 1920);
        ++decoded;
    }
    done.store(true);
    // The join comes before CloseComponent because the setter still calls into codec until it
    // returns.
    setter.join();
    EXPECT_EQ(decoded, kFrames);
    EXPECT_EQ(badInfo.load(), 0);
    CloseComponent(codec);
}

}  // namespace
