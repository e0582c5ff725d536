// Capture sinks: what a device plays, written as WAVE files (16-bit and float) and read
// back by ffprobe and ffmpeg sample for sample; the memory sink's cap.
#include "host/audio/audio_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/audio/audio_device.h"
#include "host/core/endian.h"
#include "tests/support/json_lite.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

// What ffmpeg decodes the file to, as 32-bit float samples.
std::vector<float> DecodeWithFfmpeg(const std::string& path) {
    // The command writes headerless little-endian floats to standard output, with error text
    // thrown away so that it cannot mix with samples. A decode that fails gives an empty or short
    // string, which the caller notices by checking the number of samples before it indexes them.
    const std::string raw =
        RunCommand("ffmpeg -v error -i " + ShellQuoted(path) + " -f f32le -acodec pcm_f32le - 2>/dev/null")
            .out;
    // The division drops a trailing partial sample, and memcpy moves the bytes into properly
    // aligned floats. This reads them in host byte order, so it relies on a little-endian host.
    std::vector<float> samples(raw.size() / 4);
    std::memcpy(samples.data(), raw.data(), samples.size() * 4);
    return samples;
}

// A procedure that plays a ramp of exactly representable 16-bit values (k / 32768)
// on each channel, channel c offset by c, plus a few samples past full scale.
struct Ramp {
    // Frame number of the next frame to play. It lives outside Proc so that the ramp runs on from
    // one buffer to the next, which lets the test compute the expected value of a frame from its
    // position in the file alone.
    int next = 0;
    // Frames are not passed in, they follow from the buffer: bytes / 4 per float / channels. A
    // stereo buffer of 4096 bytes holds 512 frames. Samples are interleaved, hence the index f *
    // channels + c.
    static VYStatus Proc(SonorelDeviceID, const AudioTimeStamp*, const AudioBufferList*, const AudioTimeStamp*,
                         AudioBufferList* out, const AudioTimeStamp*, void* client) {
        auto* r = static_cast<Ramp*>(client);
        auto* data = static_cast<float*>(out->mBuffers[0].mData);
        const UInt32 channels = out->mBuffers[0].mNumberChannels;
        const UInt32 frames = out->mBuffers[0].mDataByteSize / 4 / channels;
        for (UInt32 f = 0; f < frames; ++f, ++r->next)
            for (UInt32 c = 0; c < channels; ++c)
                data[f * channels + c] = Value(r->next, c);
        return kErrNone;
    }
    // Shared by the procedure and the check, so both sides compute the same float. Frame 3 is the
    // one out of range: 1.5 on channel 0 and -1.5 on the others, which a float file must keep and
    // a 16-bit file must clip.
    static float Value(int frame, UInt32 channel) {
        if (frame == 3) return channel ? -1.5f : 1.5f;  // clipped in 16 bits
        // The remainder stays in 0..65535, so the result is k / 32768 with k in -32768..32767 and
        // survives 16 bits unchanged. Frame 1 of channel 1 gives 1037 - 32768 = -31731; channel 0
        // wraps at frame 1772, where 65564 becomes 28.
        return static_cast<float>((frame * 37 + static_cast<int>(channel) * 1000) % 65536 - 32768) / 32768.0f;
    }
};

