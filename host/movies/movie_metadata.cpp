// The movie's metadata storages kept in its user data: classic text items ('udta') and the
// item list of the user data 'meta' atom ('zkst'). The metadata object holds the items; every
// change rewrites the user data items they came from, so the movie writes them as it writes its
// user data.
#include "host/movies/movie_metadata.h"
#include "host/movies/movies.h"

#include <cstring>
#include <new>

#include "host/bedrock/bkdata.h"
#include "host/bedrock/bknumber.h"
#include "host/bedrock/bkstring.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"

namespace {

bool isClassicTextType(OSType type) { return (type >> 24) == 0xA9; }

// Classic text item payload: entries of a 16-bit text size, a 16-bit language and the text.
struct TextEntry {
    uint16_t language;
    size_t offset, size;
};

// All or nothing: a header cut short, a size running past the end or an empty payload gives false,
// and out may then hold entries already read. The bytes 00 03 00 00 'a' 'b' 'c' give one entry
// with offset 4 and size 3, and pos ends at 7, the payload's size.
bool parseTextEntries(const std::vector<uint8_t>& p, std::vector<TextEntry>* out) {
    size_t pos = 0;
    while (pos < p.size()) {
        if (p.size() - pos < 4) return false;
        const size_t size = LoadBE16(p.data() + pos);
        if (size > p.size() - pos - 4) return false;
        out->push_back(TextEntry{LoadBE16(p.data() + pos + 2), pos + 4, size});
        pos += 4 + size;
    }
    return !out->empty();
}

// Gives the letters of a packed code, or three zeros for a code that is not packed; callers test
// the first letter for zero. A packed code has a nonzero first letter in bits 10 to 14, so it is
// at least 0x400. The five-bit groups of 0x15C7 are 5, 14 and 7, which gives "eng".
void unpackLocale(uint16_t packed, char letters[3]) {
    if (packed < 0x400 || packed == 0x7FFF) {
        letters[0] = letters[1] = letters[2] = 0;
        return;
    }
    letters[0] = static_cast<char>(((packed >> 10) & 31) + 0x60);
    letters[1] = static_cast<char>(((packed >> 5) & 31) + 0x60);
    letters[2] = static_cast<char>((packed & 31) + 0x60);
}

// Three lowercase letters as movie atoms store a language: five bits a letter.
uint16_t packLocale(const char letters[3]) {
    // The inverse of unpackLocale: "eng" gives 5, 14 and 7, hence 0x15C7. Setting bit 0x20 makes
    // capitals pack like lowercase letters.
    uint16_t packed = 0;
    for (int i = 0; i < 3; ++i)
        packed = static_cast<uint16_t>((packed << 5) | (((letters[i] | 0x20) - 0x60) & 31));
    return packed;
}

// A bounded walk over sibling atoms in [begin, end) of `p`: false at the end or on a bad size.
struct ChildWalk {
    const std::vector<uint8_t>& p;
    size_t pos, end;
    bool bad = false;
    // The outputs are set only when the result is true. On false, bad tells a malformed size from
    // a regular end, so callers must look at it after the loop.
    bool next(OSType* type, size_t* payload, size_t* payloadSize, size_t* atomAt, size_t* atomSize) {
        if (pos >= end) return false;
        if (end - pos < 8) return (bad = true, false);
        const size_t size = LoadBE32(p.data() + pos);
        // A size below 8 would not cover its own header. Refusing it also makes pos move forward
        // on each success, so a loop over next comes to an end.
        if (size < 8 || size > end - pos) return (bad = true, false);
        *type = LoadBE32(p.data() + pos + 4);
        *payload = pos + 8;
        *payloadSize = size - 8;
        *atomAt = pos;
        *atomSize = size;
        pos += size;
        return true;
    }
};

// Where the children of a user data 'meta' payload start: after a version/flags word when it has
// one (the first child's type then sits 4 bytes later).
bool metaChildrenStart(const std::vector<uint8_t>& p, size_t* start) {
    // The handler must be the first child. Without the leading word its type sits at offset 4,
    // after its size; with the word it sits at 8 and the children begin at 4.
    if (p.size() >= 8 && LoadBE32(p.data() + 4) == FourCC("hdlr")) {
        *start = 0;
        return true;
    }
    if (p.size() >= 12 && LoadBE32(p.data() + 8) == FourCC("hdlr")) {
        *start = 4;
        return true;
    }
    return false;
}

// Parses a user data 'meta' payload whose handler is 'mdir' into items ('data' items) and raw
// children of 'ilst' kept as they are. False when it is not one.
bool parseZkst(const std::vector<uint8_t>& p, std::vector<VYMetaDataStoredItem>* items,
               std::vector<std::vector<uint8_t>>* raw) {
    // Items and raw may be partly filled when the result is false, so callers pass fresh vectors
    // and drop them on failure.
    size_t start = 0;
    if (!metaChildrenStart(p, &start)) return false;
    ChildWalk children{p, start, p.size()};
    OSType type;
    size_t payload, payloadSize, at, size;
    bool mdir = false, haveIlst = false;
    size_t ilst = 0, ilstSize = 0;
    while (children.next(&type, &payload, &payloadSize, &at, &size)) {
        if (type == FourCC("hdlr") && payloadSize >= 12) mdir = LoadBE32(p.data() + payload + 8) == FourCC("mdir");
        if (type == FourCC("ilst") && !haveIlst) {
            haveIlst = true;
            ilst = payload;
            ilstSize = payloadSize;
        }
    }
    if (children.bad || !mdir) return false;
    // A 'meta' atom with no list still belongs to this storage: it gives no items, and rewriteZkst
    // will replace it.
    if (!haveIlst) return true;
    ChildWalk entries{p, ilst, ilst + ilstSize};
    while (entries.next(&type, &payload, &payloadSize, &at, &size)) {
        ChildWalk parts{p, payload, payload + payloadSize};
        OSType partType;
        size_t partPayload, partSize, partAt, partAtomSize;
        bool taken = false;
        // Items of one 'data' child (and nothing else) are items; the rest are kept whole.
        size_t dataCount = 0, otherCount = 0, dataAt = 0, dataSize = 0;
        while (parts.next(&partType, &partPayload, &partSize, &partAt, &partAtomSize)) {
            if (partType == FourCC("data")) {
                if (dataCount++ == 0) {
                    dataAt = partPayload;
                    dataSize = partSize;
                }
            } else {
                ++otherCount;
            }
        }
        if (parts.bad) return false;
        // A 'data' payload opens with 8 bytes, a type word and a locale word, before the value.
        // Entries with several values or other children do not fit an item and go to raw, so that
        // a rewrite can put them back.
        if (dataCount == 1 && otherCount == 0 && dataSize >= 8 && type != FourCC("----")) {
            VYMetaDataStoredItem item;
            item.storage = kVYMetaDataStorageFormatZKST;
            item.key = type;
            item.dataType = LoadBE32(p.data() + dataAt) & 0x00FFFFFF;
            // The language is the lower half of the locale word, hence 4 + 2 bytes in; rewriteZkst
            // writes it at the same place.
            unpackLocale(LoadBE16(p.data() + dataAt + 6), item.locale);
            item.value.assign(p.begin() + static_cast<std::ptrdiff_t>(dataAt + 8),
                              p.begin() + static_cast<std::ptrdiff_t>(dataAt + dataSize));
            items->push_back(std::move(item));
            taken = true;
        }
        // The copy includes the entry's own header, so rewriteZkst can append it as it is.
        if (!taken)
            raw->emplace_back(p.begin() + static_cast<std::ptrdiff_t>(at),
                              p.begin() + static_cast<std::ptrdiff_t>(at + size));
    }
    return !entries.bad;
}

void appendBE32(std::vector<uint8_t>& b, uint32_t v) {
    uint8_t q[4];
    StoreBE32(q, v);
    b.insert(b.end(), q, q + 4);
}

void appendBE16(std::vector<uint8_t>& b, uint16_t v) {
    uint8_t q[2];
    StoreBE16(q, v);
    b.insert(b.end(), q, q + 2);
}

// The classic code of an item's language: its own, else that of its locale, else unspecified.
uint16_t classicLanguageOf(VYMetaDataStoredItem& item) {
    // A language found through the locale is stored in the item, so later calls need no lookup.
    // Negative means no language is set, and a failed lookup leaves it so.
    if (item.language < 0 && item.locale[0]) {
        const char locale[4] = {item.locale[0], item.locale[1], item.locale[2], 0};
        SInt16 classic = 0;
        if (VYGetLanguageCodeInfoFromLocale(locale, &classic, nullptr) == kErrNone) item.language = classic;
    }
    return item.language < 0 ? static_cast<uint16_t>(kVYClassicLanguageUnspecified)
                             : static_cast<uint16_t>(item.language);
}

// Rebuilds the classic text from the item list: atoms that parse are dropped from the user data,
// then the items not removed are written anew after everything kept. Atoms that do not parse never
// became items, so they must stay.
void rewriteUserDataText(UserDataRecord& ud, std::vector<VYMetaDataStoredItem>& items) {
    std::vector<RawAtom> kept;
    for (RawAtom& a : ud.items) {
        std::vector<TextEntry> entries;
        if (isClassicTextType(a.type) && parseTextEntries(a.payload, &entries)) continue;
        kept.push_back(std::move(a));
    }
    std::vector<RawAtom> text;
    for (VYMetaDataStoredItem& item : items) {
        if (item.removed || item.storage != kVYMetaDataStorageFormatUserData) continue;
        uint16_t language = 0;
        // The code written also decides how the text is read back: VYAttachMovieMetaDataStorages
        // takes 0x400 and above, except 0x7FFF, as UTF-8 and the rest as Mac-encoded text.
        if (item.dataType == kVYMetaDataTypeUTF8) {
            // UTF-8 text names its language as a packed ISO code ("und" when it has none).
            language = item.locale[0] ? packLocale(item.locale)
                                      : static_cast<uint16_t>(kVYPackedLanguageUndetermined);
        } else {
            language = classicLanguageOf(item);
        }
        if (item.value.size() > 0xFFFF) continue;  // not storable as one entry
        RawAtom* atom = nullptr;
        // Items with the same key share one atom, one entry after another. Values of 3 and 2 bytes
        // give a payload of 7 + 6 = 13 bytes.
        for (RawAtom& a : text)
            if (a.type == item.key) atom = &a;
        if (!atom) {
            text.push_back(RawAtom{item.key, {}});
            // Taken after the push, which may move the vector's elements; the pointer is not used
            // past this item.
            atom = &text.back();
        }
        appendBE16(atom->payload, static_cast<uint16_t>(item.value.size()));
        appendBE16(atom->payload, language);
        atom->payload.insert(atom->payload.end(), item.value.begin(), item.value.end());
    }
    for (RawAtom& a : text)
        kept.push_back(std::move(a));
    ud.items.swap(kept);
}

void rewriteZkst(UserDataRecord& ud, MovieMetaDataStorages& state, std::vector<VYMetaDataStoredItem>& items,
                 UInt32 freeSpace) {
    std::vector<uint8_t> ilst;
    bool any = !state.rawIlst.empty();
    appendBE32(ilst, 0);
    appendBE32(ilst, FourCC("ilst"));
    for (VYMetaDataStoredItem& item : items) {
        if (item.removed || item.storage != kVYMetaDataStorageFormatZKST) continue;
        if (item.value.size() > (64u << 20)) continue;
        any = true;
        // An 8-byte entry header, then an 8-byte 'data' header, the type and the locale word make
        // 24 bytes around the value. A 5-byte value gives an entry of 29 bytes holding a 'data'
        // atom of 21.
        appendBE32(ilst, static_cast<uint32_t>(8 + 16 + item.value.size()));
        appendBE32(ilst, item.key);
        appendBE32(ilst, static_cast<uint32_t>(16 + item.value.size()));
        appendBE32(ilst, FourCC("data"));
        appendBE32(ilst, item.dataType);
        appendBE16(ilst, 0);  // no country
        appendBE16(ilst, item.locale[0] ? packLocale(item.locale) : 0);
        ilst.insert(ilst.end(), item.value.begin(), item.value.end());
    }
    for (const auto& raw : state.rawIlst)
        ilst.insert(ilst.end(), raw.begin(), raw.end());
    // The list began with a zero as its size, which can be filled in only now that the last entry
    // is in.
    StoreBE32(ilst.data(), static_cast<uint32_t>(ilst.size()));

    std::vector<RawAtom> kept;
    for (RawAtom& a : ud.items) {
        std::vector<VYMetaDataStoredItem> ignored;
        std::vector<std::vector<uint8_t>> ignoredRaw;
        // Parsed again just to learn whether the atom belongs to this storage; the results are
        // thrown away. A 'meta' atom with another handler is kept.
        if (a.type == FourCC("meta") && parseZkst(a.payload, &ignored, &ignoredRaw)) continue;
        kept.push_back(std::move(a));
    }
    if (any || freeSpace) {
        RawAtom meta{FourCC("meta"), {}};
        appendBE32(meta.payload, 0);  // version and flags
        // 'hdlr': version/flags, no component type, subtype 'mdir', reserved words, empty name.
        appendBE32(meta.payload, 33);
        appendBE32(meta.payload, FourCC("hdlr"));
        appendBE32(meta.payload, 0);
        appendBE32(meta.payload, 0);
        appendBE32(meta.payload, FourCC("mdir"));
        // Twelve reserved bytes and one zero for the empty name. With the 8-byte header and the
        // three words before them, that makes the 33 given as the size.
        meta.payload.insert(meta.payload.end(), 13, 0);
        meta.payload.insert(meta.payload.end(), ilst.begin(), ilst.end());
        // freeSpace is the whole size of the 'free' atom, header included: 20 gives 8 bytes of
        // header and 12 zeros. A value from 1 to 7 cannot hold a header, so no such atom is
        // written.
        if (freeSpace >= 8) {
            appendBE32(meta.payload, freeSpace);
            appendBE32(meta.payload, FourCC("free"));
            meta.payload.insert(meta.payload.end(), freeSpace - 8, 0);
        }
        kept.push_back(std::move(meta));
    }
    ud.items.swap(kept);
}

// Called through the sink that VYAttachMovieMetaDataStorages sets up, with that call's state as
// context. Free space matters only to the 'zkst' form.
void storagesChanged(void* context, OSType storage, std::vector<VYMetaDataStoredItem>& items, UInt32 freeSpace) {
    auto* state = static_cast<MovieMetaDataStorages*>(context);
    try {
        if (storage == kVYMetaDataStorageFormatUserData)
            rewriteUserDataText(*state->userData, items);
        else
            rewriteZkst(*state->userData, *state, items, freeSpace);
    } catch (const std::bad_alloc&) {
        // The user data keeps what it had.
    }
}

}  // namespace

