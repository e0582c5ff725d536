/*
 * Builds 'meta' atoms in memory, parses them into metadata objects, and checks how those objects
 * answer lookups, accept new items and write themselves back. Small builder functions assemble
 * atoms from the innermost outwards, and Meta parses the result and holds the reference for the
 * length of a test. Helpers read keys, values, types and locales, while AtomBack turns an object
 * into bytes that a test can compare or parse a second time. Two tests also use the 'meta' atom of
 * a movie file, and the last one feeds damaged atoms.
 */
#include "host/atoms/metadata.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "host/atoms/atom_cursor.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "tests/support/json_lite.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Appends v with its most significant byte first, the byte order of atoms. The shift runs 24, 16,
// 8, 0 and the loop ends once it is -8, so the counter has to be signed. 0x121 is appended as 00
// 00 01 21.
void Append32(Bytes& b, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        b.push_back(static_cast<uint8_t>(v >> shift));
}
Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts)
        b.insert(b.end(), p.begin(), p.end());
    return b;
}
Bytes Word(uint32_t v) {
    Bytes b;
    Append32(b, v);
    return b;
}
// The size word counts itself and the type, hence the 8: an empty payload gives size 8. The
// payload must be complete first, so nested atoms are built from the inside out.
Bytes Atom(OSType type, const Bytes& payload) {
    return Cat({Word(static_cast<uint32_t>(payload.size() + 8)), Word(type), payload});
}
// Puts a zero version and flags word between header and payload. 'hdlr', 'keys' and 'itif' are
// built this way; 'meta', 'ilst', its items and 'data' are not.
Bytes FullAtom(OSType type, const Bytes& payload) {
    return Atom(type, Cat({Word(0), payload}));
}

Bytes Hdlr() {
    return FullAtom(FourCC("hdlr"),
                    Cat({Word(0), Word(FourCC("mdta")), Word(0), Word(0), Word(0), Bytes{0}}));
}
// The size covers the 8 bytes before the characters, and the characters have no terminator. "loc"
// gives an entry of 11 bytes, and an empty key gives one of 8.
Bytes KeyEntry(OSType format, const std::string& key) {
    return Cat({Word(static_cast<uint32_t>(key.size() + 8)), Word(format), Text(key)});
}
Bytes Keys(std::initializer_list<Bytes> entries) {
    Bytes body = Word(static_cast<uint32_t>(entries.size()));
    for (const Bytes& e : entries)
        body = Cat({body, e});
    return FullAtom(FourCC("keys"), body);
}
// The value follows two words, the type (1) and the locale (0). Its length is stored nowhere but
// follows from the atom size: "first" makes 8 + 8 + 5 = 21 bytes.
Bytes Data(const std::string& value) {
    return Atom(FourCC("data"), Cat({Word(1), Word(0), Text(value)}));
}
Bytes Itif(uint32_t id) {
    return FullAtom(FourCC("itif"), Word(id));
}

// A movie-style 'meta' (children right after the header): three keys, items with their
// own persistent identifiers (one of them without, so its position stands in).
Bytes SampleMeta() {
    // Items refer to these keys by position, counted from 1, and carry that number where other
    // atoms carry a four-character type. The items below use keys 2, 1, 3 and 1 in that order.
    const Bytes keys = Keys({KeyEntry(FourCC("mdta"), "com.example.caption"), KeyEntry(FourCC("udta"), "loc"),
                             KeyEntry(FourCC("mdta"), "")});
    // Positions 1 to 4 have the identifiers 70, 7, none and 7: a mismatch with the position, a
    // missing one and a duplicate. 'itif' comes before 'data' in some items and after it in
    // another, so a parser cannot rely on the order.
    const Bytes ilst = Atom(
        FourCC("ilst"), Cat({Atom(2, Cat({Itif(70), Data("here")})), Atom(1, Cat({Data("first"), Itif(7)})),
                             Atom(3, Data("none")), Atom(1, Cat({Itif(7), Data("duplicate")}))}));
    return Atom(FourCC("meta"), Cat({Hdlr(), keys, ilst}));
}

