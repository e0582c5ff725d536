// The AVI writer over sources of the test's own (frames and sound it makes), written through a data
// handler double that keeps the file in memory: the interleave's chunk sizes, the headers' rates and
// counts, pad bytes, progress, failing writes, the 32-bit limit, a second export after the sources
// that a movie export added are gone, the settings container and the properties.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "export/formats/avi/avi_internal.h"
#include "host/icm/image_description.h"
#include "host/sound/sound_description.h"
#include "tests/export/formats/avi/avi_fixtures.h"
#include "tests/support/counting_data_handler.h"

namespace avi_test {
namespace {

constexpr SInt16 kWidth = 16, kHeight = 8;
constexpr OSType kRawCodec = FourCC("raw ");

// A video source of `frames` 'raw ' 32-bit frames at `fps` (scale 600) and a sound source of
// `soundFrames` 16-bit mono 'sowt' frames at `rate` Hz (its scale), each handing out chunks of 1000.
struct Sources {
    int frames = 0;
    double fps = 10;
    UInt32 rate = 22050;
    UInt32 soundFrames = 0;
    bool answerDuration = true;
    SInt16 answerSampleSize = 0;  // nonzero: 'ssss' and 'ssct' ('raw ' for 8 bits) are answered
    OSType videoDescriptionType = FourCC("vide");
    ImageDescriptionHandle image = nullptr;
    Handle sound = nullptr;
    std::vector<UInt8> frame, chunk;
    int dataCalls = 0;

    Sources() {
        ImageDescriptionFields f{};
        f.cType = FourCC("raw ");
        f.width = kWidth;
        f.height = kHeight;
        f.hRes = f.vRes = 72 << 16;
        f.frameCount = 1;
        f.depth = 32;
        f.clutID = -1;
        EXPECT_EQ(kErrNone, NewImageDescription(f, &image));
        sound = NewHandleClear(36);
        UInt8* d = reinterpret_cast<UInt8*>(*sound);
        StoreBE32(d, 36);
        StoreBE32(d + 4, FourCC("sowt"));
        StoreBE16(d + 14, 1);
        StoreBE16(d + 24, 1);
        StoreBE16(d + 26, 16);
        StoreBE32(d + 32, rate << 16);
        frame.resize(size_t{kWidth} * kHeight * 4);
        for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<UInt8>(i % 4 == 0 ? 0xFF : i * 7);
        chunk.resize(2000);
        for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<UInt8>(i * 3);
    }
    ~Sources() {
        DisposeHandle(reinterpret_cast<Handle>(image));
        DisposeHandle(sound);
    }
    void SetRate(UInt32 r) {
        rate = r;
        StoreBE32(reinterpret_cast<UInt8*>(*sound) + 32, r << 16);
    }

