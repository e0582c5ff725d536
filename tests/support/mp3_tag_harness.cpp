/*
 * Sets up what the ID3v2 reader needs to run without a real import: a data handler over bytes in
 * memory, a component instance that carries the importer's resources, an empty movie, and a
 * globals record tying them together. ReadLeadingTags drives the reader, which annotates the
 * movie; UserText and Meta then read those annotations back as plain strings. The constructor
 * makes its own source the current one for CountingDataHandler and the destructor restores the
 * previous one, so nested harnesses must end in reverse order.
 */
#include "tests/support/mp3_tag_harness.h"

#include <cstring>
#include <map>
#include <stdexcept>

#include "audio/mp3/id3v2_tags.h"
#include "bundle/bundle.h"
#include "host/atoms/metadata.h"
#include "host/components/component_selectors.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/memory/memory.h"

namespace {

// Accepts just open and close, enough for an instance to exist; any other selector is refused,
// since the instance serves for its resources and not for importing.
VYStatus ImporterStandIn(ComponentParameters* p, void*) {
    switch (p->what) {
        case kComponentOpenSelect:
        case kComponentCloseSelect:
            return kErrNone;
        default:
            return kErrBadComponentSelector;
    }
}

// Registered once: a component with the importer's resources, for the tag readers' lookups.
Component ImporterComponent() {
    static Component c = [] {
        ComponentRegistration r{};
        r.description = {FourCC("eat "), FourCC("MP3 "), FourCC("test"), 0, 0};
        r.entry = ImporterStandIn;
        r.name = "MP3 importer resources";
        r.version = 1;
        r.resources = Mp3ImportResources();
        r.stringLists = Mp3ImportStringLists();
        return RegisterComponentWithEntry(r);
    }();
    return c;
}

// Writes one code point in one to four bytes, the lead byte telling the length: 0xFC becomes C3
// BC.
void AppendUtf8(std::string* out, uint32_t c) {
    if (c < 0x80) {
        out->push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (c >> 6)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (c >> 12)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (c >> 18)));
        out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string Utf16BEToUtf8(const std::vector<uint8_t>& b) {
    std::string out;
    // Stepping by whole units leaves out an odd last byte.
    for (size_t i = 0; i + 1 < b.size(); i += 2) {
        uint32_t c = LoadBE16(&b[i]);
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < b.size()) {
            // A surrogate pair makes one code point: D83D DE00 gives 0x10000 + (0x3D << 10) +
            // 0x200 = 0x1F600. The extra step over the second unit keeps it from being converted
            // again.
            c = 0x10000 + ((c - 0xD800) << 10) + (LoadBE16(&b[i + 2]) - 0xDC00);
            i += 2;
        }
        AppendUtf8(&out, c);
    }
    return out;
}

}  // namespace

Mp3TagHarness::Mp3TagHarness(const std::vector<uint8_t>& bytes, bool only32) {
    if (VistrelInitialize() != kErrNone) throw std::runtime_error("no bundle");
    source_.bytes.assign(bytes.begin(), bytes.end());
    source_.only32 = only32;
    previous_ = CountingDataHandler::current;
    CountingDataHandler::current = &source_;
    dataHandler_ = OpenComponent(CountingDataHandler::Register());
    importer_ = OpenComponent(ImporterComponent());
    movie_ = NewMovie(0);
    if (!dataHandler_ || !importer_ || !movie_) throw std::runtime_error("harness");
    globals_ = std::make_unique<MovieImportGlobalsRecord>();
    globals_->self = importer_;
    globals_->dataHandler = dataHandler_;
    globals_->movie = movie_;
    globals_->fileSize = static_cast<SInt64>(bytes.size());
    // The read buffer is the record's own storage, so it lives exactly as long as globals_ and
    // needs no release of its own.
    globals_->readBuffer = reinterpret_cast<Ptr>(globals_->readBufferStorage);
    globals_->readBufferSize = kMp3ReadBufferSize;
}

Mp3TagHarness::~Mp3TagHarness() {
    DisposeMovie(movie_);
    CloseComponent(importer_);
    CloseComponent(dataHandler_);
    // Restored last, so the data handler closes while its own source is still the current one.
    CountingDataHandler::current = previous_;
}

