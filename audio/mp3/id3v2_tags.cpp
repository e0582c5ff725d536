/*
 * Reads ID3v2 tags from MP3 data and turns their text frames into a movie's user data and metadata
 * items. AddID3v2MovieAnnotations measures the tag with ScanID3v2Tag, then reads it in chunks for
 * ParseID3v2Frames, which walks the frames. Each frame goes through ID3FrameToAnnotation, which
 * looks up its destination and undoes unsynchronisation and compression, and on to
 * AddID3v2TextAnnotation, which decodes and stores the text. Several steps rewrite the bytes in
 * place, so a chunk cannot be parsed twice. CheckTrailingID3v2Tag stands apart and measures a tag
 * that ends at a given position.
 */
#include "audio/mp3/id3v2_tags.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "audio/mp3/mp3_reads.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/datacodec_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"

namespace {

// Marks a frame that has no metadata key and so goes to user data only.
constexpr OSType kNoKey = 0;
// Marks artwork: ID3FrameToAnnotation leaves frames with this key alone, so the key is not written
// as text.
constexpr OSType kArtworkKey = FourCC("artw");

// One row gives a frame ID both of its destinations. Several IDs may share a destination; since
// existing values are not replaced, the first such frame in the tag fills it.
struct FrameMapping {
    OSType frameID;
    OSType userDataType;
    OSType metaDataKey;
};

// Version 2.2 frame IDs are three characters; '!' makes them four.
constexpr FrameMapping kFrameMappings[] = {
    {FourCC("TT2!"), FourCC("\xA9nam"), FourCC("name")},
    {FourCC("TIT2"), FourCC("\xA9nam"), FourCC("name")},
    {FourCC("TT1!"),
     FourCC("\xA9"
            "des"),
     kNoKey},
    {FourCC("TIT1"),
     FourCC("\xA9"
            "des"),
     kNoKey},
    {FourCC("TT3!"), FourCC("\xA9inf"), FourCC("info")},
    {FourCC("TIT3"), FourCC("\xA9inf"), FourCC("info")},
    {FourCC("TP1!"),
     FourCC("\xA9"
            "ART"),
     FourCC("arts")},
    {FourCC("TPE1"),
     FourCC("\xA9"
            "ART"),
     FourCC("arts")},
    {FourCC("TP2!"), FourCC("\xA9prf"), kNoKey},
    {FourCC("TPE2"), FourCC("\xA9prf"), kNoKey},
    {FourCC("TAL!"),
     FourCC("\xA9"
            "alb"),
     FourCC("albm")},
    {FourCC("TALB"),
     FourCC("\xA9"
            "alb"),
     FourCC("albm")},
    {FourCC("TRK!"), FourCC("\xA9trk"), kNoKey},
    {FourCC("TRCK"), FourCC("\xA9trk"), kNoKey},
    {FourCC("TYE!"),
     FourCC("\xA9"
            "day"),
     kNoKey},
    {FourCC("TYER"),
     FourCC("\xA9"
            "day"),
     kNoKey},
    {FourCC("TDRC"),
     FourCC("\xA9"
            "day"),
     kNoKey},
    {FourCC("TEN!"),
     FourCC("\xA9"
            "enc"),
     kNoKey},
    {FourCC("TENC"),
     FourCC("\xA9"
            "enc"),
     kNoKey},
    {FourCC("TCM!"),
     FourCC("\xA9"
            "com"),
     kNoKey},
    {FourCC("TCOM"),
     FourCC("\xA9"
            "com"),
     kNoKey},
    {FourCC("TXT!"), FourCC("\xA9wrt"), kNoKey},
    {FourCC("TEXT"), FourCC("\xA9wrt"), kNoKey},
    {FourCC("TXX!"),
     FourCC("\xA9"
            "cmt"),
     FourCC("cmmt")},
    {FourCC("COM!"),
     FourCC("\xA9"
            "cmt"),
     FourCC("cmmt")},
    {FourCC("TXXX"),
     FourCC("\xA9"
            "cmt"),
     FourCC("cmmt")},
    {FourCC("COMM"),
     FourCC("\xA9"
            "cmt"),
     FourCC("cmmt")},
    {FourCC("TCR!"),
     FourCC("\xA9"
            "cpy"),
     FourCC("cprt")},
    {FourCC("TCOP"),
     FourCC("\xA9"
            "cpy"),
     FourCC("cprt")},
    {FourCC("TOA!"), FourCC("\xA9ope"), kNoKey},
    {FourCC("TOPE"), FourCC("\xA9ope"), kNoKey},
    {FourCC("WXX!"), FourCC("\xA9url"), kNoKey},
    {FourCC("WXXX"), FourCC("\xA9url"), kNoKey},
    {FourCC("TSS!"), FourCC("\xA9swr"), kNoKey},
    {FourCC("TSSE"), FourCC("\xA9swr"), kNoKey},
    {FourCC("ULT!"), FourCC("\xA9lyr"), FourCC("lyrc")},
    {FourCC("USLT"), FourCC("\xA9lyr"), FourCC("lyrc")},
    {FourCC("PIC!"), FourCC("\xA9url"), kNoKey},
    {FourCC("APIC"), FourCC("\xA9url"), kArtworkKey},
};
// Adding or removing a row means changing this count as well.
static_assert(std::size(kFrameMappings) == 39);

// Null means the frame has no place in the movie, and ID3FrameToAnnotation passes over it without
// an error.
const FrameMapping* FindMapping(OSType frameID) {
    for (const FrameMapping& m : kFrameMappings) {
        if (m.frameID == frameID) return &m;
    }
    return nullptr;
}

// Each byte carries seven bits, highest first: 00 00 02 01 is 2 * 128 + 1 = 257. Top bits are
// masked off, so the result is at most 0x0FFFFFFF and cannot be negative.
SInt32 SevenBitSize(const UInt8* p) {
    return static_cast<SInt32>((SInt32{p[0] & 0x7F} << 21) | (SInt32{p[1] & 0x7F} << 14) |
                               (SInt32{p[2] & 0x7F} << 7) | (p[3] & 0x7F));
}

// SevenBitSize would quietly mask a set top bit, so tag headers and footers are tested here first
// and rejected if one is set.
bool IsSevenBitSize(const UInt8* p) {
    return p[0] < 0x80 && p[1] < 0x80 && p[2] < 0x80 && p[3] < 0x80;
}

// The end of the string at [p, end) in that encoding: its terminator, or `end` (for UTF-16 the
// last whole unit's end).
const UInt8* StringEnd(const UInt8* p, const UInt8* end, UInt8 encoding) {
    // UTF-16 is searched a whole unit at a time from p. In 01 00 00 41 the two zeros belong to
    // different units, and a bytewise search would wrongly end the string there.
    if (encoding == 1 || encoding == 2) {
        const UInt8* q = p;
        while (end - q >= 2) {
            if (q[0] == 0 && q[1] == 0) return q;
            q += 2;
        }
        return q;
    }
    const void* z = std::memchr(p, 0, static_cast<size_t>(end - p));
    return z ? static_cast<const UInt8*>(z) : end;
}

// Must agree with StringEnd on which encodings are two bytes wide.
int TerminatorSize(UInt8 encoding) {
    return encoding == 1 || encoding == 2 ? 2 : 1;
}

// Latin-1 values equal their Unicode code points, so two bytes are enough: 0xE9 becomes 0xC3 0xA9.
void AppendUtf8(std::string* out, UInt8 latin1) {
    if (latin1 < 0x80) {
        out->push_back(static_cast<char>(latin1));
    } else {
        out->push_back(static_cast<char>(0xC0 | (latin1 >> 6)));
        out->push_back(static_cast<char>(0x80 | (latin1 & 0x3F)));
    }
}

void AddMetaDataText(VYMetaDataRef metaData, OSType key, const void* value, size_t size, UInt32 type,
                     const UInt8* language) {
    // An empty value adds no item. A failed add is dropped without a report, since the function
    // returns nothing.
    if (size == 0) return;
    UInt8 keyBytes[4];
    // Stored big-endian, the key's characters stand in reading order on any host.
    StoreBE32(keyBytes, key);
    VYMetaDataItem item = kVYMetaDataItemUninitialized;
    if (VYMetaDataAddItem(metaData, kVYMetaDataStorageFormatMdta, kVYMetaDataKeyFormatCommon, keyBytes, 4,
                          value, size, type, &item) != kErrNone)
        return;
    // The language is three bytes with no terminator, so lengths are given explicitly. ID3 uses
    // "XXX" for an unknown language, and no locale is set for it.
    if (language && std::memcmp(language, "XXX", 3) != 0)
        VYMetaDataSetItemProperty(metaData, item, kVYMetaDataPropertyClassItem, kVYMetaDataPropertyLocale, 3,
                                  language);
}

bool IsOneOf(OSType id, OSType a, OSType b) {
    return id == a || id == b;
}

}  // namespace

