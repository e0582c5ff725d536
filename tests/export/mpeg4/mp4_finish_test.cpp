// MPEG-4 file finishing. Outside truth first: ffmpeg's movies flattened through the flatten callback
// for every brand, read by ffprobe (format brands, packets with their MD5s equal to the source's)
// and decoded by ffmpeg without a word; a sparse file past 4 GiB whose media data size becomes a
// 64-bit header ffprobe reads. Then the top-level rewriting as a table over small files, the
// callback's answers, and failures that must delete the destination.
#include "export/mpeg4/mp4_finish.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_flatten.h"
#include "host/movies/movie_storage.h"
#include "host/movies/movies.h"
#include "tests/support/counting_data_handler.h"
#include "tests/support/file_dh_fixture.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

using Bytes = std::string;

// Builds an expected atom by hand: a big-endian 32-bit size that counts its own 8-byte header,
// then the type, then the payload. An empty payload gives size 8, and 4088 bytes give 4096. The
// size field is never 1 or 0 here, so tests needing a 64-bit or broken size spell out the header
// with Words.
Bytes Atom(OSType type, const Bytes& payload) {
    Bytes b(8, '\0');
    StoreBE32(reinterpret_cast<UInt8*>(b.data()), static_cast<UInt32>(8 + payload.size()));
    StoreBE32(reinterpret_cast<UInt8*>(b.data()) + 4, type);
    return b + payload;
}
// Each word is stored big-endian, so a four-character code comes out as its letters in reading
// order. The brand tests use this both to build box payloads and to turn a code into text.
Bytes Words(std::initializer_list<UInt32> words) {
    Bytes b;
    for (UInt32 w : words) {
        UInt8 x[4];
        StoreBE32(x, w);
        b.append(reinterpret_cast<char*>(x), 4);
    }
    return b;
}
Bytes HandleBytes(Handle h) { return Bytes(*h, static_cast<size_t>(GetHandleSize(h))); }

Bytes FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}
// Lists the types of the top-level atoms by hopping from size to size, without descending into
// payloads. A damaged atom ends the walk quietly with the types found so far, so callers must
// check the count before indexing.
std::vector<OSType> TopTypes(const Bytes& b) {
    std::vector<OSType> types;
    uint64_t at = 0;
    while (at + 8 <= b.size()) {
        const UInt8* p = reinterpret_cast<const UInt8*>(b.data()) + at;
        uint64_t size = LoadBE32(p);
        // A 32-bit size of 1 means the real size is in the 8 bytes after the type. If those bytes
        // are not there, size stays 1 and the next check ends the walk.
        if (size == 1 && at + 16 <= b.size()) size = LoadBE64(p + 8);
        // A size under 8 would stall the loop or leave it inside the header, so it stops here;
        // that includes size 0. Comparing with the bytes left, rather than adding to the offset,
        // keeps a huge 64-bit size from wrapping.
        if (size < 8 || size > b.size() - at) break;
        types.push_back(LoadBE32(p + 4));
        at += size;
    }
    return types;
}

// Gives each test an open data handler whose storage is the in-memory file member. Tests fill
// file.bytes, run the code under test through dh, then compare file.bytes or set its failure
// counters.
class MP4Finish : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        Component c = CountingDataHandler::Register();
        ASSERT_NE(nullptr, c);
        // The handler finds its storage through this static pointer, so it has to name the
        // fixture's file before dh is used.
        CountingDataHandler::current = &file;
        file.writable = true;
        dh = OpenComponent(c);
        ASSERT_NE(nullptr, dh);
    }
    void TearDown() override {
        // The component is closed while its storage pointer is still set. The pointer is cleared
        // afterwards because it refers to a member of this fixture, which is destroyed after the
        // test.
        CloseComponent(dh);
        CountingDataHandler::current = nullptr;
    }
    CountingDataHandler file;
    DataHandler dh = nullptr;
};

const MP4FileTypeAtomInfo* Info(OSType mode) {
    return SpitMP4_FindFileTypeAtomInfo(mode, gMP4MediaBrandIndexToModeTable, kMP4MediaBrandModeCount,
                                        gMP4FileTypeAtomInfoList);
}

