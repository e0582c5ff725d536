// libFuzzer target for the atom reader, the atom cursor and the atom-container parser.
//
// Build and run (from the repository root):
//     make fuzz
//     mkdir -p /tmp/atoms-corpus && cp fuzz/corpus/atom_reader/* /tmp/atoms-corpus/
//     build/asan/fuzz/atom_reader_fuzz -max_total_time=60 -max_len=4096 /tmp/atoms-corpus
// (fuzz/corpus/atom_reader/ holds the seeds: valid and broken atoms and containers, made by
// fuzz/make_atoms_corpus.py; copying them keeps the new inputs libFuzzer finds out of the tree.)
// A crash leaves a crash-* file; run the target on that file alone to reproduce it.
//
// Every input is read three ways: walked with the cursor, entering every atom as if it had
// children; read with the reader calls through a list walk whose procedures try each call;
// and taken as a flattened atom container, then queried and changed.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "host/atoms/atom_container.h"
#include "host/atoms/atom_cursor.h"
#include "host/atoms/atoms.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/memory/memory.h"

namespace {

void WalkCursor(const AtomCursor& parent, AtomCursor c) {
    AtomHeader h;
    while (c.Next(&h)) {
        uint32_t word;
        (void)c.ReadPayloadBE32(h, 0, &word);
        (void)c.ReadPayloadBE32(h, h.PayloadSize() > 4 ? h.PayloadSize() - 4 : 0, &word);
        WalkCursor(c, c.Enter(h));
        // Only for 'stsd': entering every atom twice would make deep inputs exponential.
        if (h.type == FourCC("stsd")) WalkCursor(c, c.EnterAt(h, 8));
    }
    (void)parent;
}

VYStatus AnyReaderCall(AtomReader* r, RefConType refCon);

const AtomListRecord kRecords[] = {
    {FourCC("moov"), 1, AnyReaderCall, 0},  {FourCC("trak"), 1, AnyReaderCall, 1},
    {FourCC("mdia"), 1, AnyReaderCall, 2},  {FourCC("minf"), 5, AnyReaderCall, 3},
    {FourCC("stbl"), 1, AnyReaderCall, 4},  {FourCC("hdlr"), 1, AnyReaderCall, 5},
    {FourCC("stsd"), 1, AnyReaderCall, 6},  {FourCC("stco"), 1, AnyReaderCall, 7},
    {FourCC("stsc"), 1, AnyReaderCall, 8},  {FourCC("gmin"), 5, AnyReaderCall, 9},
    {FourCC("code"), 1, AnyReaderCall, 10}, {FourCC("gmhd"), 5, AnyReaderCall, 11},
};
constexpr int32_t kRecordCount = sizeof kRecords / sizeof kRecords[0];

// Each record runs one kind of reader call on its atom; containers walk their children again.
VYStatus AnyReaderCall(AtomReader* r, RefConType refCon) {
    Handle h = nullptr;
    VYStatus err = kErrNone;
    switch (refCon) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
        case 11:
            err = GetAtomList(r, kRecordCount, kRecords);
            break;
        case 5: {
            HandlerAtomRecord rec;
            Handle name = NewHandle(0);
            err = GetHandlerAtom(r, &rec, name);
            DisposeHandle(name);
            break;
        }
        case 6: {
            uint64_t end = 0;
            if ((err = SubLeafAtom(r, &end)) != kErrNone) break;
            uint32_t vf, count;
            if ((err = GetAtomBE32(r, &vf)) != kErrNone || (err = GetAtomBE32(r, &count)) != kErrNone) break;
            for (uint32_t i = 0; i < count && r->position < end; ++i) {
                if ((err = GetSizedPublic(r, &h)) != kErrNone) break;
                DisposeHandle(h);
                h = nullptr;
            }
            break;
        }
        case 7:
        case 8: {
            uint32_t vf, count;
            err = GetFullAtomTable(r, refCon == 8 ? SampleToChunkEntrySize(r->format) : 4, 1 << 24, &vf,
                                   &count, &h);
            if (!err && h && refCon == 8) {
                SampleToChunkFields f;
                for (uint32_t i = 0; i < count; ++i)
                    DecodeSampleToChunkEntry(
                        reinterpret_cast<uint8_t*>(*h) + i * SampleToChunkEntrySize(r->format), r->format,
                        &f);
            }
            break;
        }
        case 9: {
            const uint8_t* p = nullptr;
            if ((err = GetLockedFixedSizeAtom(r, 16, &p)) == kErrNone) (void)LoadBE32(p + 12);
            break;
        }
        case 10: {
            uint64_t end = 0;
            if ((err = SubLeafAtomNoSkip(r, &end)) != kErrNone) break;
            OSType type;
            if ((err = GetAtomID(r, &type)) != kErrNone) break;
            if ((err = GetHandleAtom(r, &h)) != kErrNone) break;
            // A 'code' atom holds a flattened container.
            if (VYValidateAtomContainer(h) == kErrNone) (void)VYCountChildrenOfType(h, 0, 0);
            break;
        }
    }
    DisposeHandle(h);
    return err;
}

