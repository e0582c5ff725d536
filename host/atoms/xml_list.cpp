/*
 * Keeps a tree of named, typed elements with text attributes, and moves it to and from XML. A list
 * owns its nodes in one vector and links them by numeric id. Callers hold references that pair a
 * list with an id, and each call resolves that id again, so a reference to a deleted element fails
 * instead of dangling. The find calls move an existing reference rather than make a new one.
 * Reading XML runs Expat callbacks that append nodes to the same vector and hang them on the
 * target only after the whole parse has succeeded; writing walks the tree recursively into a
 * string first.
 */
#include "host/atoms/xml_list.h"
#include "host/core/system_library.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "host/core/fourcc.h"
#include "host/core/status.h"

#include <expat.h>

namespace {

// Expat, loaded when the first XML list is parsed.
#define EXPAT_FUNCTIONS(X)                                                                                   \
    X(XML_GetErrorCode)                                                                                      \
    X(XML_Parse) X(XML_ParserCreate) X(XML_ParserFree) X(XML_SetCharacterDataHandler)                        \
        X(XML_SetElementHandler) X(XML_SetEntityDeclHandler) X(XML_SetParamEntityParsing) X(XML_SetUserData) \
            X(XML_StopParser)
// The one name list in EXPAT_FUNCTIONS makes both the members here and the rows handed to the
// loader, so a function called through Expat() has to be added there and nowhere else.
struct ExpatTable {
    EXPAT_FUNCTIONS(VY_LIBRARY_MEMBER)
};

const ExpatTable& Expat() {
    return VYRequiredLibrary<ExpatTable>("libexpat.so.1", [](ExpatTable& t) {
        return std::vector<VYLibraryFunction>{EXPAT_FUNCTIONS(VY_LIBRARY_ROW)};
    });
}

// The data is text followed by one NUL, because the parser, the insert call and the set call all
// build it with StringData or TextData.
struct Attribute {
    std::string name;
    std::vector<uint8_t> data;
};

// An element can carry both data and children, since setting data leaves the children alone and
// inserting a child leaves the data alone. WriteNode then writes the children and ignores the
// data.
struct Node {
    std::string name;
    OSType type = kVYListTypeList;
    std::vector<uint8_t> data;
    std::vector<Attribute> attributes;
    std::vector<uint32_t> children;  // node ids
    uint32_t parent = 0;             // 0 for the root
};

// VYListNew pushes the root as the first node, which gives it id 1; 0 stays free to mean no node.
constexpr uint32_t kRootID = 1;

// The size counts the closing NUL: "abc" with len 3 gives 4 bytes, and len 0 gives a single NUL
// byte rather than an empty vector.
std::vector<uint8_t> StringData(const char* s, size_t len) {
    std::vector<uint8_t> d(len + 1, 0);
    if (len) std::memcpy(d.data(), s, len);
    return d;
}

}  // namespace

// The storage of one list; references hold it too, so it lives until the last of them.
struct OpaqueVYList {
    // The starting count belongs to whoever created the list and is given back by VYListDispose;
    // each element or attribute reference adds one more.
    std::atomic<int32_t> holders{1};
    bool disposed = false;
    // Deleting a node empties its slot but keeps it, so later ids do not shift and an old id is
    // not handed to a new element.
    std::vector<std::unique_ptr<Node>> nodes;  // node id k is nodes[k - 1]

    // Yields null for id 0, for an id past the end and for the emptied slot of a deleted node, so
    // callers need only this one test.
    Node* Get(uint32_t id) { return id >= 1 && id <= nodes.size() ? nodes[id - 1].get() : nullptr; }
};

// Holds an id rather than a Node pointer, so it can outlive the element it names. A new reference
// points at the root.
struct OpaqueVYListElementRef {
    VYListRef list = nullptr;
    uint32_t node = kRootID;
};

// Names an attribute by position, so inserting or deleting an earlier attribute of the same
// element changes which attribute this reference means.
struct OpaqueVYListAttributeRef {
    VYListRef list = nullptr;
    uint32_t node = 0;   // 0: not pointed at an attribute yet
    uint32_t index = 0;  // 1-based into the node's attributes
};

