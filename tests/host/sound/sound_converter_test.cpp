// The sound converter and the host's sound compressors: 16-bit stereo 'twos' made into mu-law,
// IMA 4:1, 8-bit 'raw ' and 'sowt' by ConvertBuffer, by FillBuffer and by a compressor chain,
// each equal to what ffmpeg's encoders make of the same frames (refs.json, as the audio
// converter's own tests); the compressors' information; their 'snfo' resources.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/atoms/atom_container.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/md5.h"
#include "host/interfaces/sound_component_glue.h"
#include "host/memory/memory.h"
#include "host/sound/audio_decoders.h"
#include "host/sound/compression_info.h"
#include "host/sound/sound_description.h"
#include "host/sound/sound_manager.h"
#include "host/sound/sound_source.h"
#include "tests/support/json_lite.h"
#include "tests/support/sound_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"

namespace {

// The fixture's frames: 8 kHz 16-bit big-endian stereo.
std::vector<uint8_t> TwosFrames() {
    // Joins the packets in the order the fixture lists them, leaving out whatever else the movie
    // file holds between them.
    const SoundFixture fx = LoadSoundFixture("pcm_s16be.mov");
    std::vector<uint8_t> bytes;
    for (const SoundFixture::Packet& p : fx.Packets())
        bytes.insert(bytes.end(), fx.file.begin() + static_cast<ptrdiff_t>(p.offset),
                     fx.file.begin() + static_cast<ptrdiff_t>(p.offset + p.size));
    return bytes;
}

// Everything not set here stays zero, including flags, buffer and sample count, so the record
// describes a format and carries no data. The rate is 8000 in 16.16 fixed point; a test at another
// rate has to overwrite it.
SoundComponentData Record(OSType format, SInt16 channels, SInt16 bits) {
    SoundComponentData d{};
    d.format = format;
    d.numChannels = channels;
    d.sampleSize = bits;
    d.sampleRate = 8000u << 16;
    return d;
}

struct Target {
    OSType format;
    SInt16 bits;
    const char* ref;  // ffmpeg's name in refs.json
};

// The compressed formats are asked for with 16 bits, the size of the samples they stand for, not
// of their codes. 'raw ' is the one target whose samples really shrink to 8 bits.
constexpr Target kTargets[] = {
    {kSonorelFormatULaw, 16, "ulaw"},
    {kSonorelFormatALaw, 16, "alaw"},
    {kSonorelFormatIMA4, 16, "ima4"},
    {kSoundFormatRaw, 8, "u8"},
    {kSoundFormatSowt, 16, "s16le"},
};

std::string Ref(const char* name) {
    // Parsed on the first call and kept for the later ones.
    static const JsonValue refs = ParseJson(ReadFileBytes(TestDataPath("/sound/encode/refs.json")));
    return refs["pcm_s16be.mov"][name].asString();
}

// Closes the converter on every way out of a test, including the early return of a failed ASSERT.
// It must not be copied, or the same reference would be closed twice.
struct Converter {
    SoundConverter ref = nullptr;
    ~Converter() { SoundConverterClose(ref); }
};

// Feeds the source in fixed steps, gathers what each call returns and hashes the whole. The steps
// do not line up with IMA 4:1 packets: 250 frames are three packets of 64 and 58 frames over, so
// the hash matches only if the converter carries the remainder into the next call.
TEST(SoundConverter, ConvertBufferMakesWhatFfmpegMakes) {
    VYRegisterHostAudioDecoders();
    const std::vector<uint8_t> source = TwosFrames();
    for (const Target& t : kTargets) {
        SCOPED_TRACE(t.ref);
        const SoundComponentData in = Record(kSoundFormatTwos, 2, 16), out = Record(t.format, 2, t.bits);
        Converter c;
        ASSERT_EQ(SoundConverterOpen(&in, &out, &c.ref), kErrNone);
        UInt32 frames = 0, inBytes = 0, outBytes = 0;
        // A wish for 1000 input bytes at 4 bytes a frame gives 250 frames. outBytes is the room
        // one such call may need, and the buffer below is sized from it.
        ASSERT_EQ(SoundConverterGetBufferSizes(c.ref, 1000, &frames, &inBytes, &outBytes), kErrNone);
        EXPECT_EQ(frames, 250u);
        EXPECT_EQ(inBytes, 1000u);
        ASSERT_EQ(SoundConverterBeginConversion(c.ref), kErrNone);
        std::vector<uint8_t> buffer(outBytes), made;
        for (size_t at = 0; at < source.size(); at += inBytes) {
            // The last step is usually shorter: with 600 bytes left it converts 150 frames, not
            // 250.
            const UInt32 n = static_cast<UInt32>(std::min<size_t>(frames, (source.size() - at) / 4));
            UInt32 gotFrames = 0, gotBytes = 0;
            ASSERT_EQ(SoundConverterConvertBuffer(c.ref, source.data() + at, n, buffer.data(), &gotFrames, &gotBytes),
                      kErrNone);
            // Checked before the copy, which would otherwise read past the buffer's end.
            ASSERT_LE(gotBytes, outBytes);
            made.insert(made.end(), buffer.begin(), buffer.begin() + gotBytes);
        }
        // Frames still held for an unfinished packet come out here. The call is given no buffer
        // size, so the buffer has to keep the room computed for a full step.
        UInt32 gotFrames = 0, gotBytes = 0;
        ASSERT_EQ(SoundConverterEndConversion(c.ref, buffer.data(), &gotFrames, &gotBytes), kErrNone);
        made.insert(made.end(), buffer.begin(), buffer.begin() + gotBytes);
        EXPECT_EQ(MD5::Hex(made.data(), made.size()), Ref(t.ref));
    }
}

// The export engine's way: a fill procedure, the source exhausted by 'srcx', flag 2 while
// output is left.
struct Filler {
    // Hands out the source in pieces and moves a cursor along it. The record is a member because
    // the converter receives a pointer to it and reads it after Proc has returned; a local would
    // be gone by then.
    const std::vector<uint8_t>* bytes;
    size_t at = 0;
    ExtendedSoundComponentData record{};
    static Boolean Proc(SoundComponentData** data, void* refCon) {
        auto* self = static_cast<Filler*>(refCon);
        // At the end it returns false and leaves the data pointer alone. That only says nothing
        // more is at hand now; the test announces the real end separately.
        if (self->at >= self->bytes->size()) return false;
        // 1204 bytes are 301 whole frames, that is four IMA 4:1 packets and 45 frames over.
        const size_t n = std::min<size_t>(self->bytes->size() - self->at, 1204);  // not whole packets
        self->record = ExtendedSoundComponentData{};
        self->record.desc = Record(kSoundFormatTwos, 2, 16);
        // Tells the converter that the plain description is the head of an extended record, so
        // that the fields behind it may be read.
        self->record.desc.flags = kExtendedSoundData;
        self->record.desc.buffer = const_cast<uint8_t*>(self->bytes->data() + self->at);
        self->record.desc.sampleCount = static_cast<SInt32>(n / 4);
        self->record.recordSize = sizeof self->record;
        // The byte size counts because this flag vouches for it. It agrees with the sample count
        // here, at 4 bytes a frame.
        self->record.extendedFlags = kExtendedSoundBufferSizeValid;
        self->record.bufferSize = static_cast<SInt32>(n);
        self->at += n;
        *data = &self->record.desc;
        return true;
    }
};

// Calls FillBuffer until the procedure has no more, marks the source as exhausted once, then goes
// on calling until nothing is left to hand out.
TEST(SoundConverter, FillBufferDrainsOnceTheSourceIsExhausted) {
    VYRegisterHostAudioDecoders();
    const std::vector<uint8_t> source = TwosFrames();
    for (const Target& t : kTargets) {
        SCOPED_TRACE(t.ref);
        const SoundComponentData in = Record(kSoundFormatTwos, 2, 16), out = Record(t.format, 2, t.bits);
        Converter c;
        ASSERT_EQ(SoundConverterOpen(&in, &out, &c.ref), kErrNone);
        ASSERT_EQ(SoundConverterBeginConversion(c.ref), kErrNone);
        UInt32 largest = 0;
        ASSERT_EQ(SoundConverterGetInfo(c.ref, kSoundConverterInfoMaxPacketSize, &largest), kErrNone);
        // A packet covers both channels: 2 * 34 = 68 bytes for IMA 4:1, 2 * 2 = 4 for 'sowt', and
        // 2 * 1 = 2 for the formats with one byte a sample.
        EXPECT_EQ(largest, t.format == kSonorelFormatIMA4 ? 68u : t.format == kSoundFormatSowt ? 4u : 2u);
        Filler filler{&source};
        // Deliberately tight: 500 bytes hold seven IMA 4:1 packets (476 bytes) but not an eighth,
        // and less than one 1204-byte piece of 'sowt'.
        std::vector<uint8_t> buffer(500), made;
        bool exhausted = false, sawLeftOver = false;
        // The bound turns a converter that never finishes into a failed test instead of a hang.
        for (int guard = 0; guard < 1000; ++guard) {
            UInt32 bytes = 0, frames = 0, flags = 0;
            ASSERT_EQ(SoundConverterFillBuffer(c.ref, Filler::Proc, &filler, buffer.data(),
                                               static_cast<UInt32>(buffer.size()), &bytes, &frames, &flags),
                      kErrNone);
            made.insert(made.end(), buffer.begin(), buffer.begin() + bytes);
            sawLeftOver |= (flags & kSoundConverterHasLeftOverData) != 0;
            // Set only once the procedure has given its last piece. The flags and byte count in
            // hand predate the announcement, so the loop goes round again before judging whether
            // the converter is empty; without that, frames held for a last packet could be missed.
            if (filler.at >= source.size() && !exhausted) {
                UInt8 yes = 1;
                ASSERT_EQ(SoundConverterSetInfo(c.ref, kSoundConverterInfoSourceExhausted, &yes), kErrNone);
                exhausted = true;
                continue;
            }
            // Both conditions are needed: a call may return bytes with no flag set, and those
            // bytes do not yet show that the next call returns none.
            if (exhausted && !(flags & kSoundConverterHasLeftOverData) && bytes == 0) break;
        }
        EXPECT_TRUE(sawLeftOver);
        EXPECT_EQ(MD5::Hex(made.data(), made.size()), Ref(t.ref));
    }
}

TEST(SoundConverter, RefusedFormatsAndRecords) {
    VYRegisterHostAudioDecoders();
    // A non-null start value, so that the null check after the first refusal proves the failed
    // open cleared it.
    SoundConverter c = reinterpret_cast<SoundConverter>(1);
    const SoundComponentData twos = Record(kSoundFormatTwos, 2, 16);
    SoundComponentData bad = twos;
    bad.numChannels = 0;
    EXPECT_EQ(SoundConverterOpen(&bad, &twos, &c), kErrParam);
    EXPECT_EQ(c, nullptr);
    bad = twos;
    bad.sampleRate = 0;
    // The bad record is the output this time; both sides are checked, not just the input.
    EXPECT_EQ(SoundConverterOpen(&twos, &bad, &c), kErrParam);
    bad = Record(FourCC("zzzz"), 2, 16);
    // A well-formed record with an unknown format gets its own status, distinct from the parameter
    // error for impossible channels, rates or sample sizes.
    EXPECT_EQ(SoundConverterOpen(&twos, &bad, &c), kErrFormatUnsupported);
    bad = Record(kSoundFormatTwos, 2, 12);
    EXPECT_EQ(SoundConverterOpen(&bad, &twos, &c), kErrParam);
    EXPECT_EQ(SoundConverterOpen(nullptr, &twos, &c), kErrParam);

    Converter ok;
    ASSERT_EQ(SoundConverterOpen(&twos, &twos, &ok.ref), kErrNone);
    UInt32 frames = 0, bytes = 0;
    std::vector<uint8_t> out(64);
    EXPECT_EQ(SoundConverterConvertBuffer(ok.ref, nullptr, 4, out.data(), &frames, &bytes), kErrParam);
    // 0x40000000 frames of 4 bytes are 2^32 bytes, which wraps to 0 in 32 bits, so the count has
    // to be refused before it is turned into a size.
    EXPECT_EQ(SoundConverterConvertBuffer(ok.ref, out.data(), 0x40000000, out.data(), &frames, &bytes), kErrParam);
    // A record whose buffer holds fewer bytes than its sample count says is read to its bytes only.
    SoundComponentData record = twos;
    record.flags = kExtendedSoundData;
    // The valid size of 10 bytes overrides the claimed 1000 samples: 10 / 4 gives 2 whole frames,
    // and the 2 odd bytes are dropped.
    ExtendedSoundComponentData ext{record, sizeof(ExtendedSoundComponentData), kExtendedSoundBufferSizeValid, 10};
    ext.desc.buffer = out.data();
    ext.desc.sampleCount = 1000;
    ASSERT_EQ(VYSoundConverterFramesOf(ok.ref, &ext.desc, &frames), kErrNone);
    EXPECT_EQ(frames, 2u);
    // Atom lists: none whose first atom lies inside what it declares.
    uint8_t atoms[16] = {0, 0, 0, 4, 'f', 'r', 'm', 'a'};
    // The atom declares 4 bytes, fewer than the 8 its own size and type fields take up.
    EXPECT_EQ(SoundConverterSetInfo(ok.ref, kSoundInfoCompressionParams, atoms), kErrParam);
    // An unknown selector is answered with its own status, not with a parameter error.
    EXPECT_EQ(SoundConverterGetInfo(ok.ref, FourCC("zzzz"), &frames), kErrSIUnsupportedInfo);
}

// A compressor after the host's sound source: the records it hands on hold the same packets.
struct SourceFeed {
    // Borrowed, and read in place: the records point into this vector, so it has to outlive the
    // chain.
    const std::vector<uint8_t>* bytes;
    size_t at = 0;
    static VYStatus GetData(void* refCon, ExtendedSoundComponentData* r) {
        auto* self = static_cast<SourceFeed*>(refCon);
        // 1000 bytes are 250 frames, again no multiple of 64, so the compressor has to keep the
        // rest between pulls. Once the source is used up this is 0.
        const size_t n = std::min<size_t>(self->bytes->size() - self->at, 1000);
        r->desc.format = kSoundFormatTwos;
        r->desc.numChannels = 2;
        r->desc.sampleSize = 16;
        r->desc.sampleRate = 8000u << 16;
        r->desc.sampleCount = static_cast<SInt32>(n / 4);
        // The end is told by a sample count of 0 with a null buffer, while the status stays
        // kErrNone. Further calls give the same answer.
        r->desc.buffer = n ? const_cast<uint8_t*>(self->bytes->data() + self->at) : nullptr;
        r->bufferSize = static_cast<SInt32>(n);
        self->at += n;
        return kErrNone;
    }
};

// Data is pulled through the chain: asking the compressor for a record makes it ask the sound
// source, which calls GetData. No converter is involved, yet the bytes must hash the same as in
// the converter tests.
TEST(SoundCompressors, AChainHandsOnWhatFfmpegMakes) {
    VYRegisterHostAudioDecoders();
    const std::vector<uint8_t> source = TwosFrames();
    for (const Target& t : kTargets) {
        SCOPED_TRACE(t.ref);
        ComponentInstance scom = nullptr;
        ASSERT_EQ(OpenADefaultComponent(kSoundCompressorComponentType, t.format, &scom), kErrNone);
        // Declared outside the component's reach but used by it through refCon, so the chain must
        // be closed before this goes out of scope.
        SourceFeed feed{&source};
        VYSoundSourceProcs procs;
        procs.getData = SourceFeed::GetData;
        procs.refCon = &feed;
        ComponentInstance src = nullptr;
        ASSERT_EQ(VYNewSoundSource(procs, &src), kErrNone);
        // The source is connected before the output format is set, so the compressor already has
        // its input when it is told what to make.
        ASSERT_EQ(SoundComponentSetSource(scom, nullptr, src), kErrNone);
        SoundComponentData want = Record(t.format, 2, t.bits);
        SoundComponentData* actual = nullptr;
        ASSERT_EQ(SoundComponentSetOutput(scom, &want, &actual), kErrNone);
        std::vector<uint8_t> made;
        for (int guard = 0; guard < 1000; ++guard) {
            SoundComponentData* r = nullptr;
            ASSERT_EQ(SoundComponentGetSourceData(scom, &r), kErrNone);
            ASSERT_NE(r, nullptr);
            // A record without samples ends the pull. The compressor has to give out its last,
            // partly filled packet before this.
            if (r->sampleCount == 0) break;
            EXPECT_EQ(r->format, t.format);
            // The byte size is worked out from the record, since for packed formats the sample
            // count alone is no byte count.
            const SInt32 bytes = SoundDataBufferSize(r);
            ASSERT_GT(bytes, 0);
            made.insert(made.end(), r->buffer, r->buffer + bytes);
        }
        EXPECT_EQ(MD5::Hex(made.data(), made.size()), Ref(t.ref));
        CloseComponent(scom);  // and its source
    }
}

// Asks each compressor for its answers without running any data through it. Several results are
// preset to wrong values, so that an answer left unwritten is noticed.
TEST(SoundCompressors, InformationAnswers) {
    VYRegisterHostAudioDecoders();
    struct Case {
        OSType format;
        UInt16 samplesPerPacket, bytesPerPacket, bytesPerFrame;
        SInt16 compressionID;
    };
    // Samples and bytes per packet are for one channel; bytes per frame covers the two channels
    // set below, as in 2 * 34 = 68. The compression ID is -1 for the compressed formats and 0 for
    // the two that only store samples.
    static constexpr Case kCases[] = {
        {kSonorelFormatULaw, 1, 1, 2, -1},
        {kSonorelFormatALaw, 1, 1, 2, -1},
        {kSonorelFormatIMA4, 64, 34, 68, -1},
        {kSoundFormatTwos, 1, 2, 4, 0},
        {kSoundFormatSowt, 1, 2, 4, 0},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(FourCCString(k.format));
        ComponentInstance scom = nullptr;
        ASSERT_EQ(OpenADefaultComponent(kSoundCompressorComponentType, k.format, &scom), kErrNone);
        SInt16 channels = 2;
        UnsignedFixed rate = 22050u << 16;
        // Set before the compression information is asked for, because its bytes per frame depends
        // on the channel count.
        ASSERT_EQ(SoundComponentSetInfo(scom, nullptr, kSoundInfoChannelCount, &channels), kErrNone);
        ASSERT_EQ(SoundComponentSetInfo(scom, nullptr, kSoundInfoSampleRate, &rate), kErrNone);
        CompressionInfo ci{};
        // The caller fills in the size of its record first; the answer below carries the size
        // written.
        ci.recordSize = sizeof ci;
        ASSERT_EQ(SoundComponentGetInfo(scom, nullptr, kSoundInfoCompressionInfo, &ci), kErrNone);
        EXPECT_EQ(ci.recordSize, 20);
        EXPECT_EQ(ci.format, k.format);
        EXPECT_EQ(ci.samplesPerPacket, k.samplesPerPacket);
        EXPECT_EQ(ci.bytesPerPacket, k.bytesPerPacket);
        EXPECT_EQ(ci.bytesPerFrame, k.bytesPerFrame);
        EXPECT_EQ(ci.compressionID, k.compressionID);
        UnsignedFixed out = 0;
        ASSERT_EQ(SoundComponentGetInfo(scom, nullptr, kSoundInfoOutputRate, &out), kErrNone);
        EXPECT_EQ(out, rate);
        SInt16 count = 0;
        ASSERT_EQ(SoundComponentGetInfo(scom, nullptr, kSoundInfoChannelCount, &count), kErrNone);
        EXPECT_EQ(count, 2);
        UInt8 vbr = 9;
        ASSERT_EQ(SoundComponentGetInfo(scom, nullptr, kSoundConverterInfoVariableBitRate, &vbr), kErrNone);
        EXPECT_EQ(vbr, 0);
        // A count of 5 and a handle that points nowhere: both must be overwritten. An empty list
        // means that the compressor names no particular rates.
        SoundInfoRateList rates{5, reinterpret_cast<Handle>(1)};
        ASSERT_EQ(SoundComponentGetInfo(scom, nullptr, kSoundInfoRateList, &rates), kErrNone);
        EXPECT_EQ(rates.count, 0);
        EXPECT_EQ(rates.rates, nullptr);
        // Also a handle that points nowhere. Before any parameters are set the answer is success
        // with a null handle, not an error.
        Handle params = reinterpret_cast<Handle>(1);
        ASSERT_EQ(SoundComponentGetInfo(scom, nullptr, kSoundInfoCompressionParams, &params), kErrNone);
        EXPECT_EQ(params, nullptr);
        // A 12-byte 'frma' atom naming 'ulaw', then an 8-byte atom of type 0 that ends the list:
        // 12 + 8 = 20 bytes, the size expected back. The same list goes to every compressor, so
        // its contents need not match the format.
        uint8_t atoms[20] = {0, 0, 0, 12, 'f', 'r', 'm', 'a', 'u', 'l', 'a', 'w', 0, 0, 0, 8, 0, 0, 0, 0};
        ASSERT_EQ(SoundComponentSetInfo(scom, nullptr, kSoundInfoCompressionParams, atoms), kErrNone);
        ASSERT_EQ(SoundComponentGetInfo(scom, nullptr, kSoundInfoCompressionParams, &params), kErrNone);
        ASSERT_NE(params, nullptr);
        EXPECT_EQ(GetHandleSize(params), 20);
        // The handle returned belongs to the caller.
        DisposeHandle(params);
        EXPECT_EQ(SoundComponentGetInfo(scom, nullptr, FourCC("zzzz"), &count), kErrSIUnsupportedInfo);
        CloseComponent(scom);
    }
}

// What a search of the compressors' 'snfo' resources finds: a flags word of 0 (no variable bit
// rate, no rate change) for every host compressor.
TEST(SoundCompressors, TheirInfoResourcesAreFoundBySearch) {
    VYRegisterHostAudioDecoders();
    // The zero subtype matches any format, so one search covers all compressors of this
    // manufacturer.
    const ComponentDescription looking{kSoundCompressorComponentType, 0, kVistrelManufacturer, 0, 0};
    Handle list = nullptr;
    ASSERT_EQ(GetComponentPublicResourceList(FourCC("snfo"), 1, 0, &looking, nullptr, nullptr, &list), kErrNone);
    ASSERT_NE(list, nullptr);
    std::vector<OSType> found;
    // Children are counted from 1, so the loop runs up to and including the count.
    const SInt16 count = VYCountChildrenOfType(list, kParentAtomIsContainer, FourCC("comp"));
    for (SInt16 i = 1; i <= count; ++i) {
        const VYAtom comp = VYFindChildByIndex(list, kParentAtomIsContainer, FourCC("comp"), i, nullptr);
        VYAtomType type = 0;
        VYAtomID id = 0;
        ASSERT_EQ(VYGetAtomTypeAndID(list, comp, &type, &id), kErrNone);
        const VYAtom info = VYFindChildByID(list, comp, FourCC("snfo"), 1, nullptr);
        int32_t size = 0;
        Ptr data = nullptr;
        ASSERT_EQ(VYGetAtomDataPtr(list, info, &size, &data), kErrNone);
        // Comes before the read of the word at 4, which needs the first 8 bytes to be there.
        ASSERT_GE(size, 8);
        EXPECT_EQ(LoadBE32(data + 4), 0u);
        // The atom's ID names the component.
        for (Component c = FindNextComponent(nullptr, &looking); c; c = FindNextComponent(c, &looking))
            if (static_cast<uint32_t>(reinterpret_cast<uintptr_t>(c)) == static_cast<uint32_t>(id)) {
                // The match is on the low 32 bits because an atom ID is narrower than a component
                // reference on a 64-bit host. The subtype is the format the compressor makes.
                ComponentDescription d{};
                GetComponentInfo(c, &d, nullptr, nullptr, nullptr);
                found.push_back(d.componentSubType);
            }
    }
    VYDisposeAtomContainer(list);
    // Only asks that these are among the results; further compressors in the list do no harm.
    for (OSType f : {kSonorelFormatULaw, kSonorelFormatALaw, kSonorelFormatIMA4, kSoundFormatSowt, kSoundFormatRaw})
        EXPECT_NE(std::find(found.begin(), found.end(), f), found.end()) << FourCCString(f);
}

// The host's decompressors after the sound source: ffmpeg-made mu-law, A-law and IMA 4:1 movies
// decode to the frames ffmpeg decodes of them (its f32le decode's MD5, in the fixture's report:
// 16-bit samples, so their float forms are exact).
TEST(SoundDecompressors, FixturesDecodeAsFfmpegDecodesThem) {
    VYRegisterHostAudioDecoders();
    for (const char* name : {"ulaw.mov", "alaw.mov", "ima4.mov", "ima4_mono.mov"}) {
        SCOPED_TRACE(name);
        const SoundFixture fx = LoadSoundFixture(name);
        const std::string tag = fx.report["stream"]["codec_tag_string"].asString();
        ASSERT_EQ(tag.size(), 4u);
        // The four characters read as a big-endian number give the OSType, so "ulaw" becomes
        // 'ulaw' on any host.
        const OSType format = LoadBE32(tag.data());
        const SInt16 channels = static_cast<SInt16>(fx.report["stream"]["channels"].asInt());
        const UInt32 rate = static_cast<UInt32>(std::stoul(fx.report["stream"]["sample_rate"].asString()));
        // Gives the decompressor one movie packet at a time, pointing into the fixture's file,
        // which must stay loaded until the component is closed.
        struct Packets {
            const SoundFixture* fx;
            std::vector<SoundFixture::Packet> packets;
            OSType format;
            SInt16 channels;
            UInt32 rate;
            size_t next = 0;
            static VYStatus GetData(void* refCon, ExtendedSoundComponentData* r) {
                auto* self = static_cast<Packets*>(refCon);
                r->desc.format = self->format;
                r->desc.numChannels = self->channels;
                r->desc.sampleSize = 16;
                r->desc.sampleRate = self->rate << 16;
                // The end is a record without samples, and the index stays put, so asking again
                // after the end is harmless.
                if (self->next == self->packets.size()) {
                    r->desc.sampleCount = 0;
                    r->desc.buffer = nullptr;
                    r->bufferSize = 0;
                    return kErrNone;
                }
                const SoundFixture::Packet& p = self->packets[self->next++];
                const UInt32 perPacket = self->format == kSonorelFormatIMA4 ? 64 : 1;
                // Bytes for all channels together: 68 for stereo IMA 4:1 and 34 for mono, 2 or 1
                // for the laws.
                const UInt32 packetBytes = (self->format == kSonorelFormatIMA4 ? 34 : 1) * self->channels;
                r->desc.buffer = const_cast<uint8_t*>(self->fx->file.data() + p.offset);
                // Counts frames, not packets: 680 bytes of stereo IMA 4:1 are 10 packets, or 640
                // frames. The division comes first, so a partial packet at the end adds no frames.
                r->desc.sampleCount = static_cast<SInt32>(p.size / packetBytes * perPacket);
                r->bufferSize = static_cast<SInt32>(p.size);
                return kErrNone;
            }
        } feed{&fx, fx.Packets(), format, channels, rate};
        ComponentInstance sdec = nullptr;
        ASSERT_EQ(OpenADefaultComponent(kSoundDecompressorComponentType, format, &sdec), kErrNone);
        VYSoundSourceProcs procs;
        procs.getData = Packets::GetData;
        procs.refCon = &feed;
        ComponentInstance src = nullptr;
        ASSERT_EQ(VYNewSoundSource(procs, &src), kErrNone);
        ASSERT_EQ(SoundComponentSetSource(sdec, nullptr, src), kErrNone);
        SoundComponentData want = Record(kSoundFormatTwos, channels, 16);
        // Replaces the 8000 that Record fills in, so that no rate change is asked of the
        // decompressor.
        want.sampleRate = rate << 16;
        SoundComponentData* actual = nullptr;
        ASSERT_EQ(SoundComponentSetOutput(sdec, &want, &actual), kErrNone);
        std::vector<uint8_t> f32;
        for (int guard = 0; guard < 10000; ++guard) {
            SoundComponentData* r = nullptr;
            ASSERT_EQ(SoundComponentGetSourceData(sdec, &r), kErrNone);
            ASSERT_NE(r, nullptr);
            if (r->sampleCount == 0) break;
            ASSERT_EQ(r->format, kSoundFormatTwos);
            ASSERT_EQ(r->numChannels, channels);
            const SInt32 bytes = SoundDataBufferSize(r);
            // Two bytes for every sample of every channel; the loop below relies on this when it
            // steps through the buffer in pairs.
            ASSERT_EQ(bytes, r->sampleCount * 2 * channels);
            for (SInt32 i = 0; i < bytes; i += 2) {
                // The cast to a signed type has to come before the division: 0x8000 must give
                // -1.0, not 1.0.
                const float v = static_cast<int16_t>(LoadBE16(r->buffer + i)) / 32768.0f;
                uint32_t bits;
                std::memcpy(&bits, &v, 4);
                uint8_t le[4];
                // Stored low byte first whatever the host's order, since the reference hash is of
                // little-endian floats: -1.0 becomes 00 00 80 BF.
                StoreLE32(le, bits);
                f32.insert(f32.end(), le, le + 4);
            }
        }
        const size_t frames = static_cast<size_t>(fx.report["f32le_frames"].asInt());
        // The decoder may give more frames than the report counts, as IMA 4:1 comes in whole
        // packets of 64. Only the reported frames are hashed, and this check makes sure that many
        // are there.
        ASSERT_GE(f32.size(), frames * 4 * channels);
        EXPECT_EQ(MD5::Hex(f32.data(), frames * 4 * channels), fx.report["f32le_md5"].asString());
        CloseComponent(sdec);
    }
}

}  // namespace
