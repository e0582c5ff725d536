// The movie's chapters as the controller keeps them: the list read from the movie with its
// signature and the width of its widest name, names, start times, the current chapter and the
// menu's choice.
#include <algorithm>
#include <climits>

#include "controller/common/std_bar.h"
#include "host/bedrock/bkarray.h"
#include "host/bedrock/bkbase.h"
#include "host/bedrock/bkdictionary.h"
#include "host/bedrock/bknumber.h"
#include "host/bedrock/bkstring.h"
#include "host/core/endian.h"
#include "host/core/timerecord.h"
#include "host/graphics/graphics.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "host/text/port_text.h"
#include "host/text/text_encodings.h"

namespace {

constexpr SInt16 kApplicationFont = 1;
constexpr SInt16 kChapterTextSize = 9;

BKArrayRef List(const StdPlayerInstance* r) {
    return static_cast<BKArrayRef>(r->chapterArray);
}

BKDictionaryRef Entry(const StdPlayerInstance* r, SInt32 index0) {
    BKArrayRef list = List(r);
    if (!list || index0 < 0 || index0 >= BKArrayGetCount(list)) return nullptr;
    BKTypeRef v = BKArrayGetValueAtIndex(list, index0);
    return BKGetTypeID(v) == BKDictionaryGetTypeID() ? static_cast<BKDictionaryRef>(v) : nullptr;
}

BKTypeRef Value(BKDictionaryRef entry, const char* key) {
    if (!entry) return nullptr;
    BKStringRef k = BKStringCreateWithCString(kBKAllocatorDefault, key, kBKStringEncodingASCII);
    BKTypeRef v = k ? BKDictionaryGetValue(entry, k) : nullptr;
    BKRelease(k);
    return v;
}

SInt32 Number(BKDictionaryRef entry, const char* key) {
    BKTypeRef v = Value(entry, key);
    SInt32 n = 0;
    if (BKGetTypeID(v) == BKNumberGetTypeID()) BKNumberGetValue(static_cast<BKNumberRef>(v), kBKNumberSInt32Type, &n);
    return n;
}

BKStringRef Name(BKDictionaryRef entry) {
    BKTypeRef v = Value(entry, "Name");
    return BKGetTypeID(v) == BKStringGetTypeID() ? static_cast<BKStringRef>(v) : nullptr;
}

// The name as a length-prefixed string of at most 255 bytes in the application's encoding;
// characters it cannot hold come out as '?' rather than cutting the name short.
void NameBytes(BKStringRef name, Str255 out) {
    out[0] = 0;
    if (!name) return;
    const BKIndex length = BKStringGetLength(name);
    BKIndex used = 0;
    const BKIndex converted = BKStringGetBytes(name, BKRange{0, length}, GetApplicationTextEncoding(), 0, false,
                                               out + 1, 255, &used);
    if (converted < length) BKStringGetBytes(name, BKRange{0, length}, GetApplicationTextEncoding(), '?', false,
                                             out + 1, 255, &used);
    out[0] = static_cast<UInt8>(std::min<BKIndex>(used, 255));
}

void Adler(UInt32* a, UInt32* b, const UInt8* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        *a = (*a + bytes[i]) % 65521;
        *b = (*b + *a) % 65521;
    }
}

// Widest name + 16, in the application font at size 9, plain, measured in the movie's port.
SInt32 PopUpWidth(StdPlayerInstance* r) {
    GrafPtr saved = nullptr;
    GetPort(&saved);
    GrafPort* port = r->moviePort ? r->moviePort : saved;
    if (port) SetPort(port);
    const SInt16 font = port ? GetPortTextFont(port) : 0, size = port ? GetPortTextSize(port) : 0;
    const StyleField face = port ? GetPortTextFace(port) : 0;
    TextFont(kApplicationFont);
    TextSize(kChapterTextSize);
    TextFace(0);
    SInt32 widest = 0;
    for (SInt32 i = 0; i < r->chapterCount; ++i) {
        Str255 name;
        NameBytes(Name(Entry(r, i)), name);
        widest = std::max<SInt32>(widest, StringWidth(name) + 16);
    }
    TextFont(font);
    TextSize(size);
    TextFace(face);
    if (saved) SetPort(saved);
    return widest;
}

}  // namespace

void updateChapterCount(StdPlayerInstance* r) {
    BKArrayRef list = nullptr;
    Track chapterTrack = nullptr;
    if (r->movie) {
        for (SInt32 i = 1; Track t = GetMovieIndTrack(r->movie, i); ++i)
            if (GetTrackEnabled(t))
                if (Track referenced = GetTrackReference(t, FourCC("chap"), 1)) {
                    chapterTrack = referenced;
                    break;
                }
        ByteCount used = 0;
        if (VYGetMovieProperty(r->movie, kMoviePropertyClassChapters, kMoviePropertyChapterList, sizeof list, &list,
                               &used) != kErrNone)
            list = nullptr;
    }
    adoptChapterList(r, list);
    r->chapterTrack = chapterTrack;
}

