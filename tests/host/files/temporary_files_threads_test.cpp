#include <gtest/gtest.h>
#include <dirent.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>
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

// What an interrupted program's handler knows of: every temporary file another thread made, once
// it has refused new ones and waited for those under way. The procedure runs with signals held
// off its thread. In a child process: the refusal lasts for the rest of the process.
std::mutex gToldLock;
std::set<std::string> gTold;
std::atomic<bool> gSignalsHeldInProc{true};

void Told(const char* path) {
    sigset_t now;
    pthread_sigmask(SIG_BLOCK, nullptr, &now);
    if (!sigismember(&now, SIGINT) || !sigismember(&now, SIGTERM)) gSignalsHeldInProc = false;
    if (VYFSTemporaryFilesBeingMade() < 1) gSignalsHeldInProc = false;
    std::lock_guard<std::mutex> hold(gToldLock);
    gTold.insert(path);
}

int HandlerKnowsEveryFile(const std::string& folderPath) {
    FSRef folder;
    if (FSPathMakeRef(reinterpret_cast<const UInt8*>(folderPath.c_str()), &folder, nullptr) != kErrNone) return 2;
    VYFSSetTemporaryFileProc(Told);
    std::atomic<bool> stop{false};
    std::atomic<int> made{0};
    std::thread maker([&] {
        while (!stop.load()) {
            FSRef ref;
            if (VYFSCreateTemporaryFile(&folder, 0x0007, &ref, nullptr) == kErrNone) {
                made++;
                unlink(ref.path);  // keeps the counter from running out; the name stays in gTold
            }
        }
    });
    while (made.load() < 50)
        std::this_thread::yield();
    // What the handler does: refuse, wait for the creations under way, then read what it was told.
    VYFSRefuseTemporaryFiles();
    while (VYFSTemporaryFilesBeingMade() > 0)
        std::this_thread::yield();
    std::set<std::string> told;
    {
        std::lock_guard<std::mutex> hold(gToldLock);
        told = gTold;
    }
    // Nothing made after the refusal: a file there now was told of.
    int unknown = 0;
    for (int look = 0; look < 20; ++look) {
        if (DIR* d = opendir(folderPath.c_str())) {
            while (dirent* e = readdir(d)) {
                const std::string name = e->d_name;
                if (name.rfind(".VY-", 0) == 0 && !told.count(folderPath + "/" + name)) unknown++;
            }
            closedir(d);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    FSRef ref;
    const bool refused = VYFSCreateTemporaryFile(&folder, 0x0008, &ref, nullptr) == kErrFileBusy;
    stop = true;
    maker.join();
    if (unknown) return 3;
    if (!refused) return 4;
    return gSignalsHeldInProc ? 0 : 5;
}

TEST(TemporaryFilesThreads, AHandlerThatRefusesAndWaitsKnowsEveryFile) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ScopedTempDir dir;
    EXPECT_EXIT(_exit(HandlerKnowsEveryFile(dir.path())), ::testing::ExitedWithCode(0), "");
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
