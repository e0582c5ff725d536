// Chunk-cache handles of the sound handler read back against ffprobe's packet lists: every
// chunk's header (offset, size, first sample, times, frames) and, for AAC, its packet
// descriptions (sizes, offsets and frames of ffprobe's packets, in order).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "media/sound/sound_queue.h"
#include "tests/media/sound/sound_handler_fixture.h"
#include "tests/support/json_lite.h"

namespace {

struct Packet {
    int64_t pts, duration, size, pos;
};

std::vector<Packet> AudioPackets(const std::string& file, int stream) {
    std::vector<Packet> out;
    const JsonValue packets = ReadJsonFile(kMovieData + file)["packets"];
    for (size_t i = 0; i < packets.size(); ++i) {
        const JsonValue& p = packets[i];
        if (p["stream_index"].asInt() != stream) continue;
        out.push_back({p["pts"].asInt(), p["duration"].asInt(), p["size"].asInt(), p["pos"].asInt()});
    }
    return out;
}

using SoundChunks = SoundHandlerTest;

TEST_F(SoundChunks, HeadersMatchFfprobesPackets) {
    struct Case {
        const char* movie;
        const char* packets;
        int stream;
        bool variable;
    } cases[] = {{"pcm.mov", "pcm.packets.json", 0, false}, {"avc_aac.mov", "avc_aac.packets.json", 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.movie);
        const std::vector<Packet> packets = AudioPackets(c.packets, c.stream);
        ASSERT_FALSE(packets.empty());
        Movie movie = OpenMovie(kMovieData + c.movie);
        ComponentInstance mh = SoundHandlerOf(movie);
        ASSERT_NE(nullptr, mh);
        Sound3Instance* s = Instance(mh);
        UInt32 chunks = 0;
        ASSERT_EQ(kErrNone, MediaSTGetNumChunks(mh, &chunks));
        size_t next = 0;
        for (UInt32 chunk = 1; chunk <= chunks; ++chunk) {
            SCOPED_TRACE(chunk);
            UInt32 size = 0;
            SInt64 offset = 0;
            ASSERT_EQ(kErrNone, MediaSTGetChunkOffset64Size(mh, chunk, &size, &offset));
            Handle h = nullptr;
            ASSERT_EQ(
                0, MediaCCGetChunkCacheHandle(mh, static_cast<SInt32>(chunk), &h, static_cast<SInt32>(size)));
            ASSERT_NE(nullptr, h);
            const SoundChunkHeader* hd = ChunkHeaderOf(h);
            ASSERT_LT(next, packets.size());
            const Packet& firstPacket = packets[next];
            EXPECT_EQ(chunk, hd->chunkNumber);
            EXPECT_EQ(firstPacket.pos, hd->fileOffset);
            EXPECT_EQ(size, hd->byteSize);
            EXPECT_EQ(0, hd->loaded.load());
            EXPECT_EQ(0, hd->useCount.load());
            EXPECT_EQ(h, hd->handle);
            EXPECT_EQ(firstPacket.pts, hd->chunkStart);  // the media scale is the sample rate here
            EXPECT_EQ(0, std::memcmp(&hd->format, &s->playbackFormat, sizeof hd->format));
            // ffmpeg splits a long PCM chunk into packets of 1024 frames; an AAC chunk holds
            // one packet per sample. Either way the chunk's packets lie back to back in it.
            const size_t firstIndex = next;
            int64_t frames = 0;
            while (next < packets.size() && packets[next].pos < offset + static_cast<int64_t>(size))
                frames += packets[next++].duration;
            EXPECT_EQ(frames, hd->frameCount);
            EXPECT_EQ(frames, hd->chunkDuration);
            if (!c.variable) {
                EXPECT_EQ(0, hd->packetTableOffset);
            } else {
                // AAC has fixed frames per packet: the descriptions carry no frame counts.
                EXPECT_EQ(0, hd->variableFrames);
                ASSERT_EQ((kSoundChunkHeaderBytes + static_cast<SInt32>(size) + 7) / 8 * 8,
                          hd->packetTableOffset);
                ASSERT_EQ(static_cast<SInt32>(next - firstIndex), hd->packetCount);
                ASSERT_GE(GetHandleSize(h), hd->packetTableOffset + hd->packetCount * 16);
                for (SInt32 i = 0; i < hd->packetCount; ++i) {
                    const Packet& want = packets[firstIndex + static_cast<size_t>(i)];
                    SonorelStreamPacketDescription d;
                    std::memcpy(&d, *h + hd->packetTableOffset + i * 16, sizeof d);
                    EXPECT_EQ(want.pos, hd->fileOffset + d.mStartOffset) << i;
                    EXPECT_EQ(want.size, d.mDataByteSize) << i;
                    EXPECT_EQ(0u, d.mVariableFramesInPacket) << i;
                }
            }
            MediaCCReleaseAndForgetChunkH(mh, h);
        }
        EXPECT_EQ(packets.size(), next) << "every packet is in a chunk";
    }
}

}  // namespace
