// Helpers of the image compression manager tests: fixture files, movies opened from them, and image
// descriptions built in their stored form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/core/object_refs.h"
#include "host/core/types.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/imagecodec_types.h"

namespace vistrel::test {

// tests/data/icm/<name>
std::string IcmFixturePath(const std::string& name);
std::vector<uint8_t> ReadFileBytes(const std::string& path);
// Frame i of fixture `name`, a file of frames of `frameBytes` each (empty, with a failure, when short).
std::vector<uint8_t> FixtureFrame(const std::string& name, size_t frameBytes, int i);

// A movie read from a fixture, its first track's media and that media's first sample description (and
// first sample's bytes); everything is disposed with the object.
struct FixtureMovie {
    explicit FixtureMovie(const std::string& name);
    ~FixtureMovie();
    FixtureMovie(const FixtureMovie&) = delete;
    FixtureMovie& operator=(const FixtureMovie&) = delete;
    Movie movie = nullptr;
    Media media = nullptr;
    ImageDescriptionHandle description = nullptr;
    std::vector<uint8_t> sample;
};

// The first `count` samples of `media` in decode order, as its samples hold them.
std::vector<std::vector<uint8_t>> ReadMediaSamples(Media media, int count);

// A stored image description: the 86-byte fixed part, then `tail` (an inline table and extensions) bytes.
struct DescriptionSpec {
    OSType codecType = 0;
    int16_t width = 0;
    int16_t height = 0;
    int16_t depth = 32;
    int16_t clutID = -1;
    int32_t dataSize = 0;
};
std::vector<uint8_t> DescriptionBytes(const DescriptionSpec& spec, const std::vector<uint8_t>& tail = {});
// An extension atom: size, type, data.
std::vector<uint8_t> Atom(OSType type, const std::vector<uint8_t>& data);
// The bytes in a new handle (the caller disposes it).
Handle HandleOf(const std::vector<uint8_t>& bytes);

// A graphics world over memory of a format, which goes away with the test.
struct PixelWorld {
    // `table` (copied) for an indexed format; null takes the standard table of its depth.
    PixelWorld(OSType format, int16_t width, int16_t height, int32_t rowBytes, CTabHandle table = nullptr);
    ~PixelWorld();
    PixelWorld(const PixelWorld&) = delete;
    PixelWorld& operator=(const PixelWorld&) = delete;
    PixMapHandle pm() const { return GetGWorldPixMap(world); }
    uint8_t* Row(int v) { return bytes.data() + static_cast<size_t>(v) * static_cast<size_t>(rowBytes); }
    std::vector<uint8_t> bytes;
    int32_t rowBytes;
    GWorldPtr world = nullptr;
};

// Makes a world current (its device the current device) and puts the previous one back.
struct CurrentWorld {
    explicit CurrentWorld(GWorldPtr w);
    ~CurrentWorld();
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
};

}  // namespace vistrel::test
