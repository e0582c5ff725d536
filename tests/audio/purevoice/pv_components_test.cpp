// The PureVoice sound decompressor and compressor driven as the sound manager drives them: a
// host source hands records (cut anywhere, so packets straddle them), every output record is
// gathered, and the result is compared with the bare codec core's encode and decode of the
// same speech; the info selectors, the saved preference and the refusals as tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "audio/purevoice/packet_layer.h"
#include "audio/purevoice/pv_components.h"
#include "audio/purevoice/pv_options.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/interfaces/sound_component_glue.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"
#include "host/sound/compression_info.h"
#include "host/sound/sound_description.h"
#include "host/sound/sound_preferences.h"
#include "tests/support/purevoice_stream.h"
#include "tests/support/qcp_files.h"
#include "tests/support/requirements.h"
#include "tests/support/sound_records.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

using namespace purevoice;
using Packets = std::vector<pvtest::Packet>;

// ---- References from the bare core ----

CODEC_CONTROL ControlFor(OSType format) {
    // The default control is changed only where the format's row asks for it, so an encode with
    // this control should match what the compressor makes for the same format.
    CODEC_CONTROL c = DefaultControl();
    PVFormatInfo row{};
    PVLookupFormat(format, &row);
    // Only level 3 changes the rate reduction and target here; a row with another level keeps both
    // values from DefaultControl.
    if (row.setting == PVRateSetting::kLevel && row.rate == 3) {
        c.rate_reduction = 3;
        c.target_rate = 9.0f;
    }
    // Setting min_mode and max_mode to the same value leaves the encoder a single mode, so every
    // packet comes out at that rate. Half rate goes with 7.2 and 7.0, any other locked rate with
    // 14.4 and 10.0.
    if (row.setting == PVRateSetting::kLocked) {
        c.min_mode = c.max_mode = row.rate;
        c.target_rate = row.rate == kModeHalf ? 7.2f : 14.4f;
        c.snr_target = row.rate == kModeHalf ? 7.0f : 10.0f;
    }
    // The ceiling comes last so that it caps max_mode whichever branch above ran; min_mode is left
    // alone.
    if (row.halfRateCeiling) c.max_mode = kModeHalf;
    return c;
}

// The core driven as a compressor drives it: the first 60 samples fill the look-ahead, then
// one packet per 160 samples.
Packets CoreEncode(const std::vector<int16_t>& pcm, CODEC_CONTROL control) {
    // The decoder pointer is null here and in the matching free call, because only the encoder's
    // state is used.
    ENCODER_MEM state{};
    EXPECT_EQ(initialize_encoder_and_decoder(&state, nullptr, &control), 0);
    // The window holds the look-ahead in front and the new frame behind it. The loop below indexes
    // pcm without a check, so callers must pass at least kLookahead samples.
    float input[kInputSize] = {};
    for (int i = 0; i < kLookahead; ++i)
        input[i] = pvtest::FromPcm(pcm[static_cast<size_t>(i)]);
    Packets out;
    PACKET packet{};
    float local[kFrameSize];
    // Only whole frames are coded and a shorter tail is dropped. With 60 + 160 * 80 = 12860
    // samples, the last frame starts at 12700 and 80 packets come out, which is why the tests ask
    // for lengths of that form.
    for (size_t at = kLookahead; at + kFrameSize <= pcm.size(); at += kFrameSize) {
        for (int t = 0; t < kFrameSize; ++t)
            input[kLookahead + t] = pvtest::FromPcm(pcm[at + static_cast<size_t>(t)]);
        encoder(input, &packet, &control, &state, local);
        ++state.frame_count;
        // The last 60 samples of this window become the front of the next one. Without this step
        // each frame would be coded against stale look-ahead.
        std::memmove(input, input + kFrameSize, sizeof(float) * kLookahead);
        // The first packed byte gives the mode, and the mode gives the length, so packets of one
        // stream may differ in size.
        out.emplace_back(packet.packed, packet.packed + PackedLength(packet.packed[0]));
    }
    free_encoder_and_decoder(&state, nullptr);
    return out;
}

// Big-endian 16-bit PCM of the core's decode.
std::vector<UInt8> CoreDecodePcm(const Packets& packets) {
    const std::vector<int16_t> pcm = pvtest::ToPcm(pvtest::Decode(packets, DefaultControl()));
    std::vector<UInt8> out(pcm.size() * 2);
    for (size_t i = 0; i < pcm.size(); ++i)
        StoreBE16(&out[2 * i], static_cast<UInt16>(pcm[i]));
    return out;
}

// The packets stored in a packing mode (as the packet layer documents it).
std::vector<UInt8> Store(const Packets& packets, UInt32 mode) {
    std::vector<UInt8> out;
    // The slot length matters only when bit 0 of the mode is set; otherwise packets lie back to
    // back at their own lengths.
    const UInt32 slot = VocoderData::GetFixedPacketLength(mode);
    for (const pvtest::Packet& p : packets) {
        const size_t start = out.size();
        // With both low bits set, the mode byte is followed by a zero and the data bytes are
        // swapped in pairs, after padding to an even number. An 8-byte packet r 1 2 3 4 5 6 7
        // becomes r 0 2 1 4 3 6 5 0 7, and a 35-byte packet takes 36 bytes.
        if ((mode & 3) == 3) {
            std::vector<UInt8> data(p.begin() + 1, p.end());
            if (p.size() % 2 == 0) data.push_back(0);
            out.push_back(p[0]);
            out.push_back(0);
            for (size_t i = 0; i + 1 < data.size(); i += 2) {
                out.push_back(data[i + 1]);
                out.push_back(data[i]);
            }
        } else {
            out.insert(out.end(), p.begin(), p.end());
        }
        // The resize fills the rest of the slot with zeros. It would also cut a packet longer than
        // the slot, so the caller has to pair a mode with packets whose rate fits it.
        if (mode & 1) out.resize(start + slot, 0);
    }
    return out;
}

// Takes the front of the fixture. A fixture shorter than the request gives fewer samples, which
// the tests that count packets would notice.
std::vector<int16_t> Speech(size_t samples) {
    std::vector<int16_t> pcm = pvtest::ReadPcm16(pvtest::FixturePath("speech.s16"));
    pcm.resize(std::min(pcm.size(), samples));
    return pcm;
}

// ---- Driving the components ----

