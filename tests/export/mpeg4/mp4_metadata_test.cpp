// MPEG-4 metadata conversion. Outside truth first: ffmpeg's tagged .m4a and .mov flattened to
// 'M4A ' keep ffprobe's format tags (the cover an attached picture with the same bytes) with a
// 2048-byte 'free' in the box; to 'mp42' one 'cprt' box in the source's language, read by ffprobe
// (its key) and mediainfo (its text); an imported MP3's ID3 tags reach ffprobe from 'M4A '. Then the
// row lookup and the conversion's edge cases.
#include "export/mpeg4/mp4_metadata.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "export/mpeg4/mp4_finish.h"
#include "host/atoms/metadata.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_storage.h"
#include "host/movies/movies.h"
#include "tests/support/json_lite.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

const std::string kData = VISTREL_TEST_DATA "/metadata/";

// The movie at `in` flattened to `out`, with the metadata of the movie at `from` (default: `in`).
VYStatus Flatten(const std::string& in, const std::string& out, OSType brand, const std::string& metadataOf = "") {
    Movie source = nullptr;
    VYStatus err = VYNewMovieFromPath(&source, (metadataOf.empty() ? in : metadataOf).c_str(), 0);
    if (err) return err;
    Handle from = nullptr, to = nullptr;
    VYNewFileURLDataRef(in.c_str(), &from);
    VYNewFileURLDataRef(out.c_str(), &to);
    SpitMP4ExportState g;
    g.brandMode = brand;
    g.fileType = FourCC("mpg4");
    g.writeIODS = true;
    err = SpitMP4_FlattenToDataRef(&g, source, brand, from, FourCC("url "), to, FourCC("url "), false);
    DisposeHandle(from);
    DisposeHandle(to);
    DisposeMovie(source);
    return err;
}

JsonValue FormatTags(const std::string& path) {
    const ToolRun run = RunCommand("ffprobe -v error -show_entries format_tags -of json " + ShellQuoted(path));
    EXPECT_EQ(run.status, 0);
    return ParseJson(run.out)["format"]["tags"];
}

bool IsBrandTag(const std::string& k) {
    return k == "major_brand" || k == "minor_version" || k == "compatible_brands";
}

class MP4MetadataFiles : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(kErrNone, VistrelInitialize()); }
};

TEST_F(MP4MetadataFiles, FlattenedToM4AFfprobeReadsTheSourcesTagsAndCover) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe") && ProgramOnPath("ffmpeg"), "no ffprobe or ffmpeg on the PATH");
    ScopedTempDir dir;
    const std::string out = dir.Join("out.m4a");
    for (const char* file : {"tags.m4a", "tags.mov"}) {
        SCOPED_TRACE(file);
        ASSERT_EQ(Flatten(kData + file, out, FourCC("M4A ")), kErrNone);
        const JsonValue source = ParseJson(ReadTextFile(kData + file + ".tags.json"))["format"]["tags"];
        const JsonValue tags = FormatTags(out);
        for (const auto& [key, value] : source.members) {
            if (IsBrandTag(key)) continue;
            EXPECT_EQ(tags[key].asString(), value.asString()) << key;
        }
        // Nothing else but what 'cprt' adds under its language (ffprobe gives its text empty).
        for (const auto& [key, value] : tags.members)
            if (!IsBrandTag(key) && !source.has(key)) {
                EXPECT_EQ(key.rfind("copyright-", 0), 0u) << key;
            }
        const std::string bytes = ReadFileBytes(out);
        EXPECT_NE(bytes.find(std::string("\0\0\x08\0free", 8)), std::string::npos) << "2048-byte 'free'";
        if (std::string(file) == "tags.m4a") {
            const ToolRun pic = RunCommand("ffmpeg -v error -i " + ShellQuoted(out) +
                                           " -map 0:v -c copy -f mjpeg " + ShellQuoted(dir.Join("cover.jpg")));
            ASSERT_EQ(pic.status, 0) << pic.out;
            EXPECT_EQ(ReadFileBytes(dir.Join("cover.jpg")), ReadFileBytes(kData + "cover.jpg"));
        }
    }
}

