// Every committed movie made by ffmpeg: each track's 'stbl', read through the file source,
// answers for every packet ffprobe reports (-show_packets, edit lists ignored, so the times
// are the media's own) the same decode time, display time, size, file offset and sync flag.
// A packet may hold several samples (ffmpeg groups constant-size sound samples), so each packet
// is matched with the samples whose decode times it covers. Each table written back gives the
// file's 'stbl' byte for byte, or, where the writer's fixed order and rules differ from
// ffmpeg's, bytes that read back as the same table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/atoms/atoms.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "media/stmedia/st_atoms.h"
#include "media/stmedia/st_sample_table.h"
#include "tests/support/json_lite.h"
#include "tests/support/st_table_builder.h"
#include "tests/support/stbl_bytes.h"

namespace {

const std::string kMovies = std::string(VISTREL_TEST_DATA "/movies/");

struct MovieCase {
    const char* name;
    bool bytesEqual;  // ffmpeg's 'stbl' already follows the writer's order and rules
    // ffprobe drops composition offsets it finds too large ("CTTS invalid" in the trace: more
    // than 2^28 ticks, as in the 2,000,000,000 time scale movie), so its times show none.
    bool ffprobeKeepsOffsets = true;
};

class StblFixture : public ::testing::TestWithParam<MovieCase> {};

VYStatus ReadStbl(const AtomSource& src, const StblLocation& at, Handle* table) {
    if (VYStatus err = STNewSampleTable(table)) return err;
    AtomReader r(src, at.offset, at.offset + at.size);
    r.position = at.offset;
    return STGetSampleTableAtom(&r, *table);
}

TEST_P(StblFixture, MatchesFfprobeAndWritesBack) {
    const MovieCase& mc = GetParam();
    const std::string path = kMovies + mc.name;
    const Bytes file = ReadMovieBytes(path);
    ASSERT_FALSE(file.empty());
    const std::vector<StblLocation> tracks = FindStblAtoms(file);
    ASSERT_FALSE(tracks.empty());
    FileAtomSource fileSource;
    ASSERT_EQ(fileSource.Open(path.c_str()), kErrNone);

    std::string base = mc.name;
    base = base.substr(0, base.rfind('.'));
    const JsonValue packets = ReadJsonFile(kMovies + base + ".packets.json")["packets"];
    ASSERT_GT(packets.size(), 0u);

    for (size_t track = 0; track < tracks.size(); ++track) {
        SCOPED_TRACE("track " + std::to_string(track + 1));
        Handle raw = nullptr;
        ASSERT_EQ(ReadStbl(fileSource, tracks[track], &raw), kErrNone);
        STTableHolder table(raw);
        STSampleTableQueries q(table.get());
        uint32_t sampleCount = 0;
        ASSERT_EQ(q.GetSampleCount(&sampleCount), kErrNone);

        uint32_t next = 1;  // first sample of the next packet
        for (size_t i = 0; i < packets.size(); ++i) {
            const JsonValue& p = packets[i];
            if (static_cast<size_t>(p["stream_index"].asInt()) != track) continue;
            SCOPED_TRACE("packet at sample " + std::to_string(next));
            const int64_t dts = p["dts"].asInt(), pts = p["pts"].asInt(), duration = p["duration"].asInt();

            STSampleTimeInfo first{}, last{};
            int64_t shown = 0;
            ASSERT_EQ(q.SampleNumToDisplayTime(next, &first, &shown, nullptr), kErrNone);
            EXPECT_EQ(first.decodeTime, dts);
            if (mc.ffprobeKeepsOffsets)
                EXPECT_EQ(shown, pts);
            else
                EXPECT_EQ(first.decodeTime, pts);
            const int64_t lastTime = dts + duration - 1;
            ASSERT_EQ(q.DecodeTimeToSampleNum(&lastTime, &last), kErrNone);
            ASSERT_GE(last.sampleNumber, next);
            const uint32_t count = last.sampleNumber - next + 1;
            EXPECT_EQ(last.decodeTime + last.duration - first.decodeTime, duration);

            int64_t size = 0;
            ASSERT_EQ(q.GetSizeOfSamples64(next, count, &size), kErrNone);
            EXPECT_EQ(size, p["size"].asInt());

            STChunkInfo chunk{};
            ASSERT_EQ(q.SampleNumToChunkInfo(next, &chunk), kErrNone);
            int64_t offset = 0, before = 0;
            ASSERT_EQ(q.GetChunkOffset64Size(chunk.chunkNumber, nullptr, &offset), kErrNone);
            if (next > chunk.firstSampleInChunk) {
                ASSERT_EQ(
                    q.GetSizeOfSamples64(chunk.firstSampleInChunk, next - chunk.firstSampleInChunk, &before),
                    kErrNone);
            }
            EXPECT_EQ(offset + before, p["pos"].asInt());

            uint32_t flags = 0;
            ASSERT_EQ(q.GetSampleFlags(next, kSTSampleFlagNotSync, &flags), kErrNone);
            EXPECT_EQ((flags & kSTSampleFlagNotSync) == 0, p["flags"].asString()[0] == 'K');
            next += count;
        }
        EXPECT_EQ(next, sampleCount + 1) << "every sample is in some packet";

        // Written back.
        Handle out = NewHandle(0);
        HandleAtomSink sink(out);
        AtomWriter w{&sink};
        ASSERT_EQ(STPutSampleTableAtom(&w, table.get()), kErrNone);
        const Bytes written(*out, *out + GetHandleSize(out));
        DisposeHandle(out);
        const Bytes original(
            file.begin() + static_cast<ptrdiff_t>(tracks[track].offset),
            file.begin() + static_cast<ptrdiff_t>(tracks[track].offset + tracks[track].size));
        if (mc.bytesEqual) {
            EXPECT_EQ(written, original);
        }
        MemoryAtomSource again(written.data(), written.size());
        Handle reread = nullptr;
        ASSERT_EQ(ReadStbl(again, {0, written.size()}, &reread), kErrNone);
        STTableHolder rereadHolder(reread);
        EXPECT_TRUE(SameSampleTable(table.get(), reread));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Movies, StblFixture,
    ::testing::Values(MovieCase{"avc_aac.mov", false}, MovieCase{"avc_aac_faststart.mp4", false},
                      MovieCase{"avc_aac_noedit.mp4", false}, MovieCase{"avc_aac_offset.mov", false},
                      MovieCase{"multidesc.mov", false}, MovieCase{"pcm.mov", true},
                      MovieCase{"sample.mov", false}, MovieCase{"v1_times.mov", false, false}),
    [](const ::testing::TestParamInfo<MovieCase>& info) {
        std::string n = info.param.name;
        for (char& c : n)
            if (c == '.') c = '_';
        return n;
    });

}  // namespace