struct Instance {
    // The instance is owned here and closed by the destructor. Do not copy the struct, since both
    // copies would close the same instance.
    ComponentInstance ci = nullptr;
    explicit Instance(OSType type) { ci = OpenDefaultComponent(type, kPVFormatQclp); }
    ~Instance() { CloseComponent(ci); }
    OSType Format() const {
        // Starting from 0 means that a call which writes nothing reads back as 0, a value none of
        // the tests expects as a format.
        OSType f = 0;
        SoundComponentGetInfo(ci, nullptr, kSoundInfoCompressionFormat, &f);
        return f;
    }
};

// The counts include the zero or negative count that ended the pulling, while the bytes come only
// from records with a positive count. So counts.back() tells how the stream ended.
struct Pulled {
    VYStatus err = kErrNone;
    std::vector<UInt8> bytes;
    std::vector<SInt32> counts;
};

// Hands `data` in records of the given sizes (repeated), then the end; pulls until the end.
// Each record says its bytes as bufferSize and a sample count of `countPerByte` frames a byte
// (rounded up to whole packets for compressed data).
struct Feed {
    // The script's records hold raw pointers into the pieces, so both have to stay alive until the
    // last pull. The pieces are separate allocations, so adding one never moves the bytes of
    // another, and a read past a record leaves its allocation.
    ScriptedSource script;
    std::vector<std::unique_ptr<std::vector<UInt8>>> pieces;  // each record's own copy, exactly sized
};

// The sizes are used in rotation: {7, 50, 3} cuts 120 bytes into 7, 50, 3, 7, 50, 3. The list must
// not be empty and no size may be zero, or the loop would never advance. Empty data gives no
// records at all.
void Script(Feed& f, const std::vector<UInt8>& data, std::vector<size_t> sizes, OSType format,
            SInt16 sampleSize, UInt32 bytesPerPacket) {
    size_t at = 0, k = 0;
    while (at < data.size()) {
        const size_t n = std::min(sizes[k++ % sizes.size()], data.size() - at);
        f.pieces.push_back(std::make_unique<std::vector<UInt8>>(data.begin() + static_cast<long>(at),
                                                                data.begin() + static_cast<long>(at + n)));
        // A bytesPerPacket of 0 stands for 16-bit mono PCM, two bytes a sample. For 35-byte
        // packets, a 50-byte record claims (50 + 34) / 35 = 2 packets or 320 samples, and a 7-byte
        // piece still claims 160. The counts of small pieces therefore add up to far more than the
        // stream holds, and only the byte sizes are exact.
        const SInt32 count = bytesPerPacket
                                 ? static_cast<SInt32>((n + bytesPerPacket - 1) / bytesPerPacket * 160)
                                 : static_cast<SInt32>(n / 2);
        f.script.records.push_back(
            SoundRecord(format, 1, count, f.pieces.back()->data(), static_cast<SInt32>(n), 8000, sampleSize));
        at += n;
    }
}

// Pulling stops on an error, a null record or a count of zero or less; maxPulls keeps a component
// that never ends from hanging the test. Each buffer is copied before the next pull, so nothing
// depends on a record staying valid after it. frameBytes covers all channels of one sample.
Pulled PullAll(ComponentInstance ci, size_t frameBytes, size_t maxPulls = 100000) {
    Pulled r;
    for (size_t i = 0; i < maxPulls; ++i) {
        SoundComponentData* out = nullptr;
        r.err = static_cast<VYStatus>(SoundComponentGetSourceData(ci, &out));
        if (r.err || !out) break;
        r.counts.push_back(out->sampleCount);
        if (out->sampleCount <= 0) break;
        r.bytes.insert(r.bytes.end(), out->buffer, out->buffer + out->sampleCount * frameBytes);
    }
    return r;
}

// Decodes stored packets of `format` through a decompressor.
Pulled Decompress(const std::vector<UInt8>& stored, OSType format, std::vector<size_t> sizes,
                  SoundComponentData request = {0, kSoundFormatTwos, 1, 16, 0, 8000, nullptr, 0},
                  const std::vector<UInt8>* wave = nullptr) {
    Instance dec(kSoundDecompressorComponentType);
    Feed feed;
    PVFormatInfo row{};
    PVLookupFormat(format, &row);
    // The records are labelled kPVFormatQclp whatever format is under test, so the decompressor
    // learns the real packing only from the SetInfo call below.
    Script(feed, stored, sizes, kPVFormatQclp, 16, row.bytesPerPacket);
    EXPECT_EQ(SoundComponentSetSource(dec.ci, nullptr, feed.script.Open()), kErrNone);
    // With an atom list the format is set through the decompression parameters, as a stored
    // description would do it; without one the format code is given directly. SetInfo takes a
    // non-const pointer, hence the cast.
    if (wave) {
        EXPECT_EQ(SoundComponentSetInfo(dec.ci, nullptr, kSoundInfoDecompressionParams,
                                        const_cast<UInt8*>(wave->data())),
                  kErrNone);
    } else {
        OSType f = format;
        EXPECT_EQ(SoundComponentSetInfo(dec.ci, nullptr, kSoundInfoCompressionFormat, &f), kErrNone);
    }
    SoundComponentData* actual = nullptr;
    EXPECT_EQ(SoundComponentSetOutput(dec.ci, &request, &actual), kErrNone);
    // The default request of one 16-bit channel makes 2 bytes a frame, and two 8-bit channels also
    // make 2.
    const size_t frameBytes = static_cast<size_t>(request.numChannels) * (request.sampleSize / 8);
    return PullAll(dec.ci, frameBytes);
}

// The compressor is fed kSoundFormatTwos records, whose samples are big-endian, so the fixture's
// host-order values are stored byte by byte.
std::vector<UInt8> BigEndian(const std::vector<int16_t>& pcm) {
    std::vector<UInt8> out(pcm.size() * 2);
    for (size_t i = 0; i < pcm.size(); ++i)
        StoreBE16(&out[2 * i], static_cast<UInt16>(pcm[i]));
    return out;
}

struct Compressed {
    VYStatus err = kErrNone;
    std::vector<UInt8> stored;
    std::vector<SInt32> counts;
    std::vector<UInt8> atoms;  // its 'evaw' answer
};

