// The MPEG-4 atom translators. Outside truth first: ffmpeg's movie files translated to MPEG-4 and
// its MPEG-4 and 3GPP files translated to movie atoms, written back as files (old 'moov' made
// 'free', the new one appended) and read by ffprobe, whose streams, packets (with their MD5s) and
// frames must equal the source's; the boxes both formats share equal ffmpeg's own .mp4 (or .mov)
// of the same content byte for byte. Then the translators' rules as tables over small trees, and
// hostile trees.
#include "export/mpeg4/atom_translators.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/bedrock/bkstring.h"
#include "host/core/endian.h"
#include "host/components/components.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_errors.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"
#include "tests/support/atom_trees.h"
#include "tests/support/file_dh_fixture.h"
#include "tests/support/mp4_boxes.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

using Bytes = AtomBytes;

// Shared base of the tests in this file. It holds no state of its own: each test builds its trees,
// handles and temporary directories itself, so the tests can run in any order or alone.
class AtomTranslators : public ::testing::Test {
  protected:
    // The toolbox is started once for the whole suite, before the first test, because the tests
    // call its handle, movie, component and language functions.
    static void SetUpTestSuite() { ASSERT_EQ(VistrelInitialize(), kErrNone); }
};

std::string Fixture(const std::string& name) { return TestDataPath("/mpeg4/translate/", name); }

// Translates an atom; *out gets the result (the input again on failure, as the handle keeps it).
VYStatus Translate(const Bytes& in, bool toMP4, Bytes* out, VYMovieErrorTarget target = nullptr,
                   UInt32 keepDimensions = 0, Boolean iods = true, UInt32 visual = 1) {
    // The translators take the handle by address, so the bytes are read back from `h` after the
    // call rather than from the input. They are copied out before the handle is disposed, and on
    // failure too, which lets callers check that a refused atom was left alone.
    Handle h = HandleWithBytes(in);
    // Each direction uses only some of the defaulted arguments: `iods` and `visual` matter when
    // `toMP4` is true, `target` and `keepDimensions` when it is false. A value passed for the
    // other direction has no effect.
    const VYStatus err = toMP4 ? moov_TranslateMovieAtom(&h, nullptr, nullptr, 0, visual, iods)
                               : mp4_TranslateMovieAtom(&h, target, nullptr, keepDimensions);
    *out = BytesOfHandle(h);
    DisposeHandle(h);
    return err;
}

// For callers that need a result in an expression. The check is an EXPECT because an ASSERT cannot
// be used in a function that returns a value, so after a failure the test goes on with whatever
// the handle held.
Bytes TranslatedOrFail(const Bytes& in, bool toMP4) {
    Bytes out;
    EXPECT_EQ(Translate(in, toMP4, &out), kErrNone);
    return out;
}

// ffprobe's report of what a reader sees: every stream's shape, every packet with its MD5, the
// format's duration. Languages are compared apart (their names differ between the two forms).
std::string ProbeReport(const std::string& path) {
    // The whole text is later compared as one string, so the order and the set of the requested
    // entries matter only in being the same for both files. Packet payloads enter as hashes, which
    // shows that the sample tables still lead to the same media bytes.
    const ToolRun run = RunCommand(
        "ffprobe -v error -show_data_hash MD5 -show_entries "
        "stream=index,codec_name,codec_tag_string,width,height,pix_fmt,sample_rate,channels,time_base,"
        "start_pts,duration_ts,nb_frames:packet=stream_index,pts,dts,duration,size,flags,data_hash:"
        "format=duration -of compact " +
        ShellQuoted(path));
    EXPECT_EQ(run.status, 0) << path;
    return run.out;
}

// Decodes the file and hashes the decoded frames, which goes further than the packet report: a
// damaged decoder configuration would leave the packets equal but change or stop the decoding.
// `-nostdin` keeps ffmpeg from reading the test runner's input.
std::string FrameMD5(const std::string& path) {
    const ToolRun run = RunCommand("ffmpeg -v error -nostdin -i " + ShellQuoted(path) + " -f framemd5 -");
    EXPECT_EQ(run.status, 0) << path;
    return run.out;
}

// Translates only the 'moov' and leaves the media data to the original file. The chunk offsets in
// the sample tables count from the start of the file, so the replacement must not move the media;
// turning the old 'moov' into 'free' and appending the new one keeps those offsets true. The
// result lives in `dir`, so the path is good only as long as that directory.
std::string WriteTranslatedFile(const ScopedTempDir& dir, const std::string& fixture, bool toMP4) {
    const Bytes file = ReadBinaryFile(Fixture(fixture));
    const Bytes moov = TranslatedOrFail(TopLevelMoov(file), toMP4);
    const std::string out = dir.Join(fixture + (toMP4 ? ".mp4" : ".mov"));
    EXPECT_TRUE(WriteBinaryFile(out, WithMoovReplaced(file, moov)));
    return out;
}

// The offset follows the version byte at 8. After the 12-byte header, version 0 has four 32-bit
// fields (12 + 16 = 28); version 1 widens both dates and the duration to 64 bits, which adds 12
// bytes (40).
UInt16 LanguageOf(const Bytes& mdhd) { return LoadBE16(&mdhd[mdhd[8] == 1 ? 40 : 28]); }

// Collects the languages of visible tracks first and then those of hidden ones ('truk'), so the
// result is in file order only when the hidden tracks come last. Callers that pair two lists by
// index depend on this.
std::vector<UInt16> Languages(const Bytes& moov) {
    std::vector<UInt16> out;
    for (const std::string path : {"moov/trak/mdia/mdhd", "moov/truk/mdia/mdhd"})
        for (const Bytes& mdhd : AtomsAt(moov, path)) out.push_back(LanguageOf(mdhd));
    return out;
}

// ---- ffmpeg's files, both ways ----------------------------------------------------------

TEST_F(AtomTranslators, FilesReadTheSameAfterTranslation) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe") && ProgramOnPath("ffmpeg"), "no ffmpeg or ffprobe on the PATH");
    struct Case {
        const char* file;
        bool toMP4;
        bool timecodeHidden;  // a timecode track, hidden in the movie atom (ffprobe lists it no more)
    };
    // The direction goes with the file: movie files are translated to MPEG-4, and MPEG-4 and 3GPP
    // files to movie atoms. The set covers version-1 headers, text and many languages beside plain
    // sound and video.
    const Case cases[] = {
        {"av.mov", true, false},   {"text.mov", true, false}, {"langs.mov", true, false},
        {"av_v1.mov", true, false}, {"av.mp4", false, true},   {"av.3gp", false, false},
        {"text.mp4", false, false}, {"langs.mp4", false, false},
    };
    ScopedTempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string out = WriteTranslatedFile(dir, c.file, c.toMP4);
        std::string want = ProbeReport(Fixture(c.file));
        if (c.timecodeHidden) {
            // The timecode stream is the last: its packet and stream lines go.
            std::string kept;
            // Walks the report line by line. The last line may lack its newline: `find` then gives
            // npos, `substr` takes the rest, and `pos` is set to the end to stop the loop.
            size_t pos = 0;
            while (pos < want.size()) {
                const size_t eol = want.find('\n', pos);
                const std::string line = want.substr(pos, eol - pos);
                // Packet lines name the stream as `stream_index=2`, stream lines as `index=2`. The
                // bar is the field separator of the compact format, and including it keeps a
                // number such as 20 from matching.
                if (line.find("stream_index=2|") == std::string::npos && line.find("index=2|") == std::string::npos)
                    kept += line + "\n";
                pos = eol == std::string::npos ? want.size() : eol + 1;
            }
            want = kept;
        }
        EXPECT_EQ(ProbeReport(out), want);
        // No filtering is needed here for the timecode track: without a `-map` option ffmpeg does
        // not select data streams, so neither output contains it.
        EXPECT_EQ(FrameMD5(out), FrameMD5(Fixture(c.file)));
    }
}