TEST(AudioCapture, WaveFilesFromADeviceReadBackThroughFfmpeg) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg") && ProgramOnPath("ffprobe"), "no ffmpeg/ffprobe on the PATH");
    VYAudioResetDevices();
    // The codec name also serves as device name, file name and trace label, so it must differ
    // between cases.
    struct Case {
        WavCaptureSink::Sample sample;
        UInt32 channels;
        Float64 rate;
        const char* codec;
        int bits;
    };
    const Case cases[] = {
        {WavCaptureSink::Sample::kInt16, 2, 22050, "pcm_s16le", 16},
        {WavCaptureSink::Sample::kFloat32, 3, 48000, "pcm_f32le", 32},
    };
    ScopedTempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codec);
        const SonorelDeviceID d = VYAudioAddDevice(c.codec, c.rate);
        // Stepping by hand makes the length of the capture exact: the device plays the frames
        // asked for below and no others, whatever the speed of the machine.
        ASSERT_EQ(VYAudioDeviceSetHandStepped(d, true), kErrNone);
        ASSERT_EQ(VYAudioDeviceSetChannelCount(d, c.channels), kErrNone);
        const std::string path = dir.Join(std::string(c.codec) + ".wav");
        // Starts as an error, so the check below passes only if Create itself reports success.
        VYStatus err = -1;
        auto sink = WavCaptureSink::Create(path, c.sample, c.channels, c.rate, &err);
        ASSERT_EQ(err, kErrNone);
        // The sink is attached before the procedure starts, so that frame 0 of the ramp is also
        // frame 0 of the file.
        ASSERT_EQ(VYAudioDeviceSetCaptureSink(d, sink), kErrNone);
        Ramp ramp;
        SonorelDeviceIOProcID id;
        ASSERT_EQ(SonorelDeviceCreateIOProcID(d, Ramp::Proc, &ramp, &id), kErrNone);
        ASSERT_EQ(SonorelDeviceStart(d, id), kErrNone);
        const UInt32 frames = 3000;
        ASSERT_EQ(VYAudioDeviceStep(d, frames), kErrNone);
        // The procedure goes first, because its client is a local of this loop pass. The sink is
        // then detached before Finish, so the device has no way to write to a file that is already
        // closed off.
        ASSERT_EQ(SonorelDeviceDestroyIOProcID(d, id), kErrNone);
        ASSERT_EQ(VYAudioDeviceSetCaptureSink(d, nullptr), kErrNone);
        EXPECT_EQ(sink->Finish(), kErrNone);

        // For a WAVE file ffprobe counts duration_ts in sample frames, so it can be compared with
        // the stepped frames directly, with no rounding through seconds.
        const JsonValue report =
            ParseJson(RunCommand("ffprobe -v error -show_entries "
                                 "stream=codec_name,sample_rate,channels,bits_per_sample,duration_ts"
                                 " -of json " +
                                 ShellQuoted(path))
                          .out);
        const JsonValue& s = report["streams"][0];
        EXPECT_EQ(s["codec_name"].asString(), c.codec);
        EXPECT_EQ(s["sample_rate"].asInt(), static_cast<long long>(c.rate));
        EXPECT_EQ(s["channels"].asInt(), c.channels);
        EXPECT_EQ(s["bits_per_sample"].asInt(), c.bits);
        EXPECT_EQ(s["duration_ts"].asInt(), frames);

        const std::vector<float> decoded = DecodeWithFfmpeg(path);
        ASSERT_EQ(decoded.size(), static_cast<size_t>(frames) * c.channels);
        for (UInt32 f = 0; f < frames; ++f) {
            for (UInt32 ch = 0; ch < c.channels; ++ch) {
                // The expected value is recomputed, then limited for 16 bits to the largest and
                // smallest values that format holds. In frame 3, 1.5 becomes 32767 / 32768 and
                // -1.5 becomes -1; the float file must return both untouched.
                float want = Ramp::Value(static_cast<int>(f), ch);
                if (c.sample == WavCaptureSink::Sample::kInt16)
                    want = std::fmax(std::fmin(want, 32767.0f / 32768.0f), -1.0f);
                // Exact comparison is right here, since each expected value is a multiple of 1 /
                // 32768 or is ±1.5, and a float holds those without rounding. The first mismatch
                // ends the test, as a shifted file would otherwise report thousands.
                if (decoded[f * c.channels + ch] != want) {
                    ADD_FAILURE() << "frame " << f << " channel " << ch << ": "
                                  << decoded[f * c.channels + ch] << " for " << want;
                    return;
                }
            }
        }
    }
}

TEST(AudioCapture, WaveSinkRefusesBadShapesAndKeepsTheFilesChannels) {
    ScopedTempDir dir;
    VYStatus err = kErrNone;
    EXPECT_EQ(WavCaptureSink::Create(dir.Join("a.wav"), WavCaptureSink::Sample::kInt16, 0, 44100, &err),
              nullptr);
    EXPECT_EQ(err, kErrParam);
    EXPECT_EQ(WavCaptureSink::Create(dir.Join("a.wav"), WavCaptureSink::Sample::kInt16, 2, 0, &err), nullptr);
    EXPECT_EQ(err, kErrParam);
    // The shape is valid this time and the folder does not exist, so the error must come from
    // opening the file and be kErrIO, not kErrParam.
    EXPECT_EQ(
        WavCaptureSink::Create(dir.Join("no/such/folder.wav"), WavCaptureSink::Sample::kInt16, 2, 8000, &err),
        nullptr);
    EXPECT_EQ(err, kErrIO);

    // Writes of another channel count: the file keeps its two, silent where missing.
    const std::string path = dir.Join("b.wav");
    auto sink = WavCaptureSink::Create(path, WavCaptureSink::Sample::kInt16, 2, 8000, &err);
    ASSERT_EQ(err, kErrNone);
    // The arguments of Write are samples, frames, channels and rate: the first call below brings
    // two frames of one channel, the second one frame of three channels.
    const float mono[2] = {0.5f, -0.5f};
    const float three[3] = {0.25f, 0.125f, 1.0f};
    sink->Write(mono, 2, 1, 8000);
    sink->Write(three, 1, 3, 8000);
    ASSERT_EQ(sink->Finish(), kErrNone);
    const std::string bytes = ReadFileBytes(path);
    // A 44-byte header, then three frames of two 16-bit samples, so 56 bytes.
    ASSERT_EQ(bytes.size(), 44u + 3 * 4);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    // Mono frames fill channel 0 and leave channel 1 at zero: 0.5 * 32768 = 16384, then -16384. Of
    // the three-channel frame, 0.25 and 0.125 give 8192 and 4096, and the 1.0 of the third channel
    // is left out.
    const SInt16 want[6] = {16384, 0, -16384, 0, 8192, 4096};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(static_cast<SInt16>(LoadLE16(bytes.data() + 44 + 2 * i)), want[i]) << i;
}

