/*
 * Copies a fixed set of annotations from one movie's metadata into another's, in the storage and
 * text form that the brand mode calls for. A brand's 1-based position picks a row, and the row
 * names the target storage and the keys to carry over. For each key the conversion walks the
 * matching source items, works out their text encoding, re-encodes text where the target storage
 * needs it, and adds what the destination does not already hold. An item that cannot be read,
 * converted or added is skipped, so the export goes on without it.
 */
#include "export/mpeg4/mp4_metadata.h"

#include <cstring>
#include <new>
#include <vector>

#include "export/mpeg4/mp4_finish.h"
#include "host/atoms/metadata.h"
#include "host/bedrock/bkstring.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/text/text_encodings.h"

namespace {

constexpr MP4AnnotationKey kUserDataKeys[] = {
    {FourCC("cprt"), kVYMetaDataKeyFormatCommon},
};
// Each key is looked up in the source and written to the destination under the same key format, so
// the last two match only items filed under the ZKST format.
constexpr MP4AnnotationKey kZKSTKeys[] = {
    {FourCC("cprt"), kVYMetaDataKeyFormatCommon}, {FourCC("auth"), kVYMetaDataKeyFormatCommon},
    {FourCC("cmmt"), kVYMetaDataKeyFormatCommon}, {FourCC("name"), kVYMetaDataKeyFormatCommon},
    {FourCC("arts"), kVYMetaDataKeyFormatCommon}, {FourCC("albm"), kVYMetaDataKeyFormatCommon},
    {FourCC("artw"), kVYMetaDataKeyFormatCommon}, {FourCC("tmpo"), kVYMetaDataKeyFormatZKST},
    {FourCC("\xA9" "too"), kVYMetaDataKeyFormatZKST},
};
// The leading number is the key count that bounds the conversion loop, so it must equal the length
// of the key array. With 9, the loop reads indexes 0 to 8.
constexpr MP4AnnotationConversionInfo kUserDataRow{1, kMP4AnnotationStorageUserData, kUserDataKeys};
constexpr MP4AnnotationConversionInfo kZKSTRow{9, kMP4AnnotationStorageZKST, kZKSTKeys};

// Asks for the size first, then for the bytes. An empty property succeeds with an empty vector,
// while a second read that reports a different size counts as failure.
bool ItemProperty(VYMetaDataRef m, VYMetaDataItem item, OSType id, std::vector<uint8_t>* out) {
    size_t size = 0;
    if (VYMetaDataGetItemProperty(m, item, kVYMetaDataPropertyClassItem, id, 0, nullptr, &size)) return false;
    out->resize(size);
    if (size == 0) return true;
    return VYMetaDataGetItemProperty(m, item, kVYMetaDataPropertyClassItem, id, size, out->data(), &size) ==
               kErrNone &&
           size == out->size();
}

// The text in `encoding` (lossless), or false.
bool Reencode(const std::vector<uint8_t>& value, BKStringEncoding from, BKStringEncoding to,
              std::vector<uint8_t>* out) {
    if (value.size() > 0x7FFFFFFF) return false;
    BKStringRef str = BKStringCreateWithBytes(nullptr, value.data(), static_cast<BKIndex>(value.size()), from, false);
    if (!str) return false;
    const BKIndex length = BKStringGetLength(str);
    BKIndex used = 0;
    // The first call has no buffer and only measures. With a loss byte of 0, conversion stops at
    // the first character the target encoding cannot express, so a count below the full length
    // means text would be lost and the result is false.
    bool ok = BKStringGetBytes(str, BKRange{0, length}, to, 0, false, nullptr, 0, &used) == length;
    if (ok) {
        out->resize(static_cast<size_t>(used));
        ok = BKStringGetBytes(str, BKRange{0, length}, to, 0, false, out->data(), used, &used) == length &&
             static_cast<size_t>(used) == out->size();
    }
    BKRelease(str);
    return ok;
}

// Whether the destination already holds an item of that storage and key with the value, as it
// is to be written or as the source holds it.
bool AlreadyHeld(VYMetaDataRef dest, OSType storage, const MP4AnnotationKey& k, const uint8_t key[4],
                 const std::vector<uint8_t>& value, const std::vector<uint8_t>& sourceValue) {
    // The uninitialized item starts the walk at the first match, and each call then replaces it
    // with the next one. Only the bytes are compared, not the data type or locale.
    VYMetaDataItem item = kVYMetaDataItemUninitialized;
    std::vector<uint8_t> held;
    while (VYMetaDataGetNextItem(dest, storage, item, k.keyFormat, key, 4, &item) == kErrNone) {
        if (ItemProperty(dest, item, kVYMetaDataPropertyValue, &held) && (held == value || held == sourceValue))
            return true;
    }
    return false;
}

}  // namespace