namespace {

void Hold(VYListRef list) {
    // Relaxed order is enough for an increment, as the caller already relies on the list being
    // alive.
    list->holders.fetch_add(1, std::memory_order_relaxed);
}
void Drop(VYListRef list) {
    // The release half publishes this thread's writes and the acquire half lets the thread that
    // reaches zero see them all before it deletes.
    if (list->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete list;
}

// The common entry check of the element calls: a null reference, a disposed list and a deleted
// node all come back as null, which the callers report as kErrParam.
Node* NodeOf(VYListElementRef ref) {
    if (!ref || !ref->list || ref->list->disposed) return nullptr;
    return ref->list->Get(ref->node);
}

const Attribute* AttributeOf(VYListAttributeRef ref) {
    if (!ref || !ref->list || ref->list->disposed) return nullptr;
    const Node* n = ref->list->Get(ref->node);
    // The index is tested on each use because the element may have lost attributes since the
    // reference was pointed at it.
    if (!n || ref->index < 1 || ref->index > n->attributes.size()) return nullptr;
    return &n->attributes[ref->index - 1];
}

// Points out at node id of parent's list; out must be a reference on that list.
VYStatus PointAt(VYListElementRef parent, VYListElementRef out, uint32_t id) {
    // An id has a meaning only inside its own list, so a reference made on another list is refused
    // and left where it was.
    if (!out || out->list != parent->list) return kErrParam;
    out->node = id;
    return kErrNone;
}

// The reported length leaves out the NUL, but the buffer must have room for it: "abc" reports 3
// and needs 4 bytes. The length is set before the size test, so a caller whose buffer was too
// small learns the size to retry with. A null buffer with outLength given is a plain size query.
VYStatus CopyName(const std::string& name, char* buffer, UInt32 bufferSize, UInt32* outLength) {
    if (outLength) *outLength = static_cast<UInt32>(name.size());
    if (!buffer) return outLength ? kErrNone : kErrParam;
    if (bufferSize <= name.size()) return kErrMaxSizeToGrowTooSmall;
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    return kErrNone;
}

// Unlike CopyName, a buffer of exactly the reported size is enough, because the stored bytes of a
// string already include its NUL.
VYStatus CopyData(const std::vector<uint8_t>& data, UInt32 bufferSize, void* buffer, UInt32* outSize) {
    if (outSize) *outSize = static_cast<UInt32>(data.size());
    if (!buffer) return outSize ? kErrNone : kErrParam;
    if (bufferSize < data.size()) return kErrMaxSizeToGrowTooSmall;
    if (!data.empty()) std::memcpy(buffer, data.data(), data.size());
    return kErrNone;
}

// The index-th child of that name (index >= 1), or 0.
uint32_t FindChild(VYListRef list, const Node& parent, const char* name, size_t nameLen, UInt32 index) {
    for (uint32_t id : parent.children) {
        const Node* c = list->Get(id);
        // The index is counted down only when the name matches, since && stops earlier. With
        // children a, b, a and index 2, the first a lowers it to 1 and the second to 0, which is
        // returned. An index of 0 would wrap around, so callers refuse it first. The name is
        // compared by length because a path segment has no NUL after it.
        if (c && c->name.size() == nameLen && std::memcmp(c->name.data(), name, nameLen) == 0 && --index == 0)
            return id;
    }
    return 0;
}

// Frees a node and everything below it, which the caller has taken out of its parent's
// children; the ids stay unused, so references on them fail. It walks by the parent links and
// allocates nothing, so it cannot fail halfway.
void FreeSubtree(VYListRef list, uint32_t id) {
    uint32_t cur = id;
    for (;;) {
        Node* n = list->Get(cur);
        if (!n) return;
        if (!n->children.empty()) {
            // The child's id is popped before descending, so on the way back up the loop goes on
            // with the next one. For node 5 with children 6 and 7, it frees 7, returns to 5, frees
            // 6, returns to 5 and then frees 5 itself.
            const uint32_t next = n->children.back();
            n->children.pop_back();
            cur = next;
            continue;
        }
        // Read before the reset below destroys the node that holds it.
        const uint32_t parent = n->parent;
        list->nodes[cur - 1].reset();
        // Stops at the starting node, before the parent link would lead out of the subtree.
        if (cur == id) return;
        cur = parent;
    }
}

// The bytes of a text as lists keep it: up to the first NUL, then one NUL.
std::vector<uint8_t> TextData(const void* data, UInt32 size) {
    const auto* p = static_cast<const uint8_t*>(data);
    // A null data pointer is allowed when size is 0, so memchr must not see it then. The bytes
    // "ab", NUL, "cd" with size 5 become "ab" and one NUL; "ab" with size 2 gives the same result.
    const void* nul = size ? std::memchr(p, 0, size) : nullptr;
    const size_t len = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - p) : size;
    return StringData(reinterpret_cast<const char*>(p), len);
}

}  // namespace

// Clears the outputs before anything can fail, so a caller does not read a stale handle after an
// allocation error. The two unnamed counts are not used. With outRoot given, the list comes back
// with two holders: the caller's own and the root reference.
VYStatus VYListNew(VYListRef* outList, UInt32, UInt32, VYListElementRef* outRoot) {
    if (!outList) return kErrParam;
    *outList = nullptr;
    if (outRoot) *outRoot = nullptr;
    auto* list = new (std::nothrow) OpaqueVYList;
    if (!list) return kErrMemFull;
    try {
        list->nodes.push_back(std::make_unique<Node>());
    } catch (const std::bad_alloc&) {
        delete list;
        return kErrMemFull;
    }
    if (outRoot) {
        // A failed call has taken no hold on the list, so it can be deleted directly here.
        if (VYStatus err = VYListElementRefNew(list, outRoot, 0)) {
            delete list;
            return err;
        }
    }
    *outList = list;
    return kErrNone;
}

