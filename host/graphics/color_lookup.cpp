// Inverse tables, Color2Index, the host's random numbers, the device list and remap tables.
#include "host/graphics/color_lookup.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/graphics/graphics_internal.h"
#include "host/memory/memory.h"

using namespace vistrel::gfx;

namespace {

// Bits per channel, used when the device's preference is unset or outside 3 to 5.
constexpr int16_t kDefaultResolution = 4;

// Inverse tables of shared devices (the main device) are made and read under this lock.
std::mutex gInverseLock;

std::atomic<int32_t> gRandSeed{1};

struct RGB8 {
    int r, g, b;
};

// Comparisons here see the high byte alone, so 0x1200 and 0x12FF count as the same component.
RGB8 Top8(const RGBColor& c) {
    return RGB8{c.red >> 8, c.green >> 8, c.blue >> 8};
}

// The colours of a table that its handle really holds (at most 256).
int UsableEntries(CTabHandle table) {
    if (table == nullptr || *table == nullptr) return 0;
    const Size bytes = GetHandleSize(reinterpret_cast<Handle>(table));
    const Size header = static_cast<Size>(offsetof(ColorTable, ctTable));
    if (bytes < header) return 0;
    const int64_t fit = (bytes - header) / static_cast<Size>(sizeof(ColorSpec));
    // ctSize is the last index, so -1 means an empty table. A ctSize of 255 in a handle with room
    // for 16 entries gives 16.
    return static_cast<int>(
        std::clamp<int64_t>(int64_t{(*table)->ctSize} + 1, 0, std::min<int64_t>(fit, 256)));
}

// Weighted squared distance: a difference of 10 costs 300 in red, 400 in green and 200 in blue.
// Ties keep the lowest index. An empty table would also give 0, so callers check the count first.
int Nearest(const ColorTable& t, int count, RGB8 c) {
    int best = 0;
    int64_t bestDist = INT64_MAX;
    for (int i = 0; i < count; ++i) {
        const RGB8 e = Top8(t.ctTable[i].rgb);
        const int64_t dr = e.r - c.r, dg = e.g - c.g, db = e.b - c.b;
        const int64_t d = dr * dr * 3 + dg * dg * 4 + db * db * 2;
        if (d < bestDist) {
            bestDist = d;
            best = i;
            if (d == 0) break;
        }
    }
    return best;
}

// Exact colour (top 8 bits of each component) to its first index, or -1.
int Exact(const ColorTable& t, int count, RGB8 c) {
    for (int i = 0; i < count; ++i) {
        const RGB8 e = Top8(t.ctTable[i].rgb);
        if (e.r == c.r && e.g == c.g && e.b == c.b) return i;
    }
    return -1;
}

// One byte for each cell: 4 bits per channel give 4096 cells, 5 give 32768.
size_t CellCount(int res) {
    return size_t{1} << (3 * res);
}

// The middle of the range a cell covers. At 4 bits, cell 3 covers 48 to 63 and gives 56.
int CellCentre(int cell, int res) {
    return (cell << (8 - res)) | (1 << (7 - res));
}

// Rebuilds the whole table by a nearest-colour search for each cell's centre. Callers hold
// gInverseLock and have checked that count is above 0 and res is 3 to 5. False means the handle
// could not be resized, and nothing has been written then.
bool FillInverse(ITabHandle it, CTabHandle table, int count, int res) {
    const size_t cells = CellCount(res);
    const Size bytes = static_cast<Size>(offsetof(ITab, iTTable) + cells);
    if (VYSetHandleSize(reinterpret_cast<Handle>(it), bytes) != kErrNone) return false;
    // Dereferenced after the resize, which may move the block.
    ITab& t = **it;
    // DeviceInverse compares this seed with the colour table's to tell whether the cells are out
    // of date.
    t.iTabSeed = (*table)->ctSeed;
    t.iTabRes = static_cast<int16_t>(res);
    const int mask = (1 << res) - 1;
    for (size_t i = 0; i < cells; ++i) {
        // Red is in the high bits, then green, then blue: at 4 bits cell 0x3A7 is red 3, green 10,
        // blue 7. LookupInverse packs cells in the same order, so the two must change together.
        const RGB8 c{CellCentre(static_cast<int>(i >> (2 * res)) & mask, res),
                     CellCentre(static_cast<int>(i >> res) & mask, res),
                     CellCentre(static_cast<int>(i) & mask, res)};
        t.iTTable[i] = static_cast<uint8_t>(Nearest(**table, count, c));
    }
    return true;
}

// Null for devices deeper than 8 bits as well as for incomplete ones; UsableEntries turns that
// null into a count of zero.
CTabHandle DeviceTable(GDHandle device) {
    if (device == nullptr || *device == nullptr || (*device)->gdPMap == nullptr ||
        *(*device)->gdPMap == nullptr)
        return nullptr;
    const PixMap& pm = **(*device)->gdPMap;
    return pm.pixelSize <= 8 ? pm.pmTable : nullptr;
}

// An incomplete device counts as 32 bits deep, so callers take the direct-colour path and need no
// table.
int DeviceDepth(GDHandle device) {
    if (device == nullptr || *device == nullptr || (*device)->gdPMap == nullptr ||
        *(*device)->gdPMap == nullptr)
        return 32;
    return (**(*device)->gdPMap).pixelSize;
}

// The device's inverse table, made at its preferred resolution when missing or out of date. Called with
// gInverseLock held.
ITab* DeviceInverse(GDHandle device) {
    CTabHandle table = DeviceTable(device);
    const int count = UsableEntries(table);
    // A null device ends here too, since its table is null; the dereferences of device below
    // depend on that.
    if (count == 0) return nullptr;
    auto it = reinterpret_cast<ITabHandle>((*device)->gdITable);
    // A handle of size zero is one that was created but not yet filled, so it goes on to be built.
    if (it != nullptr && *it != nullptr && GetHandleSize(reinterpret_cast<Handle>(it)) > 0 &&
        (*it)->iTabSeed == (*table)->ctSeed) {
        return *it;
    }
    if (it == nullptr) {
        it = reinterpret_cast<ITabHandle>(NewHandle(0));
        if (it == nullptr) return nullptr;
        (*device)->gdITable = reinterpret_cast<Handle>(it);
    }
    int res = (*device)->gdResPref;
    if (res < 3 || res > 5) res = kDefaultResolution;
    if (!FillInverse(it, table, count, res)) return nullptr;
    return *it;
}

// The inverse of the unpacking in FillInverse. At 4 bits, the colour (0x38, 0xA4, 0x7F) falls in
// cell 0x3A7. The resolution comes from the table itself, not from the device.
int LookupInverse(const ITab& t, RGB8 c) {
    const int res = t.iTabRes;
    const size_t cell = (static_cast<size_t>(c.r >> (8 - res)) << (2 * res)) |
                        (static_cast<size_t>(c.g >> (8 - res)) << res) |
                        static_cast<size_t>(c.b >> (8 - res));
    return t.iTTable[cell];
}

// Keeps the top 5 bits of each channel, red highest: pure red gives 0x7C00.
uint16_t Pixel555(RGB8 c) {
    return static_cast<uint16_t>(((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3));
}

// --- Remap tables -------------------------------------------------------------------------------------

// Our header: what the table was made for.
struct RemapHeader {
    int32_t kind;  // 0 source table, 1 direct source, 2 noise
    int32_t sourceSeed;
    // A direct destination has no seed and stores its depth here; noise leaves both seeds 0.
    int32_t destinationSeed;
};
static_assert(sizeof(RemapHeader) == kRemapTableHeaderSize, "the remap table header is 12 bytes");

constexpr size_t kNoiseBytes = 4096;
// 2 to the 14th: 5 bits of red, 5 of green and 4 of blue.
constexpr size_t kDirectCells = 16384;

// The destination of a remap table: an indexed table (with its nearest-colour lookup) or a direct depth.
class RemapDestination {
  public:
    // A given table wins; without one the current device decides, so callers must set the device
    // they mean beforehand.
    RemapDestination(CTabHandle dstTable) {
        if (dstTable != nullptr && *dstTable != nullptr) {
            table_ = dstTable;
        } else {
            GDHandle device = GetGDevice();
            depth_ = DeviceDepth(device);
            if (depth_ <= 8) table_ = DeviceTable(device);
        }
        count_ = UsableEntries(table_);
        if (table_ != nullptr) {
            depth_ = 8;
            // One slot for each 15-bit colour, with -1 for not yet searched. Real answers are 0 to
            // 255, which is why the slots are wider than a byte.
            cache_.assign(size_t{1} << 15, -1);
        }
    }

    bool Indexed() const { return table_ != nullptr; }
    // Entry on an indexed destination needs at least one colour, or it would write index 0 from an
    // empty table.
    bool Usable() const { return !Indexed() || count_ > 0; }
    int32_t Seed() const { return table_ != nullptr ? (*table_)->ctSeed : depth_; }
    int Count() const { return count_; }
    const ColorTable& Table() const { return **table_; }

    // The four bytes of an entry for a colour.
    void Entry(RGB8 c, uint8_t out[4]) {
        if (!Indexed()) {
            if (depth_ == 16) {
                // A 16-bit pixel fills the four bytes by being stored twice.
                const uint16_t p = Pixel555(c);
                StoreBE16(out, p);
                StoreBE16(out + 2, p);
            } else {
                out[0] = 0xFF;
                out[1] = static_cast<uint8_t>(c.r);
                out[2] = static_cast<uint8_t>(c.g);
                out[3] = static_cast<uint8_t>(c.b);
            }
            return;
        }
        // A colour the table holds is written as one index four times, so it shows without dither.
        const int exact = Exact(Table(), count_, c);
        if (exact >= 0) {
            std::memset(out, exact, 4);
            return;
        }
        // A 2 x 2 ordered dither around the colour: thresholds 0, 2 / 3, 1.
        static constexpr int kThreshold[4] = {0, 2, 3, 1};
        // The offsets come to -18, 6, 18 and -6, so a channel of 100 is searched as 82, 106, 118
        // and 94. They add up to zero, which keeps the average except where clamping cuts in near
        // 0 or 255.
        for (int j = 0; j < 4; ++j) {
            const int offset = (2 * kThreshold[j] - 3) * 6;
            const RGB8 d{std::clamp(c.r + offset, 0, 255), std::clamp(c.g + offset, 0, 255),
                         std::clamp(c.b + offset, 0, 255)};
            out[j] = static_cast<uint8_t>(NearestCached(d));
        }
    }

  private:
    int NearestCached(RGB8 c) {
        const size_t key = (static_cast<size_t>(c.r >> 3) << 10) | (static_cast<size_t>(c.g >> 3) << 5) |
                           static_cast<size_t>(c.b >> 3);
        // Cells of the cache are keyed by 5 bits per channel and answer for the cell's centre.
        if (cache_[key] < 0) {
            // Searching the cell's centre makes the answer independent of which colour asked
            // first: channel values 104 to 111 are all searched as 108.
            cache_[key] = static_cast<int16_t>(
                Nearest(Table(), count_, RGB8{(c.r & ~7) | 4, (c.g & ~7) | 4, (c.b & ~7) | 4}));
        }
        return cache_[key];
    }

    CTabHandle table_ = nullptr;
    int count_ = 0;
    int depth_ = 32;
    std::vector<int16_t> cache_;
};

void FillNoise(uint8_t* out) {
    // A fixed generator, so that every table holds the same noise.
    uint32_t state = 0x2545F491u;
    for (size_t i = 0; i < kNoiseBytes; ++i) {
        // Unsigned arithmetic wraps at 32 bits, which the generator relies on.
        state = state * 1664525u + 1013904223u;
        // Values run from -24 to 24 and are stored as signed bytes, so -1 becomes 0xFF.
        out[i] = static_cast<uint8_t>(static_cast<int8_t>(static_cast<int>((state >> 16) % 49) - 24));
    }
}

}  // namespace

// --- Inverse tables -----------------------------------------------------------------------------------

void MakeITable(CTabHandle cTable, ITabHandle iTable, int16_t res) {
    // Held to the end, so that Color2Index cannot read a table while it is being refilled.
    std::lock_guard<std::mutex> guard(gInverseLock);
    GDHandle device = GetGDevice();
    // Zero asks for the device's preferred resolution, or the default if that is zero too. The
    // range check below applies to the result, wherever it came from.
    if (res == 0) {
        res = device != nullptr && *device != nullptr ? (*device)->gdResPref : kDefaultResolution;
        if (res == 0) res = kDefaultResolution;
    }
    if (res < 3 || res > 5) return SetError(kErrParam);
    if (cTable == nullptr) cTable = DeviceTable(device);
    const int count = UsableEntries(cTable);
    if (count == 0) return SetError(kErrParam);
    // Without a table of the caller's own, the device's table is built, and its handle is created
    // on first use. In this case alone the resolution also becomes the device's preference.
    if (iTable == nullptr) {
        if (device == nullptr || *device == nullptr) return SetError(kErrParam);
        if ((*device)->gdITable == nullptr) {
            (*device)->gdITable = NewHandle(0);
            if ((*device)->gdITable == nullptr) return SetError(kErrMemFull);
        }
        iTable = reinterpret_cast<ITabHandle>((*device)->gdITable);
        (*device)->gdResPref = res;
    }
    if (!FillInverse(iTable, cTable, count, res)) return SetError(kErrMemFull);
    SetError(kErrNone);
}

// Search procedures are asked first, then direct depths pack the colour, and indexed depths try an
// exact match before the inverse table.
int32_t Color2Index(const RGBColor* asked) {
    if (asked == nullptr) return 0;
    GDHandle device = GetGDevice();
    RGBColor searched = *asked;
    int32_t found = 0;
    // Runs before gInverseLock is taken, because a procedure that calls back into these functions
    // would otherwise wait on a lock its own thread holds.
    if (VYDeviceSearch(device, &searched, &found)) return found;
    // A procedure may change the colour and still decline; the changed colour is used from here
    // on, and the caller's stays as it was.
    const RGBColor* color = &searched;
    const RGB8 c = Top8(*color);
    const int depth = DeviceDepth(device);
    if (depth == 32) return (c.r << 16) | (c.g << 8) | c.b;
    if (depth == 16) {
        return ((color->red >> 11) << 10) | ((color->green >> 11) << 5) | (color->blue >> 11);
    }
    std::lock_guard<std::mutex> guard(gInverseLock);
    const ITab* t = DeviceInverse(device);
    // No usable colour table gives index 0.
    if (t == nullptr) return 0;
    // An exact colour of the table wins over the cell's choice.
    CTabHandle table = DeviceTable(device);
    const int exact = Exact(**table, UsableEntries(table), c);
    return exact >= 0 ? exact : LookupInverse(*t, c);
}

void Index2Color(int32_t index, RGBColor* color) {
    if (color == nullptr) return;
    GDHandle device = GetGDevice();
    const int depth = DeviceDepth(device);
    // Repeats the byte in both halves, so 0xFF becomes 0xFFFF and 0xAB becomes 0xABAB.
    auto widen = [](uint32_t v8) { return static_cast<uint16_t>(v8 * 0x101); };
    if (depth == 32) {
        *color = RGBColor{widen((index >> 16) & 0xFF), widen((index >> 8) & 0xFF), widen(index & 0xFF)};
        return;
    }
    if (depth == 16) {
        // Fills the low 3 bits from the top ones, so 31 becomes 255 and 16 becomes 132; a plain
        // shift would leave white at 248.
        auto expand = [&](uint32_t q) { return widen((q << 3) | (q >> 2)); };
        *color = RGBColor{expand((index >> 10) & 31), expand((index >> 5) & 31), expand(index & 31)};
        return;
    }
    CTabHandle table = DeviceTable(device);
    // Indexes outside the table give black. A missing table has no entries, so it ends here too.
    if (index < 0 || index >= UsableEntries(table)) {
        *color = RGBColor{0, 0, 0};
        return;
    }
    *color = (*table)->ctTable[index].rgb;
}

// --- Random numbers -----------------------------------------------------------------------------------

int16_t Random() {
    int32_t seed = gRandSeed.load(std::memory_order_relaxed);
    int32_t next;
    // A failed exchange reloads seed, and the step is worked out again from it. Threads drawing at
    // once therefore each advance the sequence instead of repeating a step.
    do {
        // The product needs 64 bits before the remainder is taken. Seed 1 leads to 16807, which is
        // also the value returned.
        next = static_cast<int32_t>((static_cast<int64_t>(seed) * 16807) % 0x7FFFFFFF);
        if (next == 0) next = 1;  // 0 would stay 0 for ever
    } while (!gRandSeed.compare_exchange_weak(seed, next, std::memory_order_relaxed));
    const uint16_t low = static_cast<uint16_t>(next);
    // The low 16 bits are the result, with -32768 turned into 0, so the range is -32767 to 32767.
    return low == 0x8000 ? 0 : static_cast<int16_t>(low);
}

void LMSetRandSeed(int32_t seed) {
    gRandSeed.store(seed, std::memory_order_relaxed);
}

void SetPWGlobalsRandomSeed(int32_t seed) {
    LMSetRandSeed(seed);
}

int32_t LMGetRandSeed() {
    return gRandSeed.load(std::memory_order_relaxed);
}

// --- Devices ------------------------------------------------------------------------------------------

GDHandle LMGetDeviceList() {
    // The list starts at the main device, and GetNextDevice walks on from there.
    return GetMainDevice();
}

GDHandle GetDeviceList() {
    return LMGetDeviceList();
}

GDHandle GetNextDevice(GDHandle device) {
    if (device == nullptr || *device == nullptr) return nullptr;
    return reinterpret_cast<GDHandle>((*device)->gdNextGD);
}

GDHandle LMGetTheGDevice() {
    return GetGDevice();
}

void SetDeviceAttribute(GDHandle device, int16_t attribute, Boolean value) {
    if (device == nullptr || *device == nullptr || attribute < 0 || attribute > 31) return;
    // Unsigned, so that attribute 31 can use the top bit.
    const uint32_t bit = uint32_t{1} << attribute;
    uint32_t flags = static_cast<uint32_t>((*device)->gdFlags);
    flags = value ? (flags | bit) : (flags & ~bit);
    (*device)->gdFlags = static_cast<int32_t>(flags);
}

Boolean TestDeviceAttribute(GDHandle device, int16_t attribute) {
    if (device == nullptr || *device == nullptr || attribute < 0 || attribute > 31) return false;
    return (static_cast<uint32_t>((*device)->gdFlags) >> attribute) & 1;
}

namespace {
// The search procedures of each device that has some, the last added last. Any thread may draw.
std::mutex gSearchLock;
// Callers must hold gSearchLock for as long as they use the reference. Devices are matched by
// handle value.
std::vector<std::pair<GDHandle, std::vector<ColorSearchProcPtr>>>& SearchProcs() {
    static std::vector<std::pair<GDHandle, std::vector<ColorSearchProcPtr>>> procs;
    return procs;
}
}  // namespace

void AddSearch(ColorSearchProcPtr proc) {
    GDHandle device = GetGDevice();
    if (proc == nullptr || device == nullptr || *device == nullptr) return SetError(kErrParam);
    std::lock_guard<std::mutex> hold(gSearchLock);
    auto& all = SearchProcs();
    auto it = std::find_if(all.begin(), all.end(), [&](const auto& e) { return e.first == device; });
    if (it == all.end()) {
        all.push_back({device, {}});
        // push_back may have moved the storage, so the old iterator cannot be kept.
        it = all.end() - 1;
    }
    // Duplicates are kept: a procedure added twice needs two DelSearch calls to go.
    it->second.push_back(proc);
    SetError(kErrNone);
}

void DelSearch(ColorSearchProcPtr proc) {
    GDHandle device = GetGDevice();
    if (device == nullptr || *device == nullptr) return SetError(kErrParam);
    std::lock_guard<std::mutex> hold(gSearchLock);
    auto& all = SearchProcs();
    auto it = std::find_if(all.begin(), all.end(), [&](const auto& e) { return e.first == device; });
    if (it != all.end()) {
        auto& list = it->second;
        auto last = std::find(list.rbegin(), list.rend(), proc);
        // Takes out the latest addition of this procedure alone. A reverse iterator's base is one
        // element further on, hence the step with next. A procedure that is not in the list is no
        // error.
        if (last != list.rend()) list.erase(std::next(last).base());
        // Devices without procedures keep no entry.
        if (list.empty()) all.erase(it);
    }
    SetError(kErrNone);
}

// Because entries are matched by handle value, any left behind would apply to a later device that
// got the same handle.
void VYForgetDeviceSearch(GDHandle device) {
    std::lock_guard<std::mutex> hold(gSearchLock);
    auto& all = SearchProcs();
    all.erase(std::remove_if(all.begin(), all.end(), [&](const auto& e) { return e.first == device; }), all.end());
}

bool VYDeviceSearch(GDHandle device, RGBColor* color, int32_t* position) {
    if (device == nullptr || color == nullptr) return false;
    // Copied first: a procedure may add or take away procedures.
    std::vector<ColorSearchProcPtr> procs;
    {
        // The lock ends with this block, before any procedure runs; one that called AddSearch or
        // DelSearch would otherwise block on it.
        std::lock_guard<std::mutex> hold(gSearchLock);
        for (const auto& e : SearchProcs())
            if (e.first == device) procs = e.second;
    }
    // The latest added is asked first, and the first to accept ends the search. All get the same
    // colour pointer, so a change made by one that declines is seen by the next.
    for (auto it = procs.rbegin(); it != procs.rend(); ++it) {
        int32_t value = 0;
        if ((*it)(color, &value)) {
            if (position != nullptr) *position = value;
            return true;
        }
    }
    return false;
}

// --- Remap tables -------------------------------------------------------------------------------------

VYStatus UpdateRemapTable(CTabHandle srcTable, CTabHandle dstTable, RemapTableHandle* table, int32_t flags,
                       VYStatus* status) {
    // Status ends as -1 when pixels need translating and 0 when source indexes can be used as they
    // are. Noise leaves it 0.
    if (status != nullptr) *status = 0;
    if (table == nullptr) return kErrParam;
    RemapHeader header{};
    std::vector<uint8_t> entries;
    VYStatus needsRemap = 0;
    // Noise ignores both tables, so they may be null or empty here.
    if (flags & kRemapTableNoise) {
        header.kind = 2;
        entries.resize(kNoiseBytes);
        FillNoise(entries.data());
    } else {
        RemapDestination dst(dstTable);
        if (!dst.Usable()) return kErrParam;
        header.destinationSeed = dst.Seed();
        const int srcCount = UsableEntries(srcTable);
        if (srcTable != nullptr && *srcTable != nullptr) {
            header.kind = 0;
            header.sourceSeed = (*srcTable)->ctSeed;
            // Always 256 entries, whatever the source holds, so an 8-bit pixel beyond its colours
            // finds zeros.
            entries.assign(256 * 4, 0);
            for (int k = 0; k < srcCount; ++k) {
                const RGB8 c = Top8((*srcTable)->ctTable[k].rgb);
                dst.Entry(c, &entries[4 * static_cast<size_t>(k)]);
                // An index can stay as it is only if the destination's first match for the colour
                // is that same index. A colour at 3 in both tables but also at 0 in the
                // destination still counts as needing a remap.
                if (dst.Indexed() && (k >= dst.Count() || Exact(dst.Table(), dst.Count(), c) != k))
                    needsRemap = -1;
            }
        } else {
            header.kind = 1;
            entries.resize(kDirectCells * 4);
            for (size_t key = 0; key < kDirectCells; ++key) {
                // The key is 5 bits red, 5 green and 4 blue. The added 4 and 8 move each channel
                // to its cell's middle: key 0x3FFF gives (252, 252, 248).
                const RGB8 c{static_cast<int>(((key >> 9) & 31) << 3) | 4,
                             static_cast<int>(((key >> 4) & 31) << 3) | 4,
                             static_cast<int>((key & 15) << 4) | 8};
                dst.Entry(c, &entries[4 * key]);
            }
            if (dst.Indexed()) needsRemap = -1;
        }
    }
    const Size bytes = static_cast<Size>(kRemapTableHeaderSize + entries.size());
    // A null handle asks for a new table; otherwise the caller's is resized and refilled in place.
    // The entries are complete by now, so the kErrParam returns above leave the old table
    // untouched.
    const bool fresh = *table == nullptr;
    Handle h = fresh ? NewHandle(bytes) : *table;
    if (h == nullptr) return kErrMemFull;
    if (!fresh && VYSetHandleSize(h, bytes) != kErrNone) return kErrMemFull;
    std::memcpy(*h, &header, sizeof header);
    std::memcpy(*h + kRemapTableHeaderSize, entries.data(), entries.size());
    *table = h;
    if (status != nullptr) *status = needsRemap;
    return kErrNone;
}

// An 8-bit destination is described by its colour table alone. Others go through a device kept in
// *device, which is created on the first call and reused later, and which stays with the caller to
// dispose of.
VYStatus UpdateRemapTableForDestination(CTabHandle srcTable, const PixMap& dst, GDHandle* device,
                                     RemapTableHandle* table, VYStatus* status) {
    if (dst.pixelSize == 8) {
        CTabHandle dstTable = dst.pmTable;
        CTabHandle standard = nullptr;
        // standard is set only when the table was fetched here, so the pixel map's own table is
        // not disposed of below.
        if (dstTable == nullptr || *dstTable == nullptr) dstTable = standard = GetCTable(8);
        const VYStatus err = UpdateRemapTable(srcTable, dstTable, table, 0, status);
        if (standard != nullptr) DisposeCTable(standard);
        return err;
    }
    if (*device == nullptr) {
        *device = NewGDevice(0, 0);
        if (*device == nullptr) return MemErrorOr(kErrMemFull);
    }
    PixMap& pm = **(**device)->gdPMap;
    pm.pixelSize = dst.pixelSize;
    pm.pixelFormat = dst.pixelSize == 16 ? k16BE555PixelFormat : k32ARGBPixelFormat;
    pm.pixelType = 16;
    pm.cmpCount = 3;
    pm.cmpSize = dst.pixelSize == 16 ? 5 : 8;
    // The pixel map was edited directly, so the change has to be announced before the device is
    // used.
    GDeviceChanged(*device);
    GDHandle saved = GetGDevice();
    // With no destination table, RemapDestination reads the current device, so this one is made
    // current for the call. The status is held in err so that the saved device comes back on
    // failure too.
    SetGDevice(*device);
    const VYStatus err = UpdateRemapTable(srcTable, nullptr, table, 0, status);
    SetGDevice(saved);
    return err;
}

VYStatus LockRemapTable(RemapTableHandle table, Boolean lock) {
    if (table == nullptr || !IsValidHandle(table)) return kErrParam;
    // While locked, the block stays put, so pointers into its entries remain usable.
    if (lock) {
        HLock(table);
    } else {
        HUnlock(table);
    }
    return MemError();
}

void DisposeRemapTable(RemapTableHandle table) {
    // Header and entries share one block, so a single dispose frees the table.
    DisposeHandle(table);
}