SInt64 Mp3TagHarness::ReadLeadingTags() {
    SInt64 position = 0;
    for (;;) {
        SInt32 size = 0;
        // An error ends the loop just as a size of 0 does, so the caller sees only how far the
        // reading got. If the reader reports sizes 100 and 50 and leaves position alone, the
        // result is 150.
        if (AddID3v2MovieAnnotations(globals_.get(), movie_, globals_->readBuffer, globals_->readBufferSize,
                                     &position, &size) != kErrNone ||
            size == 0)
            return position;
        position += size;
    }
}

std::string Mp3TagHarness::UserText(OSType type, bool* found) const {
    Handle h = NewHandle(0);
    const VYStatus err = GetUserDataText(GetMovieUserData(movie_), h, type, 1, 0);
    // The text is copied out before the handle is disposed. A failed lookup also gives an empty
    // string, so a caller that must tell a missing item from an empty one needs found.
    std::string text = err == kErrNone ? std::string(*h, static_cast<size_t>(GetHandleSize(h))) : std::string();
    DisposeHandle(h);
    if (found) *found = err == kErrNone;
    return text;
}

Mp3TagHarness::MetaItem Mp3TagHarness::Meta(OSType key) const {
    MetaItem out;
    VYMetaDataRef md = nullptr;
    if (VYCopyMovieMetaData(movie_, &md) != kErrNone) return out;
    uint8_t k[4];
    // Stored big-endian, the key's four characters lie in memory in reading order on any host.
    StoreBE32(k, key);
    VYMetaDataItem item = kVYMetaDataItemUninitialized;
    // The item is both the place to continue from and the result; the uninitialized value starts
    // the walk at the first match.
    while (VYMetaDataGetNextItem(md, kVYMetaDataStorageFormatMdta, item, kVYMetaDataKeyFormatCommon, k, 4,
                                 &item) == kErrNone) {
        // Later matches only raise the count; value, type and language remain those of the first.
        if (++out.count > 1) continue;
        out.found = true;
        size_t size = 0;
        // The first call asks for the size alone, the second fills a buffer of that size.
        VYMetaDataGetItemValue(md, item, nullptr, 0, &size);
        std::vector<uint8_t> value(size);
        VYMetaDataGetItemValue(md, item, value.data(), value.size(), &size);
        size_t used = 0;
        VYMetaDataGetItemProperty(md, item, kVYMetaDataPropertyClassItem, kVYMetaDataPropertyDataType,
                                  sizeof out.dataType, &out.dataType, &used);
        out.utf8 = out.dataType == kVYMetaDataTypeUTF16BE ? Utf16BEToUtf8(value)
                                                          : std::string(value.begin(), value.end());
        char language[8] = {};
        // The language is optional: it stays empty when the item has no locale or when the locale
        // is longer than the 8-byte buffer.
        if (VYMetaDataGetItemProperty(md, item, kVYMetaDataPropertyClassItem, kVYMetaDataPropertyLocale, 0,
                                      nullptr, &used) == kErrNone &&
            used <= sizeof language &&
            VYMetaDataGetItemProperty(md, item, kVYMetaDataPropertyClassItem, kVYMetaDataPropertyLocale, used,
                                      language, &used) == kErrNone)
            out.language.assign(language, used);
    }
    VYMetaDataRelease(md);
    return out;
}

std::string OrvaneRoman(const std::string& utf8) {
    // The Latin-1 letters the fixtures use, in Orvane Roman.
    static const std::map<std::string, char> kLetters = {
        {"\xC3\xBC", '\x9F'}, {"\xC3\xA9", '\x8E'}, {"\xC3\xAF", '\x95'},
        {"\xC3\xBF", '\xD8'}, {"\xC3\xA0", '\x88'}, {"\xC3\x9C", '\x86'},
    };
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out.push_back(utf8[i++]);
            continue;
        }
        // Each letter in the table is two bytes of UTF-8, hence the fixed step: C3 BC becomes the
        // single byte 9F. A letter outside the table throws, so a test cannot go on with a wrong
        // expectation.
        const auto it = kLetters.find(utf8.substr(i, 2));
        if (it == kLetters.end()) throw std::runtime_error("no Orvane Roman letter for " + utf8);
        out.push_back(it->second);
        i += 2;
    }
    return out;
}
