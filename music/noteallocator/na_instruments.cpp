/*
 * Builds, searches and frees instrument lists. A list is a handle with a header and fixed-size
 * records; its header owns a string list of names, which records refer to by 1-based number, and
 * possibly a container of texts. The general and generic lists are kept in the process storage and
 * each device's list in the device, so later calls reuse them. NAAppendInstrument grows the
 * generic and device lists, while the general one is converted from resources. Tone filling and
 * number mapping load the general list first and then scan its records.
 */
#include "music/noteallocator/na_instruments.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/music_glue.h"
#include "host/memory/memory.h"
#include "music/noteallocator/na_registry.h"

namespace music {

namespace {

constexpr int kStringSynthName = 1, kStringUnknown = 28, kStringGroup = 29, kStringUnnamed = 30;
constexpr size_t kResourceListHead = 12, kResourceEntrySize = 16;

// Zero fields in the description match anything, so this is the first component of type 'nota'.
Component NoteAllocatorComponent() {
    const ComponentDescription d{FourCC("nota"), 0, 0, 0, 0};
    return FindNextComponent(nullptr, &d);
}

// A short string of `text` cut to 31 characters, a space and the decimal `number`.
void MakeName(uint8_t out[256], const uint8_t* text, int32_t number) {
    // "abc" with 3 gives "abc 3", length 5. The suffix needs at most 13 bytes (a space, 11
    // characters for the lowest number, the terminator), so the result stays far below 256.
    const uint8_t length = std::min<uint8_t>(text[0], 31);
    std::memcpy(out + 1, text + 1, length);
    char suffix[16];
    const int n = std::snprintf(suffix, sizeof suffix, " %d", number);
    std::memcpy(out + 1 + length, suffix, static_cast<size_t>(n));
    out[0] = static_cast<uint8_t>(length + n);
}

bool IsKitRange(int32_t n) {
    return n >= 16384 && n <= 16512;
}

// Appends a string to a string list ('STR#' layout); false when it cannot grow.
bool AppendString(Handle names, const uint8_t* s, int32_t* number) {
    // The new string goes at the old end of the block, so the handle must end exactly where its
    // last string does. No slack may be left in it.
    const Size size = GetHandleSize(names);
    const int count = LoadBE16(reinterpret_cast<uint8_t*>(*names));
    if (count >= 0x7FFF) return false;
    if (VYSetHandleSize(names, size + 1 + s[0]) != kErrNone) return false;
    // The handle is dereferenced again because growing may have moved the block. The count is
    // raised last, so a failed append leaves the list as it was.
    std::memcpy(*names + size, s, s[0] + 1u);
    StoreBE16(reinterpret_cast<uint8_t*>(*names), static_cast<uint16_t>(count + 1));
    *number = count + 1;
    return true;
}

}  // namespace

// The strings have no index, so the walk steps from length byte to length byte, and the cost grows
// with the number. In 00 02 02 'a' 'b' 01 'c', string 2 is found by moving from offset 2 to 5. On
// failure the output is an empty string.
bool NAListString(Handle names, int32_t nameNumber, uint8_t out[256]) {
    out[0] = 0;
    if (!names || !*names || nameNumber < 1) return false;
    const auto* p = reinterpret_cast<const uint8_t*>(*names);
    const size_t size = static_cast<size_t>(GetHandleSize(names));
    if (size < 2 || nameNumber > LoadBE16(p)) return false;
    size_t pos = 2;
    for (int32_t i = 1;; ++i) {
        if (pos >= size) return false;
        const uint8_t length = p[pos];
        // Refuses a string that claims more bytes than remain. The test before it ensures pos <
        // size, so the subtraction cannot wrap.
        if (length > size - pos - 1) return false;
        if (i == nameNumber) {
            std::memcpy(out, p + pos, length + 1u);
            return true;
        }
        pos += 1u + length;
    }
}

void NADisposeInstrumentList(Handle* list) {
    if (!list || !*list) return;
    // The names and texts go first, since their handles are stored in the block that is freed
    // last.
    if (InstrumentInfoListHeader* h = ListHeader(*list)) {
        if (h->names) DisposeHandle(h->names);
        if (h->info) VYDisposeAtomContainer(h->info);
    }
    DisposeHandle(*list);
    *list = nullptr;
}

// A null *list starts a new list. On failure a list started by this call is freed and *list is
// null again, while a list passed in keeps its earlier entries and stays the caller's to dispose.
VYStatus NAAppendInstrument(Handle* list, const uint8_t* name, int32_t number, int32_t flags) {
    bool created = false;
    if (!*list) {
        // The cleared block means count 0 and no names or texts, which the steps below rely on. It
        // already has room for one record.
        Handle h = NewHandleClear(static_cast<Size>(kNAListEntries + sizeof(InstrumentInfoRecord)));
        if (!h) return MemErrorOr(kErrMemFull);
        *list = h;
        created = true;
    }
    InstrumentInfoListHeader* header = ListHeader(*list);
    if (!header->names) {
        Handle names = NewHandleClear(2);
        if (!names) {
            if (created) NADisposeInstrumentList(list);
            return MemErrorOr(kErrMemFull);
        }
        // The header is fetched again here, as the allocation may have moved the list's block.
        ListHeader(*list)->names = names;
    }
    header = ListHeader(*list);
    const int32_t count = header->count;
    const Size needed =
        static_cast<Size>(kNAListEntries + sizeof(InstrumentInfoRecord) * (static_cast<size_t>(count) + 1));
    if (GetHandleSize(*list) < needed && VYSetHandleSize(*list, needed) != kErrNone) {
        if (created) NADisposeInstrumentList(list);
        return MemErrorOr(kErrMemFull);
    }
    int32_t nameNumber = 0;
    // The name goes in before the record and the count is raised last, so a failure here leaves no
    // record without a name.
    if (!AppendString(ListHeader(*list)->names, name, &nameNumber)) {
        if (created) NADisposeInstrumentList(list);
        return MemErrorOr(kErrMemFull);
    }
    ListEntries(*list)[count] = InstrumentInfoRecord{number, flags, nameNumber, 0};
    ListHeader(*list)->count = count + 1;
    return kErrNone;
}

// Makes 16 groups of a header and 8 numbered placeholders, 144 entries; group 2 holds numbers 9 to
// 16. The caller owns the result, which is null if a string or any append fails, never a partial
// list.
Handle NABuildGenericList(const NAProcessStorage& ps) {
    uint8_t group[256], unnamed[256];
    if (!NAGetString(ps, kStringGroup, group) || !NAGetString(ps, kStringUnnamed, unnamed)) return nullptr;
    Handle list = nullptr;
    uint8_t name[256];
    for (int32_t g = 1; g <= 16; ++g) {
        MakeName(name, group, g);
        if (NAAppendInstrument(&list, name, 0, 0) != kErrNone) {
            NADisposeInstrumentList(&list);
            return nullptr;
        }
        for (int32_t n = 8 * (g - 1) + 1; n <= 8 * g; ++n) {
            MakeName(name, unnamed, n);
            if (NAAppendInstrument(&list, name, n, 0) != kErrNone) {
                NADisposeInstrumentList(&list);
                return nullptr;
            }
        }
    }
    return list;
}

// Each list is built only while its slot is null. A failed general load returns its error and
// stores nothing, so the next call tries again. A failed generic list is not reported: kErrNone
// promises the general list only.
VYStatus NALoadGeneralList(NAProcessStorage& ps) {
    if (!ps.gmList) {
        Component self = NoteAllocatorComponent();
        Handle names = nullptr, texts = nullptr, raw = nullptr;
        VYStatus err = GetComponentResource(self, FourCC("STR#"), kNAInstrumentResourceID, &names);
        if (err == kErrNone)
            err = GetComponentResource(self, FourCC("itxt"), kNAInstrumentResourceID, &texts);
        if (err == kErrNone) err = GetComponentResource(self, FourCC("iLst"), kNAInstrumentResourceID, &raw);
        Handle list = nullptr;
        if (err == kErrNone) {
            // The list as it claims, no further than its bytes reach.
            const size_t size = static_cast<size_t>(GetHandleSize(raw));
            const auto* p = reinterpret_cast<const uint8_t*>(*raw);
            uint32_t count = size >= kResourceListHead ? LoadBE32(p) : 0;
            // Only whole records count: 65 bytes leave 53 after the head, so at most 3 entries are
            // read whatever the resource claims.
            const size_t fits =
                size >= kResourceListHead ? (size - kResourceListHead) / kResourceEntrySize : 0;
            if (count > fits) count = static_cast<uint32_t>(fits);
            list = NewHandleClear(static_cast<Size>(kNAListEntries + sizeof(InstrumentInfoRecord) * count));
            if (!list)
                err = MemErrorOr(kErrMemFull);
            else {
                InstrumentInfoRecord* e = ListEntries(list);
                for (uint32_t i = 0; i < count; ++i) {
                    const uint8_t* r = p + kResourceListHead + kResourceEntrySize * i;
                    e[i] = InstrumentInfoRecord{LoadBES32(r), LoadBES32(r + 4), LoadBES32(r + 8),
                                                LoadBES32(r + 12)};
                }
                ListHeader(list)->count = static_cast<int32_t>(count);
            }
        }
        if (raw) DisposeHandle(raw);
        if (err != kErrNone) {
            // The list does not own the names and texts yet, so the handles are freed one by one.
            if (names) DisposeHandle(names);
            if (texts) DisposeHandle(texts);
            if (list) DisposeHandle(list);
            return err;
        }
        // Texts that are not a well-formed container give no texts.
        if (VYValidateAtomContainer(texts) != kErrNone) {
            DisposeHandle(texts);
            texts = nullptr;
        }
        // The blocks are locked because the finished list is no longer resized and is read through
        // plain pointers.
        HLockHi(names);
        if (texts) HLockHi(texts);
        ListHeader(list)->names = names;
        ListHeader(list)->info = texts;
        HLockHi(list);
        // Stored only once complete, so a non-null gmList has its names and its count.
        ps.gmList = list;
    }
    if (!ps.undefinedList) ps.undefinedList = NABuildGenericList(ps);
    return kErrNone;
}

// The device keeps the list and later calls return the same handle. Null means the device has no
// instance or nothing could be built; as null is not taken for a cached list, a later call tries
// again.
Handle NADeviceInstrumentList(NAProcessStorage& ps, MusicDevice& device) {
    if (device.instrumentList) return device.instrumentList;
    if (!device.instance) return nullptr;
    SInt32 count = 0;
    UInt32 size = 4;
    uint8_t group[256], unnamed[256];
    const VYStatus err = MusicGetProperty(device.instance, kNAPropertyInstrumentCount, 0, 0, &count, &size);
    const bool strings = NAGetString(ps, kStringGroup, group) && NAGetString(ps, kStringUnnamed, unnamed);
    // A device that gives no usable count gets the generic list instead.
    if (err != kErrNone || count <= 0 || count > kNAMaxDeviceInstruments || !strings) {
        device.instrumentList = NABuildGenericList(ps);
        return device.instrumentList;
    }
    struct Pair {
        int32_t index, number;
    };
    std::vector<Pair> pairs;
    bool sorted = true;
    try {
        // Reserving everything up front means the pushes below do not allocate. If it fails, the
        // instruments are listed in the device's own order.
        pairs.reserve(static_cast<size_t>(count));
    } catch (const std::bad_alloc&) {
        sorted = false;
    }
    auto numberAt = [&](int32_t i, int32_t* number) {
        UInt32 four = 4;
        SInt32 n = 0;
        if (MusicGetProperty(device.instance, kNAPropertyInstrumentNumber, 0, static_cast<UInt32>(i), &n,
                             &four) != kErrNone)
            return false;
        *number = n;
        return true;
    };
    if (sorted) {
        for (int32_t i = 0; i < count; ++i) {
            int32_t n = 0;
            if (!numberAt(i, &n)) break;
            pairs.push_back({i, n});
        }
        auto isKit = [](int32_t n) { return n >= 16385 && n <= 16513; };
        // Kits go last. The others are ordered by program within 128 and then by bank, so
        // variations follow their base sound: 1, 2 and 129 become 1, 129, 2. This also keeps each
        // group of eight together, which the headers added below depend on.
        std::sort(pairs.begin(), pairs.end(), [&](const Pair& a, const Pair& b) {
            const bool ka = isKit(a.number), kb = isKit(b.number);
            if (ka != kb) return kb;
            if (a.number != b.number) {
                const int32_t pa = (a.number - 1) % 128, pb = (b.number - 1) % 128;
                if (pa != pb) return pa < pb;
                if (!ka) {
                    const int32_t ba = (a.number - 1) / 128, bb = (b.number - 1) / 128;
                    if (ba != bb) return ba < bb;
                }
                return a.number < b.number;
            }
            // Of two instruments with the same number, the one with the higher index comes first.
            return a.index > b.index;
        });
    }
    Handle list = nullptr;
    int32_t counter = 0, previous = -1;
    auto add = [&](int32_t index, int32_t number) {
        const bool kit = IsKitRange(number);
        // Banks share their groups: 1 and 129 both give group 0, and 25 gives 3. Kits get 255,
        // which no other number can give.
        const int32_t g = kit ? 255 : ((number - 1) / 8) % 16;
        uint8_t name[256];
        // A header is added whenever the group changes. Headers are numbered as they appear, so a
        // device with only groups 0 and 3 shows 1 and 2. In unsorted order a group can get more
        // than one header.
        if (g != previous) {
            previous = g;
            MakeName(name, group, ++counter);
            if (NAAppendInstrument(&list, name, 0, kit ? kNAInstrumentDrumFlag : 0) != kErrNone) return false;
        }
        SInt32 reference = 0;
        UInt32 four = 4, nameSize = 0;
        bool named = false;
        char chars[32] = {};
        auto read = [&](UInt32 element, UInt32 size) {
            UInt32 got = size;
            if (MusicGetProperty(device.instance, kNAPropertyInstrumentName, 0, element, chars, &got) != kErrNone)
                return false;
            // The size the device reports back is capped at the size asked for, which keeps the
            // copy inside the 32-byte buffer.
            got = std::min(got, size);
            name[0] = static_cast<uint8_t>(got);
            std::memcpy(name + 1, chars, got);
            return true;
        };
        if (MusicGetProperty(device.instance, kNAPropertyInstrumentNameRef, 0, static_cast<UInt32>(index), &reference,
                             &four) == kErrNone) {
            // The first call passes no buffer and only asks for the name's size; the second reads
            // at most 31 characters.
            if (MusicGetProperty(device.instance, kNAPropertyInstrumentName, 0, static_cast<UInt32>(reference), nullptr,
                                 &nameSize) == kErrNone)
                named = read(static_cast<UInt32>(reference), std::min<UInt32>(nameSize, 31));
            else
                // A device that names instruments by index and gives no size without a buffer (the host's
                // synthesizer unit): the name read into 31 bytes.
                named = read(static_cast<UInt32>(index), 31);
        }
        if (!named) std::memcpy(name, unnamed, unnamed[0] + 1u);
        return NAAppendInstrument(&list, name, number, kit ? kNAInstrumentDrumFlag : 0) == kErrNone;
    };
    // Either loop stops at the first failure, and the entries added so far are kept as the list.
    if (sorted) {
        for (const Pair& pr : pairs)
            if (!add(pr.index, pr.number)) break;
    } else {
        for (int32_t i = 0; i < count; ++i) {
            int32_t n = 0;
            if (!numberAt(i, &n) || !add(i, n)) break;
        }
    }
    if (list) {
        HLockHi(list);
        if (ListHeader(list)->names) HLockHi(ListHeader(list)->names);
    }
    device.instrumentList = list;
    return list;
}

// Compares length and bytes exactly, so case matters, and the first match wins. Headers are
// skipped because their number 0 is also the answer for "not found". The general list is not
// loaded here: before NALoadGeneralList has run, the result is 0.
int32_t NAGeneralNumberNamed(const NAProcessStorage& ps, const uint8_t* name) {
    InstrumentInfoListHeader* h = ListHeader(ps.gmList);
    if (!h) return 0;
    const InstrumentInfoRecord* e = ListEntries(ps.gmList);
    uint8_t entryName[256];
    for (int32_t i = 0; i < h->count; ++i) {
        if (e[i].number == 0 || !NAListString(h->names, e[i].nameNumber, entryName)) continue;
        if (entryName[0] == name[0] && std::memcmp(entryName + 1, name + 1, name[0]) == 0) return e[i].number;
    }
    return 0;
}

// The tone is filled in stages, so after an error it is partly written: the numbers are set as
// passed, and the instrument name is empty.
VYStatus NAStuffTone(NAProcessStorage& ps, SInt32 n, ToneDescription* out) {
    if (!out) return kErrParam;
    uint8_t* tone = out->bytes;
    // Clearing all 32 bytes leaves zeros after a shorter name instead of remains of the old one.
    std::memset(tone + kTDInstrumentName, 0, 32);
    std::memset(tone + kTDSynthesizerName, 0, 32);
    uint8_t s[256];
    if (NAGetString(ps, kStringSynthName, s)) {
        tone[kTDSynthesizerName] = std::min<uint8_t>(s[0], 31);
        std::memcpy(tone + kTDSynthesizerName + 1, s + 1, tone[kTDSynthesizerName]);
    }
    SetToneInstrumentNumber(tone, n);
    SetToneGMNumber(tone, n);
    StoreBE32(tone + kTDSynthesizerType, 0);
    if (VYStatus err = NALoadGeneralList(ps)) return err;
    if (!ps.gmList) return kErrMemFull;
    if (n < 1 || n > kNALastInstrument) return kErrMusicBadInstrument;
    // Numbers 1 to 128 keep type 0; from 129 up the tone asks for type 'ss  '.
    if (n > 128) StoreBE32(tone + kTDSynthesizerType, FourCC("ss  "));
    const InstrumentInfoListHeader* h = ListHeader(ps.gmList);
    const InstrumentInfoRecord* e = ListEntries(ps.gmList);
    bool named = false;
    for (int32_t i = 0; i < h->count && !named; ++i)
        if (e[i].number == n) {
            // An entry whose name cannot be read takes the unnamed string; a number with no entry
            // at all takes the unknown string below.
            named = NAListString(h->names, e[i].nameNumber, s) || NAGetString(ps, kStringUnnamed, s);
            break;
        }
    if (!named) NAGetString(ps, kStringUnknown, s);
    tone[kTDInstrumentName] = std::min<uint8_t>(s[0], 31);
    std::memcpy(tone + kTDInstrumentName + 1, s + 1, tone[kTDInstrumentName]);
    return kErrNone;
}

// Maps a number to one the general list has. A listed number is returned unchanged, as is one out
// of range or any number when the list cannot be loaded.
int32_t NAStandardNumber(NAProcessStorage& ps, int32_t n) {
    if (NALoadGeneralList(ps) != kErrNone || !ps.gmList || n < 1 || n > kNALastInstrument) return n;
    const InstrumentInfoListHeader* h = ListHeader(ps.gmList);
    const InstrumentInfoRecord* e = ListEntries(ps.gmList);
    for (int32_t i = 0; i < h->count; ++i)
        if (e[i].number == n) return n;
    // Drops the bank and keeps the program: 300 gives 299 % 128 + 1 = 44.
    if (n >= 129 && n <= 16383) return ((n - 1) % 128) + 1;
    if (n < kNAFirstDrumKit || n > kNALastInstrument) return n;
    // A kit number without an entry of its own falls back to the first kit.
    return kNAFirstDrumKit;
}

}  // namespace music
