// The DV exporter component ('spit'/'dv  '): ffmpeg-made DV movies with PCM sound exported through
// the component (and `vistrel export`), read back by ffprobe and ffmpeg: the frames are the source's
// frames byte for byte but for the audio blocks and the patched header and VAUX bits, the sound is
// the source's samples (48 and 44.1 kHz exactly, 32 kHz to the same 12-bit code), and a second export
// on the same instance gives the same file, and the sound media's DV demultiplexer reads the samples
// back. Also the properties, the settings container and
// validation, with the edge cases as tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "export/formats/dv/dv_audio_frame.h"
#include "export/formats/dv/dv_exporter.h"
#include "host/atoms/atom_container.h"
#include "host/bedrock/bkarray.h"
#include "host/bedrock/bkdictionary.h"
#include "host/bedrock/bkstring.h"
#include "host/components/component_kit.h"
#include "host/components/component_properties.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/files/file_manager.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movies.h"
#include "media/sound/dv_audio.h"
#include "tests/export/formats/dv/dv_streams.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

using namespace dvexport;

namespace {

// The class is needed along with the ID: 'frmt' under 'vide' is the television system, while
// 'frmt' under this class is the DV format.
constexpr OSType kDVClass = FourCC("dvc!");

// The status is returned and not asserted, so the refusal table can compare it with the error it
// wants. The size of 1 must match the property's own: the same kind of property set with 4 bytes
// is refused for its size.
VYStatus SetByte(ComponentInstance ci, OSType c, OSType id, UInt8 v) {
    return VYSetComponentProperty(ci, c, id, 1, &v);
}
VYStatus SetCode(ComponentInstance ci, OSType c, OSType id, OSType v) {
    return VYSetComponentProperty(ci, c, id, 4, &v);
}
// The property is a double of 8 bytes, although the setting behind it is held as 16.16 fixed
// point, which limits its range.
VYStatus SetRate(ComponentInstance ci, double rate) {
    return VYSetComponentProperty(ci, FourCC("soun"), FourCC("srat"), 8, &rate);
}

// Each test gets its own exporter with default settings and its own temporary directory. Settings
// made in a test stay on the instance for the exports that follow in it.
class DVExporterTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(VistrelInitialize(), kErrNone);
        ASSERT_EQ(OpenADefaultComponent(kMovieExportType, kMovieExportDVSubType, exporter_.out()), kErrNone);
    }
    // A failure is recorded here but does not stop the test, as gtest's ASSERT macros need a
    // function returning void. Callers check for null themselves, and dispose of the movie.
    Movie OpenMovie(const std::string& path) {
        Movie movie = nullptr;
        EXPECT_EQ(VYNewMovieFromPath(&movie, path.c_str(), kNewMovieActive), kErrNone) << path;
        return movie;
    }
    // Exports the whole movie, from 0 to its duration, with no single track picked. The data
    // reference is disposed of whether or not the export worked, and the status goes back for the
    // caller to assert.
    VYStatus Export(Movie movie, const std::string& out) {
        // Removes a file left at this path, so that the bytes read later come from this export. A
        // missing file makes the call fail, which does not matter here.
        std::remove(out.c_str());
        Handle ref = nullptr;
        EXPECT_EQ(VYNewFileURLDataRef(out.c_str(), &ref), kErrNone);
        const VYStatus err =
            MovieExportToDataRef(exporter_.get(), ref, FourCC("url "), movie, nullptr, 0, GetMovieDuration(movie));
        DisposeHandle(ref);
        return err;
    }
    OwnedComponentInstance exporter_;
    ScopedTempDir temp_;
};

