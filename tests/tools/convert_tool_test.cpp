// `vistrel convert` run as a program: a still file through its graphics importer, handed to the graphics
// exporter base as each input kind and written by each whole-file compressor, read back by ffmpeg and
// compared pixel by pixel with ffmpeg's own decode of the input (JPEG against ffmpeg's own JPEG's error); and the refusals in words with the status,
// exit 1 and no output left behind.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

const std::string kInput = std::string(VISTREL_TEST_DATA "/still/png/ff_rgb24.png");  // 37x21 rgb24
constexpr size_t kPixels = 37 * 21;

std::string Rgb24(const std::string& path) {
    const ToolRun run = RunCommand("ffmpeg -v error -i " + ShellQuoted(path) + " -f rawvideo -pix_fmt rgb24 -");
    return run.status == 0 ? run.out : std::string();
}

double Psnr(const std::string& a, const std::string& b) {
    double squared = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = double(static_cast<unsigned char>(a[i])) - static_cast<unsigned char>(b[i]);
        squared += d * d;
    }
    return squared == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * a.size() / squared);
}

TEST(ConvertTool, EachInputKindAndCodecReadsBackAsTheInput) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const std::string reference = Rgb24(kInput);
    ASSERT_EQ(reference.size(), kPixels * 3);
    ScopedTempDir tmp;
    // The fixture's sharp colour edges are hard on any 4:2:0 JPEG: ffmpeg's own at its finest scale sets
    // the bar, less 1 dB.
    const std::string ffJpeg = tmp.Join("ffmpeg.jpg");
    ASSERT_EQ(RunCommand("ffmpeg -v error -i " + ShellQuoted(kInput) + " -q:v 2 -pix_fmt yuvj420p " + ShellQuoted(ffJpeg)).status, 0);
    const double jpegBar = Psnr(Rgb24(ffJpeg), reference) - 1.0;
    struct Case {
        const char* input;
        const char* codec;
        const char* extra;
        bool lossless;
    };
    const Case cases[] = {
        {"importer", "png", "", true},   {"file", "tiff", "", true},  {"handle", "tga", "", true},
        {"ptr", "png", "", true},        {"world", "tiff", "", true}, {"pixmap", "tga", "--depth 32", true},
        {"importer", "jpeg", "--quality 1023", false}, {"world", "jpeg", "--quality 1023", false},
        {"zgimage", "png", "", true},    {"zgcontext", "tiff", "", true}, {"zgcontext", "png", "--depth 0", true},
        {"dataref", "png", "", true},    {"picture", "tiff", "", true},
        // The BMP compressor writes a whole file with its header setting on.
        {"world", "bmp", "--setting bmeh=1", true}, {"ptr", "bmp", "--setting bmeh=0x01 --setting abcd=wxyz", true},
    };
    for (const Case& c : cases) {
        const std::string name = std::string(c.input) + "." + c.codec;
        SCOPED_TRACE(name + " " + c.extra);
        const std::string out = tmp.Join(name);
        const ToolRun run = RunVistrel("convert " + ShellQuoted(kInput) + " " + ShellQuoted(out) + " --codec " + c.codec +
                                       " --input " + c.input + " " + c.extra);
        ASSERT_EQ(run.status, 0) << run.out;
        const size_t written = ReadBinaryFile(out).size();
        EXPECT_EQ(run.out.rfind("written " + std::to_string(written) + "\n", 0), 0u) << run.out;
        EXPECT_NE(run.out.find("size 37x21\n"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("data-size " + std::to_string(written) + "\n"), std::string::npos) << run.out;
        const std::string back = Rgb24(out);
        ASSERT_EQ(back.size(), reference.size());
        if (c.lossless)
            EXPECT_EQ(back, reference);
        else
            EXPECT_GT(Psnr(back, reference), jpegBar);
    }
    // An offset leaves that many bytes before the file; the maximum size stops a longer write.
    const std::string shifted = tmp.Join("shifted.png");
    const ToolRun at = RunVistrel("convert " + ShellQuoted(kInput) + " " + ShellQuoted(shifted) +
                                  " --codec png --input file --offset 100");
    ASSERT_EQ(at.status, 0) << at.out;
    const std::vector<uint8_t> bytes = ReadBinaryFile(shifted);
    ASSERT_GT(bytes.size(), 108u);
    EXPECT_EQ(at.out.rfind("written " + std::to_string(bytes.size() - 100) + "\n", 0), 0u) << at.out;
    EXPECT_EQ(std::string(bytes.begin() + 101, bytes.begin() + 104), "PNG");
    const ToolRun small = RunVistrel("convert " + ShellQuoted(kInput) + " " + ShellQuoted(tmp.Join("small.png")) +
                                     " --codec png --input file --max-size 50", true);
    EXPECT_EQ(small.status, 1);
    EXPECT_NE(small.out.find("-2046"), std::string::npos) << small.out;
    EXPECT_TRUE(ReadBinaryFile(tmp.Join("small.png")).empty()) << "no partial file";
    // A setting that is not KEY=VALUE, or one without --codec: usage errors.
    for (const char* bad : {" --codec bmp --setting bmeh", " --codec bmp --setting bmeh=0x1", " --setting bmeh=1"}) {
        const ToolRun usage = RunVistrel("convert " + ShellQuoted(kInput) + " " + ShellQuoted(tmp.Join("bad.bmp")) + bad, true);
        EXPECT_EQ(usage.status, 2) << bad << ": " << usage.out;
    }
}

