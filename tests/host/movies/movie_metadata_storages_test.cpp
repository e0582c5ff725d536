// The metadata storages of a movie's user data: classic text items ('udta') and the
// 'meta'/'ilst' items ('zkst'), read from ffmpeg's files item by item as ffprobe reads their
// format tags, changed and written with the movie, and hostile 'meta' atoms left alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/atoms/metadata.h"
#include "host/bedrock/bkdata.h"
#include "host/bedrock/bknumber.h"
#include "host/bedrock/bkstring.h"
#include "host/core/endian.h"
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

// Ends in a slash because file names are appended to it directly.
const std::string kData = VISTREL_TEST_DATA "/metadata/";

// Renders a value as UTF-8 for comparison. A null or non-string value gives a marker instead of a
// failure, which the cover art check below relies on.
std::string Utf8Of(BKTypeRef value) {
    if (!value || BKGetTypeID(value) != BKStringGetTypeID()) return "<not a string>";
    const auto str = static_cast<BKStringRef>(value);
    const BKIndex length = BKStringGetLength(str);
    BKIndex used = 0;
    // The first call has no buffer and only reports the byte count in used; the second fills a
    // string of that size. The count can exceed the string's length: "Gënre" has five characters
    // but takes six bytes.
    BKStringGetBytes(str, BKRange{0, length}, kBKStringEncodingUTF8, 0, false, nullptr, 0, &used);
    std::string out(static_cast<size_t>(used), '\0');
    BKStringGetBytes(str, BKRange{0, length}, kBKStringEncodingUTF8, 0, false,
                     reinterpret_cast<UInt8*>(out.data()), used, &used);
    return out;
}

std::string Property(VYMetaDataRef m, VYMetaDataItem item, OSType id) {
    size_t size = 0;
    if (VYMetaDataGetItemProperty(m, item, kVYMetaDataPropertyClassItem, id, 0, nullptr, &size)) return "<none>";
    std::string out(size, '\0');
    if (size) VYMetaDataGetItemProperty(m, item, kVYMetaDataPropertyClassItem, id, size, out.data(), &size);
    return out;
}

// The first item of the common key in any storage, its value as text.
std::string CommonText(VYMetaDataRef m, OSType key, VYMetaDataItem* found = nullptr) {
    uint8_t k[4];
    // Big-endian storage puts the code's characters in reading order, so FourCC("name") becomes
    // the bytes n, a, m, e that the lookup takes as its key.
    StoreBE32(k, key);
    VYMetaDataItem item = kVYMetaDataItemUninitialized;
    if (VYMetaDataGetNextItem(m, kVYMetaDataStorageFormatWildcard, item, kVYMetaDataKeyFormatCommon, k, 4,
                              &item))
        return "<missing>";
    // Set before the value is read, so a caller gets the item even when its value is not text. It
    // stays untouched when no item is found.
    if (found) *found = item;
    BKTypeRef value = nullptr;
    if (VYMetaDataCopyItemValueAsBKType(m, item, &value)) return "<unreadable>";
    std::string text = Utf8Of(value);
    // The copied value belongs to the caller; text already holds its own bytes by now.
    BKRelease(value);
    return text;
}

struct TagCase {
    const char* file;
    OSType storage;  // where the file's items are
};