// A format of 0 skips the SetInfo call and leaves the component on whatever it opened with. The
// sizes are in bytes and should be even, because an odd cut would split a sample and the count n /
// 2 would lose it. A largest of 0 asks for no particular output size.
Compressed Compress(const std::vector<int16_t>& pcm, OSType format, std::vector<size_t> sizes,
                    SInt32 largest = 0) {
    Instance com(kSoundCompressorComponentType);
    Compressed c;
    if (format) {
        OSType f = format;
        EXPECT_EQ(SoundComponentSetInfo(com.ci, nullptr, kSoundInfoCompressionFormat, &f), kErrNone);
    }
    Feed feed;
    Script(feed, BigEndian(pcm), sizes, kSoundFormatTwos, 16, 0);
    EXPECT_EQ(SoundComponentSetSource(com.ci, nullptr, feed.script.Open()), kErrNone);
    // The rate is 16.16 fixed point: 0x1F40 in the upper half is 8000.
    SoundComponentData request{0, kPVFormatQclp, 1, 16, 0x1F400000, largest, nullptr, 0};
    SoundComponentData* actual = nullptr;
    EXPECT_EQ(SoundComponentSetOutput(com.ci, &request, &actual), kErrNone);
    CompressionInfo ci{};
    // The record size is filled in before the call, and the answer supplies the packet size that
    // turns sample counts into bytes below.
    ci.recordSize = 20;
    EXPECT_EQ(SoundComponentGetInfo(com.ci, nullptr, kSoundInfoCompressionInfo, &ci), kErrNone);
    const size_t unit = ci.bytesPerPacket;
    for (size_t i = 0; i < 100000; ++i) {
        SoundComponentData* out = nullptr;
        c.err = static_cast<VYStatus>(SoundComponentGetSourceData(com.ci, &out));
        if (c.err || !out) break;
        c.counts.push_back(out->sampleCount);
        if (out->sampleCount <= 0) break;
        // Output counts are in units of 160 samples, each worth the reported packet size: 320
        // samples at 35 bytes a unit copy 70 bytes. For back-to-back packets of varying length a
        // unit is only a measure of bytes and need not start on a packet.
        c.stored.insert(c.stored.end(), out->buffer, out->buffer + out->sampleCount / 160 * unit);
    }
    Handle atoms = nullptr;
    // The description is asked for after the last pull, from the same instance. The returned
    // handle belongs to the caller, who copies it out and disposes of it.
    EXPECT_EQ(SoundComponentGetInfo(com.ci, nullptr, kSoundInfoCompressionParams, &atoms), kErrNone);
    if (atoms) {
        c.atoms.assign(*atoms, *atoms + GetHandleSize(atoms));
        DisposeHandle(atoms);
    }
    return c;
}

// Builds the 40-byte list: a 12-byte 'frma' atom, a 20-byte atom whose 12-byte body is the options
// record of size, format and flags, and an 8-byte closing atom of type 0. The options record
// therefore starts at offset 20. All fields are big-endian.
std::vector<UInt8> OptionsAtoms(UInt32 recordSize, OSType format, UInt32 flags, OSType frma = kPVFormatQclp) {
    std::vector<UInt8> a(40, 0);
    StoreBE32(&a[0], 12);
    StoreBE32(&a[4], FourCC("frma"));
    StoreBE32(&a[8], frma);
    StoreBE32(&a[12], 20);
    StoreBE32(&a[16], kPVFormatQclp);
    StoreBE32(&a[20], recordSize);
    StoreBE32(&a[24], format);
    StoreBE32(&a[28], flags);
    StoreBE32(&a[32], 8);
    return a;
}

class PureVoiceComponents : public testing::Test {
  protected:
    void SetUp() override {
        // No saved preference unless a test stores one.
        Str255 name = "\x11PureVoice Options";
        // The key is made from the same type and name that SavedPreference stores under, so a
        // value left by an earlier test or run is gone before each test. The tests that expect a
        // new instance to report kPVFormatFclp depend on this.
        VYRemoveUserDefault(VYSoundPreferenceKey(kPVPreferenceType, name).c_str());
    }
};

// ---- The decompressor ----

TEST_F(PureVoiceComponents, DecompressorDecodesEveryPackingAsTheCore) {
    // Each packing gets packets that fit it. The half-rate formats take the packets encoded below
    // under a half-rate control, since Store would cut anything longer than its slot.
    const Packets variable = SpeechPackets(90), full = SpeechPackets(60, 0, true);
    Packets half;
    {
        const std::vector<int16_t> pcm = Speech(60 + 160 * 60);
        half = CoreEncode(pcm, ControlFor(kPVFormatHclp));
    }
    struct Case {
        OSType format;
        const Packets* packets;
    } cases[] = {{kPVFormatQclp, &variable}, {kPVFormatQclf, &variable},     {kPVFormatQpkt, &variable},
                 {kPVFormatHclf, &half},     {kPVFormatHclp, &half},         {kPVFormatFclp, &full},
                 {kPVFormatQclh, &half},     {kPVFormatQcp0 + 21, &variable}};
    for (const Case& c : cases) {
        SCOPED_TRACE(FourCCString(c.format));
        PVFormatInfo row{};
        ASSERT_TRUE(PVLookupFormat(c.format, &row));
        const std::vector<UInt8> stored = Store(*c.packets, row.packingMode);
        // The expected PCM depends on the packets alone, not on the packing or the cuts, so one
        // reference serves all the record sizes.
        const std::vector<UInt8> want = CoreDecodePcm(*c.packets);
        // Whole, and cut so that packets straddle records (a byte at a time included).
        for (const std::vector<size_t>& sizes :
             {std::vector<size_t>{stored.size()}, {7, 50, 3}, {1}, {35}, {1000}}) {
            SCOPED_TRACE(sizes[0]);
            const Pulled r = Decompress(stored, c.format, sizes);
            ASSERT_EQ(r.err, kErrNone);
            EXPECT_EQ(r.bytes.size(), want.size());
            EXPECT_TRUE(r.bytes == want);
            // A normal end is a record with zero samples, not an error.
            EXPECT_EQ(r.counts.back(), 0);
        }
    }
}

TEST_F(PureVoiceComponents, DecompressorLargestOutputs) {
    const Packets packets = SpeechPackets(70);
    const std::vector<UInt8> stored = Store(packets, 0);
    const std::vector<UInt8> want = CoreDecodePcm(packets);
    // The limits are not all multiples of a packet. At 1000, six packets give 960 samples and the
    // seventh gives only 40 of its 160, so the decompressor has to keep the other 120 for the next
    // call. At 100, even a single packet spans two calls. A limit above the component's own
    // maximum is clamped to that maximum.
    for (SInt32 largest : {1000, 160, 8000, 100, 9000}) {
        SCOPED_TRACE(largest);
        const Pulled r = Decompress(stored, kPVFormatQclp, {stored.size()},
                                    {0, kSoundFormatTwos, 1, 16, 0, largest, nullptr, 0});
        ASSERT_EQ(r.err, kErrNone);
        EXPECT_TRUE(r.bytes == want);
        const SInt32 cap = std::min(largest, kPVDecompressorLargestOutput);
        // The last count is the closing zero and is left out.
        for (size_t i = 0; i + 1 < r.counts.size(); ++i)
            EXPECT_LE(r.counts[i], cap);
        // Each call fills its record while packets remain.
        EXPECT_EQ(r.counts[0], std::min<SInt32>(cap, static_cast<SInt32>(want.size() / 2)));
    }
}

