/*
 * Helpers that feed test code with fixture files, movie samples, hand-built big-endian
 * descriptions and atoms, and drawing worlds over plain memory. Fixture bytes come straight from
 * disk or through the movie calls, and handle contents are copied into vectors before the handles
 * are disposed. The classes tie movies, worlds and the current port to a scope. Checks use the
 * EXPECT forms because the ASSERT forms do not compile in constructors or functions that return a
 * value, so code after a failed check still runs.
 */
#include "tests/support/icm_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "bundle/bundle.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"

namespace vistrel::test {

std::string IcmFixturePath(const std::string& name) {
    std::string path = VISTREL_TEST_DATA;
    path += "/icm/";
    path += name;
    return path;
}

// A file that cannot be opened fails the test and yields an empty vector.
std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> FixtureFrame(const std::string& name, size_t frameBytes, int i) {
    std::vector<uint8_t> all = ReadFileBytes(IcmFixturePath(name));
    EXPECT_GE(all.size(), frameBytes * static_cast<size_t>(i + 1)) << name;
    // The failed expectation above does not return, so this test keeps the iterators below inside
    // the vector. With frameBytes 100 and i 2, 300 bytes are needed and bytes 200 to 299 are
    // returned.
    if (all.size() < frameBytes * static_cast<size_t>(i + 1)) return {};
    return std::vector<uint8_t>(all.begin() + static_cast<ptrdiff_t>(frameBytes) * i,
                                all.begin() + static_cast<ptrdiff_t>(frameBytes) * (i + 1));
}

std::vector<std::vector<uint8_t>> ReadMediaSamples(Media media, int count) {
    std::vector<std::vector<uint8_t>> samples;
    TimeValue t = 0;
    for (int i = 0; i < count; ++i) {
        Handle h = NewHandle(0);
        SInt32 size = 0;
        TimeValue sampleTime = 0, duration = 0;
        EXPECT_EQ(GetMediaSample(media, h, 0, &size, t, &sampleTime, &duration, nullptr, nullptr, 1, nullptr,
                                 nullptr),
                  kErrNone);
        samples.emplace_back(reinterpret_cast<uint8_t*>(*h),
                             reinterpret_cast<uint8_t*>(*h) + GetHandleSize(h));
        DisposeHandle(h);
        // Stepping from the reported start and duration lets samples differ in length: one at 0
        // lasting 20 makes the next request time 20.
        t = sampleTime + duration;
    }
    return samples;
}

FixtureMovie::FixtureMovie(const std::string& name) {
    EXPECT_EQ(VistrelInitialize(), kErrNone);
    EXPECT_EQ(VYNewMovieFromPath(&movie, IcmFixturePath(name).c_str(), 0), kErrNone);
    if (movie == nullptr) return;
    media = GetTrackMedia(GetMovieIndTrack(movie, 1));
    description = NewHandle(0);
    GetMediaSampleDescription(media, 1, description);
    EXPECT_EQ(GetMoviesError(), kErrNone);
    Handle data = NewHandle(0);
    SInt32 size = 0;
    EXPECT_EQ(
        GetMediaSample(media, data, 0, &size, 0, nullptr, nullptr, nullptr, nullptr, 1, nullptr, nullptr),
        kErrNone);
    sample.assign(reinterpret_cast<uint8_t*>(*data), reinterpret_cast<uint8_t*>(*data) + GetHandleSize(data));
    DisposeHandle(data);
}

FixtureMovie::~FixtureMovie() {
    DisposeHandle(description);
    DisposeMovie(movie);
}

std::vector<uint8_t> DescriptionBytes(const DescriptionSpec& spec, const std::vector<uint8_t>& tail) {
    // Offsets not stored below stay zero, and the size written first counts the tail too: a
    // 10-byte tail gives 96.
    std::vector<uint8_t> d(86, 0);
    StoreBE32(d.data(), static_cast<uint32_t>(86 + tail.size()));
    StoreBE32(d.data() + 4, spec.codecType);
    StoreBE16(d.data() + 14, 1);
    StoreBES16(d.data() + 32, spec.width);
    StoreBES16(d.data() + 34, spec.height);
    // 72 in 16.16 fixed point, 0x00480000.
    StoreBE32(d.data() + 36, 72 << 16);
    StoreBE32(d.data() + 40, 72 << 16);
    StoreBES32(d.data() + 44, spec.dataSize);
    StoreBE16(d.data() + 48, 1);
    StoreBES16(d.data() + 82, spec.depth);
    StoreBES16(d.data() + 84, spec.clutID);
    d.insert(d.end(), tail.begin(), tail.end());
    return d;
}

std::vector<uint8_t> Atom(OSType type, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> a(8);
    // The size includes the 8-byte header, so 4 bytes of data give 12.
    StoreBE32(a.data(), static_cast<uint32_t>(8 + data.size()));
    StoreBE32(a.data() + 4, type);
    a.insert(a.end(), data.begin(), data.end());
    return a;
}

Handle HandleOf(const std::vector<uint8_t>& bytes) {
    Handle h = NewHandle(static_cast<Size>(bytes.size()));
    // An empty vector may have a null data(), which memcpy must not be given even for zero bytes.
    if (!bytes.empty()) std::memcpy(*h, bytes.data(), bytes.size());
    return h;
}

// The world draws directly into bytes, so that vector must not be resized while the world exists.
PixelWorld::PixelWorld(OSType format, int16_t width, int16_t height, int32_t rowBytes_, CTabHandle table)
    : bytes(static_cast<size_t>(rowBytes_) * static_cast<size_t>(height)), rowBytes(rowBytes_) {
    // Rect runs top, left, bottom, right, hence height before width.
    const Rect bounds{0, 0, height, width};
    EXPECT_EQ(VYNewGWorldFromPtr(&world, format, &bounds, table, nullptr, 0,
                                 reinterpret_cast<Ptr>(bytes.data()), rowBytes),
              kErrNone);
}

PixelWorld::~PixelWorld() {
    DisposeGWorld(world);
}

// The old port and device must be read before the switch; nested scopes then unwind in reverse
// order.
CurrentWorld::CurrentWorld(GWorldPtr w) {
    GetGWorld(&savedPort, &savedDevice);
    SetGWorld(w, nullptr);
}

CurrentWorld::~CurrentWorld() {
    SetGWorld(savedPort, savedDevice);
}

}  // namespace vistrel::test