// Opens each file, looks up the common keys across all storages and compares each text with the
// tag ffprobe recorded for the same file. The same items must then turn up when only the expected
// storage is searched.
TEST(MovieMetaDataStorages, FfmpegTagsReadItemByItemAsFfprobeReadsThem) {
    const TagCase cases[] = {
        {"tags.mov", kVYMetaDataStorageFormatUserData},
        {"tags.m4a", kVYMetaDataStorageFormatZKST},
    };
    // Pairs each common key with the name ffprobe gives that tag. Keys are four bytes long, hence
    // the trailing space in "swr ".
    const struct {
        OSType key;
        const char* tag;
    } keys[] = {{FourCC("name"), "title"},   {FourCC("arts"), "artist"},    {FourCC("albm"), "album"},
                {FourCC("cmmt"), "comment"}, {FourCC("cprt"), "copyright"}, {FourCC("swr "), "encoder"}};
    for (const TagCase& c : cases) {
        SCOPED_TRACE(c.file);
        const JsonValue tags = ParseJson(ReadTextFile(kData + c.file + ".tags.json"))["format"]["tags"];
        Movie movie = nullptr;
        ASSERT_EQ(VYNewMovieFromPath(&movie, (kData + c.file).c_str(), 0), kErrNone);
        VYMetaDataRef m = nullptr;
        ASSERT_EQ(VYCopyMovieMetaData(movie, &m), kErrNone);
        for (const auto& k : keys) {
            SCOPED_TRACE(k.tag);
            VYMetaDataItem item = 0;
            EXPECT_EQ(CommonText(m, k.key, &item), tags[k.tag].asString());
            // Found in the file's storage, under that storage's own key format.
            uint8_t key[4];
            StoreBE32(key, k.key);
            VYMetaDataItem again = 0;
            ASSERT_EQ(VYMetaDataGetNextItem(m, c.storage, 0, kVYMetaDataKeyFormatCommon, key, 4, &again), kErrNone);
            // Equal identifiers show that the wildcard search found this storage's item, not a
            // namesake in another one.
            EXPECT_EQ(again, item);
            UInt32 format = 0;
            ASSERT_EQ(VYMetaDataGetItemProperty(m, item, kVYMetaDataPropertyClassItem, kVYMetaDataPropertyKeyFormat,
                                                sizeof format, &format, nullptr),
                      kErrNone);
            EXPECT_EQ(format, c.storage == kVYMetaDataStorageFormatUserData ? kVYMetaDataKeyFormatUserData
                                                                             : kVYMetaDataKeyFormatZKST);
        }
        if (c.storage == kVYMetaDataStorageFormatZKST) {
            // The cover: a JPEG item with the picture's bytes.
            uint8_t k[4];
            StoreBE32(k, FourCC("artw"));
            VYMetaDataItem cover = 0;
            ASSERT_EQ(VYMetaDataGetNextItem(m, 0, 0, kVYMetaDataKeyFormatCommon, k, 4, &cover), kErrNone);
            UInt32 type = 0;
            VYMetaDataGetItemProperty(m, cover, kVYMetaDataPropertyClassItem, kVYMetaDataPropertyDataType,
                                      sizeof type, &type, nullptr);
            EXPECT_EQ(type, kVYMetaDataTypeJPEG);
            EXPECT_EQ(Property(m, cover, kVYMetaDataPropertyValue), ReadFileBytes(kData + "cover.jpg"));
        } else {
            // Classic items carry their language; ffmpeg's are UTF-8 under "und".
            VYMetaDataItem item = 0;
            // Called only for the item it finds; the text was compared in the loop above.
            CommonText(m, FourCC("name"), &item);
            EXPECT_EQ(Property(m, item, kVYMetaDataPropertyLocale), "und");
        }
        VYMetaDataRelease(m);
        DisposeMovie(movie);
    }
}

// Adds an item to the 'ilst' storage under a key of exactly four bytes. The value's size is passed
// along, so it may contain zero bytes. A failed add is recorded as a test failure, but the caller
// carries on.
VYMetaDataItem AddZkst(VYMetaDataRef m, OSType keyFormat, const char* key, const std::string& value, UInt32 type) {
    VYMetaDataItem item = 0;
    EXPECT_EQ(VYMetaDataAddItem(m, kVYMetaDataStorageFormatZKST, keyFormat, key, 4, value.data(), value.size(),
                                type, &item),
              kErrNone);
    return item;
}