// --frame N: a movie's frame N as a picture or drawn into a world, written as PNG (through the bare base and
// through the PNG exporter), equals ffmpeg's own frame N of the movie (its framemd5 in ARGB, committed with
// the movie); a frame past the last fails with -50, and an input kind that needs a still file is refused.
TEST(ConvertTool, MovieFrame) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const std::string movie = TestDataPath("/video/png10.mov");
    const std::vector<uint8_t> md5s = ReadBinaryFile(TestDataPath("/video/png10.framemd5"));
    const std::string lines(md5s.begin(), md5s.end());
    auto frameMD5 = [&](int n) {
        size_t at = 0;
        for (int i = 0; i < n; ++i) at = lines.find('\n', at) + 1;
        const std::string line = lines.substr(at, lines.find('\n', at) - at);
        return line.substr(line.rfind(' ') + 1);
    };
    ScopedTempDir tmp;
    struct Case {
        int frame;
        const char* args;
    } cases[] = {{0, "--codec png"}, {3, "--codec png --input world"}, {9, "--codec png --input zgimage"},
                 {5, "--input pixmap"}, {7, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.frame) + " " + c.args);
        const std::string out = tmp.Join("frame" + std::to_string(c.frame) + ".png");
        const ToolRun run = RunVistrel("convert " + ShellQuoted(movie) + " " + ShellQuoted(out) + " --frame " +
                                       std::to_string(c.frame) + " " + c.args);
        ASSERT_EQ(run.status, 0) << run.out;
        const ToolRun md5 = RunCommand("ffmpeg -v error -i " + ShellQuoted(out) + " -f framemd5 -pix_fmt argb -");
        ASSERT_EQ(md5.status, 0);
        EXPECT_NE(md5.out.find(frameMD5(c.frame)), std::string::npos) << md5.out;
    }
    const ToolRun past = RunVistrel("convert " + ShellQuoted(movie) + " " + ShellQuoted(tmp.Join("past.png")) +
                                    " --codec png --frame 10", true);
    EXPECT_EQ(past.status, 1);
    EXPECT_NE(past.out.find("no frame 10 of its video: -50"), std::string::npos) << past.out;
    const ToolRun kind = RunVistrel("convert " + ShellQuoted(movie) + " " + ShellQuoted(tmp.Join("k.png")) +
                                    " --codec png --frame 1 --input file", true);
    EXPECT_EQ(kind.status, 2) << kind.out;
}

