/*
 * Turns a tree of strings, numbers, booleans, data, arrays and dictionaries into property-list
 * XML, reads such XML back, and copies trees. Writing is one recursive walk that appends to a
 * string. Reading is driven by expat: its callbacks share one Reader, whose stack of frames
 * mirrors the open elements. A start tag pushes a frame, text gathers in it, and the end tag pops
 * it and hands the finished object to the frame below, ending in the Reader's result. The first
 * error recorded stops the parse, and the Reader releases what it still holds when it goes.
 */
#include "host/bedrock/property_list.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "host/bedrock/base64.h"
#include "host/bedrock/bkarray.h"
#include "host/bedrock/bkdictionary.h"
#include "host/bedrock/bknumber.h"
#include "host/bedrock/bkstring.h"
#include "host/core/system_library.h"

#include <expat.h>

namespace {

// ---- Writing ----

constexpr size_t kDataLineLength = 76;  // Base64 characters on a line of <data>

// Works in two passes: the first call has no buffer and only measures, the second fills a string
// of exactly that size. An empty string skips the second pass and succeeds with 0 == 0.
bool Utf8(BKStringRef s, std::string* out) {
    const BKIndex length = BKStringGetLength(s);
    BKIndex used = 0;
    BKStringGetBytes(s, BKRangeMake(0, length), kBKStringEncodingUTF8, 0, false, nullptr, 0, &used);
    out->assign(static_cast<size_t>(used), '\0');
    BKIndex written = 0;
    if (used > 0)
        BKStringGetBytes(s, BKRangeMake(0, length), kBKStringEncodingUTF8, 0, false,
                         reinterpret_cast<UInt8*>(out->data()), used, &written);
    return written == used;
}

// Escapes the characters markup gives a meaning to; false for characters XML cannot carry.
bool AppendEscaped(std::string& xml, const std::string& text) {
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // The test is made on the unsigned value, so bytes from 0x80 up, which belong to longer
        // UTF-8 sequences, are not mistaken for control characters and pass through unchanged.
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
        switch (ch) {
            case '&':
                xml += "&amp;";
                break;
            case '<':
                xml += "&lt;";
                break;
            case '>':
                xml += "&gt;";
                break;
            case '\r':
                xml += "&#13;";  // a bare carriage return would be read back as a line feed
                break;
            default:
                xml += ch;
        }
    }
    return true;
}

void Indent(std::string& xml, size_t depth) {
    xml.append(depth, '\t');
}