TEST_F(PureVoiceComponents, DecompressorOutputForms) {
    const Packets packets = SpeechPackets(20);
    const std::vector<UInt8> stored = Store(packets, 0);
    const std::vector<float> x = pvtest::Decode(packets, DefaultControl());
    // The core's floats run from -8192 to 8191, so dropping 6 bits leaves a signed byte. The cast
    // cuts towards zero and the shift then rounds down: -100.5 becomes -100 and then -2, stored as
    // 0xFE. The limits are tested first so that out-of-range values saturate instead of wrapping.
    auto eight = [](float v) {
        if (v <= -8192.0f) return UInt8{0x80};
        if (v >= 8191.0f) return UInt8{0x7F};
        return static_cast<UInt8>(static_cast<int>(v) >> 6);
    };
    struct Case {
        OSType format;
        SInt16 channels, size;
        VYStatus err;
    } cases[] = {{kSoundFormatRaw, 2, 8, kErrNone},      {kSoundFormatRaw, 1, 8, kErrNone},
                 {kSoundFormatTwos, 2, 8, kErrNone},     {kSoundFormatTwos, 2, 16, kErrNone},
                 {kSoundFormatRaw, 1, 16, kErrParam}, {kSoundFormatTwos, 3, 16, kErrParam},
                 {FourCC("sowt"), 1, 16, kErrParam}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << FourCCString(c.format) << " " << c.channels << " " << c.size);
        Instance dec(kSoundDecompressorComponentType);
        SoundComponentData req{0, c.format, c.channels, c.size, 0, 1000, nullptr, 0};
        SoundComponentData* actual = nullptr;
        // This instance has no source and only shows whether the form is accepted; Decompress
        // opens another one for the sound. The answer record must be set even when the request is
        // refused, because it carries the counter-offer.
        ASSERT_EQ(SoundComponentSetOutput(dec.ci, &req, &actual), c.err);
        ASSERT_NE(actual, nullptr);
        if (c.err) {
            // The record it offers instead: two channels when asked, 8 bits when asked.
            EXPECT_EQ(actual->numChannels, c.channels == 2 ? 2 : 1);
            continue;
        }
        const Pulled r = Decompress(stored, kPVFormatQclp, {stored.size()}, req);
        ASSERT_EQ(r.err, kErrNone);
        ASSERT_EQ(r.bytes.size(), x.size() * c.channels * (c.size / 8));
        for (size_t i = 0; i < x.size(); ++i) {
            // The codec is mono, so every channel of a frame must carry the same sample.
            for (int ch = 0; ch < c.channels; ++ch) {
                if (c.size == 8) {
                    // Raw 8-bit sound is offset binary, so flipping the top bit turns the signed
                    // value into it: silence goes from 0 to 0x80, and 0xFE becomes 0x7E.
                    const UInt8 want = eight(x[i]) ^ (c.format == kSoundFormatRaw ? 0x80 : 0);
                    ASSERT_EQ(r.bytes[i * c.channels + ch], want) << i;
                } else {
                    ASSERT_EQ(LoadBES16(&r.bytes[(i * c.channels + ch) * 2]), pvtest::ToPcm(x[i])) << i;
                }
            }
        }
    }
}

// A record that says it holds fewer bytes than its sample count claims is read only as far as
// its bytes go (the buffer here is exactly that long).
TEST_F(PureVoiceComponents, DecompressorReadsOnlyInsideTheRecordsBytes) {
    const Packets packets = SpeechPackets(20, 0, true);
    // Mode 1 puts each packet in a fixed slot, 35 bytes for these. That is the packing a new
    // decompressor starts with, so no format is set in this test.
    const std::vector<UInt8> stored = Store(packets, 1);
    Instance dec(kSoundDecompressorComponentType);
    Feed feed;
    // The buffer holds 290 bytes: eight whole slots and 10 bytes of the ninth. The record still
    // claims 20 packets, or 3200 samples.
    feed.pieces.push_back(std::make_unique<std::vector<UInt8>>(stored.begin(), stored.begin() + 35 * 8 + 10));
    feed.script.records.push_back(
        SoundRecord(kPVFormatQclp, 1, 20 * 160, feed.pieces[0]->data(), 35 * 8 + 10, 8000, 16));
    ASSERT_EQ(SoundComponentSetSource(dec.ci, nullptr, feed.script.Open()), kErrNone);
    SoundComponentData req{0, kSoundFormatTwos, 1, 16, 0, 8000, nullptr, 0};
    SoundComponentData* actual = nullptr;
    ASSERT_EQ(SoundComponentSetOutput(dec.ci, &req, &actual), kErrNone);
    const Pulled r = PullAll(dec.ci, 2);
    ASSERT_EQ(r.err, kErrNone);
    // Only the eight whole packets may be heard; the 10 bytes of the ninth must add no samples and
    // cause no error.
    const std::vector<UInt8> want = CoreDecodePcm(Packets(packets.begin(), packets.begin() + 8));
    EXPECT_TRUE(r.bytes == want);
}