TEST_F(MP4MetadataFiles, FlattenedToMp42TheCopyrightKeepsItsLanguage) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe") && ProgramOnPath("mediainfo"), "no ffprobe or mediainfo on the PATH");
    ScopedTempDir dir;
    // The source's copyright in French.
    const std::string in = dir.Join("fr.mov");
    std::filesystem::copy_file(kData + "tags.mov", in);
    Movie movie = nullptr;
    ASSERT_EQ(VYNewMovieFromPath(&movie, in.c_str(), 0), kErrNone);
    VYMetaDataRef m = nullptr;
    ASSERT_EQ(VYCopyMovieMetaData(movie, &m), kErrNone);
    VYMetaDataItem item = 0;
    ASSERT_EQ(VYMetaDataGetNextItem(m, 0, 0, kVYMetaDataKeyFormatCommon, "cprt", 4, &item), kErrNone);
    ASSERT_EQ(VYMetaDataSetItemProperty(m, item, kVYMetaDataPropertyClassItem, kVYMetaDataPropertyLocale, 3, "fra"),
              kErrNone);
    VYMetaDataRelease(m);
    ASSERT_EQ(VYPutMovieIntoFile(movie, in.c_str()), kErrNone);
    DisposeMovie(movie);

    const std::string out = dir.Join("out.mp4");
    ASSERT_EQ(Flatten(in, out, FourCC("mp42")), kErrNone);
    // ffprobe reads the 'cprt' box (its key under a language, its text empty, as it reads the
    // boxes ffmpeg itself writes into .3gp files); mediainfo reads the text.
    const JsonValue tags = FormatTags(out);
    EXPECT_TRUE(tags.has("copyright")) << "no copyright";
    // One 'cprt' box, in French: size, type, version and flags, the packed language, the text.
    const std::string bytes = ReadFileBytes(out);
    const size_t at = bytes.find("cprt");
    ASSERT_NE(at, std::string::npos);
    ASSERT_GE(at, 4u);
    EXPECT_EQ(bytes.find("cprt", at + 1), std::string::npos);
    const std::string text = "\xC2\xA9 2026 Vistrel";
    std::string expected("\0\0\0\x1E" "cprt\0\0\0\0\x1A\x41", 14);
    expected.append(text).push_back('\0');
    EXPECT_EQ(bytes.substr(at - 4, expected.size()), expected);
    const ToolRun info = RunCommand("mediainfo --Inform='General;%Copyright%' " + ShellQuoted(out));
    ASSERT_EQ(info.status, 0);
    EXPECT_EQ(info.out, text + "\n");
    EXPECT_EQ(bytes.find(std::string("\0\0\x08\0free", 8)), std::string::npos);
}

// The MP3 importer's ID3 tags, as the exported movie's metadata, reach ffprobe from 'M4A '.
TEST_F(MP4MetadataFiles, ImportedId3TagsReachM4A) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    ScopedTempDir dir;
    const std::string out = dir.Join("out.m4a");
    const std::string mp3 = VISTREL_TEST_DATA "/mp3/comm_plain.mp3";
    ASSERT_EQ(Flatten(VISTREL_TEST_DATA "/mpeg4/aac_mono.mov", out, FourCC("M4A "), mp3), kErrNone);
    const JsonValue source = FormatTags(mp3);
    const JsonValue tags = FormatTags(out);
    for (const char* key : {"title", "artist", "comment"}) EXPECT_EQ(tags[key].asString(), source[key].asString()) << key;
}

TEST(MP4Metadata, RowsByBrandPositionNeverPastTheList) {
    const MP4AnnotationConversionInfo* userData = &gMP4AnnotationConversionInfoList[0];
    const MP4AnnotationConversionInfo* zkst = &gMP4AnnotationConversionInfoList[5];
    EXPECT_EQ(userData->storageMode, kMP4AnnotationStorageUserData);
    EXPECT_EQ(zkst->storageMode, kMP4AnnotationStorageZKST);
    const struct {
        SInt32 count, position;
        const MP4AnnotationConversionInfo* row;
    } cases[] = {
        {6, 1, userData}, {6, 2, &gMP4AnnotationConversionInfoList[1]}, {6, 3, &gMP4AnnotationConversionInfoList[2]},
        {6, 6, zkst},     {6, 0, userData},                             {6, 7, userData},
        // The count callers have passed: positions 7 to 10 were rows past the list.
        {10, 6, zkst},    {10, 7, userData},                            {10, 10, userData},
        {10, -1, userData},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " " << c.position);
        EXPECT_EQ(SpitMP4_FindAnnotationConversionInfo(gMP4AnnotationConversionInfoList, c.count, c.position), c.row);
    }
    EXPECT_EQ(SpitMP4_FindAnnotationConversionInfo(gMP4AnnotationConversionInfoList, 10,
                                                   SpitMP4_BrandModeIndex(FourCC("M4A "))),
              zkst);
}

struct Found {
    std::string value;
    UInt32 type = 0;
    std::string locale;
};

std::vector<Found> ItemsIn(Movie movie, OSType storage, OSType keyFormat, const char* key) {
    VYMetaDataRef m = nullptr;
    EXPECT_EQ(VYCopyMovieMetaData(movie, &m), kErrNone);
    std::vector<Found> found;
    VYMetaDataItem item = 0;
    while (VYMetaDataGetNextItem(m, storage, item, keyFormat, key, key ? 4 : 0, &item) == kErrNone) {
        Found f;
        size_t size = 0;
        VYMetaDataGetItemValue(m, item, nullptr, 0, &size);
        f.value.resize(size);
        if (size) VYMetaDataGetItemValue(m, item, f.value.data(), size, &size);
        VYMetaDataGetItemProperty(m, item, kVYMetaDataPropertyClassItem, kVYMetaDataPropertyDataType, sizeof f.type,
                                  &f.type, nullptr);
        char loc[3] = {};
        if (VYMetaDataGetItemProperty(m, item, kVYMetaDataPropertyClassItem, kVYMetaDataPropertyLocale, 3, loc,
                                      &size) == kErrNone)
            f.locale.assign(loc, size);
        found.push_back(f);
    }
    VYMetaDataRelease(m);
    return found;
}