// Appends one object and, through recursion, its members, each level one tab deeper. On false the
// text already appended stays in xml, so the caller must throw the whole string away. The depth
// limit also ends the walk when a container holds itself.
bool Write(std::string& xml, BKTypeRef object, size_t depth) {
    if (!object || depth > kBKPropertyListMaxDepth) return false;
    const BKTypeID type = BKGetTypeID(object);
    Indent(xml, depth);
    switch (type) {
        case kBKStringTypeID: {
            std::string text;
            if (!Utf8(static_cast<BKStringRef>(object), &text)) return false;
            xml += "<string>";
            if (!AppendEscaped(xml, text)) return false;
            xml += "</string>\n";
            return true;
        }
        case kBKNumberTypeID: {
            auto n = static_cast<BKNumberRef>(object);
            char text[40];
            if (BKNumberIsFloatType(n)) {
                double v = 0;
                BKNumberGetValue(n, kBKNumberFloat64Type, &v);
                // Infinity and NaN are refused here as they are in MakeLeaf, so the writer gives
                // no real that the reader would reject.
                if (!std::isfinite(v)) return false;
                // Seventeen significant digits are enough for any double to read back as the same
                // value.
                std::snprintf(text, sizeof text, "%.17g", v);
                // A whole value keeps a decimal point, so that it reads back as a real.
                if (!std::strpbrk(text, ".eEn")) std::strcat(text, ".0");
                xml += "<real>";
                xml += text;
                xml += "</real>\n";
            } else {
                SInt64 v = 0;
                BKNumberGetValue(n, kBKNumberSInt64Type, &v);
                std::snprintf(text, sizeof text, "%" PRId64, static_cast<int64_t>(v));
                xml += "<integer>";
                xml += text;
                xml += "</integer>\n";
            }
            return true;
        }
        case kBKBooleanTypeID:
            xml += BKBooleanGetValue(static_cast<BKBooleanRef>(object)) ? "<true/>\n" : "<false/>\n";
            return true;
        case kBKDataTypeID: {
            auto d = static_cast<BKDataRef>(object);
            const UInt8* p = BKDataGetBytePtr(d);
            const size_t n = static_cast<size_t>(BKDataGetLength(d));
            xml += "<data>\n";
            std::string text;
            VYBase64Append(text, p, n);
            // The Base64 text is made whole and then cut, so line ends need not fall on groups of
            // the input: 100 bytes give 136 characters, written as lines of 76 and 60.
            for (size_t at = 0; at < text.size(); at += kDataLineLength) {
                Indent(xml, depth);
                xml.append(text, at, kDataLineLength);
                xml += '\n';
            }
            Indent(xml, depth);
            xml += "</data>\n";
            return true;
        }
        case kBKArrayTypeID: {
            auto a = static_cast<BKArrayRef>(object);
            const BKIndex count = BKArrayGetCount(a);
            if (count == 0) {
                xml += "<array/>\n";
                return true;
            }
            xml += "<array>\n";
            for (BKIndex i = 0; i < count; ++i)
                if (!Write(xml, BKArrayGetValueAtIndex(a, i), depth + 1)) return false;
            Indent(xml, depth);
            xml += "</array>\n";
            return true;
        }
        case kBKDictionaryTypeID: {
            auto d = static_cast<BKDictionaryRef>(object);
            const BKIndex count = BKDictionaryGetCount(d);
            if (count == 0) {
                xml += "<dict/>\n";
                return true;
            }
            std::vector<BKTypeRef> keys(static_cast<size_t>(count)), values(static_cast<size_t>(count));
            BKDictionaryGetKeysAndValues(d, keys.data(), values.data());
            // Keys in order of their bytes, so the same dictionary always gives the same text.
            std::vector<std::pair<std::string, BKTypeRef>> entries;
            for (size_t i = 0; i < keys.size(); ++i) {
                // XML keys are text, so one key of another type makes the whole write fail.
                if (BKGetTypeID(keys[i]) != kBKStringTypeID) return false;
                std::string key;
                if (!Utf8(static_cast<BKStringRef>(keys[i]), &key)) return false;
                entries.emplace_back(std::move(key), values[i]);
            }
            // Keys are compared in their UTF-8 form, which is why they are converted before the
            // sort and not while writing.
            std::sort(entries.begin(), entries.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
            xml += "<dict>\n";
            for (const auto& [key, value] : entries) {
                Indent(xml, depth + 1);
                xml += "<key>";
                if (!AppendEscaped(xml, key)) return false;
                xml += "</key>\n";
                if (!Write(xml, value, depth + 1)) return false;
            }
            Indent(xml, depth);
            xml += "</dict>\n";
            return true;
        }
        default:
            return false;
    }
}

// ---- Reading ----

#define PLIST_EXPAT_FUNCTIONS(X)                                                                             \
    X(XML_GetErrorCode)                                                                                      \
    X(XML_Parse) X(XML_ParserCreate) X(XML_ParserFree) X(XML_SetCharacterDataHandler)                        \
        X(XML_SetElementHandler) X(XML_SetEntityDeclHandler) X(XML_SetParamEntityParsing) X(XML_SetUserData) \
            X(XML_StopParser)
// The same macro list gives the members here and the rows in Expat(), so a newly needed expat
// function is added to the list once. The handlers and the parse call reach expat through this
// table.
struct PlistExpatTable {
    PLIST_EXPAT_FUNCTIONS(VY_LIBRARY_MEMBER)
};

const PlistExpatTable& Expat() {
    return VYRequiredLibrary<PlistExpatTable>("libexpat.so.1", [](PlistExpatTable& t) {
        return std::vector<VYLibraryFunction>{PLIST_EXPAT_FUNCTIONS(VY_LIBRARY_ROW)};
    });
}

enum class Kind { kPlist, kDict, kArray, kKey, kString, kInteger, kReal, kData, kTrue, kFalse };

// One open element. The object pointers are plain, so moving or dropping a Frame neither retains
// nor releases: whoever takes a frame off the stack must pass on or release what it owns.
struct Frame {
    Kind kind;
    BKTypeRef container = nullptr;  // a dictionary or an array being filled (owned)
    BKStringRef key = nullptr;      // a dictionary's key waiting for its value (owned)
    std::string text;
};

// The state of one parse, given to the callbacks as user data. The bottom frame is always a plist
// one, real or supplied by OnStart, and result holds the single value placed in it.
struct Reader {
    XML_Parser parser = nullptr;
    std::vector<Frame> open;
    BKTypeRef result = nullptr;
    size_t objects = 0;
    VYStatus error = kErrNone;

    void Fail(VYStatus err) {
        // Only the first error is kept, as later ones may merely follow from it. Expat may still
        // make a few callbacks after being stopped, so the element and text handlers test error
        // before doing anything.
        if (!error) error = err;
        Expat().XML_StopParser(parser, XML_FALSE);
    }
    // Runs after success too; by then the stack holds no more than a supplied plist frame, and
    // result has been cleared because the caller owns it.
    ~Reader() {
        for (Frame& f : open) {
            BKRelease(f.container);
            BKRelease(f.key);
        }
        BKRelease(result);
    }
    // Hands a finished object to what holds it; takes its reference.
    void Place(BKTypeRef object) {
        // A null object here stands for a failed creation, so callers can pass on what they made
        // without a test of their own.
        if (!object) return Fail(kErrMemFull);
        // Containers count as well as leaves, but a container only when it closes. Keys do not
        // pass through here and are not counted.
        if (++objects > kBKPropertyListMaxObjects) {
            BKRelease(object);
            return Fail(kErrParam);
        }
        if (open.empty()) {
            BKRelease(object);
            return Fail(kErrParam);
        }
        Frame& parent = open.back();
        bool ok = false;
        if (parent.kind == Kind::kPlist) {
            // A second value directly inside the plist leaves ok false, so it is released and
            // refused at the end of the method.
            ok = !result;
            if (ok) {
                result = object;
                return;
            }
        } else if (parent.kind == Kind::kArray) {
            ok = BKArrayAppendValue(static_cast<BKMutableArrayRef>(const_cast<void*>(parent.container)), object);
            if (!ok) {
                BKRelease(object);
                return Fail(kErrMemFull);
            }
        } else if (parent.kind == Kind::kDict && parent.key) {
            ok = BKDictionarySetValue(static_cast<BKMutableDictionaryRef>(const_cast<void*>(parent.container)),
                                      parent.key, object);
            BKRelease(parent.key);
            // A null key marks the dictionary as waiting for its next key; OnStart relies on this
            // to enforce the alternation.
            parent.key = nullptr;
            if (!ok) {
                BKRelease(object);
                return Fail(kErrMemFull);
            }
        }
        // The reference is given up after a successful insertion too, so the array or dictionary
        // must hold its own. Only the plist case returns earlier, because result takes the
        // reference over.
        BKRelease(object);
        if (!ok) Fail(kErrParam);
    }
};

// Names match exactly, case included; an unknown element makes OnStart refuse the document.
bool Named(const XML_Char* name, Kind* kind) {
    static constexpr std::pair<const char*, Kind> kNames[] = {
        {"plist", Kind::kPlist}, {"dict", Kind::kDict},    {"array", Kind::kArray}, {"key", Kind::kKey},
        {"string", Kind::kString}, {"integer", Kind::kInteger}, {"real", Kind::kReal}, {"data", Kind::kData},
        {"true", Kind::kTrue},   {"false", Kind::kFalse}};
    for (const auto& [n, k] : kNames)
        if (std::strcmp(name, n) == 0) {
            *kind = k;
            return true;
        }
    return false;
}

bool Leaf(Kind k) {
    return k != Kind::kPlist && k != Kind::kDict && k != Kind::kArray;
}

// Checks that the new element may stand where it is, then pushes its frame. Attributes are
// ignored, so the version on the plist element has no effect.
void XMLCALL OnStart(void* userData, const XML_Char* name, const XML_Char**) {
    auto* r = static_cast<Reader*>(userData);
    if (r->error) return;
    Kind kind;
    if (!Named(name, &kind)) return r->Fail(kErrParam);
    if (r->open.size() >= kBKPropertyListMaxDepth) return r->Fail(kErrParam);
    if (!r->open.empty()) {
        const Frame& parent = r->open.back();
        // Leaves hold text only, and a plist element may only be outermost.
        if (Leaf(parent.kind) || kind == Kind::kPlist) return r->Fail(kErrParam);
        // A dictionary alternates keys and values.
        if (parent.kind == Kind::kDict && (kind == Kind::kKey) != (parent.key == nullptr)) return r->Fail(kErrParam);
        // Arrays and the plist itself take values, never keys.
        if (parent.kind != Kind::kDict && kind == Kind::kKey) return r->Fail(kErrParam);
    } else if (kind == Kind::kKey) {
        return r->Fail(kErrParam);
    } else if (kind != Kind::kPlist) {
        // A document of one bare value: read it as if a <plist> held it.
        r->open.push_back(Frame{Kind::kPlist, nullptr, nullptr, {}});
    }
    Frame f{kind, nullptr, nullptr, {}};
    // Containers are created at the start tag, because their members are placed in them before the
    // end tag arrives.
    if (kind == Kind::kDict) f.container = BKDictionaryCreateMutable(nullptr, 0);
    if (kind == Kind::kArray) f.container = BKArrayCreateMutable(nullptr, 0);
    if ((kind == Kind::kDict || kind == Kind::kArray) && !f.container) return r->Fail(kErrMemFull);
    try {
        r->open.push_back(std::move(f));
    } catch (const std::bad_alloc&) {
        // When the push fails, f has not been moved from and its container is on no stack, so the
        // Reader's destructor would not find it.
        BKRelease(f.container);
        r->Fail(kErrMemFull);
    }
}

constexpr std::string_view kSpace = " \t\n\r";  // the white space of the text between tags

bool IsSpace(char c) {
    return kSpace.find(c) != std::string_view::npos;
}

std::string Trimmed(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && IsSpace(s[a]))
        ++a;
    while (b > a && IsSpace(s[b - 1]))
        --b;
    return s.substr(a, b - a);
}