TEST_F(DVExporterTest, PropertiesDefaultsAndRefusals) {
    ComponentInstance e = exporter_.get();
    OSType code = 0;
    EXPECT_EQ(VYGetComponentProperty(e, FourCC("vide"), FourCC("frmt"), 4, &code, nullptr), kErrNone);
    EXPECT_EQ(code, FourCC("ntsc"));
    EXPECT_EQ(VYGetComponentProperty(e, kDVClass, FourCC("frmt"), 4, &code, nullptr), kErrNone);
    EXPECT_EQ(code, kFormatDV);
    double rate = 0;
    EXPECT_EQ(VYGetComponentProperty(e, FourCC("soun"), FourCC("srat"), 8, &rate, nullptr), kErrNone);
    EXPECT_EQ(rate, 32000.0);
    // 9 is neither of the values expected below, so a get that reports success without writing the
    // byte is caught.
    UInt8 byte = 9;
    EXPECT_EQ(VYGetComponentProperty(e, kDVClass, FourCC("lock"), 1, &byte, nullptr), kErrNone);
    EXPECT_EQ(byte, 0);
    EXPECT_EQ(VYGetComponentProperty(e, FourCC("spit"), FourCC("smec"), 1, &byte, nullptr), kErrNone);
    EXPECT_EQ(byte, 1);
    // The fix is in force by default: compression sessions, not sequences.
    EXPECT_EQ(VYGetComponentProperty(e, FourCC("spit"), FourCC("vseq"), 1, &byte, nullptr), kErrNone);
    EXPECT_EQ(byte, 0);

    // The calls are kept as functions and run in one loop, so each failure is reported under its
    // row's name.
    struct Case {
        const char* name;
        VYStatus want;
        std::function<VYStatus()> call;
    };
    SInt32 dimension = 0;
    // Each row pins down which error wins. 'PAL ' differs from the accepted 'pal ' only in case,
    // so codes are matched exactly. 'derw' needs a source movie, given through 'pfsm', before it
    // has a value. A known property that can't be set gives the read-only error, while one missing
    // from the table gives "not supported".
    const Case cases[] = {
        {"'PAL ' in upper case", kErrParam, [&] { return SetCode(e, FourCC("vide"), FourCC("frmt"), FourCC("PAL ")); }},
        {"format of another code", kErrParam, [&] { return SetCode(e, kDVClass, FourCC("frmt"), FourCC("dvh5")); }},
        {"'derw' before 'pfsm'", kErrNotAvailableYet,
         [&] { return VYGetComponentProperty(e, FourCC("spit"), FourCC("derw"), 4, &dimension, nullptr); }},
        {"a buffer one byte short", kErrPropertySizeMismatch,
         [&] { return VYGetComponentProperty(e, FourCC("soun"), FourCC("srat"), 7, &rate, nullptr); }},
        {"setting 'smss'", kErrPropertyReadOnly, [&] { return SetByte(e, FourCC("spit"), FourCC("smss"), 1); }},
        {"setting 'derh'", kErrPropertyReadOnly,
         [&] { return VYSetComponentProperty(e, FourCC("spit"), FourCC("derh"), 4, &dimension); }},
        {"a size not the table's", kErrPropertySizeMismatch,
         [&] { return VYSetComponentProperty(e, kDVClass, FourCC("lock"), 4, &dimension); }},
        {"an unknown property", kErrPropertyNotSupported,
         [&] { return SetByte(e, kDVClass, FourCC("what"), 1); }},
    };
    for (const Case& c : cases) EXPECT_EQ(c.call(), c.want) << c.name;
    // Refusals leave the settings as they were.
    EXPECT_EQ(VYGetComponentProperty(e, FourCC("vide"), FourCC("frmt"), 4, &code, nullptr), kErrNone);
    EXPECT_EQ(code, FourCC("ntsc"));
    EXPECT_EQ(VYGetComponentProperty(e, kDVClass, FourCC("frmt"), 4, &code, nullptr), kErrNone);
    EXPECT_EQ(code, kFormatDV);

    // Accepted values read back; 'dvp5' with the DVCPRO50 compressor installed.
    EXPECT_EQ(SetCode(e, FourCC("vide"), FourCC("frmt"), FourCC("pal ")), kErrNone);
    EXPECT_EQ(SetCode(e, kDVClass, FourCC("frmt"), kFormatDVCPRO50), kErrNone);
    EXPECT_EQ(SetRate(e, 44100.0), kErrNone);
    EXPECT_EQ(VYGetComponentProperty(e, FourCC("vide"), FourCC("frmt"), 4, &code, nullptr), kErrNone);
    EXPECT_EQ(code, FourCC("pal "));
    EXPECT_EQ(VYGetComponentProperty(e, kDVClass, FourCC("frmt"), 4, &code, nullptr), kErrNone);
    EXPECT_EQ(code, kFormatDVCPRO50);
    EXPECT_EQ(VYGetComponentProperty(e, FourCC("soun"), FourCC("srat"), 8, &rate, nullptr), kErrNone);
    EXPECT_EQ(rate, 44100.0);
    // A rate past what 16.16 holds is held to it, not undefined.
    EXPECT_EQ(SetRate(e, 1e12), kErrNone);
    // The low end: a negative rate is accepted too and held to 0, which is what the read below
    // sees, since this set replaces the one before it.
    EXPECT_EQ(SetRate(e, -5.0), kErrNone);
    EXPECT_EQ(VYGetComponentProperty(e, FourCC("soun"), FourCC("srat"), 8, &rate, nullptr), kErrNone);
    EXPECT_EQ(rate, 0.0);

    // The interface dictionary lists the table's properties.
    BKDictionaryRef dictionary = nullptr;
    // The value handed back is a reference, so the size is that of a pointer. The dictionary
    // belongs to the caller and is released at the end of the test.
    ASSERT_EQ(VYGetComponentProperty(e, FourCC("intf"), FourCC("iall"), sizeof dictionary, &dictionary, nullptr),
              kErrNone);
    ASSERT_NE(dictionary, nullptr);
    BKStringRef key = BKStringCreateWithCString(nullptr, "Properties", kBKStringEncodingUTF8);
    // This array is borrowed from the dictionary and isn't released here. It must be used before
    // the dictionary goes, which is why the count is read first.
    auto properties = static_cast<BKArrayRef>(BKDictionaryGetValue(dictionary, key));
    BKRelease(key);
    ASSERT_NE(properties, nullptr);
    // The count follows the exporter's property table, so adding or removing a property there
    // means changing this number.
    EXPECT_EQ(BKArrayGetCount(properties), 21);
    BKRelease(dictionary);
}