// The boxes a translated movie atom shares with ffmpeg's .mp4 of the same content, byte for byte.
// By design: 'tkhd' keeps only the enabled flag (ffmpeg also sets "in movie"); sample entries carry
// no 'btrt' (ffmpeg adds one); movie-level user data is 'cprt' where ffmpeg writes 'meta'.
TEST_F(AtomTranslators, ForwardBoxesEqualFfmpegMP4) {
    // Both files hold the same content written by ffmpeg in its two forms, so its .mp4 serves as
    // an independent answer for what the translation of its .mov should be.
    const Bytes ours = TranslatedOrFail(TopLevelMoov(ReadBinaryFile(Fixture("av.mov"))), true);
    const Bytes theirs = TopLevelMoov(ReadBinaryFile(Fixture("av.mp4")));
    // Fields that differ by design, cleared in ffmpeg's entries: the bit-rate atom ('btrt') it adds
    // after the configuration, and the compressor name of a video entry, which the H.264 mapping
    // leaves empty.
    auto asOurs = [](Bytes entry, size_t fixedPart) {
        // The lookup returns the bytes of the atom and not its place, so the loop that follows
        // searches the entry for that byte sequence to find where to cut. With no 'btrt' the loop
        // does not run.
        const Bytes btrt = FindChildAtom(entry, fixedPart, entry.size(), FourCC("btrt"));
        for (size_t at = fixedPart; !btrt.empty() && at + btrt.size() <= entry.size(); ++at)
            if (std::equal(btrt.begin(), btrt.end(), entry.begin() + at)) {
                entry.erase(entry.begin() + at, entry.begin() + at + btrt.size());
                // The entry's own size is its first four bytes and has to shrink with the cut. A
                // 'btrt' is 20 bytes, so an entry of 160 bytes would become one of 140.
                StoreBE32(entry.data(), uint32_t(entry.size()));
                break;
            }
        // 86 is the fixed part of a video entry including its 8-byte header, and it serves here to
        // tell video from sound. Bytes 50 to 81 are the 32-byte compressor name; a sound entry's
        // fixed part ends at 36, so the same range there would hit its extensions.
        if (fixedPart == 86) std::fill(entry.begin() + 50, entry.begin() + 82, 0);
        return entry;
    };
    for (const char* path : {"moov/trak/mdia/hdlr", "moov/trak/mdia/minf/dinf/dref", "moov/trak/mdia/minf/vmhd",
                             "moov/trak/mdia/minf/smhd", "moov/trak/mdia/minf/stbl/stts",
                             "moov/trak/mdia/minf/stbl/ctts", "moov/trak/mdia/minf/stbl/stss",
                             "moov/trak/edts/elst", "moov/mvhd"}) {
        SCOPED_TRACE(path);
        // Compares lists covering all tracks at once, so a box that is missing, extra or out of
        // track order fails as well as one with different bytes.
        EXPECT_EQ(AtomsAt(ours, path), AtomsAt(theirs, path));
    }
    for (const char* path : {"moov/trak/mdia/minf/stbl/stsd/avc1", "moov/trak/mdia/minf/stbl/stsd/mp4a"}) {
        SCOPED_TRACE(path);
        // The fixed part says where the child atoms of an entry begin: 86 bytes for video, 36 for
        // sound. Starting anywhere else would read fixed fields as atom sizes.
        const size_t fixedPart = std::string(path).ends_with("avc1") ? 86 : 36;
        const auto a = AtomsAt(ours, path), b = AtomsAt(theirs, path);
        // Exactly one entry on each side, asserted because the comparison below indexes the first
        // element of both lists.
        ASSERT_EQ(a.size(), 1u);
        ASSERT_EQ(b.size(), 1u);
        EXPECT_EQ(a[0], asOurs(b[0], fixedPart));
    }
    // The video track's language is one ffmpeg's movie file keeps ("fra", classic 1).
    EXPECT_EQ(LanguageOf(AtomsAt(ours, "moov/trak/mdia/mdhd")[0]), LanguageOf(AtomsAt(theirs, "moov/trak/mdia/mdhd")[0]));
    const auto iods = AtomsAt(ours, "moov/iods");
    ASSERT_EQ(iods.size(), 1u);
    EXPECT_EQ(iods[0].size(), kIODSAtomSize);
    // Bytes 18 and 19 are the audio and visual profile levels of the object descriptor.
    // `Translate` passes visual selector 1 unless told otherwise, and the selector decides the
    // second byte when there is a video track.
    EXPECT_EQ(iods[0][18], 0x0F);  // sound
    EXPECT_EQ(iods[0][19], 0xF7);  // video, selector 1
    // The copyright notice: one 'cprt', UTF-8 with one zero byte.
    const auto cprt = AtomsAt(ours, "moov/udta/cprt");
    ASSERT_EQ(cprt.size(), 1u);
    // The text starts at 14: 12 bytes of header with version and flags, then the 2-byte packed
    // language. The zero is added as a separate character because a string built from a literal
    // stops before the literal's own terminator.
    EXPECT_EQ(std::string(cprt[0].begin() + 14, cprt[0].end()), std::string("(c)Vistrel") + '\0');
}

// 25 languages: where ffmpeg's movie file holds a classic code, the MPEG-4 language is ffmpeg's
// .mp4 one; where it could not name one (0x7FFF), "und". Back from MPEG-4, the classic code is
// ffmpeg's .mov one, or this host's table's where ffmpeg's has none.
TEST_F(AtomTranslators, LanguagesEqualFfmpegsOtherForm) {
    const Bytes mov = TopLevelMoov(ReadBinaryFile(Fixture("langs.mov")));
    const Bytes mp4 = TopLevelMoov(ReadBinaryFile(Fixture("langs.mp4")));
    // The four language lists are compared by index, which works because both files hold the same
    // 25 tracks in the same order.
    const auto movLanguages = Languages(mov), mp4Languages = Languages(mp4);
    const auto forward = Languages(TranslatedOrFail(mov, true));
    const auto reverse = Languages(TranslatedOrFail(mp4, false));
    ASSERT_EQ(movLanguages.size(), 25u);
    ASSERT_EQ(forward.size(), 25u);
    ASSERT_EQ(reverse.size(), 25u);
    int compared = 0;
    for (size_t i = 0; i < 25; ++i) {
        SCOPED_TRACE(i);
        // Classic 0x7FFF means unspecified. The forward result 0x55C4 is "und" packed in 5-bit
        // letters with 'a' as 1: u is 21, n is 14, d is 4, so 21 * 1024 + 14 * 32 + 4 = 0x55C4.
        if (movLanguages[i] == 0x7FFF) {
            EXPECT_EQ(forward[i], 0x55C4);
            SInt16 classic = 0;
            // In this branch ffmpeg's movie file gives no answer for the reverse direction, so the
            // expected code comes from the host's own table. The lookup is asserted: if the table
            // did not know the language, `classic` would still be 0, which is English.
            ASSERT_EQ(VYGetLanguageCodeInfo(kVYLanguageInfoClassicFromPacked, SInt16(mp4Languages[i]), &classic),
                      kErrNone);
            EXPECT_EQ(reverse[i], classic);
        } else {
            EXPECT_EQ(forward[i], mp4Languages[i]);
            EXPECT_EQ(reverse[i], movLanguages[i]);
            ++compared;
        }
    }
    // Keeps the test from passing mostly through the branch that relies on the host's table: at
    // least 19 of the 25 languages must have been checked against ffmpeg's codes.
    EXPECT_GE(compared, 19);
}

// MPEG-4 to movie atom: the movie toolbox opens it; the timecode track is hidden ('truk'); every box
// both forms keep survives MPEG-4 -> movie -> MPEG-4.
TEST_F(AtomTranslators, ReverseOpensAndRoundTrips) {
    for (const char* file : {"av.mp4", "av.3gp", "text.mp4", "langs.mp4"}) {
        SCOPED_TRACE(file);
        const Bytes mp4 = TopLevelMoov(ReadBinaryFile(Fixture(file)));
        const Bytes mov = TranslatedOrFail(mp4, false);
        // Opening the result checks it as a whole, since the movie toolbox must make sense of all
        // the atoms together. The movie goes first and the handle it was made from after it; the
        // handle stays the test's own to dispose.
        Handle h = HandleWithBytes(mov);
        Movie movie = nullptr;
        EXPECT_EQ(NewMovieFromHandle(&movie, h, 0, nullptr), kErrNone);
        if (movie) DisposeMovie(movie);
        DisposeHandle(h);
        // The second translation starts from our own movie atom, so a field that the first
        // direction lost or misread shows up as a difference from the original 'moov'.
        const Bytes back = TranslatedOrFail(mov, true);
        // 'mdhd' is in the list, so the languages must survive too: packed to classic and back to
        // the same packed code, for every track of these files.
        for (const char* path :
             {"moov/mvhd", "moov/trak/edts/elst", "moov/trak/mdia/mdhd", "moov/trak/mdia/minf/stbl/stts",
              "moov/trak/mdia/minf/stbl/stsz", "moov/trak/mdia/minf/stbl/stsc", "moov/trak/mdia/minf/stbl/stco",
              "moov/trak/mdia/minf/stbl/ctts", "moov/trak/mdia/minf/stbl/stss", "moov/trak/mdia/minf/stbl/stsd/avc1",
              "moov/trak/mdia/minf/stbl/stsd/tx3g", "moov/trak/mdia/minf/dinf/dref"}) {
            SCOPED_TRACE(path);
            if (std::string(path) == "moov/trak/mdia/minf/stbl/stsd/avc1") continue;  // below
            // A hidden track comes back as the 'truk' it was made, after the others.
            std::vector<Bytes> got = AtomsAt(back, path);
            // "moov/trak/" is 10 characters long, so the rest of the path is the same below a
            // 'truk': "moov/trak/edts/elst" becomes "moov/truk/edts/elst".
            if (std::string(path).starts_with("moov/trak/"))
                for (Bytes& b : AtomsAt(back, "moov/truk/" + std::string(path).substr(10))) got.push_back(std::move(b));
            // Appending the hidden tracks' boxes gives the original order only because the
            // timecode track is the last one in its file. It also means that a 'truk' must be
            // translated inside just as a 'trak' is, or its 'mdhd' would keep the classic
            // language.
            EXPECT_EQ(got, AtomsAt(mp4, path));
        }
        const auto avcBack = AtomsAt(back, "moov/trak/mdia/minf/stbl/stsd/avc1");
        const auto avcThen = AtomsAt(mp4, "moov/trak/mdia/minf/stbl/stsd/avc1");
        // Asserted because the loop uses the same index in both lists. For the text-only and
        // language files both lists may be empty, and the loop then does nothing.
        ASSERT_EQ(avcBack.size(), avcThen.size());
        for (size_t i = 0; i < avcBack.size(); ++i) {
            // The decoder configuration must come back byte for byte, as the decoder cannot read
            // the stream without it. The entries are not compared whole, so their size fields and
            // other extension atoms may differ.
            EXPECT_EQ(FindChildAtom(avcBack[i], 86, avcBack[i].size(), FourCC("avcC")),
                      FindChildAtom(avcThen[i], 86, avcThen[i].size(), FourCC("avcC")));
            // The fixed part but for the compressor name, which the movie form leaves to its codec.
            EXPECT_TRUE(std::equal(avcBack[i].begin() + 8, avcBack[i].begin() + 50, avcThen[i].begin() + 8));
            // Bytes 82 to 85 are the depth and the colour table ID, the two fields that follow the
            // compressor name.
            EXPECT_TRUE(std::equal(avcBack[i].begin() + 82, avcBack[i].begin() + 86, avcThen[i].begin() + 82));
        }
    }
    // The 3GPP copyright box becomes the movie's notice: English (classic 0), the text without its zero.
    const Bytes gpp = TranslatedOrFail(TopLevelMoov(ReadBinaryFile(Fixture("av.3gp"))), false);
    // The literal is split after the escape on purpose: a hexadecimal escape takes all the hex
    // digits that follow, and 'c' is one, so "\xA9cpy" in one piece would not mean the byte A9
    // followed by "cpy". The expected item is a 16-bit text length (10), the 16-bit language and
    // the 10 characters.
    EXPECT_EQ(AtomsAt(gpp, std::string("moov/udta/") + "\xA9" "cpy"),
              std::vector<Bytes>{MakeAtom("\xA9" "cpy", CatBytes({BE16Bytes(10), BE16Bytes(0),
                                                                   Bytes{'(', 'c', ')', 'V', 'i', 's', 't', 'r', 'e', 'l'}}))});
    const Bytes av = TranslatedOrFail(TopLevelMoov(ReadBinaryFile(Fixture("av.mp4"))), false);
    // The three tracks of the file end up as two visible ones and one hidden one. A 'truk' is the
    // same tree under a type that readers of 'trak' pass over.
    ASSERT_EQ(AtomsAt(av, "moov/truk").size(), 1u);
    EXPECT_EQ(AtomsAt(av, "moov/trak").size(), 2u);
    // Media handlers and data handlers in the movie toolbox's form.
    for (const Bytes& hdlr : AtomsAt(av, "moov/trak/mdia/hdlr")) {
        // Offset 12 is the component type, which is zero in MPEG-4, so the translation has to fill
        // it in.
        EXPECT_EQ(LoadBE32(&hdlr[12]), FourCC("mhlr"));
        // Offset 32 is where the name starts, and in the movie form its first byte is the length.
        // One expected value serves both visible tracks because each of their names has 12
        // letters.
        EXPECT_EQ(size_t(hdlr[32]), std::strlen("VideoHandler")) << "length-prefixed name";
    }
}