// Parses the buffer on construction and owns the reference it gets. A failure is kept in status
// and not asserted, because the tests of malformed atoms expect one. ref is null then, and the
// destructor still passes it to VYMetaDataRelease, which therefore has to accept null.
struct Meta {
    VYMetaDataRef ref = nullptr;
    VYStatus status = kErrNone;
    explicit Meta(const Bytes& b) {
        status = VYMetaDataNewFromBufferWithOwner(b.data(), b.size(), nullptr, FourCC("stbl"), 1, &ref);
    }
    // A copy would hold the same pointer and release the one reference twice.
    Meta(const Meta&) = delete;
    ~Meta() { VYMetaDataRelease(ref); }
};

// Asks for the size with a null buffer, then fetches the key into a string of that length; an
// empty key needs no second call. Helpers that return a value use EXPECT, since a failing ASSERT
// does a plain return and compiles only in void functions.
std::string KeyOf(VYMetaDataRef m, VYMetaDataItem item) {
    size_t size = 0;
    EXPECT_EQ(VYMetaDataGetItemProperty(m, item, kVYMetaDataPropertyClassItem, kVYMetaDataPropertyKey, 0,
                                        nullptr, &size),
              kErrNone);
    std::string key(size, '\0');
    if (size) {
        EXPECT_EQ(VYMetaDataGetItemProperty(m, item, kVYMetaDataPropertyClassItem, kVYMetaDataPropertyKey,
                                            size, key.data(), &size),
                  kErrNone);
    }
    return key;
}
uint32_t KeyFormatOf(VYMetaDataRef m, VYMetaDataItem item) {
    UInt32 format = 0;
    size_t used = 0;
    EXPECT_EQ(VYMetaDataGetItemProperty(m, item, kVYMetaDataPropertyClassItem, kVYMetaDataPropertyKeyFormat,
                                        sizeof format, &format, &used),
              kErrNone);
    EXPECT_EQ(used, sizeof format);
    return format;
}

// Writes the object out as an atom and returns its bytes. The property's value is itself a Handle,
// which the caller has to dispose of, so the bytes are copied out before DisposeHandle.
Bytes AtomBack(VYMetaDataRef m) {
    Handle h = nullptr;
    size_t used = 0;
    EXPECT_EQ(
        VYMetaDataGetContainerProperty(m, kVYMetaDataStorageFormatMdta, kVYMetaDataPropertyClassContainer,
                                       kVYMetaDataPropertyAtomHandle, sizeof h, &h, &used),
        kErrNone);
    EXPECT_EQ(used, sizeof(Handle));
    // A failed EXPECT does not leave the function, so h can still be null here and must not be
    // dereferenced.
    if (!h) return {};
    Bytes b(*h, *h + GetHandleSize(h));
    DisposeHandle(h);
    return b;
}

TEST(MetaData, ItemsByPersistentIDWithTheirKeys) {
    const Bytes bytes = SampleMeta();
    Meta m(bytes);
    ASSERT_EQ(m.status, kErrNone);
    EXPECT_EQ(VYMetaDataGetItemCount(m.ref), 4u);
    struct Case {
        uint32_t id;
        VYStatus status;
        std::string key;
        OSType format;
    };
    const Case cases[] = {
        {70, kErrNone, "loc", FourCC("udta")},
        {7, kErrNone, "com.example.caption", FourCC("mdta")},  // the first of two items with 7
        {3, kErrNone, "", FourCC("mdta")},                     // no 'itif': its position; an empty key
        {1, kErrAtomNotFound, "", 0},                       // position 1 has its own identifier
        {0, kErrAtomNotFound, "", 0},
    };
    for (const Case& c : cases) {
        // 99 is not an item of this object. A failed lookup has to overwrite it with the
        // uninitialized value, so leaving the output untouched would be noticed.
        VYMetaDataItem item = 99;
        ASSERT_EQ(VYMetaDataGetItemWithPersistentID(m.ref, kVYMetaDataStorageFormatMdta, c.id, &item),
                  c.status)
            << c.id;
        if (c.status) {
            EXPECT_EQ(item, kVYMetaDataItemUninitialized);
            continue;
        }
        EXPECT_EQ(KeyOf(m.ref, item), c.key) << c.id;
        EXPECT_EQ(KeyFormatOf(m.ref, item), c.format) << c.id;
    }
    VYMetaDataItem item;
    ASSERT_EQ(VYMetaDataGetItemWithPersistentID(m.ref, kVYMetaDataStorageFormatMdta, 7, &item), kErrNone);
    EXPECT_EQ(item, 2u);  // position 2 in 'ilst', not the duplicate at 4
    // Identifier 7 exists, but a lookup in another storage format is a parameter error and not a
    // missing item.
    EXPECT_EQ(VYMetaDataGetItemWithPersistentID(m.ref, FourCC("udta"), 7, &item), kErrParam);
    EXPECT_EQ(AtomBack(m.ref), bytes);
}

