// The read-scheduler file data handler's routines: reads through the read scheduler with
// deferred or immediate completions, deadlines that follow the caller's time base,
// writes, information keys and properties. The selector table and the registrations are
// in sdh_data_handler.cpp.
#include "datahandlers/util/data_ref_extensions.h"
#include "datahandlers/readscheduler/sdh_data_handler.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include "datahandlers/readscheduler/sdh_routines.h"

#include "common/names/file_utils.h"
#include "datahandlers/readscheduler/read_scheduler.h"
#include "datahandlers/util/file_dataref_ops.h"
#include "datahandlers/util/file_info_keys.h"
#include "host/components/component_kit.h"
#include "host/components/component_properties.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/files/file_layer.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"
#include "host/threads/time.h"
#include "host/timebase/idle_manager.h"
#include "host/timebase/timebase.h"

namespace {

// Deadline for a read whose time cannot be worked out. It is 0x7FFFFFFE00000000 microseconds, some
// 292,000 years, so it compares later than a clock reading and SDH_ScheduleData64 queues the read
// instead of waiting for it.
constexpr UInt64 kSDHParkedDeadline = static_cast<UInt64>(0x7FFFFFFE) << 32;
constexpr UInt64 kSDHStoppedDelay = 1'000'000'000'000ull;  // a stopped time base's reads wait this long
// Request flag bits handed to RSRequest. The first two live in requestFlags, are changed through
// SDH_SetInfo and apply to each request of the instance; the last two are added for a single
// request from its schedule record.
constexpr UInt32 kSDHNeverCombine = 1u << 0;
constexpr UInt32 kSDHHostNoCache = 1u << 1;
constexpr UInt32 kSDHScaleUnknown = 1u << 2;
constexpr UInt32 kSDHNegativeTime = 1u << 3;
constexpr OSType kSDHExtendedRecord = FourCC("xtra");
constexpr OSType kPropClassDataHandler = kDataHandlerComponentType;
constexpr OSType kPropDeliverCancelled = FourCC("ccoc");
constexpr OSType kPropReportEndOfFile = FourCC("eofs");
constexpr OSType kPropAllowsReadAhead = FourCC("ared");
constexpr OSType kPropVolumeFlags = FourCC("volf");
constexpr UInt32 kSDHAliasMatchRules = 0x503;

// Holds the instance mutex for a scope. Routines nest under it: SDH_SetDataRef, for example, calls
// SDH_CloseForRead, which takes the lock again, so the mutex must let its holder grab it
// repeatedly. The scheduler's callbacks do not take it, which is why the fields they share with
// the routines are atomics.
class InstanceLock {
  public:
    explicit InstanceLock(SDHGlobals* g) : g_(g) { VYMLGrabMutex(g_->mutex); }
    ~InstanceLock() { VYMLReturnMutex(g_->mutex); }
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

