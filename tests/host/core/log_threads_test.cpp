/*
 * Checks that formatted log lines and trace events are recorded by the HostLogCapture objects
 * alive at the time, also when several threads write at once, and that standard output and error
 * bypass them. The trace switch is not tied to a capture, so each test that turns it on turns it
 * off again.
 */
#include "host/core/log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(HostLog, SystemLogLinesReachEveryLiveCapture) {
    HostLogCapture outer;
    {
        HostLogCapture inner;
        VYSystemLog(27, "BaseCodec Dropping frame %li because we are running behind\n", 12L);
        const std::string longLine(600, 'x');
        VYSystemLog(29, "%s", longLine.c_str());
        ASSERT_EQ(inner.SystemLogLines().size(), 2u);
        // The newline that ends the message is not part of the recorded line.
        EXPECT_EQ(inner.SystemLogLines()[0], "BaseCodec Dropping frame 12 because we are running behind");
        EXPECT_EQ(inner.SystemLogLines()[1], longLine);  // longer than the formatter's first buffer
        EXPECT_EQ(inner.Records()[0].priority, 27);
    }
    VYSystemLog(27, "after the inner capture ended");
    // The outer capture holds both lines logged while the inner one was alive, plus the one after
    // it.
    EXPECT_EQ(outer.SystemLogLines().size(), 3u);
}

TEST(HostLog, TraceEventsOnlyWhileTheSwitchIsOn) {
    HostLogCapture capture;
    ASSERT_FALSE(isVYTraceEnabled());  // off unless switched on
    VYTraceEvent(0x20000004, 1, 24);
    EXPECT_TRUE(capture.TraceCodes().empty());
    VYSetTraceEnabled(true);
    int object = 0;
    VYTraceEvent(0x20000004, reinterpret_cast<RefConType>(&object), 24, 0, 0);
    VYTraceEvent(0x20010004, reinterpret_cast<RefConType>(&object), 24);
    VYSetTraceEnabled(false);
    VYTraceEvent(0x20020004);
    // Events sent before the switch went on or after it went off leave no record, so two of the
    // four remain.
    EXPECT_EQ(capture.TraceCodes(), (std::vector<UInt32>{0x20000004, 0x20010004}));
    // Arguments are pointer-sized: an object's address survives whole.
    EXPECT_EQ(capture.Records()[0].args[0], reinterpret_cast<RefConType>(&object));
    EXPECT_EQ(capture.Records()[0].args[1], 24u);
}

TEST(HostLog, RecordsFromManyThreadsAreAllKept) {
    HostLogCapture capture;
    VYSetTraceEnabled(true);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) {
                VYSystemLog(27, "thread %d line %d", t, i);
                VYTraceEvent(0x20050034, static_cast<RefConType>(t), static_cast<RefConType>(i));
            }
        });
    }
    for (auto& t : threads)
        t.join();
    VYSetTraceEnabled(false);
    // Four threads times 200 rounds, counted only after all have been joined.
    EXPECT_EQ(capture.SystemLogLines().size(), 800u);
    EXPECT_EQ(capture.TraceCodes().size(), 800u);
    // Each thread's lines arrive in its own order.
    std::vector<int> next(4, 0);
    for (const std::string& line : capture.SystemLogLines()) {
        int t = -1, i = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d", &t, &i), 2);
        // Lines of different threads may interleave freely; next holds the line number expected
        // from each thread, so a lost, repeated or reordered line breaks the match.
        EXPECT_EQ(i, next[t]++);
    }
}

TEST(HostLog, StandardStreamsBypassTheSink) {
    HostLogCapture capture;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    VYPrintStandardOutput("Frames dropped: %d \n", 3);
    VYPrintStandardError("Vistrel: could not override Video Media\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Frames dropped: 3 \n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Vistrel: could not override Video Media\n");
    EXPECT_TRUE(capture.Records().empty());
}

}  // namespace