// Ends the list for all its references at once: the flag makes NodeOf and AttributeOf fail from
// here on. A repeated call does nothing while some reference still keeps the shell; once the last
// holder is gone the shell is freed, and the pointer must not be used again.
void VYListDispose(VYListRef list) {
    if (!list || list->disposed) return;
    list->disposed = true;
    list->nodes.clear();  // the storage goes now; references only keep the empty shell
    list->nodes.shrink_to_fit();
    // Gives back the creator's count, which frees the shell at once when no reference is left.
    Drop(list);
}

VYStatus VYListElementRefNew(VYListRef list, VYListElementRef* outRef, UInt32) {
    if (!outRef) return kErrParam;
    *outRef = nullptr;
    if (!list || list->disposed) return kErrParam;
    auto* ref = new (std::nothrow) OpaqueVYListElementRef;
    if (!ref) return kErrMemFull;
    ref->list = list;
    Hold(list);
    *outRef = ref;
    return kErrNone;
}

void VYListElementRefDispose(VYListElementRef ref) {
    if (!ref) return;
    Drop(ref->list);
    delete ref;
}

// Gives null after the list is disposed, even though the reference still keeps its shell in
// memory.
VYListRef VYListElementRefGetList(VYListElementRef ref) {
    return ref && ref->list && !ref->list->disposed ? ref->list : nullptr;
}

VYStatus VYListCountChildElements(VYListElementRef parent, UInt32* outCount) {
    const Node* n = NodeOf(parent);
    if (!n || !outCount) return kErrParam;
    *outCount = static_cast<UInt32>(n->children.size());
    return kErrNone;
}

VYStatus VYListFindElementByIndex(VYListElementRef parent, UInt32 index, VYListElementRef outElement) {
    const Node* n = NodeOf(parent);
    if (!n || index == 0) return kErrParam;
    // An index past the end has its own status, apart from the kErrParam of index 0, so a caller
    // can count upwards until it sees kErrAtomNotFound. The output may be the parent reference
    // itself, since the child id is read before it is moved.
    if (index > n->children.size()) return kErrAtomNotFound;
    return PointAt(parent, outElement, n->children[index - 1]);
}

// The index counts only the children with this name: index 2 is the second child so named,
// wherever it stands among the others.
VYStatus VYListFindElementByName(VYListElementRef parent, const char* name, UInt32 index,
                                 VYListElementRef outElement) {
    const Node* n = NodeOf(parent);
    if (!n || !name || index == 0) return kErrParam;
    const uint32_t id = FindChild(parent->list, *n, name, std::strlen(name), index);
    return id ? PointAt(parent, outElement, id) : kErrAtomNotFound;
}

// Follows dot-separated names downwards, taking the first child of each name. There is no going
// back: for "a.b", if the first a has no b, the search fails even when a second a has one. The
// output reference moves only once the whole path has been found.
VYStatus VYListFindChildElementByPathName(VYListElementRef parent, const char* path,
                                          VYListElementRef outElement) {
    const Node* n = NodeOf(parent);
    if (!n || !path || !*path) return kErrParam;
    uint32_t id = parent->node;
    for (const char* p = path;;) {
        const char* dot = std::strchr(p, '.');
        const size_t len = dot ? static_cast<size_t>(dot - p) : std::strlen(p);
        id = FindChild(parent->list, *n, p, len, 1);
        if (!id) return kErrAtomNotFound;
        // The id has just come from FindChild, which returns only ids of existing nodes, so n is
        // not null in the next round.
        n = parent->list->Get(id);
        if (!dot) break;
        p = dot + 1;
    }
    return PointAt(parent, outElement, id);
}

VYStatus VYListGetElementName(VYListElementRef element, char* buffer, UInt32 bufferSize, UInt32* outLength) {
    const Node* n = NodeOf(element);
    if (!n) return kErrParam;
    return CopyName(n->name, buffer, bufferSize, outLength);
}

VYStatus VYListGetElementPathName(VYListElementRef element, char* buffer, UInt32 bufferSize,
                                  UInt32* outLength) {
    const Node* n = NodeOf(element);
    if (!n) return kErrParam;
    std::string path;
    try {
        // Climbs to the root and puts each name in front, so c inside b inside a gives "a.b.c".
        // The root is left out, and asking for its path gives an empty string.
        for (; n && n->parent != 0; n = element->list->Get(n->parent))
            path = path.empty() ? n->name : n->name + "." + path;
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    }
    return CopyName(path, buffer, bufferSize, outLength);
}

VYStatus VYListGetElementTypeAndSize(VYListElementRef element, OSType* outType, UInt32* outSize) {
    const Node* n = NodeOf(element);
    if (!n) return kErrParam;
    if (outType) *outType = n->type;
    if (outSize) *outSize = static_cast<UInt32>(n->data.size());
    return kErrNone;
}

VYStatus VYListCopyElementDataToPtr(VYListElementRef element, UInt32 bufferSize, void* buffer,
                                    UInt32* outSize) {
    const Node* n = NodeOf(element);
    if (!n) return kErrParam;
    return CopyData(n->data, bufferSize, buffer, outSize);
}

