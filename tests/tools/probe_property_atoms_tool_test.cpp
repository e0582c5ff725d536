// `vistrel probe` on a presentation movie whose movie-in-movie media holds its media element array in
// its property atoms: the section after the tracks shows the atoms as a tree, in text and in JSON,
// with each atom's type, ID, index, size and first data bytes as they were written.
#include <gtest/gtest.h>

#include <string>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/files/aliases.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movies.h"
#include "smil/timing/media_element_array.h"
#include "tests/support/json_lite.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

using namespace smil;

// A movie of one 'moov' track whose media's property atoms hold 'mmdp' with two elements, written as a
// movie file of its movie atom alone.
std::string WritePresentation(const ScopedTempDir& dir) {
    EXPECT_EQ(VistrelInitialize(), kErrNone);
    Movie movie = NewMovie(0);
    SetMovieTimeScale(movie, 600);
    Track track = NewMovieTrack(movie, 0, 0, 0);
    const std::string path = dir.Join("presentation.mov");
    Handle ref = nullptr;
    EXPECT_EQ(VYNewFileURLDataRef(path.c_str(), &ref), kErrNone);
    Media media = NewTrackMedia(track, FourCC("moov"), 600, ref, kURLDataRefType);
    DisposeHandle(ref);
    VYSetMediaDuration64(media, 600);
    // One sample, as the child movie's atom container would be, kept at the start of the file.
    Handle description = NewHandleClear(16);
    StoreBE32(*description, 16);
    StoreBE32(*description + 4, FourCC("moov"));
    StoreBE16(*description + 14, 1);
    EXPECT_EQ(AddMediaSampleReference(media, 0, 8, 600, description, 1, 0, nullptr), kErrNone);
    DisposeHandle(description);
    EXPECT_EQ(InsertMediaIntoTrack(track, 0, 0, 600, 0x10000), kErrNone);

    MediaElementArray array = NewHandleClear(2 * sizeof(MediaElement));
    MediaElement* el = MediaElements(array);
    for (int i = 0; i < 2; ++i) {
        el[i].trackID = i + 1;
        el[i].startTimes = NewHandleClear(kMediaElementTimeEntrySize);
        StoreTimeEntry(reinterpret_cast<uint8_t*>(*el[i].startTimes), i ? 0 : kNoMediaElement, kMediaElementFromEnd,
                       i ? 0 : 300);
        el[i].clipIn = el[i].clipOut = kMediaElementNoClip;
        el[i].repeat = 1;
    }
    VYAtomContainer atoms = nullptr;
    EXPECT_EQ(VYNewAtomContainer(&atoms), kErrNone);
    VYAtom parent = 0;
    EXPECT_EQ(VYInsertChild(atoms, kParentAtomIsContainer, kMovieMediaElementArrayAtomType, 1, 1, 0, nullptr, &parent),
              kErrNone);
    EXPECT_EQ(BuildAtomFromMediaElementArray(atoms, parent, array), kErrNone);
    EXPECT_EQ(MediaSetPropertyAtom(GetMediaHandler(media), atoms), kErrNone);
    VYDisposeAtomContainer(atoms);
    DisposeMediaElementArray(array);

    Handle moov = NewHandle(0);
    EXPECT_EQ(PutMovieIntoHandle(movie, moov), kErrNone);
    EXPECT_TRUE(WriteFileBytes(path, std::string(*moov, *moov + GetHandleSize(moov))));
    DisposeHandle(moov);
    DisposeMovie(movie);
    return path;
}

TEST(ProbePropertyAtoms, TheMediaElementArrayIsShownAsATreeAfterTheTracks) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built beside the tests");
    ScopedTempDir dir;
    const std::string path = WritePresentation(dir);

    const ToolRun text = RunVistrel("probe " + ShellQuoted(path));
    ASSERT_EQ(text.status, 0) << text.out;
    const size_t section = text.out.find("property atoms\n");
    ASSERT_NE(section, std::string::npos) << text.out;
    EXPECT_GT(section, text.out.find("track 1: moov")) << "after the track lines";
    const std::string want =
        "property atoms\n"
        "  track 1: 9 atoms\n"
        "    'mmdp' id 1, index 1, 216 bytes\n"
        "      'melm' id 1, index 1, 98 bytes\n"
        "        'tkID' id 1, index 1, 24 bytes: 00 00 00 01\n"
        "        'strt' id 1, index 1, 30 bytes: ff ff ff ff 01 00 00 00 01 2c\n"
        "        'rept' id 1, index 1, 24 bytes: 00 00 00 01\n"
        "      'melm' id 2, index 2, 98 bytes\n"
        "        'tkID' id 1, index 1, 24 bytes: 00 00 00 02\n"
        "        'strt' id 1, index 1, 30 bytes: 00 00 00 00 01 00 00 00 00 00\n"
        "        'rept' id 1, index 1, 24 bytes: 00 00 00 01\n";
    EXPECT_EQ(text.out.substr(section), want);

    const ToolRun json = RunVistrel("probe --json " + ShellQuoted(path));
    ASSERT_EQ(json.status, 0) << json.out;
    const JsonValue doc = ParseJson(json.out);
    ASSERT_EQ(doc["propertyAtoms"].size(), 1u);
    const JsonValue& track = doc["propertyAtoms"][0];
    EXPECT_EQ(track["track"].asInt(), 1);
    const JsonValue& mmdp = track["atoms"][0];
    EXPECT_EQ(mmdp["type"].asString(), "mmdp");
    EXPECT_EQ(mmdp["size"].asInt(), 20 + 2 * (20 + 24 + 30 + 24));  // headers and data, as stored
    const JsonValue& second = mmdp["children"][1];
    EXPECT_EQ(second["id"].asInt(), 2);
    EXPECT_EQ(second["index"].asInt(), 2);
    EXPECT_EQ(second["children"][1]["type"].asString(), "strt");
    EXPECT_EQ(second["children"][1]["data"].asString(), "00 00 00 00 01 00 00 00 00 00");
    EXPECT_TRUE(doc["tracks"][0].has("edits")) << "the track's own keys stay as they are";
}

}  // namespace
