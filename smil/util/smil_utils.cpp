/*
 * Stateless helpers for text, growable arrays, digits, colours and lists of movie tracks. New
 * strings and identifier arrays are pointer blocks the caller releases, while handle arrays and
 * track lists are handles that grow in place. The functions build on one another: ParseInteger and
 * HexValue rest on ParseDigit, ParseColorStr turns a colour name into its hash text and sends that
 * through ParseHash, and TransformTrackList starts from the box GetTrackListBox finds. The list
 * lookups report a miss with -1 or null.
 */
#include "smil/util/smil_utils.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "host/core/status.h"
#include "host/memory/memory.h"

namespace smil {

// ---- Strings ----

char* MallocStrNCopy(const char* bytes, SInt32 length) {
    // A negative length counts as 0 and gives an empty but allocated string, so null means only
    // that the allocation failed.
    if (length < 0) length = 0;
    char* p = NewPtr(static_cast<Size>(length) + 1);
    if (!p) return nullptr;
    if (length) std::memcpy(p, bytes, static_cast<size_t>(length));
    p[length] = 0;
    return p;
}

char* MallocStrCopy(const char* text) {
    return MallocStrNCopy(text, static_cast<SInt32>(std::strlen(text)));
}

char* MallocStrCat(const char* first, const char* second) {
    const size_t a = std::strlen(first), b = std::strlen(second);
    char* p = NewPtr(static_cast<Size>(a + b + 1));
    if (!p) return nullptr;
    std::memcpy(p, first, a);
    // Copies one byte more than the length, so the second text's own zero ends the joined one.
    std::memcpy(p + a, second, b + 1);
    return p;
}

void LowerNCase(char* text, SInt32 count) {
    for (SInt32 i = 0; i < count && text[i]; ++i)
        if (text[i] >= 'A' && text[i] <= 'Z') text[i] = static_cast<char>(text[i] + ('a' - 'A'));
}

SInt32 LowerCase(char* text) {
    const auto n = static_cast<SInt32>(std::strlen(text));
    LowerNCase(text, n);
    return n;
}

// Only `length` bytes are compared, so the text needs no terminator, but list order matters: "in"
// with length 2 finds "indefinite" if that stands before "in".
SInt32 FindUnterminatedStringInArray(const char* text, SInt32 length, const char* const* list) {
    if (!list) return -1;
    for (SInt32 i = 0; list[i]; ++i)
        if (std::strncmp(list[i], text, static_cast<size_t>(std::max<SInt32>(length, 0))) == 0) return i;
    return -1;
}

SInt32 FindUnterminatedStringInPackedStringArray(const char* text, SInt32 length, const char* packed) {
    if (!packed) return -1;
    for (SInt32 i = 0; *packed; ++i) {
        if (std::strncmp(packed, text, static_cast<size_t>(std::max<SInt32>(length, 0))) == 0) return i;
        // Steps over the entry and its zero; a further zero there is the empty string that ends
        // the list.
        packed += std::strlen(packed) + 1;
    }
    return -1;
}

SInt32 ScanForwardUntilFound(const char* text, const char* set) {
    return static_cast<SInt32>(std::strcspn(text, set));
}

SInt32 ScanBackwardsUntilFound(const char* text, SInt32 start, const char* set) {
    if (start < 0) return start;
    // The zero byte is ruled out first because strchr would find the set's own terminator and
    // report a match.
    for (SInt32 i = start; i >= 0; --i)
        if (text[i] && std::strchr(set, text[i])) return i;
    return -1;
}

// ---- Arrays ----

VYStatus AddToArray(void** array, const void* entry, SInt32* count, SInt32 entrySize) {
    const auto size = static_cast<size_t>(entrySize);
    const auto old = static_cast<size_t>(*array ? *count : 0);
    // The old block must hold *count entries and the closing zero, since both are copied. With two
    // 12-byte entries the new block is 3 * 12 + 4 = 40 bytes, and the new entry goes in at byte
    // 24, over the copied zero.
    Ptr block = NewPtrClear(static_cast<Size>((old + 1) * size + sizeof(UInt32)));
    if (!block) return kErrMemFull;
    if (*array) std::memcpy(block, *array, old * size + sizeof(UInt32));
    std::memcpy(block + old * size, entry, size);
    std::memset(block + (old + 1) * size, 0, sizeof(UInt32));
    // Released only after the copies, so the new entry may itself lie in the old block.
    DisposePtr(static_cast<Ptr>(*array));
    *array = block;
    *count = static_cast<SInt32>(old + 1);
    return kErrNone;
}

namespace {

UInt32 IdentifierAt(const void* array, SInt32 index, SInt32 entrySize) {
    UInt32 id;
    // Copied out with memcpy, so an entry need not be aligned for a 32-bit read.
    std::memcpy(&id, static_cast<const char*>(array) + static_cast<size_t>(index) * static_cast<size_t>(entrySize),
                sizeof id);
    return id;
}

}  // namespace

SInt32 GetArraySize(const void* array, SInt32 entrySize) {
    if (!array) return 0;
    SInt32 n = 0;
    while (IdentifierAt(array, n, entrySize) != 0) ++n;
    return n;
}

SInt32 GetArrayElementIndex(const void* array, UInt32 identifier, SInt32 entrySize) {
    if (!array) return -1;
    for (SInt32 i = 0;; ++i) {
        const UInt32 id = IdentifierAt(array, i, entrySize);
        // The closing zero is tested before the match, so looking for identifier 0 gives -1 and
        // not the terminator's index.
        if (id == 0) return -1;
        if (id == identifier) return i;
    }
}

VYStatus AddToHandleArray(Handle* handle, Size size, const void* data) {
    if (!*handle) {
        *handle = NewHandle(0);
        if (!*handle) return MemErrorOr(kErrMemFull);
    }
    // If this append fails after the handle was created above, the caller is left holding an empty
    // handle.
    return PtrAndHand(data, *handle, size);
}

SInt8 HLockGetState(Handle handle) {
    // Read before HLock changes it, so that the caller can restore the earlier state with
    // HSetState.
    const SInt8 state = HGetState(handle);
    HLock(handle);
    return state;
}

// ---- Numbers ----

Boolean IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

Boolean ParseDigit(char c, UInt32* value, UInt32 base) {
    if (c >= '0' && c <= '9') {
        *value = static_cast<UInt32>(c - '0');
        return true;
    }
    // Letters are digits only above base 10: in base 16 "F" gives 15, while "G" would be 16 and
    // fails the test below. On failure *value is left as it was.
    if (base <= 10) return false;
    UInt32 v;
    if (c >= 'A' && c <= 'Z') v = static_cast<UInt32>(c - 'A') + 10;
    else if (c >= 'a' && c <= 'z') v = static_cast<UInt32>(c - 'a') + 10;
    else return false;
    if (v >= base) return false;
    *value = v;
    return true;
}

UInt32 ParseInteger(const char* text, SInt32 length, UInt32 base) {
    UInt32 result = 0;
    for (SInt32 i = 0; i < length; ++i) {
        UInt32 d;
        if (!ParseDigit(text[i], &d, base)) break;
        // In base 16, "1F" gives 1 * 16 + 15 = 31. A result past 32 bits wraps without notice.
        result = result * base + d;
    }
    return result;
}

float ParseFloat(const char* text, SInt32 length) {
    double whole = 0, scale = 1;
    bool fraction = false;
    for (SInt32 i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == '.') {
            fraction = true;
            continue;
        }
        if (c < '0' || c > '9') break;
        if (fraction) {
            // Each fraction digit weighs a tenth of the one before it: "2.75" adds 7 * 0.1 and 5 *
            // 0.01 to 2.
            scale /= 10;
            whole += (c - '0') * scale;
        } else {
            whole = whole * 10 + (c - '0');
        }
    }
    // Held to what a float holds: a run of hundreds of digits is the largest float, not undefined.
    return static_cast<float>(std::min(whole, static_cast<double>(std::numeric_limits<float>::max())));
}

