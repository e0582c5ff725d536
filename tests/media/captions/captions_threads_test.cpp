// Captions across threads: attributed strings that share one run store, changed and read on two
// threads, and the parser and renderer registries first used from two threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "host/bedrock/bknumber.h"
#include "media/captions/attributed_string.h"
#include "media/captions/text_parser.h"

namespace {

// The caller owns the returned dictionary and must release it; the key and number references made
// here are given up once they are stored.
BKMutableDictionaryRef Attrs(SInt32 v) {
    BKMutableDictionaryRef d = BKDictionaryCreateMutable(kBKAllocatorDefault, 0);
    BKStringRef k = BKStringCreateWithCString(kBKAllocatorDefault, "v", kBKStringEncodingUTF8);
    BKNumberRef n = BKNumberCreate(kBKAllocatorDefault, kBKNumberSInt32Type, &v);
    BKDictionarySetValue(d, k, n);
    BKRelease(k);
    BKRelease(n);
    return d;
}

TEST(CaptionThreads, StringsSharingRunsChangeOnTwoThreads) {
    VYBKMutableAttributedStringRef original = VYBKAttributedStringCreateMutable(kBKAllocatorDefault, 0);
    BKStringRef text = BKStringCreateWithCString(kBKAllocatorDefault, "shared runs of text", kBKStringEncodingUTF8);
    VYBKAttributedStringReplaceString(original, BKRangeMake(0, 0), text);
    BKMutableDictionaryRef base = Attrs(1);
    // The text has 19 characters, so attributes on the first 6 split it into two runs, 0 to 5 and
    // 6 to 18. The checks at the end rely on this split.
    VYBKAttributedStringSetAttributes(original, BKRangeMake(0, 6), base, true);
    BKRelease(base);
    for (int round = 0; round < 50; ++round) {
        // Both copies are made before either thread starts. Each thread then changes only its own
        // string, so what they have in common is the run store behind them.
        VYBKMutableAttributedStringRef copies[2] = {
            VYBKAttributedStringCreateMutableCopy(kBKAllocatorDefault, 0, original),
            VYBKAttributedStringCreateMutableCopy(kBKAllocatorDefault, 0, original)};
        std::atomic<int> bad{0};
        auto work = [&](int which) {
            VYBKMutableAttributedStringRef s = copies[which];
            for (int i = 0; i < 20; ++i) {
                // Reads of the shared store (through its cache), then a change that copies it.
                BKRange r;
                // The position runs from 10 down to 1, inside the text, and a null result counts
                // as a failure.
                if (!VYBKAttributedStringGetAttributes(s, 10 - i % 10, &r)) ++bad;
                BKMutableDictionaryRef d = Attrs(which * 100 + i);
                // The range starts at 0 to 9 and ends by 12, so it stays in the text; starts 4 and
                // 5 straddle the original boundary at 6. The last argument alternates, starting
                // with true.
                VYBKAttributedStringSetAttributes(s, BKRangeMake(i % 10, 3), d, i % 2 == 0);
                BKRelease(d);
            }
            // Each thread gives up its own copy, so the main thread must not touch the copies
            // after the joins.
            BKRelease(s);
        };
        std::thread a(work, 0), b(work, 1);
        a.join();
        b.join();
        EXPECT_EQ(bad.load(), 0);
    }
    // The original kept its runs through all the copies.
    BKRange r;
    VYBKAttributedStringGetAttributes(original, 0, &r);
    EXPECT_EQ(r.length, 6);
    EXPECT_EQ(VYBKRunArrayGetRunCount(VYBKAttributedStringGetRunArray(original)), 2);
    BKRelease(text);
    BKRelease(original);
}

// A sample source that fails every request, enough here because the parsers are created and
// destroyed but never advanced.
VYStatus NoSamples(SInt64, SInt64*, SInt64*, BKMutableDataRef, BKMutableDataRef, void*) {
    return -2010;
}

TEST(CaptionThreads, RegistriesFirstUsedFromTwoThreads) {
    std::atomic<bool> go{false};
    std::atomic<int> made{0};
    auto use = [&](OSType type, OSType format) {
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < 20; ++i) {
            TextParserBase* p = TextParserCreate(type, format, 600, NoSamples, nullptr, nullptr);
            if (p) ++made;
            TextParserDestroy(p);
            TextRendererDestroy(TextRendererCreate(type, format, kTextRendererKindDrawing, nullptr));
        }
    };
    // Each thread asks for a different type and format, and both spin on the flag so that their
    // first lookups fall close together.
    std::thread a(use, kCaptionMediaType, kCEA608Format), b(use, kSubtitleMediaType, kTx3gFormat);
    go = true;
    a.join();
    b.join();
    // Two threads of 20 passes give 40 only if every parser creation returned an object.
    EXPECT_EQ(made.load(), 40);
}

}  // namespace