// Indexed by brand position minus one, so the rows must stay in the order of
// gMP4MediaBrandIndexToModeTable.
const MP4AnnotationConversionInfo gMP4AnnotationConversionInfoList[kMP4MediaBrandModeCount] = {
    kUserDataRow,  // 'mp42'
    kUserDataRow,  // 'avc1'
    kZKSTRow,      // 'M4V '
    kZKSTRow,      // 'M4VH'
    kZKSTRow,      // 'M4VP'
    kZKSTRow,      // 'M4A '
};

const MP4AnnotationConversionInfo* SpitMP4_FindAnnotationConversionInfo(const MP4AnnotationConversionInfo* rows,
                                                                        SInt32 count, SInt32 brandPosition) {
    if (!rows) return nullptr;
    // Callers have passed a count beyond the list's rows; none is read past them.
    if (rows == gMP4AnnotationConversionInfoList && count > kMP4MediaBrandModeCount) count = kMP4MediaBrandModeCount;
    // A position outside 1 to count falls back to the first row. Position 3 gives rows[2], the
    // ZKST row, while 0, which SpitMP4_BrandModeIndex returns for an unknown mode, gives rows[0],
    // the user data row.
    if (brandPosition <= 0 || brandPosition > count) return &rows[0];
    return &rows[brandPosition - 1];
}

