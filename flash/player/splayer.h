// The player core's script side: the display tree records the script code walks (SObject), the
// timelines (ScriptThread), the edit-text table, and the abstract player SPlayer with its
// script stack, action contexts, conversions, variable paths, target paths and function calls.
//
// Only what the script code needs of these records is here: an SObject is a placed object with
// its parent, children (by ascending depth), instance name, character type, timeline, cached
// target paths and bound edit text; a ScriptThread is a timeline with its root object, layer
// number and script object. The display list, the movies and the interpreter fill in the rest.
#pragma once

#include <cstdint>

#include "flash/core/display_seam.h"
#include "flash/core/hash_tables.h"
#include "flash/script/action_context.h"
#include "flash/script/script_natives.h"
#include "flash/script/script_object.h"
#include "flash/script/script_stack.h"

namespace flash {

// Character types the script code tells apart.
enum : int32_t {
    kVYCharButton = 2,
    kVYCharSprite = 6,
    kVYCharEditText = 9,
    kVYCharLoadedMovie = 'a',
    kVYCharLevelRoot = 'b',
};

enum : int32_t {
    kVYLibraryLayer = 15999,
    kVYTargetWalkMax = 256,
    kVYPathSegmentMax = 127,
    kVYScopeChainRoom = 24,
    kVYPrototypeWalkMax = 256,
    kVYNativeNestingMax = 200,
};

// The value of a level's "$version".
inline constexpr char kVYPlayerVersion[] = "ORV 5,0,30,0";

struct SObject {
    SObject() = default;
    ~SObject();
    SObject(const SObject&) = delete;
    SObject& operator=(const SObject&) = delete;

    SObject* parent = nullptr;
    SObject* firstChild = nullptr;  // lowest depth first
    SObject* next = nullptr;        // the next sibling, at a greater depth
    int32_t depth = 0;
    int32_t charType = 0;
    char* name = nullptr;  // instance name, or null
    ScriptThread* thread = nullptr;  // owned: sprites, loaded movies and level roots
    char* pathCache[2] = {nullptr, nullptr};  // slash form, dot form
    FlashEditText* editText = nullptr;  // not owned
    int32_t modified = 0;
};

class ScriptThread {
public:
    ScriptThread(SPlayer* player, int layer);
    ~ScriptThread();
    ScriptThread(const ScriptThread&) = delete;
    ScriptThread& operator=(const ScriptThread&) = delete;

    SPlayer* player = nullptr;
    SObject* rootObject = nullptr;
    int32_t layerDepth = 0;
    ScriptObject* object = nullptr;  // the timeline's script object (owned)
    ScriptThread* nextLayer = nullptr;
};

// Text fields by canonical variable name (ASCII case ignored); several may share one name.
class EditTextTable {
public:
    EditTextTable() = default;
    ~EditTextTable();
    EditTextTable(const EditTextTable&) = delete;
    EditTextTable& operator=(const EditTextTable&) = delete;
    int Add(const char* name, FlashEditText* edit);
    void Remove(const char* name, FlashEditText* edit);
    // The first field bound to name (the n-th with index n), or null.
    FlashEditText* Lookup(const char* name, int index = 0);

private:
    struct Binding {
        char* name;
        FlashEditText* edit;
        Binding* next;
    };
    Binding* first = nullptr;
};

class SPlayer {
public:
    SPlayer();
    virtual ~SPlayer();
    SPlayer(const SPlayer&) = delete;
    SPlayer& operator=(const SPlayer&) = delete;

    // Runs the pending action queue; the base has no interpreter and runs nothing.
    virtual int DoActions(int flag);
    // Shows (1) or hides (0) the pointer; answers the previous state.
    virtual int ShowMouse(int show);

    // ---- Layers and the display tree ----
    // The timeline of layer N, made (with a level root on the display root at depth N unless
    // withRoot is 0) when absent; null when memory is short.
    ScriptThread* OpenLayer(int layer, int withRoot = 1);
    ScriptThread* FindLayer(int layer);
    // Places a new child under parent at depth (replacing what is there); sprites and loaded
    // movies get a timeline. Null when memory is short.
    SObject* PlaceObject(SObject* parent, int depth, const char* name, int charType);
    void RemoveObject(SObject* obj);
    ScriptObject* GlobalObject() { return libraryThread ? libraryThread->object : nullptr; }
    // The root of obj's level (the ancestor whose parent is the display root).
    SObject* LevelRoot(SObject* obj);