    static VYStatus VideoProperty(void* refCon, SInt32, OSType what, void* value) {
        auto* s = static_cast<Sources*>(refCon);
        if (what == FourCC("dura") && s->answerDuration) {
            TimeRecord t{Int64ToWide(std::llround(s->frames * 600 / s->fps)), 600, nullptr};
            std::memcpy(value, &t, sizeof t);
            return kErrNone;
        }
        return kErrParam;
    }
    static VYStatus SoundProperty(void* refCon, SInt32, OSType what, void* value) {
        auto* s = static_cast<Sources*>(refCon);
        if (what == FourCC("dura") && s->answerDuration) {
            TimeRecord t{Int64ToWide(s->soundFrames), static_cast<VYTimeScale>(s->rate), nullptr};
            std::memcpy(value, &t, sizeof t);
            return kErrNone;
        }
        // What the source does not answer stays its own, whatever the settings say.
        if (what == FourCC("ssss") && s->answerSampleSize) {
            std::memcpy(value, &s->answerSampleSize, 2);
            return kErrNone;
        }
        if (what == FourCC("ssct") && s->answerSampleSize) {
            const OSType f = s->answerSampleSize == 8 ? FourCC("raw ") : FourCC("sowt");
            std::memcpy(value, &f, 4);
            return kErrNone;
        }
        return kErrParam;
    }
    static VYStatus VideoData(void* refCon, SourceDataRequest* r) {
        auto* s = static_cast<Sources*>(refCon);
        ++s->dataCalls;
        const double seconds = double(r->requestedTime) / r->sourceTimeScale;
        const int k = static_cast<int>(seconds * s->fps + 1e-9);
        if (k >= s->frames) return kErrEOF;
        r->dataPtr = reinterpret_cast<Ptr>(s->frame.data());
        r->dataSize = static_cast<UInt32>(s->frame.size());
        r->description = reinterpret_cast<Handle>(s->image);
        r->descriptionType = s->videoDescriptionType;
        r->descriptionSeed = 1;
        r->actualSampleCount = 1;
        r->sampleFlags = k % 5 ? 1 : 0;
        return kErrNone;
    }
    static VYStatus SoundData(void* refCon, SourceDataRequest* r) {
        auto* s = static_cast<Sources*>(refCon);
        ++s->dataCalls;
        const UInt32 at = static_cast<UInt32>(r->requestedTime);  // the scale is the rate
        if (at >= s->soundFrames) return kErrEOF;
        const UInt32 n = std::min<UInt32>(1000, s->soundFrames - at);
        r->dataPtr = reinterpret_cast<Ptr>(s->chunk.data());
        r->dataSize = n * 2;
        r->description = s->sound;
        r->descriptionType = FourCC("soun");
        r->descriptionSeed = 1;
        r->actualSampleCount = n;
        r->durationPerSample = 1;
        return kErrNone;
    }
    void Add(ComponentInstance exporter, bool video = true, bool sound = true) {
        SInt32 id = 0;
        if (sound) {
            EXPECT_EQ(kErrNone, MovieExportAddDataSource(exporter, FourCC("soun"), static_cast<VYTimeScale>(rate), &id,
                                                         SoundProperty, SoundData, this));
        }
        if (video) {
            EXPECT_EQ(kErrNone,
                      MovieExportAddDataSource(exporter, FourCC("vide"), 600, &id, VideoProperty, VideoData, this));
        }
    }
};

class AVIWriter : public AVIExport {
  protected:
    void SetUp() override {
        AVIExport::SetUp();
        CountingDataHandler::Register();
        CountingDataHandler::current = &handler;
        handler.writable = true;
    }
    void TearDown() override { CountingDataHandler::current = nullptr; }
    // The settings: 'raw ' 32-bit video at the frame rate (0: none) and 16-bit mono sound at the rate.
    void Use(Fixed frameRate, UInt32 rate, SInt16 sampleSize = 16, OSType codec = kRawCodec, SInt16 depth = 32) {
        const VideoChoice v{codec, depth, frameRate};
        const SoundChoice a{sampleSize == 8 ? FourCC("raw ") : FourCC("sowt"), rate << 16, sampleSize, 1};
        OwnedAtomContainer settings(MakeSettings(&v, &a));
        ASSERT_EQ(kErrNone, MovieExportSetSettingsFromAtomContainer(exporter.get(), settings.get()));
    }
    VYStatus Write() {
        OwnedHandle ref(CountingDataRef());
        return MovieExportFromProceduresToDataRef(exporter.get(), ref.get(), kCountingDataRefType);
    }
    AVIFile File() {
        return ReadAVIBytes(std::vector<UInt8>(handler.bytes.begin(), handler.bytes.end()));
    }
    CountingDataHandler handler;
};

std::vector<UInt32> SoundChunkSizes(const AVIFile& f) {
    std::vector<UInt32> out;
    for (const IndexEntry& e : f.index)
        if (e.id == "01wb") out.push_back(e.size);
    return out;
}

// Each '01wb' chunk brings the file's sound to FixMul(S, k + 1) sample frames, S = rate / fps (in two
// parts from 32768 Hz): chunk sizes follow the cumulative total rather than a fixed count.
TEST_F(AVIWriter, InterleaveFollowsTheCumulativeTarget) {
    struct Row {
        UInt32 rate;
        Fixed fps;
        std::vector<UInt32> firstFrames;  // sample frames of the first chunks
    } rows[] = {
        {22050, 15 << 16, {1470, 1470, 1470, 1470}},
        {22050, 12 << 16, {1838, 1837, 1838, 1837}},  // 1837.5 a frame
        {0x8001, 12 << 16, {2731, 2731, 2730, 2731}},  // 32769 Hz: 2730.75 a frame, the two-part division
        {0x801, 12 << 16, {171, 171, 170, 171}},       // 2049 Hz: 170.75
        {44100, 0, {3675, 3675, 3675, 3675}},          // no rate anywhere: 12 fps
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.rate);
        Sources s;
        s.SetRate(r.rate);
        s.frames = 6;
        s.fps = r.fps ? r.fps / 65536.0 : 12;
        s.soundFrames = r.rate;  // one second: more sound than video
        ASSERT_NO_FATAL_FAILURE(Use(r.fps, r.rate));
        s.Add(exporter.get());
        handler.bytes.clear();
        ASSERT_EQ(kErrNone, Write());
        const AVIFile f = File();
        ASSERT_TRUE(f.ok);
        EXPECT_EQ(r.fps ? static_cast<UInt32>(FixDiv(1000000, r.fps)) : 83333u, f.microsecondsPerFrame);
        const std::vector<UInt32> sizes = SoundChunkSizes(f);
        ASSERT_GE(sizes.size(), r.firstFrames.size());
        for (size_t i = 0; i < r.firstFrames.size(); ++i) EXPECT_EQ(r.firstFrames[i] * 2, sizes[i]) << i;
        // All the sound is written, in as many chunks as frame periods it lasts.
        EXPECT_EQ(r.rate * 2, std::accumulate(sizes.begin(), sizes.end(), 0u));
        EXPECT_EQ(6u, f.totalFrames);
        // The first chunk follows the first frame, at H + 12 (no palette: 88 + 124 + 104).
        EXPECT_EQ(88u + 124 + 104 + 12, f.index[0].offset);
        EXPECT_EQ("00db", f.index[0].id);
        EXPECT_EQ("01wb", f.index[1].id);
        EXPECT_EQ(0u, f.index[1].flags);
        EXPECT_EQ(0x12u, f.index[0].flags);  // frame 0 is a key frame in the source, and 'raw ' keeps all
        // Write a fresh instance for the next row: its sources stay on the list until Close.
        exporter.reset();
        ASSERT_EQ(kErrNone, OpenADefaultComponent(FourCC("spit"), FourCC("VfW "), exporter.out()));
    }
}

// 8-bit mono chunks of 1838 and 1837 bytes: the odd ones are padded, their size and index entry
// do not count the pad, and the next chunk starts after it.
TEST_F(AVIWriter, OddChunksArePadded) {
    Sources s;
    s.frames = 4;
    s.fps = 12;
    s.soundFrames = 22050 / 3;
    s.answerSampleSize = 8;
    ASSERT_NO_FATAL_FAILURE(Use(12 << 16, 22050, 8));
    s.Add(exporter.get());
    ASSERT_EQ(kErrNone, Write());
    const AVIFile f = File();
    ASSERT_TRUE(f.ok);
    bool sawOdd = false;
    for (size_t i = 0; i + 1 < f.index.size(); ++i) {
        const IndexEntry& e = f.index[i];
        ASSERT_EQ(e.size, LoadLE32(&f.bytes[e.offset + 4]));
        const UInt32 padded = e.size + (e.size & 1);
        EXPECT_EQ(e.offset + 8 + padded, f.index[i + 1].offset) << i;
        if (e.size & 1) {
            sawOdd = true;
            EXPECT_EQ(0, f.bytes[e.offset + 8 + e.size]);
        }
    }
    EXPECT_TRUE(sawOdd);
    EXPECT_EQ(f.bytes.size() - 8, f.riffSize);
}

TEST_F(AVIWriter, ProgressStopsTheExportAndIsClosed) {
    struct Log {
        std::vector<int> messages;
        VYStatus answer = 0;
    } log;
    log.answer = 1234;
    auto proc = [](Movie, int16_t message, int16_t operation, Fixed, RefConType refCon) -> VYStatus {
        auto* l = reinterpret_cast<Log*>(refCon);
        EXPECT_EQ(12, operation);
        l->messages.push_back(message);
        return message == 1 ? l->answer : 0;
    };
    Sources s;
    s.frames = 10;
    s.soundFrames = 22050;
    ASSERT_NO_FATAL_FAILURE(Use(10 << 16, 22050));
    s.Add(exporter.get());
    ASSERT_EQ(kErrNone, MovieExportSetProgressProc(exporter.get(), proc, reinterpret_cast<RefConType>(&log)));
    EXPECT_EQ(1234, Write());
    EXPECT_EQ((std::vector<int>{0, 1, 2}), log.messages);
    EXPECT_EQ(1, handler.deletes);  // the partial file is removed
    // One frame and one sound chunk (header and data each) were written before the stop.
    EXPECT_EQ(4, handler.writes32 + handler.writes64);
}

// A data handler failing its Nth write: the export ends with its status, removes the file it made
// and closes progress; a source without a duration runs without progress.
TEST_F(AVIWriter, FailingWriteRemovesTheFile) {
    for (int n : {1, 2, 5, 12}) {
        SCOPED_TRACE(n);
        CountingDataHandler h;
        h.writable = true;
        h.failWriteAt = n;
        CountingDataHandler::current = &h;
        int closes = 0, opens = 0;
        auto proc = [](Movie, int16_t message, int16_t, Fixed, RefConType refCon) -> VYStatus {
            auto* c = reinterpret_cast<int*>(refCon);
            if (message == 0) ++c[0];
            if (message == 2) ++c[1];
            return 0;
        };
        int counts[2] = {};
        Sources s;
        s.frames = 5;
        s.soundFrames = 11025;
        ASSERT_NO_FATAL_FAILURE(Use(10 << 16, 22050));
        s.Add(exporter.get());
        ASSERT_EQ(kErrNone, MovieExportSetProgressProc(exporter.get(), proc, reinterpret_cast<RefConType>(counts)));
        EXPECT_EQ(kErrIO, Write());
        EXPECT_EQ(1, h.creates);
        EXPECT_EQ(1, h.deletes);
        EXPECT_TRUE(h.bytes.empty());
        opens = counts[0];
        closes = counts[1];
        EXPECT_EQ(1, opens);
        EXPECT_EQ(1, closes);
        CountingDataHandler::current = &handler;
        exporter.reset();
        ASSERT_EQ(kErrNone, OpenADefaultComponent(FourCC("spit"), FourCC("VfW "), exporter.out()));
    }
}

// Sizes and offsets are 32-bit: a chunk that would take the file, its index included, past
// 0xFFFFFFFF bytes is refused with -2125 before anything is written.
TEST_F(AVIWriter, ChunksStopAtThe32BitLimit) {
    OwnedHandle ref(CountingDataRef());
    OwnedComponentInstance dh;
    ASSERT_EQ(kErrNone, OpenAComponent(CountingDataHandler::Register(), dh.out()));
    Handle index = nullptr;
    ASSERT_EQ(kErrNone, avi::createChunk(FourCC("idx1"), nullptr, 0, &index));
    OwnedHandle owned(index);
    const UInt8 data[100] = {};
    // The last position that fits: the chunk (8 + 100), the index (8) and its next entry (16).
    const SInt64 last = 0xFFFFFFFFll - 108 - 8 - 16;
    struct Row {
        SInt64 at;
        UInt32 length;
        VYStatus expected;
    } rows[] = {
        {16, 100, kErrNone},
        {last + 1, 100, kErrValueTooLargeFor32},
        {last + 1, 99, kErrValueTooLargeFor32},  // 99 bytes and the pad byte
        {0x100000000ll, 0, kErrValueTooLargeFor32},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.at);
        const int before = handler.writes32 + handler.writes64;
        wide p = Int64ToWide(r.at);
        EXPECT_EQ(r.expected, avi::writeChunk(dh.get(), FourCC("00dc"), data, r.length, &p, index));
        if (r.expected) {
            EXPECT_EQ(before, handler.writes32 + handler.writes64);
            EXPECT_EQ(r.at, WideToInt64(p));
        }
    }
    EXPECT_TRUE(avi::FitsAVI(0xFFFFFFFFull));
    EXPECT_FALSE(avi::FitsAVI(0x100000000ull));
}