// Removes the zero that unsynchronisation puts after 0xFF: FF 00 E0 becomes FF E0, and FF 00 00
// loses only one zero. It works in place because the write index never passes the read index. The
// return value is the new length; bytes beyond it are leftovers.
SInt32 ID3v2Resynchronise(UInt8* bytes, SInt32 length) {
    if (!bytes || length <= 0) return 0;
    SInt32 out = 0;
    for (SInt32 in = 0; in < length; ++in) {
        bytes[out++] = bytes[in];
        if (bytes[in] == 0xFF && in + 1 < length && bytes[in + 1] == 0x00) ++in;
    }
    return out;
}

// The returned pointer lies inside *resource, which is locked to keep it still. The caller must
// hold that handle while using the table and dispose of it afterwards. A null result comes with a
// null handle and means there is no table.
const UInt8* Mp3GetTextEncodingTable(ComponentInstance self, Handle* resource) {
    *resource = nullptr;
    if (!self) return nullptr;
    Handle h = nullptr;
    if (GetComponentResource(self, kMp3TextEncodingTableType, kMp3ImportResourceID, &h) != kErrNone || !h)
        return nullptr;
    // The size must match exactly, because text bytes later index the table without a bounds
    // check.
    if (GetHandleSize(h) != static_cast<Size>(kMp3TextEncodingTableSize)) {
        DisposeHandle(h);
        return nullptr;
    }
    HLock(h);
    *resource = h;
    return reinterpret_cast<const UInt8*>(*h) + kMp3TextEncodingTableHeader;
}

