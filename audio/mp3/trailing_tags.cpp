/*
 * Measures the tags at the end of the audio data and cuts them off by shrinking the importer's
 * dataSize. Each scan takes an absolute end position, reads backwards from it and reports a size,
 * with 0 for no tag. ProcessTrailingTags repeats the scans, because removing one tag can expose
 * another in front of it. Text found on the way goes to the movie, but never replaces an entry
 * already there.
 */
#include "audio/mp3/trailing_tags.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "audio/mp3/id3v2_tags.h"
#include "audio/mp3/mp3_reads.h"
#include "host/atoms/metadata.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"

namespace {

constexpr char kMusicMatchSignature[] = "18273645";

// A field of an ID3v1 tag: its bytes up to the first zero, trailing spaces removed.
std::string FieldText(const UInt8* field, size_t width) {
    // A field that fills its whole width has no terminating zero, so the width bounds both the
    // search and the copy.
    const void* z = std::memchr(field, 0, width);
    std::string text(reinterpret_cast<const char*>(field),
                     z ? static_cast<size_t>(static_cast<const UInt8*>(z) - field) : width);
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// Tells whether the movie's metadata already has the common key. Key 0 stands for a field without
// such a key and gives false, leaving the decision to the user data check.
bool MetaDataHasKey(VYMetaDataRef metaData, OSType key) {
    if (!metaData || key == 0) return false;
    UInt8 keyBytes[4];
    StoreBE32(keyBytes, key);
    VYMetaDataItem item = kVYMetaDataItemUninitialized;
    return VYMetaDataGetNextItem(metaData, kVYMetaDataStorageFormatMdta, kVYMetaDataItemUninitialized,
                                 kVYMetaDataKeyFormatCommon, keyBytes, 4, &item) == kErrNone;
}

// Adds one text entry unless the movie already has that information as metadata or as user data of
// the same type. The first source to supply a field therefore wins, and repeated scans add no
// duplicates.
void AddText(UserData userData, VYMetaDataRef metaData, OSType type, OSType key, const std::string& text) {
    if (!userData || text.empty() || MetaDataHasKey(metaData, key) || CountUserDataType(userData, type) != 0)
        return;
    Handle h = NewHandle(static_cast<Size>(text.size()));
    if (!h) return;
    std::memcpy(*h, text.data(), text.size());
    AddUserDataText(userData, h, type, 1, 0);
    DisposeHandle(h);
}

// The position of the first "LYRICSBEGIN" in the bytes, or -1.
SInt64 FindLyricsBegin(const std::vector<UInt8>& bytes) {
    static constexpr char kBegin[] = "LYRICSBEGIN";
    // The length 11 leaves out the literal's terminating zero, which the data need not contain.
    const auto it = std::search(bytes.begin(), bytes.end(), kBegin, kBegin + 11);
    return it == bytes.end() ? -1 : it - bytes.begin();
}

// The Lyrics3 v2 size field: six decimal digits.
SInt32 LyricsSize(const UInt8* p) {
    SInt32 value = 0;
    for (int i = 0; i < 6; ++i) {
        // One non-digit rejects the field with -1; "000200" gives 200. Six digits cannot overflow
        // the result.
        if (p[i] < '0' || p[i] > '9') return -1;
        value = value * 10 + (p[i] - '0');
    }
    return value;
}

enum class TagKind { kNone, kID3v1, kID3v2, kAPE, kMusicMatch };

}  // namespace

VYStatus ScanID3v1Tag(ComponentInstance importer, SInt16 stringListID, Movie movie, DataHandler dh,
                   const SInt64* endPosition, SInt32* tagSize) {
    if (tagSize) *tagSize = 0;
    if (!endPosition || !tagSize) return kErrParam;
    const SInt64 end = *endPosition;
    if (end < kID3v1TagSize) return kErrNone;
    const bool withLyrics = end >= kID3v1WithLyricsEndSize;
    // With the longer read, bytes 0 to 5 hold the Lyrics3 size, 6 to 14 its end marker, and the
    // ID3v1 tag starts at 15. Shorter data is read as the bare tag, starting at 0.
    const SInt32 readSize = withLyrics ? kID3v1WithLyricsEndSize : kID3v1TagSize;
    UInt8 bytes[kID3v1WithLyricsEndSize];
    const VYStatus err = Mp3ReadData(dh, bytes, end - readSize, readSize);
    if (err != kErrNone) return err;
    const UInt8* t = bytes + (readSize - kID3v1TagSize);
    if (std::memcmp(t, "TAG", 3) != 0) return kErrNone;
    // "APETAGEX" itself contains "TAG" at its fourth byte. A marker starting at byte 12 puts those
    // letters at 15, exactly where an ID3v1 tag would begin, so this match is a false one.
    if (withLyrics && std::memcmp(bytes + 12, "APETAGEX", 8) == 0) return kErrNone;

    SInt32 size = kID3v1TagSize;
    if (withLyrics && std::memcmp(bytes + 6, "LYRICS200", 9) == 0) {
        const SInt32 lyrics = LyricsSize(bytes);
        // The size field counts neither itself, the 9-byte marker nor the ID3v1 tag, hence the
        // added 143: 200 gives 343. A size reaching before the start of the data is ignored and
        // just the 128-byte tag is counted.
        if (lyrics >= 0 && lyrics + kID3v1WithLyricsEndSize <= end) size = lyrics + kID3v1WithLyricsEndSize;
    } else if (withLyrics && std::memcmp(bytes + 6, "LYRICSEND", 9) == 0) {
        // Version 1 stores no size, so its beginning is searched for. 137 is the marker's 9 bytes
        // plus the 128 of the tag, so the area stops right before "LYRICSEND". With end 10000 it
        // covers 4763 to 9863; a match at index 100 lies at 4863 and gives size 5137.
        const SInt64 searchEnd = end - 137;
        const SInt64 searchStart = std::max<SInt64>(0, searchEnd - kLyrics3SearchSize);
        std::vector<UInt8> area(static_cast<size_t>(searchEnd - searchStart));
        if (!area.empty() &&
            Mp3ReadData(dh, area.data(), searchStart, static_cast<SInt32>(area.size())) == kErrNone) {
            const SInt64 at = FindLyricsBegin(area);
            if (at >= 0) size = static_cast<SInt32>(end - (searchStart + at));
        }
    }
    *tagSize = size;

    if (movie) {
        UserData userData = GetMovieUserData(movie);
        VYMetaDataRef metaData = nullptr;
        // Without metadata the user data check alone guards against duplicates.
        if (VYCopyMovieMetaData(movie, &metaData) != kErrNone) metaData = nullptr;
        AddText(userData, metaData, FourCC("\xA9nam"), FourCC("name"), FieldText(t + 3, 30));
        AddText(userData, metaData,
                FourCC("\xA9"
                       "ART"),
                FourCC("arts"), FieldText(t + 33, 30));
        AddText(userData, metaData,
                FourCC("\xA9"
                       "alb"),
                FourCC("albm"), FieldText(t + 63, 30));
        // Year and track pass key 0, so for them existing user data is the sole duplicate check.
        AddText(userData, metaData,
                FourCC("\xA9"
                       "day"),
                0, FieldText(t + 93, 4));
        AddText(userData, metaData,
                FourCC("\xA9"
                       "cmt"),
                FourCC("cmmt"), FieldText(t + 97, 30));
        // ID3v1.1 keeps the track number in the comment's last byte, after a zero. That zero also
        // ends the comment text above, so the number does not leak into it.
        if (t[125] == 0 && t[126] != 0) {
            Str255 prefix = {0};
            std::string track;
            // The prefix is a Pascal string with its length in byte 0. If it cannot be fetched,
            // the number stands alone.
            if (importer && GetComponentIndString(importer, prefix, stringListID, 1) == kErrNone)
                track.assign(reinterpret_cast<const char*>(prefix + 1), prefix[0]);
            track += std::to_string(t[126]);
            AddText(userData, metaData, FourCC("\xA9trk"), 0, track);
        }
        VYMetaDataRelease(metaData);
    }
    return kErrNone;
}

VYStatus ScanAPETag(Movie /*movie*/, DataHandler dh, const SInt64* endPosition, SInt32* tagSize) {
    if (tagSize) *tagSize = 0;
    if (!endPosition || !tagSize) return kErrParam;
    if (*endPosition < kAPETagFooterSize) return kErrNone;
    UInt8 f[kAPETagFooterSize];
    const VYStatus err = Mp3ReadData(dh, f, *endPosition - kAPETagFooterSize, kAPETagFooterSize);
    if (err != kErrNone) return err;
    if (std::memcmp(f, "APETAGEX", 8) != 0) return kErrNone;
    SInt64 size = LoadLE32(f + 12);
    // The stored size includes the footer but not the header, whose presence is bit 31 of the
    // flags: 1000 becomes 1032. Sizes below 32 get no addition, as 10 would otherwise become 42
    // and pass the next test. The 64-bit type keeps a large stored value from wrapping.
    if (size > 31 && (LoadLE32(f + 20) & 0x80000000u)) size += kAPETagFooterSize;
    if (size < kAPETagFooterSize || size > 0x7FFFFFFF) return kErrNone;
    *tagSize = static_cast<SInt32>(size);
    return kErrNone;
}

VYStatus ScanMusicMatchTag(ComponentInstance /*importer*/, SInt16 /*stringListID*/, Movie /*movie*/,
                        DataHandler dh, const SInt64* endPosition, SInt32* tagSize) {
    if (tagSize) *tagSize = 0;
    if (!endPosition || !tagSize) return kErrParam;
    const SInt64 end = *endPosition;
    if (end < kMusicMatchFooterSize) return kErrNone;
    UInt8 f[kMusicMatchFooterSize];
    VYStatus err = Mp3ReadData(dh, f, end - kMusicMatchFooterSize, kMusicMatchFooterSize);
    if (err != kErrNone) return err;
    static constexpr char kBrava[] = "Brava Software Inc.";
    if (std::memcmp(f + 20, kBrava, 19) != 0) return kErrNone;
    // The vendor text must be padded with spaces up to the version at 52, which has its dot at 53,
    // and spaces must fill the footer's end. This strictness keeps audio bytes from passing as a
    // footer.
    for (int i = 20 + 19; i < 52; ++i) {
        if (f[i] != ' ') return kErrNone;
    }
    if (f[53] != '.') return kErrNone;
    for (int i = 56; i < 68; ++i) {
        if (f[i] != ' ') return kErrNone;
    }

    SInt64 section = 0;
    // The version is compared as text. Up to "3.00" the section has one fixed length; later
    // versions need a search among three.
    if (std::memcmp(f + 52, "3.00", 4) <= 0) {
        section = 7868;
    } else {
        if (end < 8456) return kErrNone;
        UInt8 area[452];
        err = Mp3ReadData(dh, area, end - 8456, sizeof area);
        if (err != kErrNone) return err;
        // A candidate length s puts the signature s + 324 bytes before the end. The area begins at
        // end - 8456, so 8132, 8004 and 7936 map to indexes 0, 128 and 196.
        for (const SInt64 s : {8132, 8004, 7936}) {
            if (std::memcmp(area + (8132 - s), kMusicMatchSignature, 8) == 0) {
                section = s;
                break;
            }
        }
        if (section == 0) return kErrNone;
    }
    // The difference of two footer offsets is the length of the variable part. Widening before
    // subtracting lets a reversed pair show up as negative instead of as a huge size.
    const SInt64 d = SInt64{LoadLE32(f + 16)} - SInt64{LoadLE32(f)};
    if (d < 0) return kErrNone;
    SInt64 size = section + d + 68;
    // An optional 256-byte header may precede the tag and counts only if its signature is there.
    // With section 7868 and d 1000 the size is 8936, or 9192 with the header. A failed read here
    // just leaves the smaller size.
    const SInt64 withHeader = section + d + 324;
    if (withHeader <= end) {
        UInt8 signature[8];
        if (Mp3ReadData(dh, signature, end - withHeader, 8) == kErrNone &&
            std::memcmp(signature, kMusicMatchSignature, 8) == 0)
            size = withHeader;
    }
    if (size > 0x7FFFFFFF) return kErrNone;
    *tagSize = static_cast<SInt32>(size);
    return kErrNone;
}

VYStatus ProcessTrailingTags(MovieImportGlobalsRecord* globals, Movie movie) {
    if (!globals || !globals->dataHandler) return kErrParam;
    static constexpr TagKind kOrder[] = {TagKind::kID3v1, TagKind::kID3v2, TagKind::kAPE,
                                         TagKind::kMusicMatch};
    TagKind last = TagKind::kNone;
    bool found;
    do {
        found = false;
        for (const TagKind kind : kOrder) {
            // Skips the kind removed most recently, even within the same pass. With an ID3v1 tag
            // followed by an APE tag, the first pass removes APE, the second ID3v1, and the third
            // finds nothing and ends the loop.
            if (kind == last || globals->dataSize <= 0) continue;
            // Recomputed for each scan, since a tag removed a moment ago has moved the end.
            const SInt64 end = globals->audioStart + globals->dataSize;
            SInt32 size = 0;
            VYStatus err = kErrNone;
            switch (kind) {
                case TagKind::kID3v1:
                    err = ScanID3v1Tag(globals->self, kMp3ImportResourceID, movie, globals->dataHandler, &end,
                                       &size);
                    break;
                case TagKind::kID3v2:
                    err = CheckTrailingID3v2Tag(globals->dataHandler, &end, &size);
                    break;
                case TagKind::kAPE:
                    err = ScanAPETag(movie, globals->dataHandler, &end, &size);
                    break;
                case TagKind::kMusicMatch:
                    err = ScanMusicMatchTag(globals->self, kMp3ImportResourceID, movie, globals->dataHandler,
                                            &end, &size);
                    break;
                case TagKind::kNone:
                    break;
            }
            // A failed scan counts as no tag, so the import goes on. The scans know just the
            // absolute end and may measure back past audioStart; the last test stops dataSize from
            // going negative.
            if (err != kErrNone || size <= 0 || size > globals->dataSize) continue;
            if (kind == TagKind::kID3v2) {
                // The annotation reader works forward, so it needs the tag's first byte. This must
                // run before dataSize shrinks, and its outcome does not affect the cut.
                const SInt64 start = end - size;
                SInt32 read = 0;
                AddID3v2MovieAnnotations(globals, movie, globals->readBuffer, globals->readBufferSize, &start,
                                         &read);
            }
            globals->dataSize -= size;
            last = kind;
            found = true;
        }
    } while (found);
    return kErrNone;
}