TEST_F(AVIWriter, RefusalsOfTheSources) {
    OwnedHandle ref(CountingDataRef());
    // No source: -2009.
    EXPECT_EQ(kErrInvalidTrack, Write());
    EXPECT_EQ(kErrParam, MovieExportFromProceduresToDataRef(exporter.get(), nullptr, kCountingDataRefType));
    EXPECT_EQ(kErrParam, MovieExportFromProceduresToDataRef(exporter.get(), ref.get(), 0));
    SInt32 id = 0;
    EXPECT_EQ(kErrParam, MovieExportAddDataSource(exporter.get(), FourCC("vide"), 0, &id, Sources::VideoProperty,
                                                  Sources::VideoData, nullptr));
    EXPECT_EQ(kErrParam, MovieExportAddDataSource(exporter.get(), FourCC("vide"), 600, &id, nullptr,
                                                  Sources::VideoData, nullptr));
    // A video source that hands out a sound description: -50.
    Sources s;
    s.frames = 3;
    s.videoDescriptionType = FourCC("soun");
    ASSERT_NO_FATAL_FAILURE(Use(10 << 16, 22050));
    s.Add(exporter.get(), true, false);
    EXPECT_EQ(kErrParam, Write());
}

// Track IDs count the sources added; a source added by a movie export leaves the list with the
// procedures that export disposed, so a second export reaches only live procedures (ASan).
TEST_F(AVIWriter, SecondExportAfterAMovieExport) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    const std::string a = dir.Join("a.avi"), b = dir.Join("b.avi");
    const VideoChoice v{FourCC("raw "), 32};
    const SoundChoice snd{FourCC("sowt"), 48000u << 16, 16, 2};
    OwnedAtomContainer settings(MakeSettings(&v, &snd));
    ASSERT_EQ(kErrNone, ExportMovie(exporter.get(), "raw_pcm16.mov", settings.get(), a));
    ASSERT_EQ(kErrNone, ExportMovie(exporter.get(), "raw_pcm16.mov", nullptr, b));
    EXPECT_EQ(ReadBinaryFile(a), ReadBinaryFile(b));
    // Sources of the client's own stay: added after the movie exports, numbered from 1 again.
    Sources s;
    s.frames = 2;
    s.fps = 12;  // the settings name no rate and the client's sources no movie: 12 fps
    SInt32 id = 0;
    ASSERT_EQ(kErrNone,
              MovieExportAddDataSource(exporter.get(), FourCC("vide"), 600, &id, Sources::VideoProperty,
                                       Sources::VideoData, &s));
    EXPECT_EQ(1, id);
    ASSERT_EQ(kErrNone, Write());
    ASSERT_EQ(kErrNone, Write());
    EXPECT_EQ(2u, File().index.size());
}

