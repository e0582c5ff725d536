// Input streams of the virtual audio devices: the tone, impulse, silence and WAVE file inputs as the
// device's I/O procedures receive them (against the tone's formula and ffmpeg's float decode of the
// fixtures), the time stamps of input and output, the input properties and their notices, and the
// WAVE reader on broken files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "host/audio/audio_capture.h"
#include "host/audio/audio_device.h"
#include "host/audio/audio_input.h"
#include "host/core/fourcc.h"
#include "host/bedrock/bkbase.h"
#include "host/core/md5.h"

namespace {

// Builds devices around generated or file inputs, steps them by hand and compares what an I/O
// procedure recorded with expected samples, stamps and property values. Stepped opens a device and
// starts an InputRecorder on it; VYAudioDeviceStep then makes the calls before it returns, so
// results can be checked straight afterwards. Property changes are counted by Notices, which waits
// for delivery before it answers. Fixture files and their checksums are read from under this
// directory, which the build supplies as VISTREL_TEST_DATA.
const std::string kData = std::string(VISTREL_TEST_DATA) + "/audio/";

// Several tests reuse UIDs such as "mic" and "duplex". UIDs must be unique in the process-wide
// registry, so without the reset a later test could not add its device.
struct AudioInput : testing::Test {
    void SetUp() override { VYAudioResetDevices(); }
    void TearDown() override { VYAudioResetDevices(); }
};

// What an I/O procedure saw: every input frame in order, and each call's time stamps.
struct InputRecorder {
    // Proc holds this for a whole call. Tests read the vectors without it, after a step has
    // returned and the hand-stepped device makes no more calls.
    std::mutex lock;
    // Interleaved: frame n of channel c is at n * channels + c.
    std::vector<float> samples;
    // This and the next four vectors get one entry per call with input, so the same index means
    // the same call in all of them.
    std::vector<Float64> inputTimes;
    std::vector<Float64> outputTimes;
    std::vector<UInt64> inputHosts;
    std::vector<UInt64> outputHosts;
    std::vector<UInt32> frames;
    // Starts at a count no test expects, so that a recorded 0 for an input-only device proves the
    // procedure ran.
    UInt32 outputBuffers = 99;
    bool sawNoInput = false;

    static VYStatus Proc(SonorelDeviceID, const AudioTimeStamp*, const AudioBufferList* in, const AudioTimeStamp* inTime,
                         AudioBufferList* out, const AudioTimeStamp* outTime, void* client) {
        auto* r = static_cast<InputRecorder*>(client);
        std::lock_guard<std::mutex> hold(r->lock);
        // Recorded before the input check, so it is known for calls without input too. An
        // input-only device still passes a list here, one with no buffers.
        r->outputBuffers = out->mNumberBuffers;
        // Leaving here keeps the vectors in step: a call without input adds to none of them.
        if (!in || !inTime) {
            r->sawNoInput = true;
            return kErrNone;
        }
        const auto* p = static_cast<const float*>(in->mBuffers[0].mData);
        // Counts samples over all channels, so frames need one more division: 1920 bytes are 480
        // floats, which on 3 channels are 160 frames.
        const size_t n = in->mBuffers[0].mDataByteSize / sizeof(float);
        r->samples.insert(r->samples.end(), p, p + n);
        r->frames.push_back(static_cast<UInt32>(n / in->mBuffers[0].mNumberChannels));
        r->inputTimes.push_back(inTime->mSampleTime);
        r->outputTimes.push_back(outTime->mSampleTime);
        r->inputHosts.push_back(inTime->mHostTime);
        r->outputHosts.push_back(outTime->mHostTime);
        return kErrNone;
    }
};

// A hand-stepped device with a started recorder, stepped by `frames` in one call.
struct Stepped {
    SonorelDeviceID device = 0;
    // Stays null until the procedure is created, which tells the destructor whether there is
    // anything to destroy.
    SonorelDeviceIOProcID proc = nullptr;
    // The device holds this member's address as client data, so a Stepped must stay where it is
    // once opened.
    InputRecorder rec;