VYStatus VYListCountAttributes(VYListElementRef element, UInt32* outCount) {
    const Node* n = NodeOf(element);
    if (!n || !outCount) return kErrParam;
    *outCount = static_cast<UInt32>(n->attributes.size());
    return kErrNone;
}

VYStatus VYListAttributeRefNew(VYListRef list, VYListAttributeRef* outRef, UInt32) {
    if (!outRef) return kErrParam;
    *outRef = nullptr;
    if (!list || list->disposed) return kErrParam;
    // The new reference has node 0 and index 0, so the attribute calls refuse it until a find or
    // insert call points it somewhere.
    auto* ref = new (std::nothrow) OpaqueVYListAttributeRef;
    if (!ref) return kErrMemFull;
    ref->list = list;
    Hold(list);
    *outRef = ref;
    return kErrNone;
}

void VYListAttributeRefDispose(VYListAttributeRef ref) {
    if (!ref) return;
    Drop(ref->list);
    delete ref;
}

VYStatus VYListFindAttributeByIndex(VYListElementRef element, UInt32 index, VYListAttributeRef outAttribute) {
    const Node* n = NodeOf(element);
    if (!n || index == 0 || !outAttribute || outAttribute->list != element->list) return kErrParam;
    if (index > n->attributes.size()) return kErrAtomNotFound;
    outAttribute->node = element->node;
    outAttribute->index = index;
    return kErrNone;
}

VYStatus VYListFindAttributeByName(VYListElementRef element, const char* name,
                                   VYListAttributeRef outAttribute) {
    const Node* n = NodeOf(element);
    if (!n || !name || !outAttribute || outAttribute->list != element->list) return kErrParam;
    for (size_t i = 0; i < n->attributes.size(); ++i) {
        // The first attribute of that name wins; VYListInsertNewAttribute does not refuse a name
        // the element already has.
        if (n->attributes[i].name == name) {
            outAttribute->node = element->node;
            outAttribute->index = static_cast<uint32_t>(i + 1);
            return kErrNone;
        }
    }
    return kErrAtomNotFound;
}

VYStatus VYListGetAttributeName(VYListAttributeRef attribute, char* buffer, UInt32 bufferSize,
                                UInt32* outLength) {
    const Attribute* a = AttributeOf(attribute);
    if (!a) return kErrParam;
    return CopyName(a->name, buffer, bufferSize, outLength);
}

VYStatus VYListGetAttributeTypeAndSize(VYListAttributeRef attribute, OSType* outType, UInt32* outSize) {
    const Attribute* a = AttributeOf(attribute);
    if (!a) return kErrParam;
    if (outType) *outType = kVYListTypeString;
    if (outSize) *outSize = static_cast<UInt32>(a->data.size());
    return kErrNone;
}

VYStatus VYListCopyAttributeDataToPtr(VYListAttributeRef attribute, UInt32 bufferSize, void* buffer,
                                      UInt32* outSize) {
    const Attribute* a = AttributeOf(attribute);
    if (!a) return kErrParam;
    return CopyData(a->data, bufferSize, buffer, outSize);
}

namespace {

// Builds the parsed elements as new nodes at the end of the list, hanging from nothing
// until the parse has succeeded, so that a failure can drop them all at once.
struct Builder {
    XML_Parser parser = nullptr;
    VYListRef list = nullptr;
    uint32_t top = 0;               // the document's top element, once seen
    // This stack and the text stack below grow and shrink together: the last entry of each belongs
    // to the innermost open element.
    std::vector<uint32_t> open;     // ids of the open elements
    std::vector<std::string> text;  // their character data so far
    uint32_t made = 0;              // elements and attributes made
    VYStatus error = kErrNone;

