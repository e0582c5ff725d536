// Caption tests' pieces: a movie's caption or subtitle track as the parsers' sample-data callback
// (over the movie toolbox, as the caption media handler reads it), renderers that draw nothing, and the
// text of a CEA-608 memory as ffmpeg prints it.
#pragma once

#include <string>
#include <vector>

#include "host/movies/movies.h"
#include "media/captions/cea608_renderer.h"
#include "media/captions/tx3g_renderer.h"

// The first track of a movie file, opened for the test's life.
class CaptionMovie {
  public:
    explicit CaptionMovie(const std::string& path);
    ~CaptionMovie();
    CaptionMovie(const CaptionMovie&) = delete;
    CaptionMovie& operator=(const CaptionMovie&) = delete;

    bool IsOpen() const { return media_ != nullptr; }
    Media GetMedia() const { return media_; }
    SInt32 TimeScale() const;
    SInt64 Duration() const;
    // Where the media starts in the movie (its first edit), in seconds.
    double OffsetSeconds() const;
    // The media time shown at a movie time in seconds (before the media starts: negative).
    SInt64 MediaTime(double seconds) const;
    OSType MediaType() const;
    // The callback; its reference constant is the CaptionMovie.
    static VYStatus SampleData(SInt64 decodeTime, SInt64* sampleDecodeTime, SInt64* sampleDuration,
                               BKMutableDataRef sampleData, BKMutableDataRef sampleDescription, void* refCon);
    int calls = 0;  // sample-data calls answered so far

  private:
    Movie movie_ = nullptr;
    Track track_ = nullptr;
    Media media_ = nullptr;
};

class QuietCEA608Renderer : public CEA608Renderer {
  public:
    VYStatus Render(ZGContextRef, ZGRect, ZGRect) override {
        DidRender(true);
        return kErrNone;
    }
};

class QuietTx3gRenderer : public Tx3gRenderer {
  public:
    VYStatus Render(ZGContextRef, ZGRect, ZGRect) override {
        mDirty = 0;
        return kErrNone;
    }
};

// The memory's rows that show something, top to bottom, as UTF-8 lines joined by "\n": cells that show
// nothing are spaces, trailing spaces are dropped.
std::string CaptionMemoryText(const Memory& memory);
std::string CaptionRowText(const Memory& memory, int row);

struct SrtCue {
    double start = 0;  // seconds
    std::string text;  // lines joined by "\n"; ffmpeg's hard spaces ("\h") as spaces
};
std::vector<SrtCue> ReadSrt(const std::string& path);

std::string Utf8(const std::u16string& text);
std::string Utf8(BKStringRef text);