// Three outcomes matter to callers. A tag size of 0 means no usable tag. A nonzero tag size with a
// header size of 0 means the extended header's length lies beyond the bytes given. Otherwise all
// three sizes are known, and header, frames and footer add up to the tag. Ten bytes are enough for
// the total.
void ScanID3v2Tag(const UInt8* b, SInt32 length, SInt32* tagSize, UInt8* version, UInt8* flags,
                  SInt32* headerSize, SInt32* framesSize) {
    SInt32 tag = 0, header = 0, frames = 0;
    UInt8 v = 0, f = 0;
    if (b && length >= kID3v2HeaderSize && std::memcmp(b, "ID3", 3) == 0 && b[3] != 0xFF && b[4] != 0xFF &&
        IsSevenBitSize(b + 6)) {
        v = b[3];
        f = b[5];
        const SInt64 footer = v > 3 && (f & kID3v2FlagFooter) ? 10 : 0;
        // The stored size leaves out the 10-byte header and the footer: 257 makes a tag of 267
        // bytes, or 277 with a footer. The sums are 64-bit so that a huge extended header length
        // cannot wrap.
        const SInt64 total = SInt64{SevenBitSize(b + 6)} + kID3v2HeaderSize + footer;
        SInt64 head = kID3v2HeaderSize;
        bool headKnown = true;
        if ((v == 3 || v == 4) && (f & kID3v2FlagExtendedHeader)) {
            // Version 3 does not count the length field itself and version 4 does. A stored 6
            // therefore gives a header of 14 + 6 = 20 bytes in version 3 and 10 + 6 = 16 in
            // version 4.
            if (length >= kID3v2HeaderSize + 4)
                head = v == 3 ? 14 + SInt64{LoadBE32(b + 10)} : 10 + SInt64{SevenBitSize(b + 10)};
            else
                headKnown = false;
        }
        if (!headKnown) {
            tag = static_cast<SInt32>(total);
        } else if (head + footer <= total) {
            // Reached only when the headers and footer fit in the tag, so the frame size is never
            // negative. If they don't fit, the tag size stays 0 and the tag is ignored.
            tag = static_cast<SInt32>(total);
            header = static_cast<SInt32>(head);
            frames = static_cast<SInt32>(total - head - footer);
        }
    }
    if (tagSize) *tagSize = tag;
    if (version) *version = tag ? v : 0;
    if (flags) *flags = tag ? f : 0;
    if (headerSize) *headerSize = header;
    if (framesSize) *framesSize = frames;
}