    // Keeps the first error, which is closer to the cause than the aborted state Expat reports
    // afterwards. Expat may still deliver some callbacks after it is stopped, which is why the
    // handlers test error before doing anything.
    void Fail(VYStatus err) {
        if (!error) error = err;
        Expat().XML_StopParser(parser, XML_FALSE);
    }
};

// Runs inside Expat's C code, which an exception must not cross, so allocation failures are caught
// here and turned into Fail. Nodes already pushed at that point are dropped later by
// VYListReadFromXML.
void XMLCALL OnStart(void* userData, const XML_Char* name, const XML_Char** atts) {
    auto* b = static_cast<Builder*>(userData);
    if (b->error) return;
    if (b->open.size() >= kVYListMaxXMLDepth) return b->Fail(kErrParam);
    try {
        auto node = std::make_unique<Node>();
        node->name = name;
        for (const XML_Char** a = atts; a[0]; a += 2) {
            // Attributes count against the same limit as elements, so one element with a huge
            // attribute list is stopped too.
            if (++b->made > kVYListMaxXMLElements) return b->Fail(kErrParam);
            node->attributes.push_back(Attribute{a[0], StringData(a[1], std::strlen(a[1]))});
        }
        if (++b->made > kVYListMaxXMLElements) return b->Fail(kErrParam);
        b->list->nodes.push_back(std::move(node));
        // Node id k sits at nodes[k - 1], so the size right after the push is the new node's id.
        const auto id = static_cast<uint32_t>(b->list->nodes.size());
        if (b->open.empty()) {
            b->top = id;
        } else {
            b->list->Get(id)->parent = b->open.back();
            b->list->Get(b->open.back())->children.push_back(id);
        }
        b->open.push_back(id);
        b->text.emplace_back();
    } catch (const std::bad_alloc&) {
        b->Fail(kErrMemFull);
    }
}

void XMLCALL OnEnd(void* userData, const XML_Char*) {
    auto* b = static_cast<Builder*>(userData);
    if (b->error || b->open.empty()) return;
    Node* n = b->list->Get(b->open.back());
    try {
        // Only an element without children keeps its text, so the line breaks and indentation
        // between child elements vanish. An empty element such as <a/> keeps the list type and no
        // data, while a childless element holding only blanks becomes a string of those blanks.
        if (n->children.empty() && !b->text.back().empty()) {
            n->type = kVYListTypeString;
            n->data = StringData(b->text.back().data(), b->text.back().size());
        }
    } catch (const std::bad_alloc&) {
        return b->Fail(kErrMemFull);
    }
    b->open.pop_back();
    b->text.pop_back();
}

void XMLCALL OnText(void* userData, const XML_Char* s, int len) {
    auto* b = static_cast<Builder*>(userData);
    if (b->error || b->text.empty()) return;
    try {
        // Expat may hand over one text in several pieces, and a piece has no NUL at its end, so
        // they are joined by length until the element closes.
        b->text.back().append(s, static_cast<size_t>(len));
    } catch (const std::bad_alloc&) {
        b->Fail(kErrMemFull);
    }
}

// Parameter lists have no use for entities; refusing their declarations also shuts out
// entity-expansion bombs.
void XMLCALL OnEntityDecl(void* userData, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                          const XML_Char*, const XML_Char*, const XML_Char*) {
    static_cast<Builder*>(userData)->Fail(kErrParam);
}

}  // namespace

// Parses one XML document and places its top element under the target as first child, last child
// or sole child. The target's existing children are not touched until the parse has succeeded, so
// on an error the tree is as it was.
VYStatus VYListReadFromXML(UInt32 length, const char* text, VYListElementRef element, UInt32 placement) {
    Node* target = NodeOf(element);
    if (!target || (!text && length)) return kErrParam;
    if (placement != kVYListPlaceLastChild && placement != kVYListPlaceFirstChild &&
        placement != kVYListPlaceReplaceChildren)
        return kErrParam;
    // The length is cast to int for XML_Parse below, so this limit has to stay within the range of
    // an int.
    if (length > kVYListMaxXMLBytes) return kErrParam;
    VYListRef list = element->list;
    const uint32_t targetID = element->node;
    // Marks where the parse starts adding nodes; an error cuts the vector back to this size.
    const size_t firstNew = list->nodes.size();
    try {
        // Room to attach the result without failing; geometric, since lists are read into
        // one element many times.
        auto& children = target->children;
        // One free place is enough, since only the top element is attached. A full vector of 4
        // children grows to room for 8.
        if (children.size() == children.capacity())
            children.reserve(std::max<size_t>(4, children.capacity() * 2));
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    }
    Builder b;
    b.list = list;
    // Naming an encoding here overrides the one the document declares.
    b.parser = Expat().XML_ParserCreate("UTF-8");
    if (!b.parser) return kErrMemFull;
    Expat().XML_SetUserData(b.parser, &b);
    Expat().XML_SetElementHandler(b.parser, OnStart, OnEnd);
    Expat().XML_SetCharacterDataHandler(b.parser, OnText);
    Expat().XML_SetEntityDeclHandler(b.parser, OnEntityDecl);
    Expat().XML_SetParamEntityParsing(b.parser, XML_PARAM_ENTITY_PARSING_NEVER);
    const XML_Status status =
        Expat().XML_Parse(b.parser, text ? text : "", static_cast<int>(length), XML_TRUE);
    // An error set by a callback is kept; Expat's own code is consulted only when the parser
    // itself found the fault.
    if (status != XML_STATUS_OK && !b.error)
        b.error = Expat().XML_GetErrorCode(b.parser) == XML_ERROR_NO_MEMORY ? kErrMemFull : kErrParam;
    Expat().XML_ParserFree(b.parser);
    if (!b.error && !b.top) b.error = kErrParam;  // no element at all
    if (b.error) {
        // The dropped ids will be given out again, which is harmless because no reference has been
        // pointed at them yet.
        list->nodes.resize(firstNew);  // the new nodes hang from nothing else
        return b.error;
    }
    list->Get(b.top)->parent = targetID;
    // Nodes are held by pointer: target has not moved. Insertion at the front may move the
    // children, but into the room reserved above.
    if (placement == kVYListPlaceReplaceChildren) {
        // FreeSubtree returns at the given id without visiting its parent, so target's children do
        // not change while this loop walks them.
        for (uint32_t id : target->children)
            FreeSubtree(list, id);
        target->children.clear();            // keeps the room reserved above
        target->children.push_back(b.top);
    } else if (placement == kVYListPlaceFirstChild) {
        target->children.insert(target->children.begin(), b.top);
    } else {
        target->children.push_back(b.top);
    }
    return kErrNone;
}