// Builds the object for a finished leaf and returns a reference the caller owns. Two failures are
// kept apart: *bad means the text is malformed, while null without *bad is reported by OnEnd as
// lack of memory.
BKTypeRef MakeLeaf(const Frame& f, bool* bad) {
    switch (f.kind) {
        case Kind::kKey:
        case Kind::kString:
            // String and key text is used as it stands; white space around it is part of the
            // value, unlike in numbers.
            return BKStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(f.text.data()),
                                           static_cast<BKIndex>(f.text.size()), kBKStringEncodingUTF8, false);
        case Kind::kInteger: {
            const std::string t = Trimmed(f.text);
            char* end = nullptr;
            // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE
            // would make a good number look too large.
            errno = 0;
            // Base 0 lets the prefix choose the base, so "0x1F" reads as 31.
            const long long v = std::strtoll(t.c_str(), &end, 0);
            // The end pointer must reach the NUL: "12 apples" stops at the space and is refused.
            // The test for empty text is needed because strtoll would return 0 with end already at
            // the NUL.
            if (t.empty() || *end != '\0' || errno == ERANGE) {
                *bad = true;
                return nullptr;
            }
            const SInt64 value = v;
            return BKNumberCreate(nullptr, kBKNumberSInt64Type, &value);
        }
        case Kind::kReal: {
            const std::string t = Trimmed(f.text);
            char* end = nullptr;
            const double v = std::strtod(t.c_str(), &end);
            // An overflow such as "1e999" comes back as infinity and is refused, as are the words
            // "inf" and "nan", which strtod accepts.
            if (t.empty() || *end != '\0' || !std::isfinite(v)) {
                *bad = true;
                return nullptr;
            }
            const double value = v;
            return BKNumberCreate(nullptr, kBKNumberFloat64Type, &value);
        }
        case Kind::kData: {
            std::string bytes;
            // The white space is handed to the decoder because Write breaks and indents the Base64
            // lines.
            if (!VYBase64Decode(f.text, kSpace, &bytes)) {
                *bad = true;
                return nullptr;
            }
            return BKDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes.data()),
                                static_cast<BKIndex>(bytes.size()));
        }
        case Kind::kTrue:
        case Kind::kFalse:
            if (!Trimmed(f.text).empty()) {
                *bad = true;
                return nullptr;
            }
            // The two booleans are shared objects; retaining them gives Place a reference to
            // release, as for every other leaf.
            return BKRetain(f.kind == Kind::kTrue ? kBKBooleanTrue : kBKBooleanFalse);
        default:
            *bad = true;
            return nullptr;
    }
}

