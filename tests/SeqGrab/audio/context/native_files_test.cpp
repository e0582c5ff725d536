// Native audio file lists and the Sonorel context's debug AIFF files, read back by ffprobe and decoded by
// ffmpeg to the samples written.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "SeqGrab/audio/context/sg_audio_context.h"
#include "host/audio/audio_device.h"
#include "host/audio/audio_input.h"
#include "host/settings/settings.h"
#include "host/sound/audio_format_info.h"
#include "host/sound/channel_layout.h"
#include "tests/support/sg_audio_clients.h"
#include "tests/support/tool_run.h"

namespace {

using namespace sg_audio_test;

// Takes file records through initializing, writing, closing and disposal, then compares the floats
// put in with what outside tools decode. Float32 describes the formats, Captured gives a virtual
// device a known signal, Probe returns stream facts as text and DecodeF32 the samples. Tests that
// write files work in a fresh folder from TempDir, which returns an empty string on failure, so
// they assert on it first. The capture test also relies on process-wide debug keys, set before its
// context exists and removed after the files are closed.
std::string TempDir() {
    char dir[] = "/tmp/vy_sg_files_XXXXXX";
    return mkdtemp(dir) ? dir : "";
}

// Decodes to a raw file beside the source, loads it and deletes it. Samples come back interleaved.
// A failed run is recorded without stopping the caller, which then sees whatever was written,
// possibly nothing.
std::vector<float> DecodeF32(const std::string& path) {
    const std::string raw = path + ".f32";
    ToolRun r = RunCommand("ffmpeg -v error -y -i " + ShellQuoted(path) + " -f f32le -c:a pcm_f32le " + ShellQuoted(raw));
    EXPECT_EQ(r.status, 0) << r.out;
    std::ifstream f(raw, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    std::vector<float> out(bytes.size() / 4);
    // An empty vector's data pointer may be null, which memcpy must not be given.
    if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 4);
    std::remove(raw.c_str());
    return out;
}

// Gives one key=value pair per line, in ffprobe's own field order; callers search for runs of
// these lines, newline included.
std::string Probe(const std::string& path) {
    return RunCommand("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,channel_layout -of "
                      "default=nw=1 " + ShellQuoted(path))
        .out;
}

AudioStreamBasicDescription Float32(Float64 rate, UInt32 channels, bool planar) {
    AudioStreamBasicDescription f{rate, kSonorelFormatLinearPCM,
                                  planar ? kSonorelFormatFlagsCanonicalNonInterleaved : kSonorelFormatFlagsCanonical,
                                  0, 1, 0, channels, 32, 0};
    // Derives the byte counts left at 0 above: an interleaved frame of six channels takes 24
    // bytes, while a planar one counts a single channel's 4.
    FillOutBasicDescriptionFieldsCompletely(&f, nullptr, 0);
    return f;
}

struct Captured : VYAudioInput {
    UInt32 Channels() const override { return 2; }
    void Read(float* out, UInt32 frames) override {
        // The channels differ in sign and slope, so a swap would show. Dividing by powers of two
        // is exact in float, so later comparisons need no tolerance.
        for (UInt32 i = 0; i < frames; ++i, ++next) {
            out[2 * i] = static_cast<float>(next) / 4096.0f;
            out[2 * i + 1] = -static_cast<float>(next) / 8192.0f;
        }
    }
    UInt64 next = 0;
};

TEST(NativeFiles, WaveLayoutsBecomeBitmapsAndExistingFilesStartAgain) {
    const std::string dir = TempDir();
    ASSERT_FALSE(dir.empty());
    const AudioStreamBasicDescription six = Float32(48000, 6, false);
    // The braces zero the record, so the file, link and counters start out empty.
    auto* r = new VYSGNativeAudioFile{};
    r->fileType = kVYAudioFileWAVEType;
    r->format = six;
    r->path = Str((dir + "/six.wav").c_str());
    // A layout given by a tag: the 5.1 of WAVE's order (left, right, centre, LFE, surrounds).
    r->channelLayout = NewHandleClear(kSonorelChannelLayoutHeaderSize);
    const AudioChannelLayoutTag tag = UnmarkedAudioLayoutTag(6);
    // The tag is the layout's first field; the cleared handle leaves the bitmap and description
    // count at zero, so only the tag speaks.
    std::memcpy(*r->channelLayout, &tag, sizeof tag);
    const unsigned char cookie[2] = {9, 9};
    r->magicCookie = NewHandle(2);
    std::memcpy(*r->magicCookie, cookie, 2);
    // A record without a path takes no part.
    r->next = new VYSGNativeAudioFile{};
    EXPECT_EQ(VYSGAudioContextInitializeNativeFileList(nullptr), kErrParam);
    ASSERT_EQ(VYSGAudioContextInitializeNativeFileList(r), kErrNone);
    std::vector<unsigned char> kept;
    ASSERT_EQ(VYAudioFileGetProperty(r->file, kVYAudioFilePropertyMagicCookie, &kept), kErrNone);
    EXPECT_EQ(kept, (std::vector<unsigned char>{9, 9}));
    std::vector<float> samples(6 * 100);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i) / 1024.0f;
    // A buffer list has variable length, so its storage is a byte vector sized for one buffer.
    std::vector<unsigned char> bytes(SonorelBufferListSize(1));
    auto* list = reinterpret_cast<AudioBufferList*>(bytes.data());
    list->mNumberBuffers = 1;
    list->mBuffers[0] = {6, static_cast<UInt32>(samples.size() * 4), samples.data()};
    ASSERT_EQ(VYSGAudioContextWritePackets(r, 100, list), kErrNone);
    EXPECT_EQ(r->packetsWritten, 100u);
    EXPECT_EQ(r->bytesWritten, samples.size() * 4);
    ASSERT_EQ(VYSGAudioContextCloseNativeFileList(r), kErrNone);
    // Closing keeps the record usable but drops its layout, so the second initialization below
    // runs without one.
    EXPECT_EQ(r->channelLayout, nullptr);
    const std::string probe = Probe(dir + "/six.wav");
    // The newline in the search keeps a longer layout name that begins with 5.1 from matching.
    EXPECT_NE(probe.find("channel_layout=5.1\n"), std::string::npos) << probe;
    EXPECT_EQ(DecodeF32(dir + "/six.wav"), samples);