// Only a null row is reported as an error. Every other outcome, including missing metadata or a
// failed item, returns kErrNone.
VYStatus SpitMP4_ConvertMovieMetaData(const MP4AnnotationConversionInfo* row, Movie source, Movie dest) {
    if (!row) return kErrParam;
    VYMetaDataRef from = nullptr, to = nullptr;
    // If both movies yield the same container, nothing is converted, since the loop below would be
    // adding items to the container it is walking. The references start as null because a failed
    // first copy skips the second.
    if (VYCopyMovieMetaData(source, &from) != kErrNone || VYCopyMovieMetaData(dest, &to) != kErrNone ||
        from == to || row->storageMode > kMP4AnnotationStorageZKST || row->keyCount == 0 || !row->keys) {
        VYMetaDataRelease(from);
        VYMetaDataRelease(to);
        return kErrNone;
    }
    const bool intoZKST = row->storageMode == kMP4AnnotationStorageZKST;
    const OSType storage = intoZKST ? kVYMetaDataStorageFormatZKST : kVYMetaDataStorageFormatUserData;
    // Also set when an item was already held, so a repeated conversion still sets the free space
    // below.
    bool wentIntoZKST = false;
    try {
        for (UInt32 r = 0; r < row->keyCount; ++r) {
            const MP4AnnotationKey& k = row->keys[r];
            uint8_t key[4];
            StoreBE32(key, k.key);
            VYMetaDataItem item = kVYMetaDataItemUninitialized;
            // The wildcard takes items from any storage of the source. The call advances item
            // itself, so each continue in the body moves on to the next match.
            while (VYMetaDataGetNextItem(from, kVYMetaDataStorageFormatWildcard, item, k.keyFormat, key, 4, &item) ==
                   kErrNone) {
                std::vector<uint8_t> value;
                if (!ItemProperty(from, item, kVYMetaDataPropertyValue, &value)) continue;
                UInt32 type = 0;
                VYMetaDataGetItemProperty(from, item, kVYMetaDataPropertyClassItem, kVYMetaDataPropertyDataType,
                                          sizeof type, &type, nullptr);
                std::vector<uint8_t> locale;
                // A missing locale or one under three bytes becomes 'und', so "en" is replaced.
                // Longer ones are cut to three bytes, the length written to the destination item.
                if (!ItemProperty(from, item, kVYMetaDataPropertyLocale, &locale) || locale.size() < 3)
                    locale.assign({'u', 'n', 'd'});
                locale.resize(3);
                UInt16 language = kVYClassicLanguageUnspecified;
                VYMetaDataGetItemProperty(from, item, kVYMetaDataPropertyClassItem, kVYMetaDataPropertyLanguage,
                                          sizeof language, &language, nullptr);
                // The text encoding of the language, else of the locale's ISO code, else the
                // classic Roman one.
                BKStringEncoding encoding = kBKStringEncodingInvalidId;
                // The locale is consulted only when no language is given. A language whose
                // encoding lookup fails goes straight to the default below.
                if (language != static_cast<UInt16>(kVYClassicLanguageUnspecified)) {
                    TextEncoding e = 0;
                    if (VYGetTextEncodingFromLangCode(static_cast<LangCode>(language), &e) == kErrNone) encoding = e;
                } else {
                    const char name[4] = {static_cast<char>(locale[0]), static_cast<char>(locale[1]),
                                          static_cast<char>(locale[2]), 0};
                    SInt16 packed = 0;
                    BKStringEncoding e = kBKStringEncodingInvalidId;
                    if (VYGetLanguageCodeInfoFromLocale(name, nullptr, &packed) == kErrNone &&
                        VYGetTextEncodingFromISOLangCode(packed, &e) == kErrNone)
                        encoding = e;
                }
                if (encoding == kBKStringEncodingInvalidId) encoding = VYTextEncodingForLanguage(0);
                const BKStringEncoding sourceEncoding = type == kVYMetaDataTypeUTF8      ? kBKStringEncodingUTF8
                                                        : type == kVYMetaDataTypeUTF16BE ? kBKStringEncodingUTF16BE
                                                                                         : encoding;
                std::vector<uint8_t> out;
                UInt32 outType = type;
                // ZKST text is stored as UTF-8 and user data text in the classic encoding. With
                // Roman as that encoding, an é held in UTF-8 as C3 A9 becomes the single byte 8E
                // in user data, whereas Japanese text does not fit and the item is skipped.
                if (intoZKST && (type == kVYMetaDataTypeUTF16BE || type == kVYMetaDataTypeMacEncodedText)) {
                    if (!Reencode(value, sourceEncoding, kBKStringEncodingUTF8, &out)) continue;
                    outType = kVYMetaDataTypeUTF8;
                } else if (!intoZKST && (type == kVYMetaDataTypeUTF8 || type == kVYMetaDataTypeUTF16BE)) {
                    if (!Reencode(value, sourceEncoding, encoding, &out)) continue;
                    outType = kVYMetaDataTypeMacEncodedText;
                } else {
                    // Text already in the target's form and data of other types keep both their
                    // bytes and their type.
                    out = value;
                }
                if (AlreadyHeld(to, storage, k, key, out, value)) {
                    wentIntoZKST |= intoZKST;
                    continue;
                }
                VYMetaDataItem added = kVYMetaDataItemUninitialized;
                if (VYMetaDataAddItem(to, storage, k.keyFormat, key, 4, out.data(), out.size(), outType, &added))
                    continue;
                // An item whose locale cannot be set is taken out again, so none is left behind
                // without the source's language.
                if (VYMetaDataSetItemProperty(to, added, kVYMetaDataPropertyClassItem, kVYMetaDataPropertyLocale, 3,
                                              locale.data())) {
                    VYMetaDataRemoveItem(to, added);
                    continue;
                }
                wentIntoZKST |= intoZKST;
            }
        }
    } catch (const std::bad_alloc&) {
        // The conversion ends quietly; what was added stays.
    }
    if (wentIntoZKST) {
        const UInt32 freeSpace = kMP4AnnotationZKSTFreeSpace;
        VYMetaDataSetContainerProperty(to, kVYMetaDataStorageFormatZKST, kVYMetaDataPropertyClassContainer,
                                       kVYMetaDataPropertyFreeSpace, sizeof freeSpace, &freeSpace);
    }
    VYMetaDataRelease(from);
    VYMetaDataRelease(to);
    return kErrNone;
}
