// The script values of the action scripts (ScriptAtom), their objects (ScriptObject with its
// slots, ScriptVariable), the constant pools of ConstantPool actions, and the collector's table
// of every counted object (ScriptObjectTable).
//
// Objects stay alive by two counts (references held by values, and hard references that also
// make an object a root of the collector); cycles are freed by the collector. Destroying an
// object releases its slots' values, which may destroy further objects: that work goes through a
// stack of objects being destroyed, drained by the outermost destruction, so a chain of a
// million objects frees in constant machine stack and in the order a recursive destruction
// would take. Marking uses an explicit work list likewise.
#pragma once

#include <cstdint>

#include "flash/core/hash_tables.h"

namespace flash {

class SPlayer;
class ScriptThread;
class ScriptObject;
class ScriptObjectTable;
class ScriptVariable;
struct NativeInfo;

// ---- Value kinds ----
enum : int32_t {
    kVYAtomNumber = 0,
    kVYAtomBoolean = 1,
    kVYAtomString = 2,
    kVYAtomObject = 3,
    kVYAtomMovieClip = 4,
    kVYAtomNull = 5,
    kVYAtomUndefined = 6,
};

// ---- Slot flags ----
enum : uint8_t {
    kVYSlotDontEnum = 1,
    kVYSlotDontDelete = 2,
    kVYSlotReadOnly = 4,
    kVYSlotMemberAssigned = 8,
};

// The conversion modes of the running player: SWF-4 compatibility (the running action context
// comes from a movie of version 4 or lower and is not a called function's body) and the
// player-wide strict flag.
struct ScriptModes {
    int swf4Compat = 0;
    int strict = 0;
};

// What the script objects ask of the player and its timelines. The player installs it once;
// tests install their own. Every entry may be null (then: no player, modes 0, no table).
struct ScriptPlayerLink {
    // The player that owns a timeline, or null when it cannot be reached.
    SPlayer* (*threadPlayer)(ScriptThread* thread);
    // The player's conversion modes now.
    ScriptModes (*modes)(SPlayer* player);
    // The player's table of collectable objects.
    ScriptObjectTable* (*objectTable)(SPlayer* player);
    // A slot of a timeline's object was set: its canonical name, the changed-variable table and,
    // for member sets, flag 8.
    void (*timelineSlotSet)(SPlayer* player, ScriptObject* object, ScriptVariable* slot, int member);
    // A slot of a timeline's object goes: deleted 1 by DeleteSlot (bound edit texts are emptied),
    // 0 when the object's variables are cleared. Either way the player forgets the slot.
    void (*timelineSlotRemoved)(SPlayer* player, ScriptObject* object, ScriptVariable* slot, int deleted);
    // A new string with the dot target path of a timeline (the value of its object), or null.
    char* (*timelinePath)(ScriptThread* thread);
};
void SetScriptPlayerLink(const ScriptPlayerLink* link);
const ScriptPlayerLink* GetScriptPlayerLink();
// The modes of a player through the link (all 0 for null or without a link).
ScriptModes ScriptModesOf(SPlayer* player);

// ---- ScriptAtom ----

class ScriptAtom {
public:
    ScriptAtom() { value.number = 0; }
    ~ScriptAtom() { Reset(); }
    ScriptAtom(const ScriptAtom&) = delete;
    ScriptAtom& operator=(const ScriptAtom&) = delete;

    // Releases what the value holds (no count change for an object marked unreached by a running
    // collection), frees the origin, and makes the value undefined.
    void Reset() {
        if (HoldsReference() || origin) {
            ResetHeld();
            return;
        }
        kind = kVYAtomUndefined;
        value.number = 0;
    }
    void SetNull() {
        Reset();
        kind = kVYAtomNull;
    }
    void SetBoolean(int b) {
        Reset();
        kind = kVYAtomBoolean;
        value.boolean = b;
    }
    void SetNumber(double d) {
        Reset();
        kind = kVYAtomNumber;
        value.number = d;
    }
    // copy 1: a copy is made; copy 0: the value takes s. A null s or a failed copy leaves the
    // value undefined.
    void SetString(char* s, int copy);
    void SetMovieClip(char* path, int copy);
    // Refers to obj with one reference (nothing for the object already held; undefined for null).
    // A timeline's object gives a movie-clip value of its timeline's dot path, no reference.
    void SetScriptObject(ScriptObject* obj);
    // A new object with one reference for this value, an array of `length` unless length is -1,
    // entered in the player's table. 1 on success; on failure the value is undefined.
    int NewObject(SPlayer* player, int length);
    // The origin becomes a copy of name (copy 1) or of name, which is then freed (copy 0); null
    // clears it. Without memory the old origin stays.
    void SetOrigin(char* name, int copy);
    // The origin becomes src's (shared, no copy made).
    void SetOrigin(const ScriptAtom& src);
    // This value becomes a copy of src (self-copy does nothing); withOrigin copies src's origin,
    // else this value keeps its own.
    void Copy(ScriptAtom& src, int withOrigin) {
        // Numbers, Booleans, null and undefined over a value that holds nothing copy in place
        // (an origin taken along is shared).
        if (!src.HoldsReference() && !HoldsReference()) {
            if (&src == this) return;
            const int32_t k = src.kind;
            value.number = 0;
            if (k == kVYAtomNumber) value.number = src.value.number;
            else if (k == kVYAtomBoolean) value.boolean = src.value.boolean;
            kind = k == kVYAtomNumber || k == kVYAtomBoolean || k == kVYAtomNull ? k : kVYAtomUndefined;
            if (withOrigin && src.origin != origin) SetOrigin(src);
            return;
        }
        CopyHeld(src, withOrigin);
    }
    // "number" ... "undefined"; "function" for an object with script code or a native.
    const char* TypeOf() const;