TEST(ConvertTool, RefusesInWordsWithTheStatus) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    ScopedTempDir tmp;
    const std::string in = tmp.Join("in.png");
    const std::vector<uint8_t> original = ReadBinaryFile(kInput);
    ASSERT_TRUE(WriteBinaryFile(in, original));
    const std::string kept = tmp.Join("kept.png");
    ASSERT_TRUE(WriteBinaryFile(kept, std::vector<uint8_t>(10, 0x33)));
    struct Case {
        const char* what;
        std::string args;
        const char* says;
    };
    const Case cases[] = {
        {"missing input", ShellQuoted(tmp.Join("none.png")) + " " + ShellQuoted(kept) + " --codec png",
         "no such file or directory: -43"},
        {"unknown output kind", ShellQuoted(in) + " " + ShellQuoted(kept) + " --codec gif",
         "unknown output kind 'gif' (known: png, tiff, tga, jpeg, bmp): -8961"},
        {"output is the input", ShellQuoted(in) + " " + ShellQuoted(in) + " --codec tiff", "-50"},
        {"output is the input by another name",
         ShellQuoted(in) + " " + ShellQuoted(tmp.Join(".") + "/in.png") + " --codec png", "-50"},
        {"an input no importer takes", ShellQuoted(kept) + " " + ShellQuoted(tmp.Join("x.png")) + " --codec png",
         "no graphics importer takes it: -2003"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ToolRun run = RunVistrel("convert " + c.args, true);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.out.find(std::string("vistrel convert: ")), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
    }
    EXPECT_EQ(ReadBinaryFile(in), original) << "the input is never written";
    EXPECT_EQ(ReadBinaryFile(kept), std::vector<uint8_t>(10, 0x33)) << "a refused run leaves the output as it was";
    EXPECT_TRUE(ReadBinaryFile(tmp.Join("x.png")).empty());
    const ToolRun help = RunVistrel("convert --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: vistrel convert IN OUT [--format SUBTYPE]", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("vistrel convert IN OUT --codec C"), std::string::npos) << help.out;
}