// Video settings that never held a temporal or data-rate item (the component answers -8971 for
// them) export with no rate of their own (12 fps) and no data-rate limit.
TEST_F(AVIWriter, SettingsWithoutRates) {
    Sources s;
    s.frames = 3;
    s.fps = 12;
    const VideoChoice v{FourCC("raw "), 32, 0, 0x300, false};
    OwnedAtomContainer settings(MakeSettings(&v, nullptr));
    ASSERT_EQ(kErrNone, MovieExportSetSettingsFromAtomContainer(exporter.get(), settings.get()));
    s.Add(exporter.get(), true, false);
    ASSERT_EQ(kErrNone, Write());
    const AVIFile f = File();
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(83333u, f.microsecondsPerFrame);
    EXPECT_EQ(3u, f.index.size());
}

TEST_F(AVIWriter, HeaderEstimate) {
    struct Row {
        bool video;
        SInt16 depth;
        bool sound;
        UInt32 h;
    } rows[] = {
        {true, 32, true, 88 + 124 + 104}, {true, 0, false, 88 + 124},      {false, 0, true, 88 + 104},
        {true, 8, false, 88 + 124 + 1024}, {true, 40, false, 88 + 124 + 1024}, {true, 36, false, 88 + 124 + 64},
        {true, 24, false, 88 + 124},
    };
    for (const Row& r : rows) EXPECT_EQ(r.h, avi::headerSizeEstimate(r.video, r.depth, r.sound)) << r.depth;
}