    // Moves src's value into this one, keeping this value's origin; src becomes undefined (its
    // origin stays). No count changes.
    void TakeValue(ScriptAtom& src) {
        if (HoldsReference()) {
            char* keep = origin;
            origin = nullptr;
            ResetHeld();
            origin = keep;
        }
        kind = src.kind;
        value = src.value;
        src.kind = kVYAtomUndefined;
        src.value.number = 0;
    }
    // A string, movie-clip path or object: what Reset must release.
    bool HoldsReference() const { return kind >= kVYAtomString && kind <= kVYAtomMovieClip; }

private:
    void ResetHeld();
    void CopyHeld(ScriptAtom& src, int withOrigin);

public:
    int32_t kind = kVYAtomUndefined;
    // The variable the value was read from (its canonical name), or null. Copies share it: it is
    // made and replaced only through SetOrigin, and never written.
    char* origin = nullptr;
    union {
        double number;
        int32_t boolean;
        char* string;        // string and movie clip
        ScriptObject* object;
    } value;
};

// ---- ScriptVariable ----

class ScriptVariable {
public:
    // A slot with a copy of name, undefined value, flags 0; the name lives in the slot's own
    // block. Null for a null name or without memory. Freed with delete.
    static ScriptVariable* Make(const char* name);
    ~ScriptVariable();
    ScriptVariable(const ScriptVariable&) = delete;
    ScriptVariable& operator=(const ScriptVariable&) = delete;
    static void operator delete(void* block) { ::operator delete(block); }

    ScriptAtom value;
    // The object made from a primitive value when a path navigates through it.
    ScriptAtom cache;
    ScriptVariable* previous = nullptr;
    ScriptVariable* next = nullptr;
    char* name = nullptr;
    uint8_t flags = 0;
    // The slot's entry in its object's table of names.
    FlashHashTable::Entry entry{};

private:
    ScriptVariable() = default;
};

// ---- ConstantPool ----

class ConstantPool {
public:
    // Copies size bytes and indexes the strings; reference count 0. Only the strings whose zero
    // byte lies inside the copy are indexed. Without memory the pool has no data.
    ConstantPool(const unsigned char* data, int size);
    ~ConstantPool();
    ConstantPool(const ConstantPool&) = delete;
    ConstantPool& operator=(const ConstantPool&) = delete;

    // The i-th string, or null when i is not below the count, the string was not indexed or the
    // pool has no data.
    char* GetAt(int i) const;
    void AddRef() { ++refCount; }
    // Count - 1; at 0 the pool is freed.
    void Release();

    unsigned char* data = nullptr;
    char** strings = nullptr;
    int32_t refCount = 0;
    int32_t count = 0;  // the first 16 bits of the copy, little-endian
};

// ---- ScriptObject ----

using ScriptNativeProc = void (*)(NativeInfo& info);
using ScriptNativeDestroyProc = void (*)(ScriptObject* object, void* nativeData);

class ScriptObject {
public:
    ScriptObject();
    ~ScriptObject();
    ScriptObject(const ScriptObject&) = delete;
    ScriptObject& operator=(const ScriptObject&) = delete;

    void InitThread(ScriptThread* owner);
    void InitNonThread(SPlayer* owner);
    // Finds the player through the owning timeline when not yet set; true when one is set.
    bool InitSPlayer();

    void AddRef();
    void HardAddRef();
    void Release();
    void HardRelease();

