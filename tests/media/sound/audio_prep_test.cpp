// The audio preparation through a client double: movies made by ffmpeg (PCM, mu-law, IMA
// 4:1, AAC) prepared and read back equal ffmpeg's f32le decode bit for bit, in both
// modes and with the queue's elements arriving late; elements without data become silence
// of exactly their length; skips, reverse stamping, the end of the track, the water
// marks, flushes on a change of direction, the refusals, the MP3 packet split, the AC-3
// decoder retry, the mu-law size fix, and DV audio from ffmpeg's DV files.
#include "media/sound/audio_prep.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/bedrock/bkdata.h"
#include "host/components/component_selectors.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/md5.h"
#include "host/interfaces/sound_types.h"
#include "host/memory/memory.h"
#include "host/sound/audio_decoder_base.h"
#include "host/sound/audio_decoders.h"
#include "host/sound/sound_description.h"
#include "media/sound/dv_audio.h"
#include "media/sound/prepared_ring.h"
#include "tests/media/sound/prep_client_double.h"
#include "tests/support/requirements.h"
#include "tests/support/sound_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

// Only the sample rate and channel count come from the source; creation answers kErrParam when
// either differs from the source's, as the refusal cases below show. The rest is the one layout
// these tests ask for: 32-bit float, one buffer per channel.
AudioStreamBasicDescription Canonical(const AudioStreamBasicDescription& source) {
    AudioStreamBasicDescription out{};
    out.mSampleRate = source.mSampleRate;
    out.mFormatID = kSonorelFormatLinearPCM;
    out.mFormatFlags = kSonorelFormatFlagsCanonicalNonInterleaved;
    out.mChannelsPerFrame = source.mChannelsPerFrame;
    out.mBitsPerChannel = 32;
    out.mFramesPerPacket = 1;
    // Without interleaving a frame is counted per buffer, so it is 4 bytes whatever the channel
    // count. Stereo has two buffers of 4-byte frames, not one of 8-byte frames; a test below
    // expects 8 to be refused.
    out.mBytesPerFrame = out.mBytesPerPacket = 4;
    return out;
}

// Owns one preparation and disposes it at the end of the scope, also when creation failed and p is
// null. Declare it after its client double: destruction runs in reverse order, so the preparation
// goes while the client and its elements still exist. Do not copy it, or two destructors would
// dispose the same p.
struct Prep {
    AudioPrep p = nullptr;
    ~Prep() { AudioPrepDispose(p); }
};

// Decoded audio with one vector per channel. The vectors must be equally long, because Frames()
// looks at the first one only.
struct Planes {
    std::vector<std::vector<float>> ch;
    size_t Frames() const { return ch.empty() ? 0 : ch[0].size(); }
};

// Puts the planes into the byte layout of f32le (channel 0, channel 1, ... for each frame,
// little-endian), so that the digest can be compared with the one in the fixture's report. The
// range is not checked here: first + count must not exceed Frames(), which is why callers assert
// the length first.
std::string InterleavedMD5(const Planes& p, size_t first, size_t count) {
    MD5 md5;
    std::vector<uint8_t> row(4 * p.ch.size());
    for (size_t i = first; i < first + count; ++i) {
        for (size_t c = 0; c < p.ch.size(); ++c) {
            uint32_t bits;
            // The bit pattern is hashed, not the value, so a result that differs only in its last
            // bit or in the sign of a zero changes the digest. StoreLE32 keeps the bytes the same
            // on a big-endian host.
            std::memcpy(&bits, &p.ch[c][i], 4);
            StoreLE32(row.data() + 4 * c, bits);
        }
        md5.Update(row.data(), row.size());
    }
    return md5.FinalHex();
}

// The source format and cookie of a fixture, as the handler gives them.
void DescribeFixture(const SoundFixture& fx, PrepClientDouble& client) {
    // The ASSERT macros return from this helper only, which is why it is void; after a failure
    // here the calling test still runs on.
    Handle d = fx.NewDescriptionHandle();
    ASSERT_EQ(VYSoundDescriptionGetProperty(d, kSoundDescriptionPropertyClass,
                                            kVYSoundDescDecodeStreamDescription,
                                            sizeof client.format, &client.format, nullptr),
              kErrNone);
    // The cookie's length varies by format, so it is asked for first. A size of zero means the
    // format has none, and client.cookie then keeps the value it had.
    UInt32 size = 0;
    ASSERT_EQ(VYSoundDescriptionGetPropertyInfo(d, kSoundDescriptionPropertyClass,
                                                kVYSoundDescCodecMagicCookie, &size, nullptr),
              kErrNone);
    if (size) {
        std::vector<UInt8> cookie(size);
        ASSERT_EQ(VYSoundDescriptionGetProperty(d, kSoundDescriptionPropertyClass,
                                                kVYSoundDescCodecMagicCookie, size, cookie.data(),
                                                nullptr),
                  kErrNone);
        // This creates a reference that the client double is left holding; tests that need to give
        // it up call BKRelease on client.cookie themselves.
        client.cookie = BKDataCreate(nullptr, cookie.data(), size);
    }
    DisposeHandle(d);
}

// Elements of `perElement` packets each; the first starts a stretch at 0 and skips the
// reference's leading frames, the last ends where the reference ends; a track-end marker
// follows. Element `noData` (when in range) is marked as having no data.
void QueueFixture(const SoundFixture& fx, PrepClientDouble& client, size_t perElement,
                  size_t noData = SIZE_MAX) {
    // Each entry of the report's packet list is an array: index 0 is the offset in the file, 1 the
    // size in bytes, 3 the number of frames it decodes to.
    const JsonValue& list = fx.report["packets"];
    const UInt32 skip = static_cast<UInt32>(fx.report["skip_samples"].asInt());
    const UInt32 wanted = static_cast<UInt32>(fx.report["f32le_frames"].asInt());
    const AudioStreamBasicDescription& f = client.format;
    // A zero in either field means that the packets differ in size or length, so the element must
    // carry a description for each packet.
    const bool variable = f.mBytesPerPacket == 0 || f.mFramesPerPacket == 0;
    // Time counts decoded frames, skipped ones included. The first element starts at 0 but its
    // first audible frame lies at `skip`, which is why the tests read from `skip` and expect the
    // end at skip + frames.
    SInt64 start = 0;
    UInt32 kept = 0;
    UInt32 longest = 0;
    for (size_t first = 0, index = 0; first < list.size(); first += perElement, ++index) {
        std::vector<UInt8> bytes;
        std::vector<SonorelStreamPacketDescription> descs;
        UInt32 frames = 0;
        // The last element may hold fewer than `perElement` packets, hence the bound by the list's
        // size.
        for (size_t i = first; i < std::min(list.size(), first + perElement); ++i) {
            const size_t off = static_cast<size_t>(list[i][0].asInt()),
                         size = static_cast<size_t>(list[i][1].asInt());
            // The offset is relative to this element's own bytes, not to the file, so it has to be
            // taken before the packet's bytes are appended in the next statement.
            descs.push_back({static_cast<SInt64>(bytes.size()), 0, static_cast<UInt32>(size)});
            bytes.insert(bytes.end(), fx.file.begin() + static_cast<ptrdiff_t>(off),
                         fx.file.begin() + static_cast<ptrdiff_t>(off + size));
            frames += static_cast<UInt32>(list[i][3].asInt());
        }
        // With fixed sizes a list entry can be a whole chunk of many packets, so counting entries
        // would be wrong. An entry of 4096 bytes at 4 bytes per packet is 1024 packets, though
        // descs holds a single entry for it.
        const UInt32 packets = variable ? static_cast<UInt32>(descs.size())
                                        : static_cast<UInt32>(bytes.size() / f.mBytesPerPacket);
        if (!variable) descs.clear();
        SoundQueueElement& e =
            client.Add(0, std::move(bytes), packets, index == noData ? kSQNoData : 0, std::move(descs));
        e.start = start;
        // Only the first element skips, and a remainder beyond its frames is not carried over.
        // `perElement` must therefore be large enough for the first element to cover the whole of
        // `skip`.
        e.leadingSkip = index == 0 ? std::min(skip, frames) : 0;
        // The three parts add up to `frames` for every element. With 2048 frames, a skip of 1024
        // and 600 frames still wanted, rest is 1024, frameCount 600 and trailingSkip 424. Since
        // frameCount never exceeds wanted - kept, that subtraction cannot wrap; once everything is
        // kept, later elements have frameCount 0 and skip all they decode.
        const UInt32 rest = frames - e.leadingSkip;
        e.frameCount = std::min(rest, wanted - kept);
        e.trailingSkip = rest - e.frameCount;
        if (index == 0) e.flags |= kSQDiscontinuity;
        kept += e.frameCount;
        // Moves on by all decoded frames, not by the kept ones, so that the next element's time
        // stays right whatever was trimmed.
        start += frames;
        longest = std::max(longest, frames);
    }
    client.AddMarker(kSQTrackEnd, start);
    // Measured in decoded frames including the skipped ones. The reverse layout makes each of its
    // buffers this long, so too small a value would not hold the longest element.
    client.longestChunk = longest;
    client.Seal();
}