// 16-bit samples of every kind of float: rounded to nearest with ties to even, clipped at both ends, NaN
// as the lowest value; in runs of many lengths, so that every sample position of a write is covered.
TEST(AudioCapture, WaveSinkRoundsAndClipsEverySample) {
    const float nan = std::nanf("");
    const float inf = HUGE_VALF;
    // The divided values sit exactly halfway between two 16-bit steps. 32766.5 goes to the even
    // 32766, 1.5 to 2, 0.5 and -0.5 to 0, -2.5 to -2; 32767.5 rounds up to 32768 and is then
    // clipped to 32767.
    std::vector<float> values = {nan,  inf,   -inf, 1.0f,  -1.0f,  1.5f,   -1.5f, 1e10f, -1e10f, 0.0f, -0.0f,
                                 32767.5f / 32768, -32768.5f / 32768, 32766.5f / 32768, 0.5f / 32768,
                                 1.5f / 32768,     -0.5f / 32768,     -2.5f / 32768,    3e-9f};
    // Spreads values over -35000..35000 steps, a little past full scale at both ends, each a
    // quarter step above a whole one. For k = 1 that is -27080.75, which must round to -27081,
    // where truncation would give -27080.
    for (int k = 0; k < 200; ++k)
        values.push_back(static_cast<float>((k * 7919) % 70001 - 35000) / 32768.0f + 0.25f / 32768);
    // An independent model of the conversion. It scales in double, so the product is exact, and
    // rounds in the default mode, ties to even. NaN and out-of-range values are settled before the
    // cast, whose result would be undefined for them.
    const auto want = [](float x) -> SInt16 {
        const double scaled = std::nearbyint(static_cast<double>(x) * 32768.0);
        if (std::isnan(scaled) || scaled <= -32768) return -32768;
        return scaled >= 32767 ? 32767 : static_cast<SInt16>(scaled);
    };
    ScopedTempDir dir;
    for (size_t frames : {1u, 3u, 4u, 5u, 8u, 17u, 109u}) {
        SCOPED_TRACE(frames);
        const std::string path = dir.Join("r" + std::to_string(frames) + ".wav");
        VYStatus err = kErrNone;
        auto sink = WavCaptureSink::Create(path, WavCaptureSink::Sample::kInt16, 2, 8000, &err);
        ASSERT_EQ(err, kErrNone);
        std::vector<float> written;
        // There are 219 values, and a pass sends as many whole stereo writes as fit: 109 writes of
        // one frame, or a single write of 109 frames. What is left over is not sent, so `written`
        // keeps the samples the file must hold.
        for (size_t at = 0; at + 2 * frames <= values.size(); at += 2 * frames) {
            sink->Write(values.data() + at, static_cast<UInt32>(frames), 2, 8000);
            written.insert(written.end(), values.begin() + at, values.begin() + at + 2 * frames);
        }
        ASSERT_EQ(sink->Finish(), kErrNone);
        const std::string bytes = ReadFileBytes(path);
        ASSERT_EQ(bytes.size(), 44 + 2 * written.size());
        for (size_t i = 0; i < written.size(); ++i)
            ASSERT_EQ(static_cast<SInt16>(LoadLE16(bytes.data() + 44 + 2 * i)), want(written[i]))
                << "sample " << i << " = " << written[i];
    }
}