void ReadWithReader(const uint8_t* data, size_t size, int16_t format) {
    MemoryAtomSource src(data, size);
    AtomReader r(src);
    r.format = format;
    while (r.position < r.end) {
        const uint64_t before = r.position;
        if (GetAtomList(&r, kRecordCount, kRecords) != kErrNone) {
            if (SkipAtom(&r) != kErrNone) break;
        }
        if (r.position <= before) break;
    }
    AtomReader r2(src);
    Handle h = nullptr;
    if (GetPublicOfSize(&r2, &h, size / 2) == kErrNone) DisposeHandle(h);
    uint64_t v;
    (void)GetAtomBE64(&r2, &v);
    uint8_t fixed[32];
    (void)GetFixedSizeAtom(&r2, fixed, sizeof fixed);
}

void UseContainer(VYAtomContainer c) {
    const int16_t top = VYCountChildrenOfType(c, 0, 0);
    VYAtom child = 0;
    for (int i = 0; i < 64 && VYNextChildAnyType(c, 0, child, &child) == kErrNone && child; ++i) {
        VYAtomType type;
        VYAtomID id;
        if (VYGetAtomTypeAndID(c, child, &type, &id) != kErrNone) break;
        int16_t index;
        (void)VYFindChildByID(c, 0, type, id, &index);
        (void)VYFindChildByIndex(c, child, type, 1, &id);
        uint8_t buf[8];
        int32_t got;
        (void)VYCopyAtomDataToPtr(c, child, true, sizeof buf, buf, &got);
        VYAtomContainer copy = nullptr;
        if (VYCopyAtom(c, child, &copy) == kErrNone) {
            (void)VYInsertChildren(c, child, copy);
            VYDisposeAtomContainer(copy);
        }
    }
    VYAtom a = 0;
    if (VYInsertChild(c, 0, FourCC("fuzz"), 0, top > 0 ? 1 : 0, 4, "abcd", &a) == kErrNone) {
        (void)VYSetAtomData(c, a, 9, "123456789");
        (void)VYRemoveAtom(c, a);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const size_t handlesBefore = LiveHandleCount();
    // An exact-sized copy, so any read past the input is caught.
    uint8_t* copy = new uint8_t[size ? size : 1];
    if (size) std::memcpy(copy, data, size);

    MemoryAtomSource src(copy, size);
    AtomCursor top(src);
    WalkCursor(top, top);
    ReadWithReader(copy, size, kAtomFileForm);
    ReadWithReader(copy, size, kAtomInternalForm);

    // The same bytes as a flattened container: checked, and also used unchecked.
    VYAtomContainer c = nullptr;
    if (VYNewAtomContainerFromBytes(copy, size, &c) == kErrNone) {
        UseContainer(c);
        if (VYValidateAtomContainer(c) != kErrNone) __builtin_trap();  // a change broke the tree
        VYDisposeAtomContainer(c);
    }
    Handle raw = nullptr;
    if (size <= (1u << 16) && PtrToHand(copy, &raw, static_cast<Size>(size)) == kErrNone) {
        UseContainer(raw);
        DisposeHandle(raw);
    }
    delete[] copy;
    if (LiveHandleCount() != handlesBefore) __builtin_trap();  // a reader call leaked a handle
    return 0;
}
