// ID3v2 tags read into movie annotations: the header rules, the annotations of the fixture
// files against ffprobe's tags, and the frames that must not become annotations.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio/mp3/id3v2_tags.h"
#include "host/atoms/metadata.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "tests/support/mp3_fixture.h"
#include "tests/support/mp3_tag_harness.h"

namespace {

// Drives the ID3v2 reader at several levels and compares what lands in a movie with expected text.
// Small builders put tags together byte by byte, while fixture files supply whole MP3s with
// ffprobe's tags as the reference. Most tests hand the bytes to an Mp3TagHarness, call
// ReadLeadingTags, then look the result up twice: as user data by type through UserText and as a
// keyed metadata item through Meta. Header scanning, single text frames, the trailing tag and the
// encoding table are checked by direct calls instead. The harness must read the tags before either
// lookup can find anything from them.
constexpr OSType kName = FourCC("\xA9nam");
// The literal is split because a hex escape takes in each hex digit that follows it: in one piece,
// the A of ART would be read as part of the \xA9 escape. The same goes for alb, day, cmt, cpy, com
// and enc. Codes going on with n, t, l or s need no split.
constexpr OSType kArtist = FourCC(
    "\xA9"
    "ART");
constexpr OSType kAlbum = FourCC(
    "\xA9"
    "alb");
constexpr OSType kDay = FourCC(
    "\xA9"
    "day");
constexpr OSType kTrack = FourCC("\xA9trk");
constexpr OSType kComment = FourCC(
    "\xA9"
    "cmt");
constexpr OSType kLyrics = FourCC("\xA9lyr");
constexpr OSType kCopyright = FourCC(
    "\xA9"
    "cpy");
constexpr OSType kComposer = FourCC(
    "\xA9"
    "com");
constexpr OSType kSoftware = FourCC("\xA9swr");
constexpr OSType kEncodedBy = FourCC(
    "\xA9"
    "enc");

// Spreads n over four bytes of seven bits, highest first, so no byte has its top bit set. 100
// gives 0, 0, 0, 100 and 200 gives 0, 0, 1, 72. Only the low 28 bits survive, so n must stay below
// 2^28.
std::vector<uint8_t> SevenBit(uint32_t n) {
    return {uint8_t((n >> 21) & 127), uint8_t((n >> 14) & 127), uint8_t((n >> 7) & 127), uint8_t(n & 127)};
}

// Takes a std::string so that text with zero bytes inside can pass; callers with such text must
// give its length explicitly, as a bare literal would end at its first zero.
std::vector<uint8_t> Bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

// Lays out a 2.3 frame: four id bytes, a plain big-endian size at offset 4, flags at offset 8,
// then the body. The size counts the body alone, not the ten header bytes. id must point to at
// least four characters.
std::vector<uint8_t> Frame23(const char* id, const std::vector<uint8_t>& body, uint16_t flags = 0) {
    std::vector<uint8_t> f(id, id + 4);
    f.resize(10);
    StoreBE32(&f[4], static_cast<uint32_t>(body.size()));
    StoreBE16(&f[8], flags);
    f.insert(f.end(), body.begin(), body.end());
    return f;
}

// The size written is that of the body, without the ten header bytes, so a 15-byte body makes a
// 25-byte tag. Only the header is built from version and flags; the caller must supply a body that
// fits them, including any extended header or footer.
std::vector<uint8_t> Tag(uint8_t version, uint8_t flags, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> t = {'I', 'D', '3', version, 0, flags};
    const auto size = SevenBit(static_cast<uint32_t>(body.size()));
    t.insert(t.end(), size.begin(), size.end());
    t.insert(t.end(), body.begin(), body.end());
    return t;
}

// Takes a by value and appends to that copy, so calls can be nested without changing their
// arguments.
std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(ID3v2Header, SizesFollowVersionAndFlags) {
    // Writes only the header and the given extra bytes, though size claims more: the scan has to
    // work from the header without the frames being there.
    auto header = [](uint8_t version, uint8_t flags, uint32_t size, std::vector<uint8_t> extra = {}) {
        std::vector<uint8_t> h = {'I', 'D', '3', version, 0, flags};
        const auto s = SevenBit(size);
        h.insert(h.end(), s.begin(), s.end());
        h.insert(h.end(), extra.begin(), extra.end());
        return h;
    };
    // For 2.3 the extended header's size leaves out its own four bytes: 10 + 4 + 6 = 20, leaving
    // 110 - 20 = 90 for frames. For 2.4 it is seven-bit coded and counts itself: 10 + 6 = 16,
    // leaving 94. A footer adds ten bytes to the tag but none to the frames. A 2.3 size of 97
    // needs 101 of 100 bytes, so the whole tag is refused; the huge size would turn negative in
    // signed arithmetic and must be refused too.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        // All three zero means no usable tag. A tag size with the other two zero means the tag can
        // be passed over, but the bytes given end before its extended header's size.
        SInt32 tag, headerSize, frames;
    } cases[] = {
        {"2.3", header(3, 0, 100), 110, 10, 100},
        {"2.4 footer: 20 bytes more than the size", header(4, 0x10, 100), 120, 10, 100},
        {"2.3 footer flag means nothing", header(3, 0x10, 100), 110, 10, 100},
        {"2.3 extended header", header(3, 0x40, 100, {0, 0, 0, 6}), 110, 20, 90},
        {"2.4 extended header", header(4, 0x40, 100, SevenBit(6)), 110, 16, 94},
        {"2.4 extended header and footer", header(4, 0x50, 100, SevenBit(6)), 120, 16, 94},
        {"2.2 compression flag is no extended header", header(2, 0x40, 100, {0, 0, 0, 6}), 110, 10, 100},
        {"extended header larger than the tag", header(3, 0x40, 100, {0, 0, 0, 97}), 0, 0, 0},
        {"2.4 extended header larger than the tag", header(4, 0x40, 20, SevenBit(21)), 0, 0, 0},
        {"huge 2.3 extended header", header(3, 0x40, 100, {0xFF, 0xFF, 0xFF, 0xF0}), 0, 0, 0},
        {"extended header size not given", header(3, 0x40, 100), 110, 0, 0},
        {"size byte with its top bit", {'I', 'D', '3', 3, 0, 0, 0, 0, 0x80, 0}, 0, 0, 0},
        {"version 255", header(255, 0, 100), 0, 0, 0},
        {"not ID3", {'I', 'D', '2', 3, 0, 0, 0, 0, 0, 100}, 0, 0, 0},
        {"too short", {'I', 'D', '3', 3, 0, 0, 0, 0, 0}, 0, 0, 0},
    };
    for (const auto& c : cases) {
        // Starting at -1 shows that the scan itself writes the zeros when it refuses a header,
        // rather than leaving its outputs alone.
        SInt32 tag = -1, headerSize = -1, frames = -1;
        UInt8 version = 0, flags = 0;
        ScanID3v2Tag(c.bytes.data(), static_cast<SInt32>(c.bytes.size()), &tag, &version, &flags, &headerSize,
                     &frames);
        EXPECT_EQ(c.tag, tag) << c.what;
        EXPECT_EQ(c.headerSize, headerSize) << c.what;
        EXPECT_EQ(c.frames, frames) << c.what;
    }
}

