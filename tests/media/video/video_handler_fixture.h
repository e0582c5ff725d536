// What the video media handlers' tests share: movies opened from the ffmpeg fixtures with their
// video track on either handler, the instance records, and a stand-in base that answers the few
// calls a test needs and records what reaches it.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"
#include "media/video/video_media.h"
#include "tests/support/stacked_media_handler.h"

inline const std::string kMovieData = std::string(VISTREL_TEST_DATA "/movies/");

// A base for one handler instance: the handler's base is swapped for it in a test and put back
// before the handler closes.
struct StubBase {
    SInt32 scheduleAhead = 500;
    VYStatus scheduleAheadResult = kErrNone;
    VYStatus addResult = kErrNone;
    UInt32 sampleCount = 7;
    UInt8 canCopy = 1;
    std::vector<SInt16> calls;      // every selector that reached it
    std::vector<UInt32> dataSizes;  // the description's data size field at each add
};
inline StubBase* gStub = nullptr;

inline VYStatus StubBaseEntry(ComponentParameters* p, void*) {
    StubBase* s = gStub;
    if (p->what == kComponentOpenSelect || p->what == kComponentCloseSelect) return kErrNone;
    if (!s) return kErrBadComponentSelector;
    s->calls.push_back(p->what);
    const auto dataSize = [&](RefConType slot) {
        Handle h = reinterpret_cast<Handle>(slot);
        s->dataSizes.push_back(h && GetHandleSize(h) >= 48 ? LoadBE32(reinterpret_cast<uint8_t*>(*h) + 44)
                                                           : ~0u);
    };
    switch (p->what) {
        case kComponentTargetSelect:
            return kErrNone;
        case kMediaGetScheduleAheadTimeSelect:
            *reinterpret_cast<SInt32*>(p->params[0]) = s->scheduleAhead;
            return s->scheduleAheadResult;
        case kMediaAddSampleReferenceSelect:
            dataSize(p->params[3]);
            return s->addResult;
        case kMediaAddSampleReferencesSelect:
            dataSize(p->params[0]);
            return s->addResult;
        case kMediaAddSampleReferencesSSelect:
        case kMediaSTAddSampleReferencesS64Select:
            // Every record of the range is taken.
            dataSize(p->params[0]);
            if (auto* used = reinterpret_cast<SInt32*>(p->params[7]))
                *used = static_cast<SInt32>(p->params[5]) - static_cast<SInt32>(p->params[4]) + 1;
            return s->addResult;
        case kMediaSTGetSampleCountSelect:
            *reinterpret_cast<UInt32*>(p->params[0]) = s->sampleCount;
            return kErrNone;
        case kMediaSTSampleDescriptionValidateSelect:
        case kMediaSetPlayHintsSelect:
            return kErrNone;
        case kMediaCompareForCopySelect:
            *reinterpret_cast<UInt8*>(p->params[0]) = s->canCopy;
            return kErrNone;
        default:
            return kErrBadComponentSelector;
    }
}

class StubBaseScope {
  public:
    StubBaseScope() {
        gStub = &state;
        component_ =
            RegisterComponentWithEntry({{kMediaHandlerComponentType, FourCC("tStb"), FourCC("test"), 0, 0},
                                        StubBaseEntry,
                                        "Stub base",
                                        nullptr,
                                        1});
        instance_ = OpenComponent(component_);
    }
    ~StubBaseScope() {
        CloseComponent(instance_);
        UnregisterComponent(component_);
        gStub = nullptr;
    }
    StubBaseScope(const StubBaseScope&) = delete;
    StubBaseScope& operator=(const StubBaseScope&) = delete;
    ComponentInstance instance() const { return instance_; }
    StubBase state;

  private:
    Component component_ = nullptr;
    ComponentInstance instance_ = nullptr;
};

// While it lives, the classic handler (registered as 'mhlv'/'vid1') answers 'vide' media in place
// of the bundle's 'vide' handler, the second one.
struct ClassicAsVide {
    HiddenBundleMediaHandler hidden{FourCC("vide")};
    Component component = nullptr;
    ClassicAsVide() {
        ComponentRegistration r = kVideo1MediaHandlerRegistration;
        r.description.componentType = kMediaHandlerComponentType;
        r.description.componentSubType = kVideoMediaType;
        component = RegisterComponentWithEntry(r);
    }
    ~ClassicAsVide() {
        if (component) UnregisterComponent(component);
    }
    ClassicAsVide(const ClassicAsVide&) = delete;
    ClassicAsVide& operator=(const ClassicAsVide&) = delete;
};

// The video tracks of a test's movies open through the classic handler unless the test hands
// 'vide' media back to the bundle's own handler, the second one (UseVideo2ForVideoTracks).
class VideoHandlerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        classic_.emplace();
        ComponentDescription looking{kMediaHandlerComponentType, kVideoMediaType, 0, 0, 0};
        ASSERT_EQ(classic_->component, FindNextComponent(nullptr, &looking));
    }
    void TearDown() override {
        for (auto& [record, base] : swapped_)
            *record = base;
        for (Movie m : movies_)
            DisposeMovie(m);
        classic_.reset();
    }

    // From here on 'vide' media opens the bundle's own handler, the second one. Only while no
    // instance of the classic handler as 'vide' is open can it step back.
    void UseVideo2ForVideoTracks() {
        classic_.reset();
        ComponentDescription looking{kMediaHandlerComponentType, kVideoMediaType, 0, 0, 0};
        Component c = FindNextComponent(nullptr, &looking);
        ASSERT_NE(nullptr, c);
        ComponentDescription found{};
        ASSERT_EQ(kErrNone, GetComponentInfo(c, &found, nullptr, nullptr, nullptr));
        ASSERT_EQ(kVistrelManufacturer, found.componentManufacturer);
    }

    Movie OpenMovie(const std::string& path) {
        Movie movie = nullptr;
        EXPECT_EQ(kErrNone, VYNewMovieFromPath(&movie, path.c_str(), 0)) << path;
        if (movie) movies_.push_back(movie);
        return movie;
    }
    Movie NewEmptyMovie() {
        Movie movie = NewMovie(0);
        movies_.push_back(movie);
        return movie;
    }

    static ComponentInstance VideoHandlerOf(Movie movie) {
        Track t = movie ? GetMovieIndTrackType(movie, 1, FourCC("vide")) : nullptr;
        return t ? GetMediaHandler(GetTrackMedia(t)) : nullptr;
    }
    template <class G>
    static G* Record(ComponentInstance mh) {
        return static_cast<G*>(GetComponentInstanceStorage(mh));
    }
    // The handler's base is the stub until the test ends.
    template <class G>
    void SwapBase(G* g, const StubBaseScope& stub) {
        swapped_.push_back({&g->baseMediaHandler, g->baseMediaHandler});
        g->baseMediaHandler = stub.instance();
    }

    std::vector<Movie> movies_;
    std::vector<std::pair<ComponentInstance*, ComponentInstance>> swapped_;

  private:
    std::optional<ClassicAsVide> classic_;
};