  private:
    SDHGlobals* g_;
};

// ---- The wall clock ----------------------------------------------------------------

TimeBase wallClockTB = nullptr;
// Distance from the wall clock time base to the Microseconds() clock. If Microseconds() reads
// 5,000,000 when the wall clock reads 2,000,000, this is 3,000,000, and a wall clock time of
// 2,500,000 becomes the deadline 5,500,000.
SInt64 wallClockMicroFirst = 0;
std::once_flag sWallClockOnce;

// Must run before either wall clock variable is read. call_once makes other threads wait until
// both are set, and the offset is measured once so that all deadlines of the process share it.
void AssureWallClock() {
    std::call_once(sWallClockOnce, [] {
        wallClockTB = VYGetWallClockTimeBase();
        TimeRecord now{};
        GetTimeBaseTime(wallClockTB, 1000000, &now);
        wallClockMicroFirst = static_cast<SInt64>(Microseconds()) - WideToInt64(now.value);
    });
}

// Turns a time on the caller's time base into a microsecond deadline by converting it to the wall
// clock and adding the fixed offset. ConvertTime takes the time base's current rate into account,
// so the result holds until the rate changes; SDHRateCallBackProc then computes it again. Unknown
// scale, negative value, missing base and stopped base all give the parked deadline.
UInt64 DeadlineFor(const TimeRecord& time, SInt64 value) {
    if (time.scale == -1 || value < 0 || !time.base || GetTimeBaseEffectiveRate(time.base) == 0)
        return kSDHParkedDeadline;
    AssureWallClock();
    TimeRecord t = time;
    t.value = Int64ToWide(value);
    ConvertTime(&t, wallClockTB);
    ConvertTimeScale(&t, 1000000);
    const SInt64 micro = WideToInt64(t.value) + wallClockMicroFirst;
    // A time before the clock's zero is raised to 1, which still counts as overdue and leads to a
    // read that is waited for.
    return micro > 0 ? static_cast<UInt64>(micro) : 1;
}

// ---- Completions ---------------------------------------------------------------------

// -39 only when 'eofs' asks for it; cancelled reads only when 'ccoc' does.
bool MapStatus(const SDHGlobals* g, VYStatus* status) {
    // The status is rewritten in place, so the caller stores the mapped value: with end-of-file
    // reporting off, kErrEOF is kept as kErrNone. The result says whether the completion should be
    // called at all.
    if (*status == kErrEOF && !g->reportEndOfFile.load()) *status = kErrNone;
    return *status != kErrReadCancelled || g->deliverCancelled.load();
}

// Clearing the completion first means that it cannot be called twice for a record. The finished
// flag is set last because removeEmptyScheduleRecs may delete the record as soon as it sees it;
// setting it earlier would let a completion that calls back into the handler free the record in
// use.
void sdhCallDataHCompletionRoutine(SDScheduleRec* rec) {
    DataHCompletionUPP completion = rec->completion;
    rec->completion = nullptr;
    if (completion) completion(rec->buffer, rec->refCon, rec->status.load());
    rec->finished.store(true, std::memory_order_release);
}

// Runs when the scheduler is done with a queued read. A record with nothing to deliver is finished
// at once, an immediate one has its completion called right here, and the others are marked
// deferred for the next call that runs deferred completions.
void myReadSchedulerCallback(RefConType refcon, VYStatus status) {
    auto* rec = reinterpret_cast<SDScheduleRec*>(refcon);
    // Taken from the record now because the record may be gone after the deferred flag is set,
    // while the idle manager is still needed.
    SDHGlobals* g = rec->owner;
    const bool deliver = MapStatus(g, &status);
    rec->status.store(status);
    rec->done.store(true);
    if (!rec->completion || !deliver) {
        rec->finished.store(true, std::memory_order_release);
        return;
    }
    if (rec->immediate) {
        sdhCallDataHCompletionRoutine(rec);
        return;
    }
    rec->deferred.store(true, std::memory_order_release);  // the record is the instance's from here on
    // Asks for an idle call soon, so that SDH_Task comes round to deliver the deferred completion.
    if (IdleManager im = g->idleManager.load()) VYIdleManagerSetNextIdleTimeNow(im);
}

// Callback for reads that SDH_ScheduleData64 waits for. It does not defer: an immediate completion
// is called here, and otherwise the record is just marked finished and the waiting routine calls
// the completion itself.
void myNonDeferringReadSchedulerCallback(RefConType refcon, VYStatus status) {
    auto* rec = reinterpret_cast<SDScheduleRec*>(refcon);
    const bool deliver = MapStatus(rec->owner, &status);
    rec->status.store(status);
    rec->done.store(true);
    if (rec->immediate && deliver && rec->completion) {
        sdhCallDataHCompletionRoutine(rec);
        return;
    }
    rec->finished.store(true, std::memory_order_release);  // ScheduleData64 calls it after the wait
}

// Needs the instance mutex, which keeps other threads from unlinking records during the walk. The
// acquire load pairs with the release store in myReadSchedulerCallback, so the status is visible
// before the completion uses it.
void sdhCallDeferredCompletionRoutines(SDHGlobals* g) {
    for (SDScheduleRec* rec = g->scheduleRecs; rec; rec = rec->next) {
        if (!rec->deferred.load(std::memory_order_acquire)) continue;
        // Cleared before the call, so that a completion which re-enters the handler and starts
        // this walk again skips its own record.
        rec->deferred.store(false);
        sdhCallDataHCompletionRoutine(rec);
    }
}

// Frees the finished records and leaves pending and deferred ones linked. Walking with a pointer
// to the link lets the first record be removed like any other, with no special case for the list
// head. The caller holds the mutex.
void removeEmptyScheduleRecs(SDHGlobals* g) {
    SDScheduleRec** link = &g->scheduleRecs;
    while (SDScheduleRec* rec = *link) {
        if (rec->finished.load(std::memory_order_acquire)) {
            *link = rec->next;
            delete rec;
        } else {
            link = &rec->next;
        }
    }
}

// ---- Rate changes ----------------------------------------------------------------------

void SDHRateCallBackProc(TimeBaseCallBack cb, RefConType refCon) {
    auto* g = reinterpret_cast<SDHGlobals*>(refCon);
    // A thread that is dropping this callback holds the mutex, so blocking here could leave the
    // two waiting for each other. Polling lets the callback see droppingRateCallBack and leave.
    while (!VYMLTryGrabMutex(g->mutex)) {
        if (g->droppingRateCallBack.load()) return;
        VYMLYieldCPUTime(1);
    }
    if (g->client && g->rateTimeBase) {
        const Fixed rate = GetTimeBaseEffectiveRate(g->rateTimeBase);
        const UInt64 now = Microseconds();
        // Reads may complete between the two passes, since the scheduler sets done without the
        // mutex. New records cannot appear, as adding one needs the mutex, so this count is an
        // upper bound for the array and n is the number really filled.
        UInt32 count = 0;
        for (SDScheduleRec* rec = g->scheduleRecs; rec; rec = rec->next)
            if (!rec->done.load()) ++count;
        if (count > 0) {
            auto* entries = new (std::nothrow) RSRescheduleEntry[count];
            if (entries) {
                UInt32 n = 0;
                for (SDScheduleRec* rec = g->scheduleRecs; rec && n < count; rec = rec->next) {
                    if (rec->done.load()) continue;
                    if (rate == 0) {
                        // A stopped time base gives no usable time, so the read is moved 1,000,000
                        // seconds, about 11.6 days, past now. It stays queued, and the next rate
                        // change can bring it forward.
                        rec->deadline = now + kSDHStoppedDelay;
                    } else {
                        // DeadlineFor parks negative values, so once the time base runs the sign
                        // is dropped to obtain a real deadline: -600 is converted as 600. The
                        // change stays in the record for later rate changes.
                        if (rec->timeValue < 0) rec->timeValue = -rec->timeValue;
                        rec->deadline = DeadlineFor(rec->timeNeeded, rec->timeValue);
                    }
                    // Entries are matched to requests by buffer address, the same key that
                    // RSFinish is given.
                    entries[n++] = RSRescheduleEntry{rec->deadline, rec->buffer};
                }
                RSReschduleRequests(g->client, n, entries);
                delete[] entries;
            }
        }
    }
    // Arms the callback again for the next rate change, unless it is being dropped. This happens
    // whether or not there were reads to move, so later reads on this time base are followed too.
    if (g->rateCallBack && !g->droppingRateCallBack.load())
        CallMeWhen(cb, SDHRateCallBackProc, reinterpret_cast<RefConType>(g), kTriggerRateChange, 0, 0);
    VYMLReturnMutex(g->mutex);
}

// Called with the instance mutex held. The flag is raised before DisposeCallBack so that a
// callback polling for the mutex gives up, and lowered afterwards so that a callback armed later
// works normally. With rateCallBack null, the next scheduled read may arm a new one on its own
// time base.
void DropRateCallBack(SDHGlobals* g) {
    if (!g->rateCallBack) return;
    g->droppingRateCallBack.store(true);
    DisposeCallBack(g->rateCallBack);
    g->rateCallBack = nullptr;
    g->rateTimeBase = nullptr;
    g->droppingRateCallBack.store(false);
}
}  // namespace

// ---- Component frame ---------------------------------------------------------------------

VYStatus SDH_Open(SDHGlobals*, ComponentInstance self) {
    SDHGlobals* g = nullptr;
    if (NewComponentGlobals(self, &g) != kErrNone) return kErrMemFullOpeningFile;
    ComponentDescription cd{};
    GetComponentInfo(self, &cd, nullptr, nullptr, nullptr);
    // With this setting on, the instance becomes a shell around a substitute component. The last
    // character of the subtype is replaced by '1', so 'alis' looks for 'ali1' and 'url ' for
    // 'url1'. If none can be opened, a message is printed and the ordinary set-up goes on.
    if (VYDebugKeysGetBoolean(nullptr, "ScheduledData", false)) {
        ComponentDescription looking{};
        looking.componentType = FourCC("dhlp");
        looking.componentSubType = (cd.componentSubType & 0xFFFFFF00u) | static_cast<OSType>('1');
        Component substitute = FindNextComponent(nullptr, &looking);
        // Returns before the mutex and dataRefType are set, which is why SDH_ComponentDispatch and
        // SDH_Close test overrideInstance before anything else.
        if (substitute && OpenAComponent(substitute, &g->overrideInstance) == kErrNone) return kErrNone;
        g->overrideInstance = nullptr;
        std::fputs("Vistrel: could not override Scheduled Data Handler\n", stderr);
    }
    g->dataRefType = cd.componentSubType;
    g->mutex = VYMLCreateMutex();
    // Nothing but the globals exists yet, so freeing them undoes the whole open.
    if (!g->mutex) {
        DisposeComponentGlobals(g, self);
        return kErrMemFullOpeningFile;
    }
    g->self = self;
    g->target = self;
    return kErrNone;
}