    // Hand-stepping and the buffer size are set before the start, so the recording begins with the
    // first step and not with calls made by a running clock. Id 0, the answer to a refused device,
    // makes this fail, so callers can pass the result of adding a device straight in.
    bool Open(SonorelDeviceID id, UInt32 bufferFrames) {
        device = id;
        if (!device) return false;
        if (VYAudioDeviceSetHandStepped(device, true) != kErrNone) return false;
        if (VYAudioDeviceSetBufferFrameSize(device, bufferFrames) != kErrNone) return false;
        if (SonorelDeviceCreateIOProcID(device, InputRecorder::Proc, &rec, &proc) != kErrNone) return false;
        return SonorelDeviceStart(device, proc) == kErrNone;
    }
    ~Stepped() {
        // Runs while rec still exists, as members are destroyed after the destructor's body; the
        // device thus lets go of the recorder in time.
        if (proc) SonorelDeviceDestroyIOProcID(device, proc);
    }
};

// Hashes the raw bytes, which makes the comparison bit-exact: even 0.0 and -0.0 would differ.
std::string FloatsMd5(const std::vector<float>& x) {
    MD5 md5;
    md5.Update(x.data(), x.size() * sizeof(float));  // this machine is little-endian, as f32le is
    return md5.FinalHex();
}

// A file that cannot be opened yields an empty vector, not an error, so the caller checks the
// size.
std::vector<unsigned char> ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Reads pairs of file name and checksum separated by white space. A missing list gives an empty
// map, and a loop over that would check nothing; the fixture count is therefore asserted where the
// map is looped over.
std::map<std::string, std::string> FixtureMd5s() {
    std::map<std::string, std::string> out;
    std::ifstream f(kData + "capture_fixtures.md5");
    std::string name, md5;
    while (f >> name >> md5)
        out[name] = md5;
    return out;
}

TEST_F(AudioInput, ToneSamplesEqualTheFormulaBitForBit) {
    const Float64 rate = 48000;
    // A plain tone, a fractional frequency with a phase, and one just below half the rate with a
    // negative phase.
    const std::vector<VYToneChannel> tones = {{440, 0.5, 0}, {1000.5, 0.25, 1.0}, {23999, 1.0, -2.5}};
    Stepped s;
    ASSERT_TRUE(s.Open(VYAudioAddInputDevice("tone", rate, 3, VYMakeToneInput(rate, tones)), 160));
    ASSERT_EQ(VYAudioDeviceStep(s.device, 1000), kErrNone);
    // The second step must carry on at frame 1000; an input that restarted for each step would
    // fail from there on.
    ASSERT_EQ(VYAudioDeviceStep(s.device, 37), kErrNone);
    ASSERT_EQ(s.rec.samples.size(), 1037u * 3);
    for (size_t n = 0; n < 1037; ++n)
        for (size_t c = 0; c < 3; ++c) {
            // Computed in double and rounded to float once, at the end. The order of the
            // multiplications matters: regrouping them can change the last bit and break the exact
            // comparison.
            const float want = static_cast<float>(
                tones[c].amplitude * std::sin(2 * M_PI * tones[c].frequency * static_cast<double>(n) / rate + tones[c].phase));
            ASSERT_EQ(s.rec.samples[n * 3 + c], want) << "frame " << n << " channel " << c;
        }
    // Buffers of at most 'fsiz' frames, the last of each step shorter, one after another.
    EXPECT_EQ(s.rec.frames.front(), 160u);
    // 1000 frames are six buffers of 160 and one of 40. The next step's 37 frames come as their
    // own call and do not fill up the short buffer.
    EXPECT_EQ(s.rec.frames[6], 40u);
    EXPECT_EQ(s.rec.frames.back(), 37u);
    EXPECT_EQ(s.rec.outputBuffers, 0u);  // an input-only device has no output stream
}

TEST_F(AudioInput, ImpulsesFallOnTheirExactFrames) {
    Stepped s;
    // Buffers of 64 do not line up with a period of 100, so impulses fall at changing places:
    // frame 100 is at index 36 of the second buffer.
    ASSERT_TRUE(s.Open(VYAudioAddInputDevice("impulse", 48000, 2, VYMakeImpulseInput(100, 2)), 64));
    // One frame more than 1000, so that the last frame is itself an impulse.
    ASSERT_EQ(VYAudioDeviceStep(s.device, 1001), kErrNone);
    ASSERT_EQ(s.rec.samples.size(), 2002u);
    for (size_t n = 0; n < 1001; ++n)
        for (size_t c = 0; c < 2; ++c)
            ASSERT_EQ(s.rec.samples[n * 2 + c], n % 100 == 0 ? 1.0f : 0.0f) << n;
}

TEST_F(AudioInput, FileInputEqualsFfmpegFloatDecode) {
    const auto md5s = FixtureMd5s();
    // Guards the loop below against passing with an empty or shortened list.
    ASSERT_EQ(md5s.size(), 6u);
    for (const auto& [name, md5] : md5s) {
        SCOPED_TRACE(name);
        VYAudioInputRef input;
        VYWaveFileShape shape;
        ASSERT_EQ(VYOpenWaveFileInput(kData + name, &input, &shape), kErrNone);
        EXPECT_EQ(shape.sampleRate, 48000u);
        EXPECT_EQ(shape.frames, 1200u);
        Stepped s;
        // The fixture's name serves as UID. Devices of earlier passes stay registered until the
        // reset, so the names have to differ.
        ASSERT_TRUE(s.Open(VYAudioAddInputDevice(name.c_str(), 48000, shape.channels, input), 512));
        ASSERT_EQ(VYAudioDeviceStep(s.device, 1300), kErrNone);  // 100 frames past the end
        ASSERT_EQ(s.rec.samples.size(), 1300u * shape.channels);
        // The checksum covers the file's own 1200 frames; the 100 frames of silence behind them
        // are checked separately.
        std::vector<float> decoded(s.rec.samples.begin(), s.rec.samples.begin() + 1200 * shape.channels);
        EXPECT_EQ(FloatsMd5(decoded), md5);
        for (size_t i = decoded.size(); i < s.rec.samples.size(); ++i)
            ASSERT_EQ(s.rec.samples[i], 0.0f) << "silence after the end";
        // The test keeps its own reference to the input, so it can ask it directly after the
        // device has read it.
        EXPECT_TRUE(input->Ended());
    }
}

// Overwrites four bytes in place, lowest first: 0x7FFFFFFF becomes FF FF FF 7F. The caller makes
// sure that at + 4 lies within the vector.
void PutLe32(std::vector<unsigned char>& b, size_t at, UInt32 v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

// The offset of a chunk's header in a plain ffmpeg WAVE file.
size_t FindChunk(const std::vector<unsigned char>& b, const char* id) {
    // Begins behind the 12 bytes of RIFF id, size and WAVE id. As no match can be found at 0, a
    // result of 0 means the chunk is absent.
    for (size_t i = 12; i + 4 <= b.size(); ++i)
        if (std::memcmp(&b[i], id, 4) == 0) return i;
    return 0;
}

// Applies one edit to a fresh copy of a good file and expects either a refusal or a number of
// whole frames. Edits count from a chunk's header, whose id and size take 8 bytes: in the format
// chunk, the channel count is at 10, the block size at 20, the bits per sample at 22 and the
// sub-format at 32.
TEST_F(AudioInput, WaveReaderTakesBrokenFilesApartSafely) {
    const std::vector<unsigned char> good = ReadFile(kData + "capture_s16_6ch.wav");
    ASSERT_GT(good.size(), 1000u);
    const size_t fmt = FindChunk(good, "fmt ");
    const size_t data = FindChunk(good, "data");
    ASSERT_TRUE(fmt && data);
    struct Case {
        const char* what;
        std::function<void(std::vector<unsigned char>&)> edit;
        VYStatus status;
        UInt64 frames;  // when it opens
    };
    // Six channels of two bytes each.
    const size_t frameBytes = 12;
    // Damage to the data's length still opens with the frames that are there: cutting at 100 * 12
    // + 7 bytes leaves 100 frames and drops the 7 odd bytes. Damage to the format, or a missing
    // data chunk, refuses the file. An unknown sample type has an error of its own.
    const std::vector<Case> cases = {
        {"the file as it is", [](auto&) {}, kErrNone, 1200},
        {"cut mid-frame", [&](auto& b) { b.resize(data + 8 + 100 * frameBytes + 7); }, kErrNone, 100},
        {"data size past the end", [&](auto& b) { PutLe32(b, data + 4, 0xFFFFFFF0u); }, kErrNone, 1200},
        {"riff size 0 (never completed)", [](auto& b) { PutLe32(b, 4, 0); }, kErrNone, 1200},
        {"cut inside the header", [&](auto& b) { b.resize(fmt + 10); }, kErrFormatUnsupported, 0},
        {"not RIFF", [](auto& b) { b[0] = 'X'; }, kErrFormatUnsupported, 0},
        {"format chunk past the end", [&](auto& b) { PutLe32(b, fmt + 4, 0x7FFFFFFFu); }, kErrFormatUnsupported, 0},
        {"format chunk too short", [&](auto& b) { PutLe32(b, fmt + 4, 8); }, kErrFormatUnsupported, 0},
        {"no data chunk", [&](auto& b) { std::memcpy(&b[data], "dat4", 4); }, kErrFormatUnsupported, 0},
        {"no channels", [&](auto& b) { b[fmt + 10] = 0; b[fmt + 11] = 0; }, kErrFormatUnsupported, 0},
        {"block size not the frame's", [&](auto& b) { b[fmt + 20] = 13; }, kErrFormatUnsupported, 0},
        {"12-bit samples", [&](auto& b) { b[fmt + 22] = 12; }, kVYAudioInputUnknownFormat, 0},
        {"ADPCM sub-format", [&](auto& b) { b[fmt + 32] = 2; }, kVYAudioInputUnknownFormat, 0},
        {"an odd chunk before the data, padded",
         [&](auto& b) {
             // The chunk states 3 bytes but takes 4, because RIFF chunks are padded to an even
             // length. A reader that skipped just 3 would look for the next header one byte too
             // early.
             const unsigned char junk[] = {'j', 'u', 'n', 'k', 3, 0, 0, 0, 1, 2, 3, 0};
             b.insert(b.begin() + static_cast<long>(data), std::begin(junk), std::end(junk));
             // The RIFF size leaves out its own 8-byte header, and it is written after the
             // insertion, when the final length is known.
             PutLe32(b, 4, static_cast<UInt32>(b.size() - 8));
         },
         kErrNone, 1200},
    };
    std::vector<float> reference;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> bytes = good;
        c.edit(bytes);
        // An exact-size copy, so that a read past the end is an out-of-bounds read.
        VYAudioInputRef input;
        VYWaveFileShape shape;
        ASSERT_EQ(VYOpenWaveBytesInput(bytes, &input, &shape), c.status);
        if (c.status != kErrNone) {
            // The reference is new in each pass, so this shows that a refused open hands nothing
            // out.
            EXPECT_EQ(input, nullptr);
            continue;
        }
        EXPECT_EQ(shape.frames, c.frames);
        EXPECT_EQ(shape.channels, 6u);
        // Filled with 7.0 so that samples Read leaves untouched are noticed; silence past the end
        // has to be written.
        std::vector<float> got(1300 * 6, 7.0f);
        // Two reads show that the position carries over. With 1200 frames the second read gets 500
        // real ones and 100 of silence; with 100 frames the first read already crosses the end.
        input->Read(got.data(), 700);
        input->Read(got.data() + 700 * 6, 600);
        // The unedited file comes first in the table and becomes the reference for the cases after
        // it, so it has to stay first.
        if (reference.empty()) reference = got;
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i], i < c.frames * 6 ? reference[i] : 0.0f) << i;
    }
}

