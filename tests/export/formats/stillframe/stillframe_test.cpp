// The BMP and picture frame exporters over ffmpeg's 'raw ' movie (tests/data/video/raw10.mov,
// 64 x 48 at 10 fps): the BMP read by ffmpeg and by ImageMagick with the frame's exact pixels (as ffmpeg
// decodes the movie), 8-bit grey with the grey table, the frame chosen by the movie's time, the picture
// file's 512 zero bytes and its picture read by ImageMagick, validation, settings and refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "export/formats/stillframe/stillframe_internal.h"
#include "host/atoms/atom_container.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/dialogs/dialogs.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/interfaces/stdcompression_types.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

using namespace stillframe;

// 64 * 48 * 3 is 9216, the size of one rgb24 frame. Tests check it before comparing pixels, so
// that two commands that both printed nothing cannot pass as equal pictures.
constexpr size_t kFrameBytes = 64 * 48 * 3;

// Frame n of the movie as ffmpeg decodes it, RGB.
std::string SourceFrame(int n) {
    // The frame number n counts from 0. A comma separates filters in ffmpeg's filter syntax, so
    // the one inside eq() needs a backslash; the shell quoting carries that backslash through to
    // ffmpeg untouched.
    return RunCommand("ffmpeg -hide_banner -loglevel error -i " + ShellQuoted(TestDataPath("/video/raw10.mov")) +
                      " -vf " + ShellQuoted("select=eq(n\\," + std::to_string(n) + ")") + " -frames:v 1 -f rawvideo -pix_fmt rgb24 -")
        .out;
}
std::string FFmpegRGB(const std::string& path) {
    return RunCommand("ffmpeg -hide_banner -loglevel error -i " + ShellQuoted(path) + " -f rawvideo -pix_fmt rgb24 -")
        .out;
}
// Three interleaved 8-bit samples per pixel, the same layout as ffmpeg's rgb24, so both strings
// compare directly.
std::string MagickRGB(const std::string& spec) {
    return RunCommand("convert " + ShellQuoted(spec) + " -depth 8 rgb:-").out;
}

// The picture after the file's 512 bytes drawn into a 32-bit world, RGB.
std::string DrawnPicture(const std::vector<uint8_t>& file) {
    // The file must be at least as long as its header: the subtraction is unsigned and would wrap
    // to a huge size for a shorter one. The caller asserts the length first.
    const size_t size = file.size() - kPictureFileHeaderSize;
    PicHandle picture = reinterpret_cast<PicHandle>(NewHandle(static_cast<Size>(size)));
    std::memcpy(*picture, file.data() + kPictureFileHeaderSize, size);
    Rect frame{};
    VYGetPictureFrame(picture, &frame);
    // The frame is moved to the origin and keeps its size. DrawPicture maps the picture's own
    // frame onto this rectangle, so equal sizes mean no scaling and the pixels can be compared
    // exactly.
    const Rect bounds{0, 0, static_cast<int16_t>(frame.bottom - frame.top), static_cast<int16_t>(frame.right - frame.left)};
    GWorldPtr world = nullptr;
    VYNewGWorld(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0);
    CGrafPtr port = nullptr;
    GDHandle device = nullptr;
    // The drawing target is global state. It is saved here and put back after drawing, before the
    // world is disposed of, so that the current port never refers to a world that is gone.
    GetGWorld(&port, &device);
    SetGWorld(world, nullptr);
    DrawPicture(picture, &bounds);
    SetGWorld(port, device);
    PixMapHandle pm = GetGWorldPixMap(world);
    std::string rgb;
    for (int y = 0; y < bounds.bottom; ++y) {
        // Rows are found by the pixel map's own row bytes, which may be larger than the width
        // times 4.
        const char* row = GetPixBaseAddr(pm) + static_cast<ptrdiff_t>(y) * GetPixRowBytes(pm);
        // A pixel is four bytes in the order A, R, G, B. The + 1 steps over alpha and three bytes
        // are taken: for x = 2 that is bytes 9 to 11 of the row.
        for (int x = 0; x < bounds.right; ++x)
            rgb.append(row + x * 4 + 1, 3);
    }
    DisposeGWorld(world);
    KillPicture(picture);
    return rgb;
}