// The version-1 headers keep their fields, in both directions.
TEST_F(AtomTranslators, VersionOneHeadersKeepTheirFields) {
    // The two movie files carry the same movie with version-1 and version-0 headers, so the
    // version-0 result gives the expected values, read at its own offsets.
    const Bytes v1 = TopLevelMoov(ReadBinaryFile(Fixture("av_v1.mov")));
    const Bytes v0 = TopLevelMoov(ReadBinaryFile(Fixture("av.mov")));
    const Bytes out1 = TranslatedOrFail(v1, true), out0 = TranslatedOrFail(v0, true);
    const auto mdhd1 = AtomsAt(out1, "moov/trak/mdia/mdhd"), mdhd0 = AtomsAt(out0, "moov/trak/mdia/mdhd");
    ASSERT_EQ(mdhd1.size(), mdhd0.size());
    for (size_t i = 0; i < mdhd1.size(); ++i) {
        // The version must stay 1. The offsets below depend on it, as version 1 has 64-bit dates
        // and durations where version 0 has 32-bit ones.
        EXPECT_EQ(mdhd1[i][8], 1);
        EXPECT_EQ(LoadBE32(&mdhd1[i][28]), LoadBE32(&mdhd0[i][20]));             // scale
        // The 64-bit duration is compared with the 32-bit one. Reading only four bytes at 32 would
        // yield the upper half, which is zero for a short movie.
        EXPECT_EQ(LoadBE64(&mdhd1[i][32]), LoadBE32(&mdhd0[i][24]));             // duration
        EXPECT_EQ(LoadBE16(&mdhd1[i][40]), LoadBE16(&mdhd0[i][28]));             // language
    }
    const auto tkhd1 = AtomsAt(out1, "moov/trak/tkhd"), tkhd0 = AtomsAt(out0, "moov/trak/tkhd");
    ASSERT_EQ(tkhd1.size(), tkhd0.size());
    for (size_t i = 0; i < tkhd1.size(); ++i) {
        // The word at 8 is the version byte followed by 24 bits of flags, hence 0x01000000 for
        // version 1 with the enabled bit added from the other header. Any other flag that survived
        // would make the words differ.
        EXPECT_EQ(LoadBE32(&tkhd1[i][8]), 0x01000000u | (LoadBE32(&tkhd0[i][8]) & 1));
        EXPECT_EQ(LoadBE32(&tkhd1[i][28]), LoadBE32(&tkhd0[i][20]));  // track ID
        EXPECT_EQ(LoadBE64(&tkhd1[i][36]), LoadBE32(&tkhd0[i][28]));  // duration
        // In version 1 the width sits 12 bytes further on than in version 0: 4 more for each of
        // the two dates and 4 for the duration (84 + 12 = 96).
        EXPECT_EQ(LoadBE32(&tkhd1[i][96]), LoadBE32(&tkhd0[i][84]));  // width
    }
    const Bytes mvhd1 = AtomsAt(out1, "moov/mvhd")[0], mvhd0 = AtomsAt(out0, "moov/mvhd")[0];
    // The matrix is nine 32-bit values, 36 bytes, found at 56 in version 1 and at 44 in version 0.
    // It is compared whole because a header rewritten with version-0 offsets would damage exactly
    // this area.
    EXPECT_TRUE(std::equal(mvhd1.begin() + 56, mvhd1.begin() + 92, mvhd0.begin() + 44)) << "matrix";
    // Back: the movie atom's version-1 track sizes and durations as they were.
    const Bytes back = TranslatedOrFail(out1, false);
    // The edit lists of visible tracks come first and the hidden track's after them, which matches
    // the source's order because its timecode track is last.
    std::vector<Bytes> elst = AtomsAt(back, "moov/trak/edts/elst");
    for (Bytes& b : AtomsAt(back, "moov/truk/edts/elst")) elst.push_back(std::move(b));  // the timecode track
    EXPECT_EQ(elst, AtomsAt(v1, "moov/trak/edts/elst"));
}

// A movie our writer makes with negative display offsets ('cslg' shift): ffprobe reads the
// translated file with the source's presentation times.
TEST_F(AtomTranslators, CompositionShiftKeepsPresentationTimes) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    // av.mov with its 'ctts' made signed and lowered by 1024 (one frame), a 'cslg' of 1024 and the
    // edit's media time lowered to match: the same presentation as the source.
    Bytes file = ReadBinaryFile(Fixture("av.mov"));
    Bytes moov = TopLevelMoov(file);
    // The listing is taken once, before any change. The edits up to the insertion keep all sizes,
    // so its offsets stay good for them.
    std::vector<TreeAtom> atoms = ListAtoms(moov);
    size_t cttsAt = 0, elstAt = 0, stblAt = 0;
    // Zero stands for "not found", which works because offset 0 is the 'moov' itself and no child
    // can be there. 'elst' and 'stbl' take the first match and 'ctts' the last, so all three
    // belong to one track as long as the video track comes first and is the only one with a
    // 'ctts'.
    for (const TreeAtom& a : atoms) {
        if (a.path == "moov/trak/mdia/minf/stbl/ctts") cttsAt = a.offset;
        if (a.path == "moov/trak/edts/elst" && !elstAt) elstAt = a.offset;
        if (a.path == "moov/trak/mdia/minf/stbl" && !stblAt) stblAt = a.offset;
    }
    ASSERT_TRUE(cttsAt && elstAt && stblAt);
    constexpr SInt32 kShift = 1024;
    // The entry count follows the 12-byte header. Entries start at 16 and take 8 bytes each: a
    // sample count, then the offset that is changed here.
    const UInt32 count = LoadBE32(&moov[cttsAt + 12]);
    // Version 1 of 'ctts' declares its offsets signed. That is needed because some become
    // negative: an offset of 1024 goes to 0, one of 0 goes to -1024.
    moov[cttsAt + 8] = 1;
    for (UInt32 i = 0; i < count; ++i) {
        uint8_t* e = &moov[cttsAt + 16 + 8 * i + 4];
        StoreBES32(e, LoadBES32(e) - kShift);
    }
    // Byte 20 is the media time of the first edit in a version-0 list (12 header, 4 count, 4
    // duration). A sample is shown at its decode time plus its offset minus this value, so
    // lowering both by 1024 leaves the result unchanged. Without this step every picture would
    // move by a frame.
    StoreBES32(&moov[elstAt + 20], LoadBES32(&moov[elstAt + 20]) - kShift);
    // Five 32-bit values, the first being the shift that has to be added to the offsets to undo
    // the lowering. With its header the atom takes 12 + 20 = 32 bytes.
    const Bytes cslg = MakeFullAtom("cslg", 0, 0, CatBytes({BE32Bytes(kShift), BE32Bytes(uint32_t(-kShift)),
                                                            BE32Bytes(0), BE32Bytes(0), BE32Bytes(0)}));
    // Insert the 'cslg' at the end of the first 'stbl' and grow its containers.
    const size_t stblEnd = stblAt + LoadBE32(&moov[stblAt]);
    // Inserting comes after the in-place edits because it moves everything behind this point. The
    // containers' size fields lie before it, so their listed offsets still hold.
    moov.insert(moov.begin() + stblEnd, cslg.begin(), cslg.end());
    // An atom encloses the 'stbl' if its old range covers the 'stbl' from start to end. That keeps
    // out the atoms of other tracks, which have the same paths but other ranges. The five levels
    // each grow by 32 bytes; leaving one out would put a child past its container.
    for (const TreeAtom& a : atoms)
        if (a.offset <= stblAt && a.offset + a.bytes.size() >= stblEnd &&
            (a.path == "moov" || a.path == "moov/trak" || a.path == "moov/trak/mdia" ||
             a.path == "moov/trak/mdia/minf" || a.path == "moov/trak/mdia/minf/stbl"))
            StoreBE32(&moov[a.offset], LoadBE32(&moov[a.offset]) + uint32_t(cslg.size()));
    const Bytes out = TranslatedOrFail(moov, true);
    ScopedTempDir dir;
    const std::string path = dir.Join("shifted.mp4");
    ASSERT_TRUE(WriteBinaryFile(path, WithMoovReplaced(file, out)));
    // The expected report is that of the untouched source, as the altered movie atom describes the
    // same presentation in another way.
    EXPECT_EQ(ProbeReport(path), ProbeReport(Fixture("av.mov")));
    // The shift has been added into the offsets and the edit, so a 'cslg' left behind would
    // describe a shift that is no longer there.
    EXPECT_EQ(AtomsAt(out, "moov/trak/mdia/minf/stbl/cslg").size(), 0u);
}

// ---- The rules, over small trees ----------------------------------------------------------