std::vector<UInt8> ListBytes(UInt32 channels) {
    // An AudioBufferList ends in an array of variable length, so its storage is raw bytes sized
    // for the channel count. The vector must outlive the list pointer cast from it.
    return std::vector<UInt8>(SonorelBufferListSize(channels));
}

// Reads from `time` on in pieces of `piece` frames until -2046 (or `limit` frames).
VYStatus ReadAll(AudioPrep prep, UInt32 channels, double time, bool sync, Planes& out, double rate = 1.0,
                 UInt32 piece = 512, size_t limit = 1 << 22, bool servicePasses = true) {
    // Whatever `out` held is replaced. `time` is a copy of the caller's; the loop itself never
    // changes it and relies on AudioPrepFillBuffer moving it on through the pointer, forwards or
    // backwards. A caller that reads on later has to advance its own time.
    out.ch.assign(channels, {});
    std::vector<std::vector<float>> buffers(channels, std::vector<float>(piece));
    std::vector<UInt8> lb = ListBytes(channels);
    auto* list = reinterpret_cast<AudioBufferList*>(lb.data());
    // The limit is tested before each read, so the result can exceed it by up to piece - 1 frames.
    // With a limit of 0 nothing is read and every channel stays empty, which the test of late
    // elements uses when a pass queued nothing.
    while (out.Frames() < limit) {
        // A synchronous read decodes what it needs itself. An asynchronous one only takes what is
        // queued, so a service pass goes first, unless the caller runs the passes and wants to see
        // exactly what they left.
        if (!sync && servicePasses) {
            Boolean low = false;
            AudioPrepTaskEntry(prep, nullptr, false, &low);
        }
        // The list is filled in anew for every read, so nothing a read wrote to it carries over to
        // the next.
        list->mNumberBuffers = channels;
        for (UInt32 c = 0; c < channels; ++c)
            list->mBuffers[c] = SonorelBuffer{1, piece * 4, buffers[c].data()};
        // Goes in as the number of frames wanted and comes back as the number delivered; only that
        // many are appended, before the status is looked at. Thus the frames that arrive together
        // with the end of the data are kept.
        UInt32 frames = piece;
        Boolean silent = false, low = false, under = false;
        double underAt = -1;
        const VYStatus err =
            AudioPrepFillBuffer(prep, list, &frames, &time, rate, sync, &silent, &low, &under, &underAt);
        for (UInt32 c = 0; c < channels; ++c)
            out.ch[c].insert(out.ch[c].end(), buffers[c].begin(), buffers[c].begin() + frames);
        if (err) return err;
    }
    return kErrNone;
}

// A fixture and the number of list entries put into one queue element. The numbers differ so that
// element borders fall at different places in the packet stream.
struct FixtureCase {
    const char* name;
    size_t perElement;
};
const FixtureCase kFixtures[] = {
    {"pcm_s16be.mov", 1},  {"pcm_s24le.mov", 1},  {"pcm_f32be.mov", 1}, {"ulaw.mov", 1},   {"ima4.mov", 7},
    {"ima4_mono.mov", 13}, {"aac_stereo.mp4", 3}, {"aac_mono.mov", 5},  {"aac_51.mp4", 2},
};

TEST(AudioPrepFixtures, PreparedAudioEqualsTheReferenceDecodeInBothModes) {
    for (const FixtureCase& fc : kFixtures) {
        for (const bool sync : {true, false}) {
            SCOPED_TRACE(testing::Message() << fc.name << (sync ? " synchronous" : " threaded passes"));
            const SoundFixture fx = LoadSoundFixture(fc.name);
            PrepClientDouble client;
            DescribeFixture(fx, client);
            QueueFixture(fx, client, fc.perElement);
            const AudioStreamBasicDescription out = Canonical(client.format);
            Prep prep;
            ASSERT_EQ(AudioPrepCreate(client.Client(), &out, nullptr, &prep.p), kErrNone);
            const UInt32 skip = static_cast<UInt32>(fx.report["skip_samples"].asInt());
            const size_t frames = static_cast<size_t>(fx.report["f32le_frames"].asInt());
            Planes planes;
            // The synchronous read runs until the status ends it. The asynchronous one is stopped
            // by the limit, about 2048 frames (four reads) past the end, so that there is
            // something behind the end to check for silence; its status is not checked.
            const VYStatus err = ReadAll(prep.p, out.mChannelsPerFrame, skip, sync, planes, 1.0, 512,
                                         sync ? SIZE_MAX : frames + 2048);
            if (sync) {
                EXPECT_EQ(err, kErrEndOfDataReached);
            }
            ASSERT_GE(planes.Frames(), frames);
            EXPECT_EQ(InterleavedMD5(planes, 0, frames), fx.report["f32le_md5"].asString());
            // Nothing follows the end but silence, and every element was handed back.
            for (size_t i = frames; i < planes.Frames(); ++i)
                ASSERT_EQ(planes.ch[0][i], 0.0f) << i;
            // The track-end marker is one of client.elements too, so it has to be handed back just
            // like the elements with sound, once for the decoding and once for the input.
            EXPECT_EQ(client.decodeDone, static_cast<int>(client.elements.size()));
            EXPECT_EQ(client.inputDone, static_cast<int>(client.elements.size()));
            AudioPrepInfo info;
            AudioPrepGetInfo(prep.p, &info);
            // The first element is stamped 0 and its skipped frames take up time: a skip of 1024
            // and 48000 audible frames end at 49024.
            EXPECT_EQ(info.endTime, static_cast<double>(skip + frames));
            BKRelease(client.cookie);
        }
    }
}

TEST(AudioPrepFixtures, ElementsArrivingLateContinueSeamlessly) {
    // The client hands out one more element per pass (the input procedure meets "no input
    // yet" in between), and the reader takes what each pass queued.
    for (const char* name : {"aac_stereo.mp4", "ima4.mov", "pcm_s16be.mov"}) {
        SCOPED_TRACE(name);
        const SoundFixture fx = LoadSoundFixture(name);
        PrepClientDouble client;
        DescribeFixture(fx, client);
        QueueFixture(fx, client, 2);
        // Set after the queue is complete, so the preparation starts with elements that exist but
        // are not handed out yet.
        client.available = 0;
        const AudioStreamBasicDescription out = Canonical(client.format);
        Prep prep;
        ASSERT_EQ(AudioPrepCreate(client.Client(), &out, nullptr, &prep.p), kErrNone);
        const UInt32 skip = static_cast<UInt32>(fx.report["skip_samples"].asInt());
        const size_t frames = static_cast<size_t>(fx.report["f32le_frames"].asInt());
        Planes planes;
        planes.ch.assign(out.mChannelsPerFrame, {});
        double time = skip;
        // One pass more than there are elements: the pass with n = 0 finds nothing at all and must
        // still answer kErrNone.
        for (size_t n = 0; n <= client.elements.size(); ++n) {
            client.available = n;
            Boolean low = false;
            EXPECT_EQ(AudioPrepTaskEntry(prep.p, nullptr, false, &low), kErrNone);
            AudioPrepInfo info;
            AudioPrepGetInfo(prep.p, &info);
            Planes piece;
            // Takes exactly the queued frames in one read and runs no pass of its own. Asking for
            // more would bring in silence for sound that has not arrived, and the joined pieces
            // would no longer match the reference.
            ReadAll(prep.p, out.mChannelsPerFrame, time, false, piece, 1.0, info.occupancy, info.occupancy,
                    false);
            // ReadAll works on its own copy of the time, so the position for the next pass is
            // advanced here.
            time += static_cast<double>(piece.Frames());
            for (size_t c = 0; c < planes.ch.size(); ++c)
                planes.ch[c].insert(planes.ch[c].end(), piece.ch[c].begin(), piece.ch[c].end());
        }
        // Exact equality, not "at least": a frame lost or added at any border between elements
        // shows up here before the digest is compared.
        ASSERT_EQ(planes.Frames(), frames);
        EXPECT_EQ(InterleavedMD5(planes, 0, frames), fx.report["f32le_md5"].asString());
        BKRelease(client.cookie);
    }
}