// Opens the movie afresh for each test, so a movie time set by one does not reach the next. The
// movie runs at 10 fps, so a frame lasts scale / 10 units and frame n starts at n * scale / 10;
// the tests write their ranges that way, multiplying before they divide to keep the integer
// arithmetic from rounding early.
class StillFrame : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT here keeps the test body from running, but TearDown still runs.
        ASSERT_EQ(kErrNone, VistrelInitialize());
        ASSERT_EQ(kErrNone, VYNewMovieFromPath(&movie, TestDataPath("/video/raw10.mov").c_str(), 0));
        scale = GetMovieTimeScale(movie);
    }
    void TearDown() override { DisposeMovie(movie); }
    // Exports to a file through a URL data reference that this method owns and disposes of
    // whatever the outcome. The status is returned, not checked, so that the caller decides what
    // to expect. ASSERT cannot be used inside, since the method returns a value.
    VYStatus Export(ComponentInstance e, const std::string& out, TimeValue start, TimeValue duration,
                    Track track = nullptr) {
        Handle ref = nullptr;
        EXPECT_EQ(kErrNone, VYNewFileURLDataRef(out.c_str(), &ref));
        const VYStatus err = MovieExportToDataRef(e, ref, FourCC("url "), movie, track, start, duration);
        DisposeHandle(ref);
        return err;
    }
    Movie movie = nullptr;
    VYTimeScale scale = 0;
    ScopedTempDir dir;
};

TEST_F(StillFrame, BMPReadByFFmpegAndImageMagick) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg") && ProgramOnPath("convert"), "no ffmpeg or ImageMagick on the PATH");
    OwnedComponentInstance bmp;
    ASSERT_EQ(kErrNone, OpenADefaultComponent(kMovieExportType, kSpitBMPSubType, bmp.out()));
    // The movie's time outside the range: the range's start, frame 3.
    SetMovieTimeValue(movie, 9 * scale / 10);
    const std::string out = dir.Join("frame.bmp");
    // The range runs from 0.3 s to 0.5 s and so holds frames 3 and 4; the movie's time of 0.9 s
    // lies beyond it.
    ASSERT_EQ(kErrNone, Export(bmp.get(), out, 3 * scale / 10, 2 * scale / 10));
    const std::vector<uint8_t> file = ReadBinaryFile(out);
    // A BMP starts with a 14-byte file header and a 40-byte info header, 54 bytes together. The
    // check also keeps the index 28 below inside the file.
    ASSERT_GT(file.size(), 54u);
    EXPECT_EQ('B', file[0]);
    EXPECT_EQ('M', file[1]);
    // Bits per pixel is a little-endian word 14 bytes into the info header, hence at 14 + 14 = 28.
    EXPECT_GE(LoadLE16(&file[28]), 24);  // a direct-colour image
    const std::string frame = SourceFrame(3);
    ASSERT_EQ(kFrameBytes, frame.size());
    // Comparing inside EXPECT_TRUE keeps a failure from printing both frames' raw bytes.
    EXPECT_TRUE(FFmpegRGB(out) == frame);
    EXPECT_TRUE(MagickRGB(out) == frame);

    // The movie's time inside the range: that frame.
    SetMovieTimeValue(movie, 4 * scale / 10);
    // The same range as before, so only the movie's time can account for the different frame.
    ASSERT_EQ(kErrNone, Export(bmp.get(), dir.Join("inside.bmp"), 3 * scale / 10, 2 * scale / 10));
    EXPECT_TRUE(FFmpegRGB(dir.Join("inside.bmp")) == SourceFrame(4));

    // To a handle: the same bytes as the file.
    OwnedHandle h(NewHandle(0));
    // Time 0 is outside the range again, which brings back frame 3. Left at 0.4 s, the export
    // would be of frame 4 and could not match the first file.
    SetMovieTimeValue(movie, 0);
    ASSERT_EQ(kErrNone, MovieExportToHandle(bmp.get(), h.get(), movie, nullptr, 3 * scale / 10, 2 * scale / 10));
    // The sizes must agree before memcmp, which would otherwise read past the end of a shorter
    // handle.
    ASSERT_EQ(static_cast<Size>(file.size()), GetHandleSize(h.get()));
    EXPECT_EQ(0, std::memcmp(*h.get(), file.data(), file.size()));
}