TEST_F(DVExporterTest, SettingsContainer) {
    ComponentInstance e = exporter_.get();
    // These values differ from the defaults where possible, so that the later copy into a fresh
    // instance shows each of them being carried over.
    ASSERT_EQ(SetCode(e, FourCC("vide"), FourCC("frmt"), FourCC("pal ")), kErrNone);
    ASSERT_EQ(SetByte(e, kDVClass, FourCC("lock"), 1), kErrNone);
    ASSERT_EQ(SetCode(e, kDVClass, FourCC("frmt"), kFormatDVCPRO), kErrNone);
    ASSERT_EQ(SetRate(e, 48000.0), kErrNone);
    ASSERT_EQ(SetByte(e, FourCC("dvco"), FourCC("16x9"), 1), kErrNone);
    OwnedAtomContainer c;
    ASSERT_EQ(MovieExportGetSettingsAsAtomContainer(e, c.out()), kErrNone);
    struct Atom {
        OSType type;
        std::vector<UInt8> bytes;
    };
    // The order of the rows is part of the test, as the container's children are walked side by
    // side with them. The rate is big-endian 16.16: 48000 is 0xBB80, so its whole part fills the
    // first two bytes and the fraction is zero.
    const Atom want[] = {
        {FourCC("dvcv"), {0}},
        {FourCC("lock"), {1}},
        {FourCC("dvcf"), {'d', 'v', 'p', ' '}},
        {FourCC("ssrt"), {0xBB, 0x80, 0, 0}},
        {FourCC("prog"), {0}},
        {FourCC("16x9"), {1}},
        {FourCC("scam"), {0, 0, 0, 0}},
    };
    // Starting from 0 gives the first child; each step passes the atom just found to get the one
    // after it.
    VYAtom atom = 0;
    for (const Atom& w : want) {
        SCOPED_TRACE(FourCCString(w.type));
        ASSERT_EQ(VYNextChildAnyType(c.get(), kParentAtomIsContainer, atom, &atom), kErrNone);
        VYAtomType type = 0;
        VYAtomID id = 0;
        ASSERT_EQ(VYGetAtomTypeAndID(c.get(), atom, &type, &id), kErrNone);
        EXPECT_EQ(type, w.type);
        EXPECT_EQ(id, 1);
        int32_t size = 0;
        Ptr data = nullptr;
        ASSERT_EQ(VYGetAtomDataPtr(c.get(), atom, &size, &data), kErrNone);
        // `data` points into the container itself, so the bytes are copied into a vector at once
        // for the comparison.
        EXPECT_EQ(std::vector<UInt8>(data, data + size), w.bytes);
    }

    // A container of 'ssrt' alone changes the rate alone.
    OwnedComponentInstance other;
    // A second instance at its defaults: whatever it has in common with the first one's settings
    // later can only have come through a container.
    ASSERT_EQ(OpenADefaultComponent(kMovieExportType, kMovieExportDVSubType, other.out()), kErrNone);
    OwnedAtomContainer rateOnly;
    ASSERT_EQ(VYNewAtomContainer(rateOnly.out()), kErrNone);
    // 44100 is 0xAC44, the whole part of the 16.16 value, with a fraction of zero.
    const UInt8 rate44[] = {0xAC, 0x44, 0, 0};
    ASSERT_EQ(VYInsertChild(rateOnly.get(), kParentAtomIsContainer, FourCC("ssrt"), 1, 0, 4, rate44, nullptr), kErrNone);
    ASSERT_EQ(MovieExportSetSettingsFromAtomContainer(other.get(), rateOnly.get()), kErrNone);
    double rate = 0;
    OSType code = 0;
    UInt8 lock = 9;
    EXPECT_EQ(VYGetComponentProperty(other.get(), FourCC("soun"), FourCC("srat"), 8, &rate, nullptr), kErrNone);
    EXPECT_EQ(rate, 44100.0);
    EXPECT_EQ(VYGetComponentProperty(other.get(), FourCC("vide"), FourCC("frmt"), 4, &code, nullptr), kErrNone);
    EXPECT_EQ(code, FourCC("ntsc"));
    EXPECT_EQ(VYGetComponentProperty(other.get(), kDVClass, FourCC("lock"), 1, &lock, nullptr), kErrNone);
    EXPECT_EQ(lock, 0);
    // The whole container carries every setting over.
    ASSERT_EQ(MovieExportSetSettingsFromAtomContainer(other.get(), c.get()), kErrNone);
    // Comparing the two containers whole covers the settings not read one by one above, and the
    // order and layout of the atoms as well.
    OwnedAtomContainer again;
    ASSERT_EQ(MovieExportGetSettingsAsAtomContainer(other.get(), again.out()), kErrNone);
    ASSERT_EQ(GetHandleSize(again.get()), GetHandleSize(c.get()));
    // The lengths are given explicitly because the containers hold zero bytes, at which a string
    // made from a bare pointer would end.
    EXPECT_EQ(std::string(*again.get(), GetHandleSize(again.get())), std::string(*c.get(), GetHandleSize(c.get())));
}

TEST_F(DVExporterTest, ValidationWantsVisualMedia) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ASSERT_FALSE(DVStreamsDir().empty()) << "the fixture script failed";
    struct Case {
        std::string path;
        bool valid;
    };
    const Case cases[] = {
        {TestDataPath("/export/avi/", "pcm16_44k.mov"), false},  // sound alone
        {DVStreamsDir() + "/ntsc48.mov", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Movie movie = OpenMovie(c.path);
        ASSERT_NE(movie, nullptr);
        // Starts as the opposite answer, so the call has to write the result for the row to pass.
        Boolean valid = !c.valid;
        // An unsuitable movie is not an error: the status is kErrNone for both rows and the
        // verdict comes back in `valid`.
        EXPECT_EQ(MovieExportValidate(exporter_.get(), movie, nullptr, &valid), kErrNone);
        EXPECT_EQ(valid, c.valid);
        DisposeMovie(movie);
    }
}

