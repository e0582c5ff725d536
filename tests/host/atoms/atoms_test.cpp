/*
 * Writes atoms with AtomWriter, reads them back with AtomReader, and checks sizes, positions and
 * status codes for nested trees, a movie file, 64-bit sizes and malformed bytes. Writing tests
 * open an atom, append its payload and then patch its size, inner atoms before the ones around
 * them. The reader carries one position, so calls must follow the order of the bytes: entering an
 * atom moves past its header and reports its end, and the next call starts where the last one
 * stopped. List walks pass matching atoms to callbacks, whose results travel through a RefConType
 * pointer to a local of the test.
 */
#include "host/atoms/atoms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/memory/memory.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the contents, so the result stays valid after the handle is resized or disposed of.
Bytes HandleBytes(Handle h) {
    return Bytes(reinterpret_cast<uint8_t*>(*h), reinterpret_cast<uint8_t*>(*h) + GetHandleSize(h));
}

// The caller owns the handle. The check is an EXPECT because gtest's ASSERT macros need a function
// that returns void.
Handle HandleOf(const std::string& s) {
    Handle h = nullptr;
    EXPECT_EQ(PtrToHand(s.data(), &h, static_cast<Size>(s.size())), kErrNone);
    return h;
}

// Owns an output handle and a writer over it.
struct HandleOutput {
    // Declaration order matters: the sink is built on h and the writer holds the sink's address.
    // The destructor frees h, so a test must not dispose of it.
    Handle h = NewHandle(0);
    HandleAtomSink sink{h};
    AtomWriter w{&sink, kAtomFileForm};
    ~HandleOutput() { DisposeHandle(h); }
};

// Byte 0 is the length and the text follows it. The cast to uint8_t keeps lengths above 127 from
// turning negative. The handle must hold at least one byte, even for an empty name.
std::string PascalName(Handle h) {
    return std::string(*h + 1, static_cast<size_t>(static_cast<uint8_t>(**h)));
}

