// A JPEG decompressor instance whose frames begin on one thread while earlier frames draw on
// another (as queued frames do on the video decode task): the table check at band start runs
// beside a draw, frames whose tables would change tables in use are refused, and every frame
// drawn equals the same frame decoded alone.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "tests/support/jpeg_component.h"

namespace {

using vistrel::test::JPEGComponentOptions;
using vistrel::test::JPEGDecompressor;
using vistrel::test::JPEGDirectBands;

std::vector<uint8_t> ReadFixture(const char* name) {
    std::string path = VISTREL_TEST_DATA "/codecs/jpeg/";
    path += name;
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The frame decoded alone on an instance of its own.
std::vector<uint8_t> Alone(const std::vector<uint8_t>& data) {
    JPEGDecompressor codec(FourCC("jpeg"));
    JPEGComponentOptions o;
    o.extraRowBytes = 0;
    auto r = codec.Decode(data, 64, 48, o);
    EXPECT_EQ(r.decode, kErrNone);
    return r.pixels;
}

struct Drawer {
    explicit Drawer(JPEGDirectBands* d) : bands(d), thread([this] { Run(); }) {}
    ~Drawer() {
        {
            std::lock_guard<std::mutex> hold(lock);
            stopping = true;
        }
        wake.notify_all();
        thread.join();
    }
    void Push(JPEGDirectBands::Frame* f) {
        {
            std::lock_guard<std::mutex> hold(lock);
            queue.push_back(f);
        }
        wake.notify_all();
    }
    void Run() {
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            wake.wait(hold, [&] { return stopping || !queue.empty(); });
            if (queue.empty()) return;
            JPEGDirectBands::Frame* f = queue.front();
            queue.pop_front();
            hold.unlock();
            const VYStatus status = bands->Draw(f);
            bands->End(f, status);
            hold.lock();
            results.push_back({f, status});
        }
    }
    JPEGDirectBands* bands;
    std::mutex lock;
    std::condition_variable wake;
    std::deque<JPEGDirectBands::Frame*> queue;
    std::vector<std::pair<JPEGDirectBands::Frame*, VYStatus>> results;
    bool stopping = false;
    std::thread thread;
};

TEST(ComponentThreads, BandStartsBesideDrawsOnAnotherThread) {
    // Two sets of tables: the standard's (420_64x48.jpg, 420.jpg) and optimised.jpg's own.
    const char* files[] = {"420_64x48.jpg", "420.jpg", "optimised.jpg"};
    std::vector<std::vector<uint8_t>> data, want;
    for (const char* f : files) {
        data.push_back(ReadFixture(f));
        want.push_back(Alone(data.back()));
    }
    // Frames with frame times are checked at band start; every third one without is not, and
    // builds its tables as it draws (so later checked frames may find their tables changed).
    for (bool mixed : {false, true}) {
        JPEGDirectBands bands;
        constexpr int kFrames = 60;
        std::vector<JPEGDirectBands::Frame> frames(kFrames);
        std::vector<int> kind(kFrames);
        std::vector<bool> checked(kFrames);
        int refused = 0;
        std::vector<std::pair<JPEGDirectBands::Frame*, VYStatus>> results;
        {
            Drawer drawer(&bands);
            for (int i = 0; i < kFrames; ++i) {
                kind[i] = (i / 4) % 3;
                checked[i] = !mixed || i % 3 != 0;
                frames[i].data = data[kind[i]];
                frames[i].ownPixels = true;
                const VYStatus begun = bands.Begin(&frames[i], checked[i]);
                if (begun != kErrNone) {
                    EXPECT_EQ(begun, kErrCodecCantQueue) << i;
                    EXPECT_TRUE(checked[i]) << i;
                    bands.End(&frames[i], begun);
                    ++refused;
                    continue;
                }
                drawer.Push(&frames[i]);
            }
            while (true) {
                std::lock_guard<std::mutex> hold(drawer.lock);
                if (drawer.queue.empty() && drawer.results.size() + refused == kFrames) {
                    results = drawer.results;
                    break;
                }
            }
        }
        ASSERT_EQ(results.size() + refused, static_cast<size_t>(kFrames));
        int drawnRight = 0;
        for (const auto& [f, status] : results) {
            const int i = static_cast<int>(f - frames.data());
            if (status == kErrNone) {
                EXPECT_EQ(f->pixels, want[kind[i]]) << "frame " << i << (mixed ? " mixed" : "");
                ++drawnRight;
            } else {
                // Tables rebuilt by an unchecked frame after this one's band start.
                EXPECT_EQ(status, kErrCodecBadData) << i;
                EXPECT_TRUE(mixed && checked[i]) << i;
            }
        }
        EXPECT_GE(drawnRight, kFrames / 4);
    }
}

}  // namespace