// The encoded and display sizes, as the standard video compression component derives them for the
// DV compressor's settings and the source movie: the system's frame, shown at its aspect.
TEST_F(DVExporterTest, DimensionsOfTheEncodedFrame) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ASSERT_FALSE(DVStreamsDir().empty()) << "the fixture script failed";
    Movie movie = OpenMovie(DVStreamsDir() + "/png.mov");  // 720 x 576
    ASSERT_NE(movie, nullptr);
    ComponentInstance e = exporter_.get();
    // The four sizes are not available until the exporter has a source movie. The property's value
    // is the movie reference itself, and the read below gives the same reference back, so the
    // movie must stay open until the sizes have been read.
    ASSERT_EQ(VYSetComponentProperty(e, FourCC("spit"), FourCC("pfsm"), sizeof movie, &movie), kErrNone);
    Movie back = nullptr;
    ASSERT_EQ(VYGetComponentProperty(e, FourCC("spit"), FourCC("pfsm"), sizeof back, &back, nullptr), kErrNone);
    EXPECT_EQ(back, movie);
    struct Case {
        OSType system;
        UInt8 wide;
        SInt32 encoded[2], display[2];
    };
    // The encoded size is the system's frame even though the source is 720 x 576 in each row. The
    // display width is the height times the aspect: 480 * 4/3 = 640, 576 * 4/3 = 768, 576 * 16/9 =
    // 1024, and 480 * 16/9 = 853.3, which is expected as 853.
    const Case cases[] = {
        {FourCC("ntsc"), 0, {720, 480}, {640, 480}},
        {FourCC("pal "), 0, {720, 576}, {768, 576}},
        {FourCC("ntsc"), 1, {720, 480}, {853, 480}},
        {FourCC("pal "), 1, {720, 576}, {1024, 576}},
    };
    // System and aspect change on the same instance after the movie was set, so the sizes have to
    // follow the current settings and not those in force when the movie was given.
    for (const Case& c : cases) {
        SCOPED_TRACE(FourCCString(c.system) + (c.wide ? " 16:9" : " 4:3"));
        ASSERT_EQ(SetCode(e, FourCC("vide"), FourCC("frmt"), c.system), kErrNone);
        ASSERT_EQ(SetByte(e, FourCC("dvco"), FourCC("16x9"), c.wide), kErrNone);
        // The order ties in with the index test below: the first two are the encoded width and
        // height, the last two the display width and height.
        const OSType ids[] = {FourCC("derw"), FourCC("derh"), FourCC("dedw"), FourCC("dedh")};
        for (int i = 0; i < 4; ++i) {
            SInt32 v = 0;
            ByteCount used = 0;
            EXPECT_EQ(VYGetComponentProperty(e, FourCC("spit"), ids[i], 4, &v, &used), kErrNone);
            EXPECT_EQ(used, 4u);
            EXPECT_EQ(v, i < 2 ? c.encoded[i] : c.display[i - 2]) << FourCCString(ids[i]);
        }
    }
    DisposeMovie(movie);
}

// Whether byte `at` of a frame is written by the exporter over the source's (audio blocks, the
// header blocks' APT and AP1-AP3, the VAUX source control pack's display select and interlace bit);
// `mask` gets the bits kept from the source.
bool Patched(size_t at, bool ntsc, bool twoChannels, UInt8* mask) {
    *mask = 0;
    const size_t channel = ChannelSize(ntsc);
    // Only DVCPRO50 frames have a second channel to consider; for the other formats nothing beyond
    // the first one counts as written.
    if (!twoChannels && at >= channel) return false;
    // Both channels are laid out alike, so a byte of the second is folded onto its place in the
    // first. The header test further down uses `at` itself, because it applies to the first
    // channel alone.
    const size_t inChannel = at % channel;
    // The sequence number within the channel and the byte's offset within that sequence. The
    // layout repeats from sequence to sequence, except for the place of the source control pack.
    const size_t s = inChannel / kDIFSequenceSize, b = inChannel % kDIFSequenceSize;
    // The first three bytes of an audio block are its block ID and are not written over; the
    // remaining 77, from 3 to 79, are replaced whole.
    for (size_t a = 0; a < kAudioBlocksPerSequence; ++a)
        if (b >= AudioBlockOffset(a) + 3 && b < AudioBlockOffset(a) + kDIFBlockSize) return true;
    // Bytes 4 to 7 of the sequence's header block lose only their low three bits to the exporter,
    // so the mask 0xF8 keeps the upper five.
    if (at < channel && b >= 4 && b < 8) {
        *mask = 0xF8;
        return true;
    }
    // The pack's place depends on whether the sequence is odd or even. Blocks are 80 bytes, with
    // packs of five bytes starting at byte 3. 248 is 3 * 80 + 8, the second pack of block 3, and
    // 453 is 5 * 80 + 53, the eleventh pack of block 5.
    const size_t pack = (s & 1) ? 248 : 453;
    // The display select code sits in the low three bits of the pack's third byte; the upper five
    // are the source's.
    if (b == pack + 2) {
        *mask = 0xF8;
        return true;
    }
    // Here the exporter writes a single bit, 0x10 for interlace. The cast brings the complemented
    // int back to one byte, 0xEF.
    if (b == pack + 3) {
        *mask = static_cast<UInt8>(~0x10);
        return true;
    }
    return false;
}

// Rate and system have to agree with the fixture movie of that name, because the tests compare
// frames and samples directly, without any conversion between them.
struct MovieCase {
    const char* name;  // NAME.mov, NAME.frames, NAME.pcm of the fixture script
    bool ntsc;
    OSType format;
    double rate;
    bool locked;
};

