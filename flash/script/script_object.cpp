#include "flash/script/script_object.h"

#include <climits>
#include <cstddef>
#include <cstring>
#include <new>

#include "flash/core/engine_alloc.h"
#include "flash/core/engine_strings.h"
#include "flash/core/numbers.h"
#include "flash/script/script_convert.h"

namespace flash {

// ---- The player link ----

namespace {
const ScriptPlayerLink* gLink = nullptr;

// The destruction stack of the calling thread (the player's): objects whose slots are being
// released, the innermost on top, linked through collectorNext.
thread_local ScriptObject* tDestroyTop = nullptr;
thread_local bool tDraining = false;

SPlayer* ThreadPlayer(ScriptThread* t) {
    return gLink && gLink->threadPlayer && t ? gLink->threadPlayer(t) : nullptr;
}
ScriptObjectTable* TableOf(SPlayer* p) {
    return gLink && gLink->objectTable && p ? gLink->objectTable(p) : nullptr;
}

// A slot name that a shrinking length deletes: the decimal form of a number in [low, high).
bool IsElementName(const char* name, int64_t low, int64_t high) {
    if (!name || !name[0]) return false;
    if (name[0] == '0' && name[1]) return false;
    int64_t n = 0;
    int digits = 0;
    for (const char* p = name; *p; ++p) {
        if (*p < '0' || *p > '9' || ++digits > 10) return false;
        n = n * 10 + (*p - '0');
    }
    return n >= low && n < high;
}
}  // namespace

void SetScriptPlayerLink(const ScriptPlayerLink* link) { gLink = link; }
const ScriptPlayerLink* GetScriptPlayerLink() { return gLink; }

ScriptModes ScriptModesOf(SPlayer* player) {
    if (!gLink || !gLink->modes || !player) return ScriptModes{};
    return gLink->modes(player);
}

// ---- Origins ----

// A value's origin is shared by the copies of the value: the text follows a count of its holders
// in one block, so a copy takes a reference and the last holder frees it. Origins are never
// written once made.
namespace {
constexpr size_t kOriginHead = alignof(std::max_align_t);

int32_t& OriginHolders(char* origin) { return *reinterpret_cast<int32_t*>(origin - kOriginHead); }

char* NewOrigin(const char* text) {
    const size_t n = std::strlen(text);
    if (!EngineMayAllocate(kOriginHead + n + 1)) return nullptr;
    char* block = new (std::nothrow) char[kOriginHead + n + 1];
    if (!block) return nullptr;
    EngineCountString(1);
    new (block) int32_t(1);
    std::memcpy(block + kOriginHead, text, n + 1);
    return block + kOriginHead;
}

char* ShareOrigin(char* origin) {
    if (origin) ++OriginHolders(origin);
    return origin;
}

void DropOrigin(char* origin) {
    if (!origin || --OriginHolders(origin) > 0) return;
    EngineCountString(-1);
    delete[] (origin - kOriginHead);
}
}  // namespace

// ---- ScriptAtom ----

void ScriptAtom::ResetHeld() {
    if (kind == kVYAtomObject) {
        ScriptObject* obj = value.object;
        value.number = 0;
        kind = kVYAtomUndefined;
        if (obj) obj->Release();
    } else if (kind == kVYAtomString || kind == kVYAtomMovieClip) {
        FreeStr(value.string);
    }
    kind = kVYAtomUndefined;
    value.number = 0;
    DropOrigin(origin);
    origin = nullptr;
}

static void StoreString(ScriptAtom& atom, char* s, int copy, int32_t kind) {
    atom.Reset();
    if (!s) return;
    char* text = copy ? CreateStr(s) : s;
    if (!text) return;
    atom.kind = kind;
    atom.value.string = text;
}

void ScriptAtom::SetString(char* s, int copy) { StoreString(*this, s, copy, kVYAtomString); }
void ScriptAtom::SetMovieClip(char* path, int copy) { StoreString(*this, path, copy, kVYAtomMovieClip); }

void ScriptAtom::SetScriptObject(ScriptObject* obj) {
    if (kind == kVYAtomObject && value.object == obj) return;
    // The new reference is taken first, so that resetting away an owner of obj keeps it alive.
    if (obj && !obj->IsTimelineObject()) obj->AddRef();
    Reset();
    if (!obj) return;
    if (obj->IsTimelineObject()) {
        char* path = gLink && gLink->timelinePath ? gLink->timelinePath(obj->thread) : nullptr;
        if (path) SetMovieClip(path, 0);
        return;
    }
    kind = kVYAtomObject;
    value.object = obj;
}

int ScriptAtom::NewObject(SPlayer* player, int newLength) {
    Reset();
    ScriptObject* obj = EngineNew<ScriptObject>();
    if (!obj || obj->variables.bucketCount == 0) {
        delete obj;
        return 0;
    }
    obj->refCount = 1;
    obj->InitNonThread(player);
    if (newLength != -1) {
        obj->SetLength(newLength, 1);
        if (!obj->FindSlot("length")) {  // no memory for the "length" slot
            obj->refCount = 0;
            delete obj;
            return 0;
        }
    }
    if (ScriptObjectTable* t = TableOf(player)) {
        if (!t->Add(obj)) {
            obj->refCount = 0;
            delete obj;
            return 0;
        }
    }
    kind = kVYAtomObject;
    value.object = obj;
    return 1;
}

void ScriptAtom::SetOrigin(char* name, int copy) {
    char* o = name ? NewOrigin(name) : nullptr;
    if (name && !copy) FreeStr(name);  // taken: the origin is its copy
    if (name && !o) return;            // no memory: the old origin stays
    DropOrigin(origin);
    origin = o;
}

void ScriptAtom::SetOrigin(const ScriptAtom& src) {
    if (src.origin == origin) return;
    char* o = ShareOrigin(src.origin);
    DropOrigin(origin);
    origin = o;
}

void ScriptAtom::CopyHeld(ScriptAtom& src, int withOrigin) {
    if (&src == this) return;
    // A temporary reference on the held object keeps an owner of src alive during the copy.
    ScriptObject* held = kind == kVYAtomObject ? value.object : nullptr;
    if (held && !held->IsTimelineObject()) held->AddRef();
    else held = nullptr;
    char* ownOrigin = nullptr;
    if (!withOrigin) {
        ownOrigin = origin;
        origin = nullptr;
    }
    Reset();
    switch (src.kind) {
    case kVYAtomNumber:
        value.number = src.value.number;
        kind = src.kind;
        break;
    case kVYAtomBoolean:
        value.boolean = src.value.boolean;
        kind = src.kind;
        break;
    case kVYAtomString:
    case kVYAtomMovieClip:
        if (src.value.string && (value.string = CreateStr(src.value.string)) != nullptr) kind = src.kind;
        else value.number = 0;
        break;
    case kVYAtomObject:
        value.object = src.value.object;
        if (value.object && !value.object->IsTimelineObject()) value.object->AddRef();
        kind = kVYAtomObject;
        break;
    case kVYAtomNull:
        kind = kVYAtomNull;
        break;
    default:
        kind = kVYAtomUndefined;
        break;
    }
    origin = withOrigin ? ShareOrigin(src.origin) : ownOrigin;
    if (held) held->Release();
}

const char* ScriptAtom::TypeOf() const {
    static const char* const kNames[] = {"number", "boolean", "string", "object", "movieclip", "null", "undefined"};
    if (kind == kVYAtomObject && value.object && value.object->IsFunction()) return "function";
    if (kind < 0 || kind > kVYAtomUndefined) return "undefined";
    return kNames[kind];
}

// ---- ScriptVariable ----

ScriptVariable* ScriptVariable::Make(const char* slotName) {
    if (!slotName) return nullptr;
    const size_t n = std::strlen(slotName);
    const size_t size = sizeof(ScriptVariable) + n + 1;
    if (!EngineMayAllocate(size)) return nullptr;
    void* block = ::operator new(size, std::nothrow);
    if (!block) return nullptr;
    auto* v = new (block) ScriptVariable();
    v->name = reinterpret_cast<char*>(v + 1);
    std::memcpy(v->name, slotName, n + 1);
    return v;
}

ScriptVariable::~ScriptVariable() {
    value.Reset();
    cache.Reset();
}

// ---- ConstantPool ----

ConstantPool::ConstantPool(const unsigned char* bytes, int size) {
    if (!bytes || size < 0) return;
    data = EngineNewArray<unsigned char>(static_cast<size_t>(size) + 1);
    if (!data) return;
    std::memcpy(data, bytes, static_cast<size_t>(size));
    count = size >= 2 ? data[0] | (data[1] << 8) : 0;
    if (count == 0) return;
    strings = EngineNewArray<char*>(static_cast<size_t>(count));
    if (!strings) {
        delete[] data;
        data = nullptr;
        count = 0;
        return;
    }
    // Each string must end inside the copy; those the bytes cannot hold stay null.
    int pos = 2;
    for (int i = 0; i < count && pos < size; ++i) {
        const void* zero = std::memchr(data + pos, 0, static_cast<size_t>(size - pos));
        if (!zero) break;
        strings[i] = reinterpret_cast<char*>(data + pos);
        pos = static_cast<int>(static_cast<const unsigned char*>(zero) - data) + 1;
    }
}

ConstantPool::~ConstantPool() {
    delete[] strings;
    delete[] data;
}

char* ConstantPool::GetAt(int i) const {
    if (!data || !strings || i < 0 || i >= count) return nullptr;
    return strings[i];
}

void ConstantPool::Release() {
    if (--refCount <= 0) delete this;
}

// ---- ScriptObject ----

ScriptObject::ScriptObject() = default;

ScriptObject::~ScriptObject() {
    if (nativeDestroy) {
        ScriptNativeDestroyProc proc = nativeDestroy;
        nativeDestroy = nullptr;
        proc(this, nativeData);
    }
    ClearVariables();
    FreeStr(origin);
    origin = nullptr;
    if (table) table->Remove(this);
}

void ScriptObject::InitThread(ScriptThread* owner) {
    thread = owner;
    player = nullptr;
}

void ScriptObject::InitNonThread(SPlayer* owner) {
    player = owner;
    thread = nullptr;
}

bool ScriptObject::InitSPlayer() {
    if (!player && thread) player = ThreadPlayer(thread);
    return player != nullptr;
}

void ScriptObject::AddRef() {
    if (!thread) ++refCount;
}

void ScriptObject::HardAddRef() { ++hardRefCount; }

void ScriptObject::Release() {
    if (thread || unreached) return;
    if (--refCount == 0 && hardRefCount == 0) DestroyScriptObject(this);
}

void ScriptObject::HardRelease() {
    if (--hardRefCount == 0 && refCount == 0 && !thread) DestroyScriptObject(this);
}

void ScriptObject::UseCaseRule() {
    if (InitSPlayer()) {
        const ScriptModes m = ScriptModesOf(player);
        variables.caseSensitive = m.strict && !m.swf4Compat ? 1 : 0;
    }
}

ScriptVariable* ScriptObject::FindSlot(const char* name, uint32_t hash) {
    UseCaseRule();
    return static_cast<ScriptVariable*>(variables.FindName(name, hash));
}

// The slot's own entry leaves the table. It is found by the slot, not by its name: after the case
// rule changed, slots named "a" and "A" made under case may both be there, and a removal by name
// would take the other's entry.
void ScriptObject::RemoveEntry(ScriptVariable* v) {
    if (variables.bucketCount == 0) return;
    const uint32_t hash = v->entry.hash;  // the name's, kept when the slot was linked
    for (FlashHashTable::Entry** link = &variables.buckets[variables.ChainIndex(hash)]; *link;
         link = &(*link)->next) {
        FlashHashTable::Entry* e = *link;
        if (e == &v->entry) {
            *link = e->next;
            --variables.count;
            return;
        }
    }
}

void ScriptObject::Unlink(ScriptVariable* v) {
    if (v->previous) v->previous->next = v->next;
    else firstVariable = v->next;
    if (v->next) v->next->previous = v->previous;
    else lastVariable = v->previous;
    v->previous = v->next = nullptr;
}

int ScriptObject::SetSlot(const char* name, uint32_t hash, ScriptAtom& atom, int member, uint8_t slotFlags) {
    (void)member;  // flag 8 belongs to timeline slots
    if (!name || !name[0]) return 0;
    // The value is copied first (without its origin), so that a failed copy changes nothing and
    // nothing the old value released can take the source away.
    ScriptAtom copy;
    copy.Copy(atom, 0);
    if ((atom.kind == kVYAtomString || atom.kind == kVYAtomMovieClip) && copy.kind != atom.kind) return 0;

    const int32_t oldLength = length;
    int32_t n = 0;
    if (IsArray() && ConvertStringToInteger(name, &n, 10, true) && n >= length && n < INT32_MAX) {
        SetLength(n + 1, 1);
    }
    if (InitSPlayer() && IsArray() && StrEqual(name, "length")) {
        SetLength(ScriptToInt(copy, ScriptModesOf(player)), 0);
    }
    // The new slot's name is a copy of name: hashed once for the look-up and the insertion.
    ScriptVariable* slot = FindSlot(name, hash);
    if (slot) {
        if (slot->flags & kVYSlotReadOnly) return 0;
    } else {
        slot = ScriptVariable::Make(name);
        if (!slot || !variables.LinkEntry(&slot->entry, slot->name, hash, slot)) {
            delete slot;
            if (length != oldLength && oldLength >= 0) SetLength(oldLength, 1);
            return 0;
        }
        slot->flags = slotFlags;
        slot->previous = lastVariable;
        if (lastVariable) lastVariable->next = slot;
        else firstVariable = slot;
        lastVariable = slot;
    }
    slot->value.TakeValue(copy);
    if (thread && InitSPlayer() && gLink && gLink->timelineSlotSet) gLink->timelineSlotSet(player, this, slot, member);
    return 1;
}

ScriptAtom* ScriptObject::FindVariable(const char* name) {
    ScriptVariable* v = FindSlot(name);
    return v ? &v->value : nullptr;
}

int ScriptObject::DeleteSlot(const char* name) {
    ScriptVariable* v = FindSlot(name);
    if (!v || (v->flags & kVYSlotDontDelete)) return 0;
    if (thread && InitSPlayer() && gLink && gLink->timelineSlotRemoved) gLink->timelineSlotRemoved(player, this, v, 1);
    Unlink(v);
    RemoveEntry(v);
    delete v;
    return 1;
}

int ScriptObject::SetVariable(const char* name, const char* text, int member) {
    ScriptAtom a;
    a.SetString(const_cast<char*>(text), 1);
    if (text && a.kind != kVYAtomString) return 0;
    return SetSlot(name, a, member, 0);
}

int ScriptObject::SetNumber(const char* name, double d, int member) {
    ScriptAtom a;
    a.SetNumber(d);
    return SetSlot(name, a, member, 0);
}

void ScriptObject::SetLength(int newLength, int setSlot) {
    if (newLength == length) return;
    if (newLength < length) {
        // Only the object's own slots are walked: the ones named by the numbers of the range go.
        const int64_t low = newLength > 0 ? newLength : 0;
        const int64_t high = length;
        AddRef();  // the releases below may not take this object away meanwhile
        for (ScriptVariable* v = firstVariable; v;) {
            ScriptVariable* next = v->next;
            if (!(v->flags & kVYSlotDontDelete) && IsElementName(v->name, low, high)) {
                Unlink(v);
                RemoveEntry(v);
                delete v;
            }
            v = next;
        }
        length = newLength;
        if (setSlot) SetSlotLength(newLength);
        Release();
        return;
    }
    length = newLength;
    if (setSlot) SetSlotLength(newLength);
}

void ScriptObject::SetSlotLength(int newLength) {
    ScriptAtom a;
    a.SetNumber(newLength);
    SetSlot("length", a, 0, kVYSlotDontEnum | kVYSlotDontDelete);
}

void ScriptObject::ClearVariables() {
    const bool tell = thread && player && gLink && gLink->timelineSlotRemoved;
    while (ScriptVariable* v = firstVariable) {
        if (tell) gLink->timelineSlotRemoved(player, this, v, 0);
        Unlink(v);
        RemoveEntry(v);
        delete v;
    }
    length = -1;
    variables.Clear();
    delete[] functionData;
    functionData = nullptr;
    functionSize = 0;
    if (constantPool) {
        ConstantPool* pool = constantPool;
        constantPool = nullptr;
        pool->Release();
    }
}

void ScriptObject::Copy(ScriptObject* from) {
    if (!from || from == this) return;
    ClearVariables();
    for (ScriptVariable* v = from->firstVariable; v; v = v->next) SetSlot(v->name, v->value, 1, 0);
    length = from->length;
}

int ScriptObject::SetFunctionData(const unsigned char* data, int size, ConstantPool* pool) {
    if (size < 0 || (!data && size > 0)) return 0;
    unsigned char* copy = EngineNewArray<unsigned char>(static_cast<size_t>(size) + 1);
    if (!copy) return 0;
    if (size) std::memcpy(copy, data, static_cast<size_t>(size));
    if (pool) pool->AddRef();
    if (constantPool) constantPool->Release();
    delete[] functionData;
    functionData = copy;
    functionSize = size;
    constantPool = pool;
    return 1;
}

void ScriptObject::SetOrigin(char* name, int copy) {
    char* o = nullptr;
    if (name) o = copy ? CreateStr(name) : name;
    if (name && !o) return;
    FreeStr(origin);
    origin = o;
}

// ---- Destruction ----

void DestroyScriptObject(ScriptObject* obj) {
    if (!obj) return;
    // The object's own destroy procedure runs when the object's destruction begins, as it would
    // at the head of a recursive destruction.
    if (obj->nativeDestroy) {
        ScriptNativeDestroyProc proc = obj->nativeDestroy;
        obj->nativeDestroy = nullptr;
        proc(obj, obj->nativeData);
    }
    obj->collectorNext = tDestroyTop;
    tDestroyTop = obj;
    if (tDraining) return;
    tDraining = true;
    while (ScriptObject* top = tDestroyTop) {
        if (ScriptVariable* v = top->firstVariable) {
            // One slot at a time in list order; a release that ends another object pushes it,
            // and it is finished before this one goes on.
            top->Unlink(v);
            top->RemoveEntry(v);
            delete v;
            continue;
        }
        tDestroyTop = top->collectorNext;
        top->collectorNext = nullptr;
        delete top;
    }
    tDraining = false;
}

// ---- The collector ----

ScriptObjectTable::~ScriptObjectTable() {
    Mark();
    Sweep();
    // The hard-reached objects stay alive, in no table now.
    ForEach([](void* obj, uintptr_t) { static_cast<ScriptObject*>(obj)->table = nullptr; }, 0);
    Clear();
}

uint32_t ScriptObjectTable::HashKey(void* key) {
    // The address in units of the heap's 16-byte alignment: every chain can be used (whole
    // addresses would all fall in every 16th chain once the count of chains is a multiple of 16),
    // and a walk of the chains in order meets the objects in address order, one window of
    // 16 x chains bytes beside the next, so a collection reads the heap as it lies.
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key) >> 4);
}