// Both userData and state are kept by pointer for later rewrites, so they must stay in place as
// long as the metadata object can report changes.
VYStatus VYAttachMovieMetaDataStorages(VYMetaDataRef metaData, UserDataRecord* userData,
                                       MovieMetaDataStorages* state) {
    std::vector<VYMetaDataStoredItem> items;
    try {
        state->userData = userData;
        // Attaching again starts afresh; otherwise raw entries from an earlier call would be
        // written a second time.
        state->rawIlst.clear();
        for (const RawAtom& a : userData->items) {
            std::vector<TextEntry> entries;
            if (isClassicTextType(a.type) && parseTextEntries(a.payload, &entries)) {
                for (const TextEntry& e : entries) {
                    VYMetaDataStoredItem item;
                    item.storage = kVYMetaDataStorageFormatUserData;
                    item.key = a.type;
                    // Text of a packed ISO language is UTF-8; of a classic language, that
                    // language's encoding.
                    item.dataType = (e.language >= 0x400 && e.language != 0x7FFF) ? kVYMetaDataTypeUTF8
                                                                                  : kVYMetaDataTypeMacEncodedText;
                    item.value.assign(a.payload.begin() + static_cast<std::ptrdiff_t>(e.offset),
                                      a.payload.begin() + static_cast<std::ptrdiff_t>(e.offset + e.size));
                    if (e.language >= 0x400 && e.language != 0x7FFF) {
                        // A packed ISO code in place of a classic one.
                        unpackLocale(e.language, item.locale);
                        SInt16 classic = 0;
                        if (VYGetLanguageCodeInfo(3, static_cast<SInt16>(e.language), &classic) == kErrNone)
                            item.language = classic;
                    } else if (e.language != 0x7FFF) {
                        item.language = e.language;
                        SInt16 packed = 0;
                        if (VYGetLanguageCodeInfo(4, static_cast<SInt16>(e.language), &packed) == kErrNone)
                            unpackLocale(static_cast<uint16_t>(packed), item.locale);
                    }
                    items.push_back(std::move(item));
                }
            } else if (a.type == FourCC("meta")) {
                // Collected apart first, so an atom that fails halfway adds nothing. rewriteZkst
                // uses the same parser and so leaves such an atom in place.
                std::vector<VYMetaDataStoredItem> found;
                std::vector<std::vector<uint8_t>> raw;
                if (parseZkst(a.payload, &found, &raw)) {
                    for (auto& f : found)
                        items.push_back(std::move(f));
                    for (auto& r : raw)
                        state->rawIlst.push_back(std::move(r));
                }
            }
        }
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    }
    // Attached last, once the items have been read, so running out of memory above returns with no
    // sink registered.
    VYMetaDataStorageSink sink;
    sink.context = state;
    sink.changed = storagesChanged;
    VYMetaDataAttachStorages(metaData, std::move(items), sink);
    return kErrNone;
}