// Codebook video at depth 40: 8 bits per pixel and the grey palette stored last entry first.
TEST_F(AVIWriter, CodebookGreyPaletteReversed) {
    Sources s;
    s.frames = 2;
    ASSERT_NO_FATAL_FAILURE(Use(10 << 16, 22050, 16, FourCC("cvid"), 40));
    s.Add(exporter.get(), true, false);
    ASSERT_EQ(kErrNone, Write());
    const AVIFile f = File();
    ASSERT_TRUE(f.ok);
    // hdrl: 'avih' (8 + 56), then 'LIST' 'strl': 'strh' (8 + 56), 'strf' (8 + 40 + 1024).
    const size_t strf = 12 + 12 + 64 + 12 + 64;
    ASSERT_EQ("strf", Code(&f.bytes[strf]));
    EXPECT_EQ(40u + 1024, LoadLE32(&f.bytes[strf + 4]));
    EXPECT_EQ(8, LoadLE16(&f.bytes[strf + 8 + 14]));
    EXPECT_EQ(256u, LoadLE32(&f.bytes[strf + 8 + 32]));
    EXPECT_EQ("cvid", Code(&f.bytes[strf + 8 + 16]));
    const UInt8* palette = &f.bytes[strf + 8 + 40];
    // A grey ramp either way round; entry 0 of the file is the table's last.
    EXPECT_NE(palette[0], palette[255 * 4]);
    EXPECT_EQ(88u + 124 + 1024 + 12, f.index[0].offset);
}