TEST(AudioPrepFixtures, ElementsWithoutDataBecomeSilenceOfExactlyTheirLength) {
    // (Formats whose decoders keep no state between packets: the converter is reset after
    // the gap.)
    for (const char* name : {"pcm_s16le.mov", "ulaw.mov", "pcm_s24be.mov"}) {
        SCOPED_TRACE(name);
        const SoundFixture fx = LoadSoundFixture(name);
        const size_t per = 1;
        Planes whole, gap;
        UInt32 gapStart = 0, gapFrames = 0;
        for (const bool withGap : {false, true}) {
            PrepClientDouble client;
            DescribeFixture(fx, client);
            QueueFixture(fx, client, per, withGap ? 1 : SIZE_MAX);
            // Read before the preparation sees the element, because decoding moves an element's
            // start on and counts its frames down. Both turns of the loop find the same values.
            gapStart = client.elements[1].start;
            gapFrames = client.elements[1].frameCount;
            const AudioStreamBasicDescription out = Canonical(client.format);
            Prep prep;
            ASSERT_EQ(AudioPrepCreate(client.Client(), &out, nullptr, &prep.p), kErrNone);
            // Reading starts at 0, so an element's start is at the same time an index into the
            // planes. This holds only for fixtures without leading frames to skip.
            EXPECT_EQ(ReadAll(prep.p, out.mChannelsPerFrame, 0, true, withGap ? gap : whole),
                      kErrEndOfDataReached);
        }
        const size_t frames = static_cast<size_t>(fx.report["f32le_frames"].asInt());
        EXPECT_EQ(InterleavedMD5(whole, 0, frames), fx.report["f32le_md5"].asString());
        // Guards the comparison below: an empty gap would let it pass without testing any silence.
        ASSERT_GT(gapFrames, 0u);
        ASSERT_EQ(gap.Frames(), whole.Frames());
        for (size_t c = 0; c < whole.ch.size(); ++c) {
            for (size_t i = 0; i < frames; ++i) {
                const bool inGap = i >= gapStart && i < gapStart + gapFrames;
                ASSERT_EQ(gap.ch[c][i], inGap ? 0.0f : whole.ch[c][i]) << "channel " << c << " frame " << i;
            }
        }
    }
}

// A packet the decoder refuses, in the middle of an element: the client is told once, with the
// status, that element and the frames of it decoded before the packet; the element's rest is
// silence and the queue stays in time (what comes after the next element's reset is as before).
TEST(AudioPrepFixtures, ADecoderFailureIsToldWithItsElementAndThePlaceInIt) {
    const SoundFixture fx = LoadSoundFixture("aac_stereo.mp4");
    // Three packets an element, so the damaged one has a good packet before it and another one
    // behind it.
    const size_t per = 3;
    Planes whole, damaged;
    std::vector<AudioPrepDecodeFailure> told;
    // Used only as an address to compare with the reported element. Its client is gone when the
    // loop turn ends, so it must not be dereferenced after that.
    const SoundQueueElement* hit = nullptr;
    SInt64 hitStart = 0;
    for (const bool damage : {false, true}) {
        PrepClientDouble client;
        DescribeFixture(fx, client);
        QueueFixture(fx, client, per);
        if (damage) {
            // The second packet of the second element: bytes no AAC frame begins with.
            const JsonValue& packet = fx.report["packets"][static_cast<size_t>(per + 1)];
            const size_t size = static_cast<size_t>(packet[1].asInt());
            const size_t at = client.descriptions[1][1].mStartOffset;
            // The packet is overwritten in place at its unchanged size, so the descriptions of the
            // packets around it still point to the right bytes.
            std::fill_n(client.data[1].begin() + static_cast<ptrdiff_t>(at), size, 0xFF);
            hit = &client.elements[1];
            // Kept before the run, since the preparation moves the start while it decodes.
            hitStart = client.elements[1].start;
        }
        const AudioStreamBasicDescription out = Canonical(client.format);
        Prep prep;
        ASSERT_EQ(AudioPrepCreate(client.Client(), &out, nullptr, &prep.p), kErrNone);
        const UInt32 skip = static_cast<UInt32>(fx.report["skip_samples"].asInt());
        EXPECT_EQ(ReadAll(prep.p, out.mChannelsPerFrame, skip, true, damage ? damaged : whole),
                  kErrEndOfDataReached);
        EXPECT_EQ(client.decodeDone, static_cast<int>(client.elements.size()));
        // Each turn overwrites this, so what remains after the loop is what the damaged run
        // reported.
        told = client.told;
        BKRelease(client.cookie);
    }
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].status, kErrNone);
    EXPECT_EQ(told[0].element, hit);
    // An AAC packet here decodes to 1024 frames, and exactly one packet of the element came before
    // the refused one.
    EXPECT_EQ(told[0].framesBefore, 1024u);
    ASSERT_EQ(damaged.Frames(), whole.Frames());
    const UInt32 skip = static_cast<UInt32>(fx.report["skip_samples"].asInt());
    // The read began at `skip`, so a time becomes an index by subtracting it. Element 1 starts at
    // 3 * 1024 = 3072; with a skip of 1024 the silence runs from index 3072 up to, not including,
    // 5120: the refused packet and the good one after it.
    const size_t silentFrom = static_cast<size_t>(hitStart + 1024 - skip);
    const size_t silentTo = static_cast<size_t>(hitStart + 3 * 1024 - skip);
    for (size_t c = 0; c < whole.ch.size(); ++c) {
        for (size_t i = 0; i < silentFrom; ++i)
            ASSERT_EQ(damaged.ch[c][i], whole.ch[c][i]) << "channel " << c << " frame " << i;
        // Nothing is compared from silentTo on. AAC overlaps each frame with the one before it, so
        // the first frame decoded after a reset need not equal that of the undamaged run.
        for (size_t i = silentFrom; i < silentTo; ++i)
            ASSERT_EQ(damaged.ch[c][i], 0.0f) << "channel " << c << " frame " << i;
    }
}

TEST(AudioPrepFixtures, SkipsDropExactlyTheirFramesAndEditEndsResetTheConverter) {
    const SoundFixture fx = LoadSoundFixture("pcm_s16be.mov");
    PrepClientDouble client;
    DescribeFixture(fx, client);
    QueueFixture(fx, client, 1);
    // Two chunks of 1024 and 976 frames (the preparation counts the elements down).
    ASSERT_EQ(client.elements[0].frameCount, 1024u);
    ASSERT_EQ(client.elements[1].frameCount, 976u);
    // Noted before the reference run below, because that run counts the elements down.
    const UInt32 packets0 = client.elements[0].packetCount, packets1 = client.elements[1].packetCount;
    // Reference: the whole track.
    Planes whole;
    {
        const AudioStreamBasicDescription out = Canonical(client.format);
        Prep prep;
        ASSERT_EQ(AudioPrepCreate(client.Client(), &out, nullptr, &prep.p), kErrNone);
        ReadAll(prep.p, 2, 0, true, whole);
    }
    ASSERT_GE(whole.Frames(), 2000u);
    // Element 1 keeps frames 100..599 of the first chunk; an edit end; element 2 plays
    // frames 300..899 of the second chunk from time 5000.
    PrepClientDouble edited;
    // Only the format, the longest chunk and the bytes are taken over. The elements are built
    // anew, since the reference run has used up those of `client`.
    edited.format = client.format;
    edited.longestChunk = client.longestChunk;
    auto& a = edited.Add(500, client.data[0], packets0, kSQDiscontinuity);
    // The parts must cover the chunk exactly: 100 skipped + 500 kept + 424 skipped = 1024. The
    // kept frames have the times 100 to 599.
    a.leadingSkip = 100;
    a.trailingSkip = 1024 - 600;
    edited.AddMarker(kSQEditEnd, 0);
    auto& b = edited.Add(600, client.data[1], packets1, kSQDiscontinuity);
    // An element's start is the time of its first decoded frame, skipped or not. Starting at 4700
    // with 300 frames skipped puts the first kept frame at 5000; 300 + 600 + 76 = 976 covers the
    // chunk.
    b.start = 5000 - 300;
    b.leadingSkip = 300;
    b.trailingSkip = 976 - 900;
    edited.AddMarker(kSQTrackEnd, 0);
    edited.Seal();
    // Where the second chunk begins in `whole`: its kept frames are found from index 1024 + 300
    // on.
    const UInt32 first = 1024;
    const AudioStreamBasicDescription out = Canonical(edited.format);
    Prep prep;
    ASSERT_EQ(AudioPrepCreate(edited.Client(), &out, nullptr, &prep.p), kErrNone);
    Planes one, two;
    // Piece and limit are both 500, so this is a single read that stops right at the edit end,
    // before the gap.
    EXPECT_EQ(ReadAll(prep.p, 2, 100, true, one, 1.0, 500, 500), kErrNone);
    // The read skips the gap between 600 and 5000 (silence) and ends at the track end.
    Planes gap;
    ReadAll(prep.p, 2, 600, true, gap, 1.0, 4400, 4400);
    for (float v : gap.ch[0])
        ASSERT_EQ(v, 0.0f);
    // No limit here: after the 600 kept frames the read has to run into the track end and report
    // it.
    EXPECT_EQ(ReadAll(prep.p, 2, 5000, true, two, 1.0, 600), kErrEndOfDataReached);
    for (size_t c = 0; c < 2; ++c) {
        for (size_t i = 0; i < 500; ++i)
            ASSERT_EQ(one.ch[c][i], whole.ch[c][100 + i]) << i;
        for (size_t i = 0; i < 600; ++i)
            ASSERT_EQ(two.ch[c][i], whole.ch[c][first + 300 + i]) << i;
    }
    AudioPrepInfo info;
    AudioPrepGetInfo(prep.p, &info);
    // The end is where the last kept frame stops, 5000 + 600. The trailing skip of 76 frames adds
    // no time.
    EXPECT_EQ(info.endTime, 5600.0);
}