namespace {

// Whether bytes are UTF-8 that XML text may hold (tab, line feed and carriage return the only
// control characters).
bool XMLText(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n;) {
        const uint8_t c = p[i];
        if (c < 0x80) {
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
            ++i;
            continue;
        }
        // Takes the number of following bytes from the lead byte: C3 gives 1, E2 gives 2, F0 gives
        // 3. Bytes 80 to C1 give 0 and are refused, being continuation bytes or leads of overlong
        // two-byte forms.
        const size_t extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 ? 1 : 0;
        if (extra == 0 || c > 0xF4 || extra >= n - i) return false;
        // Keeps the payload bits of the lead byte: five, four or three for one, two or three
        // following bytes. E2 82 AC starts as 2, becomes 82 hex and ends as 20AC hex.
        uint32_t cp = c & (0x3F >> extra);
        for (size_t k = 1; k <= extra; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Refuses overlong three- and four-byte forms, values above the Unicode range, surrogates,
        // and the two code points FFFE and FFFF that XML excludes.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF)
            return false;
        i += extra + 1;
    }
    return true;
}

bool AppendEscaped(std::string* out, const uint8_t* p, size_t n, bool attribute) {
    // The whole text is checked before the first byte is appended, so a refusal leaves the output
    // as it was.
    if (!XMLText(p, n)) return false;
    for (size_t i = 0; i < n; ++i) {
        switch (p[i]) {
            case '&':
                *out += "&amp;";
                break;
            case '<':
                *out += "&lt;";
                break;
            case '>':
                *out += "&gt;";
                break;
            case '"':
                // Attribute values are written between double quotes, so a quote has to be escaped
                // there but may stand as it is in element text.
                if (attribute) {
                    *out += "&quot;";
                } else {
                    *out += '"';
                }
                break;
            // XML readers turn a bare carriage return into a line feed, so it is written as a
            // character reference to survive reading back.
            case '\r':
                *out += "&#13;";
                break;
            case '\t':
            case '\n':
                // Attribute values would read these back as spaces.
                if (attribute) {
                    *out += p[i] == '\t' ? "&#9;" : "&#10;";
                } else {
                    *out += static_cast<char>(p[i]);
                }
                break;
            default:
                *out += static_cast<char>(p[i]);
        }
    }
    return true;
}

// The text of 'str ' data: the bytes before its closing NUL, which must be its last byte.
bool StringText(const std::vector<uint8_t>& data, size_t* length) {
    if (data.empty()) {
        *length = 0;
        return true;
    }
    const auto nul = std::find(data.begin(), data.end(), uint8_t{0});
    // Fails both when there is no NUL and when one comes earlier: "ab" plus NUL passes with length
    // 2, while "a", NUL, "b", NUL is refused because text after the first NUL would be lost.
    if (nul != data.end() - 1) return false;
    *length = data.size() - 1;
    return true;
}

// Looser than XML's own name rule: it refuses blanks, control characters, markup characters and a
// leading digit, dash or dot, and lets other valid UTF-8 through.
bool XMLName(const std::string& name) {
    if (name.empty() || !XMLText(reinterpret_cast<const uint8_t*>(name.data()), name.size())) return false;
    for (unsigned char c : name)
        if (c <= ' ' || std::strchr("<>&\"'=/!?", c)) return false;
    return !(name[0] == '-' || name[0] == '.' || (name[0] >= '0' && name[0] <= '9'));
}

VYStatus WriteNode(VYListRef list, const Node& n, unsigned depth, std::string* out);

// Writes the children at 0-based positions first up to but not including last, and stops at the
// first one that cannot be written.
VYStatus WriteChildren(VYListRef list, const Node& n, size_t first, size_t last, unsigned depth,
                       std::string* out) {
    for (size_t i = first; i < last; ++i) {
        const Node* c = list->Get(n.children[i]);
        if (!c) return kErrParam;
        if (VYStatus err = WriteNode(list, *c, depth, out)) return err;
    }
    return kErrNone;
}

// Appends one element and, through WriteChildren, everything below it. On an error the output may
// hold a partial element, so the caller has to discard it, as VYListWriteToXML does.
VYStatus WriteNode(VYListRef list, const Node& n, unsigned depth, std::string* out) {
    if (depth >= kVYListMaxXMLDepth) return kErrParam;
    // An element without a name gets no tags: its children are written in its place, and its own
    // attributes and data are left out.
    if (n.name.empty()) return WriteChildren(list, n, 0, n.children.size(), depth + 1, out);
    if (!XMLName(n.name)) return kErrParam;
    *out += '<';
    *out += n.name;
    for (const Attribute& a : n.attributes) {
        size_t length = 0;
        if (!XMLName(a.name) || !StringText(a.data, &length)) return kErrParam;
        *out += ' ';
        *out += a.name;
        *out += "=\"";
        if (!AppendEscaped(out, a.data.data(), length, true)) return kErrParam;
        *out += '"';
    }
    // Built apart from the output because only an empty body allows the short form <a/>.
    std::string body;
    if (!n.children.empty()) {
        if (VYStatus err = WriteChildren(list, n, 0, n.children.size(), depth + 1, &body)) return err;
    } else if (n.type == kVYListTypeString) {
        size_t length = 0;
        if (!StringText(n.data, &length) || !AppendEscaped(&body, n.data.data(), length, false))
            return kErrParam;
    } else if (n.type == kVYListTypeFloat) {
        if (n.data.size() != sizeof(float)) return kErrParam;
        float v = 0;
        std::memcpy(&v, n.data.data(), sizeof v);
        char number[32];
        // Nine significant digits are enough to get the same float back from the text; 0.1f is
        // written as 0.100000001. Reading the XML again gives a string element, though, as the
        // parser makes no float elements.
        std::snprintf(number, sizeof number, "%.9g", static_cast<double>(v));
        body = number;
    } else if (n.type != kVYListTypeList) {
        // Data of other types has no text form here, so one such element without children makes
        // the whole write fail.
        return kErrParam;
    }
    if (body.empty()) {
        *out += "/>";
        return kErrNone;
    }
    *out += '>';
    *out += body;
    *out += "</";
    *out += n.name;
    *out += '>';
    return kErrNone;
}

}  // namespace