TEST_F(AVIExport, SettingsContainer) {
    const VideoChoice v{FourCC("jpeg"), 24, 15 << 16};
    const SoundChoice a{FourCC("ulaw"), 8000u << 16, 16, 1};
    struct Row {
        bool video, sound, videoOn, soundOn;
        bool expectVideo, expectSound;
    } rows[] = {
        {true, true, true, true, true, true},
        {true, true, false, true, false, true},  // 'vide' without 'envi': settings taken, video off
        {true, false, true, false, true, false},
        {false, false, false, false, false, false},  // empty: both off
    };
    for (const Row& r : rows) {
        OwnedAtomContainer in(MakeSettings(r.video ? &v : nullptr, r.sound ? &a : nullptr, r.videoOn, r.soundOn));
        ASSERT_EQ(kErrNone, MovieExportSetSettingsFromAtomContainer(exporter.get(), in.get()));
        OwnedAtomContainer out;
        ASSERT_EQ(kErrNone, MovieExportGetSettingsAsAtomContainer(exporter.get(), out.out()));
        EXPECT_EQ(r.expectVideo, VYFindChildByID(out.get(), kParentAtomIsContainer, FourCC("envi"), 1, nullptr) != 0);
        EXPECT_EQ(r.expectSound, VYFindChildByID(out.get(), kParentAtomIsContainer, FourCC("enso"), 1, nullptr) != 0);
        EXPECT_NE(0, VYFindChildByID(out.get(), kParentAtomIsContainer, FourCC("vide"), 1, nullptr));
        EXPECT_NE(0, VYFindChildByID(out.get(), kParentAtomIsContainer, FourCC("soun"), 1, nullptr));
        // The container read back and written again is the same.
        ASSERT_EQ(kErrNone, MovieExportSetSettingsFromAtomContainer(exporter.get(), out.get()));
        OwnedAtomContainer again;
        ASSERT_EQ(kErrNone, MovieExportGetSettingsAsAtomContainer(exporter.get(), again.out()));
        ASSERT_EQ(GetHandleSize(out.get()), GetHandleSize(again.get()));
        EXPECT_EQ(0, std::memcmp(*out.get(), *again.get(), static_cast<size_t>(GetHandleSize(out.get()))));
    }
    EXPECT_EQ(kErrParam, MovieExportSetSettingsFromAtomContainer(exporter.get(), nullptr));
    EXPECT_EQ(kErrParam, MovieExportGetSettingsAsAtomContainer(exporter.get(), nullptr));
}