TEST(AudioPrepFixtures, ReversePlayIsStampedFromEachElementsEndAndReadsBackwards) {
    const SoundFixture fx = LoadSoundFixture("pcm_s16le.mov");
    PrepClientDouble client;
    DescribeFixture(fx, client);
    QueueFixture(fx, client, 1);
    const size_t frames = static_cast<size_t>(fx.report["f32le_frames"].asInt());
    const AudioStreamBasicDescription out = Canonical(client.format);
    Planes forward;
    {
        Prep prep;
        ASSERT_EQ(AudioPrepCreate(client.Client(), &out, nullptr, &prep.p), kErrNone);
        ASSERT_EQ(ReadAll(prep.p, 2, 0, true, forward), kErrEndOfDataReached);
        ASSERT_EQ(InterleavedMD5(forward, 0, frames), fx.report["f32le_md5"].asString());
    }
    // The same chunks, last first, each flagged reverse.
    PrepClientDouble fresh;  // the elements as queued (the forward run counted them down)
    DescribeFixture(fx, fresh);
    QueueFixture(fx, fresh, 1);
    PrepClientDouble rev;
    rev.format = client.format;
    rev.longestChunk = client.longestChunk;
    // The last element is the track-end marker, which is no chunk of sound.
    const size_t chunks = fresh.elements.size() - 1;
    ASSERT_GE(chunks, 2u);
    // The index is unsigned, so it is tested and then lowered: the body sees chunks - 1 down to 0
    // and the loop ends without wrapping.
    for (size_t k = chunks; k-- > 0;) {
        const SoundQueueElement& src = fresh.elements[k];
        // Bytes may come from the used client, as they are not changed by a run; counts, start and
        // skips must come from `fresh`.
        auto& e = rev.Add(src.frameCount, client.data[k], src.packetCount, kSQReverse);
        // The start is the same as in forward play, the time of the chunk's first frame, and the
        // frames inside the chunk stay in forward order too. Turning the sound around is left to
        // the preparation.
        e.start = src.start;
        e.leadingSkip = src.leadingSkip;
        e.trailingSkip = src.trailingSkip;
        // The last chunk is queued first here, so it is the one that begins the stretch.
        if (k == chunks - 1) e.flags |= kSQDiscontinuity;
    }
    rev.AddMarker(kSQTrackEnd | kSQReverse, 0);
    rev.Seal();
    Prep prep;
    ASSERT_EQ(AudioPrepCreate(rev.Client(), &out, nullptr, &prep.p), kErrNone);
    const double rate = 1.0;
    // Comes before the first read, because a change of direction flushes the queue and lays out
    // its buffers anew.
    ASSERT_EQ(AudioPrepSetRateAndDirection(prep.p, &rate, true), kErrNone);
    AudioPrepInfo info;
    AudioPrepGetInfo(prep.p, &info);
    EXPECT_TRUE(info.reverse);
    // In reverse a buffer holds a whole chunk, however long. The number of buffers is the depth
    // divided by the chunk length, rounded up, and at least 3: a depth of 8820 with chunks of 1024
    // frames gives (8820 + 1023) / 1024 = 9.
    EXPECT_EQ(info.framesPerBuffer, client.longestChunk);
    EXPECT_EQ(info.bufferCount,
              std::max<UInt32>(3, (info.depth + client.longestChunk - 1) / client.longestChunk));
    Planes backward;
    // Reading begins at the end of the track, and the time runs down from there.
    EXPECT_EQ(ReadAll(prep.p, 2, static_cast<double>(frames), true, backward), kErrEndOfDataReached);
    ASSERT_GE(backward.Frames(), frames);
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < frames; ++i)
            ASSERT_EQ(backward.ch[c][i], forward.ch[c][frames - 1 - i]) << "channel " << c << " frame " << i;
    AudioPrepGetInfo(prep.p, &info);
    // In reverse the sound ends at the beginning of the track, so the end time is 0.
    EXPECT_EQ(info.endTime, 0.0);
}

// Without a wish the queue is 0.2 seconds deep. The high mark is 90 % of the depth, the low mark
// 50 %, and 16 buffers share the depth with the fraction dropped. At 44100 Hz this gives 8820,
// 7938, 4410 and 8820 / 16 = 551.25, thus 551; 48000 Hz with 0.5 seconds gives 24000, 21600, 12000
// and 1500.
TEST(AudioPrep, DepthAndMarksFollowTheQueueSeconds) {
    struct Case {
        double rate;
        const double* seconds;
        UInt32 depth, high, low, perBuffer;
    };
    static const double kHalf = 0.5;
    const Case cases[] = {
        {8000, nullptr, 1600, 1440, 800, 100},
        {44100, nullptr, 8820, 7938, 4410, 551},
        {48000, &kHalf, 24000, 21600, 12000, 1500},
        {22050, nullptr, 4410, 3969, 2205, 275},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        PrepClientDouble client;
        client.format = {
            c.rate,
            kSonorelFormatLinearPCM,
            kSonorelFormatFlagIsSignedInteger | kSonorelFormatFlagIsBigEndian | kSonorelFormatFlagIsPacked,
            4,
            1,
            4,
            2,
            16,
            0};
        // Much longer than a buffer on purpose: in forward play the longest chunk has no influence
        // on the layout.
        client.longestChunk = 4096;
        const AudioStreamBasicDescription out = Canonical(client.format);
        Prep prep;
        ASSERT_EQ(AudioPrepCreate(client.Client(), &out, c.seconds, &prep.p), kErrNone);
        AudioPrepInfo info;
        AudioPrepGetInfo(prep.p, &info);
        EXPECT_EQ(info.depth, c.depth);
        EXPECT_EQ(info.highWater, c.high);
        EXPECT_EQ(info.lowWater, c.low);
        EXPECT_EQ(info.bufferCount, 16u);
        EXPECT_EQ(info.framesPerBuffer, c.perBuffer);
        // -1 stands for an end that is not known yet, as no track-end marker has been met.
        EXPECT_EQ(info.endTime, -1.0);
        EXPECT_EQ(info.step, 1.0);
        // What the client is told: fixed packets need no descriptions; no priming here.
        EXPECT_EQ(client.packetDescriptions, 0);
        EXPECT_EQ(client.priming, 0u);
        EXPECT_EQ(client.trailing, 0u);
    }
}