// endPosition is the offset just past the tag, so the ten bytes before it are the footer. Finding
// no footer there is a success with a size of 0. The footer's size excludes both header and
// footer, hence the 20 added: 257 gives 277.
VYStatus CheckTrailingID3v2Tag(DataHandler dh, const SInt64* endPosition, SInt32* tagSize) {
    if (tagSize) *tagSize = 0;
    if (!endPosition || !tagSize) return kErrParam;
    if (*endPosition < 10) return kErrParam;
    UInt8 f[10];
    const VYStatus err = Mp3ReadData(dh, f, *endPosition - 10, 10);
    if (err != kErrNone) return err;
    if (std::memcmp(f, "3DI", 3) == 0 && f[3] != 0xFF && f[4] != 0xFF && IsSevenBitSize(f + 6))
        *tagSize = SevenBitSize(f + 6) + 20;
    return kErrNone;
}

// text starts with the encoding byte and may be changed in place. Existing values win: a metadata
// item already under this key ends the call before user data is touched, and user data of the same
// type is not added to.
VYStatus AddID3v2TextAnnotation(UserData userData, OSType userDataType, VYMetaDataRef metaData,
                             OSType metaDataKey, OSType frameID, UInt8* text, SInt32 size,
                             const UInt8* encodingTable) {
    if (!text || size < 1) return kErrParam;
    if (metaDataKey != kNoKey && metaData) {
        UInt8 keyBytes[4];
        StoreBE32(keyBytes, metaDataKey);
        VYMetaDataItem found = kVYMetaDataItemUninitialized;
        if (VYMetaDataGetNextItem(metaData, kVYMetaDataStorageFormatMdta, kVYMetaDataItemUninitialized,
                                  kVYMetaDataKeyFormatCommon, keyBytes, 4, &found) == kErrNone)
            return kErrNone;
    }
    const UInt8 encoding = text[0];
    // ID3v2 defines encodings 0 to 3: Latin-1, UTF-16 with a byte order mark, UTF-16 big-endian
    // and UTF-8.
    if (encoding > 3) return kErrParam;
    UInt8* p = text + 1;
    UInt8* const end = text + size;

    const bool described = IsOneOf(frameID, FourCC("TXXX"), FourCC("TXX!"));
    const bool url = IsOneOf(frameID, FourCC("WXXX"), FourCC("WXX!"));
    const bool comment = IsOneOf(frameID, FourCC("COMM"), FourCC("COM!"));
    const bool lyrics = IsOneOf(frameID, FourCC("USLT"), FourCC("ULT!"));
    const UInt8* language = nullptr;
    // Comments and lyrics carry a three-byte language code between the encoding and the
    // description. The pointer stays within text and is used when the item is added.
    if (comment || lyrics) {
        if (end - p < 3) return kErrParam;
        language = p;
        p += 3;
    }
    // These frames hold a description before their value. User text and comments with a
    // description are left out, since their text has a special purpose; links and lyrics are kept
    // and only the description is skipped.
    if (described || url || comment || lyrics) {
        const UInt8* descriptionEnd = StringEnd(p, end, encoding);
        const SInt64 length = descriptionEnd - p;
        // In UTF-16 a description made of nothing but a byte order mark still counts as empty.
        const bool empty =
            length == 0 || (encoding == 1 && length == 2 &&
                            ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF)));
        if ((described || comment) && !empty) return kErrNone;
        // If the description has no terminator, the smaller of the two lengths keeps p from
        // passing end, and the value comes out empty.
        p = const_cast<UInt8*>(descriptionEnd) +
            std::min<SInt64>(TerminatorSize(encoding), end - descriptionEnd);
    } else if ((frameID >> 24) != 'T') {
        // Other frames must be text frames, whose IDs begin with 'T'. 'PIC!' has a mapping, so it
        // gets this far and is turned down here.
        return kErrParam;
    }

    // Only the first string is used; anything after its terminator is ignored.
    UInt8* const stringEnd = const_cast<UInt8*>(StringEnd(p, end, encoding));
    const size_t length = static_cast<size_t>(stringEnd - p);

    if (metaDataKey != kNoKey && metaData) {
        switch (encoding) {
            case 0: {
                std::string utf8;
                for (size_t i = 0; i < length; ++i)
                    AppendUtf8(&utf8, p[i]);
                AddMetaDataText(metaData, metaDataKey, utf8.data(), utf8.size(), kVYMetaDataTypeUTF8,
                                language);
                break;
            }
            case 3:
                AddMetaDataText(metaData, metaDataKey, p, length, kVYMetaDataTypeUTF8, language);
                break;
            case 2:
                AddMetaDataText(metaData, metaDataKey, p, length, kVYMetaDataTypeUTF16BE, language);
                break;
            case 1:
                // Little-endian text is swapped along with its mark: FF FE 41 00 becomes FE FF 00
                // 41. The next test then handles both byte orders and drops the mark. Text without
                // a mark adds no item, because its byte order is unknown.
                if (length >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
                    for (size_t i = 0; i + 1 < length; i += 2)
                        std::swap(p[i], p[i + 1]);
                }
                if (length >= 2 && p[0] == 0xFE && p[1] == 0xFF)
                    AddMetaDataText(metaData, metaDataKey, p + 2, length - 2, kVYMetaDataTypeUTF16BE,
                                    language);
                break;
        }
    }

    // User data receives Latin-1 text only; the other encodings reach the movie through metadata
    // alone. Each byte is mapped through the table, or copied as it is when there is no table.
    if (encoding == 0 && userData) {
        std::string bytes;
        for (size_t i = 0; i < length; ++i)
            bytes.push_back(static_cast<char>(encodingTable ? encodingTable[p[i]] : p[i]));
        // Padding spaces are trimmed, and a value of nothing but spaces is not stored.
        while (!bytes.empty() && bytes.back() == ' ')
            bytes.pop_back();
        if (!bytes.empty() && CountUserDataType(userData, userDataType) == 0) {
            Handle h = NewHandle(static_cast<Size>(bytes.size()));
            if (!h) return kErrMemFull;
            std::memcpy(*h, bytes.data(), bytes.size());
            const VYStatus err = AddUserDataText(userData, h, userDataType, 1, 0);
            DisposeHandle(h);
            return err;
        }
    }
    return kErrNone;
}