TEST_F(MP4Finish, FileTypeBoxesOfEveryBrandAndTheirPlaceholders) {
    struct Case {
        OSType mode;
        Bytes box;
    } const cases[] = {
        {FourCC("mp42"), Atom(FourCC("ftyp"), Words({FourCC("mp42"), 1, FourCC("mp42"), FourCC("mp41")}))},
        {FourCC("avc1"), Atom(FourCC("ftyp"), Words({FourCC("mp42"), 1, FourCC("mp42"), FourCC("avc1")}))},
        {FourCC("M4V "), Atom(FourCC("ftyp"), Words({FourCC("M4V "), 1, FourCC("M4V "), FourCC("M4A "), FourCC("mp42"),
                                                     FourCC("isom")}))},
        {FourCC("M4VH"), Atom(FourCC("ftyp"), Words({FourCC("M4VH"), 1, FourCC("M4VH"), FourCC("M4A "), FourCC("mp42"),
                                                     FourCC("isom")}))},
        {FourCC("M4VP"), Atom(FourCC("ftyp"), Words({FourCC("M4VP"), 1, FourCC("M4VP"), FourCC("M4A "), FourCC("mp42"),
                                                     FourCC("isom")}))},
        {FourCC("M4A "),
         Atom(FourCC("ftyp"), Words({FourCC("M4A "), 1, FourCC("M4A "), FourCC("mp42"), FourCC("isom")}))},
    };
    // Brand indexes count from 1, so the rows above must stand in the table's own order: 'mp42' is
    // 1 and 'M4A ' is 6.
    SInt32 position = 0;
    for (const Case& c : cases) {
        // Offset 8 is the major brand, just past the header. The first two rows both trace as
        // 'mp42', since mode 'avc1' shares that major brand and differs only in its compatible
        // list.
        SCOPED_TRACE(c.box.substr(8, 4));
        EXPECT_EQ(++position, SpitMP4_BrandModeIndex(c.mode));
        const MP4FileTypeAtomInfo* info = Info(c.mode);
        ASSERT_NE(nullptr, info);
        Handle box = nullptr, placeholder = nullptr;
        ASSERT_EQ(kErrNone, SpitMP4_MakeFileTypeAtom(info, &box));
        ASSERT_EQ(kErrNone, SpitMP4_MakePlaceholderFileTypeAtom(info, &placeholder));
        EXPECT_EQ(c.box, HandleBytes(box));
        Bytes expected = Atom(FourCC("ftyp"), Words({kMP4PlaceholderBrand, 0, kMP4PlaceholderBrand}));
        // The placeholder must be as long as the final box so that it can later be overwritten in
        // place. Atom made 20 bytes here; for 'M4A ' they are padded with zeros to 28, and the
        // size field, still 20, is then set to 28.
        expected.resize(c.box.size(), '\0');
        StoreBE32(reinterpret_cast<UInt8*>(expected.data()), static_cast<UInt32>(c.box.size()));
        EXPECT_EQ(expected, HandleBytes(placeholder));
        DisposeHandle(box);
        DisposeHandle(placeholder);
    }
    // Not in the table, or a count past the table's rows: no row.
    EXPECT_EQ(nullptr, Info(FourCC("3gp5")));
    // 'M4A ' is a real row, as the loop above showed, so it is the count of 7 alone that makes
    // this lookup fail.
    EXPECT_EQ(nullptr, SpitMP4_FindFileTypeAtomInfo(FourCC("M4A "), gMP4MediaBrandIndexToModeTable, 7,
                                                    gMP4FileTypeAtomInfoList));
    Handle box = nullptr;
    EXPECT_EQ(kErrParam, SpitMP4_MakeFileTypeAtom(nullptr, &box));
}