// Captures longer than the block the sink gathers before each file write, in writes that end anywhere in
// it, with frames that do not divide it (three float channels) and frames written with fewer channels
// than the file's: every frame lands once, in order, and the header counts them all.
TEST(AudioCapture, WaveSinkKeepsEveryFrameOfALongCapture) {
    struct Case {
        WavCaptureSink::Sample sample;
        UInt32 fileChannels;
        UInt32 writeChannels;
        UInt32 framesPerWrite;
    };
    const Case cases[] = {
        {WavCaptureSink::Sample::kInt16, 2, 2, 1001},
        {WavCaptureSink::Sample::kFloat32, 3, 3, 4096},
        {WavCaptureSink::Sample::kInt16, 2, 1, 777},
    };
    // Not a multiple of any of the write sizes, so each case ends with a short write: 852 frames
    // after 149 writes of 1001, for example.
    constexpr UInt32 kFrames = 150001;
    // Multiples of 1 / 32768 within the 16-bit range, so one exact expectation serves both sample
    // formats. Frame 1 of channel 1 gives 7950 - 32768 = -24818.
    const auto value = [](UInt32 f, UInt32 c) {
        return static_cast<float>(static_cast<int>((f * 31 + c * 7919) % 65536) - 32768) / 32768.0f;
    };
    ScopedTempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.framesPerWrite);
        const std::string path = dir.Join("long" + std::to_string(c.framesPerWrite) + ".wav");
        VYStatus err = kErrNone;
        auto sink = WavCaptureSink::Create(path, c.sample, c.fileChannels, 8000, &err);
        ASSERT_EQ(err, kErrNone);
        std::vector<float> block;
        for (UInt32 at = 0; at < kFrames; at += c.framesPerWrite) {
            const UInt32 n = std::min(c.framesPerWrite, kFrames - at);
            block.resize(static_cast<size_t>(n) * c.writeChannels);
            for (UInt32 f = 0; f < n; ++f)
                for (UInt32 ch = 0; ch < c.writeChannels; ++ch)
                    block[static_cast<size_t>(f) * c.writeChannels + ch] = value(at + f, ch);
            sink->Write(block.data(), n, c.writeChannels, 8000);
        }
        ASSERT_EQ(sink->Finish(), kErrNone);
        const bool isFloat = c.sample == WavCaptureSink::Sample::kFloat32;
        // The data size is the last field of either header, hence the read at header - 4 below.
        // For the first case it is 150001 * 2 * 2 = 600004 bytes, for the float case 150001 * 3 *
        // 4 = 1800012.
        const size_t header = isFloat ? 58 : 44, bytesPerSample = isFloat ? 4 : 2;
        const size_t dataBytes = static_cast<size_t>(kFrames) * c.fileChannels * bytesPerSample;
        const std::string bytes = ReadFileBytes(path);
        ASSERT_EQ(bytes.size(), header + dataBytes);
        EXPECT_EQ(LoadLE32(bytes.data() + header - 4), dataBytes);
        for (UInt32 f = 0; f < kFrames; ++f) {
            for (UInt32 ch = 0; ch < c.fileChannels; ++ch) {
                // Channels that the writes did not bring must be silent in the file, not filled
                // from the neighbouring channel or frame.
                const float want = ch < c.writeChannels ? value(f, ch) : 0.0f;
                const unsigned char* p =
                    reinterpret_cast<const unsigned char*>(bytes.data()) + header +
                    (static_cast<size_t>(f) * c.fileChannels + ch) * bytesPerSample;
                float got;
                if (isFloat) {
                    const UInt32 bits = LoadLE32(p);
                    // Copies the bit pattern into the float; converting the integer would change
                    // its value, and reading it through a float pointer would break the aliasing
                    // rules.
                    std::memcpy(&got, &bits, sizeof got);
                } else {
                    got = static_cast<SInt16>(LoadLE16(p)) / 32768.0f;
                }
                ASSERT_EQ(got, want) << "frame " << f << " channel " << ch;
            }
        }
    }
}

TEST(AudioCapture, MemorySinkStopsAtItsCap) {
    MemoryCaptureSink sink(5);
    const float samples[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The cap counts frames, not samples. The first write takes four of the five, the second fits
    // one more frame, the samples 1 and 2, and its other three are counted as dropped.
    sink.Write(samples, 4, 2, 44100);
    sink.Write(samples, 4, 2, 44100);
    EXPECT_EQ(sink.Frames(), 5u);
    EXPECT_EQ(sink.DroppedFrames(), 3u);
    const std::vector<float> kept = sink.Samples();
    EXPECT_EQ(kept, (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 1, 2}));
    sink.Write(samples, 1, 3, 44100);  // another shape is dropped, not mixed in
    EXPECT_EQ(sink.DroppedFrames(), 4u);
}

}  // namespace