// Takes the exporter and the helpers from the plain fixture and adds the movie case as a
// parameter.
class DVExportMovieTest : public DVExporterTest, public testing::WithParamInterface<MovieCase> {};

TEST_P(DVExportMovieTest, FfmpegReadsTheSourceFramesAndSound) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg") && ProgramOnPath("ffprobe"), "no ffmpeg or ffprobe on the PATH");
    ASSERT_FALSE(DVStreamsDir().empty()) << "the fixture script failed";
    const MovieCase& c = GetParam();
    const std::string dir = DVStreamsDir() + "/";
    ComponentInstance e = exporter_.get();
    ASSERT_EQ(SetCode(e, FourCC("vide"), FourCC("frmt"), c.ntsc ? FourCC("ntsc") : FourCC("pal ")), kErrNone);
    ASSERT_EQ(SetCode(e, kDVClass, FourCC("frmt"), c.format), kErrNone);
    ASSERT_EQ(SetRate(e, c.rate), kErrNone);
    ASSERT_EQ(SetByte(e, kDVClass, FourCC("lock"), c.locked), kErrNone);
    // With progress on, every source's 'dura' is asked at the start of each export.
    struct Progress {
        int opened = 0;
        // The procedure is static because the exporter calls it through a plain function pointer;
        // the counter is reached through the reference constant.
        static VYStatus Proc(Movie, SInt16 message, SInt16, Fixed, RefConType refCon) {
            // Message 0 opens the progress display and is sent once per export, so the two exports
            // below must bring the count to 2.
            if (message == 0) ++reinterpret_cast<Progress*>(refCon)->opened;
            return kErrNone;
        }
    } progress;
    ASSERT_EQ(MovieExportSetProgressProc(e, Progress::Proc, reinterpret_cast<RefConType>(&progress)), kErrNone);
    Movie movie = OpenMovie(dir + c.name + ".mov");
    ASSERT_NE(movie, nullptr);
    const std::string out = temp_.Join("out.dv"), again = temp_.Join("again.dv");
    ASSERT_EQ(Export(movie, out), kErrNone);
    // The sources of the first export left with it: the second finds none of its procedures.
    ASSERT_EQ(Export(movie, again), kErrNone);
    DisposeMovie(movie);
    EXPECT_EQ(progress.opened, 2);
    const std::string bytes = ReadFileBytes(out);
    // The strings are compared inside EXPECT_TRUE so that a difference prints the short message
    // and not the contents of two whole streams.
    EXPECT_TRUE(bytes == ReadFileBytes(again)) << "the second export differs";

    const ToolRun probe = RunCommand("ffprobe -v error -f dv -show_entries stream=codec_name,sample_rate,channels "
                                     "-of default=noprint_wrappers=1 " + ShellQuoted(out));
    ASSERT_EQ(probe.status, 0);
    EXPECT_NE(probe.out.find("codec_name=dvvideo"), std::string::npos) << probe.out;
    // The newline in the search text ties the rate and the channel count together as neighbouring
    // lines of the same stream.
    EXPECT_NE(probe.out.find("sample_rate=" + std::to_string(static_cast<int>(c.rate)) + "\nchannels=2"),
              std::string::npos)
        << probe.out;

    // The frames: the source's in order (a request at the movie's very end may take the last again).
    const bool two = c.format == kFormatDVCPRO50;
    const size_t frameSize = FrameSize(c.ntsc, c.format);
    const std::string source = ReadFileBytes(dir + c.name + ".frames");
    const size_t sourceFrames = source.size() / frameSize, frames = bytes.size() / frameSize;
    ASSERT_EQ(bytes.size() % frameSize, 0u);
    // One extra frame is allowed, since a request at the movie's very end can repeat the last one;
    // a lost frame is not.
    ASSERT_GE(frames, sourceFrames);
    ASSERT_LE(frames, sourceFrames + 1);
    for (size_t f = 0; f < frames; ++f) {
        const char* ours = bytes.data() + f * frameSize;
        // The index is held to the last source frame, which is what an extra frame at the end has
        // to match.
        const char* theirs = source.data() + std::min(f, sourceFrames - 1) * frameSize;
        for (size_t i = 0; i < frameSize; ++i) {
            UInt8 mask = 0xFF;
            if (Patched(i, c.ntsc, two, &mask) && mask == 0) continue;
            ASSERT_EQ(static_cast<UInt8>(ours[i]) & mask, static_cast<UInt8>(theirs[i]) & mask)
                << "frame " << f << " byte " << i;
        }
        // DVCPRO's application IDs, DV's 0.
        EXPECT_EQ(static_cast<UInt8>(ours[4]) & 7, c.format == kFormatDV ? 0 : 1);
    }

    // The sound: the frames that carry AAUX packs hold the source's samples, which ffmpeg reads.
    FrameSizeSequence seq;
    // The number of samples per frame is not constant. 48 kHz at 30000/1001 frames a second is
    // 1601.6 samples a frame, so the counts must vary to keep in step, while 44.1 kHz in PAL is
    // 1764 exactly. The sequence and the counter below hold the position in that pattern.
    ASSERT_TRUE(FrameSizeSequenceFor(static_cast<uint32_t>(c.rate), c.ntsc, c.locked, &seq));
    const AudioSettings audio{c.ntsc, c.format, static_cast<uint32_t>(c.rate), c.locked};
    uint32_t counter = 0;
    size_t carried = 0;
    for (size_t f = 0; f < frames; ++f) {
        // Called once for each frame and before the test for a pack, because it moves the pattern
        // on. Skipping it for a frame without sound would put the counts of later frames out of
        // step.
        const uint32_t n = NextFrameSamples(audio, &seq, &counter);
        // 4323 is 54 * 80 + 3: the first byte after the block ID of block 54 in the frame's first
        // sequence. A frame whose sound has run out does not have 0x50, the audio source pack,
        // there.
        const char* pack = bytes.data() + f * frameSize + 4323;
        if (static_cast<UInt8>(pack[0]) != 0x50) continue;
        // The pack's low six bits hold only the excess over the smallest count allowed for the
        // rate and system, so the minimum is added back before comparing.
        EXPECT_EQ((static_cast<UInt8>(pack[1]) & 0x3F) + MinimumSamples(audio.sampleRate, c.ntsc), n) << f;
        // The top bit has the reverse sense of the setting: 0 means locked and 1 means unlocked.
        EXPECT_EQ(static_cast<UInt8>(pack[1]) & 0x80, c.locked ? 0 : 0x80) << f;
        carried += n;
    }
    const std::string pcm = ReadFileBytes(dir + c.name + ".pcm");
    // A sample of both channels takes 4 bytes. The end of the source may be missing, but by no
    // more than 1500 samples, which is less than one NTSC frame's 1601 at 48 kHz.
    EXPECT_GE(carried + 1500, pcm.size() / 4) << "frames lost their sound";
    const std::string decodedPath = temp_.Join("out.pcm");
    // Raw big-endian 16-bit output, the layout of the fixture's .pcm file, so both sides can be
    // read with LoadBES16.
    ASSERT_EQ(RunCommand("ffmpeg -v error -nostdin -y -f dv -i " + ShellQuoted(out) +
                         " -map 0:a:0 -c:a pcm_s16be -f s16be " + ShellQuoted(decodedPath))
                  .status,
              0);
    const std::string decoded = ReadFileBytes(decodedPath);
    // Both sizes are asserted before the loop, which reads carried * 4 bytes from each string.
    ASSERT_GE(decoded.size(), carried * 4);
    ASSERT_GE(pcm.size(), carried * 4);
    // Two values per sample, left and right in turn: value 7 is sample 3, channel 1.
    for (size_t i = 0; i < carried * 2; ++i) {
        int16_t want = LoadBES16(pcm.data() + 2 * i);
        const int16_t got = LoadBES16(decoded.data() + 2 * i);
        // DV sound keeps the code of -32768 for bad samples, so the lowest value a frame can carry
        // is -32767 and the source's is raised to match.
        if (want == -32768) want = -32767;
        // At 32 kHz samples are stored in 12 bits, and several 16-bit values share one code. Both
        // sides are therefore compared by code. The cast to unsigned makes a negative sample a
        // valid index: -1 looks up entry 65535.
        if (c.rate == 32000)
            ASSERT_EQ(kAudio16To12Table[static_cast<uint16_t>(got)], kAudio16To12Table[static_cast<uint16_t>(want)])
                << "sample " << i / 2 << " channel " << i % 2;
        else
            ASSERT_EQ(got, want) << "sample " << i / 2 << " channel " << i % 2;
    }
}