int ScriptObjectTable::Add(ScriptObject* obj) {
    if (!LinkEntry(&obj->tableEntry, obj, HashKey(obj), obj)) return 0;
    obj->table = this;
    return 1;
}

void ScriptObjectTable::Remove(ScriptObject* obj) {
    RemoveItem(obj);
    obj->table = nullptr;
}

void GCMarkProc(void* obj, uintptr_t) { static_cast<ScriptObject*>(obj)->unreached = 1; }

void GCMarkHardProc(void* obj, uintptr_t) {
    ScriptObject* o = static_cast<ScriptObject*>(obj);
    if (o->hardRefCount > 0) GCMark(o);
}

void GCClearMarkedProc(void* obj, uintptr_t) {
    ScriptObject* o = static_cast<ScriptObject*>(obj);
    if (o->unreached) o->ClearVariables();
}

namespace {

// The collector's walks read the heap ahead of the object in hand: the objects of a table are in
// no order the walk could follow, and each one read cold would stall it.
inline void ReadAhead(const void* p) {
#if defined(__GNUC__)
    if (p) __builtin_prefetch(p);
#else
    (void)p;
#endif
}

// The hard-referenced objects the first pass meets, marked from once every object is unreached.
// More than fit here are found by a second walk of the table instead.
constexpr int kVYHardRootsAtOnce = 256;

// How far ahead the collector's walks read: chains of the table, objects of the sweep's list.
constexpr int kVYReadAhead = 16;

// Before chain b is walked: the entry heading the chain twice as far on (an object's entry lies
// beside its mark), and, for marking, the counts of the object heading the one kVYReadAhead on.
inline void ReadAheadChains(const FlashHashTable& t, int b, bool counts) {
    if (b + 2 * kVYReadAhead < t.bucketCount) ReadAhead(t.buckets[b + 2 * kVYReadAhead]);
    if (counts && b + kVYReadAhead < t.bucketCount) {
        if (const FlashHashTable::Entry* e = t.buckets[b + kVYReadAhead]) {
            ReadAhead(&static_cast<const ScriptObject*>(e->value)->hardRefCount);
        }
    }
}

}  // namespace