TEST_F(PureVoiceComponents, DecompressorSetInfo) {
    struct Case {
        const char* what;
        OSType selector;
        // In a 'wave' list the option flags can change the format named in the record: 'Hclp' with
        // 0x300 is read as 'Qclh', with 0x100 as 'Hclf', and without flags it stays 'Hclp'.
        std::vector<UInt8> wave;  // 'wave' lists
        CompressionInfo info;     // 'cmfa'
        OSType comp;              // 'comp'
        VYStatus err;
        // The format read back after the call. Refused rows expect kPVFormatFclp, the format a new
        // instance has, which shows that a refusal changes nothing.
        OSType after;
        // Checked only for 'cmfa' rows, where the call may rewrite the caller's record.
        UInt16 bytesPerPacketAfter;
    };
    const OSType own = kPVFormatQclp;
    // The 'cmfa' rows pick the format from bytesPerPacket. 35, 17 and 36 have formats of their
    // own, and a small size such as 5 gives kPVFormatQcp0 + 5. Bit 15 is dropped first and the
    // caller's field is updated: 0x8014 becomes 20, and '0' + 20 is 'D', hence 'QcpD'. Sizes 0 and
    // 100 fall back to 'Qclp'. A record that says it is 19 bytes long is accepted without effect.
    const Case cases[] = {
        {"wave Qclh as the compressor describes it",
         FourCC("wave"),
         OptionsAtoms(12, kPVFormatHclp, 0x300),
         {},
         0,
         kErrNone,
         kPVFormatQclh,
         0},
        {"wave Hclf as the compressor describes it",
         FourCC("wave"),
         OptionsAtoms(12, kPVFormatHclp, 0x100),
         {},
         0,
         kErrNone,
         kPVFormatHclf,
         0},
        {"wave Hclp without flags stays",
         FourCC("wave"),
         OptionsAtoms(12, kPVFormatHclp, 0),
         {},
         0,
         kErrNone,
         kPVFormatHclp,
         0},
        {"wave Qclf of the importer",
         FourCC("wave"),
         OptionsAtoms(12, kPVFormatQclf, 0),
         {},
         0,
         kErrNone,
         kPVFormatQclf,
         0},
        {"wave QcpE of the importer",
         FourCC("wave"),
         OptionsAtoms(12, kPVFormatQcp0 + 21, 0),
         {},
         0,
         kErrNone,
         kPVFormatQcp0 + 21,
         0},
        {"wave Qclp with 0x200",
         FourCC("wave"),
         OptionsAtoms(12, kPVFormatQclp, 0x200),
         {},
         0,
         kErrNone,
         kPVFormatQclp,
         0},
        {"wave record size 11",
         FourCC("wave"),
         OptionsAtoms(11, kPVFormatQclf, 0),
         {},
         0,
         kErrParam,
         kPVFormatFclp,
         0},
        {"wave not PureVoice",
         FourCC("wave"),
         OptionsAtoms(12, FourCC("twos"), 0),
         {},
         0,
         kErrParam,
         kPVFormatFclp,
         0},
        {"cmfa 0x8014", FourCC("cmfa"), {}, {20, own, -1, 160, 0x8014, 0, 2, 0}, 0, kErrNone, FourCC("QcpD"), 20},
        {"cmfa 35", FourCC("cmfa"), {}, {20, own, -1, 160, 35, 0, 2, 0}, 0, kErrNone, kPVFormatFclp, 35},
        {"cmfa 17", FourCC("cmfa"), {}, {20, own, -1, 160, 17, 0, 2, 0}, 0, kErrNone, kPVFormatHclp, 17},
        {"cmfa 36", FourCC("cmfa"), {}, {20, own, -1, 160, 36, 0, 2, 0}, 0, kErrNone, kPVFormatQpkt, 36},
        {"cmfa 5", FourCC("cmfa"), {}, {20, own, -1, 160, 5, 0, 2, 0}, 0, kErrNone, kPVFormatQcp0 + 5, 5},
        {"cmfa 100", FourCC("cmfa"), {}, {20, own, -1, 160, 100, 0, 2, 0}, 0, kErrNone, kPVFormatQclp, 100},
        {"cmfa 0x8000", FourCC("cmfa"), {}, {20, own, -1, 160, 0x8000, 0, 2, 0}, 0, kErrNone, kPVFormatQclp, 0},
        {"cmfa record of 19 bytes", FourCC("cmfa"), {}, {19, own, -1, 160, 17, 0, 2, 0}, 0, kErrNone, kPVFormatFclp, 17},
        {"comp 0", FourCC("comp"), {}, {}, 0, kErrParam, kPVFormatFclp, 0},
        {"comp twos", FourCC("comp"), {}, {}, FourCC("twos"), kErrParam, kPVFormatFclp, 0},
        {"comp QcpS", FourCC("comp"), {}, {}, FourCC("QcpS"), kErrNone, FourCC("QcpS"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Instance dec(kSoundDecompressorComponentType);
        ASSERT_EQ(dec.Format(), kPVFormatFclp);
        // The arguments are copied because SetInfo takes non-const pointers and the 'cmfa' call
        // writes into its record.
        CompressionInfo info = c.info;
        OSType comp = c.comp;
        std::vector<UInt8> wave = c.wave;
        void* arg = c.selector == FourCC("wave")   ? static_cast<void*>(wave.data())
                    : c.selector == FourCC("cmfa") ? static_cast<void*>(&info)
                                           : static_cast<void*>(&comp);
        EXPECT_EQ(SoundComponentSetInfo(dec.ci, nullptr, c.selector, arg), c.err);
        EXPECT_EQ(dec.Format(), c.after) << FourCCString(dec.Format());
        if (c.selector == FourCC("cmfa")) { EXPECT_EQ(info.bytesPerPacket, c.bytesPerPacketAfter); }
    }
}

TEST_F(PureVoiceComponents, DecompressorForwardsWhatIsNotItsOwn) {
    Instance dec(kSoundDecompressorComponentType);
    ScriptedSource script;
    ASSERT_EQ(SoundComponentSetSource(dec.ci, nullptr, script.Open()), kErrNone);
    // SetSource asked the source for the decompressor's own subtype.
    EXPECT_EQ(script.lastOutputAsked.format, kPVFormatQclp);
    EXPECT_EQ(script.lastOutputAsked.sampleRate, 0x1F400000u);
    // The 'frma' atom names another format, so the whole list is passed on although its options
    // record is valid. In the table above, the list with a PureVoice 'frma' but a foreign options
    // record is refused instead.
    std::vector<UInt8> other = OptionsAtoms(12, kPVFormatQclf, 0, FourCC("ms\0\x11"));
    EXPECT_EQ(SoundComponentSetInfo(dec.ci, nullptr, kSoundInfoDecompressionParams, other.data()), 1234);
    CompressionInfo info{20, FourCC("ima4"), -1, 64, 34, 34, 2, 0};
    EXPECT_EQ(SoundComponentSetInfo(dec.ci, nullptr, kSoundInfoCompressionInfo, &info), 1234);
    UInt32 rate = 0;
    EXPECT_EQ(SoundComponentGetInfo(dec.ci, nullptr, kSoundInfoSampleRate, &rate), 1234);
    // The three calls answered with 1234 are the three that reached the source: the foreign atom
    // list, the foreign compression info and the sample rate query.
    EXPECT_EQ(script.infoCalls, 3);
    // A first atom of 11 bytes is too short for its own 12-byte layout. This list and the null
    // pointer get the decompressor's own kErrParam, not the source's 1234.
    std::vector<UInt8> shortFirst = OptionsAtoms(12, kPVFormatQclf, 0);
    StoreBE32(&shortFirst[0], 11);
    EXPECT_EQ(SoundComponentSetInfo(dec.ci, nullptr, kSoundInfoDecompressionParams, shortFirst.data()),
              kErrParam);
    EXPECT_EQ(SoundComponentSetInfo(dec.ci, nullptr, kSoundInfoDecompressionParams, nullptr), kErrParam);
}

TEST_F(PureVoiceComponents, GetInfoAnswers) {
    for (OSType type : {kSoundDecompressorComponentType, kSoundCompressorComponentType}) {
        SCOPED_TRACE(FourCCString(type));
        Instance c(type);
        PVSoundInfoList list{};
        ASSERT_EQ(SoundComponentGetInfo(c.ci, nullptr, kSoundInfoAvailableFormats, &list), kErrNone);
        ASSERT_EQ(list.count, 9);
        // Nine format codes of four bytes each. The handle is the caller's to dispose of, as is
        // the one with the name.
        ASSERT_EQ(GetHandleSize(list.infoHandle), 36);
        EXPECT_EQ(reinterpret_cast<const OSType*>(*list.infoHandle)[0], kPVFormatFclp);
        EXPECT_EQ(reinterpret_cast<const OSType*>(*list.infoHandle)[8], kPVFormatQpkt);
        DisposeHandle(list.infoHandle);
        Handle name = nullptr;
        ASSERT_EQ(SoundComponentGetInfo(c.ci, nullptr, kSoundInfoComponentName, &name), kErrNone);
        EXPECT_GT(GetHandleSize(name), 2);
        DisposeHandle(name);
        EXPECT_EQ(SoundComponentGetInfo(c.ci, nullptr, kSoundInfoComponentName, nullptr), kErrParam);
        // The odd starting values show which fields are written: the record size 24 is replaced by
        // 20, while the format and the 77 in bytesPerFrame must come back untouched.
        CompressionInfo info{24, FourCC("keep"), 0, 0, 0, 77, 0, 0};
        ASSERT_EQ(SoundComponentGetInfo(c.ci, nullptr, kSoundInfoCompressionInfo, &info), kErrNone);
        EXPECT_EQ(info.recordSize, 20);
        EXPECT_EQ(info.format, FourCC("keep"));
        EXPECT_EQ(info.compressionID, -1);
        EXPECT_EQ(info.samplesPerPacket, 160);
        EXPECT_EQ(info.bytesPerPacket, 35);  // 'Fclp'
        EXPECT_EQ(info.bytesPerFrame, 77);
        EXPECT_EQ(info.bytesPerSample, 2);
    }
    // The 'wave' answer of the decompressor is what its SetInfo takes.
    Instance a(kSoundDecompressorComponentType), b(kSoundDecompressorComponentType);
    OSType f = kPVFormatQpkt;
    ASSERT_EQ(SoundComponentSetInfo(a.ci, nullptr, kSoundInfoCompressionFormat, &f), kErrNone);
    Handle wave = nullptr;
    ASSERT_EQ(SoundComponentGetInfo(a.ci, nullptr, kSoundInfoDecompressionParams, &wave), kErrNone);
    ASSERT_EQ(GetHandleSize(wave), 40);
    // A null destination is accepted for this selector, whereas the component name query above
    // refuses it.
    EXPECT_EQ(SoundComponentGetInfo(a.ci, nullptr, kSoundInfoDecompressionParams, nullptr), kErrNone);
    ASSERT_EQ(SoundComponentSetInfo(b.ci, nullptr, kSoundInfoDecompressionParams, *wave), kErrNone);
    EXPECT_EQ(b.Format(), kPVFormatQpkt);
    DisposeHandle(wave);
    Instance com(kSoundCompressorComponentType);
    SInt16 optd = 0;
    ASSERT_EQ(SoundComponentGetInfo(com.ci, nullptr, kSoundInfoOptionsDialog, &optd), kErrNone);
    EXPECT_EQ(optd, -1);
}

TEST_F(PureVoiceComponents, SavedPreference) {
    // The first character is the Pascal string's length byte: 0x11 is 17, the length of "PureVoice
    // Options".
    Str255 name = "\x11PureVoice Options";
    struct Case {
        const char* what;
        std::vector<UInt8> stored;
        OSType decompressor, compressor;
    };
    // The buffer has at least 12 bytes so that the store has room for the whole record, and is
    // then cut to the wanted length. A length of 11 gives a record that claims 12 bytes but lacks
    // its last one.
    auto record = [](UInt32 size, OSType format, UInt32 flags, size_t length) {
        std::vector<UInt8> r(std::max<size_t>(length, 12));
        tagPureVoiceOptions o{size, format, flags};
        StorePureVoiceOptions(o, r.data());
        r.resize(length);
        return r;
    };
    // The two components read the same record differently. The decompressor takes the format as
    // named, while the compressor also applies the flags: 'Hclp' with 0x300 is 'Hclp' for one and
    // 'Qclh' for the other. Records that are too short, claim fewer than 12 bytes or name a
    // foreign format leave both on 'Fclp'; a longer one is accepted.
    const Case cases[] = {
        {"Qclh by its options", record(12, kPVFormatHclp, 0x300, 12), kPVFormatHclp, kPVFormatQclh},
        {"Qclp packed", record(12, kPVFormatQclp, 0x200, 12), kPVFormatQclp, kPVFormatQclp},
        {"Qclp in slots", record(12, kPVFormatQclp, 0, 12), kPVFormatQclp, kPVFormatQclf},
        {"longer record", record(16, kPVFormatQpkt, 0, 16), kPVFormatQpkt, kPVFormatQpkt},
        {"11 bytes", record(12, kPVFormatQpkt, 0, 11), kPVFormatFclp, kPVFormatFclp},
        {"record size 8", record(8, kPVFormatQpkt, 0, 12), kPVFormatFclp, kPVFormatFclp},
        {"not PureVoice", record(12, FourCC("twos"), 0, 12), kPVFormatFclp, kPVFormatFclp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Handle h = NewHandle(static_cast<Size>(c.stored.size()));
        std::memcpy(*h, c.stored.data(), c.stored.size());
        ASSERT_EQ(SetSoundPreference(kPVPreferenceType, name, h), kErrNone);
        DisposeHandle(h);
        // Each check opens a new instance, which is closed at the end of its statement, so the
        // stored value has to be picked up without any SetInfo call.
        EXPECT_EQ(Instance(kSoundDecompressorComponentType).Format(), c.decompressor);
        EXPECT_EQ(Instance(kSoundCompressorComponentType).Format(), c.compressor);
        // Before sound manager 3.0 no preference is read.
        VYSetSoundManagerVersion(0x02008000);
        EXPECT_EQ(Instance(kSoundDecompressorComponentType).Format(), kPVFormatFclp);
        // The version is shared state, so it has to be put back before the next row; otherwise
        // later instances would ignore the preference. The checks before this line are EXPECTs, so
        // a failing one does not skip the restore.
        VYSetSoundManagerVersion(kVYSoundManagerVersion);
    }
}

// ---- The compressor ----

TEST_F(PureVoiceComponents, CompressorThenDecompressorForEveryFormat) {
    const std::vector<int16_t> pcm = Speech(60 + 160 * 80);
    for (OSType format : {kPVFormatFclp, kPVFormatQclf, kPVFormatQclv, kPVFormatHclp, kPVFormatHclf,
                          kPVFormatQclp, kPVFormatQcls, kPVFormatQclh, kPVFormatQpkt}) {
        SCOPED_TRACE(FourCCString(format));
        const Packets ref = CoreEncode(pcm, ControlFor(format));
        ASSERT_EQ(ref.size(), 80u);
        PVFormatInfo row{};
        PVLookupFormat(format, &row);
        // Formats with a locked rate are expected back to back whatever packing mode their row
        // holds. Their packets all have the same length, so slots are not needed to find them.
        const UInt32 mode = row.setting == PVRateSetting::kLocked ? 0 : row.packingMode;
        std::vector<UInt8> want = Store(ref, mode);
        // Handed out in whole units of the reported packet size; the last unit filled with
        // blank packets.
        const size_t unit = row.bytesPerPacket;
        // Rounds up to whole units: 1000 bytes at 35 a unit become 29 units, or 1015 bytes. The
        // added zeros are what the comparison expects as fill.
        want.resize((want.size() + unit - 1) / unit * unit, 0);
        // The second list cuts the PCM into 100, 500 and 3 samples, so both the 60-sample
        // look-ahead and the 160-sample frames are filled from several records.
        for (const std::vector<size_t>& sizes : {std::vector<size_t>{pcm.size() * 2}, {200, 1000, 6}}) {
            SCOPED_TRACE(sizes[0]);
            const Compressed c = Compress(pcm, format, sizes);
            ASSERT_EQ(c.err, kErrNone);
            EXPECT_EQ(c.stored.size(), want.size());
            EXPECT_TRUE(c.stored == want);
            // Its description, given to a decompressor, decodes what the core decodes ('Qclh'
            // included, whose description names 'Hclp' with both option flags).
            const Pulled d = Decompress(c.stored, format, {c.stored.size()},
                                        {0, kSoundFormatTwos, 1, 16, 0, 8000, nullptr, 0}, &c.atoms);
            ASSERT_EQ(d.err, kErrNone);
            const std::vector<UInt8> decoded = CoreDecodePcm(ref);
            // The fill of the last unit may decode to extra frames after the speech, so the output
            // can be longer and only its front has to match.
            ASSERT_GE(d.bytes.size(), decoded.size());
            EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), d.bytes.begin()));
        }
    }
}

