// Media state caches searched on their own threads while the live sample table is searched on
// another: each cache is a private copy with its own cursor, so nothing is shared (the
// ThreadSanitizer build checks that) and every answer matches the live table's.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "bundle/bundle.h"
#include "host/components/components.h"
#include "host/core/status.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "media/stmedia/stmedia_globals.h"
#include "tests/support/st_table_builder.h"

namespace {

struct Answer {
    VYStatus status = 0;
    SInt32 sample = 0;
    TimeValue time = 0, duration = 0;
    bool operator==(const Answer&) const = default;
};

TEST(STMediaStateCacheThreads, CachesAnswerOnTheirOwnThreadsAsTheLiveTable) {
    ASSERT_EQ(kErrNone, VistrelInitialize());
    ComponentInstance mh = nullptr;
    ASSERT_EQ(kErrNone, OpenADefaultComponent(kMediaHandlerComponentType, kBaseMediaHandlerSubType, &mh));
    Movie movie = NewMovie(0);
    Media media = NewTrackMedia(NewMovieTrack(movie, 0, 0, 0), kBaseMediaHandlerSubType, 600, nullptr, 0);
    ASSERT_EQ(kErrNone, MediaHandlerInit(mh, media, nullptr, 0));
    STTableContents contents;
    for (uint32_t r = 0; r < 200; ++r)
        contents.stts.push_back({1 + r % 5, 1 + static_cast<int64_t>(r % 7)});
    uint32_t samples = 0;
    int64_t duration = 0;
    for (auto [count, d] : contents.stts) {
        samples += count;
        duration += count * d;
    }
    contents.sizes = std::vector<uint32_t>(samples, 10);
    contents.stsc = {{1, samples, 1}};
    contents.chunkOffsets = {0};
    contents.descriptionDataRefs = {1};
    Handle built = BuildSampleTable(contents);
    ASSERT_NE(nullptr, built);
    Handle old = static_cast<STMediaGlobals*>(GetComponentInstanceStorage(mh))->sampleTable;
    ASSERT_EQ(kErrNone, MediaSetSampleTable(mh, built));
    STDisposeSampleTable(old);

    // The live answers, taken first on this thread.
    std::vector<Answer> live(static_cast<size_t>(duration));
    for (int64_t t = 0; t < duration; ++t) {
        Answer& a = live[static_cast<size_t>(t)];
        a.status = static_cast<VYStatus>(
            MediaMediaTimeToSampleNum(mh, static_cast<TimeValue>(t), &a.sample, &a.time, &a.duration));
    }

    constexpr int kThreads = 4;
    std::vector<void*> caches(kThreads, nullptr);
    for (void*& c : caches)
        ASSERT_EQ(kErrNone, MediaNewMediaStateCache(mh, 0, &c));
    std::atomic<int> mismatches{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int k = 0; k < kThreads; ++k) {
        threads.emplace_back([&, k] {
            for (int pass = 0; pass < 20; ++pass) {
                // Each thread walks in its own stride, so the cursors jump about.
                for (int64_t i = 0; i < duration; ++i) {
                    const int64_t t = (i * (2 * k + 1) + pass) % duration;
                    Answer a;
                    const TimeValue64 at = t;
                    a.status = static_cast<VYStatus>(MediaMediaStateCacheMediaTimeToSampleNum(
                        mh, caches[static_cast<size_t>(k)], &at, &a.sample, &a.time, &a.duration));
                    if (!(a == live[static_cast<size_t>(t)])) mismatches.fetch_add(1);
                }
            }
        });
    }
    // Meanwhile the live table is searched here, moving its own cursors.
    threads.emplace_back([&] {
        while (!stop.load()) {
            for (int64_t t = duration - 1; t >= 0; t -= 3) {
                SInt32 sample = 0;
                MediaMediaTimeToSampleNum(mh, static_cast<TimeValue>(t), &sample, nullptr, nullptr);
            }
        }
    });
    for (int k = 0; k < kThreads; ++k)
        threads[static_cast<size_t>(k)].join();
    stop.store(true);
    threads.back().join();
    EXPECT_EQ(0, mismatches.load());
    for (void* c : caches)
        EXPECT_EQ(kErrNone, MediaDisposeMediaStateCache(mh, c));
    CloseComponent(mh);
    DisposeMovie(movie);
}

}  // namespace