// Writes children of the element, not the element itself, and touches the handle only after all
// the text has been built. Writing more than one child gives several top elements, which
// VYListReadFromXML does not accept as one document.
VYStatus VYListWriteToXML(VYListElementRef element, UInt32 firstChild, UInt32 childCount, Handle xml) {
    const Node* n = NodeOf(element);
    if (!n || !xml || !IsValidHandle(xml) || firstChild == 0) return kErrParam;
    std::string text;
    try {
        // Both ends are clamped to the number of children. With 5 children, firstChild 2 and
        // childCount 2 give positions 1 to 3, the second and third child; firstChild 9 gives an
        // empty range and an empty handle.
        const size_t first = std::min<size_t>(firstChild - 1, n->children.size());
        const size_t last = std::min<size_t>(first + childCount, n->children.size());
        if (VYStatus err = WriteChildren(element->list, *n, first, last, 0, &text)) return err;
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    }
    if (text.size() > static_cast<size_t>(std::numeric_limits<Size>::max())) return kErrMemFull;
    SetHandleSize(xml, static_cast<Size>(text.size()));
    if (VYStatus err = MemError()) return err;
    // The handle is dereferenced only now, because resizing may have moved its block.
    if (!text.empty()) std::memcpy(*xml, text.data(), text.size());
    return kErrNone;
}

namespace {

// The root has depth 0 and its children depth 1.
uint32_t DepthOf(VYListRef list, uint32_t id) {
    uint32_t depth = 0;
    for (const Node* n = list->Get(id); n && n->parent; n = list->Get(n->parent))
        ++depth;
    return depth;
}

Attribute* MutableAttributeOf(VYListAttributeRef ref) {
    return const_cast<Attribute*>(AttributeOf(ref));
}

// Copies values from source onto elements the destination already has, pairing children by name
// and level by level. It creates and removes nothing: a source child or attribute without a
// counterpart is skipped. Two source children of the same name both land on the first match, so
// the later one wins. An error partway leaves the values copied so far in place.
VYStatus MatchOnto(VYListRef srcList, const Node& src, VYListRef dstList, uint32_t dstID, unsigned depth) {
    if (depth > kVYListMaxDepth) return kErrParam;
    for (uint32_t sid : src.children) {
        const Node* c = srcList->Get(sid);
        Node* d = dstList->Get(dstID);
        if (!c || !d) continue;
        const uint32_t mid = FindChild(dstList, *d, c->name.data(), c->name.size(), 1);
        Node* m = dstList->Get(mid);
        if (!m) continue;
        try {
            for (const Attribute& a : c->attributes) {
                for (Attribute& ma : m->attributes) {
                    if (ma.name == a.name) {
                        ma.data = a.data;
                        break;
                    }
                }
            }
            if (!c->children.empty()) {
                if (VYStatus err = MatchOnto(srcList, *c, dstList, mid, depth + 1)) return err;
            } else if (!(c->type == kVYListTypeList && c->data.empty())) {
                m->type = c->type;
                m->data = c->data;
            }
        } catch (const std::bad_alloc&) {
            return kErrMemFull;
        }
    }
    return kErrNone;
}

}  // namespace

