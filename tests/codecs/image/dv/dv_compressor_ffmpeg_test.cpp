// The DV compressor against ffmpeg: testsrc2 frames from '2vuy' and ARGB compressed through the image
// compression manager into movies that ffprobe reads as the system's DV (codec tag, pixel format, size,
// field order, 16:9 from the settings), that ffmpeg decodes at 35 dB or more to the source at quality 1023
// and within 40 dB of our own decoder, and whose frames, written raw one after another, ffmpeg's DV
// demuxer reads back as a stream of the system.
#include <gtest/gtest.h>

#include <cstdio>

#include "host/components/component_properties.h"
#include "tests/codecs/image/dv/dv_compressor_support.h"
#include "tests/codecs/image/dv/dv_encode_support.h"
#include "tools/video_movie.h"

namespace {

using dvtest::SystemCase;

// The spellings are those ffprobe prints as pix_fmt. Whatever is neither 4:1:1 nor 4:2:0 counts as
// 4:2:2, so a new sampling needs a branch of its own here.
const char* PixelFormatName(DVSampling s) {
    return s == DVSampling::k411 ? "yuv411p" : s == DVSampling::k420 ? "yuv420p" : "yuv422p";
}

// Returns ffprobe's plain key=value lines for the first video stream, without section wrappers.
// The exit status is not looked at: a run that fails shows up in the callers as wanted text that
// is not found.
std::string Probe(const std::string& path, const std::string& entries) {
    return RunCommand("ffprobe -v error -select_streams v:0 -show_entries stream=" + entries +
                      " -of default=noprint_wrappers=1 " + ShellQuoted(path))
        .out;
}

// The description is a copy of the handle's bytes, so it outlives both the handle and the
// compressor that made it.
struct Frames {
    std::vector<std::vector<UInt8>> frames;
    std::vector<UInt8> description;
};

// Both source frames of a system in a format, through one compressor with the settings.
Frames CompressSources(const SystemCase& s, const char* name, OSType format, UInt8 progressive, UInt8 widescreen) {
    Frames out;
    const std::vector<UInt8> pixels =
        dvtest::ReadBytes(dvenc::MadeSources() + "/src" + std::to_string(s.height) + "." + name);
    // For 480 lines a frame is 720 * 480 * 2 = 691200 bytes in '2vuy' and twice that in ARGB. The
    // source file holds the two frames back to back.
    const size_t frameBytes = static_cast<size_t>(720) * s.height * dvcomp::BytesPerPixel(format);
    EXPECT_GE(pixels.size(), 2 * frameBytes);
    // EXPECT does not leave the function, and ASSERT cannot be used in one that returns a value.
    // This return keeps the pointer arithmetic below inside the file's bytes, and the empty result
    // then stops the caller at its size check.
    if (pixels.size() < 2 * frameBytes) return out;
    // One instance codes both frames, so the second runs on the state the first left behind.
    dvcomp::Compressor c(s.subtype);
    // The settings have to be in place before the first frame, because the description's
    // extensions and the frame's own packs are made from them.
    EXPECT_EQ(kErrNone, VYSetComponentProperty(c.Instance(), kDVCPropertyClass, kDVCProgressiveProperty, 1,
                                               &progressive));
    EXPECT_EQ(kErrNone, VYSetComponentProperty(c.Instance(), kDVCPropertyClass, kDVCWidescreenProperty, 1,
                                               &widescreen));
    for (int i = 0; i < 2; ++i) {
        dvcomp::Picture pic(format, 720, s.height, pixels.data() + i * frameBytes);
        dvcomp::Compressed z = dvcomp::CompressImage(c.Instance(), pic, 1023);
        EXPECT_EQ(kErrNone, z.status) << s.name;
        // Each frame brings a description handle of its own, which has to be disposed here. The
        // later frame's bytes replace the earlier ones, so one description serves the whole track.
        if (z.description) {
            out.description.assign(reinterpret_cast<UInt8*>(*z.description),
                                   reinterpret_cast<UInt8*>(*z.description) + GetHandleSize(z.description));
            DisposeHandle(z.description);
        }
        // A frame that failed is pushed too, as an empty one. A count of two therefore shows that
        // the sources were read, while the status check above reports the failure.
        out.frames.push_back(std::move(z.frame));
    }
    return out;
}

TEST(DVCompressorFfmpeg, FfprobeReadsOurMoviesAsTheSystemsDV) {
    DV_REQUIRE_SOURCES();
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    const ScopedTempDir tmp;
    struct Settings {
        UInt8 progressive, widescreen;
    };
    // The two settings are switched together, so both values of each are seen in two passes per
    // system, but not the mixed pairs.
    for (const SystemCase& s : dvtest::kSystems)
        for (Settings set : {Settings{0, 0}, Settings{1, 1}}) {
            const Frames f = CompressSources(s, "2vuy", FourCC("2vuy"), set.progressive, set.widescreen);
            ASSERT_EQ(f.frames.size(), 2u);
            std::vector<VideoTrackFrame> frames;
            for (const auto& fr : f.frames) frames.push_back({fr, 100, true});
            // Both passes of a system use the same file name. That works because each movie is
            // probed before the next pass writes over it.
            const std::string path = tmp.Join(std::string(s.name) + ".mov");
            ASSERT_EQ(kErrNone, WriteVideoTrackMovie(path, f.description, 2997, frames, 720, s.height));
            // The movie's description: its 'pasp' and 'fiel' give the aspect and the field order.
            const std::string probe =
                Probe(path, "codec_name,codec_tag_string,pix_fmt,width,height,field_order,sample_aspect_ratio");
            // A codec tag has four characters, so a shorter name is filled up with spaces: "dvc"
            // becomes "dvc ".
            std::string tag = s.name;
            tag.resize(4, ' ');
            const std::string what = std::string(s.name) + (set.progressive ? " progressive 16:9" : " interlaced 4:3");
            const bool is625 = s.height == 576;
            // The wide ratio is 4/3 of the narrow one: 10:11 * 4/3 = 40:33 and 59:54 * 4/3 =
            // 118:81.
            const char* sar = is625 ? (set.widescreen ? "118:81" : "59:54") : (set.widescreen ? "40:33" : "10:11");
            // Each wanted text is searched for on its own, so one run reports all that differ.
            // Width and height form one text with a line break between them, which relies on
            // ffprobe printing them on neighbouring lines. The interlaced order "bt" is how ffmpeg
            // reads a 'fiel' of two fields with ordering 14.
            for (const std::string& want :
                 {std::string("codec_name=dvvideo"), "codec_tag_string=" + tag,
                  std::string("pix_fmt=") + PixelFormatName(s.sampling),
                  "width=720\nheight=" + std::to_string(s.height),
                  std::string(set.progressive ? "field_order=progressive" : "field_order=bt"),
                  std::string("sample_aspect_ratio=") + sar})
                EXPECT_NE(probe.find(want), std::string::npos) << what << ": " << want << "\n" << probe;
            // The frames alone, as a DV stream: the aspect and scan from the video auxiliary packs.
            std::string stream;
            // A raw DV stream has no header or index, so joining the frames is all it takes to
            // make one.
            for (const auto& fr : f.frames) stream.append(fr.begin(), fr.end());
            const std::string raw = tmp.Join(std::string(s.name) + ".dv");
            ASSERT_TRUE(WriteFileBytes(raw, stream));
            // With no 'pasp' to go by, ffprobe uses its own pixel ratio for the frame's 4:3 or
            // 16:9, so the display ratio is compared here. The movie's 10:11 would not do: 720 *
            // 10 to 480 * 11 is 15:11, not 4:3.
            const std::string rawProbe = Probe(raw, "codec_name,pix_fmt,width,height,display_aspect_ratio,field_order");
            for (const std::string& want :
                 {std::string("codec_name=dvvideo"), std::string("pix_fmt=") + PixelFormatName(s.sampling),
                  "height=" + std::to_string(s.height),
                  std::string(set.widescreen ? "display_aspect_ratio=16:9" : "display_aspect_ratio=4:3")})
                EXPECT_NE(rawProbe.find(want), std::string::npos) << what << " (stream): " << want << "\n" << rawProbe;
        }
}

TEST(DVCompressorFfmpeg, FfmpegDecodesOurFramesAndAgreesWithOurDecoder) {
    DV_REQUIRE_SOURCES();
    for (const SystemCase& s : dvtest::kSystems)
        for (const char* name : {"2vuy", "argb"}) {
            // The name serves twice: its first character picks the pixel format, and the whole of
            // it is the extension of the source file.
            const OSType format = name[0] == '2' ? FourCC("2vuy") : kDVEncARGBFormat;
            const Frames f = CompressSources(s, name, format, 0, 0);
            ASSERT_EQ(f.frames.size(), 2u);
            // ffmpeg's DV demuxer reads the raw frames one after another.
            const dvenc::FfmpegDecode theirs = dvenc::DecodeWithFfmpeg(f.frames, s);
            ASSERT_EQ(theirs.status, 0) << s.name << ": " << theirs.messages;
            // ffmpeg can conceal damaged blocks and still exit with 0, so a decode counts as good
            // only when it also printed nothing.
            EXPECT_EQ(theirs.messages, "") << s.name;
            ASSERT_EQ(theirs.frames.size(), 2u) << s.name;
            const std::vector<UInt8> pixels =
                dvtest::ReadBytes(dvenc::MadeSources() + "/src" + std::to_string(s.height) + "." + name);
            // The luma to compare an ARGB source with comes from a planar file made beforehand, so
            // no RGB conversion of ours enters the measurement.
            const std::vector<UInt8> argbLuma =
                dvtest::ReadBytes(dvenc::MadeSources() + "/src" + std::to_string(s.height) + ".argb.yuv");
            const size_t lumaBytes = static_cast<size_t>(720) * s.height;
            for (int i = 0; i < 2; ++i) {
                std::vector<UInt8> luma(lumaBytes);
                if (format == FourCC("2vuy")) {
                    // '2vuy' stores Cb Y Cr Y, so luma sits at the odd bytes. Frame 1 of a
                    // 480-line source starts at byte 691200, and its first luma is byte 691201.
                    for (size_t k = 0; k < lumaBytes; ++k) luma[k] = pixels[2 * lumaBytes * i + 2 * k + 1];
                } else {
                    // Three planes of full size make up a frame, with Y first, so frame i starts
                    // at 3 * lumaBytes * i, which is 1036800 for frame 1 at 480 lines.
                    std::copy_n(argbLuma.begin() + static_cast<ptrdiff_t>(3 * lumaBytes * i), lumaBytes, luma.begin());
                }
                const dvtest::Planes& ff = theirs.frames[i];
                const dvtest::Planes ours = dvenc::DecodeWithOurs(f.frames[i], s);
                // This figure holds the loss of the coding itself. The two below compare decoders
                // on the same coded bytes, where little more than rounding differs, and so carry
                // the higher limit.
                const double toSource = dvtest::PSNR(ff.y, luma);
                const double agreeY = dvtest::PSNR(ours.y, ff.y);
                // The worse of the two chroma planes decides, so a good Cb cannot hide a bad Cr.
                const double agreeC = std::min(dvtest::PSNR(ours.cb, ff.cb), dvtest::PSNR(ours.cr, ff.cr));
                EXPECT_GE(toSource, 35.0) << s.name << " " << name << " frame " << i;
                EXPECT_GE(agreeY, 40.0) << s.name << " " << name << " frame " << i;
                EXPECT_GE(agreeC, 40.0) << s.name << " " << name << " frame " << i;
                std::printf("[ psnr ] %-5s %-4s frame %d: ffmpeg to source Y %.2f dB, ours to ffmpeg Y %.2f C %.2f dB\n",
                            s.name, name, i, toSource, agreeY, agreeC);
            }
        }
}

}  // namespace