bool HasFreeSpace(Movie movie) {
    Handle h = NewHandle(0);
    PutMovieIntoHandle(movie, h);
    const std::string bytes(*h, *h + GetHandleSize(h));
    DisposeHandle(h);
    return bytes.find(std::string("\0\0\x08\0free", 8)) != std::string::npos;
}

TEST(MP4Metadata, ConversionReencodesTextForEachStorage) {
    // A UTF-16 copyright in German and a JPEG artwork.
    Movie source = NewMovie(0);
    VYMetaDataRef m = nullptr;
    ASSERT_EQ(VYCopyMovieMetaData(source, &m), kErrNone);
    const std::string utf16("\0\xA9\0 \0F\0\xFC\0r", 10);  // "© Für"
    VYMetaDataItem item = 0;
    ASSERT_EQ(VYMetaDataAddItem(m, kVYMetaDataStorageFormatZKST, kVYMetaDataKeyFormatCommon, "cprt", 4, utf16.data(),
                                utf16.size(), kVYMetaDataTypeUTF16BE, &item),
              kErrNone);
    ASSERT_EQ(VYMetaDataSetItemProperty(m, item, kVYMetaDataPropertyClassItem, kVYMetaDataPropertyLocale, 3, "deu"),
              kErrNone);
    const std::string jpeg("\xFF\xD8\xFF\xE0\0\x10JFIF\0\xFF\xD9", 14);
    ASSERT_EQ(VYMetaDataAddItem(m, kVYMetaDataStorageFormatZKST, kVYMetaDataKeyFormatCommon, "artw", 4, jpeg.data(),
                                jpeg.size(), kVYMetaDataTypeJPEG, nullptr),
              kErrNone);
    VYMetaDataRelease(m);

    Movie m4a = NewMovie(0), mp42 = NewMovie(0);
    EXPECT_EQ(SpitMP4_ConvertMovieMetaData(&gMP4AnnotationConversionInfoList[5], source, m4a), kErrNone);
    EXPECT_EQ(SpitMP4_ConvertMovieMetaData(&gMP4AnnotationConversionInfoList[0], source, mp42), kErrNone);

    const std::vector<Found> zkst = ItemsIn(m4a, kVYMetaDataStorageFormatZKST, kVYMetaDataKeyFormatCommon, "cprt");
    ASSERT_EQ(zkst.size(), 1u);
    EXPECT_EQ(zkst[0].value, "\xC2\xA9 F\xC3\xBCr");
    EXPECT_EQ(zkst[0].type, kVYMetaDataTypeUTF8);
    EXPECT_EQ(zkst[0].locale, "deu");
    const std::vector<Found> art = ItemsIn(m4a, kVYMetaDataStorageFormatZKST, kVYMetaDataKeyFormatCommon, "artw");
    ASSERT_EQ(art.size(), 1u);
    EXPECT_EQ(art[0].value, jpeg);
    EXPECT_EQ(art[0].type, kVYMetaDataTypeJPEG);
    EXPECT_TRUE(HasFreeSpace(m4a));

    const std::vector<Found> udta = ItemsIn(mp42, kVYMetaDataStorageFormatUserData, kVYMetaDataKeyFormatCommon, "cprt");
    ASSERT_EQ(udta.size(), 1u);
    EXPECT_EQ(udta[0].value, "\xA9 F\x9Fr");  // the Roman encoding of German
    EXPECT_EQ(udta[0].type, kVYMetaDataTypeMacEncodedText);
    EXPECT_EQ(udta[0].locale, "deu");
    EXPECT_TRUE(ItemsIn(mp42, 0, kVYMetaDataKeyFormatCommon, "artw").empty());
    EXPECT_FALSE(HasFreeSpace(mp42));
    // Converted again, nothing is doubled.
    EXPECT_EQ(SpitMP4_ConvertMovieMetaData(&gMP4AnnotationConversionInfoList[5], source, m4a), kErrNone);
    EXPECT_EQ(ItemsIn(m4a, kVYMetaDataStorageFormatZKST, 0, nullptr).size(), 2u);

    // No row; a source without metadata; the same movie.
    EXPECT_EQ(SpitMP4_ConvertMovieMetaData(nullptr, source, m4a), kErrParam);
    Movie empty = NewMovie(0), untouched = NewMovie(0);
    EXPECT_EQ(SpitMP4_ConvertMovieMetaData(&gMP4AnnotationConversionInfoList[5], empty, untouched), kErrNone);
    EXPECT_TRUE(ItemsIn(untouched, 0, 0, nullptr).empty());
    EXPECT_FALSE(HasFreeSpace(untouched));
    EXPECT_EQ(SpitMP4_ConvertMovieMetaData(&gMP4AnnotationConversionInfoList[5], source, source), kErrNone);
    EXPECT_EQ(ItemsIn(source, 0, 0, nullptr).size(), 2u);
    for (Movie mv : {source, m4a, mp42, empty, untouched})
        DisposeMovie(mv);
}

}  // namespace