TEST_F(MP4Finish, TopLevelAtomsAreRewrittenInPlace) {
    // Five words and a header make 28 bytes, exactly the length of the 'M4A ' box. The same
    // placeholder is therefore too short for 'M4V ' (32 bytes) and too long for 'mp42' (24 bytes),
    // which the two length-mismatch cases rely on.
    const Bytes placeholder = Atom(FourCC("ftyp"), Words({kMP4PlaceholderBrand, 0, kMP4PlaceholderBrand, 0, 0}));
    const Bytes m4a = Atom(FourCC("ftyp"), Words({FourCC("M4A "), 1, FourCC("M4A "), FourCC("mp42"), FourCC("isom")}));
    const Bytes skip = Atom(FourCC("skip"), Bytes(4088, 'x'));
    const Bytes skipAsMdat = Atom(FourCC("mdat"), Bytes(4088, 'x'));
    const Bytes wide = Atom(FourCC("wide"), "");
    const Bytes moov = Atom(FourCC("moov"), Atom(FourCC("mvhd"), Bytes(100, '\0')));
    // At 12 bytes this is not the bare 8-byte 'wide' header, which is the form that gets turned
    // into an 'mdat'.
    const Bytes bigWide = Atom(FourCC("wide"), "1234");
    // A size word of 1, the type, then the 64-bit size 24: 16 bytes of header and 8 of payload.
    // Only the type may change, at the same offset 4 as in a short header.
    Bytes skip64 = Words({1, FourCC("skip"), 0, 24}) + "12345678";
    Bytes skip64AsMdat = Words({1, FourCC("mdat"), 0, 24}) + "12345678";
    // In every row out is as long as in, since the walk replaces bytes and never moves them. Rows
    // that fail still list the changes made before the bad atom: with size 0, the leading 'wide'
    // has already become an 'mdat'. In the row with the largest 64-bit size, 2^64 - 4 added to
    // offset 8 would wrap round to 4, so the walk must refuse it rather than go back.
    struct Case {
        const char* name;
        OSType mode;
        Bytes in, out;
        VYStatus err;
    } const cases[] = {
        {"placeholder of 28 bytes, skip of 4096, 8-byte wide", FourCC("M4A "), placeholder + skip + wide + moov,
         m4a + skipAsMdat + Atom(FourCC("mdat"), "") + moov, kErrNone},
        {"a 64-bit skip keeps its size", FourCC("M4A "), skip64 + moov, skip64AsMdat + moov, kErrNone},
        {"a wide with a payload stays", FourCC("M4A "), bigWide + moov, bigWide + moov, kErrNone},
        {"an XML file is left alone", FourCC("M4A "), "<?xml version=\"1.0\"?>" + skip, "<?xml version=\"1.0\"?>" + skip,
         kErrNone},
        {"a text atom ends the walk", FourCC("M4A "), Atom(FourCC("text"), "ab") + skip,
         Atom(FourCC("text"), "ab") + skip, kErrNone},
        // An 'ftyp' of another length than the brand's box is never overwritten past its end.
        {"a shorter ftyp", FourCC("M4V "), placeholder + wide, placeholder + wide, kErrMP4AtomSize},
        {"a longer ftyp", FourCC("mp42"), placeholder + wide, placeholder + wide, kErrMP4AtomSize},
        {"size 0", FourCC("M4A "), wide + Words({0, FourCC("mdat")}), Atom(FourCC("mdat"), "") + Words({0, FourCC("mdat")}),
         kErrMP4AtomSize},
        {"size 7", FourCC("M4A "), Words({7, FourCC("skip")}), Words({7, FourCC("skip")}), kErrMP4AtomSize},
        {"64-bit size 15", FourCC("M4A "), Words({1, FourCC("skip"), 0, 15}), Words({1, FourCC("skip"), 0, 15}),
         kErrMP4AtomSize},
        {"64-bit size past every offset", FourCC("M4A "), wide + Words({1, FourCC("skip"), 0xFFFFFFFF, 0xFFFFFFFC}),
         Atom(FourCC("mdat"), "") + Words({1, FourCC("skip"), 0xFFFFFFFF, 0xFFFFFFFC}), kErrMP4AtomSize},
        {"a truncated header ends the file", FourCC("M4A "), skip + "abc", skipAsMdat + "abc", kErrNone},
        {"an atom past the end still gets its type", FourCC("M4A "), Words({64, FourCC("skip")}) + "ab",
         Words({64, FourCC("mdat")}) + "ab", kErrNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        file.bytes = c.in;
        EXPECT_EQ(c.err, SpitMP4_FinishFileAtoms(dh, Info(c.mode)));
        // The bytes are compared after errors too, which pins down where the walk stopped and that
        // the offending atom was left as it was.
        EXPECT_EQ(c.out, file.bytes);
    }
    // A failing write ends the walk with its status.
    file.bytes = skip + wide;
    file.failWriteAt = 1;
    EXPECT_NE(kErrNone, SpitMP4_FinishFileAtoms(dh, Info(FourCC("M4A "))));
}

TEST_F(MP4Finish, MediaDataSizeReachesTheEndOfTheFile) {
    // The size written is the file's length less the atom's offset: 1,000,028 - 28 = 1,000,000. A
    // location of all ones stands for offset 8, giving 5000 - 8 = 4992. A null location is a
    // successful call that writes nothing.
    struct Case {
        const char* name;
        bool none;
        SInt32 hi;
        UInt32 lo;
        size_t fileSize;
        size_t patchedAt;  // where the 32-bit size lands
        VYStatus err;
    } const cases[] = {
        {"offset 28 in 1,000,028 bytes", false, 0, 28, 1000028, 28, kErrNone},
        {"all ones: offset 8", false, -1, 0xFFFFFFFF, 5000, 8, kErrNone},
        {"an offset past the end", false, 0, 6000, 5000, 0, kErrParam},
        {"no location", true, 0, 0, 5000, 0, kErrNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from all zeros lets the rows that must not write be checked by comparing the
        // whole file, where a stray write would show.
        file.bytes.assign(c.fileSize, '\0');
        const wide location{c.hi, c.lo};
        EXPECT_EQ(c.err, SpitMP4_PatchMediaDataSize(dh, c.none ? nullptr : &location));
        if (c.err == kErrNone && !c.none) {
            EXPECT_EQ(c.fileSize - c.patchedAt, LoadBE32(reinterpret_cast<const UInt8*>(file.bytes.data()) + c.patchedAt));
        } else {
            EXPECT_EQ(Bytes(c.fileSize, '\0'), file.bytes);
        }
    }
}

// A movie file of ffmpeg's with its media data grown past 4 GiB (sparse): the 'wide' and 'mdat'
// headers become one 64-bit 'mdat' header, and ffprobe still reads every packet; without the 'wide'
// the size cannot be written and nothing is.
TEST_F(MP4Finish, PastFourGigabytesTheMediaDataHeaderIsSixtyFourBit) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    ScopedTempDir dir;
    const std::string path = dir.Join("big.mp4");
    // ftyp, moov, wide, mdat: ffmpeg's fast-start layout with its 8-byte 'free' made 'wide'.
    const std::string made = RunCommand("ffmpeg -v error -y -nostdin -f lavfi -i testsrc=size=32x24:rate=5:d=1 "
                                        "-c:v mpeg4 -movflags +faststart -f mp4 " + ShellQuoted(path) +
                                        " && echo ok")
                                 .out;
    ASSERT_EQ("ok\n", made);
    Bytes bytes = FileBytes(path);
    // Taken before the file grows, as the reference for the last comparison in this test.
    const std::string packets = RunCommand("ffprobe -v error -show_entries packet=pts,size,data_hash -show_data_hash md5 "
                                           "-of csv=p=0 " + ShellQuoted(path)).out;
    // The search finds the type field, so the atom itself starts 4 bytes earlier. The two checks
    // below confirm that an 8-byte 'free' stands directly before it; those 8 bytes and the 8-byte
    // 'mdat' header together make room for a 16-byte header.
    const size_t mdat = bytes.find("mdat") - 4;
    ASSERT_EQ("free", bytes.substr(mdat - 4, 4));
    ASSERT_EQ(8u, LoadBE32(reinterpret_cast<const UInt8*>(bytes.data()) + mdat - 8));
    // The media data runs from mdat to the end, so its size is 2^32 + 1000 - mdat. It exceeds 32
    // bits as long as the atom starts within the first 1000 bytes. Growing the file with truncate
    // leaves a hole instead of writing 4 GiB.
    const off_t big = static_cast<off_t>((4ull << 30) + 1000);
    ASSERT_EQ(0, truncate(path.c_str(), big));
    Handle ref = TestFileURLFor(path);
    // The location names the 'mdat' atom, not the spare atom before it; the patching code has to
    // look 8 bytes back by itself.
    const wide location{0, static_cast<UInt32>(mdat)};
    // The order matters: the refused 'free' pass comes first and leaves the layout usable for the
    // 'wide' pass. Once 'wide' has succeeded, the four bytes rewritten here are the new header's
    // 'mdat' type.
    for (const char* before : {"free", "wide"}) {
        SCOPED_TRACE(before);
        {
            // The inner block closes the stream, so the new type has reached the file before the
            // data handler opens it.
            std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
            f.seekp(static_cast<std::streamoff>(mdat - 4));
            f.write(before, 4);
        }
        DataHandler file64 = OpenTestDataHandler(FourCC("url "), ref);
        ASSERT_NE(nullptr, file64);
        ASSERT_EQ(kErrNone, DataHOpenForWrite(file64));
        EXPECT_EQ(std::string(before) == "wide" ? kErrNone : kErrValueTooLargeFor32,
                  SpitMP4_PatchMediaDataSize(file64, &location));
        DataHCloseForWrite(file64);
        CloseComponent(file64);
    }
    DisposeHandle(ref);
    std::ifstream in(path, std::ios::binary);
    // Reads only up to the end of the old 'mdat' header, not the whole file of over 4 GiB.
    Bytes head(mdat + 8, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    const UInt8* h = reinterpret_cast<const UInt8*>(head.data()) + mdat - 8;
    EXPECT_EQ(1u, LoadBE32(h));
    EXPECT_EQ(FourCC("mdat"), LoadBE32(h + 4));
    // The merged atom starts where the 'wide' did, so its size counts 8 bytes more than the old
    // 'mdat' reached.
    EXPECT_EQ(static_cast<uint64_t>(big) - (mdat - 8), LoadBE64(h + 8));
    // The header grew backwards into the 'wide', so no sample moved and the offsets stored in the
    // movie atom still point at the right bytes.
    EXPECT_EQ(packets, RunCommand("ffprobe -v error -show_entries packet=pts,size,data_hash -show_data_hash md5 "
                                  "-of csv=p=0 " + ShellQuoted(path)).out);
    std::remove(path.c_str());
}

// ---- The flatten callback ----

TEST_F(MP4Finish, FlattenCallbackAnswersEveryIDWithItsSize) {
    SpitMP4ExportState g;
    g.videoMode = FourCC("pro0");
    // The values 7, 2000 and 500 differ so that answers mixed up between 'mfrg', 'mfid' and 'mffd'
    // would show. The movie is null: none of the properties asked for in this test may need one.
    SpitMP4FlattenContext context{&g, nullptr, FourCC("M4V "), FourCC("M4V "), FourCC("vyex"), 1, 7, 1, {2000, 500}};
    const OSType flat = kFlattenPropertyClass;
    // 99 and 9 are markers. An unknown class or property must leave size alone, which the check
    // for 99 verifies after both refused calls.
    UInt32 size = 99;
    UInt8 byte = 9;
    EXPECT_EQ(kErrPropertyNotSupported, SpitMP4_FlattenCallback(FourCC("flax"), FourCC("frea"), &byte, &size, &context));
    EXPECT_EQ(kErrPropertyNotSupported, SpitMP4_FlattenCallback(flat, FourCC("what"), &byte, &size, &context));
    EXPECT_EQ(99u, size);
    struct ByteCase {
        OSType id;
        UInt8 value;
    } const bytes[] = {{FourCC("frea"), 1}, {FourCC("mfrg"), 7}, {FourCC("prld"), 1}, {FourCC("mprt"), 0}};
    for (const ByteCase& c : bytes) {
        // Reset to 9 each time so that the 0 expected for 'mprt' has to be written by the callback
        // and cannot be left over.
        byte = 9;
        size = 0;
        EXPECT_EQ(kErrNone, SpitMP4_FlattenCallback(flat, c.id, &byte, &size, &context));
        EXPECT_EQ(c.value, byte);
        EXPECT_EQ(1u, size);
        EXPECT_EQ(kErrNone, SpitMP4_FlattenCallback(flat, c.id, &byte, nullptr, &context));  // no place: no size
    }
    OSType code = 0;
    EXPECT_EQ(kErrNone, SpitMP4_FlattenCallback(flat, FourCC("mftp"), &code, &size, &context));
    EXPECT_EQ(FourCC("M4V "), code);
    EXPECT_EQ(kErrNone, SpitMP4_FlattenCallback(flat, FourCC("fcrt"), &code, &size, &context));
    EXPECT_EQ(FourCC("vyex"), code);
    EXPECT_EQ(4u, size);
    TimeRecord t{};
    // A marker pointer, never followed. The time answers fill in value and scale, and the caller's
    // base has to survive; 2000 at scale 1000 is two seconds, and 500 is half a second.
    t.base = reinterpret_cast<TimeBase>(0x1234);
    EXPECT_EQ(kErrNone, SpitMP4_FlattenCallback(flat, FourCC("mfid"), &t, &size, &context));
    EXPECT_EQ(16u, size);
    EXPECT_EQ(2000u, t.value.lo);
    EXPECT_EQ(1000, t.scale);
    EXPECT_EQ(reinterpret_cast<TimeBase>(0x1234), t.base);  // not written
    EXPECT_EQ(kErrNone, SpitMP4_FlattenCallback(flat, FourCC("mffd"), &t, &size, &context));
    EXPECT_EQ(500u, t.value.lo);
    // For 'ftyp' the caller passes the address of an empty handle; the callback fills it with a
    // new one that the caller must dispose of. The 32 bytes are an 8-byte header plus major brand,
    // version and four compatible brands, and the major brand at offset 8 shows it is the final
    // box, not the placeholder.
    Handle box = nullptr;
    EXPECT_EQ(kErrNone, SpitMP4_FlattenCallback(flat, FourCC("ftyp"), &box, &size, &context));
    ASSERT_NE(nullptr, box);
    EXPECT_EQ(32, GetHandleSize(box));
    EXPECT_EQ(FourCC("M4V "), LoadBE32(reinterpret_cast<const UInt8*>(*box) + 8));
    DisposeHandle(box);
}

TEST_F(MP4Finish, MovieAtomLengthEqualsTheTranslatedAtom) {
    Movie movie = nullptr;
    ASSERT_EQ(kErrNone, VYNewMovieFromPath(&movie, TestDataPath("/mpeg4/translate/", "av.mov").c_str(), 0));
    Handle atom = NewHandle(0);
    ASSERT_EQ(kErrNone, PutMovieIntoHandle(movie, atom));
    SpitMP4ExportState g;
    // Asking for an 'iods' atom makes the translation add something, so a length measured on the
    // untranslated atom would not pass as the right answer.
    g.writeIODS = true;
    SpitMP4FlattenContext context{&g, movie, FourCC("mp42"), 0, 0, 1, 0, 0, {0, 0}};
    FlattenMovieAtomLength record{atom, 0};
    UInt32 size = 0;
    const Bytes before = HandleBytes(atom);
    EXPECT_EQ(kErrNone, SpitMP4_FlattenCallback(kFlattenPropertyClass, FourCC("cfml"), &record, &size, &context));
    EXPECT_EQ(before, HandleBytes(atom)) << "the length is measured on a copy";
    // 'cfma' takes the address of the handle and translates the atom in place, while 'cfml' only
    // reported a length. The two must agree, or a caller that laid out the file from the length
    // would have the wrong room for the atom.
    EXPECT_EQ(kErrNone, SpitMP4_FlattenCallback(kFlattenPropertyClass, FourCC("cfma"), &atom, &size, &context));
    EXPECT_EQ(record.length, static_cast<UInt32>(GetHandleSize(atom)));
    EXPECT_NE(before, HandleBytes(atom));
    EXPECT_NE(std::string::npos, HandleBytes(atom).find("iods"));
    DisposeHandle(atom);
    DisposeMovie(movie);
}

// ---- Re-flattening, read by ffprobe ----

std::string Probe(const std::string& what, const std::string& path) {
    return RunCommand("ffprobe -v error " + what + " -of flat " + ShellQuoted(path)).out;
}
// One line per packet, beginning with its stream index. Timing, flags, size and payload hash are
// included but file position is not, so two files match when their media is the same even though
// the layout differs.
std::string Packets(const std::string& path) {
    return RunCommand("ffprobe -v error -show_entries packet=stream_index,pts,dts,size,flags,data_hash "
                      "-show_data_hash md5 -of csv=p=0 " + ShellQuoted(path))
        .out;
}

TEST_F(MP4Finish, EveryFixtureFlattensToEveryBrandAsFfprobeReadsIt) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe") && ProgramOnPath("ffmpeg"), "no ffprobe or ffmpeg on the PATH");
    REQUIRE_OR_SKIP(ProgramOnPath("AtomicParsley") && ProgramOnPath("mediainfo"),
                    "no AtomicParsley or mediainfo on the PATH (scripts/setup-deps.sh)");
    ScopedTempDir dir;
    const std::string out = dir.Join("out.mp4");
    const std::string fixtures[] = {TestDataPath("/mpeg4/translate/", "av.mov"),
                                    TestDataPath("/export/sources/", "av2s.mov")};
    for (const std::string& in : fixtures) {
        const std::string source = Packets(in);
        // A line starting with "1," is a packet of the second stream; without one the comparison
        // below could pass on a single-stream source.
        ASSERT_NE(std::string::npos, source.find("\n1,")) << "both streams of " << in;
        Handle temp = nullptr, dest = nullptr;
        ASSERT_EQ(kErrNone, VYNewFileURLDataRef(in.c_str(), &temp));
        ASSERT_EQ(kErrNone, VYNewFileURLDataRef(out.c_str(), &dest));
        for (SInt32 i = 0; i < kMP4MediaBrandModeCount; ++i) {
            const OSType mode = gMP4MediaBrandIndexToModeTable[i];
            // The mode table and the box list are parallel here: the same index gives a brand mode
            // and its row.
            const MP4FileTypeAtomInfo& row = gMP4FileTypeAtomInfoList[i];
            SCOPED_TRACE(in + " " + Bytes(reinterpret_cast<const char*>(Words({mode}).data()), 4));
            // A new state for each brand, so nothing set during one flattening can carry over to
            // the next. All of them write to the same output path.
            SpitMP4ExportState g;
            g.brandMode = mode;
            g.fileType = FourCC("mpg4");
            g.writeIODS = true;
            // With false as the last argument the hinting exporter is not asked for; the failure
            // test below passes true.
            ASSERT_EQ(kErrNone,
                      SpitMP4_FlattenToDataRef(&g, nullptr, mode, temp, FourCC("url "), dest, FourCC("url "), false));
            const Bytes bytes = FileBytes(out);
            const std::vector<OSType> top = TopTypes(bytes);
            ASSERT_GE(top.size(), 3u);
            EXPECT_EQ(FourCC("ftyp"), top[0]);
            EXPECT_EQ(FourCC("moov"), top[1]) << "movie atom before the media data";
            const std::string format =
                Probe("-show_entries format_tags=major_brand,minor_version,compatible_brands", out);
            std::string brands;
            // ffprobe prints the compatible brands run together with their padding kept, so 'M4A '
            // is expected as "M4A mp42isom".
            for (UInt32 b = 0; b < row.compatibleBrandCount; ++b)
                brands += Bytes(reinterpret_cast<const char*>(Words({row.compatibleBrands[b]}).data()), 4);
            const std::string major(reinterpret_cast<const char*>(Words({row.majorBrand}).data()), 4);
            // The major brand comes from the row, not from the mode: for 'avc1' it is 'mp42'.
            EXPECT_NE(std::string::npos, format.find("major_brand=\"" + major + "\"")) << format;
            EXPECT_NE(std::string::npos, format.find("minor_version=\"1\"")) << format;
            EXPECT_NE(std::string::npos, format.find("compatible_brands=\"" + brands + "\"")) << format;
            EXPECT_EQ(source, Packets(out));
            // Errors are redirected into the captured output, so an empty string means the whole
            // file decoded without a message.
            EXPECT_EQ("", RunCommand("ffmpeg -v error -nostdin -i " + ShellQuoted(out) + " -f null - 2>&1").out);
            // AtomicParsley walks the boxes and names the brand; mediainfo names the format's profile.
            const ToolRun tree = RunCommand("AtomicParsley " + ShellQuoted(out) + " -T 2>&1");
            EXPECT_EQ(0, tree.status) << tree.out;
            EXPECT_NE(std::string::npos, tree.out.find("Atom moov")) << tree.out;
            EXPECT_NE(std::string::npos, tree.out.find("Atom mdat")) << tree.out;
            const ToolRun info = RunCommand("mediainfo --Inform='General;%CodecID%' " + ShellQuoted(out));
            EXPECT_EQ(0, info.status);
            // The codec ID is compared without the code's padding, so "M4V " is looked for as
            // "M4V". Requiring position 0 accepts whatever follows the brand in mediainfo's
            // answer.
            std::string trimmed = major;
            while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
            EXPECT_EQ(0u, info.out.find(trimmed)) << info.out;
        }
        DisposeHandle(temp);
        DisposeHandle(dest);
    }
}

// A destination whose Nth write fails is deleted; so is one the (absent) hinting exporter would write.
TEST_F(MP4Finish, FailuresDeleteTheDestination) {
    const std::string in = TestDataPath("/mpeg4/translate/", "av.mov");
    Handle temp = nullptr;
    ASSERT_EQ(kErrNone, VYNewFileURLDataRef(in.c_str(), &temp));
    // Three failure points stop the flattening at different stages of its output. The exact status
    // is left open; what counts is that an error comes back and the destination is gone.
    for (int failAt : {1, 2, 3}) {
        SCOPED_TRACE(failAt);
        file.bytes.clear();
        file.failWriteAt = failAt;
        file.deletes = 0;
        SpitMP4ExportState g;
        g.brandMode = FourCC("M4A ");
        // This reference leads to the counting handler, so the flattening writes into the
        // fixture's file and its deletions can be counted.
        Handle dest = CountingDataRef();
        EXPECT_NE(kErrNone,
                  SpitMP4_FlattenToDataRef(&g, nullptr, g.brandMode, temp, FourCC("url "), dest, kCountingDataRefType, false));
        // At least one deletion is required, not exactly one, so more than one layer may clean up
        // after the same failure.
        EXPECT_GE(file.deletes, 1);
        EXPECT_EQ("", file.bytes);
        DisposeHandle(dest);
    }
    ScopedTempDir dir;
    const std::string out = dir.Join("hinted.mp4");
    Handle dest = nullptr;
    ASSERT_EQ(kErrNone, VYNewFileURLDataRef(out.c_str(), &dest));
    SpitMP4ExportState g;
    g.brandMode = FourCC("mp42");
    // True asks for the hinting exporter, and its absence must be reported as kErrNoComponent. The
    // check after it is on a real path and holds only if no file is left there.
    EXPECT_EQ(kErrNoComponent,
              SpitMP4_FlattenToDataRef(&g, nullptr, g.brandMode, temp, FourCC("url "), dest, FourCC("url "), true));
    EXPECT_NE(0, access(out.c_str(), F_OK));
    DisposeHandle(dest);
    DisposeHandle(temp);
}

}  // namespace