// The DV demultiplexer of the sound media's audio preparation reads our frames back: the count of
// each frame carrying sound, and the source's samples.
TEST_P(DVExportMovieTest, TheDemultiplexerReadsTheSamplesBack) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ASSERT_FALSE(DVStreamsDir().empty()) << "the fixture script failed";
    const MovieCase& c = GetParam();
    const std::string dir = DVStreamsDir() + "/";
    ComponentInstance e = exporter_.get();
    ASSERT_EQ(SetCode(e, FourCC("vide"), FourCC("frmt"), c.ntsc ? FourCC("ntsc") : FourCC("pal ")), kErrNone);
    ASSERT_EQ(SetCode(e, kDVClass, FourCC("frmt"), c.format), kErrNone);
    ASSERT_EQ(SetRate(e, c.rate), kErrNone);
    ASSERT_EQ(SetByte(e, kDVClass, FourCC("lock"), c.locked), kErrNone);
    Movie movie = OpenMovie(dir + c.name + ".mov");
    ASSERT_NE(movie, nullptr);
    const std::string out = temp_.Join("out.dv");
    ASSERT_EQ(Export(movie, out), kErrNone);
    DisposeMovie(movie);
    // Not const, because the frames are handed to the demultiplexer below through a plain char
    // pointer.
    std::string bytes = ReadFileBytes(out);
    const std::string pcm = ReadFileBytes(dir + c.name + ".pcm");

    // Only the rate, the format and the channel count are filled in; the rest stays zero. The
    // demultiplexer answers with its output format and the largest output it can make.
    AudioStreamBasicDescription in{};
    in.mSampleRate = c.rate;
    in.mFormatID = FourCC("dvca");
    // 32 kHz frames have room for four channels (ours in the first two), DVCPRO50 frames two pairs
    // (the second channel's silent).
    const UInt32 channels = c.rate == 32000 || c.format == kFormatDVCPRO50 ? 4 : 2;
    in.mChannelsPerFrame = channels;
    AudioStreamBasicDescription outFormat{};
    UInt32 maxBytes = 0;
    AudioDemultiplex demux = nullptr;
    ASSERT_EQ(AudioDemultiplexCreate(&in, &outFormat, &maxBytes, &demux), kErrNone);
    // Sized once for the largest output and used again for each frame.
    std::vector<UInt8> buffer(maxBytes);
    FrameSizeSequence seq;
    ASSERT_TRUE(FrameSizeSequenceFor(static_cast<uint32_t>(c.rate), c.ntsc, c.locked, &seq));
    const AudioSettings audio{c.ntsc, c.format, static_cast<uint32_t>(c.rate), c.locked};
    const size_t frameSize = FrameSize(c.ntsc, c.format);
    uint32_t counter = 0;
    size_t at = 0, framesRead = 0;
    for (size_t f = 0; f * frameSize < bytes.size(); ++f) {
        // As in the test above, the pattern moves on for each frame, including those skipped below
        // for having no sound.
        const uint32_t want = NextFrameSamples(audio, &seq, &counter);
        char* frame = bytes.data() + f * frameSize;
        if (static_cast<UInt8>(frame[4323]) != 0x50) continue;  // the sound ran out in this frame
        UInt32 count = 0;
        ASSERT_EQ(AudioDemultiplexGetNumFrames(demux, frame, static_cast<UInt32>(frameSize), &count), kErrNone) << f;
        EXPECT_EQ(count, want) << "frame " << f;
        // Made anew for each frame, because extraction changes the byte size to what it wrote.
        // Reusing it would offer the next frame that smaller size, although frames can differ in
        // their sample counts.
        SonorelBuffer b{channels, static_cast<UInt32>(buffer.size()), buffer.data()};
        ASSERT_EQ(AudioDemultiplexExtractAudio(demux, frame, static_cast<UInt32>(frameSize), &b, &count), kErrNone);
        ASSERT_EQ(b.mDataByteSize, count * 2 * channels);
        // Guards the reads from the source below: this frame's samples must lie inside the .pcm
        // data.
        ASSERT_LE(at + count * 4, pcm.size());
        for (UInt32 i = 0; i < count * 2; ++i) {
            int16_t expected = LoadBES16(pcm.data() + at + 2 * i);
            // Steps over the channels the source does not have. With 4 channels, i = 5 is sample
            // 2, right, and is found at 2 * 4 + 1 = 9; with 2 channels the index stays 5.
            const int16_t got = LoadBES16(buffer.data() + 2 * (i / 2 * channels + i % 2));
            if (c.format == kFormatDVCPRO50) {
                // The second pair of channels, at offsets 2 and 3 of each sample, must hold
                // silence.
                ASSERT_EQ(LoadBES16(buffer.data() + 2 * (i / 2 * channels + 2 + i % 2)), 0) << "frame " << f;
            }
            if (expected == -32768) expected = -32767;
            if (c.rate == 32000)
                ASSERT_EQ(kAudio16To12Table[static_cast<uint16_t>(got)], kAudio16To12Table[static_cast<uint16_t>(expected)])
                    << "frame " << f << " sample " << i / 2;
            else
                ASSERT_EQ(got, expected) << "frame " << f << " sample " << i / 2;
        }
        // The position is kept in bytes of the source, 4 for each stereo sample, whatever number
        // of channels the demultiplexer gives out.
        at += count * 4;
        ++framesRead;
    }
    // Every frame the source's sound filled was read: what is left is less than one frame's share.
    EXPECT_GT(framesRead, 0u);
    // The subtraction can't wrap, as the loop has asserted that `at` stays within the source. 2000
    // leaves room for the largest frame in these cases, 1920 samples for 48 kHz PAL.
    EXPECT_LT(pcm.size() / 4 - at / 4, 2000u);
    AudioDemultiplexDispose(demux);
}