void XMLCALL OnEnd(void* userData, const XML_Char*) {
    auto* r = static_cast<Reader*>(userData);
    if (r->error || r->open.empty()) return;
    // The frame is taken off first, so that the top of the stack is the parent when Place or the
    // key assignment looks there.
    Frame f = std::move(r->open.back());
    r->open.pop_back();
    if (f.kind == Kind::kPlist) {
        // A plist element that closes without a value is an error.
        if (!r->result) r->Fail(kErrParam);
        return;
    }
    if (f.kind == Kind::kDict || f.kind == Kind::kArray) {
        // The dictionary ended after a key with no value. The frame is already off the stack, so
        // its key and container are released by hand.
        if (f.key) {
            BKRelease(f.key);
            BKRelease(f.container);
            return r->Fail(kErrParam);
        }
        // Ownership of the container passes to Place, which releases it on failure.
        r->Place(f.container);
    } else {
        bool bad = false;
        BKTypeRef leaf = MakeLeaf(f, &bad);
        if (bad) return r->Fail(kErrParam);
        if (!leaf) return r->Fail(kErrMemFull);
        // A key waits in the parent's frame until its value arrives. Nothing is overwritten, since
        // OnStart accepts a key only while that place is empty.
        if (f.kind == Kind::kKey) {
            r->open.back().key = static_cast<BKStringRef>(leaf);  // the parent is a dictionary
            return;
        }
        r->Place(leaf);
    }
}

