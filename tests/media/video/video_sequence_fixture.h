// Video tracks built for the sequence tests: 8 x 8 frames of the test copiers' 32-bit packed form
// in a file of their own, one sample per description given (or as the sample plan says), played by
// the edits given, on either handler.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "host/interfaces/datahandler_glue.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"
#include "media/video/video_sequences.h"
#include "tests/media/video/video_handler_fixture.h"
#include "tests/support/icm_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_decompressors.h"

inline constexpr int16_t kFrameSide = 8;
inline constexpr SInt32 kFrameBytes = 4 * kFrameSide * kFrameSide;

// A stored description for the test codec `codec`, 8 x 8, named `name`, with `tail` after it.
inline std::vector<uint8_t> TestDescription(OSType codec, const char* name = "copier",
                                            const std::vector<uint8_t>& tail = {}) {
    vistrel::test::DescriptionSpec spec;
    spec.codecType = codec;
    spec.width = kFrameSide;
    spec.height = kFrameSide;
    std::vector<uint8_t> d = vistrel::test::DescriptionBytes(spec, tail);
    const size_t n = std::strlen(name);
    d[50] = static_cast<uint8_t>(n);
    std::memcpy(d.data() + 51, name, n);
    return d;
}

// The bytes of frame k: every byte k + 1.
inline std::vector<uint8_t> TestFrame(int k) {
    return std::vector<uint8_t>(kFrameBytes, static_cast<uint8_t>(k + 1));
}

// The sequences of the table, each once.
template <class G>
std::vector<ImageSequence> TableSequences(G* g) {
    std::vector<ImageSequence> out;
    for (SInt32 i = 1; i <= g->sequenceCount; ++i) {
        auto* e = video::SequenceEntryAt(g, i);
        if (e && e->sequence && std::find(out.begin(), out.end(), e->sequence) == out.end())
            out.push_back(e->sequence);
    }
    return out;
}

template <class G>
std::vector<UInt32> DescMap(G* g) {
    std::vector<UInt32> out;
    for (SInt32 i = 1; i <= g->sampleDescCount; ++i)
        out.push_back(reinterpret_cast<const UInt32*>(*g->sampleDescMap)[i]);
    return out;
}
template <class G>
std::vector<int> ActiveMap(G* g) {
    std::vector<int> out;
    for (SInt32 i = 1; i <= g->sampleDescCount; ++i)
        out.push_back(reinterpret_cast<const UInt8*>(*g->activeSampleDescMap)[i]);
    return out;
}

struct TrackEdit {
    TimeValue64 mediaTime;
    TimeValue64 mediaDuration;
};

class VideoSequenceTest : public VideoHandlerTest {
  protected:
    void SetUp() override {
        VideoHandlerTest::SetUp();
        vistrel::test::TestCodecs();
    }
    void TearDown() override {
        VideoHandlerTest::TearDown();
        EXPECT_EQ(ICMLiveSequenceCount(), liveAtStart_);
    }

    // One sample (media time k, duration 1, scale 10) per entry of `sampleDesc`, each using that
    // description (1-based); the edits (none given: the whole media once).
    template <class G>
    G* MakeTrack(const std::vector<std::vector<uint8_t>>& descs, const std::vector<int>& sampleDesc,
                 const std::vector<TrackEdit>& edits = {}) {
        if constexpr (video::kIsVideo2<G>) UseVideo2Once();
        std::string bytes;
        for (size_t k = 0; k < sampleDesc.size(); ++k) {
            const std::vector<uint8_t> f = TestFrame(static_cast<int>(k));
            bytes.append(f.begin(), f.end());
        }
        const std::string path = tmp_.Join("frames" + std::to_string(movies_.size()) + ".raw");
        EXPECT_TRUE(WriteFileBytes(path, bytes));
        movie_ = NewEmptyMovie();
        track_ = NewMovieTrack(movie_, kFrameSide << 16, kFrameSide << 16, 0);
        Handle ref = nullptr;
        EXPECT_EQ(kErrNone, VYNewFileURLDataRef(path.c_str(), &ref));
        media_ = NewTrackMedia(track_, FourCC("vide"), 10, ref, FourCC("url "));
        DisposeHandle(ref);
        if (!media_) return nullptr;
        mh_ = GetMediaHandler(media_);
        for (size_t k = 0; k < sampleDesc.size(); ++k) {
            Handle d = vistrel::test::HandleOf(descs[static_cast<size_t>(sampleDesc[k] - 1)]);
            TimeValue t = 0;
            EXPECT_EQ(kErrNone, MediaAddSampleReference(mh_, static_cast<SInt32>(k * kFrameBytes), kFrameBytes,
                                                     1, d, 1, 0, &t));
            DisposeHandle(d);
        }
        if (edits.empty()) {
            EXPECT_EQ(kErrNone, InsertMediaIntoTrack(track_, 0, 0, static_cast<TimeValue64>(sampleDesc.size()),
                                                  0x10000));
        } else {
            for (const TrackEdit& e : edits)
                EXPECT_EQ(kErrNone, InsertMediaIntoTrack(track_, -1, e.mediaTime, e.mediaDuration, 0x10000));
        }
        UInt8 record[kMovieCompleteRecordSize]{};
        EXPECT_EQ(kErrNone, VYBuildMovieCompleteRecord(media_, record));
        EXPECT_EQ(kErrNone, MediaGetMovieComplete(mh_, record));
        return Record<G>(mh_);
    }