TEST(AtomWriter, NestedAtomsReadBackThroughEveryReaderCall) {
    HandleOutput out;
    Handle code = HandleOf("settings-bytes");
    Handle desc = NewHandleClear(20);
    StoreBE32(*desc, 20);  // a record that carries its own size
    StoreBE32(*desc + 4, FourCC("jpeg"));
    Handle name = NewHandle(0);
    {
        // moov { mvhd, trak { hdlr, stsd-like record, code } }
        AtomMark moov, trak, codeAtom;
        ASSERT_EQ(PutAtomSizeID(&out.w, &moov, FourCC("moov")), kErrNone);
        uint8_t mvhd[12] = {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
        ASSERT_EQ(PutLeafAtom(&out.w, FourCC("mvhd"), mvhd, sizeof mvhd), kErrNone);
        ASSERT_EQ(PutAtomSizeID(&out.w, &trak, FourCC("trak")), kErrNone);
        HandlerAtomRecord hdlr;
        hdlr.componentType = FourCC("mhlr");
        hdlr.componentSubType = FourCC("vide");
        hdlr.componentManufacturer = FourCC("brnk");
        hdlr.componentFlags = 0x40000000;
        hdlr.componentFlagsMask = 0x0001FFFF;
        // The prefix 0x0c is 12, the length of the text; the count of 13 covers the prefix as
        // well.
        Handle vname = HandleOf(std::string("\x0cVideoHandler", 13));
        ASSERT_EQ(PutHandlerAtom(&out.w, hdlr, vname), kErrNone);
        DisposeHandle(vname);
        AtomMark descAtom;
        ASSERT_EQ(PutAtomSizeID(&out.w, &descAtom, FourCC("desc")), kErrNone);
        ASSERT_EQ(PutSizedHandle(&out.w, desc), kErrNone);
        ASSERT_EQ(PatchAtomSize(&out.w, descAtom), kErrNone);
        ASSERT_EQ(PutAtomSizeID(&out.w, &codeAtom, FourCC("code")), kErrNone);
        // Only the first 8 of the handle's 14 bytes are written.
        ASSERT_EQ(PutHandleOfSize(&out.w, code, 8), kErrNone);  // "settings"
        ASSERT_EQ(PatchAtomSize(&out.w, codeAtom), kErrNone);
        // The code atom, trak and moov all end at the same position, so they are closed from the
        // inside out with nothing written in between.
        ASSERT_EQ(PatchAtomSize(&out.w, trak), kErrNone);
        ASSERT_EQ(PatchAtomSize(&out.w, moov), kErrNone);
    }
    // The handle must end exactly at the writer's position, with no spare room left behind the
    // last atom.
    ASSERT_EQ(GetHandleSize(out.h), static_cast<Size>(AtomWriterPosition(&out.w)));
    const Bytes file = HandleBytes(out.h);
    ASSERT_EQ(LoadBE32(file.data()), file.size());

    HandleAtomSource src(out.h);
    AtomReader r(src);
    OSType type = 0;
    ASSERT_EQ(GetAtomID(&r, &type), kErrNone);
    EXPECT_EQ(type, FourCC("moov"));
    uint64_t moovEnd = 0;
    ASSERT_EQ(SubLeafAtom(&r, &moovEnd), kErrNone);
    EXPECT_EQ(moovEnd, file.size());
    // Entering moov leaves the position at its first child, just past the 8 bytes of size and
    // type.
    EXPECT_EQ(r.position, 8u);

    const uint8_t* mvhd = nullptr;
    ASSERT_EQ(GetLockedFixedSizeAtom(&r, 12, &mvhd), kErrNone);
    // The pointer starts at the payload, so offset 8 reaches the last four of the 12 bytes: 5, 6,
    // 7, 8.
    EXPECT_EQ(LoadBE32(mvhd + 8), 0x05060708u);

    uint64_t trakEnd = 0;
    // This call reports the end but leaves the position alone, which is why GetAtomID still sees
    // trak afterwards and SubLeafAtom can then enter it.
    ASSERT_EQ(SubLeafAtomNoSkip(&r, &trakEnd), kErrNone);
    ASSERT_EQ(GetAtomID(&r, &type), kErrNone);
    EXPECT_EQ(type, FourCC("trak"));
    ASSERT_EQ(SubLeafAtom(&r, &trakEnd), kErrNone);
    EXPECT_EQ(trakEnd, moovEnd);

    HandlerAtomRecord got;
    ASSERT_EQ(GetHandlerAtom(&r, &got, name), kErrNone);
    EXPECT_EQ(got.componentType, FourCC("mhlr"));
    EXPECT_EQ(got.componentSubType, FourCC("vide"));
    EXPECT_EQ(got.componentManufacturer, FourCC("brnk"));
    EXPECT_EQ(got.componentFlags, 0x40000000u);
    EXPECT_EQ(got.componentFlagsMask, 0x0001FFFFu);
    EXPECT_EQ(PascalName(name), "VideoHandler");

    uint64_t descEnd = 0;
    ASSERT_EQ(SubLeafAtom(&r, &descEnd), kErrNone);
    Handle record = nullptr;
    // The record's own leading size, 20, tells the reader how much to take. It fills the desc
    // atom, so the position lands on that atom's end.
    ASSERT_EQ(GetSizedPublic(&r, &record), kErrNone);
    EXPECT_TRUE(EqualHandles(record, desc));
    DisposeHandle(record);
    EXPECT_EQ(r.position, descEnd);

    Handle payload = nullptr;
    ASSERT_EQ(GetHandleAtom(&r, &payload), kErrNone);
    EXPECT_EQ(std::string(*payload, GetHandleSize(payload)), "settings");
    DisposeHandle(payload);
    EXPECT_EQ(r.position, trakEnd);
    EXPECT_EQ(SkipAtom(&r), kErrBadPublicMovieAtom);  // nothing left

    DisposeHandle(code);
    DisposeHandle(desc);
    DisposeHandle(name);
}

TEST(AtomWriter, SixtyFourBitHeaderWhenAsked) {
    HandleOutput out;
    AtomMark m;
    ASSERT_EQ(PutAtomSizeID64(&out.w, &m, FourCC("mdat")), kErrNone);
    ASSERT_EQ(PutAtomBytes(&out.w, "abc", 3), kErrNone);
    ASSERT_EQ(PatchAtomSize(&out.w, m), kErrNone);
    const Bytes b = HandleBytes(out.h);
    // A 16-byte header plus 3 bytes of payload. The value 1 in the 32-bit size field says that the
    // real size follows the type as 64 bits.
    ASSERT_EQ(b.size(), 19u);
    EXPECT_EQ(LoadBE32(b.data()), 1u);
    EXPECT_EQ(LoadBE64(b.data() + 8), 19u);

    MemoryAtomSource src(b.data(), b.size());
    AtomReader r(src);
    Handle payload = nullptr;
    ASSERT_EQ(GetHandleAtom(&r, &payload), kErrNone);
    EXPECT_EQ(std::string(*payload, GetHandleSize(payload)), "abc");
    DisposeHandle(payload);
}

// A sink that keeps only small writes (headers and fields) and lets large payloads pass
// uncounted, so a test can write atoms past 4 GiB without the memory.
class SparseSink : public AtomSink {
  public:
    explicit SparseSink(bool canInsert) : canInsert_(canInsert) {}
    uint64_t Size() const override { return size_; }
    // Hands out one scratch buffer that the next Reserve reuses, so the pointer is good only until
    // then and data must be committed first.
    VYStatus Reserve(size_t n, uint8_t** where) override {
        scratch_.resize(n);
        *where = scratch_.data();
        return kErrNone;
    }
    // Takes the first n bytes of the scratch buffer, so n must not exceed the last Reserve. A kept
    // chunk is keyed by the offset where it starts; a write above 64 bytes only raises the size
    // and leaves a gap in the map.
    VYStatus Commit(size_t n) override {
        if (n <= 64) chunks_[size_] = Bytes(scratch_.begin(), scratch_.begin() + n);
        size_ += n;
        return kErrNone;
    }
    VYStatus WriteAt(uint64_t offset, const void* src, size_t n) override {
        // upper_bound finds the first chunk that starts after offset, so the one before it is the
        // only candidate. The range must fit in that single chunk: one that starts in a gap or
        // runs over the chunk's end gets kErrParam.
        auto it = chunks_.upper_bound(offset);
        if (it == chunks_.begin()) return kErrParam;
        --it;
        if (offset + n > it->first + it->second.size()) return kErrParam;
        std::memcpy(it->second.data() + (offset - it->first), src, n);
        return kErrNone;
    }
    VYStatus InsertAt(uint64_t offset, size_t n) override {
        // Falls through to the base class, the path on which the test expects widening to fail.
        if (!canInsert_) return AtomSink::InsertAt(offset, n);
        // Map keys cannot change in place, so a new map is built. A chunk that ends at offset
        // stays and one that starts there moves up. With 8-byte chunks at 0 and 8, InsertAt(8, 8)
        // moves the second to 16 and puts 8 zero bytes at 8, which a later WriteAt can fill.
        std::map<uint64_t, Bytes> moved;
        for (auto& [at, bytes] : chunks_) {
            if (at < offset && offset < at + bytes.size()) {
                bytes.insert(bytes.begin() + static_cast<long>(offset - at), n, 0);  // split inside a chunk
                moved[at] = bytes;
            } else {
                moved[at >= offset ? at + n : at] = bytes;
            }
        }
        if (!moved.count(offset)) moved[offset] = Bytes(n, 0);
        chunks_.swap(moved);
        size_ += n;
        return kErrNone;
    }
    // n bytes at offset, gathered across the kept chunks (throws for bytes not kept).
    Bytes At(uint64_t offset, size_t n) const {
        Bytes out;
        // Looks up the chunk again for each byte, because a widened header can be spread over
        // several chunks.
        for (uint64_t p = offset; p < offset + n; ++p) {
            auto it = chunks_.upper_bound(p);
            --it;
            out.push_back(it->second.at(static_cast<size_t>(p - it->first)));
        }
        return out;
    }

  private:
    bool canInsert_;
    uint64_t size_ = 0;
    Bytes scratch_;
    std::map<uint64_t, Bytes> chunks_;
};

// Runs the same write over two sinks: one that can insert the extra 8 header bytes, and one that
// cannot and must get an error.
TEST(AtomWriter, AtomPastFourGigabytesIsWidenedToThe64BitForm) {
    constexpr uint64_t kPayload = (uint64_t{1} << 32) + 100;  // past what 32 bits can hold
    constexpr size_t kChunk = 1 << 20;
    for (bool canInsert : {true, false}) {
        SCOPED_TRACE(canInsert ? "sink can insert" : "sink cannot insert");
        SparseSink sink(canInsert);
        AtomWriter w{&sink, kAtomFileForm};
        AtomMark outer, big;
        ASSERT_EQ(PutAtomSizeID(&w, &outer, FourCC("moov")), kErrNone);
        ASSERT_EQ(PutAtomSizeID(&w, &big, FourCC("mdat")), kErrNone);
        // The loop makes 4096 writes of 1 MiB and a last one of 100 bytes. All are above the
        // sink's 64-byte limit, so none is kept, and the payload is left unfilled because only its
        // length counts.
        for (uint64_t left = kPayload; left;) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(left, kChunk));
            Ptr p;
            ASSERT_EQ(MakeRoom(&w, n, &p), kErrNone);
            ASSERT_EQ(AdvanceAtomWriter(&w, n), kErrNone);
            left -= n;
        }
        if (!canInsert) {
            // The atom was opened with an 8-byte header, so without an insert there is no place
            // for a 64-bit size.
            EXPECT_EQ(PatchAtomSize(&w, big), kErrValueTooLargeFor32);
            continue;
        }
        // The inner atom goes first: widening it adds 8 bytes inside the outer one, whose size
        // must count them.
        ASSERT_EQ(PatchAtomSize(&w, big), kErrNone);
        ASSERT_EQ(PatchAtomSize(&w, outer), kErrNone);
        EXPECT_EQ(sink.Size(), 16 + 16 + kPayload);
        // outer widened too, by the 8 bytes its size field did not have room for
        Bytes head = sink.At(0, 16);
        EXPECT_EQ(LoadBE32(head.data()), 1u);
        EXPECT_EQ(LoadBE32(head.data() + 4), FourCC("moov"));
        EXPECT_EQ(LoadBE64(head.data() + 8), 16 + 16 + kPayload);
        // The inner atom was written at offset 8 and now starts at 16, pushed up by the outer
        // header's growth.
        Bytes inner = sink.At(16, 16);
        EXPECT_EQ(LoadBE32(inner.data()), 1u);
        EXPECT_EQ(LoadBE32(inner.data() + 4), FourCC("mdat"));
        EXPECT_EQ(LoadBE64(inner.data() + 8), 16 + kPayload);
    }
}

