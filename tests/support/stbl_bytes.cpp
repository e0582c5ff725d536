/*
 * Makes big-endian atom bytes for tests, finds the sample tables in a movie's bytes, and compares
 * two sample tables in memory. The builders nest: words become a payload, and a payload gets a
 * header, so an atom's result can be the payload of the next one out. The comparison checks scalar
 * fields and counts first, because the table checks after it use the first table's counts for both
 * sides. It stops at the first difference and names it.
 */
#include "tests/support/stbl_bytes.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "host/atoms/atom_cursor.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "media/stmedia/st_sample_table.h"

Bytes Words(std::initializer_list<uint32_t> words) {
    // Sized up front at four bytes a word, so each store lands in existing space: {1, 256} gives
    // 00 00 00 01 00 00 01 00.
    Bytes out(words.size() * 4);
    size_t i = 0;
    for (uint32_t w : words)
        StoreBE32(out.data() + 4 * i++, w);
    return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes MakeAtom(const std::string& type, const Bytes& payload) {
    // The size field counts its own 8-byte header, so a 4-byte payload gives an atom of size 12.
    // It is a 32-bit field, so the whole atom has to stay below 4 GiB.
    Bytes out(payload.size() + 8);
    StoreBE32(out.data(), static_cast<uint32_t>(out.size()));
    // Copies exactly four bytes, so a shorter type string would be read past its end.
    std::memcpy(out.data() + 4, type.data(), 4);
    if (!payload.empty()) std::memcpy(out.data() + 8, payload.data(), payload.size());
    return out;
}

Bytes MakeFullAtom(const std::string& type, uint32_t versionFlags, std::initializer_list<uint32_t> words) {
    // The version/flags word is simply the first word of the payload: with two more words the atom
    // is 8 + 4 + 8 = 20 bytes.
    return MakeAtom(type, Cat({Words({versionFlags}), Words(words)}));
}

Bytes MakeDescription(const std::string& format, uint16_t dataRef, size_t size) {
    // Bytes not set below stay 0. The size has to be at least 8 to hold the size and format fields
    // written without a check.
    Bytes d(size, 0);
    StoreBE32(d.data(), static_cast<uint32_t>(size));
    std::memcpy(d.data() + 4, format.data(), 4);
    // The data reference fills bytes 14 and 15, so a description shorter than 16 bytes goes
    // without it.
    if (size >= 16) StoreBE16(d.data() + 14, dataRef);
    return d;
}

Bytes ReadMovieBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that can't be opened gives an empty vector, not an error.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<StblLocation> FindStblAtoms(const Bytes& file) {
    std::vector<StblLocation> out;
    MemoryAtomSource src(file.data(), file.size());
    AtomCursor top(src);
    AtomHeader moov;
    // Find returns a nonzero status when there is no such atom, so a file without a 'moov' gives
    // an empty list.
    if (top.Find(FourCC("moov"), &moov)) return out;
    AtomCursor inMoov = top.Enter(moov);
    AtomHeader trak;
    // Each pass depends on Find moving on from the previous 'trak'.
    while (inMoov.Find(FourCC("trak"), &trak) == kErrNone) {
        AtomCursor inTrak = inMoov.Enter(trak);
        AtomHeader mdia, minf, stbl;
        // A track lacking any level on the way down is skipped without a placeholder, so an index
        // in the result can be lower than the track's position in the file.
        if (inTrak.Find(FourCC("mdia"), &mdia)) continue;
        AtomCursor inMdia = inTrak.Enter(mdia);
        if (inMdia.Find(FourCC("minf"), &minf)) continue;
        AtomCursor inMinf = inMdia.Enter(minf);
        if (inMinf.Find(FourCC("stbl"), &stbl)) continue;
        out.push_back({stbl.offset, stbl.size});
    }
    return out;
}

namespace {

bool SameBytes(Handle a, Handle b) {
    // A null handle and one whose block is gone both count as zero bytes, and so equal an empty
    // handle.
    const Size na = (a && *a) ? GetHandleSize(a) : 0, nb = (b && *b) ? GetHandleSize(b) : 0;
    return na == nb && (na == 0 || std::memcmp(*a, *b, static_cast<size_t>(na)) == 0);
}

// Entries 1..count of two tables.
template <typename T>
bool SameEntries(Handle a, Handle b, size_t count) {
    // With no entries the handles aren't looked at, so an absent table equals an empty one here;
    // callers that care compare presence themselves.
    if (count == 0) return true;
    // Element 0 is unused, so 3 entries need a capacity of 4. A table too short for its count is
    // reported as different instead of being read past its end.
    if (STTableCapacity<T>(a) < count + 1 || STTableCapacity<T>(b) < count + 1) return false;
    return std::memcmp(STTable<T>(a) + 1, STTable<T>(b) + 1, count * sizeof(T)) == 0;
}

}  // namespace

