// The DV export's sound: a get-data procedure of 16-bit PCM chunks converted into the sample
// accumulator. At the export rate the samples come through unchanged and in order, across
// description changes (the converter drained and built again) and up to the source's end; the
// requested times move on by each chunk's length; refusals of non-sound descriptions, procedure
// failures and variable-size packets.
#include <gtest/gtest.h>

#include <vector>

#include "export/formats/dv/dv_sound_source.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/sound/sound_description.h"

using namespace dvexport;

namespace {

AudioStreamBasicDescription Pcm(double rate, UInt32 channels) {
    AudioStreamBasicDescription f{};
    f.mSampleRate = rate;
    f.mFormatID = kSonorelFormatLinearPCM;
    f.mFormatFlags = kSonorelFormatFlagIsSignedInteger | kSonorelFormatFlagIsBigEndian | kSonorelFormatFlagIsPacked;
    f.mBytesPerPacket = 2 * channels;
    f.mFramesPerPacket = 1;
    f.mBytesPerFrame = 2 * channels;
    f.mChannelsPerFrame = channels;
    f.mBitsPerChannel = 16;
    return f;
}

// A sound source of stereo 16-bit big-endian chunks; the description (and its seed) changes at
// `changeAt` chunks; `failAt` answers `failStatus` at that chunk instead.
struct FakeSound {
    std::vector<uint8_t> samples;  // stereo sample frames, 4 bytes each
    UInt32 chunkFrames = 1000;
    int changeAt = -1;
    int failAt = -1;
    VYStatus failStatus = kErrNone;
    OSType type = FourCC("soun");
    AudioStreamBasicDescription format = Pcm(48000, 2);
    std::vector<Handle> descriptions;
    std::vector<TimeValue> requested;
    size_t at = 0;
    int chunks = 0;