TEST(AudioPrep, CreationRefusals) {
    const AudioStreamBasicDescription pcm{
        8000,
        kSonorelFormatLinearPCM,
        kSonorelFormatFlagIsSignedInteger | kSonorelFormatFlagIsBigEndian | kSonorelFormatFlagIsPacked,
        4,
        1,
        4,
        2,
        16,
        0};
    struct Case {
        const char* name;
        // Each case alters one thing in a setup that would otherwise succeed. Lambdas without
        // captures convert to this plain function pointer.
        void (*change)(AudioStreamBasicDescription& source, AudioStreamBasicDescription& out,
                       PrepClientDouble& client);
        VYStatus expected;
    };
    // The last case changes nothing and must succeed. It shows that the refusals come from the
    // changes and not from the common setup.
    const Case cases[] = {
        {"interleaved output", [](auto&, auto& o, auto&) { o.mFormatFlags = kSonorelFormatFlagsCanonical; },
         kErrParam},
        {"16-bit output", [](auto&, auto& o, auto&) { o.mBitsPerChannel = 16; }, kErrParam},
        {"8 bytes per frame", [](auto&, auto& o, auto&) { o.mBytesPerFrame = o.mBytesPerPacket = 8; },
         kErrParam},
        {"not PCM", [](auto&, auto& o, auto&) { o.mFormatID = kSonorelFormatULaw; }, kErrParam},
        {"other channel count", [](auto& s, auto&, auto&) { s.mChannelsPerFrame = 1; }, kErrParam},
        {"other sample rate", [](auto& s, auto&, auto&) { s.mSampleRate = 16000; }, kErrParam},
        {"no decoder", [](auto& s, auto&, auto&) { s.mFormatID = FourCC("zzzz"); }, kErrCantFindHandler},
        {"format refused by the client",
         [](auto&, auto&, auto& c) { c.failures[kAudioPrepStreamFormat] = -2201; }, -2201},
        {"longest chunk refused", [](auto&, auto&, auto& c) { c.failures[kAudioPrepLongestChunk] = -2202; },
         -2202},
        {"no queue seconds", [](auto&, auto&, auto&) {}, kErrNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrepClientDouble client;
        AudioStreamBasicDescription source = pcm;
        AudioStreamBasicDescription out = Canonical(pcm);
        client.longestChunk = 1000;
        // The order matters: `out` was made from the unaltered format, so a change to `source`
        // alone makes the two disagree, and `source` is given to the client only after the change.
        c.change(source, out, client);
        client.format = source;
        // An AC-3 wish and a missing cookie are no reason to fail.
        client.failures[kAudioPrepAC3PassThrough] = -1;
        client.failures[kAudioPrepMagicCookie] = -1;
        // Starts as a value that is not null, so the check below proves that a refused creation
        // sets the pointer to null instead of leaving it alone.
        AudioPrep prep = reinterpret_cast<AudioPrep>(1);
        EXPECT_EQ(AudioPrepCreate(client.Client(), &out, nullptr, &prep), c.expected);
        EXPECT_EQ(prep == nullptr, c.expected != kErrNone);
        AudioPrepDispose(prep);
    }
}

// Makes a 16-bit stereo PCM client of `elements` elements of `frames` frames each, value
// i at frame i in channel 0 (scaled), and a preparation on it.
struct RampSource {
    // The client stands before the preparation so that it is destroyed after it; keep the members
    // in this order.
    PrepClientDouble client;
    Prep prep;
    RampSource(UInt32 elements, UInt32 frames, double rate = 8000) {
        client.format = {
            rate,
            kSonorelFormatLinearPCM,
            kSonorelFormatFlagIsSignedInteger | kSonorelFormatFlagIsBigEndian | kSonorelFormatFlagIsPacked,
            4,
            1,
            4,
            2,
            16,
            0};
        client.longestChunk = frames;
        // With 0 elements the loop does nothing, and a test can add an element of its own to a
        // preparation that already exists.
        for (UInt32 k = 0; k < elements; ++k) {
            std::vector<UInt8> bytes(4 * frames);
            for (UInt32 i = 0; i < frames; ++i) {
                // The remainder keeps every sample positive in 16 bits. Channel 0 counts the
                // frames through all elements and channel 1 names the element, so a frame that was
                // lost, doubled or moved can be told from its values.
                StoreBE16(&bytes[4 * i], static_cast<UInt16>((k * frames + i) % 30000));
                StoreBE16(&bytes[4 * i + 2], static_cast<UInt16>(k));
            }
            // Only the first element begins a stretch; the others carry on where the one before
            // them ends.
            auto& e = client.Add(frames, std::move(bytes), frames, k == 0 ? kSQDiscontinuity : 0);
            e.start = SInt64{k} * frames;
        }
        client.Seal();
        const AudioStreamBasicDescription out = Canonical(client.format);
        // EXPECT and not ASSERT, because a fatal assertion needs a function returning void and
        // cannot stand in a constructor.
        EXPECT_EQ(AudioPrepCreate(client.Client(), &out, nullptr, &prep.p), kErrNone);
    }
};

UInt32 ReadFrames(AudioPrep p, UInt32 n, double time) {
    std::vector<float> a(n), b(n);
    std::vector<UInt8> lb = ListBytes(2);
    auto* list = reinterpret_cast<AudioBufferList*>(lb.data());
    list->mNumberBuffers = 2;
    list->mBuffers[0] = SonorelBuffer{1, n * 4, a.data()};
    list->mBuffers[1] = SonorelBuffer{1, n * 4, b.data()};
    UInt32 frames = n;
    Boolean silent, low, under;
    double at;
    // Asynchronous, so only queued frames are taken and nothing is decoded, which lets the tests
    // lower the queue by a known amount. The status is dropped, and the caller must advance its
    // own time.
    AudioPrepFillBuffer(p, list, &frames, &time, 1.0, false, &silent, &low, &under, &at);
    return frames;
}

TEST(AudioPrep, ServicePassesStopAtTheWaterMarks) {
    // 8 kHz: depth 1600 in 16 buffers of 100, high 1440, low 800. Elements of 100 frames.
    RampSource s(40, 100);
    AudioPrepInfo info;
    AudioPrepGetInfo(s.prep.p, &info);
    Boolean low = false;
    ASSERT_EQ(AudioPrepTaskEntry(s.prep.p, nullptr, false, &low), kErrNone);
    EXPECT_FALSE(low);
    // The pass stopped once the high-water mark was reached: 15 elements (1500 frames).
    EXPECT_EQ(s.client.decodeDone, 15);
    struct Case {
        const char* name;
        UInt32 read;  // frames taken by the reader first
        Boolean urgent;
        int decoded;  // elements the pass decodes
    };
    // The cases build on each other and must keep this order. The queue holds 1500 at first, so
    // nothing is done. Reading 500 leaves 1000, above the low mark, where an urgent pass does
    // nothing. A pass that is not urgent then adds 5 elements, back to 1500. Reading 700 leaves
    // 800, which counts as low, and the urgent pass adds 7.
    const Case cases[] = {
        {"above high, not urgent", 0, false, 0},
        {"between the marks, urgent", 500, true, 0},
        {"between the marks, not urgent", 0, false, 5},
        {"at the low mark, urgent", 700, true, 7},
    };
    double time = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.read) {
            EXPECT_EQ(ReadFrames(s.prep.p, c.read, time), c.read);
            time += c.read;
        }
        const int before = s.client.decodeDone;
        const int takenBefore = s.client.decodeTaken;
        EXPECT_EQ(AudioPrepTaskEntry(s.prep.p, nullptr, c.urgent, &low), kErrNone);
        EXPECT_EQ(s.client.decodeDone - before, c.decoded);
        // A pass with nothing to do must not even take an element from the client.
        if (c.decoded == 0) {
            EXPECT_EQ(s.client.decodeTaken, takenBefore);
        }
    }
}

TEST(AudioPrep, ADeadlineThatHasPassedStopsThePassAfterOneElement) {
    RampSource s(40, 100);
    // So small a time on the clock is long past when the pass begins; the tests that pass a null
    // pointer set no deadline.
    const double deadline = 1e-9;
    Boolean low = false;
    // One element done, then the deadline: the queue is below the low mark, so the pass
    // reports that it is behind.
    EXPECT_EQ(AudioPrepTaskEntry(s.prep.p, &deadline, false, &low), kErrAudioPrepBehind);
    EXPECT_TRUE(low);
    // The deadline is looked at after an element, so even a late pass makes some progress. Here it
    // leaves 100 frames, well below the low mark of 800.
    EXPECT_EQ(s.client.decodeDone, 1);
}

TEST(AudioPrep, ElementsEndingInsideABufferEachTakeExactlyTheirFrames) {
    // 8 kHz: 16 buffers of 100 frames; elements of 150 frames end in the middle of every other
    // buffer, so the fill there is shorter than the buffer's room. All four fit below the
    // high-water mark: one pass finishes each, every start moved by its own 150 frames.
    RampSource s(4, 150);
    Boolean low = false;
    ASSERT_EQ(AudioPrepTaskEntry(s.prep.p, nullptr, false, &low), kErrNone);
    EXPECT_EQ(s.client.decodeDone, 4);
    for (UInt32 k = 0; k < 4; ++k)
        EXPECT_EQ(s.client.elements[k].start, SInt64{k + 1} * 150) << k;
    // The ramp reads back frame for frame (channel 1 holds the element's index).
    Planes out;
    // One read of 600 frames without a further pass, so what is compared is only what the single
    // pass above queued.
    ReadAll(s.prep.p, 2, 0, false, out, 1.0, 600, 600, false);
    ASSERT_EQ(out.Frames(), 600u);
    for (UInt32 t = 0; t < 600; ++t) {
        // 16-bit samples become floats by division by 32768, a power of two, so the results are
        // exact and may be compared with ==.
        EXPECT_EQ(out.ch[0][t], static_cast<float>(t) / 32768) << t;
        EXPECT_EQ(out.ch[1][t], static_cast<float>(t / 150) / 32768) << t;
    }
}

