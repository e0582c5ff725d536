// The MPEG-4 exporter's text pass over a scripted text source added by the client and run by the
// export from procedures; the new movie is looked at through the storage notification when its
// tracks are complete. The edge cases as a table: a sample without a duration, a chapter source,
// 'tx3g' samples written as they are, text that starts at the track's offset, a source that keeps
// answering "no text before the offset", a description cut short and formats without a transcoder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "export/mpeg4/mp4_exporter_internal.h"
#include "host/components/component_properties.h"
#include "host/core/endian.h"
#include "host/core/geometry.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr VYTimeScale kScale = 600;

// A 3GPP text description: the fixed fields, then a font table naming "Sans".
Handle Tx3gDescription() {
    std::vector<UInt8> d(46, 0);
    StoreBE32(d.data() + 4, FourCC("tx3g"));
    StoreBE16(d.data() + 14, 1);
    const UInt8 ftab[] = {0, 0, 0, 17, 'f', 't', 'a', 'b', 0, 1, 0, 1, 4, 'S', 'a', 'n', 's'};
    d.insert(d.end(), ftab, ftab + sizeof ftab);
    StoreBE32(d.data(), static_cast<UInt32>(d.size()));
    Handle h = NewHandle(static_cast<Size>(d.size()));
    std::memcpy(*h, d.data(), d.size());
    return h;
}

// A description of another format: the classic text layout up to a font name of `nameLength`
// bytes, cut to `size` bytes when given.
Handle OtherDescription(OSType format, UInt8 nameLength, Size size = 0) {
    std::vector<UInt8> d(59 + nameLength, 'n');
    std::memset(d.data(), 0, 59);
    StoreBE32(d.data() + 4, format);
    d[58] = nameLength;
    if (size) d.resize(static_cast<size_t>(size));
    StoreBE32(d.data(), static_cast<UInt32>(d.size()));
    Handle h = NewHandle(static_cast<Size>(d.size()));
    std::memcpy(*h, d.data(), d.size());
    return h;
}

struct Sample {
    std::string text;
    TimeValue duration;  // in kScale; 0: none given
};

struct Script {
    Handle description = nullptr;
    std::vector<Sample> samples;
    UInt8 chapter = 0;
    int offsetAnswers = 0;       // "no text before the offset" answers first
    TimeValue textStart = 0;     // where they say the text starts (0: they move nothing)
    int calls = 0;
    std::vector<UInt8> bytes;    // the current sample
    ~Script() { DisposeHandle(description); }
    TimeValue Total() const {
        TimeValue t = textStart;
        for (const Sample& s : samples) t += s.duration ? s.duration : kScale / 15;
        return t;
    }
};

VYStatus ScriptProperty(void* refCon, SInt32, OSType property, void* value) {
    auto* s = static_cast<Script*>(refCon);
    switch (property) {
        case FourCC("dura"): {
            TimeRecord t{{0, static_cast<UInt32>(s->Total())}, kScale, nullptr};
            std::memcpy(value, &t, sizeof t);
            return kErrNone;
        }
        case FourCC("wdth"):
        case FourCC("hegt"): {
            const Fixed v = property == FourCC("wdth") ? 160 << 16 : 40 << 16;
            std::memcpy(value, &v, sizeof v);
            return kErrNone;
        }
        case FourCC("tenc"): {
            const UInt32 v = 2u << 26;  // UTF-8
            std::memcpy(value, &v, sizeof v);
            return kErrNone;
        }
        case FourCC("tsmp"): {
            const OSType v = FourCC("tx3g");
            std::memcpy(value, &v, sizeof v);
            return kErrNone;
        }
        case FourCC("chap"):
            *static_cast<UInt8*>(value) = s->chapter;
            return kErrNone;
        case FourCC("tmtx"): {
            MatrixRecord m{};
            SetIdentityMatrix(&m);
            std::memcpy(value, &m, sizeof m);
            return kErrNone;
        }
        case FourCC("moov"): {
            const Movie none = nullptr;
            std::memcpy(value, &none, sizeof none);
            return kErrNone;
        }
        default:
            return kErrParam;
    }
}

