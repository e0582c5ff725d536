// The document parse: the document element and everything inside it, matched against the
// registered vocabulary, stored in one block whose links become addresses once the parse succeeds.
//
// Open elements are frames on a stack on the heap (a frame per level of the document), so a
// deeply nested text costs memory in proportion to its length and never the thread's stack.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "host/core/status.h"
#include "host/memory/memory.h"
#include "smil/util/smil_utils.h"
#include "smil/xml/xml_parser_routines.h"

using namespace smil;

namespace {

// A growable block of bytes that fails softly.
struct Bytes {
    char* data = nullptr;
    size_t size = 0;
    size_t capacity = 0;
    Bytes() = default;
    Bytes(const Bytes&) = delete;
    Bytes& operator=(const Bytes&) = delete;
    // Frames are moved when the stack grows, and this hands their buffer over. Only the data
    // pointer is cleared, which is all the destructor needs; the moved-from object keeps its old
    // size and capacity, so it must not be filled again.
    Bytes(Bytes&& o) noexcept : data(o.data), size(o.size), capacity(o.capacity) { o.data = nullptr; }
    ~Bytes() { std::free(data); }
    bool Grow(size_t n) {
        if (size + n <= capacity) return true;
        // Capacity starts at 256 and doubles until the bytes fit: with 250 used, 300 more take it
        // through 512 to 1024. Doubling keeps the many small appends from reallocating each time.
        size_t c = capacity ? capacity : 256;
        while (c < size + n) c *= 2;
        char* p = static_cast<char*>(std::realloc(data, c));
        // On failure realloc leaves the old block in place, so data still owns it and the
        // destructor frees it.
        if (!p) return false;
        data = p;
        capacity = c;
        return true;
    }
    bool Append(const void* bytes, size_t n) {
        if (!Grow(n)) return false;
        if (n) std::memcpy(data + size, bytes, n);
        size += n;
        return true;
    }
    bool Zeros(size_t n) {
        if (!Grow(n)) return false;
        std::memset(data + size, 0, n);
        size += n;
        return true;
    }
};

// Links are kept as offsets into the storage block until the parse has succeeded.
template <typename T>
T* AsLink(size_t offset) {
    // The result must not be followed until Convert has run. Offsets stay right while the growing
    // block is reallocated, which addresses would not.
    return reinterpret_cast<T*>(static_cast<uintptr_t>(offset));
}

// An element whose end tag is still to come. Its content records gather here because they must end
// up side by side, while its children's strings and lists go into the storage block in the
// meantime; CloseElement writes them out in one piece.
struct Frame {
    XMLElementRecord element{};
    Bytes contents;
    size_t nameStart = 0;  // the name in the text, as written
    size_t nameLength = 0;
    std::string writtenName;  // with lower-casing names: the name before it
    size_t contentStart = 0;
    bool preserve = false;
};

// The state of one parse. The reading methods move pos forward through the text, and ParseBuffer
// takes the error line from it after a failure. Finished strings and lists go to storage, text
// with its entity references converted passes through scratch, and open elements wait on the
// stack. ReadDocumentElement drives ReadStartTag, CharacterData and CloseElement until the stack
// is empty.
struct DocumentParse {
    XMLParseGlobals* g;
    char* text;
    UInt32 flags;
    Bytes storage;
    XMLScratch scratch;
    std::vector<Frame> stack;
    size_t pos = 0;

    VYStatus Fail(const char* message, VYStatus status) {
        SetErrorString(g, message);
        return status;
    }