// Rounding happens on each fill and not on the sum, so the error adds up: ten fills of 100 frames
// at step 0.375 move the start by 380, not by 375. In reverse a single fill takes the element:
// 2004 * 0.375 = 751.5 becomes 752, downwards.
TEST(AudioPrep, AnElementsStartMovesByEachFillRoundedHalfAwayFromZero) {
    // 8 kHz, depth 1600: forward fills are one 100-frame buffer each; reverse takes the whole
    // 2004-frame element in one buffer. The start moves by each fill's frames x step, rounded
    // half away from zero (37.5 -> 38, 62.5 -> 63; backwards -751.5 -> -752).
    struct Case {
        const char* name;
        double rate;  // the element's: step = 1 / rate
        bool reverse;
        SInt64 perFill;  // the start's move a fill
    };
    const Case cases[] = {
        {"step 1", 1.0, false, 100},
        {"step 0.375", 8.0 / 3.0, false, 38},
        {"step 0.625", 1.6, false, 63},
        {"step 0.375 backwards", 8.0 / 3.0, true, -752},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No elements, but a longest chunk of 2004, so that a reverse buffer can hold the whole
        // element added below.
        RampSource s(0, 2004);
        std::vector<UInt8> bytes(4 * 2004, 0x11);
        auto& e = s.client.Add(2004, std::move(bytes), 2004, kSQDiscontinuity | (c.reverse ? kSQReverse : 0));
        e.rate = c.rate;
        e.start = 1000;
        s.client.Seal();
        const double one = 1.0;
        // Set before the pass, so that the buffers already have the layout for this direction when
        // the element is decoded.
        ASSERT_EQ(AudioPrepSetRateAndDirection(s.prep.p, &one, c.reverse), kErrNone);
        Boolean low = false;
        ASSERT_EQ(AudioPrepTaskEntry(s.prep.p, nullptr, false, &low), kErrNone);
        AudioPrepInfo info;
        AudioPrepGetInfo(s.prep.p, &info);
        // The element is longer than the 1600-frame depth, so in forward play only a part of it is
        // queued. The number of fills is worked out from what the queue holds.
        const SInt64 fills = c.reverse ? 1 : info.occupancy / 100;
        // With no fills the expected start would be the untouched 1000, and the check below would
        // prove nothing.
        ASSERT_GT(fills, 0);
        EXPECT_EQ(s.client.elements[0].start, 1000 + fills * c.perFill);
    }
}

// A read of a few frames at `time`: whether the queue had them.
bool QueueHas(AudioPrep p, double time) {
    std::vector<float> a(10), b(10);
    std::vector<UInt8> lb = ListBytes(2);
    auto* list = reinterpret_cast<AudioBufferList*>(lb.data());
    list->mNumberBuffers = 2;
    list->mBuffers[0] = SonorelBuffer{1, 40, a.data()};
    list->mBuffers[1] = SonorelBuffer{1, 40, b.data()};
    UInt32 frames = 10;
    // `silent` starts as true, so the answer is yes only if the read says that it delivered sound.
    // The read is asynchronous and uses up the ten frames it finds.
    Boolean silent = true, low = false, under = false;
    double at = 0;
    AudioPrepFillBuffer(p, list, &frames, &time, 1.0, false, &silent, &low, &under, &at);
    return !silent && !under;
}

TEST(AudioPrep, ARateChangeKeepsTheQueueAndADirectionChangeFlushesIt) {
    // 8 kHz, depth 1600: reverse buffers hold the longest chunk, as many as the depth needs
    // but at least 3.
    struct Case {
        UInt32 longest, buffers, perBuffer, high, low;
    };
    // The depth is 1600 in each case. Chunks of 300 need 6 buffers, 1800 frames in all, and the
    // marks are 90 % and 50 % of that: 1620 and 900. Chunks of 1000 would need only 2, so the
    // minimum of 3 applies: 3000 frames, marks 2700 and 1500.
    for (const Case c :
         {Case{100, 16, 100, 1440, 800}, Case{300, 6, 300, 1620, 900}, Case{1000, 3, 1000, 2700, 1500}}) {
        SCOPED_TRACE(c.longest);
        RampSource s(10, 100);
        s.client.longestChunk = c.longest;
        // RampSource created its preparation with a longest chunk of 100. The new value has to be
        // there at creation, so that preparation is replaced; the new one lands in the same
        // s.prep, which disposes it at the end.
        AudioPrepDispose(s.prep.p);
        const AudioStreamBasicDescription out = Canonical(s.client.format);
        ASSERT_EQ(AudioPrepCreate(s.client.Client(), &out, nullptr, &s.prep.p), kErrNone);
        Boolean low = false;
        AudioPrepTaskEntry(s.prep.p, nullptr, false, &low);
        // Ten elements are 1000 frames, below the high mark, so all of them are queued and the
        // checks below have something to lose.
        ASSERT_EQ(s.client.decodeDone, 10);
        AudioPrepInfo info;
        const double faster = 2.0, one = 1.0, three = 3.0;
        // The rate alone: the queue stays.
        ASSERT_EQ(AudioPrepSetRateAndDirection(s.prep.p, &faster, false), kErrNone);
        AudioPrepGetInfo(s.prep.p, &info);
        EXPECT_EQ(info.rate, 2.0);
        EXPECT_FALSE(info.reverse);
        EXPECT_TRUE(QueueHas(s.prep.p, 0));
        // Reverse: flushed and laid out anew.
        ASSERT_EQ(AudioPrepSetRateAndDirection(s.prep.p, &one, true), kErrNone);
        AudioPrepGetInfo(s.prep.p, &info);
        EXPECT_TRUE(info.reverse);
        EXPECT_EQ(info.bufferCount, c.buffers);
        EXPECT_EQ(info.framesPerBuffer, c.perBuffer);
        EXPECT_EQ(info.highWater, c.high);
        EXPECT_EQ(info.lowWater, c.low);
        // In reverse, ten frames from time 10 run down to 0, a range the forward queue covered
        // before the flush.
        EXPECT_FALSE(QueueHas(s.prep.p, 10));
        // Reverse still, faster: no flush (a reverse element queued before stays).
        auto& e = s.client.Add(100, s.client.data[0], 100, kSQReverse | kSQDiscontinuity);
        e.start = 0;
        s.client.Seal();
        AudioPrepTaskEntry(s.prep.p, nullptr, false, &low);
        ASSERT_EQ(AudioPrepSetRateAndDirection(s.prep.p, &three, true), kErrNone);
        // The element covers the times 0 to 100 and reverse reading enters it at its end, hence
        // 100.
        EXPECT_TRUE(QueueHas(s.prep.p, 100));
        // Forward again: flushed, sixteen buffers.
        ASSERT_EQ(AudioPrepSetRateAndDirection(s.prep.p, &one, false), kErrNone);
        AudioPrepGetInfo(s.prep.p, &info);
        EXPECT_FALSE(info.reverse);
        EXPECT_EQ(info.bufferCount, 16u);
        EXPECT_EQ(info.framesPerBuffer, 100u);
        EXPECT_EQ(info.highWater, 1440u);
        EXPECT_FALSE(QueueHas(s.prep.p, 0));
    }
}

TEST(AudioPrep, FlushHandsEveryHeldElementBack) {
    RampSource s(4, 100);
    s.client.available = 2;
    Boolean low = false;
    AudioPrepTaskEntry(s.prep.p, nullptr, false, &low);
    // Two elements are done; the third is not yet handed out, so what the preparation
    // still holds is the second element's input.
    EXPECT_EQ(s.client.decodeDone, 2);
    s.client.available = SIZE_MAX;
    EXPECT_EQ(AudioPrepFlush(s.prep.p), kErrNone);
    // Counts must match after the flush: an element taken for decoding whose input was never given
    // back would leave the client waiting for it.
    EXPECT_EQ(s.client.inputDone, s.client.decodeDone);
    AudioPrepInfo info;
    AudioPrepGetInfo(s.prep.p, &info);
    // Step and end time return to the values that a new preparation has.
    EXPECT_EQ(info.step, 1.0);
    EXPECT_EQ(info.endTime, -1.0);
}