// Edits a movie's metadata, writes the movie and checks the result twice: through ffprobe, then by
// opening the file again with the toolbox.
TEST(MovieMetaDataStorages, ChangesAreWrittenWithTheMovieAndReachFfprobe) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    ScopedTempDir dir;
    const std::string path = dir.Join("tags.m4a");
    // The movie is written back to the path it was opened from, so the test works on a copy and
    // leaves the fixture as it is.
    std::filesystem::copy_file(kData + "tags.m4a", path);
    Movie movie = nullptr;
    ASSERT_EQ(VYNewMovieFromPath(&movie, path.c_str(), 0), kErrNone);
    VYMetaDataRef m = nullptr;
    ASSERT_EQ(VYCopyMovieMetaData(movie, &m), kErrNone);
    VYMetaDataItem comment = 0;
    ASSERT_EQ(CommonText(m, FourCC("cmmt"), &comment), "Comment");
    EXPECT_EQ(VYMetaDataRemoveItem(m, comment), kErrNone);
    EXPECT_EQ(VYMetaDataRemoveItem(m, comment), kErrParam);  // gone
    // The length of 4 is needed because the literal starts with zero bytes and would otherwise end
    // up empty. Read as a big-endian integer, 0x78 is the 120 expected after reopening.
    AddZkst(m, kVYMetaDataKeyFormatZKST, "tmpo", std::string("\0\0\0\x78", 4), kVYMetaDataTypeSignedIntegerBE);
    const VYMetaDataItem genre = AddZkst(m, kVYMetaDataKeyFormatCommon, "genr", "Gënre", kVYMetaDataTypeUTF8);
    EXPECT_EQ(VYMetaDataSetItemProperty(m, genre, kVYMetaDataPropertyClassItem, kVYMetaDataPropertyLocale, 3, "fra"),
              kErrNone);
    const UInt32 free = 2048;
    EXPECT_EQ(VYMetaDataSetContainerProperty(m, kVYMetaDataStorageFormatZKST, kVYMetaDataPropertyClassContainer,
                                             kVYMetaDataPropertyFreeSpace, sizeof free, &free),
              kErrNone);
    // A classic text item beside them.
    VYMetaDataItem info = 0;
    ASSERT_EQ(VYMetaDataAddItem(m, kVYMetaDataStorageFormatUserData, kVYMetaDataKeyFormatCommon, "cmmt", 4, "Plain",
                                5, kVYMetaDataTypeMacEncodedText, &info),
              kErrNone);
    const UInt16 english = 0;
    EXPECT_EQ(VYMetaDataSetItemProperty(m, info, kVYMetaDataPropertyClassItem, kVYMetaDataPropertyLanguage,
                                        sizeof english, &english),
              kErrNone);
    // The edits belong to the movie and not to this reference, so they are still written after it
    // is released.
    VYMetaDataRelease(m);
    ASSERT_EQ(VYPutMovieIntoFile(movie, path.c_str()), kErrNone);
    DisposeMovie(movie);

    const ToolRun run = RunCommand("ffprobe -v error -show_format -of json " + ShellQuoted(path));
    ASSERT_EQ(run.status, 0);
    const JsonValue tags = ParseJson(run.out)["format"]["tags"];
    EXPECT_EQ(tags["title"].asString(), "Tïtle");
    EXPECT_EQ(tags["copyright"].asString(), "© 2026 Vistrel");
    EXPECT_EQ(tags["genre"].asString(), "Gënre");
    // The 'ilst' comment removed, the classic one added.
    EXPECT_EQ(tags["comment"].asString(), "Plain");

    ASSERT_EQ(VYNewMovieFromPath(&movie, path.c_str(), 0), kErrNone);
    ASSERT_EQ(VYCopyMovieMetaData(movie, &m), kErrNone);
    VYMetaDataItem item = 0;
    EXPECT_EQ(CommonText(m, FourCC("genr"), &item), "Gënre");
    EXPECT_EQ(Property(m, item, kVYMetaDataPropertyLocale), "fra");
    EXPECT_EQ(CommonText(m, FourCC("cmmt"), &item), "Plain");
    // Starts at a value other than the expected 0, so the check passes only if the call really
    // stores the language.
    UInt16 language = 0xFFFF;
    EXPECT_EQ(VYMetaDataGetItemProperty(m, item, kVYMetaDataPropertyClassItem, kVYMetaDataPropertyLanguage,
                                        sizeof language, &language, nullptr),
              kErrNone);
    EXPECT_EQ(language, 0);
    EXPECT_EQ(Property(m, item, kVYMetaDataPropertyLocale), "eng");
    // The tempo, a signed integer, as a number.
    uint8_t tmpo[4];
    StoreBE32(tmpo, FourCC("tmpo"));
    ASSERT_EQ(VYMetaDataGetNextItem(m, 0, 0, kVYMetaDataKeyFormatZKST, tmpo, 4, &item), kErrNone);
    BKTypeRef number = nullptr;
    ASSERT_EQ(VYMetaDataCopyItemValueAsBKType(m, item, &number), kErrNone);
    SInt64 tempo = 0;
    // The type is asserted first because the cast below does not check it.
    ASSERT_EQ(BKGetTypeID(number), BKNumberGetTypeID());
    BKNumberGetValue(static_cast<BKNumberRef>(number), kBKNumberSInt64Type, &tempo);
    EXPECT_EQ(tempo, 120);
    BKRelease(number);
    // The picture has no text form, but the call still sets item to the cover, whose bytes the
    // next line compares.
    EXPECT_EQ(CommonText(m, FourCC("artw"), &item), "<not a string>");
    EXPECT_EQ(Property(m, item, kVYMetaDataPropertyValue), ReadFileBytes(kData + "cover.jpg"));
    VYMetaDataRelease(m);
    DisposeMovie(movie);
    // The free space sits in the 'meta' atom after the items.
    const std::string bytes = ReadFileBytes(path);
    // The size field 00 00 08 00 is 0x800, the 2048 bytes requested above.
    EXPECT_NE(bytes.find(std::string("\0\0\x08\0free", 8)), std::string::npos);
}

