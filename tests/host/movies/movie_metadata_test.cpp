// A movie's metadata container: items added to it are written with the movie, read back by the
// movie toolbox, and (in the reverse-DNS key format) by ffprobe.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/atoms/metadata.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"
#include "tests/support/json_lite.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

// The defaulted comparison covers all five fields, so two lists match only when key formats,
// types, locales and order agree too. An empty locale stands for an item that had none set.
struct Item {
    OSType format;
    std::string key;
    std::string value;
    UInt32 type;
    std::string locale;
    bool operator==(const Item&) const = default;
};

// Asks twice: a call with no buffer gives the size, and a second call fills a string of that size.
// A zero-length property skips the second call and comes back as an empty string, but the size
// query must still succeed, even for the locale of an item that has none. The checks are EXPECT
// because ASSERT can't be used in a function that returns a value.
std::string Property(VYMetaDataRef m, VYMetaDataItem item, OSType id) {
    size_t size = 0;
    EXPECT_EQ(VYMetaDataGetItemProperty(m, item, kVYMetaDataPropertyClassItem, id, 0, nullptr, &size), kErrNone);
    std::string out(size, '\0');
    if (size) {
        EXPECT_EQ(
            VYMetaDataGetItemProperty(m, item, kVYMetaDataPropertyClassItem, id, size, out.data(), &size),
            kErrNone);
    }
    return out;
}

// The two overloads let ItemsOf and AddItems work on a movie or a track: the owner's type picks
// the call.
VYStatus CopyMetaData(Movie movie, VYMetaDataRef* m) { return VYCopyMovieMetaData(movie, m); }
VYStatus CopyMetaData(Track track, VYMetaDataRef* m) { return VYCopyTrackMetaData(track, m); }

template <typename Owner>
std::vector<Item> ItemsOf(Owner owner) {
    VYMetaDataRef m = nullptr;
    EXPECT_EQ(CopyMetaData(owner, &m), kErrNone);
    std::vector<Item> items;
    VYMetaDataItem item = kVYMetaDataItemUninitialized;
    // The walk starts at the uninitialized item, and each call replaces the current item with the
    // one after it. No key is given, so one walk returns items of both key formats. Any status but
    // kErrNone ends it, which for an empty container happens on the first call.
    while (VYMetaDataGetNextItem(m, kVYMetaDataStorageFormatMdta, item, 0, nullptr, 0, &item) == kErrNone) {
        UInt32 format = 0, type = 0;
        size_t used = 0;
        VYMetaDataGetItemProperty(m, item, kVYMetaDataPropertyClassItem, kVYMetaDataPropertyKeyFormat,
                                  sizeof format, &format, &used);
        VYMetaDataGetItemProperty(m, item, kVYMetaDataPropertyClassItem, kVYMetaDataPropertyDataType,
                                  sizeof type, &type, &used);
        items.push_back({format, Property(m, item, kVYMetaDataPropertyKey),
                         Property(m, item, kVYMetaDataPropertyValue), type,
                         Property(m, item, kVYMetaDataPropertyLocale)});
    }
    VYMetaDataRelease(m);
    return items;
}

template <typename Owner>
void AddItems(Owner owner, const std::vector<Item>& items) {
    VYMetaDataRef m = nullptr;
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(CopyMetaData(owner, &m), kErrNone);
    for (const Item& i : items) {
        VYMetaDataItem added = 0;
        ASSERT_EQ(VYMetaDataAddItem(m, kVYMetaDataStorageFormatMdta, i.format, i.key.data(), i.key.size(),
                                    i.value.data(), i.value.size(), i.type, &added),
                  kErrNone);
        // The locale is a property of an existing item, so it can be set only after the add has
        // returned the item.
        if (!i.locale.empty()) {
            ASSERT_EQ(VYMetaDataSetItemProperty(m, added, kVYMetaDataPropertyClassItem,
                                                kVYMetaDataPropertyLocale, i.locale.size(), i.locale.data()),
                      kErrNone);
        }
    }
    VYMetaDataRelease(m);
}

// Searches the raw bytes instead of walking the atoms, so the answer holds only while no key or
// value in the movie contains the text "meta".
bool HasMetaAtom(Handle moov) {
    const std::string bytes(*moov, *moov + GetHandleSize(moov));
    return bytes.find("meta") != std::string::npos;
}

// The list mixes both key formats, two text encodings and one locale. The UTF-16 value is built
// with an explicit length of 4 because it begins with a zero byte and would otherwise end up
// empty.
const std::vector<Item> kItems = {
    {kVYMetaDataKeyFormatCommon, "name", "Title", kVYMetaDataTypeUTF8, ""},
    {kVYMetaDataKeyFormatCommon, "cmmt", std::string("\0C\0o", 4), kVYMetaDataTypeUTF16BE, "eng"},
    {kVYMetaDataKeyFormatMdta, "com.example.title", "Written title", kVYMetaDataTypeUTF8, ""},
};