TEST_F(AudioInput, InputAndOutputOfOneCallShareTheirTime) {
    const SonorelDeviceID device = VYAudioAddDevice("duplex", 44100);
    ASSERT_EQ(VYAudioDeviceSetInput(device, VYMakeSilenceInput(1)), kErrNone);
    Stepped s;
    ASSERT_TRUE(s.Open(device, 100));
    // 250 frames make calls of 100, 100 and 50, and the next 130 make 100 and 30: five calls in
    // all, at 0, 100, 200, 250 and 350 frames from the first.
    ASSERT_EQ(VYAudioDeviceStep(device, 250), kErrNone);
    ASSERT_EQ(VYAudioDeviceStep(device, 130), kErrNone);
    ASSERT_EQ(s.rec.inputTimes.size(), 5u);
    Float64 next = s.rec.inputTimes[0];
    for (size_t i = 0; i < s.rec.inputTimes.size(); ++i) {
        // Both directions of a call must carry the same stamp exactly, in sample time and in host
        // time.
        EXPECT_EQ(s.rec.inputTimes[i], s.rec.outputTimes[i]);
        EXPECT_EQ(s.rec.inputHosts[i], s.rec.outputHosts[i]);
        EXPECT_EQ(s.rec.inputTimes[i], next) << "input buffers follow one another without gaps";
        next += s.rec.frames[i];
    }
    EXPECT_EQ(s.rec.outputBuffers, 1u);
    EXPECT_FALSE(s.rec.sawNoInput);
    // Taken away: procedures get no input again.
    ASSERT_EQ(VYAudioDeviceSetInput(device, nullptr), kErrNone);
    // The procedure is still called for its output, now with no input.
    ASSERT_EQ(VYAudioDeviceStep(device, 10), kErrNone);
    EXPECT_TRUE(s.rec.sawNoInput);
}

// Gives the number of streams in one direction, with the channels of the first. 99 marks a failed
// call, so it cannot pass for the valid answer 0.
UInt32 Buffers(SonorelDeviceID device, bool isInput, UInt32* channels) {
    // AudioBufferList ends in an array of variable length, so it is read into raw, suitably
    // aligned bytes with room for more than the one buffer expected.
    alignas(AudioBufferList) unsigned char room[64];
    UInt32 size = sizeof room;
    if (AudioDeviceGetProperty(device, 0, isInput, kSonorelDevicePropertyStreamConfiguration, &size, room) != kErrNone)
        return 99;
    const auto* list = reinterpret_cast<const AudioBufferList*>(room);
    *channels = list->mNumberBuffers ? list->mBuffers[0].mNumberChannels : 0;
    return list->mNumberBuffers;
}

// Answers "?" on an error or a null string, which then shows up in the failed comparison. The
// returned reference is released here.
std::string StringProperty(SonorelDeviceID device, UInt32 property) {
    BKStringRef s = nullptr;
    UInt32 size = sizeof s;
    if (AudioDeviceGetProperty(device, 0, false, property, &size, &s) != kErrNone || !s) return "?";
    char text[256] = {};
    BKStringGetCString(s, text, sizeof text, kBKStringEncodingUTF8);
    BKRelease(s);
    return text;
}

