/*
 * Builds small movie-style atom files in memory and walks them with a cursor, checking the types,
 * sizes, offsets and depths it reports. The cursor reads from a source over memory, a handle or a
 * file, and entering an atom gives a new cursor limited to that atom's payload. A walk that stops
 * tells nothing by itself, so the error status is read after the loop to tell the end from damage.
 * Malformed headers, forged headers, sources that shrink and a real movie file are covered as
 * well.
 */
#include "host/atoms/atom_cursor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/memory/memory.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Byte by byte: GCC 12 warns falsely on vector::insert of a small array here.
void Append32(Bytes& b, uint32_t v) {
    // Writes the highest byte first. The counter has to be signed, because the loop ends when it
    // reaches -8.
    for (int shift = 24; shift >= 0; shift -= 8)
        b.push_back(static_cast<uint8_t>(v >> shift));
}
void Append64(Bytes& b, uint64_t v) {
    Append32(b, static_cast<uint32_t>(v >> 32));
    Append32(b, static_cast<uint32_t>(v));
}
// The size counts the 8-byte header too: a payload of 4 bytes gives an atom of size 12.
Bytes Atom(OSType type, const Bytes& payload) {
    Bytes b;
    Append32(b, static_cast<uint32_t>(payload.size() + 8));
    Append32(b, type);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts)
        b.insert(b.end(), p.begin(), p.end());
    return b;
}
// An atom whose header says what the test wants, whatever follows.
Bytes RawHeader(uint32_t size, OSType type) {
    Bytes b;
    Append32(b, size);
    Append32(b, type);
    return b;
}

// The cursor is taken by value, so the caller's own position does not move. Atoms found before an
// error are still returned, which is why the status comes back separately.
std::vector<AtomHeader> Walk(AtomCursor c, VYStatus* err) {
    std::vector<AtomHeader> out;
    AtomHeader h;
    while (c.Next(&h))
        out.push_back(h);
    *err = c.Error();
    return out;
}

TEST(AtomCursor, WalksSiblingsAndChildrenWithAbsoluteOffsets) {
    const Bytes mvhd = Atom(FourCC("mvhd"), Bytes(12, 0xAB));
    const Bytes tkhd = Atom(FourCC("tkhd"), Bytes(4, 1));
    const Bytes trak = Atom(FourCC("trak"), tkhd);
    // 'ftyp' takes 12 bytes, so 'moov' starts at 12. Its payload starts at 20 with the 20 bytes of
    // 'mvhd', which puts 'trak' at 40.
    const Bytes file = Cat({Atom(FourCC("ftyp"), Bytes(4, 'q')), Atom(FourCC("moov"), Cat({mvhd, trak}))});
    MemoryAtomSource src(file.data(), file.size());

    VYStatus err;
    auto top = Walk(AtomCursor(src), &err);
    ASSERT_EQ(err, kErrNone);
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0].type, FourCC("ftyp"));
    EXPECT_EQ(top[1].offset, 12u);
    EXPECT_EQ(top[1].size, 8u + mvhd.size() + trak.size());

    AtomCursor root(src);
    AtomHeader moov;
    ASSERT_EQ(root.Find(FourCC("moov"), &moov), kErrNone);
    AtomCursor inMoov = root.Enter(moov);
    AtomHeader trakH;
    ASSERT_EQ(inMoov.Find(FourCC("trak"), &trakH), kErrNone);
    // Offsets count from the start of the source, not of the parent, and so stay usable with any
    // cursor over the same source.
    EXPECT_EQ(trakH.offset, 12u + 8 + mvhd.size());
    EXPECT_EQ(trakH.depth, 1u);
    auto inTrak = Walk(inMoov.Enter(trakH), &err);
    ASSERT_EQ(err, kErrNone);
    ASSERT_EQ(inTrak.size(), 1u);
    EXPECT_EQ(inTrak[0].type, FourCC("tkhd"));
    EXPECT_EQ(inTrak[0].depth, 2u);

    uint32_t word = 0;
    AtomCursor again(src);
    AtomHeader mv;
    // Uses a header found by another cursor: it describes a place in the source and is not tied to
    // the cursor that read it.
    ASSERT_EQ(again.Enter(moov).Find(FourCC("mvhd"), &mv), kErrNone);
    // The payload is 12 bytes, so a 4-byte read at 8 ends exactly at its end, while one at 9 would
    // need a thirteenth byte.
    ASSERT_EQ(again.ReadPayloadBE32(mv, 8, &word), kErrNone);
    EXPECT_EQ(word, 0xABABABABu);
    EXPECT_EQ(again.ReadPayloadBE32(mv, 9, &word), kErrBadPublicMovieAtom);  // one byte past the payload
    // A walk that ends without finding the type is "not found", kept apart from the status for
    // damaged atoms.
    EXPECT_EQ(root.Find(FourCC("free"), &mv), kErrAtomNotFound);
}