// ---- Colours ----

namespace {

struct ColorName {
    const char* name;
    const char* value;
};
constexpr ColorName kColorNames[] = {
    {"black", "#000000"},  {"green", "#008000"}, {"silver", "#C0C0C0"}, {"lime", "#00FF00"},
    {"gray", "#808080"},   {"olive", "#808000"}, {"white", "#FFFFFF"},  {"yellow", "#FFFF00"},
    {"maroon", "#800000"}, {"navy", "#000080"},  {"red", "#FF0000"},    {"blue", "#0000FF"},
    {"purple", "#800080"}, {"teal", "#008080"},  {"fuchsia", "#FF00FF"}, {"aqua", "#00FFFF"},
};

UInt32 HexValue(char c) {
    UInt32 v = 0;
    // For a character that is no hex digit ParseDigit leaves v alone, so the result is 0.
    ParseDigit(c, &v, 16);
    return v;
}

UInt16 Component(UInt32 v) {
    // Multiplying by 257 repeats the byte in both halves: 0x80 becomes 0x8080 and 255 becomes the
    // full 65535.
    return static_cast<UInt16>(std::min<UInt32>(v, 255) * 257);
}

Boolean ParseHash(const char* text, RGBColor* color) {
    if (text[0] != '#') return false;
    SInt32 digits = 0;
    while (digits < 7 && IsHexDigit(text[1 + digits])) ++digits;
    if (digits >= 6) {
        color->red = Component(HexValue(text[1]) * 16 + HexValue(text[2]));
        color->green = Component(HexValue(text[3]) * 16 + HexValue(text[4]));
        color->blue = Component(HexValue(text[5]) * 16 + HexValue(text[6]));
        return true;
    }
    if (digits != 3) return false;
    color->red = Component(HexValue(text[1]));
    color->green = Component(HexValue(text[2]));
    color->blue = Component(HexValue(text[3]));
    return true;
}

// One "rgb(" component at *p: a run of digits, "." and "%".
UInt32 RgbComponent(const char** p) {
    const char* s = *p;
    while (*s == ' ' || *s == '\t' || *s == '\r' || *s == '\n') ++s;
    const char* start = s;
    while ((*s >= '0' && *s <= '9') || *s == '.' || *s == '%') ++s;
    *p = s;
    const auto length = static_cast<SInt32>(s - start);
    UInt32 v;
    if (length > 0 && start[length - 1] == '%') {
        // Only the whole part of a percentage counts: 50% gives 128 and 12.5% gives 12 * 256 / 100
        // = 30. 100% gives 256, which the limit below brings to 255. The product is taken in 64
        // bits so that a large number cannot wrap.
        const SInt32 whole = ScanForwardUntilFound(start, ".%");
        v = static_cast<UInt32>(static_cast<UInt64>(ParseInteger(start, whole, 10)) * 256 / 100);
    } else {
        v = ParseInteger(start, length, 10);
    }
    return std::min<UInt32>(v, 255);
}

}  // namespace

