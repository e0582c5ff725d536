// The event parse: every tag of the text reported to the caller's handlers, by the names written
// in the text, with no document built and the registered vocabulary ignored.
//
// Open elements are frames on a stack on the heap; each keeps its name and attribute list, which
// stay valid until its end element call has returned.
#include <cstring>
#include <new>
#include <vector>

#include "host/core/status.h"
#include "host/memory/memory.h"
#include "smil/util/smil_utils.h"
#include "smil/xml/xml_parser_routines.h"

using namespace smil;

namespace {

// A name and its attribute pairs, released together.
struct TagCopies {
    char* name = nullptr;
    char** pairs = nullptr;  // (name, value) pairs, then null pointers
    size_t pairCount = 0;
    size_t nameStart = 0;
    size_t nameLength = 0;
    TagCopies() = default;
    TagCopies(const TagCopies&) = delete;
    TagCopies& operator=(const TagCopies&) = delete;
    TagCopies(TagCopies&& o) noexcept
        : name(o.name), pairs(o.pairs), pairCount(o.pairCount), nameStart(o.nameStart), nameLength(o.nameLength) {
        o.name = nullptr;
        o.pairs = nullptr;
    }
    ~TagCopies() {
        if (pairs)
            for (size_t i = 0; i < 2 * pairCount; ++i) DisposePtr(pairs[i]);
        DisposePtr(reinterpret_cast<Ptr>(pairs));
        DisposePtr(name);
    }
    const char** Attributes() const { return const_cast<const char**>(pairs); }
};

struct EventParse {
    XMLParseGlobals* g;
    const char* text;
    UInt32 flags;
    XMLScratch scratch;
    std::vector<TagCopies> stack;
    size_t pos = 0;

    VYStatus Fail(const char* message, VYStatus status) {
        SetErrorString(g, message);
        return status;
    }

    VYStatus HandText(const char* start, size_t length, VYStatus (*handler)(const char*, void*), const char* failure) {
        if (!length || !handler) return kErrNone;
        char* copy = MallocStrNCopy(start, static_cast<SInt32>(length));
        if (!copy) return Fail("Out of memory", kErrMemFull);
        const VYStatus err = handler(copy, g->refCon);
        DisposePtr(copy);
        return err ? Fail(failure, err) : kErrNone;
    }

    // A comment, a declaration or a CDATA section, at pos (its "<").
    VYStatus Declaration(size_t tagStart) {
        size_t end = tagStart;
        if (VYStatus err = FindTagEnd(text, tagStart, &end)) return Fail("End of the comment not found", err);
        pos = end;
        size_t from, to;
        const bool cdata = std::strncmp(text + tagStart, "<![CDATA[", 9) == 0;
        if (cdata) from = tagStart + 9, to = end - 3;
        else if (std::strncmp(text + tagStart, "<!--", 4) == 0) from = tagStart + 4, to = end - 3;
        else from = tagStart + 2, to = end - 1;
        if (to <= from) return kErrNone;  // "<!-->" and the like: nothing between the marks
        return cdata ? HandText(text + from, to - from, g->cdata, "CData Handler failed")
                     : HandText(text + from, to - from, g->comment, "Comment Handler failed");
    }

    // The attributes of a tag, from pos up to tagEnd (the position after its ">").
    VYStatus ReadAttributes(TagCopies* tag, size_t tagEnd) {
        size_t count = 0;
        bool quoted = false;
        for (size_t i = pos; i < tagEnd; ++i) {
            if (text[i] == '"') quoted = !quoted;
            else if (text[i] == '=' && !quoted) ++count;
        }
        tag->pairs = reinterpret_cast<char**>(NewPtrClear(static_cast<Size>((2 * count + 2) * sizeof(char*))));
        if (!tag->pairs) return Fail("Out of memory", kErrMemFull);
        tag->pairCount = count;
        FindNotOneOf(text, &pos, kXMLWhitespace);  // the tag's ">" follows, so this stops
        const size_t limit = tagEnd - 1;           // a value ends no later than the tag's ">"
        size_t filled = 0;
        if (pos >= tagEnd || count == 0 || text[pos] == '>') return kErrNone;
        while (std::strncmp(text + pos, "?>", 2) != 0 && std::strncmp(text + pos, "/>", 2) != 0 &&
               std::strncmp(text + pos, "]]>", 3) != 0) {
            const size_t nameStart = pos;
            if (FindOneOf(text, &pos, kXMLAttributeNameEnd))
                return Fail("End of the attribute name not found", kXMLErrEndOfText);
            const size_t nameLength = pos - nameStart;
            if (FindNotOneOf(text, &pos, kXMLWhitespace))
                return Fail("Required whitespace before attribute assignment not found", kXMLErrEndOfText);
            if (text[pos] != '=') return Fail("Attribute assignment not found", kXMLErrMalformed);
            if (FindNotOneOf(text, &pos, "\t\n\r ="))
                return Fail("Required whitespace in attribute assignment not found", kXMLErrEndOfText);
            size_t valueStart, valueEnd;
            if (text[pos] != '"') {
                if (!(flags & kXMLParseFlagAllowUnquotedValues))
                    return Fail("Opening quote in attribute not found", kXMLErrMalformed);
                valueStart = pos;
                if (FindOneOf(text, &pos, kXMLWhitespace))
                    return Fail("Whitespace for unquoted attribute not found ", kXMLErrEndOfText);
                valueEnd = pos < limit ? pos : (limit > valueStart ? limit : valueStart);
                pos = valueEnd;
            } else {
                valueStart = pos + 1;
                size_t q = valueStart;
                if (FindChar(text, &q, '"')) return Fail("Closing quote in attribute not found", kXMLErrEndOfText);
                if (q > limit && limit >= valueStart) {
                    valueEnd = pos = limit;
                } else {
                    valueEnd = q;
                    pos = q + 1;
                }
            }
            if (FindNotOneOf(text, &pos, kXMLWhitespace))
                return Fail("Whitespace after closing quote in attribute not found", kXMLErrEndOfText);
            if (VYStatus err = ConvertEntityReferenceInto(g->textEncoding, text + valueStart, valueEnd - valueStart, &scratch))
                return Fail(EntityReferenceFailure(err), err);
            char* name = MallocStrNCopy(text + nameStart, static_cast<SInt32>(nameLength));
            char* value = name ? MallocStrNCopy(scratch.bytes, static_cast<SInt32>(scratch.size)) : nullptr;
            if (!value) {
                DisposePtr(name);
                return Fail("Out of memory", kErrMemFull);
            }
            tag->pairs[2 * filled] = name;
            tag->pairs[2 * filled + 1] = value;
            ++filled;
            if (pos >= tagEnd || filled == count || text[pos] == '>') break;
        }
        return kErrNone;
    }

