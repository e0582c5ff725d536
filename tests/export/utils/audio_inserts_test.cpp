// Audio inserts registered, replaced and removed, at movie level and per track: each clean-up called
// exactly once, owned layout copies (freed with their entry, under ASan) never handed back, and the
// track checks.
#include "export/utils/audio_inserts.h"

#include <gtest/gtest.h>

#include <vector>

#include "bundle/bundle.h"
#include "host/core/fourcc.h"
#include "host/movies/movies.h"

namespace {

// Insert packs a small number into refCon, and Cleanup turns it back into an int and appends it
// here. The tests compare the whole vector, so a clean-up that runs twice, too early or not at all
// changes the result. The vector outlives each fixture, so SetUp must empty it before a test
// registers anything.
std::vector<int> cleaned;  // user data values, in the order their clean-ups ran

void Cleanup(void* userData) { cleaned.push_back(static_cast<int>(reinterpret_cast<intptr_t>(userData))); }
// Only its address matters here: the tests compare it or look for null to tell whether an insert
// is present.
VYStatus Process(void*, SonorelUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, AudioBufferList*,
                 AudioBufferList*) {
    return kErrNone;
}

// Each layout pointer travels with its byte size, and both are zero when no layout is given.
// Passing withProcess as false leaves process null, which the track call takes as a request to
// remove.
VYAudioContextInsertRegistryInfo Insert(int userData, const AudioChannelLayout* layout, bool withProcess = true) {
    VYAudioContextInsertRegistryInfo i{};
    i.refCon = reinterpret_cast<void*>(intptr_t(userData));
    i.reserved1 = layout ? sizeof(AudioChannelLayout) : 0;
    i.inputLayout = layout;
    i.reserved2 = layout ? sizeof(AudioChannelLayout) : 0;
    i.outputLayout = layout;
    i.process = withProcess ? Process : nullptr;
    i.cleanup = Cleanup;
    return i;
}

class AudioInserts : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        cleaned.clear();
        movie = NewMovie(0);
        sound = NewMovieTrack(movie, 0, 0, 0x100);
        NewTrackMedia(sound, FourCC("soun"), 44100, nullptr, 0);
        // Track dimensions are 16.16 fixed point, hence the shifts by 16. The sound track has
        // none.
        video = NewMovieTrack(movie, 320 << 16, 240 << 16, 0);
        NewTrackMedia(video, FourCC("vide"), 600, nullptr, 0);
    }
    void TearDown() override { DisposeMovie(movie); }
    Movie movie = nullptr;
    Track sound = nullptr, video = nullptr;
    AudioChannelLayout stereo{kSonorelChannelLayoutTag_Stereo, 0, 0, {}};
};

TEST_F(AudioInserts, MovieInsertReplacedAndRemovedCleansUpOnce) {
    AudioInsertEntry* slot = nullptr;
    const auto first = Insert(1, &stereo);
    ASSERT_EQ(kErrNone, setNewAudioContextInsert(&slot, &first));
    VYAudioContextInsertRegistryInfo got{};
    ASSERT_EQ(kErrNone, getAudioContextInsert(&slot, &got));
    EXPECT_EQ(got.refCon, first.refCon);
    EXPECT_EQ(got.process, first.process);
    EXPECT_EQ(got.cleanup, first.cleanup);
    // The info went in with a stereo layout, yet the getter reports null pointers and zero sizes,
    // so a caller never gets a pointer it might free or outlive.
    EXPECT_EQ(got.inputLayout, nullptr);
    EXPECT_EQ(got.outputLayout, nullptr);
    EXPECT_EQ(got.reserved1, 0u);
    const auto second = Insert(2, nullptr);
    ASSERT_EQ(kErrNone, setNewAudioContextInsert(&slot, &second));
    EXPECT_EQ(cleaned, (std::vector<int>{1}));
    ASSERT_EQ(kErrNone, setNewAudioContextInsert(&slot, nullptr));
    EXPECT_EQ(cleaned, (std::vector<int>{1, 2}));
    EXPECT_EQ(slot, nullptr);
    ASSERT_EQ(kErrNone, getAudioContextInsert(&slot, &got));
    // got still held Process from the earlier read, so null here proves that reading an empty slot
    // overwrites the info as well as succeeding.
    EXPECT_EQ(got.process, nullptr);
}

TEST_F(AudioInserts, TrackInsertsRegisteredReplacedAndReleasedOnce) {
    AudioInsertEntry* list = nullptr;
    AudioTrackInsertInfo in{sound, Insert(10, &stereo)};
    // Removing an insert a track does not have is nothing.
    AudioTrackInsertInfo none{sound, Insert(0, nullptr, false)};
    // Insert fills in Cleanup every time; clearing it leaves a removal request with no callbacks
    // at all.
    none.info.cleanup = nullptr;
    EXPECT_EQ(kErrNone, setNewAudioTrackInsert(&list, &none));
    EXPECT_EQ(list, nullptr);
    ASSERT_EQ(kErrNone, setNewAudioTrackInsert(&list, &in));
    // The track is an input to the getter: it selects the entry to read.
    AudioTrackInsertInfo got{sound, {}};
    ASSERT_EQ(kErrNone, getAudioTrackInsert(&list, &got));
    EXPECT_EQ(got.info.refCon, in.info.refCon);
    EXPECT_EQ(got.info.inputLayout, nullptr);
    in.info.refCon = reinterpret_cast<void*>(intptr_t(11));
    ASSERT_EQ(kErrNone, setNewAudioTrackInsert(&list, &in));  // replaces 10
    EXPECT_EQ(cleaned, (std::vector<int>{10}));
    EXPECT_EQ(kErrNone, setNewAudioTrackInsert(&list, &none));  // removes 11
    EXPECT_EQ(cleaned, (std::vector<int>{10, 11}));
    EXPECT_EQ(list, nullptr);
    got.track = sound;
    // Unlike the movie slot, an empty track list makes the getter fail.
    EXPECT_EQ(kErrInvalidTrack, getAudioTrackInsert(&list, &got));

    // A track without sound takes no insert; the entry stays, cleared, and goes with the rest.
    AudioTrackInsertInfo onVideo{video, Insert(20, &stereo)};
    EXPECT_EQ(kErrPropertyNotSupported, setNewAudioTrackInsert(&list, &onVideo));
    got.track = video;
    ASSERT_EQ(kErrNone, getAudioTrackInsert(&list, &got));
    EXPECT_EQ(got.info.process, nullptr);
    in.info.refCon = reinterpret_cast<void*>(intptr_t(12));
    ASSERT_EQ(kErrNone, setNewAudioTrackInsert(&list, &in));
    clearAudioTrackInserts(&list);
    EXPECT_EQ(list, nullptr);
    // 20 is absent: the clean-up of the insert refused for the video track is not called, neither
    // at the refusal nor when the list is cleared.
    EXPECT_EQ(cleaned, (std::vector<int>{10, 11, 12}));

    AudioTrackInsertInfo noTrack{nullptr, Insert(30, nullptr)};
    EXPECT_EQ(kErrInvalidTrack, setNewAudioTrackInsert(&list, &noTrack));
    EXPECT_EQ(kErrInvalidTrack, setNewAudioTrackInsert(&list, nullptr));
}

}  // namespace
