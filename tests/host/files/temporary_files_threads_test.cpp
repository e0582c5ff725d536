#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/core/status.h"
#include "host/files/file_manager.h"
#include "host/files/resources.h"
#include "tests/support/temp_dir.h"

namespace {

// Two threads asking for temporary files with the same per-call value race for every
// name; the exclusive create gives each name to exactly one of them.
TEST(TemporaryFilesThreads, RacingCreatorsNeverShareAName) {
    ScopedTempDir dir;
    FSRef folder;
    ASSERT_EQ(kErrNone, FSPathMakeRef(reinterpret_cast<const UInt8*>(dir.path().c_str()), &folder, nullptr));
    constexpr int kPerThread = 200;
    std::vector<std::string> got[2];
    std::atomic<int> failures{0};
    std::atomic<bool> go{false};
    auto worker = [&](int t) {
        while (!go.load())
            std::this_thread::yield();
        for (int i = 0; i < kPerThread; ++i) {
            FSRef ref;
            if (VYFSCreateTemporaryFile(&folder, 0x00AB, &ref, nullptr) != kErrNone) {
                failures++;
                continue;
            }
            got[t].push_back(ref.path);
        }
    };
    std::thread a(worker, 0), b(worker, 1);
    go = true;
    a.join();
    b.join();
    EXPECT_EQ(0, failures.load());
    std::set<std::string> all(got[0].begin(), got[0].end());
    all.insert(got[1].begin(), got[1].end());
    EXPECT_EQ(2u * kPerThread, all.size());  // no name handed out twice
}

// Folder IDs handed out from several threads agree with each other.
TEST(TemporaryFilesThreads, FolderIDsAreConsistentAcrossThreads) {
    ScopedTempDir dir;
    std::vector<std::string> folders;
    for (int i = 0; i < 16; ++i) {
        char name[16];
        snprintf(name, sizeof name, "f%d", i);
        folders.push_back(dir.Join(name));
        ASSERT_EQ(0, mkdir(folders.back().c_str(), 0755));
    }
    std::vector<SInt32> ids[4];
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (const std::string& f : folders) {
                FSVolumeRefNum v;
                SInt32 id = 0;
                VYFolderIDForPath(f, &v, &id);
                ids[t].push_back(id);
            }
        });
    }
    for (auto& th : threads)
        th.join();
    for (int t = 1; t < 4; ++t)
        EXPECT_EQ(ids[0], ids[t]);
    std::set<SInt32> distinct(ids[0].begin(), ids[0].end());
    EXPECT_EQ(folders.size(), distinct.size());
}

// The resource manager is one locked state; ResError belongs to each thread.
TEST(TemporaryFilesThreads, ResErrorIsPerThread) {
    std::atomic<bool> ok{true};
    std::thread other([&] {
        for (int i = 0; i < 1000; ++i) {
            Get1Resource(0x6E6F7065, 1);  // none: sets this thread's error
            if (ResError() != kErrResNotFound) ok = false;
        }
    });
    for (int i = 0; i < 1000; ++i) {
        CurResFile();
        if (ResError() != kErrNone) ok = false;
    }
    other.join();
    EXPECT_TRUE(ok.load());
}

}  // namespace