void adoptChapterList(StdPlayerInstance* r, BKArrayRef list) {
    const UInt32 oldSignature = r->chapterSignature;
    const SInt16 oldWidth = static_cast<SInt16>(r->chapterPopUpWidth & 0xFFFF);
    r->chapterTrack = nullptr;
    r->chapterSignature = 0;
    r->chapterCount = 0;
    BKRelease(r->chapterArray);
    r->chapterArray = nullptr;
    if (!list || BKArrayGetCount(list) <= 0) {
        BKRelease(list);
        r->chapterPopUpWidth = 0;
    } else {
        r->chapterArray = const_cast<void*>(static_cast<const void*>(list));
        // The count is 16 bits wide: a longer list offers its first 32767 chapters.
        r->chapterCount = static_cast<SInt16>(std::min<BKIndex>(BKArrayGetCount(list), SHRT_MAX));
        UInt32 a = 1, b = 0;
        for (SInt32 i = 0; i < r->chapterCount; ++i) {
            BKDictionaryRef e = Entry(r, i);
            Str255 name;
            NameBytes(Name(e), name);
            Adler(&a, &b, name + 1, name[0]);
            UInt8 times[8];
            StoreBE32(times, static_cast<UInt32>(Number(e, "StartTime")));
            StoreBE32(times + 4, static_cast<UInt32>(Number(e, "EndTime")));
            Adler(&a, &b, times, sizeof times);
        }
        r->chapterSignature = (b << 16) | a;
    }
    if (r->chapterSignature != oldSignature) {
        // Kept within the bar's 16-bit coordinates.
        r->chapterPopUpWidth = r->chapterCount ? std::min<SInt32>(PopUpWidth(r), SHRT_MAX) : 0;
        if (static_cast<SInt16>(r->chapterPopUpWidth) != oldWidth) {
            invalidateController(r);
            r->chapterLastDrawn = 0;
            Rect bar{};
            calculateControllerBounds(r, &bar);
            r->computedBarRect = bar;
        }
    }
    if (r->chapterSignature != oldSignature || static_cast<SInt16>(r->chapterPopUpWidth) != oldWidth)
        internalDoAction(r, kMCActionChapterListChanged, nullptr);
}

VYStatus getChapterName(StdPlayerInstance* r, Str255 out, SInt16 chapter) {
    out[0] = 0;
    if (!r->chapterArray || chapter > r->chapterCount) return kErrParam;
    if (chapter < 1) return kErrNone;
    NameBytes(Name(Entry(r, chapter - 1)), out);
    if (out[0] > 0 && (out[out[0]] == '\r' || out[out[0]] == '\n' || out[out[0]] == 0)) --out[0];
    return kErrNone;
}

TimeValue getChapterStartTime(StdPlayerInstance* r, SInt16 index0) {
    return Number(Entry(r, index0), "StartTime");
}

SInt16 getCurrentChapterNumber(StdPlayerInstance* r) {
    const SInt16 n = r->chapterArray ? r->chapterCount : 0;
    SInt16 current = n;
    if (n > 0) {
        const TimeValue now = r->movie ? GetMovieTime(r->movie, nullptr) : r->currentTime;
        for (SInt16 i = 1; i < n; ++i) {
            BKDictionaryRef e = Entry(r, i - 1);
            if (Number(e, "StartTime") <= now && Number(e, "EndTime") > now) {
                current = i;
                break;
            }
        }
    }
    if (current != r->currentChapter) {
        r->currentChapter = current;
        internalDoAction(r, kMCActionCurrentChapterChanged, reinterpret_cast<void*>(static_cast<intptr_t>(current)));
    }
    return current;
}

void getChapterTime(StdPlayerInstance* r, TimeRecord* out, SInt16 chapter) {
    SInt64 t = 0;
    if (r->chapterArray) {
        t = (chapter < 1 || chapter > r->chapterCount) ? r->chapterTime : getChapterStartTime(r, chapter - 1);
    }
    *out = TimeRecord{Int64ToWide(t), static_cast<VYTimeScale>(r->timeScale ? r->timeScale : 1), nullptr};
}

SInt16 chapterNameToIndex(StdPlayerInstance* r, BKStringRef name) {
    if (!name) return 0;
    for (SInt16 i = 1; i <= r->chapterCount; ++i) {
        BKStringRef n = Name(Entry(r, i - 1));
        if (n && BKStringCompare(n, name, 0) == kBKCompareEqualTo) return i;
    }
    return 0;
}

void chapterSelected(StdPlayerInstance* r, SInt16 chapter) {
    TimeRecord t{};
    getChapterTime(r, &t, chapter);
    internalDoAction(r, kMCActionGoToTime, &t);
}

bool currentChapterSpan(StdPlayerInstance* r, TimeValue* start, TimeValue* end) {
    const SInt16 c = r->currentChapter;
    if (!r->chapterArray || c < 1 || c > r->chapterCount) return false;
    *start = getChapterStartTime(r, c - 1);
    *end = c < r->chapterCount ? getChapterStartTime(r, c) : r->duration;
    return true;
}

void disposeChapters(StdPlayerInstance* r) {
    BKRelease(r->chapterArray);
    r->chapterArray = nullptr;
    r->chapterCount = 0;
}
