// The tags after the audio: each file's data is cut back to its last frame (ffprobe's last
// audio packet), ID3v1 text becomes user data, and tags whose sizes do not fit are no tags.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio/mp3/id3v2_tags.h"
#include "audio/mp3/trailing_tags.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "tests/support/mp3_fixture.h"
#include "tests/support/mp3_tag_harness.h"

namespace {

// The n and t after \xA9 are not hex digits, so one literal will do. In names such as ART or day
// the next letter is a hex digit and would be read into the escape, so those literals are split in
// two.
constexpr OSType kName = FourCC("\xA9nam");
constexpr OSType kTrack = FourCC("\xA9trk");

// The end of the last packet that is a frame: ffprobe lists a tag it does not know as a packet.
SInt64 AudioEnd(const Mp3Fixture& f) {
    // Stays 0 if no packet starts with a frame sync; otherwise the last such packet in the list
    // wins.
    SInt64 end = 0;
    for (const auto& p : f.Packets()) {
        // A frame header opens with eleven set bits: all of the first byte and the top three of
        // the second.
        if (f.bytes[p.offset] == 0xFF && (f.bytes[p.offset + 1] & 0xE0) == 0xE0)
            end = static_cast<SInt64>(p.offset + p.size);
    }
    return end;
}

// Sets the data range, strips the trailing tags and returns where the data now ends. That end is a
// file position (start plus size), so callers can compare it with file sizes even when audioStart
// is not 0.
SInt64 Peel(Mp3TagHarness& h, SInt64 audioStart, SInt64 dataSize) {
    h.globals()->audioStart = audioStart;
    h.globals()->dataSize = dataSize;
    EXPECT_EQ(kErrNone, ProcessTrailingTags(h.globals(), h.movie()));
    return h.globals()->audioStart + h.globals()->dataSize;
}

TEST(Mp3TrailingTags, CutTheDataBackToTheLastFrame) {
    for (const char* name : {"id3v1_track.mp3", "lyrics3v1.mp3", "lyrics3v2.mp3", "ape_id3v1.mp3",
                             "musicmatch.mp3", "cbr128_44k.mp3"}) {
        SCOPED_TRACE(name);
        const Mp3Fixture f = LoadMp3Fixture(name);
        for (const bool only32 : {false, true}) {
            // A new harness for each run, because Peel leaves the globals changed and the tags'
            // text in the movie.
            Mp3TagHarness h(f.bytes, only32);
            EXPECT_EQ(AudioEnd(f), Peel(h, 0, static_cast<SInt64>(f.bytes.size())));
        }
    }
}

TEST(Mp3TrailingTags, ID3v1TextEqualsFfprobesTags) {
    const struct {
        const char* name;
        std::vector<std::pair<const char*, OSType>> fields;
        const char* track;
    } cases[] = {
        {"id3v1_track.mp3",
         {{"title", kName},
          {"artist", FourCC("\xA9"
                            "ART")},
          {"album", FourCC("\xA9"
                           "alb")},
          {"date", FourCC("\xA9"
                          "day")},
          {"comment", FourCC("\xA9"
                             "cmt")}},
         "5"},
        {"lyrics3v2.mp3",
         {{"title", kName},
          {"artist", FourCC("\xA9"
                            "ART")},
          {"comment", FourCC("\xA9"
                             "cmt")}},
         "9"},
        {"ape_id3v1.mp3", {{"title", kName}}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Mp3Fixture f = LoadMp3Fixture(c.name);
        Mp3TagHarness h(f.bytes);
        Peel(h, 0, static_cast<SInt64>(f.bytes.size()));
        for (const auto& [tag, type] : c.fields)
            EXPECT_EQ(f.Tag(tag), h.UserText(type)) << tag;
        bool found = false;
        const std::string track = h.UserText(kTrack, &found);
        // A null track in the table means that no track item may be added at all, not that an
        // empty one is expected.
        EXPECT_EQ(c.track != nullptr, found);
        if (c.track) {
            // Checks the table's number against ffprobe too, since the stored text has "Track "
            // before it and cannot be compared directly.
            EXPECT_EQ(c.track, f.Tag("track"));
            EXPECT_EQ(std::string("Track ") + c.track, track);
        }
        // ID3v1 text is user data only.
        EXPECT_FALSE(h.Meta(FourCC("name")).found);
    }
}

// Fields end at their first zero, lose trailing spaces, and add nothing when nothing is left;
// a track byte needs the zero before it.
TEST(Mp3TrailingTags, ID3v1FieldsArePlainBytes) {
    std::vector<uint8_t> tag(128, 0);
    std::memcpy(tag.data(), "TAG", 3);
    // The 16 bytes end in "jun", after the zeros. The title stops at the first zero and then loses
    // its two trailing spaces, which leaves the eight bytes expected below.
    std::memcpy(&tag[3], "Padded \xE9  \0\0\0junk", 16);
    std::memset(&tag[33], ' ', 30);  // an all-space artist
    // These 28 characters fill bytes 97 to 124. With the two bytes set next, the 30-byte comment
    // field is full and has no zero to end it, so the reader must stop at the field's own end.
    std::memcpy(&tag[97], "Comment through byte 126 ...", 28);
    tag[125] = 'x';  // no zero before the track byte: it is comment text
    tag[126] = 3;
    Mp3TagHarness h(tag);
    // The tag is the whole file, so the cut leaves no data.
    EXPECT_EQ(0, Peel(h, 0, 128));
    EXPECT_EQ("Padded \xE9", h.UserText(kName));  // raw bytes, not mapped through the table
    bool found = true;
    h.UserText(FourCC("\xA9"
                      "ART"),
               &found);
    EXPECT_FALSE(found);
    h.UserText(kTrack, &found);
    EXPECT_FALSE(found);
    EXPECT_EQ("Comment through byte 126 ...x\x03", h.UserText(FourCC("\xA9"
                                                                     "cmt")));
}

// An ID3v2 tag after the audio is found by its footer and read from its start.
TEST(Mp3TrailingTags, AnID3v2TagFoundByItsFooterIsRead) {
    const Mp3Fixture audio = LoadMp3Fixture("cbr128_44k.mp3");
    const std::vector<uint8_t> tagged = LoadMp3Fixture("id3v24_ext_footer.mp3").bytes;
    SInt32 tag = 0;
    ScanID3v2Tag(tagged.data(), static_cast<SInt32>(tagged.size()), &tag, nullptr, nullptr, nullptr, nullptr);
    // With no tag length the insert below would add nothing, and the test would have no trailing
    // tag to find.
    ASSERT_GT(tag, 0);
    std::vector<uint8_t> bytes = audio.bytes;
    bytes.insert(bytes.end(), tagged.begin(), tagged.begin() + tag);
    Mp3TagHarness h(bytes);
    EXPECT_EQ(AudioEnd(audio), Peel(h, 0, static_cast<SInt64>(bytes.size())));
    // Unlike ID3v1 text, the artist goes to both the user data and the metadata.
    EXPECT_EQ("Footer", h.UserText(FourCC("\xA9"
                                          "ART")));
    EXPECT_EQ("Footer", h.Meta(FourCC("arts")).utf8);
}

// The data starts after the leading tags: a trailing tag may not reach into them.
TEST(Mp3TrailingTags, TagsLargerThanTheDataBeforeThemAreNoTags) {
    const std::vector<uint8_t> audio = LoadMp3Fixture("cbr128_44k.mp3").bytes;
    // Appends only a 32-byte footer, so the items that size claims fall on the last audio bytes.
    // The size counts items and footer: 42 cuts from end + 32 back to end - 10. The top flag bit
    // says there is also a 32-byte header, which moves the cut to end - 42.
    auto withApe = [&](uint32_t size, uint32_t flags) {
        std::vector<uint8_t> b = audio;
        std::vector<uint8_t> footer(32, 0);
        std::memcpy(footer.data(), "APETAGEX", 8);
        StoreLE32(&footer[8], 2000);
        StoreLE32(&footer[12], size);
        StoreLE32(&footer[20], flags);
        b.insert(b.end(), footer.begin(), footer.end());
        return b;
    };
    // The tag's length comes from the gap between the first and fifth offsets. For 1000 and 1268
    // the gap is 268, and the cut is 7868 + 268 + 68 = 8204 bytes. With 0x7FFFFFF0 the gap alone
    // is larger than the data, and adding 7868 to it would pass the top of a signed 32-bit
    // integer.
    auto withMusicMatch = [&](uint32_t first, uint32_t fifth, const char* version) {
        std::vector<uint8_t> b = audio;
        std::vector<uint8_t> footer(68, ' ');
        StoreLE32(&footer[0], first);
        StoreLE32(&footer[16], fifth);
        std::memcpy(&footer[20], "Brava Software Inc.", 19);
        std::memcpy(&footer[52], version, 4);
        b.insert(b.end(), footer.begin(), footer.end());
        return b;
    };
    // The size counts from LYRICSBEGIN up to the size digits: 11 + 8 + 2 = 21. The ID3v1 tag
    // behind it has to come off first to bring LYRICS200 to the end. When the size is refused only
    // those 128 bytes go, and 21 + 6 + 9 = 36 bytes stay after the audio.
    auto withLyrics = [&](const char* size) {
        std::vector<uint8_t> b = audio;
        std::string lyrics = "LYRICSBEGIN" "IND00002" "11";
        lyrics += size;
        lyrics += "LYRICS200";
        b.insert(b.end(), lyrics.begin(), lyrics.end());
        std::vector<uint8_t> v1(128, 0);
        std::memcpy(v1.data(), "TAGTitle", 8);
        b.insert(b.end(), v1.begin(), v1.end());
        return b;
    };
    const SInt64 end = static_cast<SInt64>(audio.size());
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        // In the one case where this is not 0, 500 bytes of audio and the 32-byte footer make 532
        // bytes of data, too few for a tag of 1032.
        SInt64 audioStart;
        SInt64 expectedEnd;
    } cases[] = {
        {"APE tag of its footer and items", withApe(32 + 10, 0), 0, end - 10},
        {"APE tag with its header", withApe(32 + 10, 0x80000000u), 0, end - 42},
        {"APE size below its footer", withApe(20, 0), 0, end + 32},
        {"APE size past the data", withApe(100000, 0), 0, end + 32},
        {"APE tag into the leading tags", withApe(32 + 1000, 0), end - 500, end + 32},
        {"MusicMatch 3.00", withMusicMatch(1000, 1268, "3.00"), 0, end + 68 - (7868 + 268 + 68)},
        {"MusicMatch offsets backwards", withMusicMatch(5000, 1000, "3.00"), 0, end + 68},
        {"MusicMatch offsets past the data", withMusicMatch(0, 0x7FFFFFF0, "3.00"), 0, end + 68},
        {"MusicMatch later version without its sections", withMusicMatch(0, 10, "4.00"), 0, end + 68},
        {"Lyrics3 of its size", withLyrics("000021"), 0, end},
        {"Lyrics3 size past the data", withLyrics("999999"), 0, end + 21 + 6 + 9},
        {"Lyrics3 size not a number", withLyrics("00x021"), 0, end + 21 + 6 + 9},
    };
    for (const auto& c : cases) {
        Mp3TagHarness h(c.bytes);
        // The size passed is what remains after audioStart, so the range ends at the end of the
        // file in every case.
        EXPECT_EQ(c.expectedEnd, Peel(h, c.audioStart, static_cast<SInt64>(c.bytes.size()) - c.audioStart))
            << c.what;
    }
}

TEST(Mp3TrailingTags, ShortAndUnreadableData) {
    // 127 is one byte short of an ID3v1 tag. 142 leaves 14 bytes once the tag is cut, one short of
    // the 15 that a Lyrics3 size and end mark take, so the later checks meet data smaller than
    // what they look for.
    for (const size_t size : {0, 5, 40, 127, 128, 142}) {
        std::vector<uint8_t> bytes(size, ' ');
        if (size >= 128) std::memcpy(&bytes[size - 128], "TAGShort", 8);
        Mp3TagHarness h(bytes);
        const SInt64 expected = size >= 128 ? static_cast<SInt64>(size) - 128 : static_cast<SInt64>(size);
        EXPECT_EQ(expected, Peel(h, 0, static_cast<SInt64>(size))) << size;
    }
    // A data size past the file: the reads fail and nothing is cut.
    Mp3TagHarness h(LoadMp3Fixture("id3v1_track.mp3").bytes);
    // Peel also expects kErrNone, so failed reads count as finding no tag, not as an error.
    EXPECT_EQ(100000, Peel(h, 0, 100000));
    EXPECT_EQ(kErrParam, ProcessTrailingTags(nullptr, h.movie()));
}

}  // namespace