TEST(MovieMetaData, ItemsAreWrittenWithTheMovie) {
    Movie movie = NewMovie(0);
    ASSERT_NE(movie, nullptr);
    // Asked for but left empty: nothing is written.
    EXPECT_TRUE(ItemsOf(movie).empty());
    Handle h = NewHandle(0);
    ASSERT_EQ(PutMovieIntoHandle(movie, h), kErrNone);
    EXPECT_FALSE(HasMetaAtom(h));
    AddItems(movie, kItems);
    EXPECT_EQ(ItemsOf(movie), kItems);
    ASSERT_EQ(PutMovieIntoHandle(movie, h), kErrNone);
    EXPECT_TRUE(HasMetaAtom(h));
    // The movie is disposed before the handle is read, so the items compared next can come only
    // from the written bytes.
    DisposeMovie(movie);
    Movie back = nullptr;
    ASSERT_EQ(NewMovieFromHandle(&back, h, 0, nullptr), kErrNone);
    EXPECT_EQ(ItemsOf(back), kItems);
    // Written again, the container stays in its place and keeps what it held.
    AddItems(back, {{kVYMetaDataKeyFormatCommon, "name", "Second", kVYMetaDataTypeUTF8, ""}});
    ASSERT_EQ(PutMovieIntoHandle(back, h), kErrNone);
    DisposeMovie(back);
    ASSERT_EQ(NewMovieFromHandle(&back, h, 0, nullptr), kErrNone);
    const std::vector<Item> items = ItemsOf(back);
    // Three items from kItems plus the new one make four: a second "name" is added beside the
    // first, not in place of it, and comes last at index 3.
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[3].value, "Second");
    DisposeMovie(back);
    DisposeHandle(h);
}

// A track's container is its own: written in its 'trak', read back from there, kept in its place when
// written again; the movie's stays empty.
TEST(MovieMetaData, TrackItemsAreWrittenInTheirTrack) {
    Movie movie = NewMovie(0);
    ASSERT_NE(movie, nullptr);
    Track first = NewMovieTrack(movie, 0, 0, 0);
    Track second = NewMovieTrack(movie, 0, 0, 0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    AddItems(second, kItems);
    Handle h = NewHandle(0);
    ASSERT_EQ(PutMovieIntoHandle(movie, h), kErrNone);
    DisposeMovie(movie);
    // The second 'trak' holds the 'meta' atom, the first none.
    const std::string bytes(*h, *h + GetHandleSize(h));
    // Starting 4 bytes after the first match steps over that 'trak' type, so the search finds the
    // next one.
    const size_t secondTrak = bytes.find("trak", bytes.find("trak") + 4);
    ASSERT_NE(secondTrak, std::string::npos);
    // If the first 'meta' in all the bytes is also the first one after the second 'trak', none
    // comes before it. With no 'meta' at all both searches would give npos and agree, so the
    // read-back below is what shows that the items were written.
    EXPECT_EQ(bytes.find("meta"), bytes.find("meta", secondTrak));
    Movie back = nullptr;
    ASSERT_EQ(NewMovieFromHandle(&back, h, 0, nullptr), kErrNone);
    // Track indexes start at 1, so index 2 is the track that received the items.
    EXPECT_TRUE(ItemsOf(GetMovieIndTrack(back, 1)).empty());
    EXPECT_EQ(ItemsOf(GetMovieIndTrack(back, 2)), kItems);
    EXPECT_TRUE(ItemsOf(back).empty());
    AddItems(GetMovieIndTrack(back, 2), {{kVYMetaDataKeyFormatMdta, "com.example.more", "More", kVYMetaDataTypeUTF8, ""}});
    ASSERT_EQ(PutMovieIntoHandle(back, h), kErrNone);
    DisposeMovie(back);
    ASSERT_EQ(NewMovieFromHandle(&back, h, 0, nullptr), kErrNone);
    const std::vector<Item> items = ItemsOf(GetMovieIndTrack(back, 2));
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[3].value, "More");
    const std::string again(*h, *h + GetHandleSize(h));
    EXPECT_EQ(again.find("meta", again.find("meta") + 4), std::string::npos);  // one container
    DisposeMovie(back);
    DisposeHandle(h);
}

// ffmpeg reads keys of the 'mdta' format only (and loses its place after a key of another
// format, whose bytes it passes over twice), so this file holds only those.
TEST(MovieMetaData, FfprobeReadsTheWrittenItems) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    ScopedTempDir dir;
    const std::string path = dir.Join("meta.mov");
    // The movie is written back to its own path later, so the test works on a copy and leaves the
    // shared test data unchanged.
    std::filesystem::copy_file(std::string(VISTREL_TEST_DATA "/movies/avc_aac.mov"), path);
    Movie movie = nullptr;
    ASSERT_EQ(VYNewMovieFromPath(&movie, path.c_str(), 0), kErrNone);
    // The second value begins with a letter that takes two bytes in UTF-8, so its six letters are
    // stored as seven bytes.
    const std::vector<Item> items = {
        {kVYMetaDataKeyFormatMdta, "com.example.title", "Written title", kVYMetaDataTypeUTF8, ""},
        {kVYMetaDataKeyFormatMdta, "com.example.artist", "Ärtist", kVYMetaDataTypeUTF8, "deu"},
    };
    AddItems(movie, items);
    ASSERT_EQ(VYPutMovieIntoFile(movie, path.c_str()), kErrNone);
    DisposeMovie(movie);
    const ToolRun run = RunCommand("ffprobe -v error -show_format -of json " + ShellQuoted(path));
    ASSERT_EQ(run.status, 0);
    // Items of the movie itself show up among ffprobe's tags for the whole file, under "format".
    const JsonValue tags = ParseJson(run.out)["format"]["tags"];
    EXPECT_EQ(tags["com.example.title"].asString(), "Written title");
    EXPECT_EQ(tags["com.example.artist"].asString(), "Ärtist");
    ASSERT_EQ(VYNewMovieFromPath(&movie, path.c_str(), 0), kErrNone);
    EXPECT_EQ(ItemsOf(movie), items);
    DisposeMovie(movie);
}

}  // namespace
