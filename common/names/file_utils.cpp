/*
 * Converts between the forms in which a file can be named (URL text, colon paths, aliases, file
 * references, string objects) and reads or replaces file-name extensions. URL text becomes an
 * alias by way of an absolute URL object, and an alias becomes URL text by way of a file
 * reference; both directions fall back to the parent folder plus a name when the target does not
 * exist yet. Text leaves string objects through one measuring and writing helper that the handle
 * functions share. Handles, strings and aliases passed back belong to the caller. The last
 * functions query open files by reference number.
 */
#include "common/names/file_utils.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/bedrock/bkurl.h"
#include "host/core/status.h"
#include "host/memory/memory.h"

// Types that say nothing definite about a file's contents. VYGetFileNameExtensionBKString consults
// the name's extension only for these and for type 0, which is not in the table and is tested
// separately.
const OSType gVYGenericFileTypes[6] = {0x54455854 /*TEXT*/, 0x44415441 /*DATA*/, 0x42494E41 /*BINA*/,
                                       0x42494E20 /*BIN */, 0x62696E20 /*bin */, 0x3F3F3F3F /*????*/};

Boolean VYIsGenericFileType(OSType type) {
    for (OSType generic : gVYGenericFileTypes)
        if (generic == type) return true;
    return false;
}

// Shifts the bytes of a code that lie in from..to by delta and keeps the others, working from the
// high byte down. 'TEXT' (0x54455854) with delta 32 becomes 'text' (0x74657874).
static void MapOSTypeBytes(OSType* code, char from, char to, int delta) {
    if (!code) return;
    OSType out = 0;
    for (int shift = 24; shift >= 0; shift -= 8) {
        unsigned byte = (*code >> shift) & 0xFF;
        // A negative delta wraps in the unsigned byte; the mask in the next statement brings it
        // back, so 0x61 less 32 gives 0x41.
        if (byte >= static_cast<unsigned>(from) && byte <= static_cast<unsigned>(to)) byte += delta;
        out |= static_cast<OSType>(byte & 0xFF) << shift;
    }
    *code = out;
}
void OSTypeUpcase(OSType* code) {
    MapOSTypeBytes(code, 'a', 'z', 'A' - 'a');
}
void OSTypeDowncase(OSType* code) {
    MapOSTypeBytes(code, 'A', 'Z', 'a' - 'A');
}

// ---- File URLs and paths ----------------------------------------------------------