const char* ColorNameToColorValue(const char* text) {
    const size_t n = std::strlen(text);
    // The longest name in the table, "fuchsia", has seven letters, so a longer text cannot match.
    if (n > 7) return nullptr;
    for (const ColorName& c : kColorNames) {
        size_t i = 0;
        while (i < n) {
            const char a = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] + 32) : text[i];
            if (a != c.name[i]) break;
            ++i;
        }
        // The first entry beginning with the whole text wins, so table order decides: "gr" gives
        // green, not gray.
        if (i == n) return c.value;
    }
    return nullptr;
}

Boolean ParseColorStr(const char* text, RGBColor* color) {
    if (text[0] == '#') return ParseHash(text, color);
    if (std::strncmp(text, "rgb(", 4) == 0) {
        const char* p = text + 4;
        UInt32 v[3];
        for (int i = 0; i < 3; ++i) {
            v[i] = RgbComponent(&p);
            if (i < 2) {
                const char* comma = std::strchr(p, ',');  // stops at the text's end
                if (!comma) return false;
                p = comma + 1;
            }
        }
        // Stored only once all three components are read, so a text that fails halfway leaves
        // *color alone.
        color->red = Component(v[0]);
        color->green = Component(v[1]);
        color->blue = Component(v[2]);
        return true;
    }
    const char* value = ColorNameToColorValue(text);
    return value && ParseHash(value, color);
}

// ---- Track lists ----

Handle NewTrackList(Track track) {
    Handle h = NewHandle(0);
    // A null track gives an empty list, which is what NewTrackListFromMovie starts from.
    if (h && track && PtrAndHand(&track, h, sizeof track) != kErrNone) {
        DisposeHandle(h);
        return nullptr;
    }
    return h;
}

