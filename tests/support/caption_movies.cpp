/*
 * Serves the samples of a movie's first track to a caption parser through a callback, and turns
 * caption memories and SRT files into UTF-8 text that tests can compare. The constructor gives up
 * early when the movie or its track can't be had, leaving the media null, so IsOpen must hold
 * before the time and sample methods are used. A memory's text is built from its row texts.
 */
#include "tests/support/caption_movies.h"

#include <cmath>
#include <fstream>
#include <sstream>

#include "host/bedrock/bkdata.h"
#include "host/core/unicode.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"

CaptionMovie::CaptionMovie(const std::string& path) {
    if (VYNewMovieFromPath(&movie_, path.c_str(), 0) != kErrNone || !movie_) return;
    if (GetMovieTrackCount(movie_) < 1) return;
    track_ = GetMovieIndTrack(movie_, 1);
    media_ = GetTrackMedia(track_);
}

CaptionMovie::~CaptionMovie() {
    if (movie_) DisposeMovie(movie_);
}

SInt32 CaptionMovie::TimeScale() const {
    return GetMediaTimeScale(media_);
}

SInt64 CaptionMovie::Duration() const {
    return GetMediaDuration(media_);
}

double CaptionMovie::OffsetSeconds() const {
    return static_cast<double>(GetTrackOffset(track_)) / GetMovieTimeScale(movie_);
}

SInt64 CaptionMovie::MediaTime(double seconds) const {
    // Floor, not a plain cast, keeps times before the media starts negative: at offset 1 s and
    // scale 600, 0.999 s comes to -0.6 and gives -1, where truncation would give 0. The 1e-9 lifts
    // products that rounding left just under a whole unit.
    return static_cast<SInt64>(std::floor((seconds - OffsetSeconds()) * TimeScale() + 1e-9));
}

OSType CaptionMovie::MediaType() const {
    OSType type = 0;
    GetMediaHandlerDescription(media_, &type, nullptr, nullptr);
    return type;
}

VYStatus CaptionMovie::SampleData(SInt64 decodeTime, SInt64* sampleDecodeTime, SInt64* sampleDuration,
                                  BKMutableDataRef sampleData, BKMutableDataRef sampleDescription, void* refCon) {
    auto* self = static_cast<CaptionMovie*>(refCon);
    ++self->calls;
    // GetMediaSample takes a 32-bit time, so anything that wouldn't survive the narrowing is
    // refused, before a handle exists that would need disposing. The call has been counted by
    // then.
    if (decodeTime < 0 || decodeTime > INT32_MAX) return kErrParam;
    Handle data = NewHandle(0);
    Handle description = sampleDescription ? NewHandle(0) : nullptr;
    SInt32 size = 0;
    TimeValue at = 0, duration = 0;
    VYStatus err = GetMediaSample(self->media_, data, 0, &size, static_cast<TimeValue>(decodeTime), &at, &duration,
                                  description, nullptr, 1, nullptr, nullptr);
    if (err == kErrNone) {
        if (sampleDecodeTime) *sampleDecodeTime = at;
        if (sampleDuration) *sampleDuration = duration;
        if (sampleData) {
            // Emptied first, so that the sample replaces what the caller's data held instead of
            // following it.
            BKDataSetLength(sampleData, 0);
            BKDataAppendBytes(sampleData, reinterpret_cast<const UInt8*>(*data), size);
        }
        if (sampleDescription) {
            BKDataSetLength(sampleDescription, 0);
            BKDataAppendBytes(sampleDescription, reinterpret_cast<const UInt8*>(*description),
                              GetHandleSize(description));
        }
    }
    DisposeHandle(data);
    if (description) DisposeHandle(description);
    return err;
}

std::string Utf8(const std::u16string& text) {
    std::string out;
    if (!VYUTF16ToUTF8(text, &out)) out.clear();
    return out;
}

std::string Utf8(BKStringRef text) {
    const UniChar* chars = BKStringGetCharactersPtr(text);
    return Utf8(std::u16string(reinterpret_cast<const char16_t*>(chars), static_cast<size_t>(BKStringGetLength(text))));
}

std::string CaptionRowText(const Memory& memory, int row) {
    const MemoryRow& r = memory.Row(row);
    std::u16string line;
    for (int c = 1; c <= kCaptionColumns; ++c) line += r.Cell(c).displayable ? static_cast<char16_t>(r.Character(c)) : u' ';
    while (!line.empty() && line.back() == u' ') line.pop_back();
    return Utf8(line);
}

std::string CaptionMemoryText(const Memory& memory) {
    std::string out;
    // Rows without text leave no blank line, so text on rows 1 and 3 comes out as two adjacent
    // lines.
    for (int row = 1; row <= kCaptionRows; ++row) {
        std::string line = CaptionRowText(memory, row);
        if (line.empty()) continue;
        if (!out.empty()) out += "\n";
        out += line;
    }
    return out;
}

std::vector<SrtCue> ReadSrt(const std::string& path) {
    std::ifstream in(path);
    std::vector<SrtCue> cues;
    std::string line;
    while (std::getline(in, line)) {
        // Skips cue numbers and blank lines up to the next timing line.
        if (line.find("-->") == std::string::npos) continue;
        int h = 0, m = 0, s = 0, ms = 0;
        // Only the start time is read: "00:01:02,500 --> ..." gives 62.5 seconds.
        std::sscanf(line.c_str(), "%d:%d:%d,%d", &h, &m, &s, &ms);
        SrtCue cue;
        cue.start = h * 3600.0 + m * 60.0 + s + ms / 1000.0;
        while (std::getline(in, line) && !line.empty()) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            for (size_t p; (p = line.find("\\h")) != std::string::npos;) line.replace(p, 2, " ");
            if (!cue.text.empty()) cue.text += "\n";
            cue.text += line;
        }
        cues.push_back(cue);
    }
    return cues;
}