TEST(AtomCursor, SizeZeroRunsToEndOfParentAndSizeOneReads64BitSize) {
    Bytes ext;
    Append32(ext, 1);
    Append32(ext, FourCC("mdat"));
    // A 32-bit size of 1 says that the real size follows as 64 bits. That size counts the longer
    // 16-byte header, so 5 payload bytes make 21.
    Append64(ext, 16 + 5);
    ext.insert(ext.end(), 5, 0x55);
    // Size 0 means up to the end of the enclosing range, here 8 header bytes and 7 more, which the
    // cursor reports as 15.
    Bytes toEnd = RawHeader(0, FourCC("free"));
    toEnd.insert(toEnd.end(), 7, 0);
    const Bytes file = Cat({ext, toEnd});
    MemoryAtomSource src(file.data(), file.size());

    VYStatus err;
    auto atoms = Walk(AtomCursor(src), &err);
    ASSERT_EQ(err, kErrNone);
    ASSERT_EQ(atoms.size(), 2u);
    EXPECT_TRUE(atoms[0].extendedSize);
    EXPECT_EQ(atoms[0].headerSize, 16u);
    EXPECT_EQ(atoms[0].PayloadOffset(), 16u);
    EXPECT_EQ(atoms[0].PayloadSize(), 5u);
    EXPECT_TRUE(atoms[1].toEnd);
    EXPECT_EQ(atoms[1].size, 15u);
    EXPECT_EQ(atoms[1].End(), file.size());
}

// Each case is a whole source whose walk (entering every atom whose type is 'cont') must stop
// with the given status. The bytes live in an exact-sized heap block, so under AddressSanitizer
// any read past them is reported.
struct HostileCase {
    const char* name;
    Bytes bytes;
    VYStatus expected;
};

// Goes depth first and returns the first error met at any level. A refused Enter needs no check of
// its own, because it shows up in the entered cursor's Error.
VYStatus WalkAll(AtomCursor c) {
    AtomHeader h;
    while (c.Next(&h)) {
        if (h.type == FourCC("cont")) {
            if (VYStatus err = WalkAll(c.Enter(h))) return err;
        }
    }
    return c.Error();
}

// Wraps a leaf in the given number of containers, 8 bytes for each: Nested(2) is 24 bytes. All
// sizes are right, so only the depth can be refused.
Bytes Nested(int depth) {
    Bytes b = Atom(FourCC("leaf"), {});
    for (int i = 0; i < depth; ++i)
        b = Atom(FourCC("cont"), b);
    return b;
}

