// Encoders and decoders keep all their state in their own records: several running at
// once on different threads make exactly the packets and speech each makes alone.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "audio/purevoice/core/codec.h"
#include "tests/support/purevoice_stream.h"

namespace {

using namespace purevoice;

// Holds one encode and decode run: the first three fields are its input, and RunJob fills the last
// two. The test runs the same list one by one and then with a thread for each job, and compares
// the results exactly.
struct Job {
    const char* fixture;
    int setting;
    int vector_unit;
    std::vector<pvtest::Packet> packets;
    std::vector<float> speech;
};

// Setting 3 also gets a target rate. The decoder takes the same control record as the encoder.
void RunJob(Job& job) {
    CODEC_CONTROL control = DefaultControl();
    control.rate_reduction = job.setting;
    if (job.setting == 3) control.target_rate = 9.0f;
    const pvtest::EncodeResult coded =
        pvtest::Encode(pvtest::ReadPcm16(pvtest::FixturePath(job.fixture)), control, job.vector_unit);
    job.packets = coded.packets;
    job.speech = pvtest::Decode(coded.packets, control);
}

TEST(PureVoiceThreads, InstancesOnSeveralThreadsMatchInstancesAlone) {
    std::vector<Job> alone = {
        {"speech.s16", 0, 0, {}, {}}, {"speech.s16", 3, 1, {}, {}}, {"speech2.s16", 4, 0, {}, {}},
        {"levels.s16", 0, 1, {}, {}}, {"noise.s16", 0, 0, {}, {}},  {"speech.s16", 0, 1, {}, {}},
    };
    // Copied before anything runs, so the outputs start empty and a thread that did no work would
    // show as a mismatch.
    std::vector<Job> together = alone;
    for (Job& job : alone)
        RunJob(job);
    std::vector<std::thread> threads;
    for (Job& job : together)
        threads.emplace_back([&job] { RunJob(job); });
    // Each thread writes to its own element through a reference, so all must finish before the
    // results are read.
    for (std::thread& t : threads)
        t.join();
    for (size_t i = 0; i < alone.size(); ++i) {
        EXPECT_EQ(together[i].packets, alone[i].packets)
            << alone[i].fixture << " setting " << alone[i].setting;
        EXPECT_EQ(together[i].speech, alone[i].speech) << alone[i].fixture << " setting " << alone[i].setting;
    }
}

}  // namespace