// An error comes back in place of the value, so a failed comparison prints its code. The preset
// 0xDEAD exposes a call that succeeds without writing.
UInt32 U32Property(SonorelDeviceID device, bool isInput, UInt32 property) {
    UInt32 v = 0xDEAD, size = sizeof v;
    const VYStatus err = AudioDeviceGetProperty(device, 0, isInput, property, &size, &v);
    return err == kErrNone ? v : static_cast<UInt32>(err);
}

TEST_F(AudioInput, DirectionsOfTheStreamProperties) {
    const SonorelDeviceID in = VYAudioAddInputDevice("mic", 48000, 6, VYMakeSilenceInput(6));
    const SonorelDeviceID out = VYAudioAddDevice("speaker", 48000);
    ASSERT_TRUE(in && out);
    struct Case {
        SonorelDeviceID device;
        bool isInput;
        UInt32 buffers, channels;
    };
    // An absent direction is not an error for the stream configuration: it answers with a list of
    // no buffers, and the channel count is then 0.
    for (const Case& c : std::vector<Case>{{in, true, 1, 6}, {in, false, 0, 0}, {out, true, 0, 0}, {out, false, 1, 2}}) {
        UInt32 channels = 0;
        EXPECT_EQ(Buffers(c.device, c.isInput, &channels), c.buffers) << c.device << c.isInput;
        EXPECT_EQ(channels, c.channels);
    }
    AudioStreamBasicDescription f{};
    UInt32 size = sizeof f;
    ASSERT_EQ(AudioDeviceGetProperty(in, 0, true, kSonorelDevicePropertyStreamFormat, &size, &f), kErrNone);
    EXPECT_EQ(f.mChannelsPerFrame, 6u);
    // Six channels of four-byte floats.
    EXPECT_EQ(f.mBytesPerFrame, 24u);
    EXPECT_EQ(f.mSampleRate, 48000.0);
    size = sizeof f;
    // Unlike the configuration, the format of a direction without a stream does not exist at all.
    EXPECT_EQ(AudioDeviceGetProperty(out, 0, true, kSonorelDevicePropertyStreamFormat, &size, &f),
              kSonorelHardwareUnknownPropertyError);
    // The input's format may change only its rate, as the output's.
    AudioStreamBasicDescription wrong{};
    size = sizeof wrong;
    // Starts from the real format, so the changed channel count is the one thing that can cause
    // the refusal.
    ASSERT_EQ(AudioDeviceGetProperty(in, 0, true, kSonorelDevicePropertyStreamFormat, &size, &wrong), kErrNone);
    wrong.mChannelsPerFrame = 2;
    EXPECT_EQ(SonorelDeviceSetProperty(in, 0, true, kSonorelDevicePropertyStreamFormat, sizeof wrong, &wrong),
              kSonorelHardwareIllegalOperationError);

    EXPECT_EQ(U32Property(in, true, kSonorelDevicePropertyDeviceIsAlive), 1u);
    EXPECT_EQ(U32Property(in, true, kSonorelDevicePropertyTransportType), kSonorelDeviceTransportTypeVirtual);
    EXPECT_EQ(StringProperty(in, kSonorelDevicePropertyDeviceNameRef), "mic");
    EXPECT_EQ(StringProperty(in, kSonorelDevicePropertyDeviceManufacturerRef), "Vistrel");
    EXPECT_EQ(StringProperty(in, kSonorelDevicePropertyModelUID), "VistrelVirtualInput");
    EXPECT_EQ(StringProperty(out, kSonorelDevicePropertyModelUID), "VistrelVirtualOutput");

    SonorelDeviceID id = 0;
    size = sizeof id;
    // Nothing has set a default input: the first device with an input became it by itself.
    ASSERT_EQ(AudioHardwareGetProperty(kSonorelHardwarePropertyDefaultInputDevice, &size, &id), kErrNone);
    EXPECT_EQ(id, in);
    // The two start out different, so their equality below cannot come from calls that wrote
    // nothing.
    SonorelDeviceID output = 0, system = 1;
    size = sizeof output;
    ASSERT_EQ(AudioHardwareGetProperty(kSonorelHardwarePropertyDefaultOutputDevice, &size, &output), kErrNone);
    size = sizeof system;
    ASSERT_EQ(AudioHardwareGetProperty(kSonorelHardwarePropertyDefaultSystemOutputDevice, &size, &system), kErrNone);
    EXPECT_EQ(system, output);

    // Refusals: a mismatched channel count, a taken UID, an input-only device without input.
    EXPECT_EQ(VYAudioAddInputDevice("mic2", 48000, 2, VYMakeSilenceInput(1)), 0u);
    EXPECT_EQ(VYAudioAddInputDevice("mic", 48000, 6, VYMakeSilenceInput(6)), 0u);
    EXPECT_EQ(VYAudioAddInputDevice("mic3", 48000, 1, nullptr), 0u);
    // A device that also has an output may lose its input, but one that is input-only would be
    // left with no stream.
    EXPECT_EQ(VYAudioDeviceSetInput(in, nullptr), kSonorelHardwareIllegalOperationError);
    EXPECT_EQ(VYAudioSetDefaultInputDevice(out), kSonorelHardwareIllegalOperationError);
}

// Counts the notices of each property.
struct Notices {
    std::mutex lock;
    std::map<UInt32, int> count;
    // Static, because listeners are registered as plain functions; the object to count in arrives
    // as the client pointer.
    static VYStatus Device(SonorelDeviceID, UInt32, Boolean, UInt32 property, void* client) {
        auto* n = static_cast<Notices*>(client);
        std::lock_guard<std::mutex> hold(n->lock);
        ++n->count[property];
        return kErrNone;
    }
    static VYStatus Hardware(UInt32 property, void* client) { return Device(0, 0, false, property, client); }
    // The wait has to come before the lock: the listener takes the same lock to count, so waiting
    // while holding it would deadlock. A property never told gives 0, as the map creates the
    // missing entry.
    int Of(UInt32 property) {
        VYAudioWaitForNotifications();
        std::lock_guard<std::mutex> hold(lock);
        return count[property];
    }
};