void ScriptObjectTable::Mark() {
    // One walk sets every mark and notes the hard-referenced objects (in the table's order);
    // marking from them follows. Were there more than the notes hold, a second walk marks from
    // every hard-referenced object in the same order.
    ScriptObject* hard[kVYHardRootsAtOnce];
    int hardCount = 0;
    bool overflow = false;
    for (int b = 0; b < bucketCount; ++b) {
        ReadAheadChains(*this, b, true);
        for (const Entry* e = buckets[b]; e; e = e->next) {
            ScriptObject* o = static_cast<ScriptObject*>(e->value);
            o->unreached = 1;
            if (o->hardRefCount > 0) {
                if (hardCount < kVYHardRootsAtOnce) hard[hardCount++] = o;
                else overflow = true;
            }
        }
    }
    if (overflow) {
        ForEach(GCMarkHardProc, 0);
        return;
    }
    for (int i = 0; i < hardCount; ++i) GCMark(hard[i]);
}

void ScriptObjectTable::Sweep() {
    // The unreached objects leave the table first, in its order (entries unlinked as the walk
    // passes them): clearing their slots may free reached objects, whose own entries leave the
    // table meanwhile. Then their variables are cleared, then they are freed. Both passes over
    // the list read ahead through a second pointer kVYReadAhead objects further on.
    ScriptObject* head = nullptr;
    ScriptObject** tail = &head;
    for (int b = 0; b < bucketCount; ++b) {
        ReadAheadChains(*this, b, false);
        for (Entry** link = &buckets[b]; *link;) {
            Entry* e = *link;
            ScriptObject* o = static_cast<ScriptObject*>(e->value);
            if (!o->unreached) {
                link = &e->next;
                continue;
            }
            *link = e->next;
            --count;
            o->table = nullptr;
            *tail = o;
            tail = &o->collectorNext;
        }
    }
    *tail = nullptr;

    ScriptObject* ahead = head;
    ScriptObject* near = head;
    for (int k = 0; ahead && k < kVYReadAhead; ++k) ahead = ahead->collectorNext;
    for (int k = 0; near && k < kVYReadAhead / 2; ++k) near = near->collectorNext;
    for (ScriptObject* o = head; o; o = o->collectorNext) {
        if (ahead) {
            ReadAhead(ahead->firstVariable);
            ReadAhead(ahead->variables.buckets);
            ahead = ahead->collectorNext;
            ReadAhead(ahead);
        }
        if (near) {
            if (const ScriptVariable* v = near->firstVariable) {
                ReadAhead(v->name);
                if (v->value.kind == kVYAtomObject) ReadAhead(v->value.value.object);
            }
            near = near->collectorNext;
        }
        o->ClearVariables();
    }

    ahead = head;
    for (int k = 0; ahead && k < kVYReadAhead; ++k) ahead = ahead->collectorNext;
    while (ScriptObject* o = head) {
        if (ahead) {
            ReadAhead(ahead->variables.buckets);
            ahead = ahead->collectorNext;
            ReadAhead(ahead);
        }
        head = o->collectorNext;
        o->collectorNext = nullptr;
        o->unreached = 0;
        o->refCount = 0;
        o->hardRefCount = 0;
        delete o;
    }
}

// Marks obj and everything it reaches, with an explicit work list (linked through collectorNext)
// in place of recursion.
void GCMark(ScriptObject* obj) {
    if (!obj) return;
    if (!obj->thread && !obj->unreached) return;
    obj->unreached = 0;
    obj->collectorNext = nullptr;
    ScriptObject* work = obj;
    while (ScriptObject* o = work) {
        work = o->collectorNext;
        o->collectorNext = nullptr;
        for (ScriptVariable* v = o->firstVariable; v; v = v->next) {
            for (ScriptAtom* a : {&v->value, &v->cache}) {
                if (a->kind != kVYAtomObject) continue;
                ScriptObject* r = a->value.object;
                if (!r || r->thread || !r->unreached) continue;
                r->unreached = 0;
                r->collectorNext = work;
                work = r;
            }
        }
    }
}

void GCMarkAtoms(ScriptAtom* atoms, int count) {
    for (int i = 0; atoms && i < count; ++i) {
        if (atoms[i].kind == kVYAtomObject) GCMark(atoms[i].value.object);
    }
}

}  // namespace flash