    // Sets or makes a slot; 1 on success, 0 when refused (empty name, read-only, no memory).
    int SetSlot(const char* name, ScriptAtom& atom, int member, uint8_t slotFlags) {
        return name ? SetSlot(name, StrHashKey(name), atom, member, slotFlags) : 0;
    }
    // The same with the name's hash already computed (StrHashKey(name)); name not null.
    int SetSlot(const char* name, uint32_t hash, ScriptAtom& atom, int member, uint8_t slotFlags);
    ScriptAtom* FindVariable(const char* name);
    // 1 when removed; 0 when missing or not deletable.
    int DeleteSlot(const char* name);
    int SetVariable(const char* name, const char* text, int member);
    int SetNumber(const char* name, double d, int member);
    void SetLength(int newLength, int setSlot);
    void ClearVariables();
    void Copy(ScriptObject* from);
    // A copy of size bytes plus a zero byte; pool gains a reference. 1 on success, 0 (nothing
    // changed) when the copy cannot be made.
    int SetFunctionData(const unsigned char* data, int size, ConstantPool* pool);
    void SetOrigin(char* name, int copy);

    bool IsTimelineObject() const { return thread != nullptr; }
    bool IsArray() const { return length != -1; }
    bool IsFunction() const { return functionData != nullptr || nativeFunction != nullptr; }
    // The slot of name under the case rule, or null.
    ScriptVariable* FindSlot(const char* name) { return name ? FindSlot(name, StrHashKey(name)) : nullptr; }
    // The same with the name's hash already computed (StrHashKey(name)); name not null.
    ScriptVariable* FindSlot(const char* name, uint32_t hash);

    int32_t unreached = 0;
    // The collector's own fields, beside the mark its walks read: the table this object is
    // entered in (null when in none), the link of the collector's work lists (marking, sweeping)
    // and of the destruction stack, and the object's entry in that table.
    ScriptObjectTable* table = nullptr;
    ScriptObject* collectorNext = nullptr;
    FlashHashTable::Entry tableEntry{};
    SPlayer* player = nullptr;
    ScriptThread* thread = nullptr;
    ScriptVariable* firstVariable = nullptr;
    ScriptVariable* lastVariable = nullptr;
    // The slots by name: the first 15 chains are the object's own (slotChains), the entries the
    // slots' own, the chains chosen from the names' hashes mixed.
    VarHashTable variables{kVYSlotChains, slotChains, false, true};
    int32_t refCount = 0;
    int32_t hardRefCount = 0;
    int32_t length = -1;
    unsigned char* functionData = nullptr;
    int32_t functionSize = 0;  // bytes of functionData before its added zero byte
    ConstantPool* constantPool = nullptr;
    ScriptNativeProc nativeFunction = nullptr;
    ScriptNativeDestroyProc nativeDestroy = nullptr;
    void* nativeData = nullptr;
    char* origin = nullptr;
    static constexpr int kVYSlotChains = 15;
    FlashHashTable::Entry* slotChains[kVYSlotChains];

private:
    void UseCaseRule();
    void SetSlotLength(int newLength);
    void Unlink(ScriptVariable* v);
    void RemoveEntry(ScriptVariable* v);
    friend class ScriptObjectTable;
    friend void DestroyScriptObject(ScriptObject* obj);
};

// Destroys and frees an object whose counts reached 0 (or that the collector frees), through the
// destruction stack: the outermost call drains it.
void DestroyScriptObject(ScriptObject* obj);

// ---- The collector ----

class ScriptObjectTable : public FlashHashTable {
public:
    // The entries are the objects' own (tableEntry).
    explicit ScriptObjectTable(int buckets) : FlashHashTable(buckets, nullptr, false) {}
    // A last collection whose only roots are the hard-referenced objects, then the table goes;
    // the objects left (hard-reached) are no longer in a table.
    ~ScriptObjectTable() override;

    // Keys are compared by identity as in the base; the hash is the address over 16 (the heap's
    // alignment), so the chains fill evenly and keep address order.
    uint32_t HashKey(void* key) override;

    // 1 when entered; 0 when the entry cannot be made.
    int Add(ScriptObject* obj);
    // Removes the object's entry (its own destruction calls this).
    void Remove(ScriptObject* obj);

    // First phase: every object marked unreached, then every hard-referenced one marked from.
    void Mark();
    // Second phase: every unreached object's variables cleared, then those objects unlinked and
    // freed.
    void Sweep();
};

// ForEach procedures of the collector.
void GCMarkProc(void* obj, uintptr_t data);
void GCMarkHardProc(void* obj, uintptr_t data);
void GCClearMarkedProc(void* obj, uintptr_t data);
// Clears the object's mark and marks everything its slots reach (a timeline's object is always
// walked; another object only when still unreached).
void GCMark(ScriptObject* obj);
// Marks from the objects a run of values holds (the player's script stack is a root).
void GCMarkAtoms(ScriptAtom* atoms, int count);

}  // namespace flash