TEST(AudioPrep, MuLawDescribedWithTwoBytesPerPacketReadsOneBytePerSample) {
    const SoundFixture fx = LoadSoundFixture("ulaw.mov");
    PrepClientDouble client;
    DescribeFixture(fx, client);
    ASSERT_EQ(client.format.mChannelsPerFrame, 1u);
    ASSERT_EQ(client.format.mBytesPerPacket, 1u);
    // Queued before the format is altered, because the packet counts are worked out from the bytes
    // per packet and must come from the true size of 1.
    QueueFixture(fx, client, 1);
    // An old description: two bytes per packet, and byte counts to match.
    client.format.mBytesPerPacket = client.format.mBytesPerFrame = 2;
    for (auto& e : client.elements)
        e.byteCount *= 2;
    const AudioStreamBasicDescription out = Canonical(client.format);
    Prep prep;
    ASSERT_EQ(AudioPrepCreate(client.Client(), &out, nullptr, &prep.p), kErrNone);
    AudioPrepInfo info;
    AudioPrepGetInfo(prep.p, &info);
    EXPECT_TRUE(info.muLawFix);
    Planes planes;
    EXPECT_EQ(ReadAll(prep.p, 1, 0, true, planes), kErrEndOfDataReached);
    const size_t frames = static_cast<size_t>(fx.report["f32le_frames"].asInt());
    EXPECT_EQ(InterleavedMD5(planes, 0, frames), fx.report["f32le_md5"].asString());
}

// ---- MP3: a decoder that records the packets it is given ----

std::vector<UInt32> gMP3Packets;

// Stands in for a real decoder: it notes the size of every packet and answers with 10 frames whose
// value is that size, so the output itself tells which packet each frame came from.
class RecordingMP3Decoder : public AudioDecoderBase {
  public:
    using AudioDecoderBase::AudioDecoderBase;

  protected:
    VYStatus Setup(const AudioStreamBasicDescription& input, const uint8_t*, size_t) override {
        // Accepts plain MPEG layer 3 only. The client below offers the WAVE tag, so creation
        // succeeds only if the preparation turns that tag into layer 3 for the decoder.
        return input.mFormatID == kSonorelFormatMPEGLayer3 ? kErrNone : kSonorelCodecUnsupportedFormatError;
    }
    VYStatus DecodePacket(const uint8_t*, size_t size, std::vector<std::vector<float>>& out) override {
        gMP3Packets.push_back(static_cast<UInt32>(size));
        for (auto& ch : out)
            ch.insert(ch.end(), 10, static_cast<float>(size));
        return kErrNone;
    }
};

VYStatus RecordingMP3Entry(ComponentParameters* params, void* storage) {
    return ComponentEntry<RecordingMP3Decoder>(params, storage);
}

TEST(AudioPrep, MP3InAWaveTagReachesTheDecoderInPacketsOfAtMost1500Bytes) {
    VYRegisterHostAudioDecoders();
    ComponentRegistration r{};
    r.description = {kAudioDecoderComponentType, kSonorelFormatMPEGLayer3, FourCC("tst "), 0, 0};
    r.entry = RecordingMP3Entry;
    ASSERT_NE(RegisterComponentWithEntry(r), nullptr);
    const std::vector<UInt32> sizes = {1000, 1500, 1501, 4000, 3000};
    // Each packet is cut separately: 1501 becomes 1500 + 1, 4000 becomes 1500 + 1500 + 1000, and
    // 3000 becomes two full pieces with no empty one after them. That makes 9 pieces, at 10 frames
    // each the 90 frames of the element.
    const std::vector<UInt32> expected = {1000, 1500, 1500, 1, 1500, 1500, 1000, 1500, 1500};
    // With approximate timing the queue keeps frames older than the reader asks for: a
    // read from 25 on starts with the first frame; otherwise those 25 are dropped.
    for (const UInt8 approximate : {UInt8{1}, UInt8{0}}) {
        SCOPED_TRACE(approximate ? "approximate timing" : "exact timing");
        // The list is global, as the decoder is created by the component system and has no way to
        // reach the test; it must be emptied for each turn.
        gMP3Packets.clear();
        PrepClientDouble client;
        client.format = {44100, kSonorelFormatMP3InWave, 0, 0, 1152, 0, 2, 0, 0};
        client.longestChunk = 44100;
        client.approximate = approximate;
        std::vector<UInt8> bytes;
        std::vector<SonorelStreamPacketDescription> descs;
        for (UInt32 s : sizes) {
            descs.push_back({static_cast<SInt64>(bytes.size()), 0, s});
            bytes.insert(bytes.end(), s, 0x55);
        }
        // The recording decoder gives 10 frames per packet it sees.
        client.Add(90, bytes, static_cast<UInt32>(sizes.size()), kSQDiscontinuity, descs);
        client.AddMarker(kSQTrackEnd);
        client.Seal();
        const AudioStreamBasicDescription out = Canonical(client.format);
        Prep prep;
        ASSERT_EQ(AudioPrepCreate(client.Client(), &out, nullptr, &prep.p), kErrNone);
        AudioPrepInfo info;
        AudioPrepGetInfo(prep.p, &info);
        EXPECT_TRUE(info.mp3);
        EXPECT_TRUE(info.packetDescriptions);
        EXPECT_EQ(client.packetDescriptions, 1);
        Planes planes;
        // One read of 512 asks for more than the 90 frames there are, so it meets the track end at
        // once and returns that status before the limit counts.
        EXPECT_EQ(ReadAll(prep.p, 2, 25, true, planes, 1.0, 512, 90), kErrEndOfDataReached);
        EXPECT_EQ(gMP3Packets, expected);
        // Each piece's frames were queued in order.
        const size_t skipped = approximate ? 0 : 25;
        ASSERT_GE(planes.Frames(), 90 - skipped);
        for (size_t i = 0; i < 90 - skipped; ++i)
            ASSERT_EQ(planes.ch[1][i], static_cast<float>(expected[(i + skipped) / 10])) << i;
    }
}

// ---- AC-3: decoders that refuse to open ----

int gRefusalsLeft[2];
std::vector<int> gOpenAttempts;

// An entry procedure gets no context that says which registration it serves. The template makes a
// separate function for each decoder, with its number built in.
template <int N>
VYStatus RefusingAC3Entry(ComponentParameters* params, void* storage) {
    // Only opening is interfered with. Every other call, and an opening that is allowed, goes to
    // the library's decoder, so the sound can be compared with the reference afterwards.
    if (params->what == kComponentOpenSelect) {
        gOpenAttempts.push_back(N);
        if (gRefusalsLeft[N] != 0) {
            if (gRefusalsLeft[N] > 0) --gRefusalsLeft[N];
            // Deliberately not kErrCantFindHandler: the case where none opens expects exactly that
            // status, which therefore cannot be this one passed on.
            return kErrCantFindHandler - 1;
        }
    }
    return LibraryDecoderEntry(params, storage);
}