// The cases cover both systems, the three sample rates, and locked sound through DVCPRO50. The
// names become part of the test names, where gtest allows only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Movies, DVExportMovieTest,
                         testing::Values(MovieCase{"ntsc48", true, kFormatDV, 48000, false},
                                         MovieCase{"ntsc32", true, kFormatDV, 32000, false},
                                         MovieCase{"pal44", false, kFormatDV, 44100, false},
                                         MovieCase{"pal50_48", false, kFormatDVCPRO50, 48000, true}),
                         [](const testing::TestParamInfo<MovieCase>& info) { return std::string(info.param.name); });

// An export to a file (through an alias of it) writes what an export to its data reference writes.
TEST_F(DVExporterTest, ToFileWritesTheSameStream) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ASSERT_FALSE(DVStreamsDir().empty()) << "the fixture script failed";
    Movie movie = OpenMovie(DVStreamsDir() + "/pal44.mov");
    ASSERT_NE(movie, nullptr);
    // The system and rate are set to those of the fixture; the format is left at its default, DV.
    ASSERT_EQ(SetCode(exporter_.get(), FourCC("vide"), FourCC("frmt"), FourCC("pal ")), kErrNone);
    ASSERT_EQ(SetRate(exporter_.get(), 44100.0), kErrNone);
    const std::string byRef = temp_.Join("ref.dv"), byFile = temp_.Join("file.dv");
    ASSERT_EQ(Export(movie, byRef), kErrNone);
    FSVolumeRefNum volume = 0;
    SInt32 folder = 0;
    // A file specification is made of a volume, a folder ID and a leaf name, so the path is split
    // at its last slash.
    ASSERT_EQ(VYFolderIDForPath(byFile.substr(0, byFile.find_last_of('/')), &volume, &folder), kErrNone);
    Str255 name{};
    const std::string leaf = byFile.substr(byFile.find_last_of('/') + 1);
    // A Pascal string: the first byte is the length and the characters follow without a
    // terminator. "file.dv" gives 7.
    name[0] = static_cast<UInt8>(leaf.size());
    std::memcpy(name + 1, leaf.data(), leaf.size());
    FSSpec spec{};
    const VYStatus made = FSMakeFSSpec(volume, folder, name, &spec);
    // The output does not exist yet, so "file not found" is an expected answer here; the
    // specification is filled in all the same and can be used to create the file.
    ASSERT_TRUE(made == kErrNone || made == kErrFileNotFound) << made;
    ASSERT_EQ(MovieExportToFile(exporter_.get(), &spec, movie, nullptr, 0, GetMovieDuration(movie)), kErrNone);
    DisposeMovie(movie);
    const std::string a = ReadFileBytes(byRef), b = ReadFileBytes(byFile);
    // The size is checked as well as the equality, since two empty or equally shortened files
    // would also be equal. The movie gives six PAL frames of one channel each.
    EXPECT_EQ(a.size(), 6 * kChannelSize62550);
    EXPECT_TRUE(a == b) << "the streams differ";
}