Bytes MovieHeader() { return MakeFullAtom("mvhd", 0, 0, Bytes(100, 0)); }
// Offsets here are within the body, 12 less than in the finished atom: the track ID at 8 is byte
// 20 of the 'tkhd', the width at 72 is byte 84 and the height at 76 is byte 88. The default flags
// set all four bits, so that a test can see which ones a translation drops or keeps.
Bytes TrackHeader(uint32_t flags = 0xF, uint32_t id = 1, uint32_t width = 0, uint32_t height = 0) {
    Bytes body(84, 0);
    StoreBE32(&body[8], id);
    StoreBE32(&body[72], width);
    StoreBE32(&body[76], height);
    return MakeFullAtom("tkhd", 0, flags, body);
}
// A version-0 header of 32 bytes. `language` is stored as given: classic codes for movie trees,
// packed letters for MPEG-4 ones.
Bytes MediaHeader(uint32_t scale, uint32_t duration, uint16_t language) {
    return MakeFullAtom("mdhd", 0, 0, CatBytes({BE32Bytes(0), BE32Bytes(0), BE32Bytes(scale), BE32Bytes(duration),
                                                BE16Bytes(language), BE16Bytes(0)}));
}
// Builds both forms of the handler atom. The movie form has a component type and a name led by its
// length byte; the MPEG-4 form has a zero there (a null `component`) and a name ended by a zero
// byte. Both take the same space, so "Name" costs 5 bytes either way. `LoadBE32` reads four
// characters, so the type strings must have at least four.
Bytes Handler(const char* component, const char* subtype, const std::string& name, bool lengthPrefixed) {
    Bytes body = CatBytes({BE32Bytes(component ? LoadBE32(component) : 0), BE32Bytes(LoadBE32(subtype)), BE32Bytes(0),
                           BE32Bytes(0), BE32Bytes(0)});
    if (lengthPrefixed) body.push_back(uint8_t(name.size()));
    body.insert(body.end(), name.begin(), name.end());
    if (!lengthPrefixed) body.push_back(0);
    return MakeFullAtom("hdlr", 0, 0, body);
}
Bytes Stbl(std::initializer_list<Bytes> children) { return MakeAtom("stbl", CatBytes(children)); }
// A track in movie form with one second of media (600 units at scale 600). `extra` goes between
// the track header and the media, so an 'edts' passed there comes before the 'stbl', and the
// handler comes before 'minf', so the media type is known when its children are met.
Bytes Track(const Bytes& tkhd, const char* subtype, const Bytes& minfChildren, const Bytes& extra = {},
            uint16_t language = 0) {
    return MakeAtom("trak",
                    CatBytes({tkhd, extra,
                              MakeAtom("mdia", CatBytes({MediaHeader(600, 600, language),
                                                         Handler("mhlr", subtype, "Handler", true),
                                                         MakeAtom("minf", minfChildren)}))}));
}
Bytes Moov(std::initializer_list<Bytes> children) { return MakeAtom("moov", CatBytes(children)); }

TEST_F(AtomTranslators, WalkerChecks) {
    const Bytes track = Track(TrackHeader(), "vide", Stbl({}));
    const Bytes udta = MakeAtom("udta", MakeAtom("name", {'a', 'b', 'c', 'd', 'e'}));
    struct Case {
        const char* what;
        Bytes input;
        bool toMP4;
        VYStatus want;
    };
    // Byte 8 is the size of the first child, the 112-byte 'mvhd'. At 113 it still fits, but the
    // next header is then read one byte late: the 'trak' size bytes 00 00 00 C8 followed by 't'
    // are read as 00 00 C8 74, or 51316, far beyond the 320-byte 'moov'.
    Bytes tooLong = Moov({MovieHeader(), track});
    StoreBE32(&tooLong[8], LoadBE32(&tooLong[8]) + 1);
    Bytes tooShort = Moov({MovieHeader(), track});
    // A header alone takes 8 bytes, so a size of 7 cannot be valid, and a walker that stepped by
    // it would land inside the same header.
    StoreBE32(&tooShort[8], 7);
    const Case cases[] = {
        {"no moov", MakeAtom("free", {}), true, kErrBadPublicMovieAtom},
        {"no moov", MakeAtom("free", {}), false, kErrBadPublicMovieAtom},
        {"no mvhd", Moov({track}), true, kErrBadPublicMovieAtom},
        {"no trak", Moov({MovieHeader()}), false, kErrBadPublicMovieAtom},
        {"no tkhd", Moov({MovieHeader(), MakeAtom("trak", {})}), true, kErrBadPublicMovieAtom},
        {"two udta", Moov({MovieHeader(), track, udta, udta}), true, kErrBadPublicMovieAtom},
        {"two udta", Moov({MovieHeader(), track, udta, udta}), false, kErrBadPublicMovieAtom},
        {"two moov", CatBytes({Moov({MovieHeader(), track}), Moov({MovieHeader(), track})}), true,
         kErrBadPublicMovieAtom},
        {"child past its container", tooLong, true, kErrBadPublicMovieAtom},
        {"child past its container", tooLong, false, kErrBadPublicMovieAtom},
        {"child below 8 bytes", tooShort, false, kErrBadPublicMovieAtom},
        {"header cut", CatBytes({Moov({MovieHeader(), track}), Bytes{0, 0, 0}}), true, kErrBadPublicMovieAtom},
        {"empty", Bytes{}, true, kErrParam},
        {"empty", Bytes{}, false, kErrParam},
        {"moov beside others", CatBytes({MakeAtom("ftyp", {1, 2, 3, 4}), Moov({MovieHeader(), track}),
                                         MakeAtom("mdat", {9})}),
         true, kErrNone},
    };
    // On success the result must be a single 'moov' whose size is the whole handle, even when
    // other atoms stood before and after it. On failure the input must come back unchanged, so a
    // caller can still use its handle.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + (c.toMP4 ? " to MPEG-4" : " to movie"));
        Bytes out;
        EXPECT_EQ(Translate(c.input, c.toMP4, &out), c.want);
        if (c.want == kErrNone) {
            ASSERT_GE(out.size(), 8u);
            EXPECT_EQ(LoadBE32(&out[4]), FourCC("moov"));
            EXPECT_EQ(LoadBE32(&out[0]), out.size()) << "only the 'moov' is kept";
        } else {
            EXPECT_EQ(out, c.input) << "the handle is left as it was";
        }
    }
}