// Accepts null globals, as left by an open that failed. For an ordinary instance the reads are
// ended first, since the scheduler's callbacks point at the records and the globals; after that
// the records, handles, mutex and globals can go in that order.
VYStatus SDH_Close(SDHGlobals* g, ComponentInstance self) {
    if (!g) return kErrNone;
    // An overridden instance has no mutex to grab and no reads of its own, so closing the
    // substitute and freeing the globals is all there is to do.
    if (g->overrideInstance) {
        CloseComponent(g->overrideInstance);
        DisposeComponentGlobals(g, self);
        return kErrNone;
    }
    VYMLGrabMutex(g->mutex);
    if (g->openForRead) SDH_CloseForRead(g);
    if (g->writeRefNum) SDH_CloseForWrite(g);
    sdhCallDeferredCompletionRoutines(g);
    while (SDScheduleRec* rec = g->scheduleRecs) {  // all are done once the client is closed
        g->scheduleRecs = rec->next;
        delete rec;
    }
    DisposeHandle(g->dataRef);
    g->dataRef = nullptr;
    DisposeHandle(g->dataRefExtensions);
    g->dataRefExtensions = nullptr;
    SetComponentInstanceStorage(self, nullptr);
    VYMLReturnMutex(g->mutex);
    VYMLDestroyMutex(g->mutex);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus SDH_Version(SDHGlobals*) {
    return static_cast<VYStatus>(kSDHVersion);
}

// Keeps the flags in every case, but takes the reference only if it is a non-null alias. The alias
// is duplicated, so the caller keeps its handle, and a failed copy leaves the old reference in
// place.
VYStatus SDH_Init(SDHGlobals* g, SInt32 value, Handle alias, OSType type) {
    InstanceLock lock(g);
    g->initFlags = static_cast<UInt32>(value);
    if (type == FourCC("alis") && alias) {
        Handle copy = nullptr;
        if (VYrHandToHand(alias, &copy) != kErrNone) return kErrMemFull;
        DisposeHandle(g->dataRef);
        g->dataRef = copy;
    }
    return kErrNone;
}

// ---- Data references ---------------------------------------------------------------------

VYStatus SDH_SetDataRef(SDHGlobals* g, Handle dataRef) {
    InstanceLock lock(g);
    AliasHandle copy = nullptr;
    Handle extensions = nullptr;
    // A null or empty handle is accepted and clears the reference. Otherwise the alias and the
    // extensions are both built before the old ones are touched, so an error leaves the instance
    // as it was; the alias is disposed of if the extensions fail.
    if (dataRef && GetHandleSize(dataRef) > 0) {
        VYStatus err = FileDataRefToAlias(g->dataRefType, dataRef, &copy);
        if (err != kErrNone) return err;
        if ((err = KeepURLDataRefExtensions(g->dataRefType, dataRef, &extensions)) != kErrNone) {
            DisposeHandle(copy);
            return err;
        }
    }
    if (g->openForRead) SDH_CloseForRead(g);  // the old file's reads are over
    DisposeHandle(g->dataRef);
    g->dataRef = copy;
    DisposeHandle(g->dataRefExtensions);
    g->dataRefExtensions = extensions;
    return kErrNone;
}

VYStatus SDH_GetDataRefExtension(SDHGlobals* g, Handle* extension, OSType idType) {
    InstanceLock lock(g);
    if (!extension) return kErrParam;
    *extension = nullptr;
    if (!g->dataRef) return kErrParam;
    return GetKeptDataRefExtension(g->dataRefExtensions, idType, extension);
}

VYStatus SDH_GetDataRef(SDHGlobals* g, Handle* dataRef) {
    InstanceLock lock(g);
    if (!dataRef) return kErrParam;
    *dataRef = nullptr;
    // The kept reference is an alias whatever the instance's subtype, so it is converted back to
    // the type the caller works with.
    if (!g->dataRef) return kErrDataNoDataRef;
    return FileDataRefAsType(g->dataRef, g->dataRefType, dataRef);
}

VYStatus SDH_GetDataRefAsType(SDHGlobals* g, OSType type, Handle* dataRef) {
    InstanceLock lock(g);
    return FileDataRefAsType(g->dataRef, type, dataRef);
}

VYStatus SDH_CanUseDataRef(SDHGlobals* g, Handle dataRef, SInt32* flags) {
    return FileDataRefCanUse(g->dataRefType, dataRef, flags);
}

// No resolution is remembered between calls: the other reference is resolved afresh.
VYStatus SDH_CompareDataRef(SDHGlobals* g, Handle dataRef, Boolean* equal) {
    InstanceLock lock(g);
    return FileDataRefCompare(g->dataRefType, g->dataRef, dataRef, equal, nullptr);
}

VYStatus SDH_SetDataRefWithAnchor(SDHGlobals* g, Handle anchor, OSType type, Handle dataRef) {
    InstanceLock lock(g);
    return FileDataRefSetWithAnchor(g->self, g->dataRefType, anchor, type, dataRef);
}

VYStatus SDH_GetFileName(SDHGlobals* g, StringPtr out) {
    InstanceLock lock(g);
    if (!out) return kErrParam;
    return FileDataRefTargetPascalName(g->dataRef, out);
}

VYStatus SDH_GetFileNameBKString(SDHGlobals* g, BKStringRef* out) {
    InstanceLock lock(g);
    return FileDataRefTargetNameBKString(g->dataRef, out);
}

// Open to alias instances alone; a URL instance answers as if the selector were not there. No
// instance state beyond the type is read, so no lock is taken.
VYStatus SDH_GetVolumeList(SDHGlobals* g, Handle* list) {
    if (g->dataRefType != FourCC("alis")) return kErrBadComponentSelector;
    return FileDataRefVolumeList(list);
}
namespace {

// The file the alias names, resolved afresh (this handler keeps no resolved file).
VYStatus ResolvedFile(SDHGlobals* g, FSRef* ref) {
    if (!g->dataRef) return kErrDataNoDataRef;
    return FSResolveAlias(nullptr, g->dataRef, ref, nullptr);
}
}  // namespace

VYStatus SDH_GetOrvaneOSFileType(SDHGlobals* g, OSType* fileType) {
    InstanceLock lock(g);
    if (!fileType) return kErrParam;
    *fileType = 0;
    FSRef ref{};
    const VYStatus err = ResolvedFile(g, &ref);
    return err != kErrNone ? err : FileDataRefGetFileType(&ref, fileType, nullptr);
}

VYStatus SDH_SetOrvaneOSFileType(SDHGlobals* g, OSType fileType) {
    InstanceLock lock(g);
    FSRef ref{};
    const VYStatus err = ResolvedFile(g, &ref);
    return err != kErrNone ? err : FileDataRefSetFileType(&ref, fileType);
}

VYStatus SDH_GetMIMEType(SDHGlobals* g, StringPtr mimeType) {
    InstanceLock lock(g);
    FSRef ref{};
    // Failing to resolve the file is not an error here: the type is then looked up from the
    // reference alone, with a null file.
    const bool found = ResolvedFile(g, &ref) == kErrNone;
    return FileDataRefMIMEType(g->dataRef, found ? &ref : nullptr, mimeType);
}

VYStatus SDH_CreateFileWithFlags(SDHGlobals* g, OSType creator, Boolean deleteCurrent, UInt32 flags) {
    InstanceLock lock(g);
    if (!g->dataRef) return kErrDataNoDataRef;
    // A zero creator is replaced by the default one unless bit 1 of the flags says to keep the
    // zero. SDH_CreateFile passes flags of 0 and so gets the default.
    if (creator == 0 && !(flags & 2)) creator = FourCC("ZVRP");
    if (deleteCurrent) {
        FSRef existing{};
        // A reference that does not resolve means there is nothing to delete, and creation simply
        // goes ahead. Reads are closed before the delete, and a failed delete stops the call
        // before a new file is made.
        if (FSResolveAlias(nullptr, g->dataRef, &existing, nullptr) == kErrNone) {
            if (g->openForRead) SDH_CloseForRead(g);
            const VYStatus err = FSDeleteObject(&existing);
            if (err != kErrNone) return err;
        }
    }
    return FileDataRefCreateFile(g->dataRef, creator);
}

VYStatus SDH_CreateFile(SDHGlobals* g, OSType creator, Boolean deleteCurrent) {
    return SDH_CreateFileWithFlags(g, creator, deleteCurrent, 0);
}

// The alias is resolved under the mutex; the file is deleted after it is released.
VYStatus SDH_DeleteFile(SDHGlobals* g) {
    FSRef ref{};
    {
        InstanceLock lock(g);
        const VYStatus err = ResolvedFile(g, &ref);
        if (err != kErrNone) return err;
        if (g->openForRead) SDH_CloseForRead(g);
    }
    return FSDeleteObject(&ref);
}

VYStatus SDH_RenameFile(SDHGlobals* g, Handle newDataRef) {
    InstanceLock lock(g);
    if (!g->dataRef || !newDataRef) return kErrParam;
    AliasHandle alias = nullptr;
    // The rename yields an alias to the file under its new name, and that replaces the kept one.
    // On error the old alias stays in use.
    const VYStatus err = FileDataRefRename(g->dataRef, newDataRef, &alias);
    if (err != kErrNone) return err;
    DisposeHandle(g->dataRef);
    g->dataRef = alias;
    return kErrNone;
}

VYStatus SDH_ExchangeFiles(SDHGlobals* g, Handle otherDataRef) {
    InstanceLock lock(g);
    if (!g->dataRef || !otherDataRef) return kErrParam;
    VYStatus err = FileDataRefExchange(g->dataRef, otherDataRef);
    if (err != kErrNone) return err;
    // After the exchange the instance moves to the other reference. It keeps a duplicate, so
    // otherDataRef remains the caller's to dispose of.
    Handle copy = nullptr;
    err = VYrHandToHand(otherDataRef, &copy);
    if (err != kErrNone) return err;
    if (g->openForRead) SDH_CloseForRead(g);  // read pieces belong to the old contents
    DisposeHandle(g->dataRef);
    g->dataRef = copy;
    return kErrNone;
}

VYStatus SDH_GetTemporaryDataRefCapabilities(SDHGlobals*, SInt32* flags) {
    if (!flags) return kErrParam;
    *flags = kFileDataRefTemporaryCapabilities;
    return kErrNone;
}

VYStatus SDH_UseTemporaryDataRef(SDHGlobals* g, SInt32 flags) {
    InstanceLock lock(g);
    AliasHandle alias = nullptr;
    const VYStatus err = FileDataRefMakeTemporary(g->dataRef, flags, &alias);
    if (err != kErrNone) return err;
    if (g->openForRead) SDH_CloseForRead(g);
    DisposeHandle(g->dataRef);
    g->dataRef = alias;
    // The open is made as a component call on g->target, which SDH_Open sets to the instance
    // itself, and its result becomes the result of this call.
    if (flags & kDataRefOpenForWrite) return CallComponent(g->target, kDataHOpenForWriteSelect);
    return kErrNone;
}

// ---- Reads -------------------------------------------------------------------------------

VYStatus SDH_OpenForRead(SDHGlobals* g) {
    InstanceLock lock(g);
    if (g->client) return kErrNone;
    if (!g->dataRef) return kErrDataNoDataRef;
    const VYStatus err = RSOpenForRead(g->dataRef, &g->client);
    if (err == kErrNone) g->openForRead = 1;
    return err;
}

// The order matters. The rate callback goes first so that it cannot reschedule on a closing
// client; closing the client then settles the outstanding reads, which sets their records to
// deferred or finished; last, the deferred completions are run and the records freed.
VYStatus SDH_CloseForRead(SDHGlobals* g) {
    InstanceLock lock(g);
    DropRateCallBack(g);
    if (g->client) {
        RSCloseForRead(g->client);  // cancels the unissued reads and waits for the issued ones
        g->client = nullptr;
    }
    g->openForRead = 0;
    sdhCallDeferredCompletionRoutines(g);
    removeEmptyScheduleRecs(g);
    return kErrNone;
}

// Queues a read for its deadline, or reads and waits when there is no schedule record or the
// deadline has passed. Either way a record carries the completion and status between this routine
// and the scheduler's callback, and it must be linked and filled in before RSRequest, since the
// callback may run on another thread at once.
VYStatus SDH_ScheduleData64(SDHGlobals* g, Ptr buffer, const wide* offset, SInt32 size,
                                   RefConType refCon, DataHSchedulePtr sched, DataHCompletionUPP completion) {
    InstanceLock lock(g);
    // A null buffer is allowed with a size of 0; a negative size is refused here because it is
    // cast to unsigned below.
    if (!offset || size < 0 || (!buffer && size > 0)) return kErrParam;
    if (VYStatus err = SDH_OpenForRead(g); err != kErrNone) return err;
    // Completions left from earlier reads are delivered before the new read is queued, and the
    // records this finishes are freed by the next line.
    sdhCallDeferredCompletionRoutines(g);
    removeEmptyScheduleRecs(g);
    auto* rec = new (std::nothrow) SDScheduleRec();
    if (!rec) return kErrMemFull;
    rec->completion = completion;
    rec->refCon = refCon;
    rec->buffer = buffer;
    rec->owner = g;
    rec->next = g->scheduleRecs;
    g->scheduleRecs = rec;
    const UInt64 now = Microseconds();
    UInt32 flags = g->requestFlags;
    if (sched) {
        // One callback serves the instance, on the time base of the first schedule record that has
        // one. SDH_CloseForRead and SDH_SetTimeBase drop it, after which the next such read arms
        // another.
        if (!g->rateCallBack && sched->timeNeededBy.base) {
            g->rateCallBack = NewCallBack(sched->timeNeededBy.base, kCallBackAtRate);
            if (g->rateCallBack) {
                g->rateTimeBase = sched->timeNeededBy.base;
                CallMeWhen(g->rateCallBack, SDHRateCallBackProc, reinterpret_cast<RefConType>(g),
                           kTriggerRateChange, 0, 0);
            }
        }
        rec->timeNeeded = sched->timeNeededBy;
        rec->timeValue = WideToInt64(sched->timeNeededBy.value);
        rec->deadline = DeadlineFor(rec->timeNeeded, rec->timeValue);
        // Immediate delivery needs both the extended record mark and bit 0 of extendedVers.
        // Without them the completion waits for a later call into the handler.
        rec->immediate =
            static_cast<OSType>(sched->extendedID) == kSDHExtendedRecord && (sched->extendedVers & 1);
        if (sched->timeNeededBy.scale == -1) flags |= kSDHScaleUnknown;
        if (rec->timeValue < 0) flags |= kSDHNegativeTime;
    }
    const SInt64 at = WideToInt64(*offset);
    // With now at 5,000,000, a deadline of 5,500,000 is queued and this call returns without
    // waiting, while 4,900,000 is read and waited for below. A parked deadline compares as later
    // than now, so reads on a stopped time base are queued.
    if (sched && now <= rec->deadline) {
        const VYStatus err = RSRequest(g->client, at, static_cast<UInt32>(size), buffer, myReadSchedulerCallback,
                                    reinterpret_cast<RefConType>(rec), rec->deadline, flags);
        // No callback is expected for a refused request, so the record is marked finished here for
        // the next sweep to free. The caller learns of the failure from the return value and its
        // completion is not called.
        if (err != kErrNone) rec->finished.store(true);
        return err;
    }
    // Needed now: read it and wait.
    VYStatus err =
        RSRequest(g->client, at, static_cast<UInt32>(size), buffer, myNonDeferringReadSchedulerCallback,
                  reinterpret_cast<RefConType>(rec), rec->deadline, flags);
    if (err != kErrNone) {
        rec->finished.store(true);
        return err;
    }
    // The false asks the scheduler to finish the read, not cancel it. The instance mutex stays
    // held during the wait, which works because the callback does not take it.
    RSFinish(g->client, buffer, false);
    if (!rec->immediate && rec->completion) sdhCallDataHCompletionRoutine(rec);
    VYStatus status = rec->status.load();
    if (status == kErrEOF && !g->reportEndOfFile.load()) status = kErrNone;
    return status;
}

VYStatus SDH_ScheduleData(SDHGlobals* g, Ptr buffer, SInt32 offset, SInt32 size, RefConType refCon,
                                 DataHSchedulePtr sched, DataHCompletionUPP completion) {
    const wide at = Int64ToWide(offset);
    return SDH_ScheduleData64(g, buffer, &at, size, refCon, sched, completion);
}

VYStatus SDH_GetData(SDHGlobals* g, Handle h, SInt32 hOffset, SInt32 offset, SInt32 size) {
    // The size is compared with what is left after hOffset instead of adding the two, which could
    // overflow. For a 100-byte handle and hOffset 60, sizes up to 40 pass.
    if (!h || hOffset < 0 || size < 0 || hOffset > GetHandleSize(h) || size > GetHandleSize(h) - hOffset)
        return kErrParam;
    // The offset is taken as unsigned, which reaches up to 4 GB: a passed value of -2147483648
    // reads at 2147483648.
    const wide at = Int64ToWide(static_cast<UInt32>(offset));
    // The handle is locked because its block must not move while the read fills it. The read has
    // no schedule record, so it is over when the call returns and the former state can be
    // restored.
    const SInt8 state = HGetState(h);
    HLock(h);
    const VYStatus err = SDH_ScheduleData64(g, *h + hOffset, &at, size, 0, nullptr, nullptr);
    HSetState(h, state);
    return static_cast<VYStatus>(err);
}

// Queues a read that is due now and returns without waiting. The completion is deferred to a later
// call, unless a notify procedure set through SDH_SetInfo is pending.
VYStatus SDH_ReadAsync(SDHGlobals* g, void* buffer, UInt32 size, const wide* offset,
                              DataHCompletionUPP completion, RefConType refCon) {
    InstanceLock lock(g);
    if (!offset || (!buffer && size > 0)) return kErrParam;
    if (VYStatus err = SDH_OpenForRead(g); err != kErrNone) return err;
    sdhCallDeferredCompletionRoutines(g);
    auto* rec = new (std::nothrow) SDScheduleRec();
    if (!rec) return kErrMemFull;
    rec->completion = completion;
    rec->refCon = refCon;
    rec->buffer = static_cast<Ptr>(buffer);
    rec->owner = g;
    // The notify procedure takes the place of the caller's completion and runs on the scheduler's
    // callback. It is used up by this one read; the next read has its normal completion again.
    if (g->taskNotifyProc) {
        rec->completion = g->taskNotifyProc;
        rec->immediate = true;
        g->taskNotifyProc = nullptr;
    }
    rec->deadline = Microseconds();
    rec->next = g->scheduleRecs;
    g->scheduleRecs = rec;
    const VYStatus err = RSRequest(g->client, WideToInt64(*offset), size, buffer, myReadSchedulerCallback,
                                reinterpret_cast<RefConType>(rec), rec->deadline, g->requestFlags);
    if (err != kErrNone) rec->finished.store(true);
    return err;
}

// Finishes or cancels one read, or all of them when the buffer is null. The resulting completions
// are run before returning. A buffer without an unfinished record is an error while the file is
// open for reading.
VYStatus SDH_FinishData(SDHGlobals* g, Ptr buffer, Boolean cancel) {
    InstanceLock lock(g);
    if (g->client) {
        if (buffer) {
            bool ours = false;
            // A read whose completion is still deferred counts as ours, since it is not marked
            // finished until that completion has run.
            for (SDScheduleRec* rec = g->scheduleRecs; rec && !ours; rec = rec->next)
                ours = rec->buffer == buffer && !rec->finished.load();
            if (!ours) return kErrParam;
        }
        RSFinish(g->client, buffer, cancel != 0);
    }
    sdhCallDeferredCompletionRoutines(g);
    removeEmptyScheduleRecs(g);
    return kErrNone;
}

VYStatus SDH_Task(SDHGlobals* g) {
    InstanceLock lock(g);
    // The idle request is cleared before the completions are run. In the reverse order, a read
    // completing in between would have its request for an idle call wiped out and its completion
    // left waiting.
    if (IdleManager im = g->idleManager.load()) VYIdleManagerSetNextIdleTimeNever(im);
    sdhCallDeferredCompletionRoutines(g);
    return kErrNone;
}

VYStatus SDH_PollRead(SDHGlobals*, void*, UInt32*) {
    return kErrParam;
}

VYStatus SDH_SetIdleManager(SDHGlobals* g, IdleManager im) {
    InstanceLock lock(g);
    // A manager must be removed with null before another can be set; replacing one directly is
    // refused.
    if (im && g->idleManager.load()) return kErrParam;
    g->idleManager.store(im);
    return kErrNone;
}

VYStatus SDH_SetTimeBase(SDHGlobals* g, TimeBase) {
    InstanceLock lock(g);
    DropRateCallBack(g);  // the next scheduled read arms one on its own time base
    return kErrNone;
}

VYStatus SDH_PlaybackHints(SDHGlobals*, SInt32, UInt32, UInt32, SInt32) {
    return kErrNone;
}
// There is no cache in this handler, so setting a limit, asking for it and flushing succeed
// without doing anything.
VYStatus SDH_SetCacheSizeLimit(SDHGlobals*, Size) {
    return kErrNone;
}
VYStatus SDH_GetCacheSizeLimit(SDHGlobals*, Size*) {
    return kErrNone;
}
VYStatus SDH_FlushCache(SDHGlobals*) {
    return kErrNone;
}

VYStatus SDH_GetInfoFlags(SDHGlobals*, UInt32* flags) {
    if (flags) *flags = 1;
    return kErrNone;
}

VYStatus SDH_GetBufferSpecs(SDHGlobals*, DataHBufferSpecsRecord* record) {
    // The caller states the size of its record, and one too small to hold the fields used here is
    // refused before they are read or written.
    if (!record || record->recordSize < kDataHBufferSpecsMinimumSize) return kErrParam;
    SInt64 bufferSize = 0;
    SInt64 dataOffset = 0;
    RSComputeBufferSpecs(record->fileOffset, record->size, &bufferSize, &dataOffset);
    // The results are computed in 64 bits and checked before either field is stored, so the record
    // is unchanged when the buffer would not fit in 32 bits.
    if (bufferSize > static_cast<SInt64>(UINT32_MAX)) return kErrValueTooLargeFor32;
    record->bufferSize = static_cast<UInt32>(bufferSize);
    record->dataOffset = static_cast<UInt32>(dataOffset);
    return kErrNone;
}

// Uses the best source at hand: the open read client, then the write path, and with neither open
// the file's catalog entry found through the alias.
VYStatus SDH_GetFileSize64(SDHGlobals* g, wide* size) {
    InstanceLock lock(g);
    if (!size) return kErrParam;
    SInt64 eof = 0;
    if (g->client) {
        const VYStatus err = RSGetEOF(g->client, &eof);
        if (err != kErrNone) return err;
    } else if (g->writeRefNum) {
        const VYStatus err = KQGetEOF64(g->writeRefNum, &eof);
        if (err != kErrNone) return err;
        // An asynchronous write still under way may not show in the file's size yet. With an end
        // of file at 1,000 and 300 bytes being written at 900, writeEnd is 1,200 and that is the
        // size reported.
        if (g->writeInFlight.load()) eof = std::max(eof, g->writeEnd);
    } else {
        if (!g->dataRef) return kErrParam;
        FSRef target{};
        SInt16 count = 1;
        Boolean needsUpdate = false;
        VYStatus err = FSMatchAlias(nullptr, kSDHAliasMatchRules, g->dataRef, &count, &target, &needsUpdate,
                                 nullptr, nullptr);
        FSCatalogInfo info{};
        if (err == kErrNone)
            err = FSGetCatalogInfo(&target, kFSCatInfoDataSizes, &info, nullptr, nullptr, nullptr);
        if (err != kErrNone) return err;
        eof = static_cast<SInt64>(info.dataLogicalSize);
    }
    *size = Int64ToWide(eof);
    return kErrNone;
}

VYStatus SDH_GetFileSize(SDHGlobals* g, SInt32* size) {
    if (!size) return kErrParam;
    wide big{};
    const VYStatus err = SDH_GetFileSize64(g, &big);
    if (err != kErrNone) return err;
    const SInt64 value = WideToInt64(big);
    // A size of 2,147,483,648 or more cannot be returned in 32 signed bits and gives an error,
    // with the caller's variable left alone.
    if (value > INT32_MAX) return kErrValueTooLargeFor32;
    *size = static_cast<SInt32>(value);
    return kErrNone;
}

// ---- Writes ------------------------------------------------------------------------------

VYStatus SDH_OpenForWrite(SDHGlobals* g) {
    InstanceLock lock(g);
    // Unlike opening for read, a second open for write is an error.
    if (g->writeRefNum) return kErrDataAlreadyOpenForWrite;
    if (!g->dataRef) return kErrDataNoDataRef;
    SInt16 ref = 0;
    const VYStatus err = KQOpen(g->dataRef, kKQPermWrite, &ref, nullptr);
    if (err == kErrNone) g->writeRefNum = ref;
    return err;
}

VYStatus SDH_CloseForWrite(SDHGlobals* g) {
    InstanceLock lock(g);
    if (!g->writeRefNum) return kErrDataAlreadyClosed;
    // An asynchronous write still uses the file and writeParams, so the close waits for it.
    // SDHCompletion clears the flag without taking the mutex held here, so the wait can end.
    while (g->writeInFlight.load())
        VYMLYieldCPUTime(1);
    const VYStatus err = KQFlush(g->writeRefNum);
    if (err != kErrNone) return err;  // the file stays open
    KQClose(g->writeRefNum);
    g->writeRefNum = 0;
    return kErrNone;
}

VYStatus SDH_FlushData(SDHGlobals* g) {
    InstanceLock lock(g);
    if (!g->writeRefNum) return kErrDataNotOpenForWrite;
    return KQFlush(g->writeRefNum);
}

// Appends to the end of the file. The offset argument is output only: it receives the position
// where the data landed, and is left alone on error.
VYStatus SDH_PutData(SDHGlobals* g, Handle h, SInt32 hOffset, SInt32* offset, SInt32 size) {
    InstanceLock lock(g);
    if (!g->writeRefNum) return kErrDataNotOpenForWrite;
    if (!h || hOffset < 0 || size < 0 || hOffset > GetHandleSize(h) || size > GetHandleSize(h) - hOffset)
        return kErrParam;
    const SInt8 state = HGetState(h);
    HLock(h);
    UInt32 count = static_cast<UInt32>(size);
    UInt32 at = 0;
    const VYStatus err = KQAppend(g->writeRefNum, &count, *h + hOffset, &at);
    HSetState(h, state);
    if (err == kErrNone && offset) *offset = static_cast<SInt32>(at);
    return err;
}

VYStatus SDH_Append64(SDHGlobals* g, void* data, wide* fileOffset, UInt32 size) {
    InstanceLock lock(g);
    if (!g->writeRefNum) return kErrDataNotOpenForWrite;
    if (!data && size) return kErrParam;
    UInt32 count = size;
    SInt64 at = 0;
    const VYStatus err = KQAppend64(g->writeRefNum, &count, data, &at);
    if (err == kErrNone && fileOffset) *fileOffset = Int64ToWide(at);
    return err;
}
namespace {

// Copies what the completion needs out of the globals and clears writeInFlight last. Once that
// flag is down, a waiting SDH_Write64 may refill the write fields and SDH_CloseForWrite may close
// the file, so the caller's completion has to be over by then.
void SDHCompletion(KQParamBlock* pb) {
    auto* g = reinterpret_cast<SDHGlobals*>(pb->ioRefCon);
    DataHCompletionUPP completion = g->writeCompletion;
    Ptr data = g->writeData;
    const RefConType refCon = g->writeRefCon;
    const VYStatus result = KQGetResult(pb);
    if (completion) completion(data, refCon, result);
    g->writeInFlight.store(false);
}
}  // namespace

// Writes at a given position, asynchronously if bit 0 of asyncWriteInfo is set and there is a
// completion, and otherwise before returning. In the synchronous case the completion is called
// with the result on the caller's thread.
VYStatus SDH_Write64(SDHGlobals* g, Ptr data, const wide* offset, SInt32 size,
                            DataHCompletionUPP completion, RefConType refCon) {
    InstanceLock lock(g);
    if (!g->writeRefNum) {
        // A file that is not open is reported through the completion as well as the result; bad
        // arguments are reported by the result alone.
        if (completion) completion(data, refCon, kErrFileNotOpen);
        return kErrFileNotOpen;
    }
    if (!offset || size < 0 || (!data && size > 0)) return kErrParam;
    const SInt64 at = WideToInt64(*offset);
    UInt32 count = static_cast<UInt32>(size);
    if (g->asyncWriteInfo & 1) {
        // The globals have room for the details of a single write, so the earlier one must end
        // before they are overwritten. A write without a completion waits here too and then goes
        // the synchronous way, keeping the order of writes.
        while (g->writeInFlight.load())
            VYMLYieldCPU();  // one asynchronous write at a time
        if (completion) {
            g->writeCompletion = completion;
            g->writeRefCon = refCon;
            g->writeData = data;
            g->writeEnd = at + size;
            // Raised before the write is issued, because its completion may run before KQWrite64
            // returns. Raised afterwards, it could stay up with nothing left to clear it.
            g->writeInFlight.store(true);
            g->writeParams.ioCompletion = SDHCompletion;
            g->writeParams.ioRefCon = reinterpret_cast<RefConType>(g);
            const VYStatus err = KQWrite64(g->writeRefNum, &count, data, &at, &g->writeParams);
            // The write did not start, so the flag is taken down here; otherwise the next write
            // and the close would wait without end.
            if (err < 0) {
                g->writeInFlight.store(false);
                g->writeEnd = 0;
                return err;
            }
            return kErrNone;
        }
    }
    const VYStatus err = KQWrite64(g->writeRefNum, &count, data, &at);
    if (completion) completion(data, refCon, err);
    return err;
}

VYStatus SDH_Write(SDHGlobals* g, Ptr data, SInt32 offset, SInt32 size, DataHCompletionUPP completion,
                          RefConType refCon) {
    // The 32-bit offset is taken as unsigned, so a position of 3,000,000,000, which arrives as
    // -1,294,967,296, is written where it was meant.
    const wide at = Int64ToWide(static_cast<UInt32>(offset));
    return SDH_Write64(g, data, &at, size, completion, refCon);
}

VYStatus SDH_SetFileSize64(SDHGlobals* g, const wide* size) {
    InstanceLock lock(g);
    if (!g->writeRefNum) return kErrNotOpen;
    if (!size) return kErrParam;
    FSForkIOParam pb{};
    pb.forkRefNum = g->writeRefNum;
    pb.positionMode = fsFromStart;
    // The new size is given as a position from the start of the file, so it can shorten the file
    // as well as extend it.
    pb.positionOffset = WideToInt64(*size);
    return PBSetForkSizeSync(&pb);
}

VYStatus SDH_SetFileSize(SDHGlobals* g, SInt32 size) {
    const wide big = Int64ToWide(static_cast<UInt32>(size));
    return SDH_SetFileSize64(g, &big);
}
namespace {

// Reserves space beyond the logical end of file; the flags keep their all-or-nothing
// and contiguous bits.
VYStatus PreallocateFrom(SDHGlobals* g, UInt64 size, UInt32 flags, UInt64* actual) {
    if (!g->writeRefNum) return kErrFileNotOpen;
    return FSAllocateFork(g->writeRefNum,
                          static_cast<UInt16>(flags & (kFSAllocAllOrNothingMask | kFSAllocContiguousMask)),
                          fsFromLEOF, 0, size, actual);
}
}  // namespace

// Asks for size bytes beyond the present end and reports how many were obtained, which is stored
// for the caller on success alone.
VYStatus SDH_Preallocate64(SDHGlobals* g, const wide* size, wide* actual, UInt32 flags) {
    InstanceLock lock(g);
    if (!size) return kErrParam;
    UInt64 got = 0;
    const VYStatus err = PreallocateFrom(g, static_cast<UInt64>(WideToInt64(*size)), flags, &got);
    if (err == kErrNone && actual) *actual = Int64ToWide(static_cast<SInt64>(got));
    return err;
}

VYStatus SDH_Preallocate(SDHGlobals* g, UInt32 size, UInt32* actual, UInt32 flags) {
    InstanceLock lock(g);
    UInt64 got = 0;
    const VYStatus err = PreallocateFrom(g, size, flags, &got);
    // An amount that does not fit in 32 bits is reported as the largest value that does.
    if (err == kErrNone && actual) *actual = got > UINT32_MAX ? 0xFFFFFFFFu : static_cast<UInt32>(got);
    return err;
}

// ---- Information keys and properties --------------------------------------------------------

namespace {

// Translates the instance's settings into the form that the shared information-key helpers use.
// The two request flag bits have different names there, so they are mapped one by one. SDH_SetInfo
// performs the reverse mapping; a setting added here must be added there too.
FileDataHInfo KeptInfo(const SDHGlobals* g) {
    FileDataHInfo kept;
    kept.ioFlags = ((g->requestFlags & kSDHHostNoCache) ? kFileDataHIONoCache : 0u) |
                   ((g->requestFlags & kSDHNeverCombine) ? kFileDataHIONeverCombine : 0u);
    kept.taskNotifyProc = g->taskNotifyProc;
    kept.asyncWriteInfo = g->asyncWriteInfo;
    return kept;
}

}  // namespace

VYStatus SDH_SetInfo(SDHGlobals* g, OSType what, void* info) {
    InstanceLock lock(g);
    FileDataHInfo kept = KeptInfo(g);
    // The helper works on a copy, so a refused key or value leaves the instance's settings
    // unchanged.
    if (VYStatus err = FileDataHSetInfo(&kept, what, info)) return err;
    // The two mapped bits are cleared and set anew, and the other bits of requestFlags are carried
    // over. Reads already queued keep the flags they were requested with.
    g->requestFlags = (g->requestFlags & ~(kSDHHostNoCache | kSDHNeverCombine)) |
                      ((kept.ioFlags & kFileDataHIONoCache) ? kSDHHostNoCache : 0u) |
                      ((kept.ioFlags & kFileDataHIONeverCombine) ? kSDHNeverCombine : 0u);
    g->taskNotifyProc = kept.taskNotifyProc;
    g->asyncWriteInfo = kept.asyncWriteInfo;
    return kErrNone;
}

VYStatus SDH_GetInfo(SDHGlobals* g, OSType what, void* info) {
    InstanceLock lock(g);
    return FileDataHGetInfo(KeptInfo(g), what, info);
}

// Starts from the answer for the two switches, a one-byte Boolean that can be read and set, and
// adjusts it for the others: read-ahead is read-only, and the volume flags are a read-only
// four-byte integer. The outputs are optional and are not written for an unknown property.
VYStatus SDH_GetComponentPropertyInfo(SDHGlobals*, OSType propClass, OSType propID, OSType* outType,
                                             ByteCount* outSize, UInt32* outFlags) {
    if (propClass != kPropClassDataHandler) return kErrPropertyNotSupported;
    OSType type = FourCC("bool");
    ByteCount size = 1;
    UInt32 flags = kComponentPropertyFlagCanGetNow | kComponentPropertyFlagCanSetNow;
    if (propID == kPropAllowsReadAhead) {
        flags = kComponentPropertyFlagCanGetNow;
    } else if (propID == kPropVolumeFlags) {
        type = FourCC("long");
        size = 4;
        flags = kComponentPropertyFlagCanGetNow;
    } else if (propID != kPropDeliverCancelled && propID != kPropReportEndOfFile) {
        return kErrPropertyNotSupported;
    }
    if (outType) *outType = type;
    if (outSize) *outSize = size;
    if (outFlags) *outFlags = flags;
    return kErrNone;
}
namespace {

VYStatus VolumeFlags(SDHGlobals* g, void* value, ByteCount* outSize) {
    SInt32 flags = 0;
    bool written = false;
    const VYStatus err = FileDataRefVolumeFlags(g->dataRef, true, &flags, &written);
    // Whether a value was produced is tracked apart from the error, so the value is stored
    // whenever there is one and the helper's status is returned regardless. The caller must have
    // checked that the buffer holds four bytes.
    if (written) {
        std::memcpy(value, &flags, 4);
        if (outSize) *outSize = 4;
    }
    return err;
}
}  // namespace

VYStatus SDH_GetComponentProperty(SDHGlobals* g, OSType propClass, OSType propID, ByteCount bufferSize,
                                         void* value, ByteCount* outSize) {
    if (propClass != kPropClassDataHandler) return kErrPropertyNotSupported;
    if (!value) return kErrParam;
    // The switches are atomics and read-ahead is a constant, so these answers need no lock. The
    // volume flags use the data reference, which another call could replace, and are therefore
    // read under the mutex.
    auto putBool = [&](bool b) -> VYStatus {
        if (bufferSize < 1) return kErrPropertySizeMismatch;
        *static_cast<Boolean*>(value) = b ? 1 : 0;
        if (outSize) *outSize = 1;
        return kErrNone;
    };
    if (propID == kPropDeliverCancelled) return putBool(g->deliverCancelled.load());
    if (propID == kPropReportEndOfFile) return putBool(g->reportEndOfFile.load());
    if (propID == kPropAllowsReadAhead) return putBool(true);
    if (propID == kPropVolumeFlags) {
        if (bufferSize < 4) return kErrPropertySizeMismatch;
        InstanceLock lock(g);
        return VolumeFlags(g, value, outSize);
    }
    return kErrPropertyNotSupported;
}

// A changed switch affects reads that complete from now on, including those already queued,
// because MapStatus looks at it when the read ends. Values wider than one byte are accepted, but
// the first byte alone is used.
VYStatus SDH_SetComponentProperty(SDHGlobals* g, OSType propClass, OSType propID, ByteCount size,
                                         const void* value) {
    if (propClass != kPropClassDataHandler) return kErrPropertyNotSupported;
    if (!value) return kErrParam;
    if (propID == kPropDeliverCancelled || propID == kPropReportEndOfFile) {
        if (size < 1) return kErrPropertySizeMismatch;
        const bool on = *static_cast<const Boolean*>(value) != 0;
        (propID == kPropDeliverCancelled ? g->deliverCancelled : g->reportEndOfFile).store(on);
        return kErrNone;
    }
    // Known but read-only properties get their own error, so a caller can tell them from unknown
    // ones.
    if (propID == kPropAllowsReadAhead || propID == kPropVolumeFlags) return kErrPropertyReadOnly;
    return kErrPropertyNotSupported;
}