TEST_F(AudioInput, ChangesAreTold) {
    const SonorelDeviceID device = VYAudioAddDevice("box", 48000);
    Notices n;
    const UInt32 watched[] = {kSonorelDevicePropertyStreamConfiguration, kSonorelDevicePropertyStreamFormat,
                              kSonorelDevicePropertyBufferFrameSize, kSonorelDevicePropertyDeviceIsRunningSomewhere,
                              kSonorelDevicePropertyDeviceIsAlive};
    for (UInt32 p : watched)
        ASSERT_EQ(AudioDeviceAddPropertyListener(device, 0, true, p, Notices::Device, &n), kErrNone);
    ASSERT_EQ(AudioHardwareAddPropertyListener(kSonorelHardwarePropertyDefaultInputDevice, Notices::Hardware, &n),
              kErrNone);

    // The device had no input before, so one call changes its configuration, its format and the
    // default input together.
    ASSERT_EQ(VYAudioDeviceSetInput(device, VYMakeSilenceInput(2)), kErrNone);
    EXPECT_EQ(n.Of(kSonorelDevicePropertyStreamConfiguration), 1);
    EXPECT_EQ(n.Of(kSonorelDevicePropertyStreamFormat), 1);
    EXPECT_EQ(n.Of(kSonorelHardwarePropertyDefaultInputDevice), 1);
    // Two channels replace two channels, so the configuration's count stays at 1. The four-channel
    // input after it is a real change of format.
    ASSERT_EQ(VYAudioDeviceSetInput(device, VYMakeToneInput(48000, {{}, {}})), kErrNone);  // same channels
    EXPECT_EQ(n.Of(kSonorelDevicePropertyStreamConfiguration), 1);
    ASSERT_EQ(VYAudioDeviceSetInput(device, VYMakeSilenceInput(4)), kErrNone);
    EXPECT_EQ(n.Of(kSonorelDevicePropertyStreamFormat), 2);
    ASSERT_EQ(VYAudioDeviceSetBufferFrameSize(device, 256), kErrNone);
    EXPECT_EQ(n.Of(kSonorelDevicePropertyBufferFrameSize), 1);

    // 'gone' when the first procedure starts and the last stops.
    SonorelDeviceIOProcID a = nullptr, b = nullptr;
    InputRecorder ra, rb;
    // Set before the procedures start, so that no clock calls them: this part is about starting
    // and stopping alone.
    ASSERT_EQ(VYAudioDeviceSetHandStepped(device, true), kErrNone);
    ASSERT_EQ(SonorelDeviceCreateIOProcID(device, InputRecorder::Proc, &ra, &a), kErrNone);
    ASSERT_EQ(SonorelDeviceCreateIOProcID(device, InputRecorder::Proc, &rb, &b), kErrNone);
    ASSERT_EQ(SonorelDeviceStart(device, a), kErrNone);
    ASSERT_EQ(SonorelDeviceStart(device, b), kErrNone);
    EXPECT_EQ(U32Property(device, true, kSonorelDevicePropertyDeviceIsRunningSomewhere), 1u);
    ASSERT_EQ(SonorelDeviceStop(device, a), kErrNone);
    // Still 1: starting b told nothing new, and stopping a left b running.
    EXPECT_EQ(n.Of(kSonorelDevicePropertyDeviceIsRunningSomewhere), 1);
    // Destroying a running procedure also stops it, and as b is the last one, this is the second
    // change.
    ASSERT_EQ(SonorelDeviceDestroyIOProcID(device, b), kErrNone);
    EXPECT_EQ(n.Of(kSonorelDevicePropertyDeviceIsRunningSomewhere), 2);
    EXPECT_EQ(U32Property(device, true, kSonorelDevicePropertyDeviceIsRunningSomewhere), 0u);
    SonorelDeviceDestroyIOProcID(device, a);

    // 'livn' when the device goes, and the default input moves off it.
    ASSERT_EQ(VYAudioRemoveDevice(device), kErrNone);
    EXPECT_EQ(n.Of(kSonorelDevicePropertyDeviceIsAlive), 1);
    // The first notice came when the device gained its input, the second when its removal took the
    // default away.
    EXPECT_EQ(n.Of(kSonorelHardwarePropertyDefaultInputDevice), 2);
    // This registration belongs to the hardware, not to the removed device, and points at n on
    // this stack, so it is taken out explicitly.
    AudioHardwareRemovePropertyListener(kSonorelHardwarePropertyDefaultInputDevice, Notices::Hardware, &n);
}