// Each fixture's annotations against ffprobe's tags: metadata items for the keyed frames (any
// encoding), user data only for ISO 8859-1 frames (in Orvane Roman).
TEST(ID3v2Annotations, EqualFfprobesTags) {
    // Where one tag should end up. hasUserData false is a demand that the type be absent, not a
    // check left out; a key of 0 or a null language does leave its check out.
    struct Item {
        const char* probeTag;  // ffprobe's name
        OSType userData;
        bool hasUserData;
        OSType key;  // 0: none
        const char* language = nullptr;
    };
    // The absent lists name types and keys that must not appear at all, which the checks over
    // items alone would miss.
    struct Case {
        const char* file;
        std::vector<Item> items;
        std::vector<OSType> absentUserData;
        std::vector<OSType> absentKeys;
    };
    const Case cases[] = {
        {"id3v23.mp3",  // ffmpeg: ISO 8859-1 for ASCII text, else UTF-16
         {{"title", kName, false, FourCC("name")},
          {"artist", kArtist, true, FourCC("arts")},
          {"album", kAlbum, false, FourCC("albm")},
          {"date", kDay, true, 0},
          {"track", kTrack, true, 0},
          {"composer", kComposer, true, 0},
          {"encoder", kSoftware, true, 0}},
         {kComment},  // the described TXXX ("mood") is no comment
         {FourCC("cmmt")}},
        {"id3v24.mp3",  // ffmpeg: UTF-8 throughout, so metadata items only
         {{"title", kName, false, FourCC("name")},
          {"artist", kArtist, false, FourCC("arts")},
          {"album", kAlbum, false, FourCC("albm")},
          {"copyright", kCopyright, false, FourCC("cprt")}},
         {kDay, kTrack, kSoftware},
         {}},
        {"id3v23_frames.mp3",
         {{"title", kName, false, FourCC("name")},     // UTF-16, mark 0xFFFE
          {"artist", kArtist, false, FourCC("arts")},  // UTF-16, mark 0xFEFF
          {"album", kAlbum, false, FourCC("albm")},    // UTF-16 big-endian
          {"lyrics-eng", kLyrics, true, FourCC("lyrc"), "eng"},
          {"comment", kComment, true, FourCC("cmmt"), "fra"},
          {"encoded_by", kEncodedBy, true, 0}},
         {},
         {}},
        {"id3v24_ext_footer.mp3",
         {{"title", kName, true, FourCC("name")},  // unsynchronised on its own, with its length
          {"artist", kArtist, true, FourCC("arts")},
          {"album", kAlbum, false, FourCC("albm")}},
         {},
         {}},
        {"two_id3v2.mp3",
         {{"title", kName, true, FourCC("name")}, {"artist", kArtist, true, FourCC("arts")}},
         {},
         {}},
        {"comm_plain.mp3",
         {{"title", kName, true, FourCC("name")},
          {"artist", kArtist, true, FourCC("arts")},
          {"comment", kComment, true, FourCC("cmmt")},
          {"encoder", kSoftware, true, 0}},
         {},
         {}},
        {"comm_desc.mp3", {{"title", kName, false, FourCC("name")}}, {kComment}, {FourCC("cmmt")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Mp3Fixture f = LoadMp3Fixture(c.file);
        Mp3TagHarness h(f.bytes);
        // The reading must end exactly where the first audio packet starts, so a wrong tag size
        // shows here even when the annotations are right.
        EXPECT_EQ(static_cast<SInt64>(f.Packets()[0].offset), h.ReadLeadingTags());
        for (const Item& item : c.items) {
            SCOPED_TRACE(item.probeTag);
            // Guards the fixture itself: without the tag there would be no reference value to
            // compare with.
            ASSERT_TRUE(f.HasTag(item.probeTag));
            const std::string value = f.Tag(item.probeTag);
            bool found = false;
            const std::string text = h.UserText(item.userData, &found);
            EXPECT_EQ(item.hasUserData, found);
            // The same ffprobe value is compared in two encodings: converted to Orvane Roman for
            // user data, and as the UTF-8 it already is for the metadata item.
            if (item.hasUserData) { EXPECT_EQ(OrvaneRoman(value), text); }
            if (item.key) {
                const auto meta = h.Meta(item.key);
                ASSERT_TRUE(meta.found);
                EXPECT_EQ(1, meta.count);
                EXPECT_EQ(value, meta.utf8);
                if (item.language) { EXPECT_EQ(item.language, meta.language); }
            }
        }
        for (OSType type : c.absentUserData) {
            // Starts as true so that the check passes only if UserText clears it.
            bool found = true;
            h.UserText(type, &found);
            EXPECT_FALSE(found) << FourCCString(type);
        }
        for (OSType key : c.absentKeys)
            EXPECT_FALSE(h.Meta(key).found) << FourCCString(key);
    }
}

// Where ffprobe reads the frames apart from their layout: it stops the unsynchronised title one
// byte short and loses the artist after it, and does not inflate the compressed title.
TEST(ID3v2Annotations, UnsynchronisedAndCompressedTags) {
    {
        Mp3TagHarness h(LoadMp3Fixture("id3v23_unsync.mp3").bytes);
        h.ReadLeadingTags();
        // Unsynchronisation puts a zero byte after 0xFF, and 0xFF is ÿ in ISO 8859-1, so this
        // title has it doubled, before a letter and before a space. Each ÿ must come back as C3 BF
        // here and as D8 in the user data, with no stray zeros left between.
        EXPECT_EQ("\xC3\xBF\xC3\xBFy\xC3\xBF title", h.Meta(FourCC("name")).utf8);
        EXPECT_EQ("\xD8\xD8y\xD8 title", h.UserText(kName));
        EXPECT_EQ("After \xC3\xBF", h.Meta(FourCC("arts")).utf8);
    }
    {
        Mp3TagHarness h(LoadMp3Fixture("id3v23_compressed.mp3").bytes);
        h.ReadLeadingTags();
        std::string title;
        // Four times 17 characters gives 68, the last a space. The metadata item keeps all 68; the
        // user data ends up with 67.
        for (int i = 0; i < 4; ++i)
            title += "Compressed title ";
        EXPECT_EQ(title, h.Meta(FourCC("name")).utf8);
        title.pop_back();  // user data loses its trailing spaces
        EXPECT_EQ(title, h.UserText(kName));
        EXPECT_EQ("Plain artist", h.UserText(kArtist));
    }
}

// What is already in the movie stays; a second item of a key or type is never added.
TEST(ID3v2Annotations, NeverReplaceWhatTheMovieHolds) {
    const Mp3Fixture f = LoadMp3Fixture("comm_plain.mp3");
    Mp3TagHarness h(f.bytes);
    // Exactly five bytes with no terminator, as the handle's size is the length of the text.
    Handle text = NewHandle(5);
    std::memcpy(*text, "Mine!", 5);
    ASSERT_EQ(kErrNone, AddUserDataText(GetMovieUserData(h.movie()), text, kName, 1, 0));
    DisposeHandle(text);
    VYMetaDataRef md = nullptr;
    ASSERT_EQ(kErrNone, VYCopyMovieMetaData(h.movie(), &md));
    // The movie is seeded from both sides: the title exists only as user data, the artist only as
    // a metadata item. The outcome differs: user data of the title's type does not stop its
    // metadata item from being added, while an existing artist key keeps out the artist's user
    // data as well.
    ASSERT_EQ(kErrNone, VYMetaDataAddItem(md, kVYMetaDataStorageFormatMdta, kVYMetaDataKeyFormatCommon, "arts",
                                       4, "Theirs", 6, kVYMetaDataTypeUTF8, nullptr));
    VYMetaDataRelease(md);

    h.ReadLeadingTags();
    h.ReadLeadingTags();  // the same tag again adds nothing
    EXPECT_EQ("Mine!", h.UserText(kName));
    EXPECT_EQ("Plain", h.Meta(FourCC("name")).utf8);
    EXPECT_EQ(1, h.Meta(FourCC("name")).count);
    EXPECT_EQ("Theirs", h.Meta(FourCC("arts")).utf8);
    bool found = true;
    h.UserText(kArtist, &found);
    EXPECT_FALSE(found);  // the key was there, so nothing of the frame is added
    EXPECT_EQ(1, h.Meta(FourCC("arts")).count);
    // The comment was not seeded, so this count comes from the two readings alone: the first adds
    // it, the second must find it and add nothing.
    EXPECT_EQ(1, CountUserDataType(GetMovieUserData(h.movie()), kComment));
}

// Passes frame bodies straight to AddID3v2TextAnnotation, without a tag or frame header around
// them, so each result depends only on the frame id, the body and the two targets.
TEST(ID3v2Annotations, TextFrameRules) {
    const std::vector<uint8_t> bom = {0xFF, 0xFE};
    // Works for ASCII only, as each character simply gets a zero high byte after it. "Hi" becomes
    // FF FE 48 00 69 00.
    auto utf16le = [&](const std::string& ascii) {
        std::vector<uint8_t> out = bom;
        for (char c : ascii) {
            out.push_back(static_cast<uint8_t>(c));
            out.push_back(0);
        }
        return out;
    };
    // A body starts with its encoding byte; COMM and USLT follow it with three language bytes, and
    // a zero ends a description. Lengths are given explicitly because of these zeros. In the odd
    // UTF-16 case the bytes after the encoding are 00 4F 00 64 00: two whole units make "Od" and
    // the last byte is left over.
    const struct {
        const char* what;
        const char* id;
        std::vector<uint8_t> body;
        OSType userData;
        const char* userText;  // null: none
        OSType key;
        const char* metaText;  // null: none
        // Dropping a frame is not an error: unmarked UTF-16 and a described TXXX add nothing yet
        // return kErrNone. kErrParam is for a frame that cannot be taken as text, such as one with
        // an unknown encoding or a body too short for its language.
        VYStatus status;
    } cases[] = {
        {"latin-1 title, trailing spaces", "TIT2", Bytes(std::string("\0Title  ", 8)), kName, "Title",
         FourCC("name"), "Title  ", kErrNone},
        {"all spaces: no user data", "TIT2", Bytes(std::string("\0   ", 4)), kName, nullptr, FourCC("name"),
         "   ", kErrNone},
        {"unmarked UTF-16 is dropped", "TIT2", Bytes(std::string("\1T\0i\0", 5)), kName, nullptr,
         FourCC("name"), nullptr, kErrNone},
        {"odd UTF-16 stops at its last unit", "TIT2", Join({2}, Bytes(std::string("\0O\0d\0", 5))), kName,
         nullptr, FourCC("name"), "Od", kErrNone},
        {"UTF-16 with the mark alone as description is a comment", "COMM",
         Join(Join(Join({1}, Bytes("eng")), Join(bom, {0, 0})), utf16le("Hi")), kComment, nullptr,
         FourCC("cmmt"), "Hi", kErrNone},
        {"described TXXX", "TXXX", Bytes(std::string("\0mood\0calm", 10)), kComment, nullptr, FourCC("cmmt"),
         nullptr, kErrNone},
        {"TXXX without a description", "TXXX", Bytes(std::string("\0\0calm", 6)), kComment, "calm",
         FourCC("cmmt"), "calm", kErrNone},
        {"URL after its description", "WXXX", Bytes(std::string("\0home\0http://x", 14)), FourCC("\xA9url"),
         "http://x", 0, nullptr, kErrNone},
        {"described lyrics keep the text", "USLT", Bytes(std::string("\0XXXverse\0La la", 15)), kLyrics,
         "La la", FourCC("lyrc"), "La la", kErrNone},
        {"no text frame", "PIC!", Bytes(std::string("\0PNG", 4)), FourCC("\xA9url"), nullptr, 0, nullptr,
         kErrParam},
        {"unknown encoding", "TIT2", Bytes(std::string("\4abc", 4)), kName, nullptr, FourCC("name"), nullptr,
         kErrParam},
        {"comment shorter than its language", "COMM", Bytes(std::string("\0en", 3)), kComment, nullptr,
         FourCC("cmmt"), nullptr, kErrParam},
    };
    for (const auto& c : cases) {
        // A new harness with no bytes for each case, so an annotation from one case cannot block
        // or stand in for that of the next.
        Mp3TagHarness h({});
        VYMetaDataRef md = nullptr;
        ASSERT_EQ(kErrNone, VYCopyMovieMetaData(h.movie(), &md));
        // A copy of its own for the call, since the table's body is const.
        std::vector<uint8_t> body = c.body;
        // Packs the four characters highest first, so "TIT2" becomes 0x54495432. The uint8_t casts
        // keep a character with its top bit set from being sign-extended over the others.
        const OSType id = (OSType{uint8_t(c.id[0])} << 24) | (OSType{uint8_t(c.id[1])} << 16) |
                          (OSType{uint8_t(c.id[2])} << 8) | uint8_t(c.id[3]);
        EXPECT_EQ(c.status, AddID3v2TextAnnotation(GetMovieUserData(h.movie()), c.userData, md, c.key, id,
                                                   body.data(), static_cast<SInt32>(body.size()), nullptr))
            << c.what;
        VYMetaDataRelease(md);
        bool found = false;
        const std::string text = h.UserText(c.userData, &found);
        EXPECT_EQ(c.userText != nullptr, found) << c.what;
        if (c.userText && found) { EXPECT_EQ(c.userText, text) << c.what; }
        // A key of 0 marks a frame with no metadata target, so there is nothing to look up.
        if (c.key) {
            const auto meta = h.Meta(c.key);
            EXPECT_EQ(c.metaText != nullptr, meta.found) << c.what;
            if (c.metaText && meta.found) { EXPECT_EQ(c.metaText, meta.utf8) << c.what; }
        }
        // Compares as a std::string because c.id is a pointer, and == on it would compare
        // addresses. The lyrics body carries XXX in its language bytes, which must be stored as no
        // language.
        if (std::string(c.id) == "USLT") { EXPECT_EQ("", h.Meta(c.key).language) << "XXX is no language"; }
    }
}

// Each tag holds a title, so an expected null shows that the reader turned down that frame or the
// whole tag. The plain 2.3 and 2.2 cases prove that the same text is read when nothing stands
// against it.
TEST(ID3v2Frames, SkippedAndRefusedFrames) {
    const std::vector<uint8_t> title = Bytes(std::string("\0Kept", 5));
    // A compressed frame's body opens with its inflated size as a big-endian number: 0x9C40 is
    // 40000.
    std::vector<uint8_t> compressedBig = {0, 0, 0x9C, 0x40};  // inflates to 40000 bytes
    compressedBig.insert(compressedBig.end(), {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
    // A 2.2 frame has a three-character id, a three-byte size and no flags, so its header takes 6
    // bytes and the whole frame 6 + 5 = 11. In the padding case the zeros stand where a frame id
    // is expected; reading ends there, although a good frame follows.
    const struct {
        const char* what;
        std::vector<uint8_t> tag;
        const char* title;  // null: none
    } cases[] = {
        {"plain", Tag(3, 0, Frame23("TIT2", title)), "Kept"},
        {"encrypted", Tag(3, 0, Frame23("TIT2", title, 0x0040)), nullptr},
        {"grouped", Tag(3, 0, Frame23("TIT2", title, 0x0020)), nullptr},
        {"compressed to 40000 bytes", Tag(3, 0, Frame23("TIT2", compressedBig, 0x0080)), nullptr},
        {"damaged compressed data", Tag(3, 0, Frame23("TIT2", {0, 0, 0, 5, 1, 2, 3, 4}, 0x0080)), nullptr},
        {"2.3 with an unknown tag flag", Tag(3, 0x20, Frame23("TIT2", title)), nullptr},
        {"2.2 compression", Tag(2, 0x40, Bytes(std::string("TT2\0\0\5\0Kept", 11))), nullptr},
        {"2.2 frame", Tag(2, 0, Bytes(std::string("TT2\0\0\5\0Kept", 11))), "Kept"},
        {"frame past its tag",
         [] {
             auto t = Tag(3, 0, Frame23("TIT2", Bytes(std::string("\0Kept", 5))));
             // Offset 14 is the frame's size: ten bytes of tag header and four of id come first.
             // The frame now claims 10 + 6 = 16 bytes in a tag body of 15.
             StoreBE32(&t[14], 6);  // one byte past the tag
             return t;
         }(),
         nullptr},
        {"negative size",
         [] {
             auto t = Tag(3, 0, Frame23("TIT2", Bytes(std::string("\0Kept", 5))));
             // Sets the top byte of the size, making it 0x80000005, which is negative as a signed
             // 32-bit value. A check only for sizes that are too large would let it through.
             t[14] = 0x80;
             return t;
         }(),
         nullptr},
        {"after padding", Tag(3, 0, Join(std::vector<uint8_t>(20, 0), Frame23("TIT2", title))), nullptr},
    };
    for (const auto& c : cases) {
        // The 64 zeros put data behind the tag. The frame that runs one byte too far could
        // therefore be read in full, and must be refused for crossing the tag's end rather than
        // for lack of data.
        Mp3TagHarness h(Join(c.tag, std::vector<uint8_t>(64, 0)));
        h.ReadLeadingTags();
        bool found = false;
        const std::string text = h.UserText(kName, &found);
        EXPECT_EQ(c.title != nullptr, found) << c.what;
        if (c.title) { EXPECT_EQ(c.title, text) << c.what; }
    }
}

// A tag larger than the largest buffer is read in chunks; an unsynchronised one only in its first.
TEST(ID3v2Frames, LargeTagsAreReadInChunks) {
    const std::vector<uint8_t> big(100000, 'x');
    // The title takes 16 bytes and the PRIV frame 100010, so the artist starts at offset 100026 of
    // the body. The reader can get to it only by stepping over a frame it cannot hold.
    const auto body =
        Join(Join(Frame23("TIT2", Bytes(std::string("\0First", 6))), Frame23("PRIV", big)),
             Join(Frame23("TPE1", Bytes(std::string("\0After", 6))), std::vector<uint8_t>(40000, 'y')));
    // Title and album take 32 bytes and PRIV 10 + 98264, so PRIV ends at 98306, two bytes past
    // 98304, and the artist follows at once. The 40 in the size sets this position; changing any
    // frame before it moves the boundary.
    const auto bodyAfter = Join(Join(Frame23("TIT2", Bytes(std::string("\0First", 6))),
                                     Frame23("TALB", Bytes(std::string("\0Album", 6)))),
                                Join(Frame23("PRIV", std::vector<uint8_t>(98304 - 40, 'z')),
                                     Frame23("TPE1", Bytes(std::string("\0After", 6)))));
    // The same bodies serve both runs, because they contain no 0xFF byte and so read the same
    // whether or not unsynchronisation is undone. Only the flag differs.
    for (const bool unsynchronised : {false, true}) {
        SCOPED_TRACE(unsynchronised ? "unsynchronised" : "plain");
        // A frame larger than the buffer is passed over; the frames after it are read.
        Mp3TagHarness h(Tag(3, unsynchronised ? 0x80 : 0, body));
        h.ReadLeadingTags();
        EXPECT_EQ("First", h.UserText(kName));
        bool found = false;
        h.UserText(kArtist, &found);
        // The title above is found in both runs, so a missing artist comes from stopping after the
        // first chunk and not from refusing the tag.
        EXPECT_EQ(!unsynchronised, found);

        // A frame that straddles the chunk's end is read again at the start of the next.
        Mp3TagHarness h2(Tag(3, unsynchronised ? 0x80 : 0, bodyAfter));
        h2.ReadLeadingTags();
        EXPECT_EQ("Album", h2.UserText(kAlbum));
        // found still holds the first harness's answer, so UserText has to set it both ways.
        h2.UserText(kArtist, &found);
        EXPECT_EQ(!unsynchronised, found);
    }
}

TEST(ID3v2Footer, GivesTheSizeOfTheTagItEnds) {
    const std::vector<uint8_t> fixture = LoadMp3Fixture("id3v24_ext_footer.mp3").bytes;
    SInt32 leading = 0;
    // Only the total size is wanted; the scan accepts null for the outputs that are not needed.
    ScanID3v2Tag(fixture.data(), static_cast<SInt32>(fixture.size()), &leading, nullptr, nullptr, nullptr,
                 nullptr);
    ASSERT_EQ(97, leading);
    std::vector<uint8_t> bytes(200, 0);
    // The tag goes behind 200 zeros and fills bytes 200 to 297. It no longer starts the data, so
    // its size has to be found from its end.
    bytes.insert(bytes.end(), fixture.begin(), fixture.begin() + leading);
    Mp3TagHarness h(bytes);
    DataHandler dh = h.globals()->dataHandler;
    SInt32 size = -1;
    SInt64 end = static_cast<SInt64>(bytes.size());
    EXPECT_EQ(kErrNone, CheckTrailingID3v2Tag(dh, &end, &size));
    // The size found from the footer covers header and footer too, and so agrees with the total
    // the scan gives from the front.
    EXPECT_EQ(leading, size);
    // Position 150 lies within the zeros, so there is no footer before it. That is a normal
    // outcome: no error and a size of 0.
    end = 150;
    EXPECT_EQ(kErrNone, CheckTrailingID3v2Tag(dh, &end, &size));
    EXPECT_EQ(0, size);
    // One byte less than a ten-byte footer needs, so the position itself is refused.
    end = 9;
    EXPECT_EQ(kErrParam, CheckTrailingID3v2Tag(dh, &end, &size));
    // The ten bytes before this position begin just where the data ends, at 297. The size must be
    // cleared even though the call fails.
    end = static_cast<SInt64>(bytes.size()) + 10;  // past the data: the read's error
    EXPECT_NE(kErrNone, CheckTrailingID3v2Tag(dh, &end, &size));
    EXPECT_EQ(0, size);
}

}  // namespace

namespace {

// Accepts opening and closing, so that an instance can exist, and rejects each other selector. The
// component then offers nothing but its resources.
VYStatus NoCalls(ComponentParameters* p, void*) {
    return p->what == kComponentOpenSelect || p->what == kComponentCloseSelect ? kErrNone
                                                                               : kErrBadComponentSelector;
}

// The text-encoding table is used only in its own size.
TEST(ID3v2Annotations, TheEncodingTableMustHaveItsSize) {
    // One byte short of the required size. It is static, like the resource list, because the list
    // holds a plain pointer to its bytes and not the vector.
    static const std::vector<uint8_t> shortTable(kMp3TextEncodingTableSize - 1, '#');
    static const ComponentResourceSpec resources[] = {
        {kMp3TextEncodingTableType, kMp3ImportResourceID, shortTable.data(), shortTable.size()}};
    ComponentRegistration r{};
    r.description = {FourCC("eat "), FourCC("MP3 "), FourCC("tst2"), 0, 0};
    r.entry = NoCalls;
    r.version = 1;
    r.resources = resources;
    Component c = RegisterComponentWithEntry(r);
    ASSERT_NE(nullptr, c);
    ComponentInstance wrong = OpenComponent(c);
    Handle resource = nullptr;
    // A table of the wrong size must give neither a table nor a handle, so there is nothing to
    // dispose of on this path.
    EXPECT_EQ(nullptr, Mp3GetTextEncodingTable(wrong, &resource));
    EXPECT_EQ(nullptr, resource);
    CloseComponent(wrong);
    UnregisterComponent(c);

    Mp3TagHarness h({});
    // The harness's own component carries the full table. The call also hands back the resource
    // handle, which the test must dispose of, and only after its last look at the table.
    const UInt8* table = Mp3GetTextEncodingTable(h.globals()->self, &resource);
    ASSERT_NE(nullptr, table);
    // The table is indexed by the ISO 8859-1 byte and gives the Orvane Roman one: 0xE9 becomes
    // 0x8E, while ASCII such as 'A' maps to itself.
    EXPECT_EQ(0x8E, table[0xE9]);  // é
    EXPECT_EQ('A', table[static_cast<UInt8>('A')]);
    DisposeHandle(resource);
}

}  // namespace