TEST(AtomCursor, HostileHeadersAreCleanMalformedAtomErrors) {
    Bytes ext16;  // size 1 but the 64-bit size is below the 16-byte header
    Append32(ext16, 1);
    Append32(ext16, FourCC("free"));
    Append64(ext16, 15);
    Bytes extHuge;  // 64-bit size far past the source
    Append32(extHuge, 1);
    Append32(extHuge, FourCC("free"));
    Append64(extHuge, ~0ull);
    Bytes extShort = RawHeader(1, FourCC("free"));  // size 1 with no room for the 64-bit size
    // Four bytes are too few for a header. As they are not zero, they do not count as a list
    // terminator either.
    Bytes tailJunk = Cat({Atom(FourCC("free"), {}), Bytes{0, 0, 0, 7}});

    // Sizes are judged against the enclosing range: 9 fails in a source of 8 bytes, and a child of
    // 64 fails in a parent with 8 bytes of payload. Size 0 in a child ends at its parent, so the
    // atom after that parent is still reached.
    const std::vector<HostileCase> cases = {
        {"size 0 alone is valid (runs to the end)", RawHeader(0, FourCC("free")), kErrNone},
        {"size 1 without room for the 64-bit size", extShort, kErrBadPublicMovieAtom},
        {"size 1 with a 64-bit size below 16", ext16, kErrBadPublicMovieAtom},
        {"size 1 with a 64-bit size past the source", extHuge, kErrBadPublicMovieAtom},
        {"size 4, below the header", Cat({RawHeader(4, FourCC("free")), Bytes(8, 0)}),
         kErrBadPublicMovieAtom},
        {"size 7, below the header", Cat({RawHeader(7, FourCC("free")), Bytes(8, 0)}),
         kErrBadPublicMovieAtom},
        {"size past the source", RawHeader(9, FourCC("free")), kErrBadPublicMovieAtom},
        {"size 0xFFFFFFFF", RawHeader(0xFFFFFFFF, FourCC("free")), kErrBadPublicMovieAtom},
        {"header cut short", Bytes{0, 0, 0, 8, 'f', 'r'}, kErrBadPublicMovieAtom},
        {"child past its parent", Atom(FourCC("cont"), RawHeader(64, FourCC("leaf"))),
         kErrBadPublicMovieAtom},
        {"child size 0 stops at its parent's end",
         Cat({Atom(FourCC("cont"), Cat({RawHeader(0, FourCC("leaf")), Bytes(4, 9)})),
              Atom(FourCC("next"), {})}),
         kErrNone},
        {"trailing 32-bit zero ends a list", Cat({Atom(FourCC("free"), {}), Bytes(4, 0)}), kErrNone},
        {"trailing nonzero bytes", tailJunk, kErrBadPublicMovieAtom},
        {"nesting at the bound", Nested(kMaxAtomDepth), kErrNone},
        {"nesting past the bound", Nested(kMaxAtomDepth + 1), kErrBadPublicMovieAtom},
        {"nesting far past the bound", Nested(4000), kErrBadPublicMovieAtom},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes copy = c.bytes;  // exact-sized heap block
        MemoryAtomSource src(copy.data(), copy.size());
        EXPECT_EQ(WalkAll(AtomCursor(src)), c.expected);
    }
}

TEST(AtomCursor, ErrorIsStickyAndBadRangesNeverRead) {
    const Bytes file =
        Cat({Atom(FourCC("good"), {}), RawHeader(3, FourCC("bad!")), Atom(FourCC("more"), {})});
    MemoryAtomSource src(file.data(), file.size());
    AtomCursor c(src);
    AtomHeader h;
    // The good atom comes first, so the error arises in the middle of a walk. A size of 3 gives no
    // place to go on from, and 'more' behind it must not be reached.
    ASSERT_TRUE(c.Next(&h));
    EXPECT_FALSE(c.Next(&h));
    EXPECT_EQ(c.Error(), kErrBadPublicMovieAtom);
    EXPECT_FALSE(c.Next(&h));
    EXPECT_EQ(c.Error(), kErrBadPublicMovieAtom);

    // The range claims 100 bytes more than the source has, so it is refused at once although its
    // first header is good.
    AtomCursor outside(src, 0, file.size() + 100);
    EXPECT_FALSE(outside.Next(&h));
    EXPECT_EQ(outside.Error(), kErrBadPublicMovieAtom);

    // A header that does not describe bytes of this source cannot be entered or read.
    AtomHeader forged;
    // Filled in by hand, with a size far beyond the source and an offset in the middle of the
    // first header. Each call must check it against the source again and not rely on it having
    // come from Next.
    forged.type = FourCC("cont");
    forged.offset = 4;
    forged.size = 1u << 30;
    forged.headerSize = 8;
    EXPECT_FALSE(AtomCursor(src).Enter(forged).Next(&h));
    uint8_t byte;
    EXPECT_EQ(AtomCursor(src).ReadPayload(forged, 0, &byte, 1), kErrBadPublicMovieAtom);
    std::vector<uint8_t> all;
    EXPECT_EQ(AtomCursor(src).ReadPayloadAll(forged, &all), kErrBadPublicMovieAtom);
}