TEST(MetaData, PropertyContract) {
    // The buffer is a temporary that is gone when this statement ends, so the rest of the test
    // needs an object that does not point into it.
    Meta m(SampleMeta());
    ASSERT_EQ(m.status, kErrNone);
    VYMetaDataItem item;
    ASSERT_EQ(VYMetaDataGetItemWithPersistentID(m.ref, kVYMetaDataStorageFormatMdta, 7, &item), kErrNone);
    char buf[64];
    size_t used = 0;
    const OSType mdit = kVYMetaDataPropertyClassItem;
    // 5 bytes cannot take the 19 of this key. The call fails but still reports the size needed, so
    // a caller can allocate that much and ask again.
    EXPECT_EQ(VYMetaDataGetItemProperty(m.ref, item, mdit, kVYMetaDataPropertyKey, 5, buf, &used),
              kErrInvalidChannelLayout);
    EXPECT_EQ(used, std::strlen("com.example.caption"));
    EXPECT_EQ(VYMetaDataGetItemProperty(m.ref, item, mdit, kVYMetaDataPropertyKeyFormat, 2, buf, &used),
              kErrInvalidChannelLayout);
    EXPECT_EQ(VYMetaDataGetItemProperty(m.ref, item, mdit, FourCC("lang"), sizeof buf, buf, &used),
              kErrPropertyNotSupported);
    EXPECT_EQ(VYMetaDataGetItemProperty(m.ref, item, FourCC("mdat"), kVYMetaDataPropertyKey, sizeof buf, buf,
                                        &used),
              kErrPropertyNotSupported);
    // Items are numbered from 1 and this object has 4, so 0 and 5 are the nearest invalid numbers
    // on either side.
    for (VYMetaDataItem bad : {VYMetaDataItem{0}, VYMetaDataItem{5}})
        EXPECT_EQ(VYMetaDataGetItemProperty(m.ref, bad, mdit, kVYMetaDataPropertyKey, sizeof buf, buf, &used),
                  kErrParam);
    Handle h = nullptr;
    EXPECT_EQ(
        VYMetaDataGetContainerProperty(m.ref, kVYMetaDataStorageFormatMdta, kVYMetaDataPropertyClassContainer,
                                       kVYMetaDataPropertyAtomHandle, 4, &h, &used),
        kErrInvalidChannelLayout);
    EXPECT_EQ(
        VYMetaDataGetContainerProperty(m.ref, kVYMetaDataStorageFormatMdta, kVYMetaDataPropertyClassContainer,
                                       FourCC("bkst"), sizeof h, &h, &used),
        kErrPropertyNotSupported);
    EXPECT_EQ(h, nullptr);
}