TEST_F(PureVoiceComponents, CompressorDefaultsAndLargestOutputs) {
    const std::vector<int16_t> pcm = Speech(60 + 160 * 100);
    // Without a saved preference: 'Fclp', every packet full rate, 35 bytes, back to back.
    const Compressed base = Compress(pcm, 0, {pcm.size() * 2});
    ASSERT_EQ(base.err, kErrNone);
    ASSERT_EQ(base.stored.size(), 100u * 35);
    // In back-to-back packets of equal length every 35th byte is a mode byte, so this loop checks
    // the rate of each packet.
    for (size_t i = 0; i < base.stored.size(); i += 35)
        ASSERT_EQ(base.stored[i], kModeFull) << i;
    for (OSType format : {kPVFormatQclp, kPVFormatQclf}) {
        SCOPED_TRACE(FourCCString(format));
        // The output without a size limit is the reference: the limit may change how the bytes are
        // divided, never the bytes themselves.
        const Compressed whole = Compress(pcm, format, {pcm.size() * 2});
        for (SInt32 largest : {1000, 160, 8000, 100}) {
            SCOPED_TRACE(largest);
            const Compressed c = Compress(pcm, format, {pcm.size() * 2}, largest);
            ASSERT_EQ(c.err, kErrNone);
            EXPECT_TRUE(c.stored == whole.stored);
            // The limit is rounded down to whole units of 160 samples but never below one: 1000
            // allows 960, and 100 still allows 160. The decompressor differs here, as it does
            // split a packet between outputs.
            const SInt32 cap = std::max<SInt32>(largest / 160, 1) * 160;
            for (size_t i = 0; i + 1 < c.counts.size(); ++i) {
                EXPECT_LE(c.counts[i], cap);
                EXPECT_EQ(c.counts[i] % 160, 0);
            }
        }
    }
}