    // Every movie made so far goes (the bundle's handler can be hidden only with no instance open).
    void DisposeMovies() {
        for (Movie m : movies_)
            DisposeMovie(m);
        movies_.clear();
    }

    // Makes description i current and begins (or finds) its sequence.
    template <class G>
    VYStatus Begin(G* g, SInt32 i) {
        Handle desc = nullptr;
        if (VYStatus err = MediaSTGetSampleDescription(g->target, static_cast<UInt32>(i), &desc)) return err;
        const SInt32 previous = g->sequenceDescIndex;
        g->sequenceDescIndex = i;
        g->sequenceDesc = desc;
        return video::GetNewSequence(g, nullptr, 0, previous);
    }

    // Video tracks open through the second handler from here to the end of the test.
    void UseVideo2Once() {
        if (!video2Registered_) UseVideo2ForVideoTracks();
        video2Registered_ = true;
    }

    ScopedTempDir tmp_;
    Movie movie_ = nullptr;
    Track track_ = nullptr;
    Media media_ = nullptr;
    ComponentInstance mh_ = nullptr;

  private:
    bool video2Registered_ = false;
    size_t liveAtStart_ = ICMLiveSequenceCount();
};

// A data handler that records the time bases it is given, and a base that hands it out as the
// media's only data handler: swapped in for the handler's base while a test looks at what its data
// handlers are told.
struct TimeBaseRecorder {
    std::vector<TimeBase> given;
};
inline TimeBaseRecorder* gRecorder = nullptr;

inline VYStatus RecordingDataHandlerEntry(ComponentParameters* p, void*) {
    if (p->what == kComponentOpenSelect || p->what == kComponentCloseSelect) return kErrNone;
    if (p->what == kDataHSetTimeBaseSelect && gRecorder) {
        gRecorder->given.push_back(reinterpret_cast<TimeBase>(p->params[0]));
        return kErrNone;
    }
    return kErrBadComponentSelector;
}

inline ComponentInstance gRecordingHandler = nullptr;
inline VYStatus DataHandlerBaseEntry(ComponentParameters* p, void*) {
    if (p->what == kComponentOpenSelect || p->what == kComponentCloseSelect ||
        p->what == kComponentTargetSelect)
        return kErrNone;
    if (p->what == kMediaGetDataHandlerSelect) {
        if (static_cast<SInt16>(p->params[0]) != 1) return kErrBadComponentSelector;
        *reinterpret_cast<ComponentInstance*>(p->params[1]) = gRecordingHandler;
        return kErrNone;
    }
    return kErrBadComponentSelector;
}

class RecordingDataHandlers {
  public:
    RecordingDataHandlers() {
        gRecorder = &recorder;
        handlerComponent_ =
            RegisterComponentWithEntry({{kDataHandlerComponentType, FourCC("tRec"), FourCC("test"), 0, 0},
                                        RecordingDataHandlerEntry,
                                        "Recording data handler",
                                        nullptr,
                                        1});
        gRecordingHandler = OpenComponent(handlerComponent_);
        baseComponent_ =
            RegisterComponentWithEntry({{kMediaHandlerComponentType, FourCC("tDhb"), FourCC("test"), 0, 0},
                                        DataHandlerBaseEntry,
                                        "Data handler base",
                                        nullptr,
                                        1});
        base_ = OpenComponent(baseComponent_);
    }
    ~RecordingDataHandlers() {
        CloseComponent(base_);
        UnregisterComponent(baseComponent_);
        CloseComponent(gRecordingHandler);
        gRecordingHandler = nullptr;
        UnregisterComponent(handlerComponent_);
        gRecorder = nullptr;
    }
    RecordingDataHandlers(const RecordingDataHandlers&) = delete;
    RecordingDataHandlers& operator=(const RecordingDataHandlers&) = delete;
    ComponentInstance base() const { return base_; }
    TimeBaseRecorder recorder;

  private:
    Component handlerComponent_ = nullptr, baseComponent_ = nullptr;
    ComponentInstance base_ = nullptr;
};