TEST_F(AtomTranslators, ForwardLeafRules) {
    Bytes out;
    // Unknown children copied; 'mver', 'tapt', 'stps' and the data 'hdlr' dropped.
    const Bytes load = MakeAtom("load", {1, 2, 3, 4, 5, 6, 7, 8});
    // The media information is filled with values the MPEG-4 form must not keep: a graphics mode
    // and colours in 'vmhd', a data handler, and two alias references of which one has contents.
    const Bytes minf = CatBytes({MakeFullAtom("vmhd", 0, 1, {0, 0x40, 0x80, 0, 0x80, 0, 0x80, 0}),
                                 Handler("dhlr", "alis", "Alias", true),
                                 MakeAtom("dinf", MakeFullAtom("dref", 0, 0, CatBytes({BE32Bytes(2),
                                                                  MakeFullAtom("alis", 0, 1, {}),
                                                                  MakeFullAtom("alis", 0, 0, {1, 2, 3})}))),
                                 Stbl({MakeFullAtom("stps", 0, 0, BE32Bytes(0)),
                                       MakeFullAtom("sdtp", 0, 0, {0x00, 0x40, 0x40, 0x00})})});
    ASSERT_EQ(Translate(Moov({MovieHeader(), MakeAtom("mver", {0, 0, 0, 0}),
                              Track(TrackHeader(0xF), "vide", minf, CatBytes({load, MakeAtom("tapt", {})}), 0)}),
                        true, &out),
              kErrNone);
    EXPECT_EQ(AtomsAt(out, "moov/trak/load"), std::vector<Bytes>{load});
    // This 'sdtp' goes because only the low six bits of an entry count: 0x40 masked with 0x3F is
    // 0, so none of its four samples states a dependency and the table says nothing.
    for (const char* gone : {"moov/mver", "moov/trak/tapt", "moov/trak/mdia/minf/hdlr",
                             "moov/trak/mdia/minf/stbl/stps", "moov/trak/mdia/minf/stbl/sdtp"})
        EXPECT_TRUE(AtomsAt(out, gone).empty()) << gone;
    // Flags 0xF become 1: only the enabled bit passes.
    EXPECT_EQ(LoadBE32(&AtomsAt(out, "moov/trak/tkhd")[0][8]), 1u);
    EXPECT_EQ(AtomsAt(out, "moov/trak/mdia/minf/vmhd")[0], MakeFullAtom("vmhd", 0, 1, Bytes(8, 0)));
    const Bytes dref = AtomsAt(out, "moov/trak/mdia/minf/dinf/dref")[0];
    // The two aliases become one 'url ' entry with flag 1, which means that the media is in the
    // same file as the movie atom.
    EXPECT_EQ(dref, MakeFullAtom("dref", 0, 0, CatBytes({BE32Bytes(1), MakeFullAtom("url ", 0, 1, {})})));
    // "eng" packed: e is 5, n is 14, g is 7, so 5 * 1024 + 14 * 32 + 7 = 0x15C7. The source held
    // classic code 0.
    EXPECT_EQ(LanguageOf(AtomsAt(out, "moov/trak/mdia/mdhd")[0]), 0x15C7) << "English";
    const Bytes hdlr = AtomsAt(out, "moov/trak/mdia/hdlr")[0];
    // The component type is now zero, and the length byte before the name has become a zero byte
    // after it.
    EXPECT_EQ(hdlr, Handler(nullptr, "vide", "Handler", false));

    // 'gmhd' by media type; an 'sdtp' with a dependency kept, masked to its low six bits.
    struct GmhdCase {
        const char* type;
        const char* want;
        size_t size;
    };
    // A text track keeps its 'gmhd' with the child in it (8 + 8 = 16 bytes), while timecode and
    // hint tracks get the header box of their MPEG-4 media type in its place, without the child.
    for (const GmhdCase& g : {GmhdCase{"text", "gmhd", 16}, GmhdCase{"tmcd", "nmhd", 12}, GmhdCase{"hint", "hmhd", 28}}) {
        SCOPED_TRACE(g.type);
        const Bytes gmhd = MakeAtom("gmhd", MakeAtom("junk", {}));
        ASSERT_EQ(Translate(Moov({MovieHeader(), Track(TrackHeader(), g.type,
                                                       CatBytes({gmhd, Stbl({MakeFullAtom("sdtp", 0, 0, {0xC4, 0x10})})}))}),
                            true, &out),
                  kErrNone);
        const auto got = AtomsAt(out, std::string("moov/trak/mdia/minf/") + g.want);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].size(), g.size);
        if (std::string(g.want) != "gmhd") {
            // The replacement header is all zero after its size and type, so nothing of the 'gmhd'
            // contents may leak into it.
            EXPECT_EQ(got[0], MakeAtom(g.want, Bytes(g.size - 8, 0)));
        }
        // Both bytes pass through the mask: 0xC4 & 0x3F is 0x04, and 0x10 is unchanged. One
        // non-zero result is enough to keep the whole table.
        EXPECT_EQ(AtomsAt(out, "moov/trak/mdia/minf/stbl/sdtp")[0], MakeFullAtom("sdtp", 0, 0, {0x04, 0x10}));
    }
    // 'iods' without a sound track: audio level 0xFF; with no video either: visual 0xFF.
    ASSERT_EQ(Translate(Moov({MovieHeader(), Track(TrackHeader(), "vide", Stbl({}))}), true, &out, nullptr, 0, true, 0),
              kErrNone);
    // Only a video track and visual selector 0: the audio level says "none" with 0xFF, and the
    // visual level differs from the one that selector 1 gives for ffmpeg's movie.
    Bytes iods = AtomsAt(out, "moov/iods")[0];
    EXPECT_EQ(iods[18], 0xFF);
    EXPECT_EQ(iods[19], 0x01);
    EXPECT_EQ(LoadBE32(&iods[0]), 33u);
    ASSERT_EQ(Translate(Moov({MovieHeader(), Track(TrackHeader(), "soun", Stbl({}))}), true, &out, nullptr, 0, true, 2),
              kErrNone);
    iods = AtomsAt(out, "moov/iods")[0];
    EXPECT_EQ(iods[18], 0x0F);
    // Selector 2 has no effect here because there is no video track to describe.
    EXPECT_EQ(iods[19], 0xFF);
    ASSERT_EQ(Translate(Moov({MovieHeader(), Track(TrackHeader(), "soun", Stbl({}))}), true, &out, nullptr, 0, false),
              kErrNone);
    EXPECT_TRUE(AtomsAt(out, "moov/iods").empty());
    // A media 'hdlr' with no room for its name's length byte stays as it is.
    const Bytes shortHdlr = MakeFullAtom("hdlr", 0, 0, CatBytes({BE32Bytes(FourCC("mhlr")), BE32Bytes(FourCC("vide")),
                                                                BE32Bytes(1), BE32Bytes(2), BE32Bytes(3)}));
    ASSERT_EQ(Translate(Moov({MovieHeader(), MakeAtom("trak", CatBytes({TrackHeader(), MakeAtom("mdia", shortHdlr)}))}),
                        true, &out),
              kErrNone);
    EXPECT_EQ(AtomsAt(out, "moov/trak/mdia/hdlr")[0], shortHdlr);
    // A name whose length byte claims more than the box holds moves only what is there.
    Bytes longName = Handler("mhlr", "vide", "ab", true);
    // The length byte claims 200 characters where two are present. The move has to be limited by
    // the atom's end: 'a' and 'b' shift down by one, a zero takes the last byte and the size stays
    // the same.
    longName[32] = 200;
    ASSERT_EQ(Translate(Moov({MovieHeader(), MakeAtom("trak", CatBytes({TrackHeader(), MakeAtom("mdia", longName)}))}),
                        true, &out),
              kErrNone);
    const Bytes moved = AtomsAt(out, "moov/trak/mdia/hdlr")[0];
    EXPECT_EQ(moved.size(), longName.size());
    EXPECT_EQ(moved[32], 'a');
    EXPECT_EQ(moved.back(), 0);
}

// 'cslg' folded into 'ctts' and 'elst' (also when it follows 'ctts'); an empty edit stays empty;
// a version-1 'cslg' is consumed whole; a shift beyond 32 bits is refused.
TEST_F(AtomTranslators, CompositionShiftRules) {
    // The -2 sits in a version-0 table, whose offsets are formally unsigned, so the translator
    // must read it as signed. With a shift of 2 the offsets -2 and 5 become 0 and 7.
    const Bytes ctts = MakeFullAtom("ctts", 0, 0, CatBytes({BE32Bytes(2), BE32Bytes(3), BE32Bytes(uint32_t(-2)),
                                                            BE32Bytes(1), BE32Bytes(5)}));
    // A media time of -1 marks an empty edit and is no time at all. Adding 2 to it would give 1
    // and turn the gap into media, so only the second edit changes, from 0 to 2.
    const Bytes elst = MakeFullAtom("elst", 0, 0, CatBytes({BE32Bytes(2), BE32Bytes(100), BE32Bytes(uint32_t(-1)),
                                                            BE32Bytes(0x10000), BE32Bytes(500), BE32Bytes(0),
                                                            BE32Bytes(0x10000)}));
    const Bytes cslg0 = MakeFullAtom("cslg", 0, 0, CatBytes({BE32Bytes(2), Bytes(16, 0)}));
    // Version 1 stores its five values in 64 bits, so the body is 40 bytes and not 20. A reader
    // that took the version-0 length would look for the next atom in the middle of this one.
    const Bytes cslg1 = MakeFullAtom("cslg", 1, 0, CatBytes({BE64Bytes(2), Bytes(32, 0)}));
    // The low 32 bits of 2^33 are all zero, so cutting the value to 32 bits would pass for a shift
    // of zero.
    const Bytes cslgHuge = MakeFullAtom("cslg", 1, 0, CatBytes({BE64Bytes(1ull << 33), Bytes(32, 0)}));
    struct Case {
        const char* what;
        Bytes stbl;
        VYStatus want;
    };
    const Case cases[] = {
        {"cslg after ctts", Stbl({ctts, cslg0}), kErrNone},
        {"cslg before ctts", Stbl({cslg0, ctts}), kErrNone},
        {"version 1, then a known atom", Stbl({cslg1, ctts}), kErrNone},
        {"shift beyond 32 bits", Stbl({cslgHuge, ctts}), kErrBadPublicMovieAtom},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes out;
        // The edit list lies before the sample table in the tree, so the shift is learned only
        // after the 'elst' has been passed; the translator has to apply it to an atom already met.
        ASSERT_EQ(Translate(Moov({MovieHeader(), Track(TrackHeader(), "vide", c.stbl, MakeAtom("edts", elst))}), true,
                            &out),
                  c.want);
        if (c.want) continue;
        EXPECT_EQ(AtomsAt(out, "moov/trak/mdia/minf/stbl/ctts")[0],
                  MakeFullAtom("ctts", 0, 0, CatBytes({BE32Bytes(2), BE32Bytes(3), BE32Bytes(0), BE32Bytes(1),
                                                       BE32Bytes(7)})));
        EXPECT_EQ(AtomsAt(out, "moov/trak/edts/elst")[0],
                  MakeFullAtom("elst", 0, 0, CatBytes({BE32Bytes(2), BE32Bytes(100), BE32Bytes(uint32_t(-1)),
                                                       BE32Bytes(0x10000), BE32Bytes(500), BE32Bytes(2),
                                                       BE32Bytes(0x10000)})));
        EXPECT_TRUE(AtomsAt(out, "moov/trak/mdia/minf/stbl/cslg").empty());
    }
    // Counts beyond their atoms are refused, not read past.
    Bytes badCtts = ctts;
    // Three entries are claimed where two are present. The 'cslg' is there so that the offsets
    // have to be changed and the count is used.
    StoreBE32(&badCtts[12], 3);
    Bytes out;
    EXPECT_EQ(Translate(Moov({MovieHeader(), Track(TrackHeader(), "vide", Stbl({badCtts, cslg0}))}), true, &out),
              kErrBadPublicMovieAtom);
    Bytes badElst = elst;
    // At 12 bytes an entry this count needs more than 2^32 bytes, so a bounds check made in 32-bit
    // arithmetic could wrap and let it through.
    StoreBE32(&badElst[12], 0x7FFFFFFF);
    EXPECT_EQ(Translate(Moov({MovieHeader(), Track(TrackHeader(), "vide", Stbl({cslg0}), MakeAtom("edts", badElst))}),
                        true, &out),
              kErrBadPublicMovieAtom);
}

// One item of a movie notice: a 16-bit length, a 16-bit language, then the text with no
// terminator. Several items can follow each other in one atom, one for each language. The length
// field limits the text to 65535 bytes.
Bytes CopyrightItem(uint16_t language, const std::string& text) {
    Bytes b = CatBytes({BE16Bytes(uint16_t(text.size())), BE16Bytes(language)});
    b.insert(b.end(), text.begin(), text.end());
    return b;
}
// The type of the movie form's notice atom, again split so that the escape ends after A9.
const char kCpy[] = "\xA9" "cpy";