TEST_F(AVIExport, ComponentAnswers) {
    EXPECT_EQ(static_cast<VYStatus>(0x0003001E), GetComponentVersion(exporter.get()));
    OSType extension = 0, media = 1;
    EXPECT_EQ(kErrNone, MovieExportGetFileNameExtension(exporter.get(), &extension));
    EXPECT_EQ(FourCC("avi "), extension);
    EXPECT_EQ(kErrNone, MovieExportGetSourceMediaType(exporter.get(), &media));
    EXPECT_EQ(0u, media);
    EXPECT_EQ(kErrParam, MovieExportGetSourceMediaType(exporter.get(), nullptr));
    Str255 name{};
    EXPECT_EQ(kErrNone, MovieExportGetShortFileTypeString(exporter.get(), name));
    EXPECT_EQ("AVI", std::string(reinterpret_cast<const char*>(name + 1), name[0]));
    EXPECT_EQ(1, CallComponentCanDo(exporter.get(), kMovieExportFromProceduresToDataRefSelect));
    EXPECT_EQ(0, CallComponentCanDo(exporter.get(), kMovieExportToHandleSelect));
    EXPECT_EQ(kErrBadComponentSelector, MovieExportGetCreatorType(exporter.get(), &extension));
}

TEST_F(AVIExport, Properties) {
    const OSType spit = FourCC("spit");
    ComponentValueType type = 0;
    ByteCount size = 0;
    UInt32 flags = 0;
    ASSERT_EQ(kErrNone, VYGetComponentPropertyInfo(exporter.get(), spit, FourCC("derw"), &type, &size, &flags));
    EXPECT_EQ(4u, flags);  // readable later: no movie yet
    SInt32 value = 0;
    EXPECT_EQ(kErrNotAvailableYet, VYGetComponentProperty(exporter.get(), spit, FourCC("derw"), 4, &value, nullptr));
    struct Row {
        OSType cls, id;
        ByteCount size;
        VYStatus set;
    } rows[] = {
        {FourCC("xxxx"), FourCC("pfsm"), sizeof(Movie), kErrPropertyNotSupported},
        {spit, FourCC("zzzz"), 4, kErrPropertyNotSupported},
        {spit, FourCC("derw"), 4, kErrPropertyReadOnly},
        {spit, FourCC("dedh"), 2, kErrPropertySizeMismatch},
        {spit, FourCC("pfsm"), 2, kErrPropertySizeMismatch},
    };
    Movie none = nullptr;
    for (const Row& r : rows)
        EXPECT_EQ(r.set, VYSetComponentProperty(exporter.get(), r.cls, r.id, r.size, &none)) << FourCCString(r.id);
    EXPECT_EQ(kErrPropertySizeMismatch, VYGetComponentProperty(exporter.get(), spit, FourCC("derh"), 2, &value, nullptr));

    Movie movie = nullptr;
    ASSERT_EQ(kErrNone, VYNewMovieFromPath(&movie, TestDataPath("/export/avi/", "raw_pcm16.mov").c_str(), kNewMovieActive));
    ASSERT_EQ(kErrNone, VYSetComponentProperty(exporter.get(), spit, FourCC("pfsm"), sizeof movie, &movie));
    ASSERT_EQ(kErrNone, VYGetComponentPropertyInfo(exporter.get(), spit, FourCC("derw"), &type, &size, &flags));
    EXPECT_EQ(8u, flags);
    Movie back = nullptr;
    EXPECT_EQ(kErrNone, VYGetComponentProperty(exporter.get(), spit, FourCC("pfsm"), sizeof back, &back, nullptr));
    EXPECT_EQ(movie, back);
    // The sizes of the movie's 64 x 48 box under the default settings.
    for (OSType id : {FourCC("derw"), FourCC("dedw")}) {
        value = 0;
        EXPECT_EQ(kErrNone, VYGetComponentProperty(exporter.get(), spit, id, 4, &value, nullptr));
        EXPECT_EQ(64, value) << FourCCString(id);
    }
    for (OSType id : {FourCC("derh"), FourCC("dedh")}) {
        value = 0;
        EXPECT_EQ(kErrNone, VYGetComponentProperty(exporter.get(), spit, id, 4, &value, nullptr));
        EXPECT_EQ(48, value) << FourCCString(id);
    }
    exporter.reset();
    DisposeMovie(movie);
}

}  // namespace
}  // namespace avi_test