TEST(AudioPrep, AnAC3SourceTheDefaultChoiceRefusesIsTriedWithEveryAC3Decoder) {
    VYRegisterHostAudioDecoders();
    ComponentDescription looking{kAudioDecoderComponentType, kSonorelFormatAC3, 0, 0, 0};
    // All AC-3 decoders registered so far are removed, or one of them would open and the two below
    // would not be tried. The search starts from the beginning each time, since the component just
    // found no longer exists.
    while (Component c = FindNextComponent(nullptr, &looking))
        ASSERT_EQ(UnregisterComponent(c), kErrNone);
    ComponentRegistration r{};
    r.description = {kAudioDecoderComponentType, kSonorelFormatAC3, FourCC("tstA"), 0, 0};
    r.entry = RefusingAC3Entry<0>;
    ASSERT_NE(RegisterComponentWithEntry(r), nullptr);
    r.description.componentManufacturer = FourCC("tstB");
    r.entry = RefusingAC3Entry<1>;
    ASSERT_NE(RegisterComponentWithEntry(r), nullptr);

    const SoundFixture fx = LoadSoundFixture("ac3.mov");
    struct Case {
        const char* name;
        int refuseA, refuseB;  // -1: always
        VYStatus expected;
        std::vector<int> attempts;
    };
    // In the first case A refuses, B refuses and uses up its one refusal, the retry asks A in vain
    // and then B, which opens: 0, 1, 0, 1. In the second, A has used up its refusal by the retry,
    // so B is not asked again: 0, 1, 0.
    const Case cases[] = {
        // The default choice tries A and B; the retry then asks A and B by name.
        {"second decoder opens on the retry", -1, 1, kErrNone, {0, 1, 0, 1}},
        {"first decoder opens on the retry", 1, -1, kErrNone, {0, 1, 0}},
        {"none opens", -1, -1, kErrCantFindHandler, {0, 1, 0, 1}},
        {"the default choice opens", 0, -1, kErrNone, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gRefusalsLeft[0] = c.refuseA;
        gRefusalsLeft[1] = c.refuseB;
        gOpenAttempts.clear();
        PrepClientDouble client;
        DescribeFixture(fx, client);
        QueueFixture(fx, client, 2);
        const AudioStreamBasicDescription out = Canonical(client.format);
        Prep prep;
        ASSERT_EQ(AudioPrepCreate(client.Client(), &out, nullptr, &prep.p), c.expected);
        EXPECT_EQ(gOpenAttempts, c.attempts);
        if (c.expected == kErrNone) {
            Planes planes;
            EXPECT_EQ(ReadAll(prep.p, client.format.mChannelsPerFrame, fx.report["skip_samples"].asInt(),
                              true, planes),
                      kErrEndOfDataReached);
            const size_t frames = static_cast<size_t>(fx.report["f32le_frames"].asInt());
            ASSERT_GE(planes.Frames(), frames);
            EXPECT_EQ(InterleavedMD5(planes, 0, frames), fx.report["f32le_md5"].asString());
        }
        BKRelease(client.cookie);
    }
}

// ---- DV ----

TEST(AudioPrepDV, DVFilesMadeByFfmpegPrepareAsFfmpegDecodesThem) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir dir;
    struct Case {
        const char* system;
        int rate;
        UInt32 frameBytes;
    };
    for (const Case c :
         {Case{"pal", 48000, 144000}, Case{"pal", 32000, 144000}, Case{"ntsc", 48000, 120000}}) {
        SCOPED_TRACE(testing::Message() << c.system << " " << c.rate);
        const bool pal = std::string(c.system) == "pal";
        const std::string dv = dir.Join(std::string(c.system) + std::to_string(c.rate) + ".dv");
        const std::string r = std::to_string(c.rate);
        // Two noise sources with different seeds become the two channels, so swapped or doubled
        // channels would be noticed. The picture is there because a DV frame carries both. PAL at
        // 25 frames a second gives 6 frames in 0.24 seconds.
        const ToolRun made = RunCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=" +
                                        std::string(pal ? "720x576:rate=25" : "720x480:rate=30000/1001") +
                                        " -f lavfi -i anoisesrc=sample_rate=" + r +
                                        ":amplitude=0.6:seed=3 -f lavfi -i anoisesrc=sample_rate=" + r +
                                        ":amplitude=0.3:seed=9 -filter_complex '[1][2]amerge=inputs=2[a]' "
                                        "-map 0:v -map '[a]' -t 0.24 -c:v dvvideo "
                                        "-pix_fmt " +
                                        std::string(pal ? "yuv420p" : "yuv411p") + " -c:a pcm_s16le -f dv " +
                                        ShellQuoted(dv) + " 2>&1");
        ASSERT_EQ(made.status, 0) << made.out;
        const ToolRun ref = RunCommand("ffmpeg -v error -i " + ShellQuoted(dv) + " -map 0:a -f f32le -");
        ASSERT_EQ(ref.status, 0);
        const std::string file = ReadFileBytes(dv);
        ASSERT_EQ(file.size() % c.frameBytes, 0u);
        const UInt32 dvFrames = static_cast<UInt32>(file.size() / c.frameBytes);
        // 8 bytes a frame: two channels of 4-byte floats.
        const size_t frames = ref.out.size() / 8;
        // Audio frames of each DV frame, as the demultiplexer counts them (its counts are
        // checked against ffmpeg's with the DV extraction).
        std::vector<UInt32> counts;
        {
            const AudioStreamBasicDescription in{
                static_cast<double>(c.rate), FourCC("dvca"), 0, c.frameBytes, 0, 0, 2, 0, 0};
            AudioStreamBasicDescription o{};
            AudioDemultiplex d = nullptr;
            ASSERT_EQ(AudioDemultiplexCreate(&in, &o, nullptr, &d), kErrNone);
            // The counts are asked frame by frame because they need not be equal: NTSC at 48000 Hz
            // has 1601.6 audio frames per picture on average, which no fixed whole number can
            // give.
            for (UInt32 k = 0; k < dvFrames; ++k) {
                UInt32 n = 0;
                ASSERT_EQ(
                    AudioDemultiplexGetNumFrames(d, file.data() + size_t{k} * c.frameBytes, c.frameBytes, &n),
                    kErrNone);
                counts.push_back(n);
            }
            AudioDemultiplexDispose(d);
        }
        size_t total = 0;
        for (UInt32 n : counts)
            total += n;
        // If the demultiplexer's counts did not add up to ffmpeg's length, every element time
        // worked out from them below would be off.
        ASSERT_EQ(total, frames);
        // A frame without audio packs, or one the element's bytes do not hold, plays as
        // silence of the frame before it: where both frames hold as many, the time line is
        // unchanged.
        enum Variant { kWhole, kFrameWithoutAudio, kElementShortOfAFrame };
        for (const Variant variant : {kWhole, kFrameWithoutAudio, kElementShortOfAFrame}) {
            // The frame expected to be silent, counted from 0: the third when its bytes are
            // zeroed, the second when the first element is cut to one frame.
            const UInt32 gapFrame = variant == kFrameWithoutAudio ? 2 : 1;
            if (variant != kWhole && counts[gapFrame] != counts[gapFrame - 1]) continue;
            SCOPED_TRACE(variant == kWhole               ? "whole"
                         : variant == kFrameWithoutAudio ? "third frame without audio"
                                                         : "first element short of a frame");
            const bool damaged = variant != kWhole;
            PrepClientDouble client;
            client.format = {static_cast<double>(c.rate), FourCC("dvca"), 0, c.frameBytes, 0, 0, 2, 0, 0};
            // Each element holds two DV frames; the 2 extra frames leave room for a second count
            // that is larger than the first.
            client.longestChunk = counts[0] * 2 + 2;
            std::string bytes = file;
            if (variant == kFrameWithoutAudio) std::memset(&bytes[2 * c.frameBytes], 0, c.frameBytes);
            SInt64 start = 0;
            for (UInt32 k = 0; k < dvFrames; k += 2) {
                // An odd number of DV frames leaves a last element with a single one.
                const UInt32 n = std::min<UInt32>(2, dvFrames - k);
                std::vector<UInt8> chunk(bytes.begin() + size_t{k} * c.frameBytes,
                                         bytes.begin() + size_t{k + n} * c.frameBytes);
                UInt32 audio = 0;
                for (UInt32 j = k; j < k + n; ++j)
                    audio += counts[j];
                // Only the bytes are cut. The element still claims two packets and the audio of
                // both, so the time of the elements after it does not change.
                if (k == 0 && variant == kElementShortOfAFrame) chunk.resize(c.frameBytes);
                auto& e = client.Add(audio, std::move(chunk), n, k == 0 ? kSQDiscontinuity : 0);
                e.start = start;
                start += audio;
            }
            client.AddMarker(kSQTrackEnd);
            client.Seal();
            const AudioStreamBasicDescription out = Canonical(client.format);
            Prep prep;
            ASSERT_EQ(AudioPrepCreate(client.Client(), &out, nullptr, &prep.p), kErrNone);
            AudioPrepInfo info;
            AudioPrepGetInfo(prep.p, &info);
            EXPECT_TRUE(info.demultiplexer);
            Planes planes;
            EXPECT_EQ(ReadAll(prep.p, 2, 0, true, planes), kErrEndOfDataReached);
            ASSERT_GE(planes.Frames(), frames);
            size_t gapFrom = 0;
            for (UInt32 j = 0; j < gapFrame; ++j)
                gapFrom += counts[j];
            // The silence covers exactly the one missing frame. Everything outside it, also the
            // sound right after it, must still equal ffmpeg's samples.
            const size_t gapTo = gapFrom + counts[gapFrame];
            for (size_t i = 0; i < frames; ++i) {
                for (size_t ch = 0; ch < 2; ++ch) {
                    float want;
                    std::memcpy(&want, ref.out.data() + 8 * i + 4 * ch, 4);
                    if (damaged && i >= gapFrom && i < gapTo) want = 0;
                    ASSERT_EQ(planes.ch[ch][i], want) << "frame " << i << " channel " << ch;
                }
            }
        }
    }
}

}  // namespace