// Gives the caller a new object whose kind follows the item's data type: a string, a number, or
// plain data for types not named here. The value's size is asked for first with no buffer, then
// the bytes are read into one of that size.
VYStatus VYMetaDataCopyItemValueAsBKType(VYMetaDataRef metaData, VYMetaDataItem item, BKTypeRef* outValue) {
    if (!outValue) return kErrParam;
    *outValue = nullptr;
    UInt32 type = 0;
    if (VYStatus err = VYMetaDataGetItemProperty(metaData, item, kVYMetaDataPropertyClassItem,
                                                 kVYMetaDataPropertyDataType, sizeof type, &type, nullptr))
        return err;
    size_t size = 0;
    if (VYStatus err = VYMetaDataGetItemValue(metaData, item, nullptr, 0, &size)) return err;
    std::vector<uint8_t> value;
    try {
        value.resize(size);
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    }
    if (size)
        if (VYStatus err = VYMetaDataGetItemValue(metaData, item, value.data(), size, &size)) return err;
    if (size > 0x7FFFFFFF) return kErrMemFull;
    const auto length = static_cast<BKIndex>(size);
    BKTypeRef result = nullptr;
    switch (type) {
        case kVYMetaDataTypeUTF8:
            result = BKStringCreateWithBytes(nullptr, value.data(), length, kBKStringEncodingUTF8, false);
            break;
        case kVYMetaDataTypeUTF16BE:
            result = BKStringCreateWithBytes(nullptr, value.data(), length, kBKStringEncodingUTF16BE, false);
            break;
        case kVYMetaDataTypeMacEncodedText: {
            UInt16 language = 0;
            BKStringEncoding encoding = kBKStringEncodingInvalidId;
            if (VYMetaDataGetItemProperty(metaData, item, kVYMetaDataPropertyClassItem, kVYMetaDataPropertyLanguage,
                                          sizeof language, &language, nullptr) == kErrNone)
                encoding = VYTextEncodingForLanguage(static_cast<SInt16>(language));
            // Reached with no valid encoding when the language cannot be read or has no encoding
            // of its own; that of language 0 then stands in.
            if (encoding == kBKStringEncodingInvalidId) encoding = VYTextEncodingForLanguage(0);
            result = BKStringCreateWithBytes(nullptr, value.data(), length, encoding, false);
            break;
        }
        case kVYMetaDataTypeSignedIntegerBE: {
            if (size != 1 && size != 2 && size != 4 && size != 8) return kErrParam;
            // The first byte is the most significant and carries the sign. For the bytes FF FE, v
            // starts at -1, and shifting by 8 and adding FE gives -2. The shift is done on the
            // unsigned form so that no negative value is shifted.
            int64_t v = static_cast<int8_t>(value[0]);
            for (size_t i = 1; i < size; ++i)
                v = static_cast<int64_t>(static_cast<uint64_t>(v) << 8 | value[i]);
            result = BKNumberCreate(nullptr, kBKNumberSInt64Type, &v);
            break;
        }
        default:
            result = BKDataCreate(nullptr, value.data(), length);
            break;
    }
    if (!result) return kErrParam;
    *outValue = result;
    return kErrNone;
}
