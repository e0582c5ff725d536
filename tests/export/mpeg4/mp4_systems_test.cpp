// The MPEG-4 systems tracks: the scene description and object descriptor tracks added to a movie,
// their sample descriptions and samples byte for byte, the references they name, and the movies
// they are not added to, as a table.
#include "export/mpeg4/mp4_systems.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movies.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"

namespace {

using Bytes = std::vector<UInt8>;

Bytes HandleBytes(Handle h) {
    const UInt8* p = reinterpret_cast<const UInt8*>(*h);
    return Bytes(p, p + GetHandleSize(h));
}

Bytes Hex(const char* text) {
    Bytes b;
    for (const char* p = text; *p;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        b.push_back(static_cast<UInt8>(std::stoul(std::string(p, 2), nullptr, 16)));
        p += 2;
    }
    return b;
}

const char* kSceneES = "03 1A 00 00 00 04 12 02 0D 00 01 00 00 00 01 00 00 00 01 00 05 03 00 00 40 06 01 02";
const char* kObjectES = "03 15 00 00 00 04 0D 01 05 00 01 00 00 00 01 00 00 00 01 00 06 01 02";

class SystemsTracks : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        Open();
    }
    void TearDown() override {
        DisposeMovie(movie);
        DisposeHandle(storage);
        DisposeHandle(ref);
    }
    // ffmpeg's movie, whose new media take their samples in a handle.
    void Open() {
        DisposeMovie(movie);
        DisposeHandle(storage);
        DisposeHandle(ref);
        ASSERT_EQ(kErrNone,
                  VYNewMovieFromPath(&movie, TestDataPath("/export/sources/", "av2s.mov").c_str(), 0));
        const std::string path = dir.Join("media");
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fclose(f);
        ASSERT_EQ(kErrNone, VYNewFileURLDataRef(path.c_str(), &ref));
        ASSERT_EQ(kErrNone, SetMovieDefaultDataRef(movie, ref, FourCC("url ")));
        VYSecurityPolicy policy = nullptr;
        ASSERT_EQ(kErrNone, VYGetMovieSecurityPolicy(movie, &policy));
        VYSecurityPolicySetFollowDataReferences(policy, true);  // the new media's file is not the movie's
        VYReleaseSecurityPolicy(policy);
    }
    ScopedTempDir dir;
    Handle storage = nullptr, ref = nullptr;
    Track Only(OSType type) {
        return GetMovieIndTrackType(movie, 1, type, kMovieTrackMediaType);
    }
    Bytes Sample(Track track) {
        Handle data = NewHandle(0);
        SInt32 size = 0;
        Handle description = NewHandle(0);
        EXPECT_EQ(kErrNone, GetMediaSample(GetTrackMedia(track), data, 0, &size, 0, nullptr, nullptr, description,
                                           nullptr, 1, nullptr, nullptr));
        lastDescription = HandleBytes(description);
        Bytes b = HandleBytes(data);
        DisposeHandle(data);
        DisposeHandle(description);
        return b;
    }
    Movie movie = nullptr;
    Bytes lastDescription;
};

TEST_F(SystemsTracks, DescriptionsHoldTheESDescriptorsByteForByte) {
    Handle scene = nullptr, objects = nullptr;
    ASSERT_EQ(kErrNone, SpitMP4_MakeSystemsDescription(kMP4SceneDescriptionMediaType, &scene));
    ASSERT_EQ(kErrNone, SpitMP4_MakeSystemsDescription(kMP4ObjectDescriptorMediaType, &objects));
    Bytes want = Hex("00000038 6D703473 0000000000000000 00000028 65736473 00000000");
    Bytes es = Hex(kSceneES);
    want.insert(want.end(), es.begin(), es.end());
    EXPECT_EQ(want, HandleBytes(scene));
    want = Hex("00000033 6D703473 0000000000000000 00000023 65736473 00000000");
    es = Hex(kObjectES);
    want.insert(want.end(), es.begin(), es.end());
    EXPECT_EQ(want, HandleBytes(objects));
    DisposeHandle(scene);
    DisposeHandle(objects);
    Handle none = nullptr;
    EXPECT_EQ(kErrParam, SpitMP4_MakeSystemsDescription(FourCC("vide"), &none));
}