::testing::AssertionResult SameSampleTable(Handle ha, Handle hb) {
    // These references point into the handles' blocks, so nothing below may resize or dispose
    // either table.
    const STSampleTable& a = *STRecord(ha);
    const STSampleTable& b = *STRecord(hb);
// Returns from the enclosing function at the first mismatch. The unary plus promotes narrow
// integers, so an 8-bit field prints as a number and not as a character.
#define SAME_FIELD(f) \
    if (a.f != b.f) return ::testing::AssertionFailure() << #f << ": " << +a.f << " vs " << +b.f;
    SAME_FIELD(hasDisplayOffsets)
    SAME_FIELD(displayBoundsKnown)
    SAME_FIELD(decodeDuration)
    SAME_FIELD(displayStart)
    SAME_FIELD(displayEnd)
    SAME_FIELD(leastDisplayOffset)
    SAME_FIELD(greatestDisplayOffset)
    SAME_FIELD(compositionShift)
    SAME_FIELD(stsdCount)
    SAME_FIELD(sttsCount)
    SAME_FIELD(stscCount)
    SAME_FIELD(stssCount)
    SAME_FIELD(sampleCount)
    SAME_FIELD(chunkCount)
    SAME_FIELD(stshCount)
    SAME_FIELD(stpsCount)
    SAME_FIELD(cttsCount)
    SAME_FIELD(constantSampleSize)
    SAME_FIELD(smdiCount)
    SAME_FIELD(stsdVersionFlags)
    SAME_FIELD(sttsVersionFlags)
    SAME_FIELD(stscVersionFlags)
    SAME_FIELD(stssVersionFlags)
    SAME_FIELD(stszVersionFlags)
    SAME_FIELD(stcoVersionFlags)
    SAME_FIELD(stshVersionFlags)
    SAME_FIELD(stpsVersionFlags)
    SAME_FIELD(sdtpVersionFlags)
    SAME_FIELD(cslgVersionFlags)
#undef SAME_FIELD
    if (!SameEntries<STTimeToSampleRun>(a.stts, b.stts, static_cast<size_t>(a.sttsCount)))
        return ::testing::AssertionFailure() << "time runs differ";
    // The sentinel too.
    if (!SameEntries<STSampleToChunkEntry>(a.stsc, b.stsc,
                                           a.stscCount ? static_cast<size_t>(a.stscCount) + 1 : 0))
        return ::testing::AssertionFailure() << "sample-to-chunk entries differ";
    // How a missing sync table reads is settled on the first write; it only matters with a table.
    if (a.stss && a.syncState != b.syncState) return ::testing::AssertionFailure() << "sync state differs";
    // Presence is compared as well as entries: an empty sync table says that no sample is a sync
    // sample, an absent one that all are.
    if (!SameEntries<uint32_t>(a.stss, b.stss, static_cast<size_t>(a.stssCount)) || (!a.stss != !b.stss))
        return ::testing::AssertionFailure() << "sync samples differ";
    // Only the count and the entries matter here and for the shadow syncs; with a count of 0, a
    // null table and an empty one are equal.
    if (!SameEntries<uint32_t>(a.stps, b.stps, static_cast<size_t>(a.stpsCount)))
        return ::testing::AssertionFailure() << "partial sync samples differ";
    if (!SameEntries<STShadowSyncEntry>(a.stsh, b.stsh, static_cast<size_t>(a.stshCount)))
        return ::testing::AssertionFailure() << "shadow syncs differ";
    // Checked first so that the kind found in the first table, 32-bit or 64-bit, can be used to
    // read both.
    if (!a.co64 != !b.co64 || !a.stco != !b.stco)
        return ::testing::AssertionFailure() << "offset table kinds differ";
    if (a.stco ? !SameEntries<uint32_t>(a.stco, b.stco, static_cast<size_t>(a.chunkCount))
               : !SameEntries<uint64_t>(a.co64, b.co64, static_cast<size_t>(a.chunkCount)))
        return ::testing::AssertionFailure() << "chunk offsets differ";
    // Without a size table the count passed is 0, and the sizes rest on constantSampleSize,
    // already compared above.
    if (!a.stsz != !b.stsz ||
        !SameEntries<uint32_t>(a.stsz, b.stsz, a.stsz ? static_cast<size_t>(a.sampleCount) : 0))
        return ::testing::AssertionFailure() << "sample sizes differ";
    // Compared as whole blocks, length included, so unlike the entry tables even the first element
    // has to match.
    if (!SameBytes(a.sdtp, b.sdtp)) return ::testing::AssertionFailure() << "dependency bytes differ";
    if (!SameBytes(a.stid, b.stid)) return ::testing::AssertionFailure() << "sample IDs differ";
    // The table holds handles, so the bytes behind them are compared, not the handle values. Its
    // elements also start at 1.
    for (int32_t i = 1; i <= a.stsdCount; ++i)
        if (!SameBytes(STTable<Handle>(a.stsd)[i], STTable<Handle>(b.stsd)[i]))
            return ::testing::AssertionFailure() << "sample description " << i << " differs";
    return ::testing::AssertionSuccess();
}