VYStatus ID3FrameToAnnotation(UserData userData, VYMetaDataRef metaData, OSType frameID, UInt8* data,
                           SInt32 size, SInt32 decompressedSize, const UInt8* encodingTable,
                           Boolean compressed, Boolean unsynchronised) {
    const FrameMapping* m = FindMapping(frameID);
    if (!m || m->metaDataKey == kArtworkKey) return kErrNone;
    if (!data || size <= 0) return kErrNone;
    // Unsynchronisation is the last step when a frame is written, so it must be undone before the
    // data is inflated.
    if (unsynchronised) size = ID3v2Resynchronise(data, size);
    if (!compressed)
        return AddID3v2TextAnnotation(userData, m->userDataType, metaData, m->metaDataKey, frameID, data,
                                      size, encodingTable);

    // The size comes from the file, so it is limited before being used for an allocation. A
    // compressed frame that stated no size arrives with 0 and is skipped here.
    if (decompressedSize < 1 || decompressedSize > kID3v2MaxInflatedSize) return kErrNone;
    ComponentInstance codec = nullptr;
    VYStatus err = OpenADefaultComponent(kDataDecompressorComponentType, kZlibDataCodecSubType, &codec);
    if (err != kErrNone || !codec) return err != kErrNone ? err : kErrParam;
    // The full decompressedSize is passed on as the text length. Clearing the block means that any
    // part the codec leaves unfilled reads as terminators.
    Ptr inflated = NewPtrClear(decompressedSize);
    if (!inflated) {
        CloseComponent(codec);
        return kErrMemFull;
    }
    err = static_cast<VYStatus>(DataCodecDecompress(codec, data, static_cast<UInt32>(size), inflated,
                                                 static_cast<UInt32>(decompressedSize)));
    CloseComponent(codec);
    if (err == kErrNone)
        err = AddID3v2TextAnnotation(userData, m->userDataType, metaData, m->metaDataKey, frameID,
                                     reinterpret_cast<UInt8*>(inflated), decompressedSize, encodingTable);
    DisposePtr(inflated);
    return err;
}