TEST_F(AudioInput, RawFileInputEqualsFfmpegDecode) {
    const auto md5s = FixtureMd5s();
    struct Case {
        const char* file;
        const char* format;
        UInt32 channels;
        const char* sameAs;
    };
    // The raw files hold the same samples as the WAVE files beside them, so the WAVE checksums
    // serve for both.
    const Case cases[] = {{"capture_s24_2ch.raw", "s24le", 2, "capture_s24_2ch.wav"},
                          {"capture_f32_6ch.raw", "f32le", 6, "capture_f32_6ch.wav"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        VYAudioInputRef input;
        Float64 rate = 0;
        // A raw file has no header, so the text supplies everything: path, sample format, channels
        // and rate, as in "raw:<path>,s24le,2@48000".
        const std::string text = "raw:" + kData + c.file + "," + c.format + "," + std::to_string(c.channels) + "@48000";
        ASSERT_EQ(VYMakeAudioInputFromText(text, &input, &rate), kErrNone);
        EXPECT_EQ(rate, 48000.0);
        ASSERT_EQ(input->Channels(), c.channels);
        std::vector<float> got(1200 * c.channels);
        input->Read(got.data(), 1200);
        EXPECT_EQ(FloatsMd5(got), md5s.at(c.sameAs));
        // Reading exactly to the last frame is not yet the end. Ended turns true once a read asks
        // for a frame beyond it, as the next one does.
        EXPECT_FALSE(input->Ended());
        input->Read(got.data(), 1);
        EXPECT_TRUE(input->Ended());
    }
    // Read as another shape: 6 channels of s24le do not divide the file's 7200 bytes (400 frames of 18).
    VYAudioInputRef input;
    ASSERT_EQ(VYOpenRawFileInput(kData + "capture_s24_2ch.raw", "s24le", 5, &input), kErrNone);
    // Room for one frame more than the file holds, preset to 9.0 to prove that the last frame is
    // filled with silence.
    std::vector<float> got(481 * 5, 9.0f);
    input->Read(got.data(), 481);
    for (size_t i = 480 * 5; i < got.size(); ++i)
        EXPECT_EQ(got[i], 0.0f);  // 7200 / 15 = 480 whole frames
    // An unknown format name and an impossible channel count are told apart by their errors.
    EXPECT_EQ(VYOpenRawFileInput(kData + "capture_s24_2ch.raw", "s12le", 2, &input), kVYAudioInputUnknownFormat);
    EXPECT_EQ(VYOpenRawFileInput(kData + "capture_s24_2ch.raw", "s16le", 0, &input), kErrParam);
}

// Writes `value` into every output sample.
VYStatus Constant(SonorelDeviceID, const AudioTimeStamp*, const AudioBufferList*, const AudioTimeStamp*,
                  AudioBufferList* out, const AudioTimeStamp*, void* client) {
    auto* p = static_cast<float*>(out->mBuffers[0].mData);
    // The byte size covers all channels, so this fills every sample of the interleaved buffer. The
    // client pointer must stay valid until the procedure is destroyed.
    for (UInt32 i = 0; i < out->mBuffers[0].mDataByteSize / sizeof(float); ++i)
        p[i] = *static_cast<const float*>(client);
    return kErrNone;
}

// Channel 0 is the master volume; the input's own channels count from 1.
VYStatus SetVolume(SonorelDeviceID device, UInt32 channel, Float32 v) {
    return SonorelDeviceSetProperty(device, channel, true, kSonorelDevicePropertyVolumeScalar, sizeof v, &v);
}

// Runs a recorder and a constant writer on one device, so that the recorder shows the input after
// volume and the sink shows the writer's output plus whatever is played through. With the input at
// 1.0 throughout, the recorded samples are the gains themselves.
TEST_F(AudioInput, VolumeAndPlayThrough) {
    const SonorelDeviceID device = VYAudioAddDevice("duplex", 48000);  // stereo output
    ASSERT_EQ(VYAudioDeviceSetInput(device, VYMakeImpulseInput(1, 3)), kErrNone);  // 1.0 on 3 channels
    auto sink = std::make_shared<MemoryCaptureSink>();
    ASSERT_EQ(VYAudioDeviceSetCaptureSink(device, sink), kErrNone);
    Notices n;
    for (UInt32 p : {kSonorelDevicePropertyVolumeScalar, kSonorelDevicePropertyPlayThru})
        ASSERT_EQ(AudioDeviceAddPropertyListener(device, 0, true, p, Notices::Device, &n), kErrNone);
    Stepped s;
    ASSERT_TRUE(s.Open(device, 64));
    const float level = 0.25f;
    SonorelDeviceIOProcID writer = nullptr;
    // The cast is needed because client data is a plain void pointer; Constant only reads the
    // level. level is declared in this function, so it outlives the writer, which is destroyed at
    // the end.
    ASSERT_EQ(SonorelDeviceCreateIOProcID(device, Constant, const_cast<float*>(&level), &writer), kErrNone);
    ASSERT_EQ(SonorelDeviceStart(device, writer), kErrNone);
    struct Case {
        Float32 master, ch1, ch2, ch3;
        UInt32 thru;
        float in[3];   // what the procedures see
        float out[2];  // what the device plays
    };
    // Gains multiply: master 0.5 and channel 0.25 give 0.125. Played through, that is added to the
    // writer's 0.25, making 0.375. A master of 0 silences the played-through input but not the
    // writer. These values are exact in binary, so the samples can be compared for equality.
    const Case cases[] = {
        {1, 1, 1, 1, 0, {1, 1, 1}, {0.25f, 0.25f}},
        {0.5f, 1, 0.25f, 0, 0, {0.5f, 0.125f, 0}, {0.25f, 0.25f}},
        {0.5f, 1, 0.25f, 0, 1, {0.5f, 0.125f, 0}, {0.75f, 0.375f}},  // the third channel has no output
        {0, 1, 1, 1, 1, {0, 0, 0}, {0.25f, 0.25f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.master << " " << c.ch1 << " " << c.ch2 << " thru " << c.thru);
        ASSERT_EQ(SetVolume(device, 0, c.master), kErrNone);
        ASSERT_EQ(SetVolume(device, 1, c.ch1), kErrNone);
        ASSERT_EQ(SetVolume(device, 2, c.ch2), kErrNone);
        ASSERT_EQ(SetVolume(device, 3, c.ch3), kErrNone);
        ASSERT_EQ(SonorelDeviceSetProperty(device, 0, true, kSonorelDevicePropertyPlayThru, sizeof c.thru, &c.thru),
                  kErrNone);
        // Both recordings are emptied so that the sizes below count this pass alone: 100 frames
        // are 300 input samples and 200 output samples.
        s.rec.samples.clear();
        sink->Clear();
        ASSERT_EQ(VYAudioDeviceStep(device, 100), kErrNone);
        ASSERT_EQ(s.rec.samples.size(), 300u);
        const std::vector<float> played = sink->Samples();
        ASSERT_EQ(played.size(), 200u);
        for (size_t i = 0; i < 100; ++i) {
            for (size_t ch = 0; ch < 3; ++ch)
                ASSERT_EQ(s.rec.samples[i * 3 + ch], c.in[ch]) << i;
            for (size_t ch = 0; ch < 2; ++ch)
                ASSERT_EQ(played[i * 2 + ch], c.out[ch]) << i;
        }
        // Starts outside the valid range, so a call that wrote nothing would be seen. The value
        // read back is the channel's own volume, without the master.
        Float32 v = -1;
        UInt32 size = sizeof v;
        ASSERT_EQ(AudioDeviceGetProperty(device, 2, true, kSonorelDevicePropertyVolumeScalar, &size, &v), kErrNone);
        EXPECT_EQ(v, c.ch2);
    }
    EXPECT_GE(n.Of(kSonorelDevicePropertyVolumeScalar), 4);
    // Over the four passes the setting goes 0, 0, 1, 1, which is a single change.
    EXPECT_EQ(n.Of(kSonorelDevicePropertyPlayThru), 1);  // told only when it changes
    // Refusals: above 1, below 0, a channel past the input's, the output direction, play-through without output.
    EXPECT_EQ(SetVolume(device, 1, 1.5f), kSonorelHardwareIllegalOperationError);
    EXPECT_EQ(SetVolume(device, 1, -0.1f), kSonorelHardwareIllegalOperationError);
    // NaN compares false with everything, so a check for below 0 or above 1 alone would let it
    // through.
    EXPECT_EQ(SetVolume(device, 1, NAN), kSonorelHardwareIllegalOperationError);
    // The input has three channels, so 0 to 3 exist. A channel past them lacks the property, which
    // is a different error from a value out of range.
    EXPECT_EQ(SetVolume(device, 4, 0.5f), kSonorelHardwareUnknownPropertyError);
    const Float32 half = 0.5f;
    EXPECT_EQ(SonorelDeviceSetProperty(device, 1, false, kSonorelDevicePropertyVolumeScalar, sizeof half, &half),
              kSonorelHardwareUnknownPropertyError);
    // An input-only device has nowhere to play to, so the property does not exist on it.
    const SonorelDeviceID mic = VYAudioAddInputDevice("mic", 48000, 1, VYMakeSilenceInput(1));
    const UInt32 on = 1;
    EXPECT_EQ(SonorelDeviceSetProperty(mic, 0, true, kSonorelDevicePropertyPlayThru, sizeof on, &on),
              kSonorelHardwareUnknownPropertyError);
    // Stepped destroys just its own procedure; this one is the test's to destroy.
    SonorelDeviceDestroyIOProcID(device, writer);
}

TEST_F(AudioInput, PhysicalFormatsAndDataSources) {
    const SonorelDeviceID device = VYAudioAddInputDevice("mic", 48000, 2, VYMakeSilenceInput(2));
    VYAudioWaitForNotifications();  // the notices of the device's making are not this test's
    Notices n;
    for (UInt32 p : {kSonorelDevicePropertyPhysicalFormat, kSonorelDevicePropertyPhysicalFormatsOffered,
                     kSonorelDevicePropertyDataSource, kSonorelDevicePropertyDataSources,
                     kSonorelDevicePropertyNominalSampleRate})
        ASSERT_EQ(AudioDeviceAddPropertyListener(device, 0, true, p, Notices::Device, &n), kErrNone);
    UInt32 size = 0;
    // The list's length depends on the device, so its size is asked first and the vector made to
    // fit; the same size then serves as the room for the real call.
    ASSERT_EQ(SonorelDeviceGetPropertyInfo(device, 0, true, kSonorelDevicePropertyPhysicalFormats, &size, nullptr),
              kErrNone);
    std::vector<AudioStreamBasicDescription> offered(size / sizeof(AudioStreamBasicDescription));
    ASSERT_EQ(offered.size(), 9u * 4);  // nine rates, four sample formats
    ASSERT_EQ(AudioDeviceGetProperty(device, 0, true, kSonorelDevicePropertyPhysicalFormats, &size, offered.data()),
              kErrNone);
    struct Shape {
        UInt32 bits, bytesPerFrame;
        bool isFloat;
    };
    // Sizes are for two channels, and 24-bit samples are packed in three bytes: 2 * 3 = 6. Width
    // alone does not tell the last two apart, so the float flag is checked too.
    const Shape shapes[] = {{16, 4, false}, {24, 6, false}, {32, 8, false}, {32, 8, true}};
    // The list runs through the four shapes for one rate before it goes on to the next: i % 4 is
    // the shape and i / 4 the rate.
    for (size_t i = 0; i < offered.size(); ++i) {
        const Shape& sh = shapes[i % 4];
        EXPECT_EQ(offered[i].mBitsPerChannel, sh.bits) << i;
        EXPECT_EQ(offered[i].mBytesPerFrame, sh.bytesPerFrame) << i;
        EXPECT_EQ(offered[i].mChannelsPerFrame, 2u);
        EXPECT_EQ((offered[i].mFormatFlags & kSonorelFormatFlagIsFloat) != 0, sh.isFloat);
        EXPECT_EQ((offered[i].mFormatFlags & kSonorelFormatFlagIsSignedInteger) != 0, !sh.isFloat);
    }
    EXPECT_EQ(offered.front().mSampleRate, 8000.0);
    EXPECT_EQ(offered.back().mSampleRate, 96000.0);
    // 16-bit at 44100 Hz: the physical format and the device's rate follow.
    const AudioStreamBasicDescription pick = offered[5 * 4];
    // Confirms that the index 5 * 4 really is the first shape of the sixth rate before the rest
    // relies on it.
    ASSERT_EQ(pick.mSampleRate, 44100.0);
    ASSERT_EQ(SonorelDeviceSetProperty(device, 0, true, kSonorelDevicePropertyPhysicalFormat, sizeof pick, &pick),
              kErrNone);
    AudioStreamBasicDescription now{};
    size = sizeof now;
    ASSERT_EQ(AudioDeviceGetProperty(device, 0, true, kSonorelDevicePropertyPhysicalFormat, &size, &now), kErrNone);
    // The chosen format must come back byte for byte, not merely with the same rate and width.
    EXPECT_EQ(std::memcmp(&now, &pick, sizeof now), 0);
    size = sizeof now;
    ASSERT_EQ(AudioDeviceGetProperty(device, 0, true, kSonorelDevicePropertyStreamFormat, &size, &now), kErrNone);
    EXPECT_EQ(now.mSampleRate, 44100.0);  // the procedures still get float
    EXPECT_EQ(now.mBitsPerChannel, 32u);
    EXPECT_GE(n.Of(kSonorelDevicePropertyPhysicalFormat), 1);
    // Nobody set the rate directly: choosing a physical format at 44100 Hz moved it from 48000.
    EXPECT_EQ(n.Of(kSonorelDevicePropertyNominalSampleRate), 1);
    AudioStreamBasicDescription wrong = pick;
    wrong.mSampleRate = 12345;
    EXPECT_EQ(SonorelDeviceSetProperty(device, 0, true, kSonorelDevicePropertyPhysicalFormat, sizeof wrong, &wrong),
              kSonorelHardwareIllegalOperationError);
    wrong = pick;
    // Taken afresh from the valid pick, so that the width is the one wrong field.
    wrong.mBitsPerChannel = 20;
    EXPECT_EQ(SonorelDeviceSetProperty(device, 0, true, kSonorelDevicePropertyPhysicalFormat, sizeof wrong, &wrong),
              kSonorelHardwareIllegalOperationError);
    // Another channel count: another list, told by 'sfm#'.
    ASSERT_EQ(VYAudioDeviceSetInput(device, VYMakeSilenceInput(6)), kErrNone);
    EXPECT_EQ(n.Of(kSonorelDevicePropertyPhysicalFormatsOffered), 1);

    // Data sources: the one there is, then a list of two and a choice between them.
    UInt32 source = 0;
    size = sizeof source;
    ASSERT_EQ(AudioDeviceGetProperty(device, 0, true, kSonorelDevicePropertyDataSource, &size, &source), kErrNone);
    // An input has this one source before any list is given.
    EXPECT_EQ(source, FourCC("vmic"));
    ASSERT_EQ(VYAudioDeviceSetInputDataSources(device, {{FourCC("line"), "Line in"}, {FourCC("imic"), "Internal"}}),
              kErrNone);
    size = sizeof source;
    ASSERT_EQ(AudioDeviceGetProperty(device, 0, true, kSonorelDevicePropertyDataSource, &size, &source), kErrNone);
    EXPECT_EQ(source, FourCC("line"));  // the old one is gone: the first is current
    UInt32 ids[4] = {};
    size = sizeof ids;
    ASSERT_EQ(AudioDeviceGetProperty(device, 0, true, kSonorelDevicePropertyDataSources, &size, ids), kErrNone);
    // Two ids of four bytes each, out of room for four.
    ASSERT_EQ(size, 8u);
    EXPECT_EQ(ids[1], FourCC("imic"));
    const UInt32 internal = FourCC("imic");
    ASSERT_EQ(SonorelDeviceSetProperty(device, 0, true, kSonorelDevicePropertyDataSource, 4, &internal), kErrNone);
    const UInt32 missing = FourCC("none");
    EXPECT_EQ(SonorelDeviceSetProperty(device, 0, true, kSonorelDevicePropertyDataSource, 4, &missing),
              kSonorelHardwareIllegalOperationError);
    // The first change came with the new list, which moved the choice from 'vmic' to 'line', and
    // the second with the choice of 'imic'. The refused 'none' adds no notice.
    EXPECT_EQ(n.Of(kSonorelDevicePropertyDataSource), 2);
    EXPECT_EQ(n.Of(kSonorelDevicePropertyDataSources), 1);
    // Names through the translation record.
    struct Named {
        UInt32 id;
        VYStatus status;
        const char* name;
    };
    for (const Named& c : {Named{FourCC("line"), kErrNone, "Line in"}, Named{FourCC("imic"), kErrNone, "Internal"},
                           Named{FourCC("none"), kSonorelHardwareIllegalOperationError, ""}}) {
        // A copy, because the record takes the address of a variable that is not const.
        UInt32 id = c.id;
        BKStringRef name = nullptr;
        SonorelValueTranslation t{&id, sizeof id, &name, sizeof name};
        size = sizeof t;
        ASSERT_EQ(AudioDeviceGetProperty(device, 0, true, kSonorelDevicePropertyDataSourceNameForID, &size, &t),
                  c.status);
        // A refused id yields no name, so there is nothing to compare or release.
        if (c.status != kErrNone) continue;
        char text[64] = {};
        BKStringGetCString(name, text, sizeof text, kBKStringEncodingUTF8);
        EXPECT_STREQ(text, c.name);
        BKRelease(name);
    }
    // A device with an input needs a current source, so the list may not be empty, and ids must
    // differ for a choice to be clear.
    EXPECT_EQ(VYAudioDeviceSetInputDataSources(device, {}), kSonorelHardwareIllegalOperationError);
    EXPECT_EQ(VYAudioDeviceSetInputDataSources(device, {{1, "a"}, {1, "b"}}), kSonorelHardwareIllegalOperationError);
    // A device without an input has none of these.
    const SonorelDeviceID speaker = VYAudioAddDevice("speaker", 48000);
    size = sizeof source;
    EXPECT_EQ(AudioDeviceGetProperty(speaker, 0, true, kSonorelDevicePropertyDataSource, &size, &source),
              kSonorelHardwareUnknownPropertyError);
}

// The generated inputs are written as a kind with its arguments, then "@rate/channels". Refused
// texts fail before an input exists, so their other columns are unused zeros.
TEST_F(AudioInput, TextForms) {
    struct Case {
        const char* text;
        VYStatus status;
        Float64 rate;
        UInt32 channels;
        float frame1ch0;  // the input's second frame, first channel
    };
    const Case cases[] = {
        {"tone:440,880@48000/2", kErrNone, 48000, 2, static_cast<float>(0.5 * std::sin(2 * M_PI * 440 / 48000.0))},
        {"tone:1000@8000/3", kErrNone, 8000, 3, static_cast<float>(0.5 * std::sin(2 * M_PI * 1000 / 8000.0))},
        {"impulse:1@44100/1", kErrNone, 44100, 1, 1.0f},
        {"silence@22050/6", kErrNone, 22050, 6, 0.0f},
        {"tone:440,880,990@48000/2", kErrParam, 0, 0, 0},  // more tones than channels
        {"tone:30000@48000/1", kErrParam, 0, 0, 0},        // above half the rate
        {"tone:440@48000/0", kErrParam, 0, 0, 0},
        {"tone:440@48000/65", kErrParam, 0, 0, 0},
        {"tone:440", kErrParam, 0, 0, 0},
        {"impulse:0@48000/1", kErrParam, 0, 0, 0},
        {"noise@48000/1", kErrParam, 0, 0, 0},
        {"file:/nonexistent.wav", kErrFileNotFound, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        VYAudioInputRef input;
        Float64 rate = 0;
        ASSERT_EQ(VYMakeAudioInputFromText(c.text, &input, &rate), c.status);
        if (c.status != kErrNone) continue;
        EXPECT_EQ(rate, c.rate);
        ASSERT_EQ(input->Channels(), c.channels);
        // Two frames are read and the second is checked, because a tone starts at sin(0) = 0 and
        // its first frame would look like silence. Index c.channels is that frame's first channel.
        std::vector<float> two(2 * c.channels);
        input->Read(two.data(), 2);
        EXPECT_EQ(two[c.channels], c.frame1ch0);
    }
    VYAudioInputRef file;
    Float64 rate = 0;
    // A WAVE file brings its own rate and channel count, so this form needs no "@rate/channels"
    // and reports what the header says.
    ASSERT_EQ(VYMakeAudioInputFromText("file:" + kData + "capture_s24_2ch.wav", &file, &rate), kErrNone);
    EXPECT_EQ(rate, 48000.0);
    EXPECT_EQ(file->Channels(), 2u);
}

}  // namespace