    // ---- Modes ----
    ScriptModes Modes();
    bool Compat() { return actionContext && actionContext->swf4Compat; }

    // ---- Target paths and names ----
    char* GetTargetPath(ScriptThread* thread, char delimiter);
    const char* LastDelimiter(const char* name);
    ScriptObject* FindScriptObject(ScriptObject* start, const char* path, uint16_t flags);
    ScriptThread* FindTarget(SObject* base, const char* path);
    ScriptThread* FindTargetThread(ScriptThread* base, const char* path);
    // varName receives a new string (the variable part); null when memory is short.
    ScriptThread* ResolveVariable(const char* name, ScriptThread* base, char** varName);
    int GetVariable(ScriptObject* object, const char* name, ScriptAtom& result);
    char* CanonicalizeVariableName(ScriptThread* thread, const char* name);
    char* CanonicalizeVariableName2(ScriptThread* thread, const char* name);
    void SetObjectProto(ScriptObject* object, const char* className);
    void PurgeWithList(const unsigned char* ip);
    // Splits a path at LastDelimiter: target receives a new string with the target part (null
    // when there is none; "/" for a path that starts with its only '/'), var the variable name.
    // 0 when memory is short.
    int SplitPath(const char* path, char** target, const char** var);

    // ---- Conversions ----
    int ToPrimitive(ScriptAtom& v, ScriptAtom& out);
    double ToNumber(ScriptAtom& v, int strictNumeric);
    int32_t ToInt(ScriptAtom& v);
    int ToBoolean(ScriptAtom& v);
    char* ToString(ScriptAtom& v);
    int ToObject(ScriptAtom& v, ScriptAtom& out);
    ScriptObject* ToObject(ScriptAtom& v);
    int IsEqual(ScriptAtom& a, ScriptAtom& b);
    int IsLessThan(ScriptAtom& a, ScriptAtom& b);
    char* Pop();
    double PopNum();

    // ---- Calls and variables ----
    int DoCallFunction(ScriptObject* obj, ScriptThread* thread, const char* name, int numArgs, int isConstructor);
    // chain has room for kVYScopeChainRoom entries; returns the count (the list is null-ended).
    int GetScopeChain(ScriptThread* thread, ScriptObject** chain);
    int GetVariable(ScriptThread* thread, const char* path, ScriptAtom& value, ScriptAtom& where);
    char* GetVariable(ScriptThread* thread, const char* path);
    void SetVariable(ScriptThread* thread, const char* path, ScriptAtom& value, int refreshFocused);
    void SetVariable(ScriptThread* thread, const char* path, const char* value, int refreshFocused);

    // ---- Fields ----
    SObject displayRoot;
    ScriptThread* layers = nullptr;  // level 0 first, the others behind it
    ScriptThread* libraryThread = nullptr;
    ScriptStack stack;
    ActionContext* actionContext = nullptr;
    int32_t strict = 0;
    ScriptObjectTable objectTable{127};
    FlashHashTable changedVariables{127};  // ScriptVariable* of timeline objects to refresh
    EditTextTable editTexts;
    int32_t updateAfterEvent = 0;
    int32_t nativeDepth = 0;  // natives running inside one another

private:
    void InitGlobalObject();
    int CallMethod(ScriptObject* obj, const char* name, ScriptAtom& result);
};

// Pushes the names of obj's enumerable slots, then those of its prototypes (repeated names
// pushed again). A prototype walk stops after 256 links or at an object met before.
void EnumerateVariables(SPlayer* player, ScriptObject* obj);
// Drops the canonical names of the slots of obj's and its descendants' timeline objects, and
// their cached target paths.
void FreeTargetCache(SObject* obj);
// Re-registers the variable name of every edit text of obj's subtree, children first.
void RenameTextFields(SObject* obj);
// Marks from the timeline objects of d's subtree, children before their parent, d's own last
// (a root of every collection).
void GCMark(SObject* d);

// The player of the headless tool and the tests: no display output; it counts DoActions calls
// and keeps the pointer's shown state.
class HeadlessPlayer : public SPlayer {
public:
    int DoActions(int flag) override;
    int ShowMouse(int show) override;
    int doActionsCalls = 0;
    int mouseShown = 1;
};

}  // namespace flash