TEST_F(PureVoiceComponents, CompressorSetInfo) {
    struct Case {
        const char* what;
        std::vector<UInt8> atoms;
        VYStatus err;
        OSType after;
    } cases[] = {
        {"Hclp with both flags", OptionsAtoms(12, kPVFormatHclp, 0x300), kErrNone, kPVFormatQclh},
        {"Hclp with 0x100", OptionsAtoms(12, kPVFormatHclp, 0x100), kErrNone, kPVFormatHclf},
        {"Qclp without flags", OptionsAtoms(12, kPVFormatQclp, 0), kErrNone, kPVFormatQclf},
        {"Qcls packed", OptionsAtoms(12, kPVFormatQcls, 0x200), kErrNone, kPVFormatQcls},
        {"Fclp with 0x100", OptionsAtoms(12, kPVFormatFclp, 0x100), kErrNone, kPVFormatQclf},
        {"record size 11", OptionsAtoms(11, kPVFormatQpkt, 0), kErrParam, kPVFormatFclp},
        {"not PureVoice", OptionsAtoms(12, FourCC("twos"), 0), kErrParam, kPVFormatFclp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Instance com(kSoundCompressorComponentType);
        std::vector<UInt8> atoms = c.atoms;
        EXPECT_EQ(SoundComponentSetInfo(com.ci, nullptr, kSoundInfoCompressionParams, atoms.data()), c.err);
        EXPECT_EQ(com.Format(), c.after) << FourCCString(com.Format());
        // What it describes turns back into the same format.
        Handle h = nullptr;
        ASSERT_EQ(SoundComponentGetInfo(com.ci, nullptr, kSoundInfoCompressionParams, &h), kErrNone);
        OSType back = 0;
        // The options record sits 20 bytes into the list, after the 12-byte 'frma' atom and the
        // 8-byte header of its own atom. The check also runs for refused rows, whose description
        // must still be that of 'Fclp'.
        ASSERT_TRUE(Options2Format(LoadPureVoiceOptions(reinterpret_cast<const UInt8*>(*h) + 20), &back));
        EXPECT_EQ(back, c.after);
        DisposeHandle(h);
    }
    Instance com(kSoundCompressorComponentType);
    for (OSType bad : {OSType{0}, FourCC("twos")}) {
        OSType f = bad;
        EXPECT_EQ(SoundComponentSetInfo(com.ci, nullptr, kSoundInfoCompressionFormat, &f), kErrParam);
    }
    // Two channels are refused, but the answer record is still set and names the format the
    // compressor does offer.
    SoundComponentData req{0, kPVFormatQclp, 2, 16, 0, 1000, nullptr, 0};
    SoundComponentData* actual = nullptr;
    EXPECT_EQ(SoundComponentSetOutput(com.ci, &req, &actual), kErrParam);
    EXPECT_EQ(actual->format, kPVFormatQclp);
}

// The encoder reads 16-bit mono samples: a source of anything else is refused, not coded.
TEST_F(PureVoiceComponents, CompressorRefusesSourcesItWouldMisread) {
    struct Case {
        SInt16 channels, sampleSize;
        VYStatus err;
    } cases[] = {{2, 16, kErrParam}, {1, 8, kErrParam}, {2, 8, kErrParam}, {1, 16, kErrNone}};
    // The buffer of 2560 bytes covers 400 frames even at two 16-bit channels, which need 1600. A
    // refusal therefore comes from the sample layout and not from a short record.
    std::vector<UInt8> data(160 * 4 * 4, 0x11);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " x " << c.sampleSize);
        Instance com(kSoundCompressorComponentType);
        ScriptedSource script;
        script.records.push_back(SoundRecord(kSoundFormatTwos, c.channels, 400, data.data(),
                                             static_cast<SInt32>(data.size()), 8000, c.sampleSize));
        // Connecting the source succeeds in every row; the layout is judged only when the first
        // record is pulled.
        ASSERT_EQ(SoundComponentSetSource(com.ci, nullptr, script.Open()), kErrNone);
        SoundComponentData* out = nullptr;
        EXPECT_EQ(SoundComponentGetSourceData(com.ci, &out), c.err);
    }
}