// A 'meta' user data item ending early, with sizes past its end or with a handler other than
// 'mdir' gives no items and stays in the user data as it was.
TEST(MovieMetaDataStorages, HostileMetaAtomsGiveNoItems) {
    auto be = [](uint32_t v) {
        std::string s(4, '\0');
        StoreBE32(s.data(), v);
        return s;
    };
    // The size adds up as 4 + 4 + 4 + 4 + 4 + 13 = 33 bytes, counting the size field itself.
    const std::string hdlr = be(33) + "hdlr" + be(0) + be(0) + "mdir" + std::string(13, '\0');
    // The inner 'data' atom takes 4 + 4 + 4 + 4 + 4 = 20 bytes, the last four being the text; the
    // item's own size and key add 8, giving 28.
    const std::string item = be(24 + 4) + "\xA9nam" + be(20) + "data" + be(1) + be(0) + "Tick";
    // Each payload departs from the well formed one in one respect. With a 28-byte item, 'ilst'
    // should claim 36 bytes: 37 runs one past the payload, while 35 with the item cut to 27 bytes
    // leaves the item claiming one byte more than its parent holds.
    const struct {
        const char* what;
        std::string payload;
        size_t items;
    } cases[] = {
        {"well formed", be(0) + hdlr + be(8 + 28) + "ilst" + item, 1},
        {"ilst past the end", be(0) + hdlr + be(8 + 29) + "ilst" + item, 0},
        {"item past ilst", be(0) + hdlr + be(8 + 27) + "ilst" + item.substr(0, 27), 0},
        {"data shorter than its header", be(0) + hdlr + be(8 + 16) + "ilst" + be(16) + "\xA9nam" + be(8) + "data", 0},
        {"size under 8", be(0) + hdlr + be(4) + "ilst", 0},
        {"other handler", be(0) + be(33) + "hdlr" + be(0) + be(0) + "mdta" + std::string(13, '\0'), 0},
        {"truncated", be(0) + hdlr.substr(0, 10), 0},
        {"empty", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Movie movie = NewMovie(0);
        ASSERT_NE(movie, nullptr);
        Handle h = NewHandle(static_cast<Size>(c.payload.size()));
        std::memcpy(*h, c.payload.data(), c.payload.size());
        // The handle stays with the test, which reuses it for reading the item back and disposes
        // of it at the end.
        ASSERT_EQ(AddUserData(GetMovieUserData(movie), h, FourCC("meta")), kErrNone);
        VYMetaDataRef m = nullptr;
        ASSERT_EQ(VYCopyMovieMetaData(movie, &m), kErrNone);
        size_t count = 0;
        VYMetaDataItem it = 0;
        // Each pass continues from the item found last, starting at 0, until the search reports an
        // error.
        while (VYMetaDataGetNextItem(m, kVYMetaDataStorageFormatZKST, it, 0, nullptr, 0, &it) == kErrNone)
            ++count;
        EXPECT_EQ(count, c.items);
        // Checked after the walk: reading the metadata must neither drop nor duplicate the item,
        // even when nothing in it could be used.
        EXPECT_EQ(CountUserDataType(GetMovieUserData(movie), FourCC("meta")), 1);
        ASSERT_EQ(GetUserData(GetMovieUserData(movie), h, FourCC("meta"), 1), kErrNone);
        // Compares the full handle length, so zero bytes count and the empty payload must come
        // back empty.
        EXPECT_EQ(std::string(*h, *h + GetHandleSize(h)), c.payload);
        VYMetaDataRelease(m);
        DisposeHandle(h);
        DisposeMovie(movie);
    }
}

}  // namespace