Handle NewTrackListFromMovie(Movie movie) {
    Handle h = NewTrackList(nullptr);
    if (!h) return nullptr;
    // The movie counts its tracks from 1, the list from 0.
    for (SInt32 i = 1, n = GetMovieTrackCount(movie); i <= n; ++i) {
        if (AppendToTrackList(h, GetMovieIndTrack(movie, i)) != kErrNone) {
            DisposeHandle(h);
            return nullptr;
        }
    }
    return h;
}

SInt32 GetTrackListCount(Handle list) {
    return list ? static_cast<SInt32>(static_cast<size_t>(GetHandleSize(list)) / sizeof(Track)) : 0;
}

Track GetTrackListTrack(Handle list, SInt32 index) {
    if (index < 0 || index >= GetTrackListCount(list)) return nullptr;
    Track t;
    std::memcpy(&t, *list + static_cast<size_t>(index) * sizeof(Track), sizeof t);
    return t;
}

VYStatus AppendToTrackList(Handle list, Track track) {
    // Drops leftover bytes that make no whole reference, so the new one lands where
    // GetTrackListTrack looks for it. With 8-byte references a 20-byte handle is cut to 16 first.
    const Size whole = static_cast<Size>(GetTrackListCount(list) * static_cast<SInt32>(sizeof(Track)));
    if (GetHandleSize(list) != whole)
        if (VYStatus err = VYSetHandleSize(list, whole)) return err;
    return PtrAndHand(&track, list, sizeof track);
}

VYStatus AddToTrackList(Handle* list, Track track) {
    if (!*list) {
        *list = NewTrackList(track);
        return *list ? kErrNone : MemErrorOr(kErrMemFull);
    }
    return AppendToTrackList(*list, track);
}

void GetTrackListBox(Handle list, Rect* box) {
    for (SInt32 i = 0, n = GetTrackListCount(list); i < n; ++i) {
        Track t = GetTrackListTrack(list, i);
        Fixed width = 0, height = 0;
        GetTrackDimensions(t, &width, &height);
        // Dimensions are 16.16 fixed point and the shift keeps the whole part: 0x01408000, or
        // 320.5, becomes 320.
        Rect r{0, 0, static_cast<SInt16>(height >> 16), static_cast<SInt16>(width >> 16)};
        MatrixRecord m;
        GetTrackMatrix(t, &m);
        TransformRect(&m, &r, nullptr);
        // The first track sets the box outright; a union would let the caller's old rectangle
        // stretch the result.
        if (i == 0) *box = r;
        else UnionRect(box, &r, box);
    }
}

void TransformTrackList(Handle list, const Rect* destination) {
    Rect box{0, 0, 0, 0};
    GetTrackListBox(list, &box);
    MatrixRecord mapping;
    // Worked out once, before the loop changes any matrix, so all tracks are moved and scaled by
    // the same amount.
    RectMatrix(&mapping, &box, destination);
    for (SInt32 i = 0, n = GetTrackListCount(list); i < n; ++i) {
        Track t = GetTrackListTrack(list, i);
        MatrixRecord m;
        GetTrackMatrix(t, &m);
        // ConcatMatrix leaves its result in the second matrix, so each track works on a fresh copy
        // of the mapping.
        MatrixRecord combined = mapping;
        ConcatMatrix(&m, &combined);
        SetTrackMatrix(t, &combined);
    }
}

void GetTrackListStartEnd(Handle list, TimeValue* start, TimeValue* end) {
    TimeValue s = 0;
    for (SInt32 i = 0, n = GetTrackListCount(list); i < n; ++i) {
        Track t = GetTrackListTrack(list, i);
        const TimeValue offset = GetTrackOffset(t);
        if (offset == 0 && GetTrackDuration(t) == 0) continue;
        // Ends as the largest offset negated, and 0 at most: offsets of 0 and 600 give -600.
        s = std::min(s, -offset);
    }
    *start = s;
    *end = 0x7FFFFFFF;
}

void GetTrackListStartDur(Handle list, TimeValue* start, TimeValue* duration) {
    TimeValue end = 0;
    // With a start of -600 the difference below is 0x7FFFFFFF + 600, which needs 64 bits before it
    // is cut to the limit.
    GetTrackListStartEnd(list, start, &end);
    // Held to the 32-bit range: the start is never positive.
    *duration = static_cast<TimeValue>(std::min<SInt64>(SInt64{0x7FFFFFFF} - *start, 0x7FFFFFFF));
}

}  // namespace smil