// What the compressor makes is QCELP an independent decoder reads: its packets, taken out of
// the stored packing into a QCP file, decode in ffmpeg's QCELP decoder without a warning and
// close to the core's decode of them (floors 1 dB under the first measurement, shown after
// each row).
TEST_F(PureVoiceComponents, FfmpegDecodesTheCompressorsPackets) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir dir;
    const std::vector<int16_t> pcm = Speech(60 + 160 * 200);
    struct Case {
        // One row for each format, with the lowest segmental signal-to-noise ratio accepted
        // between the two decodes.
        OSType format;
        double snr;
    } cases[] = {{kPVFormatQclp, 12.4},   // 13.47
                 {kPVFormatQclh, 12.5},   // 13.59
                 {kPVFormatFclp, 11.1},   // 12.16
                 {kPVFormatQpkt, 12.4}};  // 13.47
    for (const Case& c : cases) {
        SCOPED_TRACE(FourCCString(c.format));
        const Compressed z = Compress(pcm, c.format, {4000});
        ASSERT_EQ(z.err, kErrNone);
        PVFormatInfo row{};
        PVLookupFormat(c.format, &row);
        // The same rule as in the round-trip test: locked rates are unpacked back to back, the
        // others by their row's mode.
        const UInt32 mode = row.setting == PVRateSetting::kLocked ? 0 : row.packingMode;
        // The packets out of the packing: the layer's decoder reads each into its record.
        Packets packets;
        DecoderData dec;
        for (size_t at = 0; at < z.stored.size();) {
            // The call returns how many stored bytes the packet took, slot padding included, and
            // that moves the position on. The remaining length goes in as the bound for the read.
            const UInt32 used = dec.StuffPacket(&z.stored[at], mode, z.stored.size() - at);
            const UInt8 rate = dec.Packet().packed[0];
            // Filling a 35-byte unit takes at most 34 bytes, so a blank packet ending in that tail
            // counts as fill and stops the loop. A blank packet earlier in the stream is kept.
            if (rate == kModeBlank && at + used >= z.stored.size() - 34) break;  // the last unit's fill
            packets.emplace_back(dec.Packet().packed, dec.Packet().packed + PackedLength(rate));
            at += used;
        }
        // The exact count shows that no fill was taken for a packet and that no packet at the end
        // was mistaken for fill.
        ASSERT_EQ(packets.size(), 200u);
        const std::string qcp = dir.Join("c.qcp"), raw = dir.Join("c.s16"), log = dir.Join("log.txt");
        ASSERT_TRUE(WriteFileBytes(qcp, BuildQcp(packets)));
        // The repeat flag makes ffmpeg print every repeated message, and the warning level lets
        // complaints about damaged packets reach the log that is searched below.
        ASSERT_EQ(RunCommand("ffmpeg -nostdin -hide_banner -loglevel repeat+warning -i " + ShellQuoted(qcp) +
                             " -f s16le -y " + ShellQuoted(raw) + " 2> " + ShellQuoted(log))
                      .status,
                  0);
        const std::string warnings = ReadFileBytes(log);
        // The first letter is left out of both search words so that they match whether or not the
        // message starts with a capital.
        EXPECT_EQ(warnings.find("nvalid"), std::string::npos) << warnings;
        EXPECT_EQ(warnings.find("rasure"), std::string::npos) << warnings;
        const std::vector<int16_t> theirs = pvtest::ReadPcm16(raw);
        const std::vector<float> ours = pvtest::Decode(packets, DefaultControl());
        // The core's floats go through the same conversion to 16-bit PCM before the comparison, so
        // both sides are whole sample values on one scale.
        const std::vector<float> a(theirs.begin(), theirs.end()), b = [&] {
            std::vector<float> v;
            for (float x : ours)
                v.push_back(static_cast<float>(pvtest::ToPcm(x)));
            return v;
        }();
        EXPECT_GE(pvtest::SegmentalSnr(a, b), c.snr);
    }
}

}  // namespace
