// The event parse: every tag of the text reported to the caller's handlers, by the names written
// in the text, with no document built and the registered vocabulary ignored.
//
// Open elements are frames on a stack on the heap; each keeps its name and attribute list, which
// stay valid until its end element call has returned.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "host/core/status.h"
#include "smil/util/smil_utils.h"
#include "smil/xml/xml_parser_routines.h"

using namespace smil;

namespace {

// The copies of the open elements' names and attributes: bytes taken from chunks that never move, given
// back in the order opposite to taking them (an element's copies go when its end element call has
// returned, after those of the elements inside it).
class TagArena {
public:
    struct Mark {
        size_t chunk = 0;
        size_t used = 0;
    };
    Mark Top() const { return {chunk_, used_}; }
    // Gives back everything taken since the mark.
    void Release(Mark m) {
        if (m.chunk < chunk_ || (m.chunk == chunk_ && m.used < used_)) chunk_ = m.chunk, used_ = m.used;
    }
    // n bytes aligned for pointers, or null when there is no memory.
    char* Take(size_t n) {
        n = (n + 7) & ~size_t(7);
        for (; chunk_ < chunks_.size(); ++chunk_, used_ = 0) {
            if (chunks_[chunk_].size - used_ >= n) {
                char* p = chunks_[chunk_].bytes.get() + used_;
                used_ += n;
                return p;
            }
        }
        const size_t size = std::max<size_t>(n, chunks_.empty() ? 4096 : 2 * chunks_.back().size);
        Chunk c{std::unique_ptr<char[]>(new (std::nothrow) char[size]), size};
        if (!c.bytes) return nullptr;
        try {
            chunks_.push_back(std::move(c));
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        chunk_ = chunks_.size() - 1;
        used_ = n;
        return chunks_.back().bytes.get();
    }
    char* Copy(const char* bytes, size_t length) {
        char* p = Take(length + 1);
        if (!p) return nullptr;
        if (length) std::memcpy(p, bytes, length);
        p[length] = 0;
        return p;
    }

private:
    struct Chunk {
        std::unique_ptr<char[]> bytes;
        size_t size;
    };
    std::vector<Chunk> chunks_;
    size_t chunk_ = 0;  // the chunk being taken from, and the bytes of it taken
    size_t used_ = 0;
};

// A name and its attribute pairs, given back together.
struct TagCopies {
    char* name = nullptr;
    char** pairs = nullptr;  // (name, value) pairs, then null pointers
    size_t pairCount = 0;
    size_t nameStart = 0;
    size_t nameLength = 0;
    TagArena* arena = nullptr;
    TagArena::Mark mark;
    explicit TagCopies(TagArena* a) : arena(a), mark(a->Top()) {}
    TagCopies(const TagCopies&) = delete;
    TagCopies& operator=(const TagCopies&) = delete;
    TagCopies(TagCopies&& o) noexcept
        : name(o.name), pairs(o.pairs), pairCount(o.pairCount), nameStart(o.nameStart), nameLength(o.nameLength),
          arena(o.arena), mark(o.mark) {
        o.arena = nullptr;
    }
    ~TagCopies() {
        if (arena) arena->Release(mark);
    }
    const char** Attributes() const { return const_cast<const char**>(pairs); }
};

struct EventParse {
    XMLParseGlobals* g;
    const char* text;
    UInt32 flags;
    XMLScratch scratch;
    TagArena arena;  // before the stack, whose frames give their copies back to it
    std::vector<TagCopies> stack;
    size_t pos = 0;
    std::string textCopy;  // character data, comments and CDATA, for the length of one handler call

    VYStatus Fail(const char* message, VYStatus status) {
        SetErrorString(g, message);
        return status;
    }

    VYStatus HandText(const char* start, size_t length, VYStatus (*handler)(const char*, void*), const char* failure) {
        if (!length || !handler) return kErrNone;
        try {
            textCopy.assign(start, length);
        } catch (const std::bad_alloc&) {
            return Fail("Out of memory", kErrMemFull);
        }
        const VYStatus err = handler(textCopy.c_str(), g->refCon);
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
        tag->pairs = reinterpret_cast<char**>(arena.Take((2 * count + 2) * sizeof(char*)));
        if (!tag->pairs) return Fail("Out of memory", kErrMemFull);
        std::memset(tag->pairs, 0, (2 * count + 2) * sizeof(char*));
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
            char* name = arena.Copy(text + nameStart, nameLength);
            char* value = name ? arena.Copy(scratch.bytes, scratch.size) : nullptr;
            if (!value) return Fail("Out of memory", kErrMemFull);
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

        TagCopies tag(&arena);
        tag.nameStart = nameStart;
        tag.nameLength = pos - nameStart;
        if (!(tag.name = arena.Copy(text + nameStart, tag.nameLength)))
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
        EventParse p{g, text, parseFlags, {}, {}, {}, 0, {}};
        const VYStatus err = p.Run();
        if (err) g->errorLine = ConvertPositionToLine(text, p.pos);
        return err;
    } catch (const std::bad_alloc&) {
        SetErrorString(g, "Out of memory");
        return kErrMemFull;
    }
}