VYStatus ScriptData(void* refCon, SourceDataRequest* q) {
    auto* s = static_cast<Script*>(refCon);
    if (++s->calls > 1000) return kErrEOF;  // a pass that never ends stops here, and the test says so
    if (s->offsetAnswers > 0) {
        --s->offsetAnswers;
        if (s->textStart > q->requestedTime) q->requestedTime = s->textStart;
        q->actualTime = s->textStart;
        return kErrNoTextBeforeOffset;
    }
    TimeValue at = s->textStart;
    for (size_t i = 0; i < s->samples.size(); ++i) {
        const TimeValue d = s->samples[i].duration ? s->samples[i].duration : kScale / 15;
        if (q->requestedTime < at + d) {
            s->bytes.assign(2, 0);
            StoreBE16(s->bytes.data(), static_cast<UInt16>(s->samples[i].text.size()));
            s->bytes.insert(s->bytes.end(), s->samples[i].text.begin(), s->samples[i].text.end());
            q->dataPtr = reinterpret_cast<Ptr>(s->bytes.data());
            q->dataSize = static_cast<UInt32>(s->bytes.size());
            q->description = s->description;
            q->descriptionType = FourCC("text");
            q->descriptionSeed = 1;
            q->actualSampleCount = 1;
            q->durationPerSample = s->samples[i].duration;
            q->sampleFlags = 0;
            return kErrNone;
        }
        at += d;
    }
    return kErrEOF;
}

struct Seen {
    bool tracks = false;
    OSType format = 0;
    TimeValue mediaDuration = 0;
    TimeValue offset = 0;
    Boolean enabled = false;
    TimeValue preloadTime = 0;
    SInt32 preloadFlags = 0;
};

// The first text sample of the written file, as the file's importer reads it back.
std::string FirstTextSample(const std::string& path) {
    Movie movie = nullptr;
    if (VYNewMovieFromPath(&movie, path.c_str(), 0) != kErrNone || !movie) return "(no movie)";
    std::string bytes = "(no text track)";
    for (SInt32 i = 1; i <= GetMovieTrackCount(movie); ++i) {
        Media media = GetTrackMedia(GetMovieIndTrack(movie, i));
        OSType type = 0;
        if (media) GetMediaHandlerDescription(media, &type, nullptr, nullptr);
        if (type != FourCC("text") && type != FourCC("sbtl")) continue;
        Handle data = NewHandle(0);
        SInt32 size = 0;
        if (GetMediaSample(media, data, 0, &size, 0, nullptr, nullptr, nullptr, nullptr, 1, nullptr, nullptr) ==
            kErrNone)
            bytes.assign(*data, static_cast<size_t>(size));
        DisposeHandle(data);
        break;
    }
    DisposeMovie(movie);
    return bytes;
}

VYStatus Notified(void* refCon, OSType message, void* parameter) {
    if (message != FourCC("trax")) return kErrNone;
    auto* seen = static_cast<Seen*>(refCon);
    Movie movie = static_cast<SpitMP4StorageMessage*>(parameter)->movie;
    Track track = GetMovieIndTrackType(movie, 1, FourCC("text"), kMovieTrackMediaType);
    if (!track) return kErrNone;
    seen->tracks = true;
    Media media = GetTrackMedia(track);
    Handle d = NewHandle(0);
    GetMediaSampleDescription(media, 1, d);
    if (GetHandleSize(d) >= 8) seen->format = LoadBE32(reinterpret_cast<const UInt8*>(*d) + 4);
    DisposeHandle(d);
    seen->mediaDuration = GetMediaDuration(media);
    seen->offset = GetTrackOffset(track);
    seen->enabled = GetTrackEnabled(track);
    TimeValue duration = 0;
    SInt32 hints = 0;
    GetTrackLoadSettings(track, &seen->preloadTime, &duration, &seen->preloadFlags, &hints);
    return kErrNone;
}