TEST_F(AtomTranslators, UserDataAndCopyright) {
    const Bytes track = Track(TrackHeader(), "vide", Stbl({}));
    const Bytes name = MakeAtom("name", {'x'});
    struct Case {
        const char* what;
        Bytes udta;
        VYStatus want;
        std::vector<Bytes> children;  // of the MPEG-4 'udta'; none: no 'udta'
    };
    // Builds the expected MPEG-4 notice. Unlike the movie form it holds a single language, packed,
    // and UTF-8 text ended by a zero, so a movie atom with two items must become two of these
    // boxes.
    auto cprt = [](uint16_t language, const std::string& utf8) {
        Bytes body = CatBytes({BE16Bytes(language)});
        body.insert(body.end(), utf8.begin(), utf8.end());
        body.push_back(0);
        return MakeFullAtom("cprt", 0, 0, body);
    };
    // The item's length is the first field after the 8-byte atom header. Its text has 3 bytes, so
    // a length of 4 runs past the atom.
    Bytes cut = MakeAtom(kCpy, CopyrightItem(0, "abc"));
    StoreBE16(&cut[8], 4);  // one byte more than the item holds
    // The language decides how the text is read. Under classic codes it is in a Macintosh
    // encoding, so 8E becomes the two UTF-8 bytes C3 A9; under a packed code such as 0x1A41
    // ("fra") it is UTF-8 already and must pass unchanged.
    const Case cases[] = {
        {"only a terminator", MakeAtom("udta", BE32Bytes(0)), kErrNone, {}},
        {"terminator dropped", MakeAtom("udta", CatBytes({name, BE32Bytes(0)})), kErrNone, {name}},
        {"English and French", MakeAtom("udta", MakeAtom(kCpy, CatBytes({CopyrightItem(0, "Caf\x8E"),
                                                                          CopyrightItem(1, "Droits")}))),
         kErrNone, {cprt(0x15C7, "Caf\xC3\xA9"), cprt(0x1A41, "Droits")}},
        {"second notice dropped", MakeAtom("udta", CatBytes({MakeAtom(kCpy, CopyrightItem(0, "a")), name,
                                                             MakeAtom(kCpy, CopyrightItem(1, "b"))})),
         kErrNone, {cprt(0x15C7, "a"), name}},
        {"empty item skipped, unspecified language", MakeAtom("udta", MakeAtom(kCpy, CatBytes({CopyrightItem(3, ""),
                                                                                                CopyrightItem(0x7FFF, "u")}))),
         kErrNone, {cprt(0x55C4, "u")}},
        {"packed language, UTF-8 text", MakeAtom("udta", MakeAtom(kCpy, CopyrightItem(0x1A41, "\xC3\xA9t\xC3\xA9"))),
         kErrNone, {cprt(0x1A41, "\xC3\xA9t\xC3\xA9")}},
        {"item past its atom", MakeAtom("udta", cut), kErrBadPublicMovieAtom, {}},
        {"child past the user data", CatBytes({BE32Bytes(20), Bytes{'u', 'd', 't', 'a'}, BE32Bytes(40),
                                               Bytes{'n', 'a', 'm', 'e', 1, 2, 3, 4}}),
         kErrBadPublicMovieAtom, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes out;
        ASSERT_EQ(Translate(Moov({MovieHeader(), track, c.udta}), true, &out), c.want);
        if (c.want) continue;
        const auto udta = AtomsAt(out, "moov/udta");
        // User data left with no children is dropped altogether; an empty 'udta' would fail here.
        if (c.children.empty()) {
            EXPECT_TRUE(udta.empty());
            continue;
        }
        ASSERT_EQ(udta.size(), 1u);
        // Comparing the whole atom also fixes the order: the new boxes stand where the first
        // notice stood, and other children keep their places around them.
        EXPECT_EQ(udta[0], MakeAtom("udta", [&] {
                      Bytes all;
                      for (const Bytes& b : c.children) all.insert(all.end(), b.begin(), b.end());
                      return all;
                  }()));
    }
}

// Sample descriptions: a video entry that is not H.264 keeps its fixed part, its colour table
// (count + 1 entries) and its whole extension atoms, with the encoder's fields cleared; an entry
// size of 0 or past the 'stsd' is refused (it would walk for ever or read past).
TEST_F(AtomTranslators, ForwardVideoEntries) {
    // Builds a video entry whose encoder fields are filled with visible values: 16 bytes from
    // offset 16 (version, vendor and qualities) and the length-prefixed name at 50. The colour
    // table ID at 84 decides what follows the fixed part: 0 means a colour table, -1 means that
    // the extension atoms start at once.
    auto entry = [](int16_t clutID, const Bytes& tail) {
        Bytes e(86, 0);
        StoreBE32(&e[4], FourCC("rle "));
        StoreBE16(&e[14], 1);
        std::memset(&e[16], 0x55, 16);
        StoreBE16(&e[32], 64);
        StoreBE16(&e[34], 48);
        e[50] = 3;
        std::memcpy(&e[51], "RLE", 3);
        StoreBES16(&e[84], clutID);
        e.insert(e.end(), tail.begin(), tail.end());
        StoreBE32(&e[0], uint32_t(e.size()));
        return e;
    };
    // Derives the expected entry from the input: cut to `keep` bytes, the size set to match, and
    // the two encoder ranges cleared. Everything else, such as the dimensions and the colour table
    // ID, must be unchanged.
    auto expected = [](Bytes e, size_t keep) {
        e.resize(keep);
        StoreBE32(&e[0], uint32_t(keep));
        std::memset(&e[16], 0, 16);
        std::memset(&e[50], 0, 32);
        return e;
    };
    const Bytes fiel = MakeAtom("fiel", {1, 0});
    // Seed, flags and count take 8 bytes, and each entry 8 more. The count field holds the last
    // index, so 1 means two entries and the table is 24 bytes. Read as a plain count it would end
    // 8 bytes early, and colour values would be taken for an atom header.
    const Bytes ctab = CatBytes({BE32Bytes(0), BE16Bytes(0), BE16Bytes(1), Bytes(16, 7)});  // two entries
    struct Case {
        const char* what;
        Bytes entry;
        VYStatus want;
        size_t kept;
    };
    // `kept` is the length that must remain. With the colour table it is 86 + 24 + 10 = 120 bytes;
    // a closing zero word or an atom that claims 40 bytes where 8 are left is cut off, while a
    // colour table that does not fit refuses the whole translation.
    const Case cases[] = {
        {"extension atoms", entry(-1, CatBytes({fiel, BE32Bytes(0)})), kErrNone, 86 + fiel.size()},
        {"colour table of count + 1 entries", entry(0, CatBytes({ctab, fiel})), kErrNone, 86 + ctab.size() + fiel.size()},
        {"colour table past the entry", entry(0, Bytes(ctab.begin(), ctab.end() - 4)), kErrBadPublicMovieAtom, 0},
        {"cut atom dropped", entry(-1, CatBytes({fiel, BE32Bytes(40), Bytes{'c', 'o', 'l', 'r'}})), kErrNone,
         86 + fiel.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes stsd = MakeFullAtom("stsd", 0, 0, CatBytes({BE32Bytes(1), c.entry}));
        Bytes out;
        ASSERT_EQ(Translate(Moov({MovieHeader(), Track(TrackHeader(), "vide", Stbl({stsd}))}), true, &out), c.want);
        if (c.want) continue;
        EXPECT_EQ(AtomsAt(out, "moov/trak/mdia/minf/stbl/stsd/rle "), std::vector<Bytes>{expected(c.entry, c.kept)});
    }
    // 0 would never advance, 7 is less than an entry's own header, and 1000 lies past the end of
    // the 'stsd'. Video and sound tracks are tried in both directions, as each combination has to
    // check the size before it steps.
    for (uint32_t badSize : {0u, 7u, 1000u}) {
        SCOPED_TRACE(badSize);
        Bytes e = entry(-1, {});
        StoreBE32(&e[0], badSize);
        for (const char* type : {"vide", "soun"}) {
            // The table claims two entries, so the walker has a reason to step on from the first
            // by its bad size.
            const Bytes stsd = MakeFullAtom("stsd", 0, 0, CatBytes({BE32Bytes(2), e}));
            Bytes out;
            EXPECT_EQ(Translate(Moov({MovieHeader(), Track(TrackHeader(), type, Stbl({stsd}))}), true, &out),
                      kErrBadPublicMovieAtom);
            EXPECT_EQ(Translate(Moov({MovieHeader(), Track(TrackHeader(), type, Stbl({stsd}))}), false, &out),
                      kErrBadPublicMovieAtom);
        }
    }
}

// ---- MPEG-4 to movie rules ----------------------------------------------------------------

Bytes Mp4Track(const Bytes& tkhd, const char* subtype, const Bytes& minfChildren, bool minfFirst = false,
               uint32_t mediaScale = 600, uint32_t mediaDuration = 600) {
    // The MPEG-4 form differs from `Track` in three ways: the language is packed ("eng"), the
    // handler has no component type, and its name ends in a zero byte.
    const Bytes mdhd = MediaHeader(mediaScale, mediaDuration, 0x15C7);
    const Bytes hdlr = Handler(nullptr, subtype, "Name", false);
    const Bytes minf = MakeAtom("minf", minfChildren);
    // With `minfFirst` the handler comes last, so the media type is not yet known when the media
    // information is reached. Several rules depend on that type, which is why the order is worth a
    // test.
    return MakeAtom("trak", CatBytes({tkhd, MakeAtom("mdia", minfFirst ? CatBytes({mdhd, minf, hdlr})
                                                                       : CatBytes({mdhd, hdlr, minf}))}));
}
// The scale at body offset 8 is the unit of the track headers' durations, which the cases with an
// empty duration need.
Bytes Mp4MovieHeader(uint32_t scale) {
    Bytes body(100, 0);
    StoreBE32(&body[8], scale);
    return MakeFullAtom("mvhd", 0, 0, body);
}

TEST_F(AtomTranslators, ReverseRules) {
    Bytes out;
    // Sample numbers count from one in both formats, so a 0 in the list shows that its writer
    // counted from zero, and then all entries have to move up by one: 0, 30, 60 become 1, 31, 61.
    const Bytes stss = MakeFullAtom("stss", 0, 0, CatBytes({BE32Bytes(3), BE32Bytes(0), BE32Bytes(30), BE32Bytes(60)}));
    const Bytes ctts = MakeFullAtom("ctts", 0, 0, CatBytes({BE32Bytes(1), BE32Bytes(1), BE32Bytes(2)}));
    // 'minf' before 'hdlr': after it and translated; 'stss' counted from one; 'vmhd' flag 1.
    ASSERT_EQ(Translate(Moov({Mp4MovieHeader(600),
                              Mp4Track(TrackHeader(0), "vide",
                                       CatBytes({MakeFullAtom("vmhd", 0, 0, Bytes(8, 0)),
                                                 Handler(nullptr, "url ", "DataHandler", false), Stbl({stss, ctts})}),
                                       true)}),
                        false, &out),
              kErrNone);
    const auto atoms = ListAtoms(out);
    std::vector<std::string> mdia;
    // "moov/trak/mdia/" is 15 characters long, so a path with no further slash after that is a
    // direct child. The listing is in file order, which is what the comparison checks.
    for (const TreeAtom& a : atoms)
        if (a.path.rfind("moov/trak/mdia/", 0) == 0 && a.path.find('/', 15) == std::string::npos) mdia.push_back(a.path);
    EXPECT_EQ(mdia, (std::vector<std::string>{"moov/trak/mdia/mdhd", "moov/trak/mdia/hdlr", "moov/trak/mdia/minf"}));
    EXPECT_EQ(AtomsAt(out, "moov/trak/mdia/minf/stbl/stss")[0],
              MakeFullAtom("stss", 0, 0, CatBytes({BE32Bytes(3), BE32Bytes(1), BE32Bytes(31), BE32Bytes(61)})));
    EXPECT_EQ(AtomsAt(out, "moov/trak/mdia/minf/stbl/ctts").size(), 1u) << "video keeps its offsets";
    // Byte 11 is the lowest byte of the flags. The source had 0 there.
    EXPECT_EQ(AtomsAt(out, "moov/trak/mdia/minf/vmhd")[0][11], 1);
    EXPECT_EQ(AtomsAt(out, "moov/trak/mdia/hdlr")[0], Handler("mhlr", "vide", "Name", true));
    EXPECT_EQ(AtomsAt(out, "moov/trak/mdia/minf/hdlr")[0], Handler("dhlr", "url ", "DataHandler", true));
    // Flags 0 become 0xE: the three bits for use in the movie, its preview and its poster are
    // added, while the enabled bit stays as it was, off.
    EXPECT_EQ(LoadBE32(&AtomsAt(out, "moov/trak/tkhd")[0][8]), 0xEu);
    EXPECT_EQ(LanguageOf(AtomsAt(out, "moov/trak/mdia/mdhd")[0]), 0) << "English";

    // An audio track's 'ctts' goes; a timecode track is hidden; 'hmhd' and 'nmhd' become 'gmhd'.
    ASSERT_EQ(Translate(Moov({Mp4MovieHeader(600), Mp4Track(TrackHeader(1), "soun", Stbl({ctts})),
                              Mp4Track(TrackHeader(1, 2), "tmcd", MakeFullAtom("nmhd", 0, 0, {})),
                              Mp4Track(TrackHeader(1, 3), "hint", MakeFullAtom("hmhd", 0, 0, Bytes(16, 0))),
                              Mp4Track(TrackHeader(1, 4), "text", MakeFullAtom("nmhd", 0, 0, {})),
                              Mp4Track(TrackHeader(1, 5), "sbtl", MakeFullAtom("nmhd", 0, 0, {}))}),
                        false, &out),
              kErrNone);
    EXPECT_TRUE(AtomsAt(out, "moov/trak/mdia/minf/stbl/ctts").empty());
    EXPECT_EQ(AtomsAt(out, "moov/truk").size(), 1u);
    // The hidden track keeps its 'nmhd', whereas the visible text and subtitle tracks have theirs
    // replaced.
    EXPECT_EQ(AtomsAt(out, "moov/truk/mdia/minf/nmhd").size(), 1u);
    const auto gmin = AtomsAt(out, "moov/trak/mdia/minf/gmhd/gmin");
    // Three visible tracks get the generic header, in track order: hint, text, subtitle. The order
    // matters for the comparison below.
    ASSERT_EQ(gmin.size(), 3u);
    const Bytes gmin40 = MakeFullAtom("gmin", 0, 0, CatBytes({BE16Bytes(0x40), BE16Bytes(0x8000), BE16Bytes(0x8000),
                                                              BE16Bytes(0x8000), BE16Bytes(0), BE16Bytes(0)}));
    Bytes gmin102 = gmin40;
    // Byte 12 is the graphics mode, the first field after the header. Only the subtitle track, the
    // last of the three, has 0x0102; the others keep 0x40.
    StoreBE16(&gmin102[12], 0x0102);
    EXPECT_EQ(gmin, (std::vector<Bytes>{gmin40, gmin40, gmin102}));
    const auto text = AtomsAt(out, "moov/trak/mdia/minf/gmhd/text");
    // Only the text track's header gets this child; the hint and subtitle tracks have none.
    ASSERT_EQ(text.size(), 1u);
    EXPECT_EQ(text[0].size(), 44u);
    // The atom holds nine 32-bit values after its 8-byte header, a matrix, and the last one at 40
    // is 1.0 in 2.30 fixed point. Left at zero, the matrix could not be used.
    EXPECT_EQ(LoadBE32(&text[0][40]), 0x40000000u);

    // Systems streams with no duration: 1 in the coarser scale, one of its units in the finer.
    struct DurationCase {
        uint32_t movieScale, mediaScale;
        uint32_t trackDuration, mediaDuration;
    };
    // One unit of the coarser scale, expressed in the finer: with a movie scale of 600 and a media
    // scale of 1000 the track lasts 1, and 1000 / 600 = 1.67 gives 2 in the media. The second case
    // is the mirror image. A movie scale of 0 must not be divided by, and both become 1.
    for (const DurationCase& d : {DurationCase{600, 1000, 1, 2}, DurationCase{1000, 600, 2, 1},
                                  DurationCase{600, 600, 1, 1}, DurationCase{0, 1000, 1, 1}}) {
        SCOPED_TRACE(d.movieScale);
        ASSERT_EQ(Translate(Moov({Mp4MovieHeader(d.movieScale),
                                  Mp4Track(TrackHeader(1), "odsm", Stbl({}), false, d.mediaScale, 0)}),
                            false, &out),
                  kErrNone);
        // The track header's duration counts in the movie's scale and the media header's in the
        // media's own, so the two numbers can differ for the same length of time.
        EXPECT_EQ(LoadBE32(&AtomsAt(out, "moov/trak/tkhd")[0][28]), d.trackDuration);
        EXPECT_EQ(LoadBE32(&AtomsAt(out, "moov/trak/mdia/mdhd")[0][24]), d.mediaDuration);
    }
    // A zero-based 'stss' whose count passes its atom.
    Bytes badStss = stss;
    // The list holds three numbers and claims four. Its first entry is 0, so the renumbering has
    // to run and meets the bad count.
    StoreBE32(&badStss[12], 4);
    EXPECT_EQ(Translate(Moov({Mp4MovieHeader(600), Mp4Track(TrackHeader(0), "vide", Stbl({badStss}))}), false, &out),
              kErrBadPublicMovieAtom);
}

TEST_F(AtomTranslators, ReverseCopyrightReports) {
    auto cprt = [](uint32_t versionFlags, uint16_t language, const Bytes& text) {
        return MakeAtom("cprt", CatBytes({BE32Bytes(versionFlags), BE16Bytes(language), text}));
    };
    const Bytes eng = {'O', 'u', 'r', 's', 0};
    // The byte order mark FE FF tells UTF-16 from UTF-8. The text is "Caf" and E9, ended by two
    // zero bytes, since a character takes two.
    const Bytes fraUtf16 = {0xFE, 0xFF, 0, 'C', 0, 'a', 0, 'f', 0, 0xE9, 0, 0};
    // Two of the notices can be used, the first and the last. Between them stand a second English
    // one, one of an unknown version and one in "und", which has no classic code. Each of these is
    // left out with a report, and the translation still succeeds.
    const Bytes udta = MakeAtom("udta", CatBytes({cprt(0, 0x15C7, eng), MakeAtom("name", {'n'}),
                                                  cprt(0, 0x15C7, {'x', 0}), cprt(1, 0x1A41, {'y', 0}),
                                                  cprt(0, 0x55C4, {'z', 0}), cprt(0, 0x1A41, fraUtf16)}));
    Bytes out;
    // Only the address of this variable matters: the error list is kept under it. Clearing before
    // and after keeps entries from another use of the same stack address out of the test, and this
    // test's entries out of later ones.
    const int target = 0;
    VYClearMovieErrors(&target);
    ASSERT_EQ(Translate(Moov({Mp4MovieHeader(600), Mp4Track(TrackHeader(0), "vide", Stbl({})), udta}), false, &out,
                        &target),
              kErrNone);
    // The reports come in the order of the boxes in the file, one for each notice left out.
    EXPECT_EQ(VYCopyMovieErrors(&target), (std::vector<VYStatus>{kMP4CopyrightReportDuplicate,
                                                                 kMP4CopyrightReportVersion,
                                                                 kMP4CopyrightReportLanguage}));
    VYClearMovieErrors(&target);
    // The usable notices are gathered in one atom after the other children, as one item for each
    // language. The French text goes from UTF-16 to the Macintosh encoding, where E9 is 8E.
    const Bytes want = MakeAtom("udta", CatBytes({MakeAtom("name", {'n'}),
                                                  MakeAtom(kCpy, CatBytes({CopyrightItem(0, "Ours"),
                                                                           CopyrightItem(1, "Caf\x8E")}))}));
    EXPECT_EQ(AtomsAt(out, "moov/udta"), std::vector<Bytes>{want});
}

// 'mp4v' entries: edited in place from their visual headers; an interlaced layer is refused with
// its report; a 320 by 240 'tkhd' in plain integers takes the entry's size in 16.16.
TEST_F(AtomTranslators, ReverseMP4VisualEntries) {
    struct Case {
        const char* file;
        VYStatus want;
    };
    for (const Case& c : {Case{"mp4v_asp.mp4", kErrNone}, Case{"mp4v_ildct.mp4", kErrInvalidMovie}}) {
        SCOPED_TRACE(c.file);
        Bytes moov = TopLevelMoov(ReadBinaryFile(TestDataPath("/mpeg4/", c.file)));
        // Makes the track header hold 320 by 240 as plain integers. Read as 16.16 that is less
        // than a hundredth of a pixel, the case the translator has to recognise. The change keeps
        // all sizes, so the listed offsets stay right.
        for (const TreeAtom& a : ListAtoms(moov))
            if (a.path == "moov/trak/tkhd") {
                StoreBE32(&moov[a.offset + 84], 320);
                StoreBE32(&moov[a.offset + 88], 240);
            }
        const int target = 0;
        VYClearMovieErrors(&target);
        Bytes out;
        ASSERT_EQ(Translate(moov, false, &out, &target), c.want);
        const auto reports = VYCopyMovieErrors(&target);
        VYClearMovieErrors(&target);
        // A refused file must say why: the reports are copied before they are cleared, and there
        // is no result to look at.
        if (c.want) {
            EXPECT_FALSE(reports.empty());
            continue;
        }
        const Bytes tkhd = AtomsAt(out, "moov/trak/tkhd")[0];
        // 320 is 0x140 and 240 is 0xF0; in 16.16 the whole number is in the upper half, giving
        // 0x01400000 and 0x00F00000.
        EXPECT_EQ(LoadBE32(&tkhd[84]), 0x01400000u);
        EXPECT_EQ(LoadBE32(&tkhd[88]), 0x00F00000u);
        const Bytes entry = AtomsAt(out, "moov/trak/mdia/minf/stbl/stsd/mp4v")[0];
        EXPECT_EQ(LoadBE16(&entry[32]), 320);
        EXPECT_EQ(LoadBE16(&entry[34]), 240);
        EXPECT_EQ(LoadBE16(&entry[82]), 24);
        // -1 says that no colour table follows; with 0 a reader would take the extension atoms for
        // one.
        EXPECT_EQ(LoadBES16(&entry[84]), -1);
        EXPECT_EQ(LoadBE32(&entry[entry.size() - 4]), 0u) << "terminator";
        // With the dimensions kept, the track header stays.
        ASSERT_EQ(Translate(moov, false, &out, nullptr, 1), kErrNone);
        EXPECT_EQ(LoadBE32(&AtomsAt(out, "moov/trak/tkhd")[0][84]), 320u);
    }
}

// With a media data location, the 'mdat' size is set to the file's end first; a location past the
// file refuses the translation before anything is translated.
TEST_F(AtomTranslators, MediaDataSizePatch) {
    ScopedTempDir dir;
    const std::string path = dir.Join("patched.mp4");
    // The 'ftyp' takes 16 bytes, so the 'mdat' starts at 16. Its size field says 8, an empty atom,
    // although 100 bytes follow, as in a file whose media size has not been filled in yet. The
    // file is 124 bytes long.
    const Bytes file = CatBytes({MakeAtom("ftyp", {'i', 's', 'o', 'm', 0, 0, 2, 0}), BE32Bytes(8), Bytes{'m', 'd', 'a', 't'},
                                 Bytes(100, 7)});
    ASSERT_TRUE(WriteBinaryFile(path, file));
    AliasHandle alias = TestAliasFor(path);
    DataHandler dh = OpenTestDataHandler(FourCC("alis"), reinterpret_cast<Handle>(alias));
    ASSERT_NE(dh, nullptr);
    // The size field is written through this data handler, so it must be open for writing before
    // the translation.
    ASSERT_EQ(DataHOpenForWrite(dh), kErrNone);
    const Bytes moov = Moov({MovieHeader(), Track(TrackHeader(), "vide", Stbl({}))});
    Handle h = HandleWithBytes(moov);
    const wide past{0, 1000};
    EXPECT_EQ(moov_TranslateMovieAtom(&h, dh, &past, 0, 1, true), kErrParam);
    // A refused location must leave the movie atom as it was, which also lets the same handle be
    // used for the second call.
    EXPECT_EQ(BytesOfHandle(h), moov);
    const wide at{0, 16};
    EXPECT_EQ(moov_TranslateMovieAtom(&h, dh, &at, 0, 1, true), kErrNone);
    DisposeHandle(h);
    // Writing is ended and the component closed before the file is read back, so the check sees
    // what reached the disk.
    DataHCloseForWrite(dh);
    CloseComponent(dh);
    DisposeHandle(reinterpret_cast<Handle>(alias));
    const Bytes patched = ReadBinaryFile(path);
    ASSERT_EQ(patched.size(), file.size());
    // From the start of the 'mdat' to the end of the file: 124 - 16 = 108, its 8-byte header
    // included. The equal file length shows that the field was overwritten in place.
    EXPECT_EQ(LoadBE32(&patched[16]), 108u);
}

// ---- The language table ---------------------------------------------------------------------

TEST_F(AtomTranslators, LanguageTable) {
    struct Case {
        SInt16 classic;
        const char* iso;
    };
    for (const Case& c : {Case{0, "eng"}, Case{1, "fra"}, Case{2, "deu"}, Case{11, "jpn"}, Case{33, "zho"},
                          Case{94, "epo"}, Case{128, "cym"}, Case{150, "aze"}}) {
        SCOPED_TRACE(c.iso);
        // Packs three lower-case letters in 5 bits each, with 'a' as 1, which is why 0x60 is
        // subtracted. For "fra" that is 6, 18 and 1, or 0x1A41.
        const SInt16 packed = SInt16((c.iso[0] - 0x60) << 10 | (c.iso[1] - 0x60) << 5 | (c.iso[2] - 0x60));
        SInt16 got = 0;
        ASSERT_EQ(VYGetLanguageCodeInfo(kVYLanguageInfoPackedFromClassic, c.classic, &got), kErrNone);
        EXPECT_EQ(got, packed);
        SInt16 classic = -1, fromLocale = 0;
        ASSERT_EQ(VYGetLanguageCodeInfo(kVYLanguageInfoClassicFromPacked, packed, &classic), kErrNone);
        ASSERT_EQ(VYGetLanguageCodeInfoFromLocale(c.iso, &fromLocale, nullptr), kErrNone);
        EXPECT_EQ(fromLocale, classic);
        // The first classic code of a language that has two.
        EXPECT_EQ(classic, c.classic == 33 ? 19 : c.classic == 150 ? 49 : c.classic);
    }
    // The 7 is a marker: after four refused calls it must still be there, which shows that a
    // failed lookup does not touch its output. The calls try a classic code with no entry, the
    // unspecified code, "und", and a selector that does not exist.
    SInt16 got = 7;
    EXPECT_EQ(VYGetLanguageCodeInfo(kVYLanguageInfoPackedFromClassic, 95, &got), kErrParam);
    EXPECT_EQ(VYGetLanguageCodeInfo(kVYLanguageInfoPackedFromClassic, 0x7FFF, &got), kErrParam);
    EXPECT_EQ(VYGetLanguageCodeInfo(kVYLanguageInfoClassicFromPacked, 0x55C4, &got), kErrParam);
    EXPECT_EQ(VYGetLanguageCodeInfo(5, 0, &got), kErrParam);
    EXPECT_EQ(got, 7);
    SInt16 classic = 0, packed = 0;
    // Only the language part of a locale counts, up to the underscore or hyphen, and its case does
    // not matter. Two-letter names are accepted here and three-letter ones in the loop above, and
    // either output may be null.
    EXPECT_EQ(VYGetLanguageCodeInfoFromLocale("fr_FR", &classic, &packed), kErrNone);
    EXPECT_EQ(classic, 1);
    EXPECT_EQ(packed, 0x1A41);
    EXPECT_EQ(VYGetLanguageCodeInfoFromLocale("EN-us", &classic, nullptr), kErrNone);
    EXPECT_EQ(classic, 0);
    for (const char* bad : {"", "e", "engl", "xx", "e1"}) EXPECT_EQ(VYGetLanguageCodeInfoFromLocale(bad, &classic, nullptr), kErrParam) << bad;
    BKStringEncoding encoding = 0;
    EXPECT_EQ(VYGetTextEncodingFromISOLangCode(0x1A41, &encoding), kErrNone);
    // The encoding for packed "fra" must be the one found through its classic code, 1, so both
    // ways of naming a language read text alike.
    EXPECT_EQ(encoding, VYTextEncodingForLanguage(1));
    EXPECT_EQ(VYGetTextEncodingFromISOLangCode(0x55C4, &encoding), kErrParam);
}

// ---- Hostile trees ---------------------------------------------------------------------------

// Every fixture's 'moov' cut at many lengths and with bytes changed: a status, never a crash or a
// read past the tree (the sanitizer tree checks the latter).
TEST_F(AtomTranslators, HostileTreesGiveAStatus) {
    // The fixed seed makes each run try the same changes, so a failure can be repeated.
    std::mt19937 random(137);
    for (const char* file : {"av.mov", "av.mp4", "text.mp4", "av_v1.mov", "av.3gp"}) {
        SCOPED_TRACE(file);
        const Bytes moov = TopLevelMoov(ReadBinaryFile(Fixture(file)));
        ASSERT_FALSE(moov.empty());
        // The step is a little more than a 97th of the size, so a tree is cut at no more than 97
        // places however large it is.
        for (size_t cut = 0; cut < moov.size(); cut += 1 + moov.size() / 97) {
            Bytes in(moov.begin(), moov.begin() + cut);
            // The outer size is set to the cut length. Otherwise each cut would be refused at the
            // 'moov' itself, and the walk would not get down to the child that has been cut in
            // two.
            if (in.size() >= 4) StoreBE32(in.data(), uint32_t(in.size()));
            Bytes out;
            // The status is ignored on purpose: what counts is that both directions return. The
            // cut of length 0 gives an empty handle.
            for (bool toMP4 : {true, false}) Translate(in, toMP4, &out);
        }
        for (int round = 0; round < 300; ++round) {
            Bytes in = moov;
            // Four random bytes get random values. The tree keeps its length, so the changes fall
            // on sizes, types, counts and contents deep in it. Some rounds still translate, which
            // is why success is accepted as well.
            for (int k = 0; k < 4; ++k) in[random() % in.size()] = uint8_t(random());
            Bytes out;
            for (bool toMP4 : {true, false}) {
                const VYStatus err = Translate(in, toMP4, &out);
                if (err) {
                    // A failure can come late, after much of the tree has been handled, and the
                    // caller's handle must still hold the input byte for byte.
                    EXPECT_EQ(out, in);
                }
            }
        }
    }
}

}  // namespace
