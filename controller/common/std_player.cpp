// The record's holds, the action notification list and the route table.
#include "controller/common/std_player.h"

#include <cstring>

#include "host/memory/memory.h"

namespace {

// Keeps a controller record alive while code still runs on it, and lets other units hook into
// actions. Close clears validity and frees the record at once only when no hold is left; otherwise
// the last release frees it. Routes sit in one table indexed by action code and shared by all
// records, while notification entries live in the list passed in and are run by phase.
StdActionRoute gRoutes[kMCActionLastCode + 1];

void FreeRecord(StdPlayerInstance* r) {
    r->~StdPlayerInstance();
    DisposePtr(reinterpret_cast<Ptr>(r));
}

}  // namespace

void StdPlayerHold(StdPlayerInstance* r) {
    ++r->holds;
}

// False means that Close has run, not that the memory is gone: with two holds at Close, the first
// release answers false and leaves the record, the second frees it. Either way the caller's own
// hold is spent.
bool StdPlayerRelease(StdPlayerInstance* r) {
    if (--r->holds == 0 && r->freeWhenReleased) {
        FreeRecord(r);
        return false;
    }
    return !r->freeWhenReleased;
}

void StdPlayerFreeOrDefer(StdPlayerInstance* r) {
    r->validity = nullptr;
    if (r->holds) {
        r->freeWhenReleased = 1;
        return;
    }
    FreeRecord(r);
}

void SetStdActionRoute(SInt16 action, StdActionRoute route) {
    if (action >= 0 && action <= kMCActionLastCode) gRoutes[action] = route;
}

StdActionRoute GetStdActionRoute(SInt16 action) {
    return action >= 0 && action <= kMCActionLastCode ? gRoutes[action] : nullptr;
}

namespace {
std::atomic<StdLinkScreen> gLinkScreen{nullptr};
}  // namespace

void SetStdLinkScreen(StdLinkScreen screen) {
    // Pairs with the acquire load in GetStdLinkScreen: a thread that sees the new screen also sees
    // what was written before it was set.
    gLinkScreen.store(screen, std::memory_order_release);
}

StdLinkScreen GetStdLinkScreen() {
    return gLinkScreen.load(std::memory_order_acquire);
}

VYStatus doAddActionNotification(ActionNotificationList* list, MCActionNotificationRecord* record) {
    if (!list || !record || !(record->flags & (kMCNotifyBefore | kMCNotifyAfter))) return kErrParam;
    ActionNotificationEntry* slot = nullptr;
    if (!list->entries) {
        auto* block = reinterpret_cast<ActionNotificationEntry*>(
            NewPtrClear(static_cast<Size>(kNotificationGrowth * sizeof(ActionNotificationEntry))));
        if (!block) return kErrMemFull;
        list->entries = block;
        list->capacity = kNotificationGrowth;
        slot = &block[0];
    } else {
        for (UInt32 i = 0; i < list->capacity && !slot; ++i)
            if (list->entries[i].flags == 0) slot = &list->entries[i];
        if (!slot) {
            // A full list of 8 entries becomes one of 16 and the new entry takes index 8. The
            // block is cleared, so the entries after it have flags 0 and count as free.
            const UInt32 old = list->capacity;
            const Size bytes = static_cast<Size>((old + kNotificationGrowth) * sizeof(ActionNotificationEntry));
            auto* grown = reinterpret_cast<ActionNotificationEntry*>(NewPtrClear(bytes));
            if (!grown) return kErrMemFull;  // the list stays as it was
            std::memcpy(grown, list->entries, old * sizeof(ActionNotificationEntry));
            DisposePtr(reinterpret_cast<Ptr>(list->entries));
            list->entries = grown;
            list->capacity = old + kNotificationGrowth;
            slot = &grown[old];
        }
    }
    slot->word = record->word;
    slot->proc = record->proc;
    slot->refCon = record->refCon;
    slot->flags = record->flags;
    record->word = kMCNotificationAdded;
    return kErrNone;
}

VYStatus doRemoveActionNotification(ActionNotificationList* list, const MCActionNotificationRecord* record) {
    if (!list || !record || !list->capacity) return kErrParam;
    for (UInt32 i = 0; i < list->capacity; ++i) {
        ActionNotificationEntry& e = list->entries[i];
        if (e.flags && e.proc == record->proc && e.refCon == record->refCon) {
            // The entry is only marked free; the array neither shrinks nor moves, so a procedure
            // may remove itself while CallActionNotifications runs.
            e.flags = 0;
            e.proc = nullptr;
            return kErrNone;
        }
    }
    return kErrParam;
}

UInt32 CallActionNotifications(ActionNotificationList* list, ComponentInstance target, SInt16 action, void* param,
                               UInt32 flags, UInt32* outFlags) {
    UInt32 running = flags;
    // A procedure may add entries and so move the array: the pointer and the capacity are read
    // again for every entry.
    for (UInt32 i = 0; list && i < list->capacity; ++i) {
        const ActionNotificationEntry e = list->entries[i];
        if (!(e.flags & flags) || !e.proc) continue;
        UInt32 add = 0;
        e.proc(target, action, param, running, &add, e.refCon);
        running |= add;
    }
    // A cancel does not end the loop: later procedures still run and find the bit in running. The
    // phase bits are the caller's own and are not handed back.
    if (outFlags) *outFlags = running & ~(kMCNotifyBefore | kMCNotifyAfter);
    return (running & kMCNotifyCancelAction) ? 1 : 0;
}

void DisposeActionNotificationList(ActionNotificationList* list) {
    if (!list) return;
    DisposePtr(reinterpret_cast<Ptr>(list->entries));
    list->entries = nullptr;
    list->capacity = 0;
}