// The format exporters: chosen by OUT's extension or by --format, at the exporter's own depth (the input's)
// or one asked for; each file read back by ffmpeg equals ffmpeg's decode of the input; the path and size
// printed; settings saved, printed as text and applied to another run; the refusals in words.
TEST(ConvertTool, FormatExportersWriteTheirFiles) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const std::string reference = Rgb24(kInput);
    ASSERT_EQ(reference.size(), kPixels * 3);
    ScopedTempDir tmp;
    struct Case {
        const char* out;
        const char* extra;
        const char* format;
        const char* path;
    };
    const Case cases[] = {
        {"a.bmp", "", "BMPf", "compressor"},
        {"a.psd", "", "8BPS", "compressor"},
        {"a.tga", "", "TPIC", "compressor"},
        {"a.sgi", "", ".SGI", "stand-alone"},
        {"b.sgi", "--input world", ".SGI", "stand-alone"},
        {"b.psd", "--depth 32 --resolution 300", "8BPS", "compressor"},
        {"c.any", "--format BMPf --depth 24", "BMPf", "compressor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.out) + " " + c.extra);
        const std::string out = tmp.Join(c.out);
        const ToolRun run = RunVistrel("convert " + ShellQuoted(kInput) + " " + ShellQuoted(out) + " " + c.extra);
        ASSERT_EQ(run.status, 0) << run.out;
        const std::string size = std::to_string(ReadBinaryFile(out).size());
        EXPECT_EQ(run.out, std::string("format ") + c.format + "\npath " + c.path + "\nwritten " + size + "\n");
        EXPECT_EQ(Rgb24(out) == reference, true);
    }
    // The paint page: stand-alone, a fixed size of 576 x 720 at one bit.
    const ToolRun paint = RunVistrel("convert " + ShellQuoted(kInput) + " " + ShellQuoted(tmp.Join("p.pntg")));
    ASSERT_EQ(paint.status, 0) << paint.out;
    EXPECT_EQ(paint.out.rfind("format PNTG\npath stand-alone\n", 0), 0u) << paint.out;
    // Settings: saved with the text, then applied to another run.
    const std::string saved = tmp.Join("bmp.settings");
    ToolRun run = RunVistrel("convert " + ShellQuoted(kInput) + " " + ShellQuoted(tmp.Join("d.bmp")) +
                             " --depth 8 --save-settings " + ShellQuoted(saved) + " --settings-text");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("settings " + saved + "\nDepth: 256 colours\n"), std::string::npos) << run.out;
    run = RunVistrel("convert " + ShellQuoted(kInput) + " " + ShellQuoted(tmp.Join("e.bmp")) + " --settings " +
                     ShellQuoted(saved) + " --settings-text");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("Depth: 256 colours\n"), std::string::npos) << run.out;
    const std::vector<uint8_t> e = ReadBinaryFile(tmp.Join("e.bmp"));
    ASSERT_GT(e.size(), 30u);
    EXPECT_EQ(e[28], 8) << "bits per pixel from the settings";
    // Refusals.
    struct Refusal {
        const char* what;
        std::string args;
        const char* says;
    };
    const Refusal refusals[] = {
        {"no format for the extension", ShellQuoted(kInput) + " " + ShellQuoted(tmp.Join("x.xyz")),
         "no format exporter writes files of its extension (give --format): -3000"},
        {"unknown format", ShellQuoted(kInput) + " " + ShellQuoted(tmp.Join("x.bmp")) + " --format NOPE",
         "no graphics exporter of format 'NOPE': -3000"},
        {"a depth the format refuses", ShellQuoted(kInput) + " " + ShellQuoted(tmp.Join("x.bmp")) + " --depth 16",
         "the exporter refuses depth 16: -50"},
        {"a settings file that is no container", ShellQuoted(kInput) + " " + ShellQuoted(tmp.Join("x.bmp")) +
                                                     " --settings " + ShellQuoted(kInput),
         "not a settings container"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        const ToolRun refused = RunVistrel("convert " + r.args, true);
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(refused.out.find(r.says), std::string::npos) << refused.out;
    }
    EXPECT_TRUE(ReadBinaryFile(tmp.Join("x.bmp")).empty());
    const ToolRun mixed = RunVistrel("convert " + ShellQuoted(kInput) + " " + ShellQuoted(tmp.Join("x.png")) +
                                     " --codec png --profile " + ShellQuoted(kInput), true);
    EXPECT_EQ(mixed.status, 2) << mixed.out;
}

}  // namespace

