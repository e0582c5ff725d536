// The chapter list of a text track: one chapter per sample shown by the track's edits, its name the
// sample's text, with start and end in track time and the language of the text. Built once and kept
// while the track's and media's seeds stay; built again on the next request while the movie's data
// are still arriving (the samples not yet present have no name).
#include <algorithm>
#include <cstring>
#include <vector>

#include "host/bedrock/bkarray.h"
#include "host/bedrock/bkbase.h"
#include "host/bedrock/bkdictionary.h"
#include "host/bedrock/bknumber.h"
#include "host/bedrock/bkstring.h"
#include "host/components/component_kit.h"
#include "host/components/component_properties.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "host/movies/media_queries.h"
#include "host/movies/movie_import.h"
#include "host/movies/movies.h"
#include "host/text/fonts.h"
#include "host/text/script_manager.h"
#include "host/text/text_encodings.h"
#include "media/text/text_routines.h"

namespace textmedia {
namespace {

// The two steps differ in bit 0x4000 alone. NextChapter tries this one first and turns to the edge
// form when the answer is the time it asked from.
constexpr SInt16 kChapterStep = static_cast<SInt16>(0x8001);      // next sample, whole track
constexpr SInt16 kChapterStepEdge = static_cast<SInt16>(0xC001);  // the same, the time itself counting
constexpr OSType kDataHandlerClass = FourCC("dhlr");
constexpr OSType kLocalDataProperty = FourCC("!loc");

// Takes over one reference and gives it up at the end of the scope, so early returns need no
// cleanup. An object that must live longer needs a reference of its own. Copying an Owned would
// release the same reference twice.
struct Owned {
    BKTypeRef object;
    ~Owned() { BKRelease(object); }
};

// The next chapter's start after t: -1 when none.
TimeValue64 NextChapter(Track track, TimeValue64 t) {
    // A failed search and the absence of a further sample both come back as -1, and
    // BuildChapterList takes either as the last chapter.
    TimeValue64 next = -1;
    if (GetTrackNextInterestingTime(track, kChapterStep, t, kFixed1, &next, nullptr) != kErrNone) return -1;
    // The search can answer t itself. It is then repeated from t + 1 with that time counting, so
    // for t = 600 a sample starting at 601 is still found.
    if (next == t && GetTrackNextInterestingTime(track, kChapterStepEdge, t + 1, kFixed1, &next, nullptr) != kErrNone)
        return -1;
    return next;
}

// The language a description's fonts tell: the application's script for the system and application
// fonts, else the script of the named font, else the built-in East Asian names.
SInt16 LanguageOfDescription(Handle d) {
    const Size size = GetHandleSize(d);
    // The description must reach past the two bytes of the font number. The result 0 also means
    // "not known": ChapterName asks again at the next sample while the language is 0.
    if (size < static_cast<Size>(kTextDescDefaultStyle + kScrpSTFont + 2)) return 0;
    const SInt16 font = LoadBES16(*d + kTextDescDefaultStyle + kScrpSTFont);
    // The number is loaded signed, so negative font numbers take this branch as well.
    if (font < 2) {
        switch (GetApplicationScript()) {
        case kVYScriptJapanese: return 11;
        case kVYScriptChineseTrad: return 19;
        case kVYScriptKorean: return 23;
        case kVYScriptChineseSimp: return 33;
        default: return 0;
        }
    }
    if (size <= static_cast<Size>(kTextDescFontName)) return 0;
    Str255 name{};
    // The length byte is cut to the bytes really behind it: a stored 20 with 8 bytes left gives 8.
    // The result stays within 255 and so fits the Str255.
    const Size n = std::min<Size>(static_cast<UInt8>((*d)[kTextDescFontName]), size - kTextDescFontName - 1);
    if (n == 0) return 0;
    name[0] = static_cast<UInt8>(n);
    std::memcpy(name + 1, *d + kTextDescFontName + 1, static_cast<size_t>(n));
    SInt16 family = 0;
    // A family of 0 stands for the system font but also for a name that is not installed.
    // Comparing with the name of font 0 tells the two apart.
    GetFNum(name, &family);
    Str255 system{};
    GetFontName(0, system);
    const bool isSystem = system[0] == name[0] && std::memcmp(system + 1, name + 1, name[0]) == 0;
    if (family != 0 || isSystem) {
        TextEncoding e = 0;
        ScriptCode script = 0;
        LangCode language = kVYTextNone;
        // A font the system knows gets its language through its encoding, or 0 when that gives
        // none. The table of East Asian names is asked for unknown fonts alone.
        if (UpgradeScriptInfoToTextEncoding(kVYTextNone, kVYTextNone, kVYTextNone, name, &e) == kErrNone &&
            RevertTextEncodingToScriptInfo(e, &script, &language, nullptr) == kErrNone && language != kVYTextNone)
            return language;
        return 0;
    }
    return LanguageOfCJKFontName(name);
}

// The text of a sample as a string (null and kErrNone when the sample's text cannot be read); -50
// for a format that holds no text.
VYStatus ChapterName(const UInt8* p, Size have, SInt32 sampleSize, Handle description, SInt16* language,
                     Handle scratch, BKStringRef* name) {
    *name = nullptr;
    // A description shorter than 8 bytes counts as format 0, which is read below like text with a
    // stored length.
    const OSType format = GetHandleSize(description) >= 8 ? LoadBE32(*description + kTextDescFormat) : 0;
    const UInt8* text = nullptr;
    Size length = 0;
    // 3GPP text (also under a 'text' description in the 3GPP layout) is Unicode, whatever follows it.
    const bool timed = IsTimedTextDescription(description);
    bool unicode = timed;
    if (format == kTextDescriptionFormat || format == kTimedTextDescriptionFormat || format == 0) {
        // The stored length is checked against the sample, as extraction checks it.
        if (have < 2) return kErrNone;
        length = LoadBE16(p);
        // Of 12 bytes at most 10 can be text after the two length bytes. A stored 11 gives no
        // name, but still kErrNone, so the chapter keeps its times.
        if (length > have - 2) return kErrNone;
        text = p + 2;
        if (format == kTextDescriptionFormat && !timed) {
            // Atoms follow the text, each a 32-bit size that includes its 8-byte header, then a
            // type. With 5 bytes of text the first one starts at byte 7. The walk goes on after an
            // encoding atom, so the last one decides.
            for (Size pos = 2 + length; have - pos >= 8;) {
                const Size n = LoadBES32(p + pos);
                // A size below 8 would not get past its own header, and 0 would loop forever. A
                // size beyond the remaining bytes would read outside the sample. Either ends the
                // walk and keeps what was found before.
                if (n < 8 || n > have - pos) break;
                if (LoadBE32(p + pos + 4) == kTextAtomEncoding && n >= 12)
                    unicode = LoadBE32(p + pos + 8) == kTextEncodingUnicode;
                pos += n;
            }
        }
    } else if (format == kPlainTextDescriptionFormat) {
        text = p;
        // This format has no stored length. The low 16 bits of the sample size are used, so 65546
        // gives 10, and never more than the bytes read.
        length = std::min<Size>(static_cast<Size>(static_cast<UInt32>(sampleSize) & 0xFFFF), have);
    } else {
        // Unlike an unreadable text, this error ends the whole build: BuildChapterList passes it
        // on and no list is made.
        return kErrParam;
    }
    // This stays the encoding if the lookup by language below leaves the variable alone, since the
    // result of that lookup is not checked.
    TextEncoding encoding = kBKStringEncodingOrvaneRoman;
    if (unicode) {
        if (length > 0) {
            UInt32 form = 0;
            ByteCount offset = 0, n = 0;
            if (VYIdentifyTextBufferFormat(text, static_cast<ByteCount>(length), &form, &offset, &n) != kErrNone)
                return kErrNone;
            encoding = VYUnicodeEncodingOfForm(form);
            text += offset;
            // The usable text begins at the offset found, so the length must also shrink by that
            // offset or the conversion would read past the sample.
            length = std::min<Size>(static_cast<Size>(n), length - static_cast<Size>(offset));
        }
    } else {
        // The language is written back to the caller's variable, which serves the whole build.
        // Once it is non-zero, later samples use it without looking at their own fonts.
        if (*language == 0) *language = LanguageOfDescription(description);
        VYGetTextEncodingFromLangCode(*language, &encoding);
    }
    // The scratch handle is shared by the samples, so the previous text has to go first. An empty
    // text skips the conversion and yields an empty string, which is a name, unlike null.
    SetHandleSize(scratch, 0);
    if (length > 0 && VYTextConvertBufferToHandle(text, static_cast<ByteCount>(length), encoding,
                                                  kBKStringEncodingUnicode, scratch) != kErrNone)
        return kErrNone;
    *name = BKStringCreateWithCharacters(nullptr, reinterpret_cast<const UniChar*>(*scratch),
                                         GetHandleSize(scratch) / 2);
    // Past this point a null name can mean just one thing, that the string could not be made, so
    // it is an error and not a missing text.
    return *name ? kErrNone : kErrMemFull;
}

VYStatus AddChapter(BKMutableArrayRef list, SInt16 language, TimeValue64 start, TimeValue64 end, BKStringRef name) {
    const SInt32 s = static_cast<SInt32>(start), e = static_cast<SInt32>(end);
    Owned lang{BKNumberCreate(nullptr, kBKNumberSInt16Type, &language)};
    Owned first{BKNumberCreate(nullptr, kBKNumberSInt32Type, &s)};
    Owned last{BKNumberCreate(nullptr, kBKNumberSInt32Type, &e)};
    Owned keys[4] = {{BKStringCreateWithCString(nullptr, "Language", kBKStringEncodingUTF8)},
                     {BKStringCreateWithCString(nullptr, "StartTime", kBKStringEncodingUTF8)},
                     {BKStringCreateWithCString(nullptr, "EndTime", kBKStringEncodingUTF8)},
                     {BKStringCreateWithCString(nullptr, "Name", kBKStringEncodingUTF8)}};
    // The objects are checked before the dictionary is made, so that it never receives a null key
    // or value.
    if (!lang.object || !first.object || !last.object) return kErrMemFull;
    for (const Owned& k : keys)
        if (!k.object) return kErrMemFull;
    const BKTypeRef k[4] = {keys[0].object, keys[1].object, keys[2].object, keys[3].object};
    const BKTypeRef v[4] = {lang.object, first.object, last.object, name};
    // The name stands last in both arrays, so a count of 3 leaves it out and the entry then has no
    // "Name" key at all.
    Owned entry{BKDictionaryCreate(nullptr, k, v, name ? 4 : 3)};
    if (!entry.object || !BKArrayAppendValue(list, entry.object)) return kErrMemFull;
    return kErrNone;
}

VYStatus BuildChapterList(G* g, BKArrayRef* out, bool* incomplete) {
    *out = nullptr;
    *incomplete = false;
    // This reference is given up on every return. The finished list is retained once more at the
    // end, and that reference belongs to the caller.
    Owned list{BKArrayCreateMutable(nullptr, 0)};
    OwnedHandle sample(NewHandle(0)), description(NewHandle(0)), scratch(NewHandle(0));
    if (!list.object || !sample || !description || !scratch) return kErrMemFull;
    auto* mutableList = static_cast<BKMutableArrayRef>(const_cast<void*>(list.object));
    SInt16 language = GetMediaLanguage(g->media);
    const TimeValue64 duration = GetTrackDuration64(g->track);
    const SInt32 descriptions = GetMediaSampleDescriptionCount(g->media);
    bool firstRead = true;
    TimeValue loaded = 0;
    const bool loadedKnown = GetMaxLoadedTimeInMovie(g->movie, &loaded) == kErrNone;
    // The walk goes from chapter start to chapter start in track time. A stretch without media
    // (negative media time) adds no entry, but the walk continues behind it.
    for (TimeValue64 t = 0; t >= 0 && t < duration;) {
        const TimeValue64 next = NextChapter(g->track, t);
        const TimeValue m = TrackTimeToMediaTime(static_cast<TimeValue>(t), g->track);
        if (m >= 0) {
            SetHandleSize(sample.get(), 0);
            SetHandleSize(description.get(), 0);
            BKStringRef name = nullptr;
            // With 1000 loaded, the chapter at 900 is read and the one at 1200 gets no name and
            // marks the list incomplete. If the loaded time cannot be had, no sample is read and
            // the list does not count as incomplete.
            const bool present = loadedKnown && t < loaded;
            if (loadedKnown && !present) *incomplete = true;
            if (present) {
                // Samples under one description share its data reference, so the handler is set up
                // once. With several descriptions each sample may lead to another handler.
                if (firstRead || descriptions > 1) {
                    SInt32 unusedOffset = 0, unusedSize = 0;
                    if (GetMediaSampleReference(g->media, &unusedOffset, &unusedSize, m, nullptr, nullptr,
                                                description.get(), nullptr, 1, nullptr, nullptr) == kErrNone) {
                        // The index of the data reference is at bytes 14 and 15 of a sample
                        // description. A shorter description or an index of 0 falls back to the
                        // first reference.
                        SInt16 ref = GetHandleSize(description.get()) >= 16
                                         ? static_cast<SInt16>(LoadBE16(*description.get() + 14))
                                         : 1;
                        ComponentInstance dh = nullptr;
                        if (MediaGetDataHandler(g->target, ref == 0 ? 1 : ref, &dh) == kErrNone && dh) {
                            const UInt8 local = 1;
                            VYSetComponentProperty(dh, kDataHandlerClass, kLocalDataProperty, 1, &local);
                        }
                    }
                    firstRead = false;
                }
                SInt32 size = 0;
                if (GetMediaSample(g->media, sample.get(), 0, &size, m, nullptr, nullptr, description.get(), nullptr,
                                   1, nullptr, nullptr) == kErrNone) {
                    // The reported size and the size of the handle may differ. The smaller one
                    // bounds all reads in ChapterName.
                    const Size have = std::min<Size>(size, GetHandleSize(sample.get()));
                    // ChapterName keeps a plain pointer into the sample while it resizes the
                    // scratch handle, which may move unlocked memory.
                    HLock(sample.get());
                    const VYStatus err = ChapterName(reinterpret_cast<const UInt8*>(*sample.get()), have, size,
                                                     description.get(), &language, scratch.get(), &name);
                    HUnlock(sample.get());
                    if (err) return err;
                }
            }
            // The name is owned from here on, so it is released whether or not the chapter can be
            // added.
            Owned ownedName{name};
            const TimeValue64 end = next < 0 ? duration : next;
            if (VYStatus err = AddChapter(mutableList, language, t, end, name)) return err;
        }
        // This covers the -1 of the last chapter and also a search that does not move forward,
        // which would repeat the same chapter without end.
        if (next <= t) break;
        t = next;
    }
    *out = static_cast<BKArrayRef>(BKRetain(list.object));
    return kErrNone;
}

}  // namespace

VYStatus CopyChapterList(G* g, BKArrayRef* out) {
    *out = nullptr;
    if (!g->track || !g->media) return kErrPropertyNotSupported;
    // The seeds are read before the build and stored after it, so a change made during the build
    // shows as a mismatch at the next request.
    const UInt32 trackSeed = GetTrackSeed(g->track), mediaSeed = GetMediaSeed(g->media);
    bool incomplete = false;
    if (!g->chapterListCache || trackSeed != g->chapterTrackSeed || mediaSeed != g->chapterMediaSeed) {
        BKArrayRef made = nullptr;
        // After a failure the old list and the old seeds stay together. They still do not match,
        // so the next request builds again.
        if (VYStatus err = BuildChapterList(g, &made, &incomplete)) return err;
        BKRelease(g->chapterListCache);
        g->chapterListCache = made;
        g->chapterTrackSeed = trackSeed;
        g->chapterMediaSeed = mediaSeed;
    }
    *out = BKArrayCreateMutableCopy(nullptr, 0, g->chapterListCache);
    if (incomplete) {
        // The caller already has its copy. Without a cached list the next request builds again
        // even if the seeds are the same.
        BKRelease(g->chapterListCache);
        g->chapterListCache = nullptr;
    }
    return *out ? kErrNone : kErrMemFull;
}

}  // namespace textmedia
