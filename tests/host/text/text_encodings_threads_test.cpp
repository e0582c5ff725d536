// Four threads converting text and using the scrap at once: each script encoding's tables are made
// by whichever thread comes first, conversions give the same bytes on every thread, and the scrap's
// flavours are never seen half written.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "host/bedrock/bkstring.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/text/scrap.h"
#include "host/text/text_encodings.h"
#include "host/text/theme.h"
#include "tests/support/text_fixtures.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(TextEncodingsThreads, ConvertingAndUsingTheScrapAtOnce) {
    struct Work {
        const char* name;
        TextEncoding encoding;
        Bytes text, utf8;
    };
    // Text is the fixture in the script's own encoding and utf8 the same content in UTF-8. Both
    // are filled in before a thread starts and only read afterwards, so the threads share them
    // without a lock.
    std::vector<Work> work = {{"japanese", kBKStringEncodingOrvaneJapanese, {}, {}},
                              {"chinese_trad", kBKStringEncodingOrvaneChineseTrad, {}, {}},
                              {"korean", kBKStringEncodingOrvaneKorean, {}, {}},
                              {"chinese_simp", kBKStringEncodingOrvaneChineseSimp, {}, {}}};
    for (Work& w : work) {
        w.text = ReadTextFixture(std::string(w.name) + ".txt");
        w.utf8 = ReadTextFixture(std::string(w.name) + ".utf8");
        // An empty fixture would let some of the comparisons below pass without converting
        // anything.
        ASSERT_FALSE(w.text.empty());
    }
    constexpr int kRounds = 60;
    // One slot per thread: each thread adds only to its own, so the counts need no lock or atomic,
    // and the main thread reads them after the joins.
    std::vector<int> failures(work.size(), 0);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < work.size(); ++t) {
        // The index is captured by value because the loop goes on changing it while the threads
        // run. The vectors are captured by reference and outlive the threads, which are joined
        // below.
        threads.emplace_back([&, t] {
            const Work& w = work[t];
            const ScrapFlavorType type = FourCC("thr0") + static_cast<ScrapFlavorType>(t);
            // Each thread reuses its own handle for all its conversions. The check below compares
            // the handle's whole size, so bytes left over from a longer earlier result would count
            // as a failure.
            Handle h = NewHandle(0);
            for (int round = 0; round < kRounds; ++round) {
                // Every thread converts every encoding, its own first.
                for (size_t k = 0; k < work.size(); ++k) {
                    // The order is rotated by the thread's index: thread 1 takes entries 1, 2, 3,
                    // 0. The four threads therefore begin with four different encodings.
                    const Work& v = work[(t + k) % work.size()];
                    if (VYTextConvertBufferToHandle(v.text.data(), v.text.size(), v.encoding, kBKStringEncodingUTF8,
                                                    h) != kErrNone ||
                        Bytes(*h, *h + GetHandleSize(h)) != v.utf8)
                        ++failures[t];
                }
                BKStringRef s = BKStringCreateWithBytes(kBKAllocatorDefault, w.utf8.data(),
                                                        static_cast<BKIndex>(w.utf8.size()), kBKStringEncodingUTF8, false);
                BKIndex used = 0;
                // The 8 spare bytes let output that is too long show up as a mismatch instead of
                // being cut to the expected size.
                Bytes back(w.text.size() + 8);
                BKStringGetBytes(s, BKRangeMake(0, BKStringGetLength(s)), w.encoding, 0, false, back.data(),
                                 static_cast<BKIndex>(back.size()), &used);
                back.resize(static_cast<size_t>(used));
                if (back != w.text) ++failures[t];
                BKRelease(s);
                // The scrap: this thread's flavour is its whole text or absent (another thread cleared).
                ScrapRef scrap = nullptr;
                GetCurrentScrap(&scrap);
                // Another thread may clear the scrap between any two of these calls, so the result
                // of the put isn't checked and the read may report a missing flavour or kErrParam.
                // A read that succeeds must give the whole text.
                PutScrapFlavor(scrap, type, 0, static_cast<Size>(w.utf8.size()), w.utf8.data());
                Bytes got(w.utf8.size());
                Size room = static_cast<Size>(got.size());
                const VYStatus err = GetScrapFlavorData(scrap, type, &room, got.data());
                if (err == kErrNone && got != w.utf8) ++failures[t];
                if (err != kErrNone && err != kErrNoScrapFlavor && err != kErrParam) ++failures[t];
                // Thread t clears in rounds t, t + 7, t + 14 and so on, nine times in 60 rounds.
                // It does so after its own read, so only other threads' clears can disturb that
                // read.
                if (round % 7 == static_cast<int>(t)) ClearCurrentScrap();
                // Each thread sets three equal channels, such as 2, 2, 2 for thread 2. The colour
                // read back may be another thread's, but unequal channels would mean two writes
                // were mixed.
                const RGBColor colour = {static_cast<uint16_t>(t), static_cast<uint16_t>(t), static_cast<uint16_t>(t)};
                SetHighlightColor(&colour, 0);
                RGBColor now;
                LMGetHiliteRGB(&now);
                if (now.red != now.green || now.green != now.blue) ++failures[t];
            }
            DisposeHandle(h);
        });
    }
    for (std::thread& th : threads)
        th.join();
    for (size_t t = 0; t < work.size(); ++t)
        EXPECT_EQ(failures[t], 0) << work[t].name;
    // The highlight colour belongs to the process, so it is put back for the tests that run after
    // this one.
    VYResetHighlightColor();
}

}  // namespace
