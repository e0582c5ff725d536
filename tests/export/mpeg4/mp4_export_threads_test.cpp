// Eight threads opening MPEG-4 exporters in the 'M4V ' mode at once: the first lookup of the mode's
// rows chooses the low-complexity presets once for the process, and every instance, on whichever
// thread, sees the same rows and defaults. Run under ThreadSanitizer in the threads tree.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "bundle/bundle.h"
#include "export/mpeg4/mp4_exporter_internal.h"
#include "host/components/component_properties.h"
#include "host/core/fixmath.h"
#include "host/interfaces/movieexport_glue.h"

namespace {

struct Seen {
    Fixed width = 0, height = 0;
    OSType scaling = 0;
    UInt8 interpolation = 0;
    VYStatus status = kErrNone;
};

TEST(MP4ExporterThreads, EightThreadsOpenDeviceInstancesAtOnce) {
    ASSERT_EQ(kErrNone, VistrelInitialize());
    constexpr int kThreads = 8;
    constexpr int kRounds = 20;
    std::atomic<int> ready{0};
    std::vector<Seen> seen(kThreads * kRounds);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < kThreads) std::this_thread::yield();
            for (int r = 0; r < kRounds; ++r) {
                Seen& s = seen[t * kRounds + r];
                ComponentInstance c = nullptr;
                if ((s.status = OpenADefaultComponent(kMovieExportType, kSpitMP4SubType, &c)) != kErrNone) return;
                const OSType mode = FourCC("M4V ");
                s.status = VYSetComponentProperty(c, kMovieExportPropertyClass, FourCC("ftyp"), 4, &mode);
                const auto* g = static_cast<const SpitMP4Globals*>(GetComponentInstanceStorage(c));
                const MP4VideoConfiguration& row = spitMP4_CurrentVideoRow(g);
                s.width = g->videoWidth;
                s.height = g->videoHeight;
                s.scaling = row.scalingMode;
                s.interpolation = g->dataRateInterpolation;
                VYAtomContainer settings = nullptr;
                if (s.status == kErrNone) s.status = MovieExportGetSettingsAsAtomContainer(c, &settings);
                VYDisposeAtomContainer(settings);
                CloseComponent(c);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    for (const Seen& s : seen) {
        EXPECT_EQ(kErrNone, s.status);
        // No debug key is set: the low-complexity rows.
        EXPECT_EQ(Long2Fix(640), s.width);
        EXPECT_EQ(Long2Fix(480), s.height);
        EXPECT_EQ(FourCC("fitn"), s.scaling);
        EXPECT_EQ(1, s.interpolation);
    }
}

}  // namespace