    ~FakeSound() {
        for (Handle h : descriptions) DisposeHandle(h);
    }
    static VYStatus Proc(void* refCon, SourceDataRequest* r) {
        auto* f = static_cast<FakeSound*>(refCon);
        f->requested.push_back(r->requestedTime);
        const int chunk = f->chunks++;
        if (chunk == f->failAt) return f->failStatus;
        if (f->at >= f->samples.size()) return kErrEOF;
        const size_t index = f->changeAt >= 0 && chunk >= f->changeAt ? 1 : 0;
        while (f->descriptions.size() <= index) {
            SoundDescriptionHandle d = nullptr;
            EXPECT_EQ(VYSoundDescriptionCreate(&f->format, nullptr, 0, nullptr, 0, kSoundDescriptionKindLowest, &d),
                      kErrNone);
            f->descriptions.push_back(d);
        }
        const size_t bytes = std::min<size_t>(f->chunkFrames * 4, f->samples.size() - f->at);
        r->dataPtr = reinterpret_cast<Ptr>(f->samples.data() + f->at);
        r->dataSize = static_cast<UInt32>(bytes);
        r->description = f->descriptions[index];
        r->descriptionType = f->type;
        r->descriptionSeed = static_cast<SInt32>(index + 1);
        r->actualSampleCount = static_cast<UInt32>(bytes / 4);
        r->durationPerSample = 1;
        f->at += bytes;
        return kErrNone;
    }
};

std::vector<uint8_t> Signal(size_t frames) {
    std::vector<uint8_t> out(frames * 4);
    for (size_t i = 0; i < frames; ++i) {
        StoreBES16(out.data() + 4 * i, static_cast<int16_t>(i * 37 - 20000));
        StoreBES16(out.data() + 4 * i + 2, static_cast<int16_t>(12345 - i * 11));
    }
    return out;
}

// Refills until the sound ends (or fails); the bytes of every refill in order.
VYStatus Drain(FakeSound* fake, std::vector<uint8_t>* out, int* refills) {
    DVSoundSource source;
    source.getDataProc = FakeSound::Proc;
    source.refCon = fake;
    source.sourceTimeScale = 48000;
    SampleAccumulator acc;
    VYStatus err = kErrNone;
    for (*refills = 0; *refills < 1000; ++*refills) {
        err = RefillAccumulator(&source, 48000, &acc);
        if (err) break;
        if (acc.Empty()) {
            // Once ended, it stays ended.
            err = RefillAccumulator(&source, 48000, &acc);
            EXPECT_TRUE(acc.Empty());
            break;
        }
        out->insert(out->end(), acc.bytes.begin(), acc.bytes.end());
    }
    ReleaseSoundState(&source);
    EXPECT_EQ(source.converter, nullptr);
    return err;
}

TEST(DVSoundSource, PcmAtTheExportRateComesThroughUnchanged) {
    struct Case {
        const char* name;
        size_t frames;
        UInt32 chunk;
        int changeAt;
    };
    const Case cases[] = {
        {"one description", 50000, 1000, -1},
        {"chunks larger than a fill", 100000, 30000, -1},
        {"description changes", 50000, 1000, 7},
        {"change at the first chunk after one", 8000, 4000, 1},
        {"a single frame", 1, 1000, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSound fake;
        fake.samples = Signal(c.frames);
        fake.chunkFrames = c.chunk;
        fake.changeAt = c.changeAt;
        std::vector<uint8_t> out;
        int refills = 0;
        ASSERT_EQ(Drain(&fake, &out, &refills), kErrNone);
        ASSERT_EQ(out.size(), fake.samples.size());
        EXPECT_TRUE(out == fake.samples);
        // Each request starts where the chunks before it ended.
        for (size_t i = 0; i < fake.requested.size(); ++i)
            ASSERT_EQ(fake.requested[i], static_cast<TimeValue>(std::min<size_t>(i * c.chunk, c.frames))) << i;
    }
}

TEST(DVSoundSource, Refusals) {
    struct Case {
        const char* name;
        OSType type;
        int failAt;
        VYStatus failStatus;
        UInt32 bytesPerPacket;
        VYStatus want;
    };
    const Case cases[] = {
        {"video description", FourCC("vide"), -1, 0, 4, kErrParam},
        {"procedure fails first", FourCC("soun"), 0, kErrMemFull, 4, kErrMemFull},
        {"procedure fails later", FourCC("soun"), 3, -2019, 4, -2019},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSound fake;
        fake.samples = Signal(20000);
        fake.type = c.type;
        fake.failAt = c.failAt;
        fake.failStatus = c.failStatus;
        std::vector<uint8_t> out;
        int refills = 0;
        EXPECT_EQ(Drain(&fake, &out, &refills), c.want);
        // What came before the failure is the source's.
        EXPECT_TRUE(std::equal(out.begin(), out.end(), fake.samples.begin()));
    }
    // No sound at all: the first refill brings nothing and succeeds.
    FakeSound empty;
    std::vector<uint8_t> out;
    int refills = 0;
    EXPECT_EQ(Drain(&empty, &out, &refills), kErrNone);
    EXPECT_TRUE(out.empty());
}

TEST(DVSoundSource, VariableSizePacketsAreRefusedNotDivided) {
    DVSoundSource source;
    FakeSound fake;
    fake.samples = Signal(100);
    source.getDataProc = FakeSound::Proc;
    source.refCon = &fake;
    source.sourceTimeScale = 48000;
    ASSERT_EQ(GetSoundSourceData(&source), kErrNone);
    source.descriptionChanged = false;
    source.inputFormat.mBytesPerPacket = 0;
    UInt32 packets = 100;
    AudioBufferList list{};
    list.mNumberBuffers = 1;
    EXPECT_EQ(DVSoundConverterInput(nullptr, &packets, &list, nullptr, &source), kErrParam);
    EXPECT_EQ(packets, 0u);
    ReleaseSoundState(&source);
}

}  // namespace