TEST_F(StillFrame, BMPInEightBitGrey) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    // The standard compression component serves only to build the settings: the spatial settings
    // go into it, come out as an atom container, and that container is handed to the exporter.
    OwnedComponentInstance bmp, sc;
    ASSERT_EQ(kErrNone, OpenADefaultComponent(kMovieExportType, kSpitBMPSubType, bmp.out()));
    ASSERT_EQ(kErrNone, OpenADefaultComponent(kStandardCompressionType, kStandardCompressionSubType, sc.out()));
    // Depth 40 asks for 8-bit grey. That is why the file's header must say 8 bits while its
    // palette must match colour table 40.
    SCSpatialSettings spatial{FourCC("WRLE"), nullptr, 40, 0x400};
    ASSERT_EQ(kErrNone, SCSetInfo(sc.get(), kSCSpatialSettingsType, &spatial));
    OwnedAtomContainer settings;
    ASSERT_EQ(kErrNone, SCGetSettingsAsAtomContainer(sc.get(), settings.out()));
    ASSERT_EQ(kErrNone, MovieExportSetSettingsFromAtomContainer(bmp.get(), settings.get()));
    const std::string out = dir.Join("grey.bmp");
    ASSERT_EQ(kErrNone, Export(bmp.get(), out, 0, scale));
    const std::vector<uint8_t> file = ReadBinaryFile(out);
    // The palette has 256 entries of 4 bytes, 1024 in all, directly after the 54 header bytes.
    // Entry 255 starts at 54 + 255 * 4 = 1074, inside the length checked here.
    ASSERT_GT(file.size(), 54u + 1024);
    EXPECT_EQ(8, LoadLE16(&file[28]));
    // The palette is the grey table (index 0 white), as BGR0 entries.
    CTabHandle grey = GetCTable(40);
    for (int i = 0; i < 256; ++i) {
        // Colour table components are 16 bits wide and the file's are 8, so the high byte is
        // taken: 65535 becomes 255.
        const uint8_t v = static_cast<uint8_t>((*grey)->ctTable[i].rgb.red >> 8);
        ASSERT_EQ(v, file[54 + i * 4]) << i;
        ASSERT_EQ(v, file[54 + i * 4 + 2]) << i;
    }
    DisposeCTable(grey);
    // ffmpeg draws it grey, near the source frame's brightness.
    const std::string rgb = FFmpegRGB(out), source = SourceFrame(0);
    // The loop below indexes both strings with one counter, so both lengths are asserted first.
    ASSERT_EQ(kFrameBytes, rgb.size());
    ASSERT_EQ(kFrameBytes, source.size());
    double error = 0;
    for (size_t i = 0; i < rgb.size(); i += 3) {
        ASSERT_EQ(rgb[i], rgb[i + 1]);
        ASSERT_EQ(rgb[i], rgb[i + 2]);
        // The weights add up to 1, so luma stays within 0 to 255; a pure red of 255 gives 76.5.
        // The casts matter because char may be signed, and a byte of 200 would then count as -56.
        const double luma = 0.30 * static_cast<uint8_t>(source[i]) + 0.59 * static_cast<uint8_t>(source[i + 1]) +
                            0.11 * static_cast<uint8_t>(source[i + 2]);
        error += std::abs(luma - static_cast<uint8_t>(rgb[i]));
    }
    // This is a mean over the 3072 pixels, so a single pixel may be further off than 12 levels.
    EXPECT_LT(error / (64 * 48), 12.0);
}

TEST_F(StillFrame, PictureFileReadByImageMagick) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg") && ProgramOnPath("convert"), "no ffmpeg or ImageMagick on the PATH");
    OwnedComponentInstance pct;
    ASSERT_EQ(kErrNone, OpenADefaultComponent(kMovieExportType, kSpitPictureSubType, pct.out()));
    SetMovieTimeValue(movie, 0);
    const std::string out = dir.Join("frame.pct");
    // The range is frame 2 alone, and the movie's time of 0 is before it, so the range's start
    // decides.
    ASSERT_EQ(kErrNone, Export(pct.get(), out, 2 * scale / 10, scale / 10));
    const std::vector<uint8_t> file = ReadBinaryFile(out);
    // A picture opens with a 2-byte size and an 8-byte frame rectangle, which makes the 10.
    // DrawnPicture relies on this check for its subtraction.
    ASSERT_GT(file.size(), kPictureFileHeaderSize + 10);
    EXPECT_EQ(std::vector<uint8_t>(512, 0), std::vector<uint8_t>(file.begin(), file.begin() + 512));
    // ImageMagick finds the picture after the 512 bytes; its pixels, drawn by the host's own picture
    // reader, are the frame's.
    EXPECT_EQ("PCT 64x48\n", RunCommand("identify -format '%m %wx%h\\n' " + ShellQuoted("pct:" + out)).out);
    EXPECT_TRUE(DrawnPicture(file) == SourceFrame(2));
    // To a handle: the picture alone.
    OwnedHandle h(NewHandle(0));
    ASSERT_EQ(kErrNone, MovieExportToHandle(pct.get(), h.get(), movie, nullptr, 2 * scale / 10, scale / 10));
    ASSERT_EQ(static_cast<Size>(file.size() - 512), GetHandleSize(h.get()));
    EXPECT_EQ(0, std::memcmp(*h.get(), file.data() + 512, file.size() - 512));

    // With settings made the picture is recompressed; still 512 zero bytes first, and a shorter file
    // written over a longer one leaves no tail.
    OwnedAtomContainer settings;
    // The settings are the exporter's own, read and given straight back; it is setting them at all
    // that changes how the next export is made.
    ASSERT_EQ(kErrNone, MovieExportGetSettingsAsAtomContainer(pct.get(), settings.out()));
    ASSERT_EQ(kErrNone, MovieExportSetSettingsFromAtomContainer(pct.get(), settings.get()));
    ASSERT_EQ(kErrNone, Export(pct.get(), out, 2 * scale / 10, scale / 10));
    const std::vector<uint8_t> again = ReadBinaryFile(out);
    ASSERT_GT(again.size(), 522u);
    EXPECT_EQ(std::vector<uint8_t>(512, 0), std::vector<uint8_t>(again.begin(), again.begin() + 512));
    // The picture's first word is big-endian and holds only the low 16 bits of its size, so the
    // file's length is cut the same way: 70000 would appear as 4464. Bytes left over from the
    // earlier, longer file would make the two differ.
    const UInt16 pictureSize = LoadBE16(&again[512]);
    EXPECT_EQ(static_cast<UInt16>(again.size() - 512), pictureSize);
}

