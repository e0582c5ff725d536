// The spoolers: the graphics importer's over a counting importer double (blocks, round-robin replacement,
// the data offset, short and failed reads), and the decompressor's in memory and over a data-loading double
// that records its calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "codecs/image/flashpix/fpx_foundations.h"
#include "codecs/image/flashpix/fpx_spoolers.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/graphicsimport_glue.h"

namespace {

// The data a counting importer double serves: `bytes` at `offset` in its data, which it says is `size`
// bytes long (it may hold fewer: reads past what it holds give what there is and -39).
struct ImporterData {
    std::vector<uint8_t> bytes;
    UInt32 offset = 0;
    UInt32 size = 0;
    VYStatus offsetStatus = kErrNone;
    VYStatus failNextRead = kErrNone;
    std::vector<UInt32> reads;  // the data offset of every read
};
ImporterData* gImporter = nullptr;

template <class T>
T Arg(const ComponentParameters* p, size_t i) {
    return FromComponentSlot<T>(p->params[i]);
}

VYStatus ImporterDispatch(ComponentParameters* p, void*) {
    ImporterData* d = gImporter;
    switch (p->what) {
        case kGraphicsImportGetDataOffsetAndSizeSelect:
            *Arg<UInt32*>(p, 0) = d->offset;
            *Arg<UInt32*>(p, 1) = d->size;
            return d->offsetStatus;
        case kGraphicsImportReadDataSelect: {
            const UInt32 at = Arg<UInt32>(p, 1), n = Arg<UInt32>(p, 2);
            d->reads.push_back(at);
            if (VYStatus err = d->failNextRead) {
                d->failNextRead = kErrNone;
                return err;
            }
            auto* to = static_cast<uint8_t*>(Arg<void*>(p, 0));
            if (at >= d->bytes.size()) return kErrEOF;
            const size_t there = std::min<size_t>(n, d->bytes.size() - at);
            std::memcpy(to, d->bytes.data() + at, there);
            return there < n ? kErrEOF : kErrNone;
        }
        default:
            return p->what < 0 ? kErrNone : kErrBadComponentSelector;
    }
}

// A file of `sectors` sectors after its header, each byte telling its sector (header bytes 0xEE).
std::vector<uint8_t> Sectored(int sectors, uint8_t seed = 0) {
    std::vector<uint8_t> b(512, 0xEE);
    for (int s = 0; s < sectors; ++s)
        for (int i = 0; i < 512; ++i) b.push_back(static_cast<uint8_t>(s * 7 + i + seed));
    return b;
}

struct Importer {
    ImporterData data;
    Component component = nullptr;
    ComponentInstance instance = nullptr;
    Importer() {
        gImporter = &data;
        ComponentRegistration r{};
        r.description = {FourCC("grip"), FourCC("fpxT"), FourCC("test"), 0, 0};
        r.entry = ImporterDispatch;
        r.version = 1;
        component = RegisterComponentWithEntry(r);
        instance = OpenComponent(component);
    }
    ~Importer() {
        CloseComponent(instance);
        UnregisterComponent(component);
        gImporter = nullptr;
    }
    // The spooler read the importer's data at this offset how many times.
    int ReadsAt(UInt32 at) const { return static_cast<int>(std::count(data.reads.begin(), data.reads.end(), at)); }
};

UInt32 SectorAt(UInt32 sector) { return 512 + sector * 512; }

TEST(GripSpooler, FifteenBlocksReplacedRoundRobin) {
    Importer im;
    im.data.bytes = Sectored(20);
    im.data.size = static_cast<UInt32>(im.data.bytes.size());
    TGripSpooler* sp = nullptr;
    ASSERT_EQ(FPXCreateChecked(&sp, 7680u, im.instance), kErrNone);
    std::unique_ptr<TGripSpooler> held(sp);
    unsigned char* header = nullptr;
    ASSERT_EQ(sp->ReadHeader(&header, 512), kErrNone);
    EXPECT_EQ(header[0], 0xEE);
    delete[] header;
    ASSERT_EQ(sp->SetBlocks(9), kErrNone);
    EXPECT_EQ(sp->GetNumBlocks(), 15);
    for (UInt32 s = 0; s < 16; ++s) {
        unsigned char* p = nullptr;
        ASSERT_EQ(sp->ReadSECT(&p, s), kErrNone);
        EXPECT_EQ(p[0], static_cast<uint8_t>(s * 7)) << "sector " << s;
    }
    unsigned char* p = nullptr;
    ASSERT_EQ(sp->ReadSECT(&p, 15), kErrNone);  // still held
    EXPECT_EQ(im.ReadsAt(SectorAt(15)), 1);
    ASSERT_EQ(sp->ReadSECT(&p, 0), kErrNone);  // its block went to the sixteenth sector
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(im.ReadsAt(SectorAt(0)), 2);
}

TEST(GripSpooler, DataOffsetAddedToEveryRead) {
    Importer im;
    std::vector<uint8_t> file = Sectored(3, 1);
    im.data.bytes.assign(100, 0x11);
    im.data.bytes.insert(im.data.bytes.end(), file.begin(), file.end());
    im.data.offset = 100;
    im.data.size = static_cast<UInt32>(file.size());
    TGripSpooler* sp = nullptr;
    ASSERT_EQ(FPXCreateChecked(&sp, 7680u, im.instance), kErrNone);
    std::unique_ptr<TGripSpooler> held(sp);
    unsigned char* header = nullptr;
    ASSERT_EQ(sp->ReadHeader(&header, 512), kErrNone);
    EXPECT_EQ(header[0], 0xEE);
    delete[] header;
    ASSERT_EQ(sp->SetBlocks(9), kErrNone);
    unsigned char* p = nullptr;
    ASSERT_EQ(sp->ReadSECT(&p, 2), kErrNone);
    EXPECT_EQ(0, std::memcmp(p, file.data() + SectorAt(2), 512));
    EXPECT_EQ(im.ReadsAt(100 + SectorAt(2)), 1);
    // The limit is the data's size from the offset: a sector starting past it is refused.
    EXPECT_EQ(sp->ReadSECT(&p, 4), kVYFPXErrNoData);
}

TEST(GripSpooler, ShortReadAtTheEndIsCachedAndServed) {
    Importer im;
    im.data.bytes = Sectored(2);
    im.data.bytes.resize(512 + 512 + 188);  // sector 1 holds 188 bytes
    im.data.size = 512 + 1024;              // though the importer says 512 more
    TGripSpooler* sp = nullptr;
    ASSERT_EQ(FPXCreateChecked(&sp, 7680u, im.instance), kErrNone);
    std::unique_ptr<TGripSpooler> held(sp);
    unsigned char* header = nullptr;
    ASSERT_EQ(sp->ReadHeader(&header, 512), kErrNone);
    delete[] header;
    ASSERT_EQ(sp->SetBlocks(9), kErrNone);
    unsigned char* p = nullptr;
    ASSERT_EQ(sp->ReadSECT(&p, 1), kErrNone);
    EXPECT_EQ(0, std::memcmp(p, im.data.bytes.data() + 1024, 188));
    EXPECT_EQ(p[188], 0) << "the bytes never delivered are zeros";
    ASSERT_EQ(sp->ReadSECT(&p, 1), kErrNone);
    EXPECT_EQ(im.ReadsAt(1024), 1) << "served from its block";
}

TEST(GripSpooler, FailedReadLeavesNothingToFind) {
    Importer im;
    im.data.bytes = Sectored(4);
    im.data.size = static_cast<UInt32>(im.data.bytes.size());
    TGripSpooler* sp = nullptr;
    ASSERT_EQ(FPXCreateChecked(&sp, 7680u, im.instance), kErrNone);
    std::unique_ptr<TGripSpooler> held(sp);
    unsigned char* header = nullptr;
    ASSERT_EQ(sp->ReadHeader(&header, 512), kErrNone);
    delete[] header;
    ASSERT_EQ(sp->SetBlocks(9), kErrNone);
    unsigned char* p = nullptr;
    im.data.failNextRead = kErrIO;
    EXPECT_EQ(sp->ReadSECT(&p, 3), kErrIO);
    EXPECT_EQ(p, nullptr);
    ASSERT_EQ(sp->ReadSECT(&p, 3), kErrNone);
    EXPECT_EQ(p[0], 21);
    EXPECT_EQ(im.ReadsAt(SectorAt(3)), 2);
}

TEST(GripSpooler, ConstructorAndHeaderRefusals) {
    TGripSpooler* sp = nullptr;
    EXPECT_EQ(FPXCreateChecked(&sp, 7680u, static_cast<ComponentInstance>(nullptr)), kErrParam);
    EXPECT_EQ(sp, nullptr);
    Importer im;
    im.data.bytes = Sectored(1);
    im.data.size = 300;
    im.data.offsetStatus = kErrIO;
    EXPECT_EQ(FPXCreateChecked(&sp, 7680u, im.instance), kErrIO);
    im.data.offsetStatus = kErrNone;
    ASSERT_EQ(FPXCreateChecked(&sp, 7680u, im.instance), kErrNone);
    std::unique_ptr<TGripSpooler> held(sp);
    unsigned char* header = nullptr;
    EXPECT_EQ(sp->ReadHeader(&header, 512), kVYFPXErrNoData) << "a header the data cannot hold";
    EXPECT_EQ(header, nullptr);
}

// Both spoolers serve 512-byte sectors only.
TEST(Spoolers, SectorShiftOtherThanNineServesNothing) {
    Importer im;
    im.data.bytes = Sectored(16);
    im.data.size = static_cast<UInt32>(im.data.bytes.size());
    TGripSpooler* grip = nullptr;
    ASSERT_EQ(FPXCreateChecked(&grip, 7680u, im.instance), kErrNone);
    std::unique_ptr<TGripSpooler> heldGrip(grip);
    std::vector<uint8_t> memory = Sectored(16);
    TImdcSpooler imdc(reinterpret_cast<Ptr>(memory.data()), static_cast<UInt32>(memory.size()), 10240,
                      ICMDataProcRecord{nullptr, 0});
    for (TBasicSpooler* sp : {static_cast<TBasicSpooler*>(grip), static_cast<TBasicSpooler*>(&imdc)}) {
        unsigned char* header = nullptr;
        ASSERT_EQ(sp->ReadHeader(&header, 512), kErrNone);
        delete[] header;
        EXPECT_EQ(sp->SetBlocks(12), kVYFPXErrMissing);
        for (UInt32 s : {0u, 1u, 7u}) {
            unsigned char* p = nullptr;
            EXPECT_EQ(sp->ReadSECT(&p, s), kVYFPXErrNoData);
            EXPECT_EQ(p, nullptr);
        }
    }
}

TEST(ImdcSpooler, MemoryModePointsIntoTheBuffer) {
    std::vector<uint8_t> memory = Sectored(3);
    memory.resize(memory.size() - 100);  // the last sector is cut short
    TImdcSpooler sp(reinterpret_cast<Ptr>(memory.data()), static_cast<UInt32>(memory.size()), 10240,
                    ICMDataProcRecord{nullptr, 0});
    unsigned char* header = nullptr;
    ASSERT_EQ(sp.ReadHeader(&header, 512), kErrNone);
    delete[] header;
    ASSERT_EQ(sp.SetBlocks(9), kErrNone);
    unsigned char* p = nullptr;
    ASSERT_EQ(sp.ReadSECT(&p, 0), kErrNone);
    EXPECT_EQ(p, memory.data() + 512) << "sector 0 follows the header, not copied";
    ASSERT_EQ(sp.ReadSECT(&p, 1), kErrNone);
    EXPECT_EQ(p, memory.data() + 1024);
    // A sector the data ends inside: its delivered bytes, then zeros, in memory of the spooler's own.
    ASSERT_EQ(sp.ReadSECT(&p, 2), kErrNone);
    EXPECT_TRUE(p < memory.data() || p >= memory.data() + memory.size());
    EXPECT_EQ(0, std::memcmp(p, memory.data() + 1536, 412));
    EXPECT_EQ(p[412], 0);
    // A sector starting exactly at the data's end is still served (all zeros); one past it is not.
    TImdcSpooler whole(reinterpret_cast<Ptr>(memory.data()), 1536, 10240, ICMDataProcRecord{nullptr, 0});
    ASSERT_EQ(whole.ReadHeader(&header, 512), kErrNone);
    delete[] header;
    ASSERT_EQ(whole.SetBlocks(9), kErrNone);
    ASSERT_EQ(whole.ReadSECT(&p, 2), kErrNone);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(whole.ReadSECT(&p, 3), kVYFPXErrNoData);
    EXPECT_EQ(whole.ReadSECT(&p, 0xFFFFFFFEu), kVYFPXErrNoData);
    // A header the data cannot hold.
    TImdcSpooler tiny(reinterpret_cast<Ptr>(memory.data()), 511, 10240, ICMDataProcRecord{nullptr, 0});
    EXPECT_EQ(tiny.ReadHeader(&header, 512), kVYFPXErrNoData);
}

// A data-loading procedure over a whole file: (&p, 0) puts its stream where p points, (null, d) moves it by
// d bytes, (&p, n) makes n bytes available at *p (-39 when
// they reach the end of the data). Every call is recorded.
struct Loader {
    std::vector<uint8_t> file;
    size_t position = 0;
    struct Call {
        bool withPointer;
        int32_t bytes;
        RefConType refCon;
    };
    std::vector<Call> calls;
};

VYStatus LoaderProc(Ptr* dataP, int32_t bytesNeeded, RefConType refCon) {
    Loader* l = reinterpret_cast<Loader*>(refCon);
    l->calls.push_back({dataP != nullptr, bytesNeeded, refCon});
    if (!dataP) {
        l->position = static_cast<size_t>(static_cast<int64_t>(l->position) + bytesNeeded);
        return kErrNone;
    }
    if (bytesNeeded == 0) {
        l->position = static_cast<size_t>(reinterpret_cast<uint8_t*>(*dataP) - l->file.data());
        return kErrNone;
    }
    *dataP = reinterpret_cast<Ptr>(l->file.data() + l->position);
    return l->position + static_cast<size_t>(bytesNeeded) >= l->file.size() ? kErrEOF : kErrNone;
}

TEST(ImdcSpooler, ProcedureModeLoadsThroughTheProcedure) {
    Loader l;
    l.file = Sectored(12);
    const RefConType ref = reinterpret_cast<RefConType>(&l);
    // The caller's buffer holds the header and two sectors.
    TImdcSpooler sp(reinterpret_cast<Ptr>(l.file.data()), 512 + 1024, 10240, ICMDataProcRecord{LoaderProc, ref});
    unsigned char* header = nullptr;
    ASSERT_EQ(sp.ReadHeader(&header, 512), kErrNone);
    delete[] header;
    ASSERT_EQ(sp.SetBlocks(9), kErrNone);
    unsigned char* p = nullptr;
    ASSERT_EQ(sp.ReadSECT(&p, 1), kErrNone);  // in the window: no call
    EXPECT_EQ(p, l.file.data() + SectorAt(1));
    EXPECT_TRUE(l.calls.empty());
    ASSERT_EQ(sp.ReadSECT(&p, 5), kErrNone);  // a load: position, move, fetch
    ASSERT_EQ(l.calls.size(), 3u);
    EXPECT_TRUE(l.calls[0].withPointer);
    EXPECT_EQ(l.calls[0].bytes, 0);
    EXPECT_FALSE(l.calls[1].withPointer);
    EXPECT_EQ(l.calls[1].bytes, 4 * 512) << "from the current sector, 1, to 5";
    EXPECT_TRUE(l.calls[2].withPointer);
    EXPECT_EQ(l.calls[2].bytes, 512);
    for (const Loader::Call& c : l.calls) EXPECT_EQ(c.refCon, ref);
    EXPECT_EQ(0, std::memcmp(p, l.file.data() + SectorAt(5), 512));
    ASSERT_EQ(sp.ReadSECT(&p, 5), kErrNone);  // the current sector again: no call
    EXPECT_EQ(l.calls.size(), 3u);
    // Sector 1 was copied into a block when it was served; it comes from there.
    ASSERT_EQ(sp.ReadSECT(&p, 1), kErrNone);
    EXPECT_EQ(l.calls.size(), 3u);
    EXPECT_EQ(0, std::memcmp(p, l.file.data() + SectorAt(1), 512));
    // With the switch off, a load asks for the whole load size (the data size in whole sectors) and copies
    // nothing into the blocks.
    gSpoolerCacheData = 0;
    ASSERT_EQ(sp.ReadSECT(&p, 8), kErrNone);
    gSpoolerCacheData = 1;
    ASSERT_EQ(l.calls.size(), 6u);
    EXPECT_EQ(l.calls[4].bytes, 3 * 512) << "sector 5 to 8";
    EXPECT_EQ(l.calls[5].bytes, 1536);
    EXPECT_EQ(0, std::memcmp(p, l.file.data() + SectorAt(8), 512));
    ASSERT_EQ(sp.ReadSECT(&p, 10), kErrNone);  // inside the three-sector window
    EXPECT_EQ(l.calls.size(), 6u);
    EXPECT_EQ(0, std::memcmp(p, l.file.data() + SectorAt(10), 512));
    // -39 from the fetch (the data's last sector) counts as success.
    ASSERT_EQ(sp.ReadSECT(&p, 11), kErrNone);
    EXPECT_EQ(0, std::memcmp(p, l.file.data() + SectorAt(11), 512));
}

TEST(ImdcSpooler, ResetPointsAtNewData) {
    std::vector<uint8_t> first = Sectored(2, 0), second = Sectored(2, 100);
    TImdcSpooler sp(reinterpret_cast<Ptr>(first.data()), static_cast<UInt32>(first.size()), 10240,
                    ICMDataProcRecord{nullptr, 0});
    unsigned char* header = nullptr;
    ASSERT_EQ(sp.ReadHeader(&header, 512), kErrNone);
    delete[] header;
    ASSERT_EQ(sp.SetBlocks(9), kErrNone);
    unsigned char* p = nullptr;
    ASSERT_EQ(sp.ReadSECT(&p, 1), kErrNone);
    EXPECT_EQ(p, first.data() + 1024);
    sp.Reset(reinterpret_cast<Ptr>(second.data()), static_cast<UInt32>(second.size()), ICMDataProcRecord{nullptr, 0});
    ASSERT_EQ(sp.ReadSECT(&p, 1), kErrNone);
    EXPECT_EQ(p, second.data() + 1024);
    sp.Reset(nullptr, 0, ICMDataProcRecord{nullptr, 0});
    EXPECT_EQ(sp.ReadSECT(&p, 0), kVYFPXErrNoData);
}

}  // namespace