    // The file is there now: initializing again starts it anew (no -48 to the caller).
    ASSERT_EQ(VYSGAudioContextInitializeNativeFileList(r), kErrNone);
    list->mBuffers[0].mDataByteSize = 6 * 10 * 4;
    ASSERT_EQ(VYSGAudioContextWritePackets(r, 10, list), kErrNone);
    ASSERT_EQ(VYSGAudioContextDisposeNativeFileList(r), kErrNone);
    // Had the old contents survived, 600 samples would come back; 60 shows that the file was cut
    // to the new write.
    EXPECT_EQ(DecodeF32(dir + "/six.wav"), std::vector<float>(samples.begin(), samples.begin() + 60));

    // The debug list: one single-channel AIFF file per buffer of a planar format.
    VYSGNativeAudioFile* debug = nullptr;
    EXPECT_EQ(VYSGAudioContextDEBUGCreateNativeFileList(&six, nullptr, &debug), kErrParam);
    const AudioStreamBasicDescription planar = Float32(48000, 3, true);
    ASSERT_EQ(VYSGAudioContextDEBUGCreateNativeFileList(&planar, (dir + "/dbg").c_str(), &debug), kErrNone);
    int count = 0;
    for (VYSGNativeAudioFile* d = debug; d; d = d->next, ++count) {
        // Plain AIFF holds integer samples, so float data needs the AIFC type even under an .aif
        // name.
        EXPECT_EQ(d->fileType, kVYAudioFileAIFCType);
        EXPECT_EQ(d->format.mChannelsPerFrame, 1u);
        EXPECT_FALSE(d->format.mFormatFlags & kSonorelFormatFlagIsNonInterleaved);
    }
    EXPECT_EQ(count, 3);
    ASSERT_EQ(VYSGAudioContextDisposeNativeFileList(debug), kErrNone);
    for (int i = 0; i < 3; ++i) {
        struct stat st {};
        EXPECT_EQ(stat((dir + "/dbg" + std::to_string(i) + ".aif").c_str(), &st), 0) << i;
    }
}

TEST(NativeFiles, DebugFilesHoldWhatWasCaptured) {
    VYRegisterHostAudioUnits();
    VYAudioResetDevices();
    const std::string dir = TempDir();
    ASSERT_FALSE(dir.empty());
    VYSetDebugKey("SeqGrab", "VYSGAudioContextWriteAIFs", "1");
    VYSetDebugKey("SeqGrab", "SGAudioDebugFolder", dir.c_str());
    const SonorelDeviceID mic = VYAudioAddInputDevice("mic", 44100, 2, std::make_shared<Captured>());
    ASSERT_EQ(VYAudioDeviceSetHandStepped(mic, true), kErrNone);
    // The 1000 frames stepped below arrive as ten whole buffers, so none are left waiting in the
    // device.
    ASSERT_EQ(VYAudioDeviceSetBufferFrameSize(mic, 100), kErrNone);
    VYAudioWaitForNotifications();
    std::vector<std::vector<float>> all;
    {
        int grabber = 0;
        ContextClient in("mic", &grabber, true);
        ASSERT_EQ(VYSGAudioContextStart(in.context), kErrNone);
        ASSERT_EQ(VYAudioDeviceStep(mic, 1000), kErrNone);
        ASSERT_EQ(in.Drain(2, &all), kErrNone);
        ASSERT_EQ(VYSGAudioContextUninitialize(in.context), kErrNone);  // closes the files
    }
    // The keys outlive the context, so they are removed to keep later tests from writing files.
    VYRemoveDebugKey("SeqGrab", "VYSGAudioContextWriteAIFs");
    VYRemoveDebugKey("SeqGrab", "SGAudioDebugFolder");
    ASSERT_EQ(all[0].size(), 1000u);
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        const std::string path = dir + "/SGAudioContext-" + std::to_string(mic) + "-" + std::to_string(c) + ".aif";
        const std::string probe = Probe(path);
        EXPECT_NE(probe.find("codec_name=pcm_f32be\nsample_rate=44100\nchannels=1\n"), std::string::npos) << probe;
        // The file must equal what the client read from the ring, sample for sample, not just
        // resemble the source signal.
        EXPECT_EQ(DecodeF32(path), all[c]);
    }
    VYAudioResetDevices();
}

TEST(NativeFiles, DebugFolderIsPrivate) {
    // Without the key the call falls back to a folder of its own making, which is the case checked
    // here.
    VYRemoveDebugKey("SeqGrab", "SGAudioDebugFolder");
    const std::string folder = VYSGAudioContextDebugFolder();
    ASSERT_FALSE(folder.empty());
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask drops the file-type bits; 0700 leaves access to the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(VYSGAudioContextDebugFolder(), folder);  // one for the process
}

}  // namespace