TEST(AtomCursor, TableFitsDividesInsteadOfMultiplying) {
    struct Case {
        uint64_t count, entry, room;
        bool fits;
    };
    // The count fits when it is at most room / entry: 16 / 8 = 2, so 2 entries fit and 3 do not.
    // 0x40000000 * 4 is one more than 0xFFFFFFFF.
    const Case cases[] = {
        {0, 8, 0, true},
        {2, 8, 16, true},
        {3, 8, 16, false},
        {0x20000001, 8, 8, false},  // 0x20000001 * 8 wraps to 8 in 32 bits
        {0x40000000, 4, 0xFFFFFFFF, false},
        {~0ull, 16, ~0ull, false},  // wraps in 64 bits
        {~0ull / 16, 16, ~0ull, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AtomTableFits(c.count, c.entry, c.room), c.fits) << c.count;
}

TEST(AtomCursor, HandleSourceFollowsTheHandle) {
    const Bytes a = Atom(FourCC("free"), Bytes(8, 3));
    Handle h = NewHandle(static_cast<Size>(a.size()));
    ASSERT_NE(h, nullptr);
    std::copy(a.begin(), a.end(), *h);
    HandleAtomSource src(h);
    AtomCursor c(src);
    AtomHeader atom;
    ASSERT_TRUE(c.Next(&atom));
    // The atom was 16 bytes with its payload from 8 to 16. Only 2 payload bytes are left now, so
    // the read must go by the handle's present size and not by the header read earlier.
    SetHandleSize(h, 10);  // shrunk under the reader: the payload is no longer there
    uint8_t buf[8];
    EXPECT_EQ(c.ReadPayload(atom, 0, buf, 8), kErrBadPublicMovieAtom);
    DisposeHandle(h);
}

// The tree of a movie written by ffmpeg, compared with the tree ffprobe reports for it
// (tests/data/atoms/make_small_mov.sh makes both).
void WalkLikeFfprobe(AtomCursor c, const std::string& parent, std::vector<std::string>* out) {
    AtomHeader h;
    while (c.Next(&h)) {
        std::string type = FourCCString(h.type);
        // One line per atom as type, parent and size, written before its children, so the order is
        // that of the file.
        out->push_back(type + " " + parent + " " + std::to_string(h.size));
        static const char* kContainers[] = {"moov", "trak", "edts", "mdia", "minf", "dinf", "stbl", "udta"};
        for (const char* k : kContainers) {
            if (type == k) WalkLikeFfprobe(c.Enter(h), type, out);
        }
        if (type == "stsd") {
            // Entries follow version/flags and count; a video entry's extensions follow its
            // 78 bytes of fixed fields, and ffprobe names 'stsd' as their parent.
            AtomCursor entries = c.EnterAt(h, 8);
            AtomHeader e;
            while (entries.Next(&e))
                WalkLikeFfprobe(entries.EnterAt(e, 78), "stsd", out);
            ASSERT_EQ(entries.Error(), kErrNone);
        }
    }
    // A failed ASSERT returns from this level only and the callers carry on; the final comparison
    // then fails as well. It also needs a void function, hence the list passed by pointer.
    ASSERT_EQ(c.Error(), kErrNone) << parent;
}

TEST(AtomCursor, WalksAMovieFromAFileAsFfprobeDoes) {
    const std::string dir = VISTREL_TEST_DATA "/atoms/";
    std::ifstream listing(dir + "small.mov.atoms");
    ASSERT_TRUE(listing.good());
    std::vector<std::string> expected;
    for (std::string line; std::getline(listing, line);)
        expected.push_back(line);

    FileAtomSource file;
    ASSERT_EQ(file.Open((dir + "small.mov").c_str()), kErrNone);
    std::vector<std::string> got;
    WalkLikeFfprobe(AtomCursor(file), "root", &got);
    // Compares the whole list, so a missing, extra or misplaced atom fails just as a wrong size
    // does.
    EXPECT_EQ(got, expected);

    FileAtomSource missing;
    EXPECT_EQ(missing.Open((dir + "no-such-file.mov").c_str()), kErrFileNotFound);
}

}  // namespace