namespace {

// The JPEG and TIFF options: a cjpeg file copied (djpeg decodes the copy to the same pixels) with its other
// segments and an Exif copyright; a TIFF uncompressed, little-endian, with a thumbnail in its second
// directory (tiffdump, tiffinfo) and the input's pixels as ImageMagick reads both; refusals in words.
TEST(ConvertTool, JpegAndTiffOptions) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("djpeg") && ProgramOnPath("exiftool") && ProgramOnPath("tiffinfo"),
                    "djpeg, exiftool or libtiff's tools missing");
    const std::string jpeg = std::string(VISTREL_TEST_DATA "/export/graphics/jfif/markers.jpg");
    ScopedTempDir tmp;
    const std::string copy = tmp.Join("copy.jpg");
    ToolRun run = RunVistrel("convert " + ShellQuoted(jpeg) + " " + ShellQuoted(copy) +
                             " --input file --dont-recompress --keep-markers --exif --meta '\xC2\xA9" "cpy=Me'");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "format JPEG\npath transcode\nwritten " + std::to_string(ReadBinaryFile(copy).size()) + "\n");
    EXPECT_EQ(RunCommand("djpeg " + ShellQuoted(copy)).out, RunCommand("djpeg " + ShellQuoted(jpeg)).out);
    const std::string tags = RunCommand("exiftool -a -G1 " + ShellQuoted(copy)).out;
    EXPECT_NE(tags.find("Copyright                       : Me"), std::string::npos) << tags;
    EXPECT_NE(tags.find("[IPTC]"), std::string::npos) << tags;

    const std::string tiff = tmp.Join("a.tif");
    run = RunVistrel("convert " + ShellQuoted(kInput) + " " + ShellQuoted(tiff) +
                     " --compression 1 --little-endian --thumbnail 20x20");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "format TIFF\npath compressor\nwritten " + std::to_string(ReadBinaryFile(tiff).size()) + "\n");
    EXPECT_NE(RunCommand("tiffdump " + ShellQuoted(tiff)).out.find("Magic: 0x4949"), std::string::npos);
    const std::string info = RunCommand("tiffinfo " + ShellQuoted(tiff)).out;
    EXPECT_NE(info.find("Compression Scheme: None"), std::string::npos) << info;
    EXPECT_NE(info.find("Image Width: 20 Image Length: 11"), std::string::npos) << info;
    EXPECT_EQ(Rgb24(tiff), Rgb24(kInput));

    run = RunVistrel("convert " + ShellQuoted(kInput) + " " + ShellQuoted(tmp.Join("b.tif")) + " --compression 5", true);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("refuses compression 5: -50"), std::string::npos) << run.out;
    run = RunVistrel("convert " + ShellQuoted(kInput) + " " + ShellQuoted(tmp.Join("c.jpg")) + " --thumbnail 20", true);
    EXPECT_EQ(run.status, 2);
}

// PNG's interlacing and filter, JPEG 2000's lossless coding and code-stream option reach their files, as
// pngcheck and opj_decompress read them; a filter outside the choices is a usage error.
TEST(ConvertTool, PngAndJp2Options) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("pngcheck") && ProgramOnPath("opj_decompress"), "pngcheck or OpenJPEG missing");
    ScopedTempDir tmp;
    const std::string png = tmp.Join("a.png");
    ToolRun run = RunVistrel("convert " + ShellQuoted(kInput) + " " + ShellQuoted(png) + " --interlace --filter 2");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "format PNGf\npath compressor\nwritten " + std::to_string(ReadBinaryFile(png).size()) + "\n");
    const std::string check = RunCommand("pngcheck -vv " + ShellQuoted(png)).out;
    EXPECT_NE(check.find("37 x 21 image, 24-bit RGB, interlaced"), std::string::npos) << check;
    EXPECT_EQ(check.find(" 0 ", check.find("row filters (") + 60), std::string::npos) << check;
    EXPECT_EQ(Rgb24(png), Rgb24(kInput));

    const std::string jp2 = tmp.Join("a.jp2");
    run = RunVistrel("convert " + ShellQuoted(kInput) + " " + ShellQuoted(jp2) + " --lossless --option 0");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "format jp2 \npath compressor\nwritten " + std::to_string(ReadBinaryFile(jp2).size()) + "\n");
    const std::string decoded = tmp.Join("back.png");
    ASSERT_EQ(RunCommand("opj_decompress -quiet -i " + ShellQuoted(jp2) + " -o " + ShellQuoted(decoded)).status, 0);
    EXPECT_EQ(Rgb24(decoded), Rgb24(kInput));

    run = RunVistrel("convert " + ShellQuoted(kInput) + " " + ShellQuoted(tmp.Join("b.png")) + " --filter 5", true);
    EXPECT_EQ(run.status, 2);
    run = RunVistrel("convert " + ShellQuoted(kInput) + " " + ShellQuoted(tmp.Join("b.jp2")) + " --depth 8", true);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("refuses depth 8: -50"), std::string::npos) << run.out;
}

}  // namespace