    // Appends one item, its start aligned for `align` and, with source positions, preceded by
    // the position of the text at `source`.
    VYStatus Store(const void* data, size_t length, bool terminate, size_t align, size_t source, size_t* offset) {
        const size_t before = (flags & kXMLParseFlagSourcePositions) ? sizeof(XMLSourcePosition) : 0;
        if (align < 4) align = 4;  // every item starts at a multiple of four bytes
        // Padding goes before the position record, so that record sits directly in front of the
        // item and the item itself is aligned. Without positions, with 9 bytes used and an
        // alignment of 4, three zero bytes go in and the item starts at 12.
        size_t pad = 0;
        while ((storage.size + pad + before) % align) ++pad;
        if (!storage.Zeros(pad)) return Fail("Out of Memory", kErrMemFull);
        if (before) {
            XMLSourcePosition p{};
            LookupLineTable(g->lineTable, source, &p.line, &p.column);
            if (!storage.Append(&p, sizeof p)) return Fail("Out of Memory", kErrMemFull);
        }
        *offset = storage.size;
        if (!storage.Append(data, length) || (terminate && !storage.Zeros(1))) return Fail("Out of Memory", kErrMemFull);
        return kErrNone;
    }

    // The registered element whose name starts at `at`, or -1 (also when the text ends in the name).
    SInt32 FindElement(size_t at) const {
        if (!g->elements) return -1;
        const size_t n = std::strcspn(text + at, kXMLElementNameEnd);
        if (!text[at + n]) return -1;
        const bool lower = flags & kXMLParseFlagLowerCaseNames;
        for (SInt32 i = 0; i < g->elementCount; ++i) {
            const char* name = g->elements[i].name;
            size_t k = 0;
            for (; k < n; ++k) {
                char c = text[at + k];
                // Folds a copy of the character and leaves the text alone. The registered name is
                // not folded, so under this flag it must be lower case to match.
                if (lower && c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
                if (name[k] != c) break;
            }
            // Both names must end together; without the test for the zero, "par" in the text would
            // match a registered "param". A shorter registered name has already stopped the loop
            // at its own zero.
            if (k == n && name[n] == 0) return i;
        }
        return -1;
    }

    static SInt32 FindAttribute(const XMLElementEntry& e, const char* name, size_t n) {
        // Lengths are compared first, so memcmp stays within the registered name.
        for (SInt32 i = 0; i < e.attributeCount; ++i)
            if (std::strlen(e.attributes[i].name) == n && std::memcmp(e.attributes[i].name, name, n) == 0) return i;
        return -1;
    }

    SInt32 FindNameSpaceFromURL(size_t at) const {
        if (!g->nameSpaces) return -1;
        const size_t n = std::strcspn(text + at, kXMLNameSpaceURLEnd);
        if (!text[at + n]) return -1;
        for (SInt32 i = 0; i < g->nameSpaceCount; ++i)
            if (std::strlen(g->nameSpaces[i].url) == n && std::memcmp(g->nameSpaces[i].url, text + at, n) == 0) return i;
        return -1;
    }

    VYStatus DeclareNameSpace(size_t nameStart, size_t nameLength, size_t valueStart) {
        // Seven characters are "xmlns:" and at least one of prefix. An attribute that declares
        // nothing, or a URL that is not registered, is no error: the attribute is read like the
        // others.
        if (nameLength < 7 || std::strncmp(text + nameStart, "xmlns:", 6) != 0 || !g->nameSpaces) return kErrNone;
        const SInt32 ns = FindNameSpaceFromURL(valueStart);
        if (ns < 0) return kErrNone;
        // The prefix is kept with its colon: "xmlns:ext" is stored as "ext:".
        std::string prefix(text + nameStart + 6, nameLength - 6);
        prefix += ':';
        char* copy = MallocStrCopy(prefix.c_str());
        if (!copy) return Fail("Out of Memory", MemErrorOr(kErrMemFull));
        // The old prefix is released only once the copy exists, so running out of memory leaves it
        // in force.
        DisposePtr(g->nameSpaces[ns].prefix);
        g->nameSpaces[ns].prefix = copy;
        if (VYStatus err = RecalculateAttributesInNameSpace(g, ns)) return Fail("Out of Memory", err);
        return kErrNone;
    }

    // Reads one attribute at pos into the list.
    VYStatus ReadAttribute(const XMLElementEntry* entry, Bytes* list) {
        const size_t nameStart = pos;
        // A nonzero result from these searches means the text ended first, hence the end-of-text
        // status; a wrong character is reported as malformed instead.
        if (FindOneOf(text, &pos, kXMLAttributeNameEnd))
            return Fail("Whitespace after attribute name not found", kXMLErrEndOfText);
        const size_t nameLength = pos - nameStart;
        if (FindNotOneOf(text, &pos, kXMLWhitespace))
            return Fail("Whitespace before attribute assignment (=) not found", kXMLErrEndOfText);
        if (text[pos] != '=') return Fail("Attribute assignment (=) not found", kXMLErrMalformed);
        // The equals sign is in the set so that one call passes over it and the whitespace after
        // it.
        if (FindNotOneOf(text, &pos, "\t\n\r ="))
            return Fail("Whitespace after attribute assignment (=) not found", kXMLErrEndOfText);
        size_t valueStart, valueEnd;
        if ((flags & kXMLParseFlagAllowUnquotedValues) && text[pos] != '"') {
            valueStart = pos;
            if (FindOneOf(text, &pos, kXMLWhitespace))
                return Fail("Whitespace for unquoted attribute not found", kXMLErrEndOfText);
            valueEnd = pos;
        } else {
            if (text[pos] != '"') return Fail("Opening quote not found", kXMLErrMalformed);
            valueStart = ++pos;
            if (FindChar(text, &pos, '"')) return Fail("Closing quote in attribute not found", kXMLErrEndOfText);
            // The value stops before the closing quote, while pos goes on past it.
            valueEnd = pos++;
        }
        if (FindNotOneOf(text, &pos, kXMLWhitespace))
            return Fail("Whitespace after closing quote in attribute not found", kXMLErrEndOfText);

        XMLAttributeRecord a{};
        // Done before the lookup below, so the new prefix can count for this attribute and those
        // after it in the same tag; attributes read earlier keep the match they got.
        if (VYStatus err = DeclareNameSpace(nameStart, nameLength, valueStart)) return err;
        SInt32 found = -1;
        if (entry && entry->attributeCount > 0) {
            // Changes the text itself, but not its length, so saved positions stay valid.
            if (flags & kXMLParseFlagLowerCaseNames) LowerNCase(text + nameStart, static_cast<SInt32>(nameLength));
            found = FindAttribute(*entry, text + nameStart, nameLength);
        }
        if (found >= 0) {
            a.identifier = entry->attributes[found].identifier;
        } else {
            // A recognized attribute is known by its identifier alone; the name of any other is
            // stored so that it can still be read from the document.
            size_t off;
            if (VYStatus err = Store(text + nameStart, nameLength, true, 1, nameStart, &off)) return err;
            a.identifier = kXMLUnrecognizedAttributeID;
            a.name = AsLink<const char>(off);
        }
        if (VYStatus err = ConvertEntityReferenceInto(g->textEncoding, text + valueStart, valueEnd - valueStart, &scratch))
            return Fail(EntityReferenceFailure(err), err);
        size_t off;
        if (VYStatus err = Store(scratch.bytes, scratch.size, true, 1, valueStart, &off)) return err;
        a.valueStr = AsLink<const char>(off);
        // The value is kept as text either way, and the registered kinds add a parsed form. The
        // scratch bytes are passed because a.valueStr is still an offset and cannot be read as
        // text.
        if (found >= 0 && entry->attributes[found].valueKinds)
            ParseAttributeValue(&a, scratch.bytes, static_cast<SInt32>(scratch.size),
                                entry->attributes[found].valueKinds, entry->attributes[found].kindInfo);
        if (!list->Append(&a, sizeof a)) return Fail("Out of Memory", kErrMemFull);
        return kErrNone;
    }

    // Reads a start tag at pos. *open: the element has content to read (a frame was pushed);
    // otherwise *element is complete (identifier 0: a comment, declaration or instruction).
    VYStatus ReadStartTag(XMLElementRecord* element, bool* open) {
        *element = XMLElementRecord{};
        *open = false;
        const size_t tagStart = pos;
        const size_t nameStart = pos + 1;
        const SInt32 found = FindElement(nameStart);
        pos = nameStart;
        if (FindOneOf(text, &pos, kXMLElementNameEnd)) return Fail("End of the element name not found", kXMLErrEndOfText);
        const size_t nameLength = pos - nameStart;
        const XMLElementEntry* entry = found >= 0 ? &g->elements[found] : nullptr;
        // The entry is tested first, so a registered name that starts with one of these characters
        // is still read as an element.
        if (!entry && (text[nameStart] == '!' || text[nameStart] == '?')) {
            size_t end = tagStart;
            if (VYStatus err = FindTagEnd(text, tagStart, &end)) return Fail("Missing end of element tag", err);
            pos = end;
            return kErrNone;
        }
        std::string written;
        // Taken before LowerNCase can rewrite the name in the text, because CloseElement compares
        // the end tag with the name as written.
        if (flags & kXMLParseFlagLowerCaseNames) written.assign(text + nameStart, nameLength);
        if (entry) {
            element->identifier = entry->identifier;
        } else {
            if (flags & kXMLParseFlagLowerCaseNames) LowerNCase(text + nameStart, static_cast<SInt32>(nameLength));
            size_t off;
            if (VYStatus err = Store(text + nameStart, nameLength, true, 1, nameStart, &off)) return err;
            element->identifier = kXMLUnrecognizedElementID;
            element->name = AsLink<const char>(off);
        }
        const bool selfContained = entry && (entry->flags & kXMLElementAlwaysSelfContained);
        const bool preserve = (flags & kXMLParseFlagPreserveWhitespace) || (entry && (entry->flags & kXMLElementPreserveWhitespace));
        const size_t nameEnd = pos;
        if (FindNotOneOf(text, &pos, kXMLWhitespace)) return Fail("Element whitespace not found", kXMLErrEndOfText);
        Bytes attributes;
        // A slash ends the attributes only when the closing bracket follows it. ReadAttribute
        // leaves pos past any trailing whitespace, at the next name or the end of the tag, so each
        // turn starts on a character to decide by.
        while (text[pos] != '>' && !(text[pos] == '/' && text[pos + 1] == '>'))
            if (VYStatus err = ReadAttribute(entry, &attributes)) return err;
        if (attributes.size) {
            size_t off;
            // This zero reads as identifier 0 and ends the list for whoever walks it. An element
            // without attributes keeps a null link and gets no empty list.
            if (!attributes.Zeros(sizeof(UInt32))) return Fail("Out of Memory", kErrMemFull);
            if (VYStatus err = Store(attributes.data, attributes.size, false, alignof(XMLAttributeRecord), nameEnd, &off))
                return err;
            element->attributes = AsLink<XMLAttributeRecord>(off);
        }
        if (text[pos] == '/') {
            pos += 2;
            return kErrNone;
        }
        ++pos;  // past the ">"
        // Such an element is complete at the end of its start tag; no frame is pushed, so no end
        // tag is awaited.
        if (selfContained) return kErrNone;
        Frame f;
        f.element = *element;
        f.nameStart = nameStart;
        f.nameLength = nameLength;
        f.writtenName = std::move(written);
        f.contentStart = pos;
        f.preserve = preserve;
        // Growing the vector moves the frames, so no Frame reference may be held across a call to
        // ReadStartTag.
        stack.push_back(std::move(f));
        *open = true;
        return kErrNone;
    }

    VYStatus AppendContent(Frame& f, const XMLContentRecord& c) {
        if (!f.contents.Append(&c, sizeof c)) return Fail("Out of Memory", kErrMemFull);
        return kErrNone;
    }

    // Ends the top frame at its end tag; its element goes to its parent or becomes the root.
    VYStatus CloseElement(XMLElementRecord* root) {
        Frame& f = stack.back();
        // writtenName is filled only when names are lower-cased; otherwise the text still holds
        // the name as written. The comparison starts two characters on, past the opening bracket
        // and slash.
        const char* name = f.writtenName.empty() ? text + f.nameStart : f.writtenName.c_str();
        if (std::strncmp(text + pos + 2, name, f.nameLength) != 0)
            return Fail("Closing tag does not match opening tag", kXMLErrMalformed);
        if (FindChar(text, &pos, '>')) return Fail("End of close tag not found", kXMLErrEndOfText);
        ++pos;
        if (f.contents.size) {
            size_t off;
            // Ends the list with a zero that reads as kind 0. Children close before their parent,
            // so their own lists are already in the block and the records written here carry
            // offsets to them.
            if (!f.contents.Zeros(sizeof(UInt32))) return Fail("Out of Memory", kErrMemFull);
            if (VYStatus err = Store(f.contents.data, f.contents.size, false, alignof(XMLContentRecord), f.contentStart, &off))
                return err;
            f.element.contents = AsLink<XMLContentRecord>(off);
        }
        // Copied out because pop_back destroys the frame that f refers to.
        const XMLElementRecord done = f.element;
        stack.pop_back();
        if (stack.empty()) {
            *root = done;
            return kErrNone;
        }
        XMLContentRecord c{};
        c.kind = kXMLContentTypeElement;
        // The child's record is embedded whole in its parent's content record; only its name,
        // attributes and contents are links into the block.
        c.actualContent.element = done;
        return AppendContent(stack.back(), c);
    }

    VYStatus CharacterData(size_t start) {
        Frame& f = stack.back();
        // The scratch buffer is shared with ReadAttribute, so the converted text lasts only until
        // the next conversion and must be stored before then.
        if (VYStatus err = ConvertEntityReferenceInto(g->textEncoding, text + start, pos - start, &scratch))
            return Fail(EntityReferenceFailure(err), err);
        if (!f.preserve) {
            CollapseWhitespace(scratch.bytes);
            // Collapsing happens in place and can shorten the text, so its size is measured again.
            scratch.size = std::strlen(scratch.bytes);
        }
        // A run left empty, such as one collapsed to nothing, adds no content record.
        if (!scratch.size || !scratch.bytes[0]) return kErrNone;
        size_t off;
        if (VYStatus err = Store(scratch.bytes, std::strlen(scratch.bytes), true, 1, start, &off)) return err;
        XMLContentRecord c{};
        c.kind = kXMLContentTypeCharData;
        c.actualContent.charData = AsLink<const char>(off);
        return AppendContent(f, c);
    }

    VYStatus ReadDocumentElement(XMLElementRecord* root) {
        bool open = false;
        // A root without content is complete here and the loop never runs. Otherwise CloseElement
        // fills *root when the last frame is popped.
        if (VYStatus err = ReadStartTag(root, &open)) return err;
        while (!stack.empty()) {
            const size_t start = pos;
            if (SkipToTag(text, &pos)) return Fail("Next tag begin not found", kXMLErrEndOfText);
            if (pos > start)
                if (VYStatus err = CharacterData(start)) return err;
            if (text[pos + 1] == '/') {
                if (VYStatus err = CloseElement(root)) return err;
                continue;
            }
            XMLElementRecord child;
            if (VYStatus err = ReadStartTag(&child, &open)) return err;
            // An open child waits on the stack and reaches its parent through CloseElement;
            // identifier 0 leaves nothing to store. Text on either side of a comment skipped this
            // way becomes two separate records.
            if (open || child.identifier == 0) continue;
            XMLContentRecord c{};
            c.kind = kXMLContentTypeElement;
            c.actualContent.element = child;
            // No frame was pushed for this child, so the top of the stack is still its parent.
            if (VYStatus err = AppendContent(stack.back(), c)) return err;
        }
        return kErrNone;
    }
};

// Links: offsets into the block become addresses.
template <typename T>
void Convert(char* base, T*& link) {
    const auto offset = reinterpret_cast<uintptr_t>(link);
    // Offset 0 stands for no link and becomes null. Each link may be converted only once, as a
    // second pass would add the base to an address.
    link = offset ? reinterpret_cast<T*>(base + offset) : nullptr;
}

void ConvertAttributeStorageToPointers(char* base, XMLAttributeRecord* a) {
    if (a->identifier == kXMLUnrecognizedAttributeID) Convert(base, a->name);
    Convert(base, a->valueStr);
}

// Every element of the document: the explicit work list keeps the stack flat.
void ConvertDocumentStorageToPointers(Handle storage, XMLElementRecord* root) {
    // Addresses into the block are about to be stored in it and in the root, so it must not move
    // from here on; it is still locked on return.
    HLock(storage);
    char* base = *storage;
    std::vector<XMLElementRecord*> work{root};
    while (!work.empty()) {
        XMLElementRecord* e = work.back();
        work.pop_back();
        if (e->identifier == kXMLUnrecognizedElementID) Convert(base, e->name);
        // Both links must be converted before the loops below, which follow them as real pointers.
        Convert(base, e->attributes);
        Convert(base, e->contents);
        for (XMLAttributeRecord* a = e->attributes; a && a->identifier; ++a) ConvertAttributeStorageToPointers(base, a);
        for (XMLContentRecord* c = e->contents; c && c->kind; ++c) {
            // Child elements lie inside the content records, so the list holds addresses within
            // the block and each child is converted in place. The order in which they are taken
            // does not matter.
            if (c->kind == kXMLContentTypeCharData) Convert(base, c->actualContent.charData);
            else work.push_back(&c->actualContent.element);
        }
    }
}

}  // namespace

// Returns 0 with the document filled in, or a status with the error string set and *document
// untouched. The text must end in a zero byte and be writable, since names can be lower-cased in
// place. The root's links point into xmlDataStorage, so that handle must outlive any use of the
// tree.
VYStatus ParseBuffer(XMLParseGlobals* g, char* text, UInt32 parseFlags, XMLDocRecord* document) {
    SetErrorString(g, nullptr);
    g->errorLine = 0;
    try {
        DocumentParse p{g, text, parseFlags, {}, {}, {}, 0};
        VYStatus err = kErrNone;
        // The document element: the first registered one, unregistered tags before it skipped.
        for (;;) {
            if (SkipToTag(text, &p.pos)) {
                err = p.Fail("tag for root element not found", kXMLErrEndOfText);
                break;
            }
            // With no elements registered, the first tag found is taken as the root. With "smil"
            // registered, an XML declaration and a DOCTYPE in front of it are passed over, one per
            // turn.
            if (g->elementCount == 0 || p.FindElement(p.pos + 1) >= 0) break;
            size_t end = p.pos;
            if (VYStatus e = FindTagEnd(text, p.pos, &end)) {
                err = p.Fail("end of tag for root element not found", e);
                break;
            }
            // Passes over the tag alone and not what it encloses, so a registered element inside
            // an unregistered one can become the root.
            p.pos = end;
        }
        if (!err) {
            const UInt32 marker = (parseFlags & kXMLParseFlagSourcePositions) ? kXMLSourcePositionsMarker : 0;
            XMLElementRecord root{};
            // Besides recording whether positions precede the items, these first bytes keep offset
            // 0 free to mean a null link. They must therefore go in before anything else is
            // stored.
            if (!p.storage.Append(&marker, sizeof marker)) err = p.Fail("Out of Memory", kErrMemFull);
            if (!err) err = p.ReadDocumentElement(&root);
            if (!err) {
                Handle storage = NewHandle(static_cast<Size>(p.storage.size));
                if (!storage) {
                    err = p.Fail("Out of Memory", MemErrorOr(kErrMemFull));
                } else {
                    // Copied before the links are converted, because the addresses have to point
                    // into the handle; p.storage is freed together with p.
                    std::memcpy(*storage, p.storage.data, p.storage.size);
                    ConvertDocumentStorageToPointers(storage, &root);
                    document->xmlDataStorage = storage;
                    document->rootElement = root;
                }
            }
        }
        // p.pos is still where the parse stopped, which gives the line of the error.
        if (err) g->errorLine = ConvertPositionToLine(text, p.pos);
        return err;
    } catch (const std::bad_alloc&) {
        // The strings and vectors report a failed allocation by throwing, which is turned here
        // into the same status as the other memory failures. By now p is gone and its position
        // with it, so errorLine stays 0.
        SetErrorString(g, "Out of Memory");
        return kErrMemFull;
    }
}