// The form ffmpeg writes (a version/flags word first), compared with what ffprobe reads.
TEST(MetaData, ReadsTheAtomFfmpegWrote) {
    FileAtomSource file;
    ASSERT_EQ(file.Open(VISTREL_TEST_DATA "/metadata/mdta.mov"), kErrNone);
    AtomCursor top(file);
    AtomHeader moov, udta, meta;
    ASSERT_EQ(top.Find(FourCC("moov"), &moov), kErrNone);
    AtomCursor inMoov = top.Enter(moov);
    ASSERT_EQ(inMoov.Find(FourCC("udta"), &udta), kErrNone);
    AtomCursor inUdta = inMoov.Enter(udta);
    ASSERT_EQ(inUdta.Find(FourCC("meta"), &meta), kErrNone);
    // The whole atom is read, header included, because the parser takes a complete 'meta' atom
    // like the one SampleMeta builds.
    Bytes bytes(meta.size);
    ASSERT_EQ(file.ReadAt(meta.offset, bytes.data(), bytes.size()), kErrNone);

    // Each record holds an atom's type, its parent's type and its size. The expected size of
    // 'meta' and the number of children of 'ilst' come from here, independently of the code under
    // test.
    std::ifstream atomsFile(VISTREL_TEST_DATA "/metadata/mdta.mov.atoms");
    std::string type, parent;
    uint64_t size = 0, metaSize = 0, items = 0;
    while (atomsFile >> type >> parent >> size) {
        if (type == "meta") metaSize = size;
        if (parent == "ilst") ++items;
    }
    EXPECT_EQ(meta.size, metaSize);

    // ffprobe's format tags: the three of 'ftyp' first, then the metadata items in order.
    const JsonValue tags = ReadJsonFile(VISTREL_TEST_DATA "/metadata/mdta.tags.json")["format"]["tags"];
    ASSERT_EQ(tags.size(), items + 3);

    Meta m(bytes);
    ASSERT_EQ(m.status, kErrNone);
    ASSERT_EQ(VYMetaDataGetItemCount(m.ref), items);
    // These items are found under their positions. Tags are indexed from 0 and three of them come
    // before the items, so item 1 belongs to tags.members[3], which is id + 2.
    for (uint32_t id = 1; id <= items; ++id) {
        VYMetaDataItem item;
        ASSERT_EQ(VYMetaDataGetItemWithPersistentID(m.ref, kVYMetaDataStorageFormatMdta, id, &item), kErrNone);
        EXPECT_EQ(KeyOf(m.ref, item), tags.members[id + 2].first) << id;
        EXPECT_EQ(KeyFormatOf(m.ref, item), FourCC("mdta"));
    }
    EXPECT_EQ(AtomBack(m.ref), bytes);
}

TEST(MetaData, EmptyObjectWritesAnAtomThatReadsBack) {
    VYMetaDataRef empty = nullptr;
    ASSERT_EQ(VYMetaDataCreate(&empty), kErrNone);
    EXPECT_EQ(VYMetaDataGetItemCount(empty), 0u);
    const Bytes atom = AtomBack(empty);
    Meta again(atom);
    ASSERT_EQ(again.status, kErrNone);
    EXPECT_EQ(VYMetaDataGetItemCount(again.ref), 0u);
    VYMetaDataItem item;
    EXPECT_EQ(VYMetaDataGetItemWithPersistentID(again.ref, kVYMetaDataStorageFormatMdta, 1, &item),
              kErrAtomNotFound);
    // Retain returns its argument, which now has two references: the first release leaves the
    // object usable and the second gives up the last one.
    EXPECT_EQ(VYMetaDataRetain(empty), empty);
    VYMetaDataRelease(empty);
    EXPECT_EQ(VYMetaDataGetItemCount(empty), 0u);  // one reference is left
    VYMetaDataRelease(empty);
}

std::string ValueOf(VYMetaDataRef m, VYMetaDataItem item) {
    size_t size = 0;
    EXPECT_EQ(VYMetaDataGetItemValue(m, item, nullptr, 0, &size), kErrNone);
    std::string value(size, '\0');
    if (size) {
        EXPECT_EQ(VYMetaDataGetItemValue(m, item, value.data(), size, &size), kErrNone);
    }
    return value;
}
std::string LocaleOf(VYMetaDataRef m, VYMetaDataItem item) {
    char buf[8];
    size_t used = 0;
    EXPECT_EQ(VYMetaDataGetItemProperty(m, item, kVYMetaDataPropertyClassItem, kVYMetaDataPropertyLocale,
                                        sizeof buf, buf, &used),
              kErrNone);
    return std::string(buf, used);
}
UInt32 TypeOf(VYMetaDataRef m, VYMetaDataItem item) {
    UInt32 type = 0;
    size_t used = 0;
    EXPECT_EQ(VYMetaDataGetItemProperty(m, item, kVYMetaDataPropertyClassItem, kVYMetaDataPropertyDataType,
                                        sizeof type, &type, &used),
              kErrNone);
    return type;
}
// Items with the key, in order: their values.
std::vector<std::string> ValuesOfKey(VYMetaDataRef m, OSType format, const std::string& key) {
    std::vector<std::string> values;
    // item is both the place to continue from and the output for the next match. The walk ends at
    // the first status other than kErrNone, so a key that no item has gives an empty vector.
    VYMetaDataItem item = kVYMetaDataItemUninitialized;
    while (VYMetaDataGetNextItem(m, kVYMetaDataStorageFormatMdta, item, format, key.data(), key.size(),
                                 &item) == kErrNone)
        values.push_back(ValueOf(m, item));
    return values;
}