TEST(AtomReader, HandlerAtomOfAMovieMadeByFfmpeg) {
    const std::string dir = std::string(VISTREL_TEST_DATA "/atoms/");
    // The first line of this companion file holds the handler name expected from the movie.
    std::ifstream f(dir + "small.mov.handler");
    std::string expectedName;
    std::getline(f, expectedName);
    ASSERT_FALSE(expectedName.empty());

    FileAtomSource file;
    ASSERT_EQ(file.Open((dir + "small.mov").c_str()), kErrNone);
    AtomCursor top(file);
    AtomHeader moov, trak, mdia, hdlr;
    ASSERT_EQ(top.Find(FourCC("moov"), &moov), kErrNone);
    AtomCursor c1 = top.Enter(moov);
    ASSERT_EQ(c1.Find(FourCC("trak"), &trak), kErrNone);
    AtomCursor c2 = c1.Enter(trak);
    ASSERT_EQ(c2.Find(FourCC("mdia"), &mdia), kErrNone);
    AtomCursor c3 = c2.Enter(mdia);
    ASSERT_EQ(c3.Find(FourCC("hdlr"), &hdlr), kErrNone);

    // The reader is limited to the payload of mdia, yet positions remain offsets in the whole
    // file, so the header offset found by the cursor can be assigned directly.
    AtomReader r(file, mdia.PayloadOffset(), mdia.End());
    r.position = hdlr.offset;
    HandlerAtomRecord rec;
    Handle name = NewHandle(0);
    ASSERT_EQ(GetHandlerAtom(&r, &rec, name), kErrNone);
    EXPECT_EQ(rec.componentType, FourCC("mhlr"));
    EXPECT_EQ(rec.componentSubType, FourCC("vide"));
    EXPECT_EQ(PascalName(name), expectedName);
    EXPECT_EQ(r.position, hdlr.End());

    // Written back, it reads the same (the name keeps its length prefix).
    HandleOutput out;
    ASSERT_EQ(PutHandlerAtom(&out.w, rec, name), kErrNone);
    std::vector<uint8_t> original;
    ASSERT_EQ(c3.ReadPayloadAll(hdlr, &original), kErrNone);
    const Bytes written = HandleBytes(out.h);
    ASSERT_EQ(written.size(), hdlr.size);
    // The 8 header bytes are skipped because ReadPayloadAll returns the payload alone.
    EXPECT_EQ(Bytes(written.begin() + 8, written.end()), original);
    DisposeHandle(name);
}

