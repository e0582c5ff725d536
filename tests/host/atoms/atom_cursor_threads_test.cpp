/*
 * Walks one movie file through a single shared source from four threads at once and checks that
 * each walk lists the same atoms as a walk made beforehand on the main thread.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "host/atoms/atom_cursor.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"

namespace {

// All atom headers of a tree, depth first, as "type@offset+size".
void Walk(AtomCursor c, std::vector<std::string>* out) {
    AtomHeader h;
    while (c.Next(&h)) {
        out->push_back(FourCCString(h.type) + "@" + std::to_string(h.offset) + "+" + std::to_string(h.size));
        if (h.type == FourCC("moov") || h.type == FourCC("trak") || h.type == FourCC("mdia") ||
            h.type == FourCC("minf") || h.type == FourCC("stbl"))
            Walk(c.Enter(h), out);
    }
    // A failed Next ends the loop just as the end of the data does, so the error joins the list,
    // where the comparison sees it.
    if (c.Error()) out->push_back("error " + std::to_string(c.Error()));
}

TEST(AtomCursorThreads, OneFileSourceServesManyCursorsAtOnce) {
    FileAtomSource file;
    ASSERT_EQ(file.Open(VISTREL_TEST_DATA "/atoms/small.mov"), kErrNone);
    std::vector<std::string> expected;
    Walk(AtomCursor(file), &expected);
    ASSERT_GT(expected.size(), 10u);

    constexpr int kThreads = 4;
    // One counter per thread, so the threads write to no common element; the counters are read
    // after the joins.
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                std::vector<std::string> got;
                Walk(AtomCursor(file), &got);
                if (got != expected) ++mismatches[t];
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