namespace avi_test {
namespace {

// A data handler that keeps no bytes: it records how far the file reaches, as a sparse file would,
// so that an export can pass 4 GiB without the disk or the memory.
struct SparseDataHandler {
    static inline SparseDataHandler* current = nullptr;
    SInt64 end = 0;
    int creates = 0, deletes = 0;
    static constexpr OSType kRefType = FourCC("tSps");
    template <class T>
    static T Arg(const ComponentParameters* p, size_t i) {
        return FromComponentSlot<T>(p->params[i]);
    }
    static VYStatus Dispatch(ComponentParameters* p, void*) {
        SparseDataHandler* s = current;
        switch (p->what) {
            case kComponentOpenSelect:
            case kComponentCloseSelect:
            case kDataHSetDataRefSelect:
            case kDataHOpenForWriteSelect:
            case kDataHCloseForWriteSelect:
                return kErrNone;
            case kComponentVersionSelect:
                return 0x00010000;
            case kDataHCanUseDataRefSelect:
                *Arg<SInt32*>(p, 1) = kDataHCanRead | kDataHCanWrite;
                return kErrNone;
            case kDataHCreateFileSelect:
                ++s->creates;
                s->end = 0;
                return kErrNone;
            case kDataHDeleteFileSelect:
                ++s->deletes;
                s->end = 0;
                return kErrNone;
            case kDataHWrite64Select:
                s->end = std::max(s->end, WideToInt64(*Arg<const wide*>(p, 1)) + Arg<SInt32>(p, 2));
                return kErrNone;
            case kDataHWriteSelect:
                s->end = std::max<SInt64>(s->end, SInt64{Arg<SInt32>(p, 1)} + Arg<SInt32>(p, 2));
                return kErrNone;
            case kDataHGetFileSize64Select:
                *Arg<wide*>(p, 0) = Int64ToWide(s->end);
                return kErrNone;
            default:
                return kErrBadComponentSelector;
        }
    }
    static void Register() {
        static Component c = RegisterComponentWithEntry(
            {{FourCC("dhlr"), kRefType, FourCC("test"), 0, 0}, Dispatch, "Sparse", nullptr, 0x00010000});
        (void)c;
    }
};

// Sound past 4 GiB (one '00wb' chunk, 16-bit stereo at 48 kHz): the export stops with -2125 before
// any size or offset wraps, and the file it made is removed.
TEST_F(AVIExport, ReleaseOnlySizePast4GiB) {
    SparseDataHandler h;
    SparseDataHandler::current = &h;
    SparseDataHandler::Register();
    struct Loud {
        std::vector<UInt8> chunk = std::vector<UInt8>(1 << 20, 0);
        Handle description = NewHandleClear(36);
        UInt64 served = 0;
        static VYStatus Property(void*, SInt32, OSType, void*) { return kErrParam; }
        static VYStatus Data(void* refCon, SourceDataRequest* r) {
            auto* l = static_cast<Loud*>(refCon);
            if (l->served > (UInt64{1} << 32) + (UInt64{1} << 22)) return kErrEOF;
            r->dataPtr = reinterpret_cast<Ptr>(l->chunk.data());
            r->dataSize = static_cast<UInt32>(l->chunk.size());
            r->description = l->description;
            r->descriptionType = FourCC("soun");
            r->descriptionSeed = 1;
            r->actualSampleCount = r->dataSize / 4;
            l->served += r->dataSize;
            return kErrNone;
        }
    } loud;
    UInt8* d = reinterpret_cast<UInt8*>(*loud.description);
    StoreBE32(d, 36);
    StoreBE32(d + 4, FourCC("sowt"));
    StoreBE16(d + 14, 1);
    StoreBE16(d + 24, 2);
    StoreBE16(d + 26, 16);
    StoreBE32(d + 32, 48000u << 16);
    SInt32 id = 0;
    ASSERT_EQ(kErrNone, MovieExportAddDataSource(exporter.get(), FourCC("soun"), 48000, &id, Loud::Property,
                                                 Loud::Data, &loud));
    OwnedHandle ref(NewHandle(4));
    EXPECT_EQ(kErrValueTooLargeFor32,
              MovieExportFromProceduresToDataRef(exporter.get(), ref.get(), SparseDataHandler::kRefType));
    EXPECT_EQ(1, h.creates);
    EXPECT_EQ(1, h.deletes);
    EXPECT_GT(loud.served, UInt64{0xF0000000});  // the sound went nearly to the limit
    DisposeHandle(loud.description);
    SparseDataHandler::current = nullptr;
}

}  // namespace
}  // namespace avi_test
