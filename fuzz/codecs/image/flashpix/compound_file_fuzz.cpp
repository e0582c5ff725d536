// libFuzzer target of the compound-file reader: the input is a compound file, opened twice, through the
// decompressor's spooler in memory and through its data-loading procedure with a caller's buffer that holds
// the header and 7 bytes more (every sector then comes through the procedure). Each time every storage is
// opened and walked, and every stream is read in pieces, sought back and read again (at most 256 KB a stream,
// since a chain round a loop reads for as long as the stream's size says).
//
// Build and run (from the repository root):
//     make fuzz
//     cp -r tests/data/flashpix /tmp/compound_file
//     build/asan/fuzz/compound_file_fuzz -max_total_time=60 /tmp/compound_file
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_set>
#include <vector>

#include "codecs/image/flashpix/compound_file.h"

namespace {

constexpr UInt32 kMaxStreamBytes = 256 * 1024;
constexpr int kMaxDepth = 16;
// Storages opened in one walk: a damaged directory whose storages share their children would otherwise
// make the walk grow with the power of its depth.
constexpr int kMaxStorages = 512;
int gStoragesOpened = 0;
// And bytes read in one walk, for the same reason.
constexpr UInt64 kMaxWalkBytes = 4u << 20;
UInt64 gBytesRead = 0;

void ReadStream(TMS_OLEStream* s) {
    UInt32 length = 0;
    if (s->GetLengthInBytes(&length) != 0 || gBytesRead >= kMaxWalkBytes) return;
    std::vector<uint8_t> buffer(4096);
    const UInt32 limit = length < kMaxStreamBytes ? length : kMaxStreamBytes;
    UInt32 done = 0;
    for (UInt32 piece : {100u, 4096u, 1u}) {
        while (done < limit) {
            UInt32 n = limit - done < piece ? limit - done : piece, read = 0;
            if (s->Read(buffer.data(), n, &read) != 0 || read == 0) break;
            done += read;
            gBytesRead += read;
            if (piece == 1 && done > 64) break;
        }
        s->Seek(done / 2, 0, nullptr);
        done /= 2;
    }
    UInt32 read = 0;
    s->Seek(0, 1, nullptr);
    s->Read(buffer.data(), 0, &read);
    s->Seek(static_cast<SInt64>(length), 0, nullptr);
    s->Read(buffer.data(), 1, &read);
}

void Walk(TMS_OLEStorage* storage, int depth) {
    TMS_OLEHeader* header = storage->GetHeader();
    std::vector<_FPXDirEntry> children;
    try {
        std::vector<UInt32> pending{storage->GetEntry().child};
        std::unordered_set<UInt32> seen;
        while (!pending.empty() && children.size() < 256) {
            const UInt32 sid = pending.back();
            pending.pop_back();
            if (sid == kVYCFNoStream || !seen.insert(sid).second) continue;
            _FPXDirEntry e;
            header->GetDirEntry(e, sid);
            children.push_back(e);
            pending.push_back(e.rightSibling);
            pending.push_back(e.leftSibling);
        }
    } catch (const TMSRaised&) {
    }
    STATSTG stat;
    storage->Stat(&stat, 0);
    for (const _FPXDirEntry& e : children) {
        TMS_OLEStream* s = nullptr;
        if (storage->OpenStream(e.name, nullptr, 16, 0, &s) == 0) {
            std::unique_ptr<TMS_OLEStream> held(s);
            ReadStream(s);
        }
        if (depth >= kMaxDepth || gStoragesOpened >= kMaxStorages) continue;
        TMS_OLEStorage* sub = nullptr;
        if (storage->OpenStorage(e.name, nullptr, storage->GetMode(), nullptr, 0, &sub) == 0) {
            std::unique_ptr<TMS_OLEStorage> held(sub);
            ++gStoragesOpened;
            Walk(sub, depth + 1);
        }
    }
    storage->ResetHeader();
}

void OpenAndWalk(TBasicSpooler* spooler) {
    gStoragesOpened = 0;
    gBytesRead = 0;
    TMS_OLEStorage* root = nullptr;
    if (OpenRootOLEStorageBySpooler(&spooler, &root) != 0) return;
    std::unique_ptr<TMS_OLEStorage> held(root);
    Walk(root, 0);
}

// The data-loading procedure over the input: (&p, 0) puts the stream where p points, (null, d) moves it,
// (&p, n) makes n bytes available at *p, zeros past the input's end (with -39 there).
struct Loader {
    std::vector<uint8_t> padded;  // the input and a sector of zeros
    size_t size = 0;
    int64_t position = 0;
    uint8_t zeros[1 << 16] = {};
};

VYStatus LoaderProc(Ptr* dataP, int32_t bytes, RefConType refCon) {
    Loader* l = reinterpret_cast<Loader*>(refCon);
    if (!dataP) {
        l->position += bytes;
        return 0;
    }
    if (bytes == 0) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(*dataP);
        const uint8_t* base = l->padded.data();
        l->position = p >= base && p < base + l->padded.size() ? p - base : static_cast<int64_t>(l->size);
        return 0;
    }
    if (bytes < 0 || static_cast<size_t>(bytes) > sizeof l->zeros) return -50;
    if (l->position < 0 || l->position + bytes > static_cast<int64_t>(l->padded.size())) {
        *dataP = reinterpret_cast<Ptr>(l->zeros);
        return -39;
    }
    *dataP = reinterpret_cast<Ptr>(l->padded.data() + l->position);
    return l->position + bytes >= static_cast<int64_t>(l->size) ? -39 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 24)) return 0;
    std::vector<uint8_t> copy(data, data + size);
    OpenAndWalk(new TImdcSpooler(reinterpret_cast<Ptr>(copy.data()), static_cast<UInt32>(size), 10240,
                                 ICMDataProcRecord{nullptr, 0}));
    if (size < 512 + 7) return 0;
    auto loader = std::make_unique<Loader>();
    loader->size = size;
    loader->padded.assign(data, data + size);
    loader->padded.resize(size + 512, 0);
    // The caller's buffer holds the header and 7 bytes of the first sector.
    OpenAndWalk(new TImdcSpooler(reinterpret_cast<Ptr>(loader->padded.data()), 512 + 7, 10240,
                                 ICMDataProcRecord{LoaderProc, reinterpret_cast<RefConType>(loader.get())}));
    return 0;
}