// Expat may deliver one run of text in several pieces, for instance around an entity or a line
// end, so leaf text is appended and converted only at the end tag.
void XMLCALL OnText(void* userData, const XML_Char* s, int len) {
    auto* r = static_cast<Reader*>(userData);
    if (r->error || r->open.empty()) return;
    Frame& f = r->open.back();
    if (!Leaf(f.kind)) {
        // Containers hold white space only between their members.
        for (int i = 0; i < len; ++i)
            if (!IsSpace(s[i])) return r->Fail(kErrParam);
        return;
    }
    try {
        f.text.append(s, static_cast<size_t>(len));
    } catch (const std::bad_alloc&) {
        r->Fail(kErrMemFull);
    }
}

// Property lists have no use for entities; refusing their declarations shuts out expansion bombs.
void XMLCALL OnEntityDecl(void* userData, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                          const XML_Char*, const XML_Char*, const XML_Char*) {
    // The five predefined entities, such as &amp;, and character references need no declaration,
    // so text from AppendEscaped still reads back.
    static_cast<Reader*>(userData)->Fail(kErrParam);
}

// Copies arrays and dictionaries at every level into new mutable ones; the leaves and the
// dictionary keys are shared with the original. The result is owned by the caller. Null, excessive
// depth or an unsupported type anywhere in the tree makes the whole copy null.
BKTypeRef DeepCopy(BKTypeRef object, size_t depth) {
    if (!object || depth > kBKPropertyListMaxDepth) return nullptr;
    switch (BKGetTypeID(object)) {
        case kBKArrayTypeID: {
            auto a = static_cast<BKArrayRef>(object);
            BKMutableArrayRef copy = BKArrayCreateMutable(nullptr, 0);
            if (!copy) return nullptr;
            for (BKIndex i = 0; i < BKArrayGetCount(a); ++i) {
                BKTypeRef v = DeepCopy(BKArrayGetValueAtIndex(a, i), depth + 1);
                const bool ok = v && BKArrayAppendValue(copy, v);
                // The local reference is dropped whether or not the insertion worked; on success
                // the copy must hold its own. Releasing the partly filled copy then gives up what
                // was gathered so far.
                BKRelease(v);
                if (!ok) {
                    BKRelease(copy);
                    return nullptr;
                }
            }
            return copy;
        }
        case kBKDictionaryTypeID: {
            auto d = static_cast<BKDictionaryRef>(object);
            const auto n = static_cast<size_t>(BKDictionaryGetCount(d));
            std::vector<BKTypeRef> keys(n), values(n);
            if (n) BKDictionaryGetKeysAndValues(d, keys.data(), values.data());
            BKMutableDictionaryRef copy = BKDictionaryCreateMutable(nullptr, 0);
            if (!copy) return nullptr;
            for (size_t i = 0; i < n; ++i) {
                BKTypeRef v = DeepCopy(values[i], depth + 1);
                const bool ok = v && BKDictionarySetValue(copy, keys[i], v);
                BKRelease(v);
                if (!ok) {
                    BKRelease(copy);
                    return nullptr;
                }
            }
            return copy;
        }
        case kBKStringTypeID:
        case kBKNumberTypeID:
        case kBKBooleanTypeID:
        case kBKDataTypeID:
            return BKRetain(object);
        default:
            return nullptr;
    }
}

}  // namespace