// Items added to an empty object and to one read from a file: found by key, with their types
// and locales, and the same after the atom is read back.
TEST(MetaData, AddedItemsAreFoundByKeyAndReadBack) {
    Bytes ffmpegs;
    {
        FileAtomSource file;
        ASSERT_EQ(file.Open(VISTREL_TEST_DATA "/metadata/mdta.mov"), kErrNone);
        AtomCursor top(file);
        AtomHeader moov, udta, meta;
        ASSERT_EQ(top.Find(FourCC("moov"), &moov), kErrNone);
        AtomCursor inMoov = top.Enter(moov);
        ASSERT_EQ(inMoov.Find(FourCC("udta"), &udta), kErrNone);
        AtomCursor inUdta = inMoov.Enter(udta);
        ASSERT_EQ(inUdta.Find(FourCC("meta"), &meta), kErrNone);
        ffmpegs.resize(meta.size);
        ASSERT_EQ(file.ReadAt(meta.offset, ffmpegs.data(), ffmpegs.size()), kErrNone);
    }
    VYMetaDataRef empty = nullptr;
    ASSERT_EQ(VYMetaDataCreate(&empty), kErrNone);
    Meta fromFile(ffmpegs);
    ASSERT_EQ(fromFile.status, kErrNone);
    Meta sample(SampleMeta());
    for (VYMetaDataRef m : {empty, fromFile.ref, sample.ref}) {
        const size_t before = VYMetaDataGetItemCount(m);
        // The length is passed because the first byte is zero; without it the string would end
        // there and be empty. Five characters of two bytes make 10.
        const std::string utf16("\0T\0i\0t\0l\0e", 10);
        VYMetaDataItem name = 0, comment = 0, second = 0;
        ASSERT_EQ(VYMetaDataAddItem(m, kVYMetaDataStorageFormatMdta, kVYMetaDataKeyFormatCommon, "name", 4,
                                    utf16.data(), utf16.size(), kVYMetaDataTypeUTF16BE, &name),
                  kErrNone);
        ASSERT_EQ(VYMetaDataAddItem(m, kVYMetaDataStorageFormatMdta, kVYMetaDataKeyFormatCommon, "cmmt", 4,
                                    "Un commentaire", 14, kVYMetaDataTypeUTF8, &comment),
                  kErrNone);
        ASSERT_EQ(VYMetaDataSetItemProperty(m, comment, kVYMetaDataPropertyClassItem,
                                            kVYMetaDataPropertyLocale, 3, "fra"),
                  kErrNone);
        ASSERT_EQ(VYMetaDataAddItem(m, kVYMetaDataStorageFormatMdta, kVYMetaDataKeyFormatCommon, "cmmt", 4,
                                    "Second", 6, kVYMetaDataTypeUTF8, &second),
                  kErrNone);
        EXPECT_EQ(VYMetaDataGetItemCount(m), before + 3);
        // New items go to the end and are numbered by position. In the sample, which starts with 4
        // items, the three become 5, 6 and 7.
        EXPECT_EQ(second, before + 3);
        EXPECT_EQ(ValueOf(m, name), utf16);
        EXPECT_EQ(TypeOf(m, name), kVYMetaDataTypeUTF16BE);
        EXPECT_EQ(LocaleOf(m, name), "");
        EXPECT_EQ(LocaleOf(m, comment), "fra");
        EXPECT_EQ(KeyFormatOf(m, comment), kVYMetaDataKeyFormatCommon);
        const Bytes atom = AtomBack(m);
        Meta back(atom);
        ASSERT_EQ(back.status, kErrNone);
        // The same checks run on the object and on its reparsed atom, so an item that is right
        // only in memory is caught. A key matches by format and characters together: "name" under
        // the other format finds nothing.
        for (VYMetaDataRef r : {m, back.ref}) {
            EXPECT_EQ(ValuesOfKey(r, kVYMetaDataKeyFormatCommon, "cmmt"),
                      (std::vector<std::string>{"Un commentaire", "Second"}));
            EXPECT_EQ(ValuesOfKey(r, kVYMetaDataKeyFormatCommon, "name"), std::vector<std::string>{utf16});
            EXPECT_TRUE(ValuesOfKey(r, kVYMetaDataKeyFormatMdta, "name").empty());
        }
        // The number was given out by m, yet it holds in back too, because writing and parsing
        // keep the items in order.
        EXPECT_EQ(LocaleOf(back.ref, comment), "fra");
        // The items that were there keep their keys and persistent identifiers.
        for (VYMetaDataItem item = 1; item <= before; ++item) {
            EXPECT_EQ(KeyOf(back.ref, item), KeyOf(m, item));
        }
    }
    // The file's items are still what ffprobe read, and they come first.
    const JsonValue tags = ReadJsonFile(VISTREL_TEST_DATA "/metadata/mdta.tags.json")["format"]["tags"];
    VYMetaDataItem item = 0;
    // Starting at 0 with format 0 and no key asks for the first item, whatever its key.
    ASSERT_EQ(VYMetaDataGetNextItem(fromFile.ref, kVYMetaDataStorageFormatMdta, 0, 0, nullptr, 0, &item),
              kErrNone);
    EXPECT_EQ(KeyOf(fromFile.ref, item), tags.members[3].first);
    EXPECT_EQ(ValueOf(fromFile.ref, item), tags.members[3].second.asString());
    VYMetaDataRelease(empty);
}