TEST_F(StillFrame, ValidateNamesAndRefusals) {
    Movie sound = nullptr;
    ASSERT_EQ(kErrNone, VYNewMovieFromPath(&sound, TestDataPath("/export/sources/ima4_22k.mov").c_str(), 0));
    for (OSType subtype : {kSpitBMPSubType, kSpitPictureSubType}) {
        SCOPED_TRACE(subtype);
        OwnedComponentInstance e;
        ASSERT_EQ(kErrNone, OpenADefaultComponent(kMovieExportType, subtype, e.out()));
        Boolean valid = false;
        ASSERT_EQ(kErrNone, MovieExportValidate(e.get(), movie, nullptr, &valid));
        EXPECT_TRUE(valid);
        // The visual movie must be valid both as a whole and through its first track.
        ASSERT_EQ(kErrNone, MovieExportValidate(e.get(), movie, GetMovieIndTrack(movie, 1), &valid));
        EXPECT_TRUE(valid);
        // A track of no width: not valid.
        ASSERT_EQ(kErrNone, MovieExportValidate(e.get(), sound, GetMovieIndTrack(sound, 1), &valid));
        EXPECT_FALSE(valid);
        EXPECT_EQ(kErrParam, MovieExportSetSettingsFromAtomContainer(e.get(), nullptr));
        EXPECT_EQ(kErrParam, MovieExportGetSettingsAsAtomContainer(e.get(), nullptr));
        OSType extension = 0;
        ASSERT_EQ(kErrNone, MovieExportGetFileNameExtension(e.get(), &extension));
        EXPECT_EQ(subtype, extension);
        // A Pascal string: the first byte is the length and the text starts at name + 1 with no
        // terminator to rely on, so BMP is the byte 3 followed by three letters.
        Str255 name{};
        ASSERT_EQ(kErrNone, MovieExportGetShortFileTypeString(e.get(), name));
        EXPECT_EQ(subtype == kSpitBMPSubType ? "BMP" : "Picture",
                  std::string(reinterpret_cast<const char*>(name + 1), name[0]));
        EXPECT_EQ(static_cast<long>(kStillFrameVersion), GetComponentVersion(e.get()));
        // The component manager is asked which selectors are answered: export to a handle is,
        // export from procedures is not.
        EXPECT_EQ(0, CallComponentCanDo(e.get(), kMovieExportFromProceduresToDataRefSelect));
        EXPECT_EQ(1, CallComponentCanDo(e.get(), kMovieExportToHandleSelect));
    }
    DisposeMovie(sound);
    // The BMP dialog refuses to run under the thread guard, and says cancelled.
    OwnedComponentInstance bmp;
    ASSERT_EQ(kErrNone, OpenADefaultComponent(kMovieExportType, kSpitBMPSubType, bmp.out()));
    // Between the two guard calls only EXPECT is used. A failing ASSERT would return at once and
    // skip the second call, leaving the guard changed for later tests on this thread.
    VYAllowUserInterfaceOnThisThread(0);
    // Starts as false, so a true afterwards shows that the exporter wrote it.
    Boolean canceled = false;
    EXPECT_EQ(kErrDialogsNotAllowed, MovieExportDoUserDialog(bmp.get(), movie, nullptr, 0, scale, &canceled));
    EXPECT_TRUE(canceled);
    VYAllowUserInterfaceOnThisThread(-1);
}

}  // namespace
