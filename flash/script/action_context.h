// The queue of pending action blocks (ActionList) and the record of one running action context
// (ActionContext): frame actions, a called function's body or a constructor's. Contexts form a
// stack through their enclosing context; the player's current context is its top.
#pragma once

#include <cstdint>

#include "flash/script/script_object.h"

namespace flash {

enum : int32_t {
    kVYActionListFirstCapacity = 32,
    kVYActionListMaxEntries = 4096,
    kVYWithListMax = 8,
};

// The kinds of action context.
enum : int32_t {
    kVYContextFrame = 0,
    kVYContextFunction = 1,
    kVYContextConstructor = 2,
};

struct ActionEntry {
    // Where the block resumes: its first record, or the record after a call it made.
    const unsigned char* code = nullptr;
    // The block's first record: the start of its extent (jumps may lead back to it after a call).
    const unsigned char* start = nullptr;
    // The end of the block (a DoAction tag's end, a function body's end, a clip action record's
    // end): the interpreter never reads at or past it.
    const unsigned char* end = nullptr;
    ScriptThread* thread = nullptr;
};

class ActionList {
public:
    ActionList() = default;
    ~ActionList();
    ActionList(const ActionList&) = delete;
    ActionList& operator=(const ActionList&) = delete;

    // Queues a block; the first is kept in the list itself (a called function's body is the
    // only block of its list), then the array starts at 32 entries and doubles up to 4,096. 0
    // when the list is full or memory is short (the block is not queued).
    int PushAction(const unsigned char* code, const unsigned char* end, ScriptThread* thread);
    void Clear() { count = 0; }
    // Clears every queued entry of thread (the entries stay, with no code and no timeline, and
    // run nothing); with keepLoadUnload the thread's load and unload handlers stay queued.
    void RemoveThread(ScriptThread* thread, int keepLoadUnload);

    ActionEntry* entries = first;
    int32_t count = 0;
    int32_t capacity = 1;

private:
    ActionEntry first[1];
};

struct WithEntry {
    const unsigned char* start = nullptr;  // first byte covered
    const unsigned char* end = nullptr;    // first byte no longer covered
    ScriptAtom value;
};

// What the interpreter reports of each action it runs (the tool's action trace).
struct ActionTrace {
    ScriptThread* thread = nullptr;           // the block's timeline
    const unsigned char* action = nullptr;    // the record
    int32_t code = 0;
    const unsigned char* data = nullptr;      // its operands
    int32_t length = 0;
    int32_t stackDepth = 0;                   // after it
};

class ActionContext {
public:
    // Makes the activation object (an object of the player's table, held by the context).
    explicit ActionContext(SPlayer* player);
    // Releases the pool and the with-entries, empties the activation object and lets it go (an
    // object still referred to by values lives on, empty, until those references go).
    ~ActionContext();
    ActionContext(const ActionContext&) = delete;
    ActionContext& operator=(const ActionContext&) = delete;

    bool Valid() const { return activation != nullptr; }
    // Pops the with-entries whose range does not hold ip, from the top, until the top one does.
    void PurgeWithList(const unsigned char* ip);
    // Pushes a with-entry; 0 when 8 are active.
    int PushWith(const unsigned char* start, const unsigned char* end, ScriptAtom& value);

    ActionContext* enclosing = nullptr;
    ActionList* actionList = nullptr;
    // The list of a call's context (a called function's body, a frame's actions by Call).
    ActionList calledList;
    ScriptThread* targetThread = nullptr;
    int32_t targetInForce = 0;
    ScriptThread* thisThread = nullptr;
    int32_t kind = kVYContextFrame;
    ScriptObject* activation = nullptr;
    ConstantPool* constantPool = nullptr;
    WithEntry withList[kVYWithListMax];
    int32_t withDepth = 0;
    int32_t swf4Compat = 0;
};

}  // namespace flash