TEST(MP4TextPass, EdgeCases) {
    ASSERT_EQ(kErrNone, VistrelInitialize());
    ScopedTempDir dir;
    struct Case {
        const char* name;
        Handle description;
        std::vector<Sample> samples;
        OSType type;  // 'href' or 'chap'
        int offsetAnswers;
        TimeValue textStart;
        VYStatus status;
        TimeValue mediaDuration;  // of the written track, in kScale
        bool transcoded;
    } cases[] = {
        {"tx3g written as it is", Tx3gDescription(), {{"Hello", 300}, {"World", 300}}, FourCC("href"), 0, 0, kErrNone,
         600, false},
        {"a sample without a duration lasts 1/15 s", Tx3gDescription(), {{"Hi", 0}}, FourCC("href"), 0, 0, kErrNone,
         kScale / 15, false},
        {"a chapter source ends disabled and preloaded", Tx3gDescription(), {{"One", 600}}, FourCC("chap"), 0, 0,
         kErrNone, 600, false},
        {"text from the track's offset on", Tx3gDescription(), {{"Late", 300}}, FourCC("href"), 1, 300, kErrNone, 300,
         false},
        {"an offset answer that moves nothing ends the source", Tx3gDescription(), {{"Never", 300}}, FourCC("href"),
         1000, 0, kErrNone, 0, false},
        {"classic text through the transcoder", OtherDescription(FourCC("text"), 4), {{"Hello", 600}},
         FourCC("href"), 0, 0, kErrNone, 600, true},
        {"a description cut inside its font name", OtherDescription(FourCC("text"), 40, 70), {{"x", 600}},
         FourCC("href"), 0, 0, kErrParam, 0, false},
        {"formats without a transcoder", OtherDescription(FourCC("zzzz"), 4), {{"x", 600}}, FourCC("href"), 0, 0,
         kErrNoComponent, 0, false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComponentInstance exporter = nullptr;
        ASSERT_EQ(kErrNone, OpenADefaultComponent(kMovieExportType, kSpitMP4SubType, &exporter));
        Seen seen;
        const SpitMP4StorageNotification notification{Notified, &seen};
        ASSERT_EQ(kErrNone, VYSetComponentProperty(exporter, kMovieExportPropertyClass, FourCC("stgr"),
                                                   sizeof notification, &notification));
        Script script;
        script.description = c.description;
        script.samples = c.samples;
        script.chapter = c.type == FourCC("chap");
        script.offsetAnswers = c.offsetAnswers;
        script.textStart = c.textStart;
        SInt32 id = 0;
        ASSERT_EQ(kErrNone,
                  MovieExportAddDataSource(exporter, c.type, kScale, &id, ScriptProperty, ScriptData, &script));
        const std::string out = dir.Join("text.m4v");
        Handle dest = nullptr;
        ASSERT_EQ(kErrNone, VYNewFileURLDataRef(out.c_str(), &dest));
        const VYStatus err = MovieExportFromProceduresToDataRef(exporter, dest, FourCC("url "));
        DisposeHandle(dest);
        if (c.mediaDuration == 0 && c.status == kErrNone) {
            // Nothing to write: the export may refuse the empty movie, but it ends, and soon.
            EXPECT_LT(script.calls, 10);
            EXPECT_FALSE(seen.tracks);
        } else {
            EXPECT_EQ(c.status, err);
        }
        if (c.status == kErrNone && c.mediaDuration > 0) {
            ASSERT_TRUE(seen.tracks);
            EXPECT_EQ(FourCC("tx3g"), seen.format);
            EXPECT_EQ(c.mediaDuration, seen.mediaDuration);
            EXPECT_EQ(c.type != FourCC("chap"), static_cast<bool>(seen.enabled));
            if (c.type == FourCC("chap")) {
                EXPECT_EQ(-1, seen.preloadTime);
                EXPECT_EQ(1, seen.preloadFlags);
            }
            if (c.textStart) {
                EXPECT_EQ(c.textStart, seen.offset);  // the new movie's scale is the source's here
            }
            // (Read from the file once written: the notification's movie is not read from, its data
            // handler's file still being written.)
            const std::string first = FirstTextSample(out);
            if (!c.transcoded) {
                std::string expected = std::string(2, '\0') + c.samples[0].text;
                expected[1] = static_cast<char>(c.samples[0].text.size());
                EXPECT_EQ(expected, first) << "written as the source gave it";
            } else {
                EXPECT_NE(std::string::npos, first.find(c.samples[0].text)) << first;
            }
        }
        script.description = nullptr;  // the case's, disposed below
        DisposeHandle(c.description);
        CloseComponent(exporter);
    }
}

}  // namespace