TEST_F(SystemsTracks, TracksAddedByTheMediaTheMovieHas) {
    struct Case {
        const char* name;
        OSType brand;
        bool disableVideo, disableSound, sceneThere;
        VYStatus err;
        SInt32 tracksAdded;
        const char* scene;    // null: no scene track added
        const char* objects;  // null: none added
        std::vector<OSType> references;
    } const cases[] = {
        {"video and sound", FourCC("mp42"), false, false, false, kErrNone, 2,
         "C0 10 12 81 93 02 A0 57 26 10 41 FC 00 00 01 FC 00 00 04 42 82 28 29 F8",
         "01 10 11 06 05 1F 0F 02 00 01 11 06 02 9F 0F 02 00 02", {FourCC("vide"), FourCC("soun")}},
        {"a disabled video track counts as none", FourCC("avc1"), true, false, false, kErrNone, 2,
         "C0 10 12 81 93 02 A0 57 C0", "01 08 11 06 02 9F 0F 02 00 01", {FourCC("soun")}},
        {"video only", FourCC("mp42"), false, true, false, kErrNone, 2,
         "C0 10 12 61 04 1F C0 00 00 1F C0 00 00 44 28 22 82 9F 80", "01 08 11 06 05 1F 0F 02 00 01",
         {FourCC("vide")}},
        {"a scene track already there", FourCC("mp42"), false, false, true, kErrNone, 1, nullptr,
         "01 10 11 06 05 1F 0F 02 00 01 11 06 02 9F 0F 02 00 02", {FourCC("vide"), FourCC("soun")}},
        {"neither medium", FourCC("mp42"), true, true, false, kErrParam, 0, nullptr, nullptr, {}},
        {"brand M4A", FourCC("M4A "), false, false, false, kErrNone, 0, nullptr, nullptr, {}},
        {"brand 3gp6", FourCC("3gp6"), false, false, false, kErrNone, 0, nullptr, nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open();
        SetTrackEnabled(Only(FourCC("vide")), !c.disableVideo);
        SetTrackEnabled(Only(FourCC("soun")), !c.disableSound);
        if (c.sceneThere) {
            ASSERT_EQ(kErrNone, SpitMP4_AddSystemsTracks(movie, FourCC("mp42")));
            DisposeMovieTrack(Only(kMP4ObjectDescriptorMediaType));
        }
        const SInt32 before = GetMovieTrackCount(movie);
        EXPECT_EQ(c.err, SpitMP4_AddSystemsTracks(movie, c.brand));
        EXPECT_EQ(before + c.tracksAdded, GetMovieTrackCount(movie));
        if (c.scene) {
            Track scene = Only(kMP4SceneDescriptionMediaType);
            ASSERT_TRUE(scene);
            EXPECT_EQ(Hex(c.scene), Sample(scene));
            EXPECT_EQ(56u, lastDescription.size());
            EXPECT_EQ(GetMovieDuration(movie), GetTrackDuration(scene));
            EXPECT_EQ(GetMovieTimeScale(movie), GetMediaTimeScale(GetTrackMedia(scene)));
        }
        if (c.objects) {
            Track objects = GetMovieIndTrackType(movie, 1, kMP4ObjectDescriptorMediaType, kMovieTrackMediaType);
            ASSERT_TRUE(objects);
            EXPECT_EQ(Hex(c.objects), Sample(objects));
            EXPECT_EQ(51u, lastDescription.size());
            EXPECT_EQ(GetMovieDuration(movie), GetTrackDuration(objects));
            ASSERT_EQ(static_cast<SInt32>(c.references.size()), GetTrackReferenceCount(objects, FourCC("mpod")));
            for (size_t i = 0; i < c.references.size(); ++i)
                EXPECT_EQ(Only(c.references[i]), GetTrackReference(objects, FourCC("mpod"), static_cast<SInt32>(i + 1)));
        }
    }
}

}  // namespace