    // One tag at pos (its "<"). *open: an element whose content follows (its frame pushed).
    VYStatus ReadTag(bool* open) {
        *open = false;
        const size_t tagStart = pos;
        const bool bang = text[tagStart + 1] == '!';
        const bool instruction = text[tagStart + 1] == '?';
        const size_t nameStart = tagStart + (instruction ? 2 : 1);
        pos = nameStart;
        if (FindOneOf(text, &pos, kXMLElementNameEnd))
            return Fail("End of the element name not found", kXMLErrEndOfText);
        if ((bang && !g->comment && !g->cdata) || (instruction && !g->preprocessInstruction)) {
            size_t end = tagStart;
            if (VYStatus err = FindTagEnd(text, tagStart, &end)) return Fail("End tag not found", err);
            pos = end;
            return kErrNone;
        }
        if (bang) return Declaration(tagStart);

        TagCopies tag;
        tag.nameStart = nameStart;
        tag.nameLength = pos - nameStart;
        if (!(tag.name = MallocStrNCopy(text + nameStart, static_cast<SInt32>(tag.nameLength))))
            return Fail("Out of memory", kErrMemFull);
        size_t tagEnd = tagStart;
        if (VYStatus err = FindTagEnd(text, tagStart, &tagEnd)) return Fail("End of the element name not found", err);
        if (VYStatus err = ReadAttributes(&tag, tagEnd)) return err;

        if (instruction) {
            const VYStatus err = g->preprocessInstruction(tag.name, tag.Attributes(), g->refCon);
            return err ? Fail("Preprocess Instruction Handler failed", err) : kErrNone;
        }
        if (g->startElement)
            if (VYStatus err = g->startElement(tag.name, tag.Attributes(), g->refCon))
                return Fail("Start Element Handler failed", err);
        if (text[pos] == '/' && text[pos + 1] == '>') {
            if (g->endElement)
                if (VYStatus err = g->endElement(tag.name, g->refCon)) return Fail("End Element Handler failed", err);
            pos += 2;
            return kErrNone;
        }
        if (text[pos] == '>') {
            ++pos;
            stack.push_back(std::move(tag));
            *open = true;
        }
        return kErrNone;  // anything else: the element had its start call only
    }

    VYStatus EndTag() {
        const TagCopies& top = stack.back();
        if (std::strncmp(text + pos + 2, text + top.nameStart, top.nameLength) != 0)
            return Fail("Closing tag does not match opening tag", kXMLErrMalformed);
        if (g->endElement)
            if (VYStatus err = g->endElement(top.name, g->refCon)) return Fail("End Element Handler failed", err);
        if (FindChar(text, &pos, '>')) return Fail("End of close tag not found", kXMLErrEndOfText);
        ++pos;
        stack.pop_back();
        return kErrNone;
    }

    VYStatus Run() {
        if (g->startDocument)
            if (VYStatus err = g->startDocument(g->refCon)) return Fail("Start Document Handler failed", err);
        while (SkipToTag(text, &pos) == kErrNone) {
            bool open = false;
            if (VYStatus err = ReadTag(&open)) return err;
            while (!stack.empty()) {
                const size_t start = pos;
                if (SkipToTag(text, &pos)) return Fail("Start of next tag not found", kXMLErrEndOfText);
                if (VYStatus err = HandText(text + start, pos - start, g->charData, "Char Data Handler failed"))
                    return err;
                if (text[pos + 1] == '/') {
                    if (VYStatus err = EndTag()) return err;
                } else if (VYStatus err = ReadTag(&open)) {
                    return err;
                }
            }
        }
        if (g->endDocument)
            if (VYStatus err = g->endDocument(g->refCon)) return Fail("End Document Handler failed", err);
        return kErrNone;
    }
};

}  // namespace

VYStatus ParseBufferEventParse(XMLParseGlobals* g, char* text, UInt32 parseFlags) {
    SetErrorString(g, nullptr);
    g->errorLine = 0;
    try {
        EventParse p{g, text, parseFlags, {}, {}, 0};
        const VYStatus err = p.Run();
        if (err) g->errorLine = ConvertPositionToLine(text, p.pos);
        return err;
    } catch (const std::bad_alloc&) {
        SetErrorString(g, "Out of memory");
        return kErrMemFull;
    }
}