// bytesConsumed tells the caller how far to advance in the file, and it can be larger than the
// range given when an oversized frame is passed over. bufferSize is the most the caller can offer
// in one chunk.
VYStatus ParseID3v2Frames(UserData userData, VYMetaDataRef metaData, UInt8 version, UInt8 flags,
                       const UInt8* encodingTable, SInt32 bufferSize, UInt8* start, UInt8* end,
                       SInt32* bytesConsumed) {
    if (bytesConsumed) *bytesConsumed = 0;
    if (!start || !end || end < start || !bytesConsumed) return kErrParam;
    // Each mask picks out the header flags that version does not handle: version 2 allows only
    // 0x80, version 3 also 0x40, and version 4 also 0x10. Any other flag gives success with 0
    // consumed, which ends the caller's loop.
    const bool accepted = (version == 2 && (flags & 0x7F) == 0) || (version == 3 && (flags & 0x3F) == 0) ||
                          (version == 4 && (flags & 0x2F) == 0);
    if (!accepted) return kErrNone;
    bool unsynchronisedTag = false;
    // Up to version 3 unsynchronisation covers the whole tag; version 4 marks it frame by frame.
    // Once bytes are removed, offsets here no longer match the file, so 0 is reported as consumed
    // and the caller reads no further chunk.
    if (version <= 3 && (flags & kID3v2FlagUnsynchronisation)) {
        end = start + ID3v2Resynchronise(start, static_cast<SInt32>(end - start));
        unsynchronisedTag = true;
    }
    // Version 2 has a three-byte ID and a three-byte size; later versions have four of each plus
    // two flag bytes.
    const SInt64 headerSize = version == 2 ? 6 : 10;
    SInt64 consumed = 0;
    UInt8* p = start;
    while (end - p >= headerSize) {
        // A frame ID cannot start with zero, so this is the padding after the last frame.
        if (p[0] == 0) break;
        OSType id;
        SInt64 size;
        UInt16 frameFlags = 0;
        if (version == 2) {
            // The added '!' matches the table's spelling: the bytes "TT2" become 'TT2!'.
            id = (OSType{p[0]} << 24) | (OSType{p[1]} << 16) | (OSType{p[2]} << 8) | '!';
            size = (SInt64{p[3]} << 16) | (SInt64{p[4]} << 8) | p[5];
        } else {
            id = LoadBE32(p);
            // Version 3 stores a plain 32-bit size, read as signed, so 0x80000000 and above turn
            // negative and stop the walk below. Version 4 uses seven bits per byte.
            size = version == 3 ? SInt64{LoadBES32(p + 4)} : SInt64{SevenBitSize(p + 4)};
            frameFlags = LoadBE16(p + 8);
        }
        if (size < 0) break;
        const SInt64 total = headerSize + size;
        // With a bufferSize of 4000 and 1000 bytes left, a frame of 3000 is not counted, so the
        // next chunk starts at it. A frame of 5000 could never fit and is counted whole, which
        // moves the caller past it.
        if (total > end - p) {
            // Read again with the next chunk when a whole buffer holds it; else pass over it.
            if (total > bufferSize) consumed += total;
            break;
        }
        UInt8* data = p + headerSize;
        SInt32 dataSize = static_cast<SInt32>(size);
        const UInt8 format = static_cast<UInt8>(frameFlags & 0xFF);
        // These bits mark encrypted frames and frames with a group byte, neither of which is
        // decoded.
        const bool skipped = (version == 3 && (format & 0x60)) || (version == 4 && (format & 0x44));
        const bool compressed = (version == 3 && (format & 0x80)) || (version == 4 && (format & 0x08));
        // The prefix is four bytes holding the size before compression. Version 3 has it on
        // compressed frames; version 4 signals it with a flag of its own.
        const bool sizePrefix = (version == 3 && compressed) || (version == 4 && (format & 0x01));
        const bool unsynchronised = version == 4 && (format & 0x02);
        if (!skipped && (!sizePrefix || dataSize >= 4)) {
            SInt32 decompressedSize = 0;
            if (sizePrefix) {
                decompressedSize = version == 3 ? LoadBES32(data) : SevenBitSize(data);
                data += 4;
                dataSize -= 4;
            }
            // The result is ignored on purpose, so one unreadable frame does not cost the tag its
            // remaining frames.
            ID3FrameToAnnotation(userData, metaData, id, data, dataSize, decompressedSize, encodingTable,
                                 compressed, unsynchronised);
        }
        // The step uses the size stored in the file, even if the frame's data was shortened in
        // place.
        consumed += total;
        p += total;
    }
    *bytesConsumed = unsynchronisedTag ? 0 : static_cast<SInt32>(std::min<SInt64>(consumed, 0x7FFFFFFF));
    return kErrNone;
}