TEST(MetaData, AddingRefusesWhatItCannotStore) {
    VYMetaDataRef m = nullptr;
    ASSERT_EQ(VYMetaDataCreate(&m), kErrNone);
    const OSType mdta = kVYMetaDataStorageFormatMdta, comn = kVYMetaDataKeyFormatCommon;
    VYMetaDataItem item = 0;
    // Each call spoils one argument of the one that succeeds below: storage format, key format,
    // key pointer, value pointer, and last a type of 0x01000000, which needs more than 24 bits.
    // The count of 0 afterwards shows that no refusal left a partial item.
    EXPECT_EQ(VYMetaDataAddItem(m, FourCC("udta"), comn, "name", 4, "v", 1, 1, &item), kErrParam);
    EXPECT_EQ(VYMetaDataAddItem(m, mdta, 0, "name", 4, "v", 1, 1, &item), kErrParam);
    EXPECT_EQ(VYMetaDataAddItem(m, mdta, comn, nullptr, 4, "v", 1, 1, &item), kErrParam);
    EXPECT_EQ(VYMetaDataAddItem(m, mdta, comn, "name", 4, nullptr, 1, 1, &item), kErrParam);
    EXPECT_EQ(VYMetaDataAddItem(m, mdta, comn, "name", 4, "v", 1, 0x01000000, &item), kErrParam);
    EXPECT_EQ(VYMetaDataGetItemCount(m), 0u);
    ASSERT_EQ(VYMetaDataAddItem(m, mdta, comn, "name", 4, "v", 1, 1, &item), kErrNone);
    const OSType mdit = kVYMetaDataPropertyClassItem, loc = kVYMetaDataPropertyLocale;
    struct Case {
        const char* bytes;
        size_t size;
        VYStatus status;
        const char* locale;
    };
    // A locale is three letters and reads back in lower case. A fourth byte is accepted as a space
    // and dropped, but not as a letter. "de\0" counts as three bytes because the size is passed
    // separately, and its zero byte is not a letter.
    const Case cases[] = {{"eng", 3, kErrNone, "eng"},   {"ENG", 3, kErrNone, "eng"},  {"und ", 4, kErrNone, "und"},
                          {"de\0", 3, kErrParam, ""}, {"e1g", 3, kErrParam, ""}, {"en", 2, kErrParam, ""},
                          {"engl", 4, kErrParam, ""}};
    for (const Case& c : cases) {
        // Each case gets its own object, so after a refusal the locale must read back as empty,
        // with nothing left from the case before.
        VYMetaDataRef fresh = nullptr;
        ASSERT_EQ(VYMetaDataCreate(&fresh), kErrNone);
        VYMetaDataItem it = 0;
        ASSERT_EQ(VYMetaDataAddItem(fresh, mdta, comn, "cmmt", 4, "v", 1, 1, &it), kErrNone);
        EXPECT_EQ(VYMetaDataSetItemProperty(fresh, it, mdit, loc, c.size, c.bytes), c.status) << c.bytes;
        EXPECT_EQ(LocaleOf(fresh, it), c.locale) << c.bytes;
        VYMetaDataRelease(fresh);
    }
    EXPECT_EQ(VYMetaDataSetItemProperty(m, item, mdit, kVYMetaDataPropertyValue, 1, "x"),
              kErrPropertyNotSupported);
    EXPECT_EQ(VYMetaDataSetItemProperty(m, item + 1, mdit, loc, 3, "eng"), kErrParam);
    // Item 1 is the last one, so finding nothing after it is the normal end of a walk. Starting
    // from item 5, which does not exist, is a parameter error instead.
    EXPECT_EQ(VYMetaDataGetNextItem(m, mdta, item, 0, nullptr, 0, &item), kErrAtomNotFound);
    EXPECT_EQ(VYMetaDataGetNextItem(m, mdta, 5, 0, nullptr, 0, &item), kErrParam);
    VYMetaDataRelease(m);
    // Items without keys ('meta' without 'keys') cannot be given keys afterwards.
    Meta keyless(Atom(FourCC("meta"), Cat({Hdlr(), Atom(FourCC("ilst"), Atom(1, Data("v")))})));
    // The one item refers to key 1 although there is no key list. The refused addition must leave
    // it in place, so the count stays 1.
    ASSERT_EQ(keyless.status, kErrNone);
    EXPECT_EQ(VYMetaDataAddItem(keyless.ref, mdta, comn, "name", 4, "v", 1, 1, &item), kErrParam);
    EXPECT_EQ(VYMetaDataGetItemCount(keyless.ref), 1u);
    // Without either: both are added.
    Meta bare(Atom(FourCC("meta"), Hdlr()));
    ASSERT_EQ(bare.status, kErrNone);
    ASSERT_EQ(VYMetaDataAddItem(bare.ref, mdta, comn, "name", 4, "v", 1, 1, &item), kErrNone);
    Meta bareBack(AtomBack(bare.ref));
    EXPECT_EQ(ValuesOfKey(bareBack.ref, comn, "name"), std::vector<std::string>{"v"});
}