TEST(AtomReader, HandlerNameForms) {
    struct Case {
        const char* what;
        std::string nameBytes;
        std::string expected;
    };
    // The first byte counts as a length only if that many bytes follow. 'S' is 83, more than what
    // is left in either plain-text case, so those names are read as text up to a zero byte or the
    // atom's end. 0x40 is 64 with two bytes after it, so it becomes the first character. Explicit
    // string lengths keep the zero byte, and the split literal stops the hex escape from
    // swallowing "ab".
    const Case cases[] = {
        {"length-prefixed", std::string("\x05Sound", 6), "Sound"},
        {"zero-terminated", std::string("SoundHandler\0", 13), "SoundHandler"},
        {"unterminated at the atom's end", "Sound", "Sound"},
        {"length byte past the atom read as text",
         std::string("\x40"
                     "ab",
                     3),
         "\x40"
         "ab"},
        {"no name", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HandleOutput out;
        AtomMark m;
        ASSERT_EQ(PutAtomSizeID(&out.w, &m, FourCC("hdlr")), kErrNone);
        uint8_t fields[kHandlerAtomFieldsSize] = {};
        // Four bytes of version and flags and four of component type come first, which puts the
        // subtype at offset 8.
        StoreBE32(fields + 8, FourCC("soun"));
        ASSERT_EQ(PutAtomBytes(&out.w, fields, sizeof fields), kErrNone);
        ASSERT_EQ(PutAtomBytes(&out.w, c.nameBytes.data(), c.nameBytes.size()), kErrNone);
        ASSERT_EQ(PatchAtomSize(&out.w, m), kErrNone);
        const Bytes b = HandleBytes(out.h);  // exact-sized copy: over-reads show under ASan
        MemoryAtomSource src(b.data(), b.size());
        AtomReader r(src);
        HandlerAtomRecord rec;
        Handle name = NewHandle(0);
        ASSERT_EQ(GetHandlerAtom(&r, &rec, name), kErrNone);
        EXPECT_EQ(rec.componentSubType, FourCC("soun"));
        // With no name bytes the reader must still store a zero length byte, since PascalName
        // reads one.
        EXPECT_EQ(PascalName(name), c.expected);
        DisposeHandle(name);
    }
}

// A list walk records what each procedure saw.
struct Seen {
    std::vector<std::string> calls;
    // failOn is returned for atoms of type failType. The default type of 0 matches no atom built
    // here, so a plain Seen never fails.
    VYStatus failOn = kErrNone;
    OSType failType = 0;
};

VYStatus Record(AtomReader* r, RefConType refCon) {
    Seen* seen = reinterpret_cast<Seen*>(refCon);
    OSType type = 0;
    if (VYStatus err = GetAtomID(r, &type)) return err;
    // Logged before the failure check, so the atom that stops a walk appears in the list too.
    seen->calls.push_back(FourCCString(type));
    if (type == seen->failType) return seen->failOn;
    // Consume only part of the atom: the walk must go on from the atom's end regardless.
    uint64_t end;
    return SubLeafAtom(r, &end);
}

// The reader stands at the container's header when this runs, and GetAtomList enters that
// container itself. Passing the same refCon on puts the children's calls in the same list as their
// parent's siblings.
VYStatus RecordChildren(AtomReader* r, RefConType refCon) {
    AtomListRecord inner[] = {{FourCC("gmin"), 5, Record, refCon}};
    return GetAtomList(r, 1, inner);
}

// The stored size counts the header: a payload of 4 gives 12 bytes with 12 in the size field. The
// payload is filled with 0xEE.
Bytes Leaf(OSType type, size_t payload) {
    Bytes b(8 + payload, 0xEE);
    StoreBE32(b.data(), static_cast<uint32_t>(b.size()));
    StoreBE32(b.data() + 4, type);
    return b;
}
// The size is stored last because it depends on the children: one 12-byte leaf gives a container
// of 20.
Bytes Wrap(OSType type, const std::vector<Bytes>& kids) {
    Bytes b(8);
    for (const Bytes& k : kids)
        b.insert(b.end(), k.begin(), k.end());
    StoreBE32(b.data(), static_cast<uint32_t>(b.size()));
    StoreBE32(b.data() + 4, type);
    return b;
}

TEST(AtomReader, AtomListCallsMatchingRecordsAndSkipsTheRest) {
    const Bytes minf =
        Wrap(FourCC("minf"), {Leaf(FourCC("hdlr"), 30), Leaf(FourCC("junk"), 3),
                              Wrap(FourCC("gmhd"), {Leaf(FourCC("gmin"), 16), Leaf(FourCC("gmin"), 16)}),
                              Leaf(FourCC("stco"), 4), Leaf(FourCC("stco"), 4), Leaf(FourCC("off "), 0)});
    MemoryAtomSource src(minf.data(), minf.size());

    Seen seen;
    const RefConType ref = reinterpret_cast<RefConType>(&seen);
    const AtomListRecord records[] = {
        {FourCC("hdlr"), 1, Record, ref},
        {FourCC("gmhd"), 5, RecordChildren, ref},
        {FourCC("stco"), 1, Record, ref},
        {FourCC("off "), 0, Record, ref},  // inactive record
    };
    AtomReader r(src);
    ASSERT_EQ(GetAtomList(&r, 4, records), kErrNone);
    // The walk ends at the container's end, although 'junk' has no record and the last record is
    // inactive.
    EXPECT_EQ(r.position, minf.size());
    // 'gmin' is first-only (flags 5): the second one is skipped; 'stco' (flags 1) runs twice.
    EXPECT_EQ(seen.calls, (std::vector<std::string>{"hdlr", "gmin", "stco", "stco"}));

    Seen failing;
    failing.failType = FourCC("gmin");
    failing.failOn = kErrInvalidMedia;
    const AtomListRecord failRecords[] = {
        {FourCC("gmhd"), 5, RecordChildren, reinterpret_cast<RefConType>(&failing)},
        {FourCC("stco"), 1, Record, reinterpret_cast<RefConType>(&failing)}};
    AtomReader r2(src);
    // The callback's status comes back unchanged through both nested walks and ends them: the
    // second 'gmin' and both 'stco' atoms are never reported.
    EXPECT_EQ(GetAtomList(&r2, 2, failRecords), kErrInvalidMedia);
    EXPECT_EQ(failing.calls, (std::vector<std::string>{"gmin"}));
}

// The generic media header: 'gmhd' { 'gmin' (24 bytes, stored through MakeRoom), a child of
// the media's type }, read back with nested list walks as a media handler does.
struct GenericHeader {
    // The zero defaults differ from the -1 and -64 that the test writes, so a field that was not
    // read shows up.
    int16_t mode = 0;
    int16_t balance = 0;
    std::string info;
};
VYStatus ReadGmin(AtomReader* r, RefConType refCon) {
    const uint8_t* p = nullptr;
    if (VYStatus err = GetLockedFixedSizeAtom(r, 16, &p)) return err;
    // Refused before anything is stored; the status ends the inner walk, then the outer one, and
    // reaches the test.
    if (p[0] != 0) return kErrBadPublicMovieAtom;  // version
    // Offsets here are 8 lower than in the writing code, because this pointer starts after the
    // header: mode at 4 was written at 12, balance at 12 was written at 20.
    reinterpret_cast<GenericHeader*>(refCon)->mode = LoadBES16(p + 4);
    reinterpret_cast<GenericHeader*>(refCon)->balance = LoadBES16(p + 12);
    return kErrNone;
}
VYStatus ReadInfo(AtomReader* r, RefConType refCon) {
    Handle h = nullptr;
    if (VYStatus err = GetHandleAtom(r, &h)) return err;
    // The text is copied out first, since the handle belongs to this function and is freed on the
    // next line.
    reinterpret_cast<GenericHeader*>(refCon)->info.assign(*h, GetHandleSize(h));
    DisposeHandle(h);
    return kErrNone;
}
VYStatus ReadGmhd(AtomReader* r, RefConType refCon) {
    const AtomListRecord records[] = {{FourCC("gmin"), 5, ReadGmin, refCon},
                                      {FourCC("tmcd"), 1, ReadInfo, refCon}};
    return GetAtomList(r, 2, records);
}

TEST(AtomWriter, GenericMediaHeaderRoundTrip) {
    for (uint8_t version : {0, 1}) {
        SCOPED_TRACE(version);
        HandleOutput out;
        AtomMark minf, gmhd, info;
        ASSERT_EQ(PutAtomSizeID(&out.w, &minf, FourCC("minf")), kErrNone);
        ASSERT_EQ(PutAtomSizeID(&out.w, &gmhd, FourCC("gmhd")), kErrNone);
        Ptr p;
        ASSERT_EQ(MakeRoom(&out.w, 24, &p), kErrNone);
        // Just a few fields are set below, so the rest of the room is cleared first.
        std::memset(p, 0, 24);
        StoreBE32(p, 24);
        StoreBE32(p + 4, FourCC("gmin"));
        p[8] = static_cast<char>(version);
        StoreBE16(p + 12, 0xFFFF);  // transfer mode -1
        StoreBES16(p + 20, -64);    // balance
        // The 24 bytes become part of the output here, after the fields are filled in; MakeRoom
        // alone does not count them.
        ASSERT_EQ(AdvanceAtomWriter(&out.w, 24), kErrNone);
        ASSERT_EQ(PutAtomSizeID(&out.w, &info, FourCC("tmcd")), kErrNone);
        Handle media = HandleOf("timecode-info");
        ASSERT_EQ(PutSizedHandle(&out.w, media), kErrNone);
        DisposeHandle(media);
        ASSERT_EQ(PatchAtomSize(&out.w, info), kErrNone);
        ASSERT_EQ(PatchAtomSize(&out.w, gmhd), kErrNone);
        ASSERT_EQ(PatchAtomSize(&out.w, minf), kErrNone);
        const Bytes b = HandleBytes(out.h);
        // 'gmhd' starts at offset 8, right after the header of minf. Its size is its own header,
        // the 24-byte 'gmin', and a child of 8 + 13 bytes, so PutSizedHandle adds no length in
        // front of the text.
        EXPECT_EQ(LoadBE32(b.data() + 8), 8u + 24 + 8 + 13);  // 'gmhd' size

        MemoryAtomSource src(b.data(), b.size());
        AtomReader r(src);
        GenericHeader got;
        const AtomListRecord records[] = {{FourCC("gmhd"), 5, ReadGmhd, reinterpret_cast<RefConType>(&got)}};
        const VYStatus err = GetAtomList(&r, 1, records);
        if (version != 0) {
            EXPECT_EQ(err, kErrBadPublicMovieAtom);
            continue;
        }
        ASSERT_EQ(err, kErrNone);
        EXPECT_EQ(got.mode, -1);
        EXPECT_EQ(got.balance, -64);
        EXPECT_EQ(got.info, "timecode-info");
        EXPECT_EQ(r.position, b.size());
    }
}

TEST(AtomReader, FullAtomTables) {
    // Version and flags sit at offset 8, the count at 12 and the entries from 16 on. The count is
    // passed apart from the entry bytes, so a case can claim more or fewer entries than are
    // present. Each entry byte holds its own index.
    auto table = [](uint32_t count, size_t entryBytes) {
        Bytes b = Leaf(FourCC("stco"), 8 + entryBytes);
        StoreBE32(b.data() + 8, 0x00000001);
        StoreBE32(b.data() + 12, count);
        for (size_t i = 0; i < entryBytes; ++i)
            b[16 + i] = static_cast<uint8_t>(i);
        return b;
    };
    struct Case {
        const char* what;
        Bytes atom;
        size_t entrySize;
        uint32_t maxCount;
        VYStatus expected;
        uint32_t count;
    };
    // In the two overflow cases the cap is UINT32_MAX, so the size check alone has to refuse them.
    // 0x10000001 * 16 wraps to 16 in 32 bits, exactly the bytes present. In the cap case all 17
    // entries are there, but only 16 are allowed.
    const Case cases[] = {
        {"three 4-byte entries", table(3, 12), 4, 1 << 24, kErrNone, 3},
        {"room to spare is accepted", table(2, 12), 4, 1 << 24, kErrNone, 2},
        {"no entries", table(0, 0), 4, 1 << 24, kErrNone, 0},
        {"one entry too many", table(4, 12), 4, 1 << 24, kErrBadPublicMovieAtom, 0},
        {"count above the cap", table(17, 17 * 8), 8, 16, kErrBadPublicMovieAtom, 0},
        // 0x20000001 * 8 wraps to 8 in 32 bits: a multiplying check would accept it.
        {"count x size overflows 32 bits", table(0x20000001, 8), 8, UINT32_MAX, kErrBadPublicMovieAtom, 0},
        {"count x size overflows 32 bits, 16-byte entries", table(0x10000001, 16), 16, UINT32_MAX,
         kErrBadPublicMovieAtom, 0},
        {"payload shorter than version and count", Leaf(FourCC("stco"), 7), 4, 1 << 24,
         kErrBadPublicMovieAtom, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryAtomSource src(c.atom.data(), c.atom.size());
        AtomReader r(src);
        // The count starts at 99, so the case with no entries passes only if the call writes the
        // 0.
        uint32_t vf = 0, count = 99;
        Handle entries = nullptr;
        const size_t before = LiveHandleCount();
        EXPECT_EQ(GetFullAtomTable(&r, c.entrySize, c.maxCount, &vf, &count, &entries), c.expected);
        if (c.expected != kErrNone) {
            EXPECT_EQ(entries, nullptr);
            // Catches a handle that was allocated and then left behind on an error path.
            EXPECT_EQ(LiveHandleCount(), before);
            EXPECT_EQ(r.position, 0u);
            continue;
        }
        EXPECT_EQ(vf, 1u);
        EXPECT_EQ(count, c.count);
        // The position goes to the atom's end, past spare bytes that belong to no entry.
        EXPECT_EQ(r.position, c.atom.size());
        if (c.count) {
            ASSERT_NE(entries, nullptr);
            // Sized by the count, not the payload: two 4-byte entries in 12 bytes give a handle of
            // 8.
            EXPECT_EQ(GetHandleSize(entries), static_cast<Size>(c.count * c.entrySize));
            // Byte 5 holds 5 only if the handle begins at the first entry, without the version and
            // count.
            EXPECT_EQ(static_cast<uint8_t>((*entries)[5]), 5);
        } else {
            EXPECT_EQ(entries, nullptr);
        }
        DisposeHandle(entries);
    }
}

// Each hostile case runs one reader call on exact-sized bytes; every one must be a clean
// malformed-atom status with the position unchanged and no read outside the bytes.
TEST(AtomReader, HostileInputIsCleanlyRefused) {
    // Builds at least 8 bytes so that both fields can be stored, then cuts to total. The claimed
    // size and the real length are independent: raw(8, type, 6) claims 8 bytes and holds 6.
    auto raw = [](uint32_t size, OSType type, size_t total) {
        Bytes b(std::max<size_t>(total, 8), 0);
        StoreBE32(b.data(), size);
        StoreBE32(b.data() + 4, type);
        b.resize(total);
        return b;
    };
    Bytes childPastParent = Wrap(FourCC("cont"), {Leaf(FourCC("leaf"), 4)});
    StoreBE32(childPastParent.data() + 8, 64);  // the child claims more than its parent holds
    Bytes sized = raw(12, FourCC("stsd"), 12);
    StoreBE32(sized.data() + 8, 0x7FFFFFFF);  // a sized record far past the atom
    Bytes ext = raw(1, FourCC("mdat"), 16);
    StoreBE64(ext.data() + 8, 8);  // 64-bit size below the 16-byte header

    enum Op { kSub, kSkip, kHandle, kList, kFixed, kSizedInside, kHandler };
    struct Case {
        const char* what;
        Bytes bytes;
        Op op;
    };
    const Case cases[] = {
        {"size 4, below the header", raw(4, FourCC("free"), 16), kSub},
        {"size 7", raw(7, FourCC("free"), 16), kSkip},
        {"size 1 without the 64-bit size", raw(1, FourCC("mdat"), 12), kHandle},
        {"size 1 with a 64-bit size of 8", ext, kHandle},
        {"size past the buffer", raw(17, FourCC("free"), 16), kHandle},
        {"size 0xFFFFFFFF", raw(0xFFFFFFFF, FourCC("free"), 16), kSkip},
        {"header cut short", raw(8, FourCC("free"), 8 - 2), kSub},
        {"child past its parent", childPastParent, kList},
        {"fixed-size atom too short", Leaf(FourCC("gmin"), 15), kFixed},
        {"sized record past its atom", sized, kSizedInside},
        {"handler atom too short", Leaf(FourCC("hdlr"), 23), kHandler},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes b = c.bytes;
        MemoryAtomSource src(b.data(), b.size());
        AtomReader r(src);
        Handle h = nullptr;
        uint64_t end = 0;
        VYStatus err = kErrNone;
        Seen seen;
        AtomListRecord rec{FourCC("leaf"), 1, Record, reinterpret_cast<RefConType>(&seen)};
        uint8_t fixed[16];
        HandlerAtomRecord hr;
        switch (c.op) {
            case kSub:
                err = SubLeafAtom(&r, &end);
                break;
            case kSkip:
                err = SkipAtom(&r);
                break;
            case kHandle:
                err = GetHandleAtom(&r, &h);
                break;
            case kList:
                err = GetAtomList(&r, 1, &rec);
                break;
            case kFixed:
                err = GetFixedSizeAtom(&r, fixed, sizeof fixed);
                break;
            case kSizedInside:
                // The atom itself is well formed and can be entered; the bad size lies in the
                // record inside. The failed read must therefore leave the position at 8, just
                // after the header.
                ASSERT_EQ(SubLeafAtom(&r, &end), kErrNone);
                err = GetSizedPublic(&r, &h);
                EXPECT_EQ(r.position, 8u);
                break;
            case kHandler:
                err = GetHandlerAtom(&r, &hr, nullptr);
                break;
        }
        EXPECT_EQ(err, kErrBadPublicMovieAtom);
        EXPECT_EQ(h, nullptr);
        // The sized case has its own position check above, and for the list walk no final position
        // is asserted.
        if (c.op != kSizedInside && c.op != kList) {
            EXPECT_EQ(r.position, 0u);
        }
        // Matters for the list case: the oversized child has a matching record, but must be
        // refused before its procedure runs.
        EXPECT_TRUE(seen.calls.empty());
    }
}

TEST(AtomReader, NestingDepthIsBounded) {
    // Tries the deepest nesting allowed, one level more, and a depth far beyond it.
    for (unsigned depth : {kMaxAtomDepth, kMaxAtomDepth + 1, 5000u}) {
        SCOPED_TRACE(depth);
        Bytes b = Leaf(FourCC("leaf"), 0);
        for (unsigned i = 0; i < depth; ++i)
            b = Wrap(FourCC("cont"), {b});
        MemoryAtomSource src(b.data(), b.size());
        AtomReader r(src);
        VYStatus err = kErrNone;
        unsigned entered = 0;
        OSType type = 0;
        // err is assigned in the condition and before the break, so after the loop it holds the
        // status of the last call. A clean finish is GetAtomID returning the innermost 'leaf'.
        while ((err = GetAtomID(&r, &type)) == kErrNone && type == FourCC("cont")) {
            uint64_t end;
            if ((err = SubLeafAtom(&r, &end)) != kErrNone) break;
            ++entered;
        }
        if (depth <= kMaxAtomDepth) {
            EXPECT_EQ(err, kErrNone);
            EXPECT_EQ(entered, depth);
        } else {
            EXPECT_EQ(err, kErrBadPublicMovieAtom);
            // Exactly kMaxAtomDepth entries succeed, and the next one is refused.
            EXPECT_EQ(entered, kMaxAtomDepth);
        }
    }
}

TEST(AtomReader, EnteredAtomBoundsReadsUntilThePositionLeavesIt) {
    // 'a' holds 4 payload bytes; a read of 8 from its payload must not run into 'b'.
    const Bytes b = [] {
        Bytes x = Leaf(FourCC("aaaa"), 4);
        Bytes y = Leaf(FourCC("bbbb"), 8);
        x.insert(x.end(), y.begin(), y.end());
        return x;
    }();
    MemoryAtomSource src(b.data(), b.size());
    AtomReader r(src);
    uint64_t end = 0;
    ASSERT_EQ(SubLeafAtom(&r, &end), kErrNone);
    uint64_t v64 = 0;
    // The payload spans offsets 8 to 12, and this read would reach 16. The refusal leaves the
    // position at 8, which is why the 4-byte read that follows succeeds and stops exactly at the
    // end.
    EXPECT_EQ(GetAtomBE64(&r, &v64), kErrBadPublicMovieAtom);
    uint32_t v32 = 0;
    EXPECT_EQ(GetAtomBE32(&r, &v32), kErrNone);
    EXPECT_EQ(r.position, end);
    // Once past 'a', its bound no longer applies: the sibling reads normally.
    OSType type;
    ASSERT_EQ(GetAtomID(&r, &type), kErrNone);
    EXPECT_EQ(type, FourCC("bbbb"));
    ASSERT_EQ(SubLeafAtom(&r, &end), kErrNone);
    EXPECT_EQ(GetAtomBE64(&r, &v64), kErrNone);
}

TEST(SampleToChunk, FileAndInternalForms) {
    const SampleToChunkFields in{41, 7, 3, 2};
    for (int16_t format : {kAtomFileForm, kAtomInternalForm}) {
        uint8_t e[16] = {};
        // The internal form holds four 32-bit fields; the file form has three, without the first
        // sample.
        ASSERT_EQ(SampleToChunkEntrySize(format), format == kAtomInternalForm ? 16u : 12u);
        EncodeSampleToChunkEntry(in, format, e);
        SampleToChunkFields out{};
        DecodeSampleToChunkEntry(e, format, &out);
        // The file form has no place for the first sample, so 41 comes back as 0.
        EXPECT_EQ(out.firstSample, format == kAtomInternalForm ? 41u : 0u);
        EXPECT_EQ(out.firstChunk, 7u);
        EXPECT_EQ(out.samplesPerChunk, 3u);
        EXPECT_EQ(out.sampleDescriptionIndex, 2u);
        EXPECT_EQ(LoadBE32(e + SampleToChunkEntrySize(format) - 4), 2u);  // description index last
    }
}

}  // namespace