// tagSize is set as soon as the header is recognised, so the caller can step over the tag whatever
// becomes of its frames. Later failures, such as lack of memory or a failed read, just leave fewer
// annotations and still return kErrNone.
VYStatus AddID3v2MovieAnnotations(MovieImportGlobalsRecord* globals, Movie movie, Ptr buffer, SInt32 bufferSize,
                               const SInt64* tagPosition, SInt32* tagSize) {
    if (tagSize) *tagSize = 0;
    if (!globals || !globals->dataHandler || !tagPosition || !tagSize || *tagPosition < 0) return kErrParam;
    if (!buffer) bufferSize = 0;

    UInt8 head[kID3v2HeaderSize];
    VYStatus err = Mp3ReadData(globals->dataHandler, head, *tagPosition, kID3v2HeaderSize);
    if (err != kErrNone) return err;
    SInt32 tag = 0;
    ScanID3v2Tag(head, kID3v2HeaderSize, &tag, nullptr, nullptr, nullptr, nullptr);
    *tagSize = tag;
    if (tag == 0) return kErrNone;

    Ptr chunk = nullptr;
    SInt32 chunkSize = 0;
    Ptr temporary = nullptr;
    // The caller's buffer is used when the whole tag fits in it. Otherwise a temporary block is
    // tried, up to the large size, then the caller's buffer again for a small tag, then a small
    // block, and last the caller's buffer at whatever size it has.
    if (buffer && tag <= bufferSize) {
        chunk = buffer;
        chunkSize = bufferSize;
    } else if ((temporary = NewPtr(std::min(tag, kID3v2LargeBufferSize))) != nullptr) {
        chunk = temporary;
        chunkSize = std::min(tag, kID3v2LargeBufferSize);
    } else if (buffer && tag <= kID3v2SmallBufferSize) {
        chunk = buffer;
        chunkSize = bufferSize;
    } else if ((temporary = NewPtr(kID3v2SmallBufferSize)) != nullptr) {
        chunk = temporary;
        chunkSize = kID3v2SmallBufferSize;
    } else {
        chunk = buffer;
        chunkSize = bufferSize;
    }
    // The first chunk needs room for the header and the four-byte length of an extended header;
    // otherwise ScanID3v2Tag could not tell where the frames begin.
    if (!chunk || chunkSize < kID3v2HeaderSize + 4) {
        DisposePtr(temporary);
        return kErrNone;
    }

    Handle tableResource = nullptr;
    const UInt8* table = Mp3GetTextEncodingTable(globals->self, &tableResource);
    VYMetaDataRef metaData = nullptr;
    // Without metadata the parser is given null and fills user data only.
    if (movie && VYCopyMovieMetaData(movie, &metaData) != kErrNone) metaData = nullptr;
    UserData userData = movie ? GetMovieUserData(movie) : nullptr;

    UInt8* const bytes = reinterpret_cast<UInt8*>(chunk);
    SInt64 position = *tagPosition;
    SInt64 left = tag;
    bool first = true;
    UInt8 version = 0, flags = 0;
    while (left > 0) {
        const SInt32 n = static_cast<SInt32>(std::min<SInt64>(chunkSize, left));
        if (Mp3ReadData(globals->dataHandler, bytes, position, n) != kErrNone) break;
        UInt8* start = bytes;
        UInt8* end = bytes + n;
        // The first chunk starts with the tag header, which is scanned again now that more bytes
        // are at hand. From here position and left cover the frames alone: a 277-byte tag with a
        // footer leaves 257.
        if (first) {
            first = false;
            SInt32 size = 0, headerSize = 0, framesSize = 0;
            ScanID3v2Tag(bytes, n, &size, &version, &flags, &headerSize, &framesSize);
            if (size == 0 || headerSize == 0) break;
            position += headerSize;
            left = framesSize;
            if (headerSize >= n) continue;  // the extended header fills the chunk
            start += headerSize;
            // The end is cut at the last frame byte, so that a footer read into the same chunk is
            // not parsed as a frame.
            end = bytes + std::min<SInt64>(n, SInt64{headerSize} + framesSize);
        }
        SInt32 consumed = 0;
        ParseID3v2Frames(userData, metaData, version, flags, table, chunkSize, start, end, &consumed);
        // Nothing consumed means padding, damaged data or an unsupported tag, and going on would
        // read the same bytes forever. More than is left means a frame claims to reach beyond the
        // tag.
        if (consumed <= 0 || consumed > left) break;
        position += consumed;
        left -= consumed;
    }

    // The metadata reference is a copy and must be released. The user data belongs to the movie
    // and is left alone. The text table's handle can go only now, after the last parse.
    VYMetaDataRelease(metaData);
    DisposeHandle(tableResource);
    DisposePtr(temporary);
    return kErrNone;
}