static bool StartsWithNoCase(const char* text, size_t length, const char* prefix) {
    // Only the text is folded, so the prefix must be given in lower case.
    const size_t n = std::strlen(prefix);
    if (length < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

VYStatus FileURLToPath(const char* url, Handle path, Boolean requireAbsolute, Boolean* isAbsolute) {
    if (!url || !path) return kErrParam;
    const char* p = url;
    size_t length = std::strlen(url);
    // URLs quoted in text may stand as <URL:...>; the brackets go first so that the "url:" prefix
    // is then at the start.
    if (length >= 2 && p[0] == '<' && p[length - 1] == '>') {
        ++p;
        length -= 2;
    }
    if (StartsWithNoCase(p, length, "url:")) {
        p += 4;
        length -= 4;
    }
    // A colon before the first slash marks a scheme. In "a/b:c" the slash comes first, so the URL
    // is relative and its colon is part of a name.
    bool absolute = false;
    for (size_t i = 0; i < length; ++i) {
        if (p[i] == '/') break;
        if (p[i] == ':') {
            absolute = true;
            break;
        }
    }
    // Set before the checks that can fail, so the caller learns the kind of URL even with
    // kErrParam.
    if (isAbsolute) *isAbsolute = absolute;
    if (!absolute && requireAbsolute) return kErrParam;
    if (absolute) {
        if (!StartsWithNoCase(p, length, "file://")) return kErrParam;
        p += 7;
        length -= 7;
        // The slash that opens the URL's path is dropped because a full colon path begins with the
        // volume's name, and a leading colon would make it relative.
        if (length > 0 && *p == '/') {
            ++p;
            --length;
        }
        if (StartsWithNoCase(p, length, "localhost/")) {
            p += 10;
            length -= 10;
        }
    }
    // The colon path is never longer than the URL: every step writes at most one
    // byte per byte read.
    std::string out;
    out.reserve(length);
    size_t i = 0;
    bool segmentStart = true;
    while (i < length) {
        // Dot segments count only at the start of a segment. Both branches leave segmentStart set,
        // so runs such as "../../" are taken one after another.
        if (segmentStart) {
            if (length - i >= 2 && p[i] == '.' && p[i + 1] == '/') {
                i += 2;
                continue;
            }
            if (length - i >= 3 && p[i] == '.' && p[i + 1] == '.' && p[i + 2] == '/') {
                // After the colon already written for the preceding slash, this second one means
                // the enclosing folder: "a/../b" becomes "a::b".
                out.push_back(':');
                i += 3;
                continue;
            }
            segmentStart = false;
        }
        char c = p[i];
        if (c == '/') {
            out.push_back(':');
            ++i;
            segmentStart = true;
            continue;
        }
        // Tested before escapes are decoded, so an escaped semicolon stays in the name while
        // "a;v=1/b" loses its parameter and becomes "a:b".
        if (c == ';') {  // segment parameters are dropped
            while (i < length && p[i] != '/')
                ++i;
            continue;
        }
        if (const int escaped = VYPercentEscapeAt(p + i, length - i); escaped >= 0) {
            c = static_cast<char>(escaped);
            i += 3;
        } else {
            ++i;
        }
        // A colon separates folders in the result, so one inside a name is written as a slash.
        // Separators were handled above and do not reach this line.
        out.push_back(c == ':' ? '/' : c);
    }
    // The handle is unlocked because a locked block cannot move to grow. The caller's state is put
    // back afterwards, on failure too.
    const SInt8 state = HGetState(path);
    HUnlock(path);
    VYStatus err = VYSetHandleSize(path, static_cast<Size>(out.size()));
    if (err == kErrNone && !out.empty()) BlockMoveData(out.data(), *path, static_cast<Size>(out.size()));
    HSetState(path, state);
    return err;
}

// Builds the full colon path by climbing from the spec's parent folder to the root, putting each
// folder's name in front. File "c" in folder "b" on volume "A" grows as "b:", "A:b:", "A:b:c". The
// new handle has no terminating zero, so its size is the length; any failed lookup gives null.
Handle PathNameFromFSSpec(const FSSpec* spec) {
    if (!spec) return nullptr;
    std::string result;
    SInt32 dirID = spec->parID;
    // The bound ends the climb if the parent IDs never lead to the root.
    for (int depth = 0; depth < 512; ++depth) {
        Str255 name = {0};
        CInfoPBRec pb{};
        pb.ioNamePtr = name;
        pb.ioVRefNum = spec->vRefNum;
        // An index of -1 asks for the directory whose ID is in ioDirID; its name comes back
        // through ioNamePtr.
        pb.ioFDirIndex = -1;
        pb.ioDirID = dirID;
        if (PBGetCatInfoSync(&pb) != kErrNone) return nullptr;
        result.insert(0, std::string(reinterpret_cast<const char*>(name + 1), name[0]) + ":");
        // The root's own name, which is the volume's, has just been added, so only the file's name
        // is left to append.
        if (dirID == kFSRootFolderID) {
            result.append(reinterpret_cast<const char*>(spec->name + 1), spec->name[0]);
            Handle h = nullptr;
            if (PtrToHand(result.data(), &h, static_cast<Size>(result.size())) != kErrNone) return nullptr;
            return h;
        }
        dirID = pb.ioDrParID;
    }
    return nullptr;
}

VYStatus Str255ToKFSUniStr255(ConstStringPtr name, KFSUniStr255* out) {
    if (!name || !out) return kErrParam;
    BKStringRef s = BKStringCreateWithPascalString(kBKAllocatorDefault, name, kBKStringEncodingUTF8);
    // Bytes that are not valid UTF-8 make the first creation fail; the same bytes are then read in
    // the second encoding.
    if (!s) s = BKStringCreateWithPascalString(kBKAllocatorDefault, name, kBKStringEncodingOrvaneRoman);
    if (!s) return kErrMemFull;
    const BKIndex n = BKStringGetLength(s);
    VYStatus err = kErrNone;
    // The output array holds 255 units, so the length must be checked before the characters are
    // copied.
    if (n >= 256) {
        err = kErrParam;
    } else {
        out->length = static_cast<UInt16>(n);
        BKStringGetCharacters(s, BKRangeMake(0, n), out->unicode);
    }
    BKRelease(s);
    return err;
}

// ---- Aliases and references -------------------------------------------------------

VYStatus VYFSResolveAliasUnicode(const FSRef* fromFile, AliasHandle alias, FSRef* parentRef, KFSUniStr255* name,
                              Boolean* wasChanged) {
    // Finds the target's parent folder and name separately, so that it also works for a file that
    // does not exist yet. A missing target is therefore success here as long as its folder can be
    // found.
    if (wasChanged) *wasChanged = false;
    if (!alias || !parentRef) return kErrParam;
    // The target's path, not an FSSpec: an FSSpec holds a name of at most 63 bytes, and the
    // file system takes up to 255.
    std::string path;
    VYStatus err = VYAliasTargetPath(fromFile, alias, kARMSearchRelFirst, &path);
    if (err == kErrNone) {
        // An existing target found somewhere new updates the record, as resolving always does.
        FSRef target{};
        err = FSResolveAlias(fromFile, alias, &target, wasChanged);
    }
    if (err != kErrNone && err != kErrFileNotFound) return err;
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return kErrParam;
    // "/a" has its only slash at 0 and its parent is "/"; for "/a/b" the slash is at 2 and the
    // parent is "/a".
    const std::string parent = slash == 0 ? std::string("/") : path.substr(0, slash);
    VYStatus makeErr = VYFSRefFromPath(parent, parentRef);
    if (makeErr != kErrNone) return makeErr;
    if (name) {
        // Read after the resolve above, which may have updated the record.
        VYStatus infoErr = FSCopyAliasInfo(alias, name, nullptr, nullptr, nullptr, nullptr);
        if (infoErr != kErrNone) return infoErr;
    }
    return kErrNone;
}

VYStatus VYFSResolveAliasBKString(const FSRef* fromFile, AliasHandle alias, FSRef* parentRef, BKStringRef* name,
                               Boolean* wasChanged) {
    KFSUniStr255 uni{};
    // Without a name wanted, null is passed on so that the alias's name is not looked up. The
    // string made below is the caller's to release.
    VYStatus err = VYFSResolveAliasUnicode(fromFile, alias, parentRef, name ? &uni : nullptr, wasChanged);
    if (err != kErrNone || !name) return err;
    *name = BKStringCreateWithCharacters(kBKAllocatorDefault, uni.unicode, uni.length);
    return *name ? kErrNone : kErrMemFull;
}

VYStatus VYFSMakeRefFromBKStringPath(BKStringRef path, BKStringEncoding encoding, FSRef* ref,
                                  Boolean* isDirectory) {
    Handle h = nullptr;
    if (!VYBKStringGetCStringHandle(path, encoding, &h)) return kErrMemFull;
    // The call below gets a raw pointer into the block, which must not move while it is in use.
    HLock(h);
    VYStatus err = FSPathMakeRef(reinterpret_cast<const UInt8*>(*h), ref, isDirectory);
    DisposeHandle(h);
    return err;
}

static VYStatus MakeAliasForName(const FSRef* fromFile, const FSRef* parentRef, BKStringRef name, bool minimal,
                              AliasHandle* alias, Boolean* isDirectory) {
    if (!name) return kErrParam;
    const BKIndex n = BKStringGetLength(name);
    // The limit also guarantees that the name fits the 255-unit buffer below.
    if (n >= 256) return kErrAliasNotResolved;
    const UniChar* chars = BKStringGetCharactersPtr(name);
    UniChar buffer[255];
    // The direct pointer is only a shortcut and may be null depending on how the string is stored;
    // then the characters are copied out.
    if (!chars) {
        if (!BKStringGetCharacters(name, BKRangeMake(0, n), buffer)) return kErrParam;
        chars = buffer;
    }
    // A minimal alias takes no starting file, so fromFile matters only in the other branch.
    return minimal
               ? FSNewAliasMinimalUnicode(parentRef, static_cast<UniCharCount>(n), chars, alias, isDirectory)
               : FSNewAliasUnicode(fromFile, parentRef, static_cast<UniCharCount>(n), chars, alias,
                                   isDirectory);
}

VYStatus VYFSNewAliasMinimalBKString(const FSRef* parentRef, BKStringRef name, AliasHandle* alias,
                                  Boolean* isDirectory) {
    return MakeAliasForName(nullptr, parentRef, name, true, alias, isDirectory);
}

VYStatus VYFSNewAliasBKString(const FSRef* fromFile, const FSRef* parentRef, BKStringRef name,
                           AliasHandle* alias, Boolean* isDirectory) {
    return MakeAliasForName(fromFile, parentRef, name, false, alias, isDirectory);
}

static VYStatus URLToCStringHandle(BKURLRef url, Handle* out) {
    // A URL made against a base holds only its relative text, so it is made absolute before its
    // string is taken. That string belongs to the absolute URL, which is released only after the
    // conversion.
    BKURLRef absolute = BKURLCopyAbsoluteURL(url);
    if (!absolute) return kErrMemFull;
    const bool ok = VYBKStringGetCStringHandle(BKURLGetString(absolute), kBKStringEncodingUTF8, out);
    BKRelease(absolute);
    return ok ? kErrNone : kErrMemFull;
}

// Gives the alias's target as zero-terminated UTF-8 URL text in a new handle. *url is null after a
// failure.
VYStatus VYAliasToURL(AliasHandle alias, Handle* url) {
    if (!alias || !url) return kErrParam;
    *url = nullptr;
    FSRef ref{};
    Boolean changed = false;
    VYStatus err = FSResolveAlias(nullptr, alias, &ref, &changed);
    if (err == kErrNone) {
        BKURLRef u = BKURLCreateFromFSRef(kBKAllocatorDefault, &ref);
        if (!u) return kErrMemFull;
        err = URLToCStringHandle(u, url);
        BKRelease(u);
        return err;
    }
    // Only a missing target goes on to the fallback; other errors are final.
    if (err != kErrFileNotFound) return err;
    // A file about to be created: its folder's URL with its name appended.
    FSRef parent{};
    KFSUniStr255 name{};
    err = VYFSResolveAliasUnicode(nullptr, alias, &parent, &name, &changed);
    if (err != kErrNone) return err;
    BKURLRef folder = BKURLCreateFromFSRef(kBKAllocatorDefault, &parent);
    BKStringRef component = BKStringCreateWithCharacters(kBKAllocatorDefault, name.unicode, name.length);
    BKURLRef full = (folder && component)
                        ? BKURLCreateCopyAppendingPathComponent(kBKAllocatorDefault, folder, component, false)
                        : nullptr;
    err = full ? URLToCStringHandle(full, url) : kErrMemFull;
    BKRelease(full);
    BKRelease(component);
    BKRelease(folder);
    return err;
}

// Makes an alias even for a file that does not exist, provided its folder does: an existing target
// is used directly, otherwise the URL is split into folder and last component.
VYStatus VYBKURLToAlias(BKURLRef url, AliasHandle* alias) {
    if (!url || !alias) return kErrParam;
    FSRef ref{};
    if (BKURLGetFSRef(url, &ref)) return FSNewAliasMinimal(&ref, alias);
    BKURLRef parentURL = BKURLCreateCopyDeletingLastPathComponent(kBKAllocatorDefault, url);
    BKStringRef name = BKURLCopyLastPathComponent(url);
    VYStatus err = kErrNone;
    FSRef parent{};
    if (!parentURL || !name) {
        err = kErrMemFull;
    } else if (!BKURLGetFSRef(parentURL, &parent)) {
        err = kErrParam;
    } else if (BKStringGetLength(name) >= 256) {
        err = kErrAliasNotResolved;
    } else {
        Boolean isDirectory = false;
        err = VYFSNewAliasBKString(nullptr, &parent, name, alias, &isDirectory);
        // The target is already known to be missing, so this result is expected and counts as
        // success.
        if (err == kErrFileNotFound) err = kErrNone;
    }
    BKRelease(name);
    BKRelease(parentURL);
    return err;
}

// The text of a C-string handle, never read past the handle's end.
static std::string HandleCString(Handle h) {
    // The text ends at the first zero byte or at the handle's end, whichever comes first. The
    // result is a copy, so the handle may be disposed of or unlocked afterwards.
    const Size size = GetHandleSize(h);
    if (size <= 0 || !*h) return {};
    const char* p = *h;
    return std::string(p, strnlen(p, static_cast<size_t>(size)));
}

VYStatus VYURLToAliasOnAnchor(AliasHandle anchor, Handle url, AliasHandle* alias) {
    if (!url || !alias) return kErrNone;
    // The size is raised to at least 0 because a negative one would turn into a huge unsigned
    // limit.
    if (*url && strnlen(*url, static_cast<size_t>(std::max<Size>(GetHandleSize(url), 0))) > kVYLongestFileURLBytes)
        return kErrBadName;
    BKURLRef base = nullptr;
    if (anchor) {
        Handle anchorText = nullptr;
        if (VYAliasToURL(anchor, &anchorText) != kErrNone) return kErrNone;
        BKStringRef s = BKStringCreateWithCString(kBKAllocatorDefault, HandleCString(anchorText).c_str(),
                                                  kBKStringEncodingUTF8);
        DisposeHandle(anchorText);
        if (s) base = BKURLCreateWithString(kBKAllocatorDefault, s, nullptr);
        BKRelease(s);
        if (!base) return kErrNone;
    }
    VYStatus err = kErrNone;
    BKStringRef text =
        BKStringCreateWithCString(kBKAllocatorDefault, HandleCString(url).c_str(), kBKStringEncodingUTF8);
    BKURLRef u = text ? BKURLCreateWithString(kBKAllocatorDefault, text, base) : nullptr;
    if (!u) {
        err = kErrMemFull;
    } else {
        // The scheme is checked on the absolute form because relative text has none of its own and
        // takes it from the base. Relative text without an anchor thus ends in kErrParam.
        BKURLRef absolute = BKURLCopyAbsoluteURL(u);
        if (!absolute) {
            err = kErrMemFull;
        } else if (!VYBKURLHasFileSchemeTag(absolute)) {
            err = kErrParam;
        } else {
            err = VYBKURLToAlias(absolute, alias);
        }
        BKRelease(absolute);
    }
    BKRelease(u);
    BKRelease(text);
    BKRelease(base);
    return err;
}

VYStatus VYURLToAlias(Handle url, AliasHandle* alias) {
    return VYURLToAliasOnAnchor(nullptr, url, alias);
}

Boolean VYBKURLHasFileSchemeTag(BKURLRef url) {
    if (!url) return false;
    // Copied, hence released below; a URL without a scheme answers false.
    BKStringRef scheme = BKURLCopyScheme(url);
    if (!scheme) return false;
    BKStringRef file = BKStringCreateWithCString(kBKAllocatorDefault, "file", kBKStringEncodingASCII);
    const bool same = file && BKStringCompare(scheme, file, 0) == kBKCompareEqualTo;
    BKRelease(file);
    BKRelease(scheme);
    return same;
}

// ---- Strings and handles ----------------------------------------------------------

static bool RangeInside(BKStringRef str, BKIndex location, BKIndex length) {
    const BKIndex n = BKStringGetLength(str);
    // Written as a subtraction so that a large location plus length cannot overflow. With n 10,
    // location 4 and length 7 the test is 7 <= 6, which fails.
    return location >= 0 && length >= 0 && location <= n && length <= n - location;
}

// Converts a range in two passes, first to count the bytes and then to write them into a handle of
// that size. It is all or nothing: *out stays null unless the whole range converts.
static Boolean TextHandle(BKStringRef str, BKRange range, BKStringEncoding encoding, UInt8 lossByte,
                          bool terminate, Handle* out) {
    if (!out) return false;
    *out = nullptr;
    if (!str || !RangeInside(str, range.location, range.length)) return false;
    BKIndex bytes = 0;
    // With a null buffer the call only counts. With lossByte 0 it stops at the first character the
    // encoding lacks, so converted falls short of the range and the function fails; a nonzero
    // lossByte is written in its place.
    const BKIndex converted =
        BKStringGetBytes(str, range, encoding, lossByte, false, nullptr, 0x7FFFFFFF, &bytes);
    if (converted != range.length) return false;
    // For "né" in UTF-8 this is 3 bytes, or 4 with the terminator.
    Handle h = NewHandle(static_cast<Size>(bytes + (terminate ? 1 : 0)));
    if (!h) return false;
    BKIndex used = 0;
    BKStringGetBytes(str, range, encoding, lossByte, false, reinterpret_cast<UInt8*>(*h), bytes, &used);
    if (terminate) (*h)[used] = 0;
    *out = h;
    return true;
}

Boolean VYBKStringGetCStringHandle(BKStringRef str, BKStringEncoding encoding, Handle* out) {
    // A null string gives an empty range here and is then refused by TextHandle, so the length is
    // never asked of null.
    return TextHandle(str, BKRangeMake(0, str ? BKStringGetLength(str) : 0), encoding, 0, true, out);
}
Boolean VYBKStringGetCStringHandleWithRange(BKStringRef str, BKIndex location, BKIndex length,
                                            BKStringEncoding encoding, Handle* out) {
    return TextHandle(str, BKRangeMake(location, length), encoding, 0, true, out);
}
Boolean VYBKStringGetTextHandle(BKStringRef str, BKStringEncoding encoding, Handle* out) {
    return TextHandle(str, BKRangeMake(0, str ? BKStringGetLength(str) : 0), encoding, 0, false, out);
}
Boolean VYBKStringGetTextHandleLossy(BKStringRef str, BKStringEncoding encoding, Handle* out) {
    // Characters the encoding lacks become '?', where the other variants fail.
    return TextHandle(str, BKRangeMake(0, str ? BKStringGetLength(str) : 0), encoding, '?', false, out);
}
Boolean VYBKStringGetTextHandleWithRange(BKStringRef str, BKIndex location, BKIndex length,
                                         BKStringEncoding encoding, Handle* out) {
    return TextHandle(str, BKRangeMake(location, length), encoding, 0, false, out);
}

// Hands out the UTF-16 units as they are, two bytes each in native order and without a terminator.
// An empty range succeeds with an empty handle.
Boolean VYBKStringGetCharacterHandleWithRange(BKStringRef str, BKIndex location, BKIndex length,
                                              Handle* out) {
    if (!out) return false;
    *out = nullptr;
    if (!str || !RangeInside(str, location, length)) return false;
    Handle h = NewHandle(static_cast<Size>(length * 2));
    if (!h) return false;
    if (length > 0) BKStringGetCharacters(str, BKRangeMake(location, length), reinterpret_cast<UniChar*>(*h));
    *out = h;
    return true;
}
Boolean VYBKStringGetCharacterHandle(BKStringRef str, Handle* out) {
    return VYBKStringGetCharacterHandleWithRange(str, 0, str ? BKStringGetLength(str) : 0, out);
}

BKStringRef VYBKStringCreateWithCStringHandle(BKAllocatorRef alloc, Handle h, BKStringEncoding encoding) {
    if (!h) return nullptr;
    const SInt8 state = HGetState(h);
    HLock(h);
    const std::string text = HandleCString(h);
    // Restoring the saved state, rather than simply unlocking, keeps a lock the caller already
    // held.
    HSetState(h, state);
    return BKStringCreateWithBytes(alloc, reinterpret_cast<const UInt8*>(text.data()),
                                   static_cast<BKIndex>(text.size()), encoding, false);
}

BKStringRef VYBKStringCreateWithCharacterHandle(BKAllocatorRef alloc, Handle h) {
    if (!h) return nullptr;
    const SInt8 state = HGetState(h);
    HLock(h);
    // An odd last byte is ignored: 5 bytes give 2 characters.
    const BKIndex n = static_cast<BKIndex>(GetHandleSize(h) / 2);
    BKStringRef s =
        BKStringCreateWithCharacters(alloc, n ? reinterpret_cast<const UniChar*>(*h) : nullptr, n);
    HSetState(h, state);
    return s;
}

Boolean VYBKStringAppendCStringHandle(BKMutableStringRef str, Handle h, BKStringEncoding encoding) {
    if (!str || !h) return false;
    const SInt8 state = HGetState(h);
    HLock(h);
    const std::string text = HandleCString(h);
    const Boolean ok = BKStringAppendCString(str, text.c_str(), encoding);
    HSetState(h, state);
    return ok;
}

void VYBKArrayReverseValues(BKMutableArrayRef array) {
    if (!array) return;
    // An empty array gives hi = -1 and no swaps. With five values 0 and 4 are swapped, then 1 and
    // 3, and the middle one stays.
    BKIndex lo = 0, hi = BKArrayGetCount(array) - 1;
    for (; lo < hi; ++lo, --hi)
        BKArrayExchangeValuesAtIndices(array, lo, hi);
}

// Tests a single UTF-16 unit, so a character stored as a surrogate pair cannot be tested here. The
// predefined set is not owned and is not released.
Boolean VYBKCharacterIsUppercase(UniChar c) {
    BKCharacterSetRef set = BKCharacterSetGetPredefined(kBKCharacterSetUppercaseLetter);
    return set ? BKCharacterSetIsCharacterMember(set, c) : false;
}

BKStringEncoding FindApplicationEncoding() {
    return kBKStringEncodingUTF8;
}

// ---- File-name extensions ---------------------------------------------------------

BKRange VYParseFileNameExtensionBKString(BKStringRef name) {
    // The range runs from the last dot to the end and includes the dot: "a.tar.gz" gives location
    // 5, length 3. Without a dot it is empty and lies at the end, which is where an extension
    // would be added.
    const BKIndex n = name ? BKStringGetLength(name) : 0;
    for (BKIndex i = n - 1; i >= 0; --i)
        if (BKStringGetCharacterAtIndex(name, i) == '.') return BKRangeMake(i, n - i);
    return BKRangeMake(n, 0);
}

// Replaces the extension in range with a dot and the code's characters, or removes it for code 0.
// The range returned covers the new extension and can be passed to a later call; if the name would
// be too long, name and range stay as they were and *fits is false.
BKRange VYUpdateFileNameExtensionBKString(BKMutableStringRef name, BKRange range, OSType newExtension,
                                          BKIndex maxLength, Boolean* fits) {
    if (fits) *fits = false;
    if (!name) return range;
    char text[8] = {0};
    if (newExtension != 0) {
        char code[4];
        for (int i = 0; i < 4; ++i)
            code[i] = static_cast<char>((newExtension >> (24 - 8 * i)) & 0xFF);
        // The code has no terminating zero, so the precision of 4 is what limits the read.
        std::snprintf(text, sizeof text, ".%.4s", code);
    }
    BKMutableStringRef ext = BKStringCreateMutable(kBKAllocatorDefault, 0);
    if (!ext) return range;
    BKStringAppendCString(ext, text, kBKStringEncodingOrvaneRoman);
    // Codes are padded with spaces: 'PS  ' first gives ".PS  " and then ".PS".
    BKStringTrimWhitespace(ext);
    BKRange where = range;
    // Location -1 means that there is no extension yet, so the new one goes at the end.
    if (where.location == -1) where = BKRangeMake(BKStringGetLength(name), 0);
    const BKIndex extLength = BKStringGetLength(ext);
    BKRange result = range;
    // The sum is the new length only when the range reaches the end of the name, as the parsed
    // ranges do. Replacing {4, 4} in "clip.mov" with ".AVI" gives 4 + 4 = 8, which needs a
    // maxLength of at least 8.
    if (where.location + extLength <= maxLength && BKStringReplace(name, where, ext)) {
        if (fits) *fits = true;
        result = BKRangeMake(where.location, extLength);
    }
    BKRelease(ext);
    return result;
}

// Packs the extension into an upper-case code padded with spaces: ".mov" gives 'MOV '
// (0x4D4F5620). The range includes the dot, so its length may be 1 to 5; a longer extension gives
// 0, and a lone dot gives four spaces.
OSType VYExtractFileNameExtensionBKStringRange(BKStringRef name, BKRange range) {
    if (!name || range.length < 1 || range.length > 5 || !RangeInside(name, range.location, range.length))
        return 0;
    char bytes[4] = {' ', ' ', ' ', ' '};
    // Starts at 1 to pass over the dot.
    for (BKIndex i = 1; i < range.length; ++i) {
        const UniChar c = BKStringGetCharacterAtIndex(name, range.location + i);
        char b = c < 0x80 ? static_cast<char>(c) : '?';
        if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
        bytes[i - 1] = b;
    }
    return (static_cast<OSType>(static_cast<UInt8>(bytes[0])) << 24) |
           (static_cast<OSType>(static_cast<UInt8>(bytes[1])) << 16) |
           (static_cast<OSType>(static_cast<UInt8>(bytes[2])) << 8) | static_cast<UInt8>(bytes[3]);
}

VYStatus VYGetFileNameExtensionBKString(BKStringRef name, OSType fileType, OSType* code) {
    if (!code) return kErrParam;
    *code = 0;
    // A definite file type outranks the name, so the code stays 0 and that is not an error.
    if (fileType != 0 && !VYIsGenericFileType(fileType)) return kErrNone;
    const BKRange range = VYParseFileNameExtensionBKString(name);
    if (range.length > 0) *code = VYExtractFileNameExtensionBKStringRange(name, range);
    return kErrNone;
}

VYStatus VYGetFileNameExtension(const char* name, OSType fileType, OSType* code) {
    if (!code) return kErrParam;
    *code = 0;
    // A missing name, or one that cannot be read as UTF-8, counts as having no extension: code 0
    // and no error.
    if (!name) return kErrNone;
    BKStringRef text = BKStringCreateWithCString(nullptr, name, kBKStringEncodingUTF8);
    if (!text) return kErrNone;
    const VYStatus err = VYGetFileNameExtensionBKString(text, fileType, code);
    BKRelease(text);
    return err;
}

// ---- Open files -------------------------------------------------------------------

VYFCBRecord* findFCB(SInt16 refNum, VYFCBRecord* record) {
    if (!record) return nullptr;
    // The zeroed block leaves the index at 0, which makes the lookup go by ioRefNum. The record is
    // written only if it succeeds.
    FCBPBRec pb{};
    pb.ioRefNum = refNum;
    if (PBGetFCBInfoSync(&pb) != kErrNone) return nullptr;
    record->fileNumber = pb.ioFCBFlNm;
    record->flags = pb.ioFCBFlags;
    record->startBlock = pb.ioFCBStBlk;
    record->eof = pb.ioFCBEOF;
    record->physicalLength = pb.ioFCBPLen;
    record->position = pb.ioFCBCrPs;
    record->vRefNum = pb.ioFCBVRefNum;
    record->clumpSize = pb.ioFCBClpSiz;
    record->parID = pb.ioFCBParID;
    return record;
}

// Two reference numbers can stand for the same file opened twice, so the files are compared, not
// the numbers. File numbers are unique only within a volume, hence the volume test. False if
// either lookup fails.
bool VYSameOpenFile(SInt16 a, SInt16 b) {
    VYFCBRecord ra{}, rb{};
    if (!findFCB(a, &ra) || !findFCB(b, &rb)) return false;
    return ra.fileNumber == rb.fileNumber && ra.vRefNum == rb.vRefNum && ra.parID == rb.parID;
}

FSVolumeRefNum FindVRef(SInt16 refNum) {
    VYFCBRecord r{};
    return findFCB(refNum, &r) ? r.vRefNum : 0;
}

UInt32 FindVCreateDate(SInt16 refNum) {
    HParamBlockRec pb{};
    pb.ioVRefNum = FindVRef(refNum);
    // 0 from FindVRef means that the file was not found. It must stop here, because volume 0 would
    // stand for the default volume and return that one's date.
    if (pb.ioVRefNum == 0 || PBHGetVInfoSync(&pb) != kErrNone) return 0;
    return pb.ioVCrDate;
}