// Each variant is copied into a buffer of exactly its size, so that ASan reports any read
// past it.
TEST(MetaData, HostileAtomsAreMalformed) {
    const Bytes hdlr = Hdlr();
    const Bytes goodKeys = Keys({KeyEntry(FourCC("mdta"), "k")});
    const Bytes goodIlst = Atom(FourCC("ilst"), Atom(1, Data("v")));
    auto meta = [&](const Bytes& keys, const Bytes& ilst) {
        return Atom(FourCC("meta"), Cat({hdlr, keys, ilst}));
    };
    // The atom has 99 bytes, and its size word is made to claim 100.
    Bytes sizePastEnd = meta(goodKeys, goodIlst);
    StoreBE32(sizePastEnd.data(), static_cast<uint32_t>(sizePastEnd.size() + 1));
    Bytes childPastParent = meta(goodKeys, goodIlst);
    // The size word of 'ilst' lies behind the 8 header bytes of 'meta', the 33 of 'hdlr' and the
    // 25 of 'keys', at offset 66. It now claims 37 bytes where the parent has 33 left, while the
    // outer size stays correct.
    StoreBE32(childPastParent.data() + 8 + hdlr.size() + goodKeys.size(),
              static_cast<uint32_t>(goodIlst.size() + 4));
    struct Case {
        const char* what;
        Bytes bytes;
    };
    // The smallest key entry takes 8 bytes, and 0x20000001 times 8 is 0x100000008, which is cut to
    // 8 in 32 bits and would seem to fit. Sizes 7 and 4 do not even cover an atom's 8-byte header.
    // Keys are counted from 1, so with a single key both 0 and 2 are out of range.
    const Case cases[] = {
        {"not a meta atom", Atom(FourCC("udta"), Cat({hdlr, goodKeys, goodIlst}))},
        {"shorter than a header", Bytes{0, 0, 0, 8, 'm', 'e'}},
        {"atom size past the buffer", sizePastEnd},
        {"child past its parent", childPastParent},
        {"key count whose entries overflow 32 bits",
         meta(FullAtom(FourCC("keys"), Cat({Word(0x20000001), KeyEntry(FourCC("mdta"), "k")})), goodIlst)},
        {"key count past the atom",
         meta(FullAtom(FourCC("keys"), Cat({Word(2), KeyEntry(FourCC("mdta"), "k")})), goodIlst)},
        {"key entry below its header",
         meta(FullAtom(FourCC("keys"), Cat({Word(1), Word(7), Word(FourCC("mdta"))})), goodIlst)},
        {"key entry past the atom",
         meta(FullAtom(FourCC("keys"), Cat({Word(1), Word(100), Word(FourCC("mdta"))})), goodIlst)},
        {"keys without a count", meta(FullAtom(FourCC("keys"), Bytes{}), goodIlst)},
        {"item of key 0", meta(goodKeys, Atom(FourCC("ilst"), Atom(0, Data("v"))))},
        {"item of a key past the count", meta(goodKeys, Atom(FourCC("ilst"), Atom(2, Data("v"))))},
        {"itif without its identifier",
         meta(goodKeys, Atom(FourCC("ilst"), Atom(1, Atom(FourCC("itif"), Word(0)))))},
        {"item child below its header", meta(goodKeys, Atom(FourCC("ilst"), Atom(1, Word(4))))},
    };
    for (const Case& c : cases) {
        Meta m(c.bytes);
        EXPECT_EQ(m.status, kErrBadPublicMovieAtom) << c.what;
        EXPECT_EQ(m.ref, nullptr) << c.what;
    }
    // Every cut of a good atom is refused: its size then always points past the buffer.
    const Bytes good = SampleMeta();
    // The cuts include length 0 and lengths below 8, where there is no full header to read. The
    // full length is left out because it parses.
    for (size_t len = 0; len < good.size(); ++len) {
        Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(len));
        Meta m(cut);
        EXPECT_EQ(m.status, kErrBadPublicMovieAtom) << "length " << len;
    }
    // Every single-byte change either parses or is malformed; nothing reads outside.
    for (size_t at = 0; at < good.size(); ++at) {
        // In the high byte of a size or count, 0x7F and 0xFF give huge values, the second one
        // negative if read as signed. The atom has 277 bytes, so 1108 variants are tried.
        for (uint8_t v : {uint8_t{0}, uint8_t{1}, uint8_t{0x7F}, uint8_t{0xFF}}) {
            Bytes bent = good;
            bent[at] = v;
            Meta m(bent);
            EXPECT_TRUE(m.status == kErrNone || m.status == kErrBadPublicMovieAtom) << at;
            if (m.status == kErrNone) {
                // An object that came out of a changed atom must also answer queries: when an
                // identifier is found, KeyOf expects the item's key to be readable. In the
                // unchanged atom 3, 7 and 70 are found and 1 is not.
                for (uint32_t id : {1u, 3u, 7u, 70u}) {
                    VYMetaDataItem item;
                    if (VYMetaDataGetItemWithPersistentID(m.ref, kVYMetaDataStorageFormatMdta, id, &item) ==
                        kErrNone)
                        KeyOf(m.ref, item);
                }
            }
        }
    }
}

}  // namespace