// PICT and Vistrel image files: a JPEG copied as it is into a PICT (ImageMagick
// reads it as djpeg decodes the JPEG) with its one-line settings text; the
// compressor chosen by --codec at --quality, the resolution in the picture's
// header; a 'raw ' Vistrel image file that `vistrel image` finds the 'vyif'
// importer for, converted back to PNG through it with the JPEG's own pixels;
// --codec with --dont-recompress refused.
TEST(ConvertTool, PictAndVistrelImageOptions) {
  REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
  REQUIRE_OR_SKIP(ProgramOnPath("djpeg") && ProgramOnPath("convert"),
                  "djpeg or ImageMagick missing");
  const std::string jpeg =
      std::string(VISTREL_TEST_DATA "/export/graphics/jfif/baseline.jpg");
  ScopedTempDir tmp;
  const std::string copy = tmp.Join("copy.pct");
  ToolRun run =
      RunVistrel("convert " + ShellQuoted(jpeg) + " " + ShellQuoted(copy) +
                 " --dont-recompress --settings-text");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out, "format PICT\npath transcode\nwritten " +
                         std::to_string(ReadBinaryFile(copy).size()) +
                         "\nCopy the compressed image without recompressing\n");
  EXPECT_EQ(RunCommand("convert pct:" + ShellQuoted(copy) + " ppm:-").out,
            RunCommand("djpeg -pnm " + ShellQuoted(jpeg)).out);

  const std::string recompressed = tmp.Join("q.pct");
  run = RunVistrel("convert " + ShellQuoted(jpeg) + " " +
                   ShellQuoted(recompressed) +
                   " --codec jpeg --quality 256 --resolution 150");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("path compressor"), std::string::npos) << run.out;
  const std::vector<uint8_t> q = ReadBinaryFile(recompressed);
  // The version 2 header after the version opcode: its resolution, 150 dpi.
  ASSERT_GT(q.size(), 540u);
  EXPECT_EQ((q[526] << 8) | q[527], 0x0C00);
  EXPECT_EQ((q[532] << 8) | q[533], 150);
  EXPECT_EQ(RunCommand("convert pct:" + ShellQuoted(recompressed) +
                       " -format %w,%h info:")
                .out,
            "64,48");

  const std::string raw = tmp.Join("raw.vyif");
  run = RunVistrel("convert " + ShellQuoted(jpeg) + " " + ShellQuoted(raw) +
                   " --codec raw");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out, "format vyif\npath compressor\nwritten " +
                         std::to_string(ReadBinaryFile(raw).size()) + "\n");
  run = RunVistrel("image " + ShellQuoted(raw));
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("importer vyif"), std::string::npos) << run.out;
  const std::string back = tmp.Join("back.png"),
                    direct = tmp.Join("direct.png");
  ASSERT_EQ(RunVistrel("convert " + ShellQuoted(raw) + " " + ShellQuoted(back))
                .status,
            0);
  ASSERT_EQ(
      RunVistrel("convert " + ShellQuoted(jpeg) + " " + ShellQuoted(direct))
          .status,
      0);
  EXPECT_EQ(Rgb24(back), Rgb24(direct));
  EXPECT_EQ(Rgb24(back).size(), 64u * 48 * 3);
  EXPECT_EQ(RunVistrel("decode " + ShellQuoted(copy) + " --framemd5").out,
            RunVistrel("decode " + ShellQuoted(jpeg) + " --framemd5").out);

  run = RunVistrel("convert " + ShellQuoted(jpeg) + " " +
                       ShellQuoted(tmp.Join("x.vyif")) +
                       " --codec jpeg --dont-recompress",
                   true);
  EXPECT_EQ(run.status, 2);
}