VYStatus VYListInsertNewElement(VYListElementRef parent, const char* name, UInt32 index,
                                VYListElementRef newElement) {
    Node* p = NodeOf(parent);
    if (!p || !name || !newElement || newElement->list != parent->list) return kErrParam;
    // One past the last child is allowed and appends; an index beyond that is refused rather than
    // clamped.
    if (index == 0 || index > p->children.size() + 1) return kErrParam;
    VYListRef list = parent->list;
    // The vector also counts the slots of deleted nodes, so deleting elements does not win back
    // room under this limit.
    if (list->nodes.size() >= kVYListMaxElements) return kErrParam;
    if (DepthOf(list, parent->node) + 1 > kVYListMaxDepth) return kErrParam;
    try {
        auto node = std::make_unique<Node>();
        node->name = name;
        node->parent = parent->node;
        // Reserving before the node joins the list means the insert below cannot fail and leave a
        // node that no parent lists.
        p->children.reserve(p->children.size() + 1);
        list->nodes.push_back(std::move(node));
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    }
    const auto id = static_cast<uint32_t>(list->nodes.size());
    p->children.insert(p->children.begin() + (index - 1), id);  // room reserved
    // Set last, so newElement may be the same reference as parent, whose id has already been used.
    newElement->node = id;
    return kErrNone;
}

// Deletes children first to last, both 1-based and included, with last clamped to the end: of 5
// children, 2 to 99 removes the second to the fifth. A first beyond the end is reported even when
// last is smaller.
VYStatus VYListDeleteSublist(VYListElementRef parent, UInt32 first, UInt32 last) {
    Node* p = NodeOf(parent);
    if (!p || first == 0) return kErrParam;
    if (first > p->children.size()) return kErrAtomNotFound;
    if (first > last) return kErrNone;
    const size_t end = std::min<size_t>(last, p->children.size());
    // The ids are copied out because the erase below discards them and FreeSubtree needs them
    // afterwards.
    std::vector<uint32_t> gone(p->children.begin() + (first - 1), p->children.begin() + end);
    p->children.erase(p->children.begin() + (first - 1), p->children.begin() + end);
    for (uint32_t id : gone)
        FreeSubtree(parent->list, id);
    return kErrNone;
}

// Replaces type and data together and leaves children and attributes alone. A string is cut at its
// first NUL, a float must be exactly 4 bytes, the list type takes no bytes and so clears the data,
// and any other type is stored as raw bytes up to the size limit.
VYStatus VYListSetElementDataAs(VYListElementRef element, OSType type, const void* data, UInt32 size) {
    Node* n = NodeOf(element);
    if (!n || (!data && size)) return kErrParam;
    try {
        std::vector<uint8_t> bytes;
        if (type == kVYListTypeString) {
            bytes = TextData(data, size);
        } else if (type == kVYListTypeFloat) {
            if (size != 4) return kErrParam;
            bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + 4);
        } else if (type == kVYListTypeList) {
            if (size != 0) return kErrParam;
        } else {
            if (size > kVYListMaxXMLBytes) return kErrParam;
            if (size) bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
        }
        // The new bytes are complete before the swap, so a failed allocation leaves the element
        // with its old type and data.
        n->data.swap(bytes);
        n->type = type;
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    }
    return kErrNone;
}

// Works on what lies below the two elements; their own data and attributes are not copied.
VYStatus VYListSetMatchingElementData(VYListElementRef source, VYListElementRef destination) {
    const Node* s = NodeOf(source);
    if (!s || !NodeOf(destination)) return kErrParam;
    return MatchOnto(source->list, *s, destination->list, destination->node, 0);
}

VYStatus VYListInsertNewAttribute(VYListElementRef element, const char* name, UInt32 index,
                                  VYListAttributeRef newAttribute) {
    Node* n = NodeOf(element);
    if (!n || !name || !newAttribute || newAttribute->list != element->list) return kErrParam;
    if (index == 0 || index > n->attributes.size() + 1) return kErrParam;
    try {
        // The new attribute starts as an empty string, stored as one NUL byte, so it can be
        // written to XML before a value is set.
        n->attributes.insert(n->attributes.begin() + (index - 1), Attribute{name, StringData("", 0)});
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    }
    newAttribute->node = element->node;
    newAttribute->index = index;
    return kErrNone;
}

VYStatus VYListDeleteAttribute(VYListAttributeRef attribute) {
    if (!AttributeOf(attribute)) return kErrParam;
    Node* n = attribute->list->Get(attribute->node);
    n->attributes.erase(n->attributes.begin() + (attribute->index - 1));
    // Puts this reference back to pointing at nothing. Another reference to a later attribute of
    // the element now means the one that follows it.
    attribute->node = 0;
    attribute->index = 0;
    return kErrNone;
}

VYStatus VYListSetAttributeDataAs(VYListAttributeRef attribute, OSType type, const void* data, UInt32 size) {
    Attribute* a = MutableAttributeOf(attribute);
    if (!a || type != kVYListTypeString || (!data && size)) return kErrParam;
    try {
        // The new text is built before it replaces the old, so the old value stays when memory
        // runs out.
        a->data = TextData(data, size);
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    }
    return kErrNone;
}
