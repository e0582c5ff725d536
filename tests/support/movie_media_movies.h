// Parent movies for the movie media handler's tests: movie media samples (atom containers naming
// child movies by data reference, with their settings) and movie files whose movie track holds
// them, written with the host's own atom writers.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/atoms/atom_container.h"
#include "host/core/types.h"

namespace vistrel::test {

class MovieMediaSample {
  public:
    MovieMediaSample();
    ~MovieMediaSample();
    MovieMediaSample(const MovieMediaSample&) = delete;
    MovieMediaSample& operator=(const MovieMediaSample&) = delete;
    // 'mmdr' with that ID: the reference type, then its bytes.
    MovieMediaSample& Ref(SInt32 id, OSType type, const std::string& bytes);
    // A 'url ' reference holding the text and its terminator.
    MovieMediaSample& URL(SInt32 id, const std::string& url);
    MovieMediaSample& Byte(OSType type, UInt8 value);
    MovieMediaSample& Long(OSType type, SInt32 value);
    MovieMediaSample& Text(OSType type, const std::string& text);  // no terminator
    MovieMediaSample& Clip(OSType type, SInt64 value, SInt32 scale);
    // 'regi' > 'rect' with the values given, and 'fit ' beside 'rect' when fit is not 0.
    MovieMediaSample& Region(std::optional<std::pair<SInt32, SInt32>> topLeft,
                             std::optional<std::pair<SInt32, SInt32>> heightWidth, OSType fit);
    MovieMediaSample& Color(UInt16 red, UInt16 green, UInt16 blue);
    MovieMediaSample& Raw(OSType type, SInt32 id, const std::vector<UInt8>& bytes);
    std::vector<UInt8> Bytes() const;
    VYAtomContainer container = nullptr;
};

struct MovieMediaSampleSpec {
    std::vector<UInt8> bytes;
    TimeValue duration;  // movie (and media) time scale 600
};

// Writes a movie file at path with one movie media track of the samples, in order from track time
// trackStart (an empty edit before it), of the given size; the media property atom gets 'inst' when
// asked; the track's volume is `volume` (0x100 full). The movie's time scale and the media's are 600.
bool WriteMovieMediaMovie(const std::string& path, const std::vector<MovieMediaSampleSpec>& samples,
                          SInt32 width = 320, SInt32 height = 240, std::optional<UInt8> instantiate = {},
                          TimeValue trackStart = 0, SInt16 volume = 0);

}  // namespace vistrel::test