VYStatus BKPropertyListCreateXMLData(BKTypeRef propertyList, BKDataRef* outData) {
    if (!outData) return kErrParam;
    *outData = nullptr;
    std::string xml;
    try {
        xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
        // Write also refuses a null root, so a missing property list gives kErrParam and *outData
        // stays null.
        if (!Write(xml, propertyList, 0)) return kErrParam;
        xml += "</plist>\n";
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    }
    *outData = BKDataCreate(nullptr, reinterpret_cast<const UInt8*>(xml.data()), static_cast<BKIndex>(xml.size()));
    return *outData ? kErrNone : kErrMemFull;
}

VYStatus BKPropertyListCreateFromXMLData(const UInt8* bytes, size_t length, BKTypeRef* outPropertyList) {
    if (!outPropertyList) return kErrParam;
    *outPropertyList = nullptr;
    if (!bytes || length == 0 || length > kBKPropertyListMaxXMLBytes) return kErrParam;
    // The parser is given this object's address, so it must stay in place until the parse is over.
    // Its destructor cleans up on the error returns below.
    Reader r;
    // Naming the encoding here overrides the one in the XML declaration, so the bytes are always
    // read as UTF-8.
    r.parser = Expat().XML_ParserCreate("UTF-8");
    if (!r.parser) return kErrMemFull;
    Expat().XML_SetUserData(r.parser, &r);
    Expat().XML_SetElementHandler(r.parser, OnStart, OnEnd);
    Expat().XML_SetCharacterDataHandler(r.parser, OnText);
    Expat().XML_SetEntityDeclHandler(r.parser, OnEntityDecl);
    Expat().XML_SetParamEntityParsing(r.parser, XML_PARAM_ENTITY_PARSING_NEVER);
    // The whole document goes in at once, and XML_TRUE marks it as final, so expat reports
    // elements left open at the end as an error.
    const XML_Status status =
        Expat().XML_Parse(r.parser, reinterpret_cast<const char*>(bytes), static_cast<int>(length), XML_TRUE);
    // When a handler stopped the parse, expat reports only that it was aborted, so the handler's
    // own error is kept. The error code has to be read before the parser is freed.
    if (status != XML_STATUS_OK && !r.error)
        r.error = Expat().XML_GetErrorCode(r.parser) == XML_ERROR_NO_MEMORY ? kErrMemFull : kErrParam;
    Expat().XML_ParserFree(r.parser);
    if (!r.error && !r.result) r.error = kErrParam;
    if (r.error) return r.error;
    *outPropertyList = r.result;
    // Ownership has moved to the caller; without this the Reader's destructor would release the
    // returned object.
    r.result = nullptr;
    return kErrNone;
}

BKTypeRef BKPropertyListCreateDeepMutableCopy(BKTypeRef propertyList) {
    return DeepCopy(propertyList, 0);
}