// `vistrel export IN OUT.dv` finds the exporter by the extension; `--settings` takes a saved container.
TEST_F(DVExporterTest, ToolExportsByExtensionAndSettings) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg") && ProgramOnPath("ffprobe"), "no ffmpeg or ffprobe on the PATH");
    ASSERT_FALSE(DVStreamsDir().empty()) << "the fixture script failed";
    const std::string in = DVStreamsDir() + "/ntsc48.mov";
    // The rate is the one setting changed from its default. It is what tells the two runs apart:
    // 32000 without the saved settings and 48000 with them.
    ASSERT_EQ(SetRate(exporter_.get(), 48000.0), kErrNone);
    OwnedAtomContainer c;
    ASSERT_EQ(MovieExportGetSettingsAsAtomContainer(exporter_.get(), c.out()), kErrNone);
    const std::string settings = temp_.Join("settings.bin"), a = temp_.Join("a.dv"), b = temp_.Join("b.DV");
    // The file holds the container's bytes as they lie in the handle, with the length given
    // because they include zeros.
    ASSERT_TRUE(WriteFileBytes(settings, std::string(*c.get(), GetHandleSize(c.get()))));
    ASSERT_EQ(RunVistrel("export " + ShellQuoted(in) + " " + ShellQuoted(a)).status, 0);
    // The second run names the format outright and has an upper-case extension, while the first
    // relies on the extension alone.
    ASSERT_EQ(RunVistrel("export " + ShellQuoted(in) + " " + ShellQuoted(b) + " --format 'dv  ' --settings " +
                         ShellQuoted(settings))
                  .status,
              0);
    struct Case {
        std::string path;
        const char* rate;
    };
    for (const Case& k : {Case{a, "32000"}, Case{b, "48000"}}) {
        const ToolRun probe = RunCommand("ffprobe -v error -f dv -show_entries stream=codec_name,sample_rate "
                                         "-of csv=p=0 " + ShellQuoted(k.path));
        // rfind with position 0 looks only at the start of the output, so this is a "begins with"
        // test and lines after the first audio stream do not matter.
        EXPECT_EQ(probe.out.rfind(std::string("dvvideo\npcm_s16le,") + k.rate + "\n", 0), 0u) << probe.out;
    }
}

// The dialog from the tool: DVCPRO chosen forces 48 kHz, OK writes the settings, and the export with
// them is a DVCPRO stream (application IDs 1) with 48 kHz sound.
TEST_F(DVExporterTest, ToolDialogSettingsMakeADVCPROStream) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg") && ProgramOnPath("ffprobe"), "no ffmpeg or ffprobe on the PATH");
    ASSERT_FALSE(DVStreamsDir().empty()) << "the fixture script failed";
    const std::string in = DVStreamsDir() + "/ntsc48.mov";
    const std::string script = temp_.Join("script.txt"), settings = temp_.Join("settings.bin"),
                      out = temp_.Join("out.dv");
    // The first line sets the pop-up of item 10 to its second entry, DVCPRO, and the second
    // answers OK. Neither the rate nor the lock is mentioned, so the 48 kHz and locked sound found
    // below come from the forcing.
    ASSERT_TRUE(WriteFileBytes(script, "popup 10 2\nok\n"));
    // The dialog and the export are separate runs of the tool, so the choices can pass between
    // them only through the settings file.
    ASSERT_EQ(RunVistrel("dialog export --format 'dv  ' --movie " + ShellQuoted(in) + " --script " +
                         ShellQuoted(script) + " --save-settings " + ShellQuoted(settings))
                  .status,
              0);
    ASSERT_EQ(RunVistrel("export " + ShellQuoted(in) + " " + ShellQuoted(out) + " --settings " + ShellQuoted(settings))
                  .status,
              0);
    const ToolRun probe = RunCommand("ffprobe -v error -f dv -show_entries stream=codec_name,sample_rate -of csv=p=0 " +
                                     ShellQuoted(out));
    EXPECT_EQ(probe.out.rfind("dvvideo\npcm_s16le,48000\n", 0), 0u) << probe.out;
    const std::string bytes = ReadFileBytes(out);
    // Makes sure there is at least one whole NTSC frame before its bytes are looked at by offset.
    ASSERT_GE(bytes.size(), kChannelSize52560);
    EXPECT_EQ(static_cast<UInt8>(bytes[4]) & 7, 1);
    // The byte after the audio source pack's 0x50, whose top bit is 0 for locked sound.
    EXPECT_EQ(static_cast<UInt8>(bytes[4323 + 1]) & 0x80, 0);  // locked
}

}  // namespace
