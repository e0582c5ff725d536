// A sample table built from the sample table atoms of a movie made by ffmpeg answers every
// sample's decode time, display time, duration, size, file offset and sync flag as ffprobe
// reports them (avc_aac.packets.json: -show_packets with edit lists ignored, so the times
// are the media's own). The atoms are walked with the bounded atom cursor.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/atoms/atom_cursor.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "media/stmedia/st_sample_table.h"
#include "tests/support/json_lite.h"
#include "tests/support/st_table_builder.h"

namespace {

// Checks a sample table against the packet list ffprobe gives for the same movie. ReadTracks walks
// the movie's atoms down to each track's 'stbl' and decodes the tables there into one
// STTableContents per track, using ReadFullAtom to load a payload and check its entry count. The
// test then builds a table from each track's contents and queries it once per packet of the
// matching stream. Track order must match ffprobe's stream order, since the track's index is
// compared with stream_index.
const std::string kMovies = std::string(VISTREL_TEST_DATA "/movies/");

// The entries of a full atom's table: version/flags, a count, then count entries.
struct FullAtom {
    std::vector<uint8_t> bytes;
    uint32_t count = 0;
    // Counts i from 0 and does no bounds check, so i must stay below a count that was checked
    // against the payload size. The default skip passes version/flags and the count, 4 bytes each:
    // Entry(2, 8) points at byte 8 + 2 * 8 = 24.
    const uint8_t* Entry(uint32_t i, size_t entrySize, size_t skip = 8) const {
        return bytes.data() + skip + i * entrySize;
    }
};

::testing::AssertionResult ReadFullAtom(const AtomCursor& cursor, const AtomHeader& h, size_t entrySize,
                                        FullAtom* out, size_t countAt = 4) {
    if (cursor.ReadPayloadAll(h, &out->bytes) != kErrNone) return ::testing::AssertionFailure() << "read";
    // Must come before the count is loaded: it keeps that load inside the payload and stops the
    // subtraction in the fit check below from wrapping around.
    if (out->bytes.size() < countAt + 4) return ::testing::AssertionFailure() << "short atom";
    out->count = LoadBE32(out->bytes.data() + countAt);
    if (!AtomTableFits(out->count, entrySize, out->bytes.size() - countAt - 4))
        return ::testing::AssertionFailure() << "table does not fit";
    return ::testing::AssertionSuccess();
}

// The sample table contents of every track's 'stbl', in track order.
void ReadTracks(const std::string& path, std::vector<STTableContents>* tracks) {
    // The ASSERT macros return from this function only, so the caller has to check for a fatal
    // failure before it uses the tracks.
    FileAtomSource file;
    ASSERT_EQ(file.Open(path.c_str()), kErrNone);
    AtomCursor top(file);
    AtomHeader moov;
    ASSERT_EQ(top.Find(FourCC("moov"), &moov), kErrNone);
    AtomCursor inMoov = top.Enter(moov);
    AtomHeader trak;
    // Each Find has to go on from the track found before, or the loop would not end. Any status
    // other than kErrNone ends it, so a list cut short shows up only in the caller's check of the
    // track count.
    while (inMoov.Find(FourCC("trak"), &trak) == kErrNone) {
        AtomCursor inTrak = inMoov.Enter(trak);
        AtomHeader mdia, minf, stbl;
        ASSERT_EQ(inTrak.Find(FourCC("mdia"), &mdia), kErrNone);
        AtomCursor inMdia = inTrak.Enter(mdia);
        ASSERT_EQ(inMdia.Find(FourCC("minf"), &minf), kErrNone);
        AtomCursor inMinf = inMdia.Enter(minf);
        ASSERT_EQ(inMinf.Find(FourCC("stbl"), &stbl), kErrNone);
        AtomCursor children = inMinf.Enter(stbl);
        STTableContents contents;
        AtomHeader h;
        while (children.Next(&h)) {
            FullAtom a;
            if (h.type == FourCC("stts")) {
                ASSERT_TRUE(ReadFullAtom(children, h, 8, &a));
                for (uint32_t i = 0; i < a.count; ++i)
                    contents.stts.push_back({LoadBE32(a.Entry(i, 8)), LoadBE32(a.Entry(i, 8) + 4)});
            } else if (h.type == FourCC("ctts")) {
                ASSERT_TRUE(ReadFullAtom(children, h, 8, &a));
                for (uint32_t i = 0; i < a.count; ++i)
                    contents.ctts.push_back({LoadBE32(a.Entry(i, 8)), LoadBES32(a.Entry(i, 8) + 4)});
            } else if (h.type == FourCC("stss")) {
                ASSERT_TRUE(ReadFullAtom(children, h, 4, &a));
                // Set even when the atom lists no entries, so that an empty sync table stays
                // distinct from an absent one.
                contents.stss = std::vector<uint32_t>{};
                for (uint32_t i = 0; i < a.count; ++i)
                    contents.stss->push_back(LoadBE32(a.Entry(i, 4)));
            } else if (h.type == FourCC("stsc")) {
                ASSERT_TRUE(ReadFullAtom(children, h, 12, &a));
                for (uint32_t i = 0; i < a.count; ++i) {
                    const uint8_t* e = a.Entry(i, 12);
                    contents.stsc.push_back({LoadBE32(e), LoadBE32(e + 4), LoadBE32(e + 8)});
                }
            } else if (h.type == FourCC("stsz")) {
                // The constant size sits between version/flags and the count, which puts the count
                // at byte 8. Entry size 0 is passed because it is not yet known whether a size
                // list follows.
                ASSERT_TRUE(ReadFullAtom(children, h, 0, &a, 8));
                contents.constantSampleSize = LoadBE32(a.bytes.data() + 4);
                contents.sampleCount = a.count;
                if (contents.constantSampleSize == 0) {
                    // The payload holds at least 12 bytes by now, so the subtraction cannot wrap.
                    // With three listed sizes it is 24 bytes long, and Entry(2, 4, 12) reads the
                    // last four, from byte 20.
                    ASSERT_TRUE(AtomTableFits(a.count, 4, a.bytes.size() - 12));
                    for (uint32_t i = 0; i < a.count; ++i)
                        contents.sizes.push_back(LoadBE32(a.Entry(i, 4, 12)));
                }
            } else if (h.type == FourCC("stco")) {
                ASSERT_TRUE(ReadFullAtom(children, h, 4, &a));
                for (uint32_t i = 0; i < a.count; ++i)
                    contents.chunkOffsets.push_back(LoadBE32(a.Entry(i, 4)));
            } else if (h.type == FourCC("co64")) {
                ASSERT_TRUE(ReadFullAtom(children, h, 8, &a));
                // Both offset atoms fill the same 64-bit list; this flag alone records which width
                // the file used.
                contents.offsets64 = true;
                for (uint32_t i = 0; i < a.count; ++i)
                    contents.chunkOffsets.push_back(LoadBE64(a.Entry(i, 8)));
            } else if (h.type == FourCC("stsd")) {
                ASSERT_TRUE(ReadFullAtom(children, h, 0, &a));
                // The descriptions are atoms themselves, of varying length, so they are walked
                // with a cursor that starts after version/flags and the count.
                AtomCursor entries = children.EnterAt(h, 8);
                AtomHeader entry;
                while (entries.Next(&entry)) {
                    uint16_t dataRef = 0;
                    // The data reference index follows six reserved bytes at the start of each
                    // description's payload.
                    ASSERT_EQ(entries.ReadPayloadBE16(entry, 6, &dataRef), kErrNone);
                    contents.descriptionDataRefs.push_back(dataRef);
                }
                ASSERT_EQ(entries.Error(), kErrNone);
                ASSERT_EQ(contents.descriptionDataRefs.size(), a.count);
            }
        }
        // Next returns false at the end of the atom and on a malformed child alike; only Error
        // tells them apart.
        ASSERT_EQ(children.Error(), kErrNone);
        tracks->push_back(contents);
    }
}

TEST(STFixture, AvcAacMatchesFfprobePackets) {
    std::vector<STTableContents> tracks;
    ASSERT_NO_FATAL_FAILURE(ReadTracks(kMovies + "avc_aac.mov", &tracks));
    ASSERT_EQ(tracks.size(), 2u);
    const JsonValue packets = ReadJsonFile(kMovies + "avc_aac.packets.json")["packets"];
    ASSERT_GT(packets.size(), 0u);

    for (size_t track = 0; track < tracks.size(); ++track) {
        SCOPED_TRACE("track " + std::to_string(track + 1));
        STTableHolder table(BuildSampleTable(tracks[track]));
        ASSERT_NE(table.get(), nullptr);
        STSampleTableQueries q(table.get());
        const bool video = track == 0;
        EXPECT_EQ(STRecord(table.get())->hasDisplayOffsets, video ? 1 : 0);

        // Sample numbers start at 1 and count this stream's packets alone. With packets of streams
        // 0, 1, 1, 0, the fourth packet is sample 2 of the first track.
        uint32_t n = 0;
        for (size_t i = 0; i < packets.size(); ++i) {
            const JsonValue& p = packets[i];
            if (static_cast<size_t>(p["stream_index"].asInt()) != track) continue;
            ++n;
            SCOPED_TRACE("sample " + std::to_string(n));
            const int64_t dts = p["dts"].asInt(), pts = p["pts"].asInt();

            STSampleTimeInfo info{};
            int64_t shown = 0;
            ASSERT_EQ(q.SampleNumToDisplayTime(n, &info, &shown, nullptr), kErrNone);
            EXPECT_EQ(info.decodeTime, dts);
            EXPECT_EQ(shown, pts);
            EXPECT_EQ(info.duration, p["duration"].asInt());

            // The reverse lookups must lead back to the same sample, which works only while no two
            // samples of a track share a decode or display time.
            STSampleTimeInfo byDecode{}, byDisplay{};
            ASSERT_EQ(q.DecodeTimeToSampleNum(&dts, &byDecode), kErrNone);
            EXPECT_EQ(byDecode.sampleNumber, n);
            ASSERT_EQ(q.DisplayTimeToSampleNum(&pts, &byDisplay, nullptr, nullptr), kErrNone);
            EXPECT_EQ(byDisplay.sampleNumber, n);

            int64_t size = 0;
            ASSERT_EQ(q.GetSizeOfSamples64(n, 1, &size), kErrNone);
            EXPECT_EQ(size, p["size"].asInt());

            // The sample's offset: its chunk's offset plus the samples before it in the chunk.
            STChunkInfo chunk{};
            ASSERT_EQ(q.SampleNumToChunkInfo(n, &chunk), kErrNone);
            int64_t offset = 0;
            ASSERT_EQ(q.GetChunkOffset64Size(chunk.chunkNumber, nullptr, &offset), kErrNone);
            // The first sample of a chunk lies at the chunk's offset, so nothing is added. For
            // sample 6 in a chunk that starts with sample 4 at offset 400, the sizes of samples 4
            // and 5 are added: with 10 and 20 bytes, the result is 430.
            if (n > chunk.firstSampleInChunk) {
                int64_t before = 0;
                ASSERT_EQ(
                    q.GetSizeOfSamples64(chunk.firstSampleInChunk, n - chunk.firstSampleInChunk, &before),
                    kErrNone);
                offset += before;
            }
            EXPECT_EQ(offset, p["pos"].asInt());

            uint32_t flags = 0;
            ASSERT_EQ(q.GetSampleFlags(n, kSTSampleFlagNotSync, &flags), kErrNone);
            // ffprobe starts the flags of a key frame with 'K', while the table flags the
            // opposite, hence the comparison with 0.
            EXPECT_EQ((flags & kSTSampleFlagNotSync) == 0, p["flags"].asString()[0] == 'K');
        }
        // The loop asks only for samples that have a packet; this catches a table that claims
        // more.
        uint32_t count = 0;
        ASSERT_EQ(q.GetSampleCount(&count), kErrNone);
        EXPECT_EQ(count, n);
    }
}

}  // namespace
