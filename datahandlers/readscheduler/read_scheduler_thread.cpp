// The read scheduler's thread: issue, intake, delivery and sleep, one pass after
// another, for the life of the process.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "datahandlers/readscheduler/read_scheduler_internal.h"
#include "host/core/status.h"
#include "host/files/file_layer.h"
#include "host/files/file_manager.h"
#include "host/threads/time.h"

using Request = ReadSchedulerRequest;

namespace {

// Gives null for a request without a client, and callers such as Covers treat that as matching no
// file.
RSFile* RequestFile(const Request* r) {
    return r->client ? r->client->file : nullptr;
}

// Works in the clock of Microseconds(). With a lead time of 5000, a deadline of 20000 gives 15000
// and a deadline of 3000 gives 1. The value 0 is kept for reads without a deadline, which
// therefore sort ahead of everything else in the pending list.
UInt64 IssueTimeFor(const ReadScheduler* rs, UInt64 deadline) {
    if (deadline == 0) return 0;
    // A deadline nearer the clock's start than the lead time is overdue: it goes right
    // after the reads without a deadline.
    return deadline > rs->leadTime ? deadline - rs->leadTime : 1;
}

// One part of an issued request is done. True for the part that completes it; from
// the moment its state reads done, the thread may deliver and free it.
bool CommonCompletion(ReadScheduler* rs, Request* r, VYStatus status) {
    // The exchange succeeds only while the status is still kErrNone, so the first failing part
    // decides the request's status and later errors leave it alone.
    if (status != kErrNone) {
        SInt32 none = kErrNone;
        r->status.compare_exchange_strong(none, status);
    }
    // Taken before the count goes up: once this part is counted, another thread may count the last
    // one and the request may be freed, so r->parts can't be read afterwards.
    const UInt32 parts = r->parts;
    // With three parts, the calls that raise partsDone to 1 and 2 return false, and the one that
    // raises it to 3 goes on to mark the request done.
    if (r->partsDone.fetch_add(1) + 1 != parts) return false;
    // Both counts move before the state does. DeliverRequest lowers completedCount again, so a
    // request that could be seen as done before it was counted might take the count below zero.
    rs->outstandingCount.fetch_sub(1);
    rs->completedCount.fetch_add(1);
    r->state.store(kRSStateDone, std::memory_order_release);
    return true;
}

// The piece gets its status first and its state second, with release order, so whoever sees
// kPieceRead also sees the right status and bytes. Both come before CommonCompletion, after which
// the request may be delivered and its hold on the piece given up.
void PieceCompletion(VYKQReadBlock* block, RefConType refcon, VYStatus result) {
    ReadScheduler* rs = sReadScheduler.load(std::memory_order_acquire);
    AligningPiece* piece = block->piece;
    piece->status.store(result, std::memory_order_relaxed);
    piece->state.store(kPieceRead, std::memory_order_release);
    if (CommonCompletion(rs, reinterpret_cast<Request*>(refcon), result))
        TSSignalSemaphore(rs->wakeSemaphore);
}

// A piece that serves as both head and tail is released once. A request without a head piece
// passes null on, so ReleaseAligningPiece has to accept null. Clearing the pointers keeps a second
// call from releasing the same piece again.
void ReleasePieces(Request* r) {
    ReleaseAligningPiece(r->headPiece);
    if (r->tailPiece != r->headPiece) ReleaseAligningPiece(r->tailPiece);
    r->headPiece = nullptr;
    r->tailPiece = nullptr;
}

// Ends a finish, cancel or close call for the client. It runs either straight from FinishOrCancel,
// when there is nothing to wait for, or from CountedBookkeeping, when the last counted read has
// been delivered. A closing client is disposed of here, on the scheduler thread, before it is
// woken.
void FinishClientWait(ReadScheduler* rs, RSClient* client) {
    client->busy.store(0);
    if (client->disposeWhenIdle) {
        client->disposeWhenIdle = false;
        DisposeRegisteredFileClient(rs, client);
    }
    // The last touch of the client: its thread may free it as soon as it wakes.
    TSSignalSemaphore(client->semaphore);
}

// FinishOrCancel marks the reads a client waits for; each marked read lowers waitCount once as it
// leaves. With three marked reads, the third delivery takes the count from 1 to 0 and wakes the
// client.
void CountedBookkeeping(ReadScheduler* rs, Request* r) {
    if (!r->counted) return;
    r->counted = false;
    RSClient* client = r->client;
    if (client->waitCount > 0 && --client->waitCount == 0) FinishClientWait(rs, client);
}

// ---- Aligned ranges and pieces ---------------------------------------------------------

VYStatus AssureRequestWithinFile(Request* r) {
    RSFile* file = RequestFile(r);
    // Written as a subtraction so that the test itself can't overflow; after it, offset + size is
    // known to fit in 64 bits.
    if (r->offset < 0 || r->size > INT64_MAX - r->offset) return kErrPosition;
    const SInt64 end = r->offset + r->size;
    // The remembered end of file is trusted while the request lies inside it. Only a request that
    // reaches past it asks the system again, which lets a file that has grown be read to its new
    // end.
    if (file->endOfFile < end) {
        SInt64 eof = 0;
        if (VYStatus err = KQGetEOF64(file->fileReference, &eof)) return err;
        file->endOfFile = eof;
        if (eof < end) {
            // Still short: what the system itself says the file holds past the fork's start.
            int fd = -1;
            SInt64 forkStart = 0;
            struct stat st;
            if (VYStatus err = GetForkPhysicalInfo(file->fileReference, &fd, &forkStart)) return err;
            if (::fstat(fd, &st) != 0) return VYErrnoToOSErr(errno);
            file->endOfFile = static_cast<SInt64>(st.st_size) - forkStart;
        }
    }
    // A read that starts at or after the end has no bytes to give, so it fails here and is never
    // scheduled.
    if (r->offset >= file->endOfFile) return kErrEOF;
    // Example: a file of 1000 bytes and a read of 200 at offset 900 leave size 100 and pastEnd
    // 100. The shortened read goes ahead; on delivery the last 100 bytes of the buffer are zeroed
    // and the status becomes kErrEOF.
    if (end > file->endOfFile) {
        r->pastEnd = end - file->endOfFile;
        r->size -= r->pastEnd;
    }
    return kErrNone;
}

// Splits a request into a head and a tail that go through shared pieces and a middle that is read
// straight into the caller's buffer. With pieces of 100, a read of 300 at 250 has alignedStart
// 200, alignedEnd 600, a head of 50 from piece 200, a middle of 200 at 300 and a tail of 50 from
// piece 500. The request must have been trimmed to the file first, since size and endOfFile are
// used as they stand.
void ComputeAlignedRanges(const ReadScheduler* rs, Request* r) {
    const SInt64 piece = static_cast<SInt64>(rs->aligningPieceSize);
    const SInt64 end = r->offset + r->size;
    r->headLength = 0;
    r->tailLength = 0;
    // Without pieces the aligned range is the exact range, and the whole read becomes the middle.
    if (!rs->useAligningPieces) {
        r->alignedStart = r->offset;
        r->alignedEnd = end;
    } else {
        const SInt64 skip = r->offset % piece;
        r->alignedStart = r->offset - skip;
        if (end - r->alignedStart > piece) {
            const SInt64 tail = end % piece;
            r->tailLength = static_cast<UInt32>(tail);
            if (tail != 0) {
                r->tailStart = end - tail;
                r->alignedEnd = end + (piece - tail);
            } else {
                r->alignedEnd = end;
            }
        } else {
            // The request fits in a single piece. A read of 30 at 210 gets the range 200 to 300
            // and has no tail.
            r->alignedEnd = r->alignedStart + piece;
        }
        // A head is needed when the start is off a boundary or the read is shorter than a piece.
        // For 30 bytes at 210 the smaller of 30 and 90 is taken, so the head is the whole read and
        // no middle is left. A read of exactly one piece on a boundary has no head and is all
        // middle.
        if (skip != 0 || r->size < piece) {
            r->headStart = r->alignedStart;
            r->headLength = static_cast<UInt32>(std::min(r->size, piece - skip));
        }
        // The last piece of a file may be short: with an end of file at 560, the range 200 to 600
        // becomes 200 to 560.
        r->alignedEnd = std::min(r->alignedEnd, RequestFile(r)->endOfFile);
    }
    // The middle's length later tells IssueRequest and SupplyBytes whether there is a middle at
    // all, so the block is reset before being filled in, and is left reset when head and tail
    // cover everything.
    ResetVYKQReadBlock(&r->middleRead);
    const SInt64 middle = r->size - r->headLength - r->tailLength;
    if (middle > 0) {
        r->middleRead.buffer = static_cast<Ptr>(r->buffer) + r->headLength;
        r->middleRead.offset = r->offset + r->headLength;
        r->middleRead.length = static_cast<UInt32>(middle);
        r->middleRead.completion = NewVYKQCompletionUPP(SDH_VYKQ_IO_Completion);
        r->middleRead.refcon = reinterpret_cast<RefConType>(r);
    }
}

// Finds the pieces that ComputeAlignedRanges asked for. If the tail piece can't be had, a head
// piece already found stays on the request, and CompleteAtOnce releases it.
VYStatus SetRequestAligningPieces(ReadScheduler* rs, Request* r) {
    RSFile* file = RequestFile(r);
    const SInt64 piece = static_cast<SInt64>(rs->aligningPieceSize);
    if (r->headLength && !r->headPiece) {
        r->headPiece =
            FindAligningPiece(rs, file, r->headStart, std::min(r->alignedEnd, r->headStart + piece));
        if (!r->headPiece) return kErrMemFull;
    }
    if (r->tailLength && !r->tailPiece) {
        r->tailPiece = FindAligningPiece(rs, file, r->tailStart, r->alignedEnd);
        if (!r->tailPiece) return kErrMemFull;
    }
    return kErrNone;
}

void FulfillFromHeadPiece(Request* r) {
    const AligningPiece* p = r->headPiece;
    if (!p || r->headLength == 0) return;
    // The request may start inside the piece: for a request at 250 and a piece at 200, copying
    // begins 50 bytes into the piece.
    std::memcpy(r->buffer, p->buffer + (r->offset - p->start), r->headLength);
}

void FulfillFromTailPiece(Request* r) {
    const AligningPiece* p = r->tailPiece;
    if (!p || r->tailLength == 0) return;
    // The tail piece starts inside the request: for a request at 250 and a tail piece at 500, its
    // bytes go 250 into the buffer.
    std::memcpy(static_cast<char*>(r->buffer) + (p->start - r->offset), p->buffer, r->tailLength);
}

// Copies [start, start + length) out of what r read: its head piece, its middle, its
// tail piece, in that order. False when r did not read all of it.
bool SupplyBytes(const Request* r, SInt64 start, SInt64 length, char* destination) {
    SInt64 at = start;
    const SInt64 stop = start + length;
    // Each source gives bytes only if it holds the position reached so far, so the result has no
    // holes. With a head piece of 200 to 300, a middle of 300 to 500 and a tail piece of 500 to
    // 560, a wish for 280 to 520 takes 20, then 200, then 20 bytes. If a source is missing, the
    // position stops there and the function returns false, with the earlier bytes already copied.
    auto take = [&](SInt64 from, SInt64 to, const char* source) {
        if (at >= stop || at < from || at >= to) return;
        const SInt64 n = std::min(stop, to) - at;
        std::memcpy(destination + (at - start), source + (at - from), static_cast<size_t>(n));
        at += n;
    };
    if (const AligningPiece* p = r->headPiece) take(p->start, p->end, p->buffer);
    if (r->middleRead.length)
        take(r->middleRead.offset, r->middleRead.offset + r->middleRead.length, r->middleRead.buffer);
    if (const AligningPiece* p = r->tailPiece) take(p->start, p->end, p->buffer);
    return at >= stop;
}

// ---- Scheduling --------------------------------------------------------------------------

// r covers q when r's aligned range holds q's on the same file.
bool Covers(const Request* r, const Request* q) {
    const RSFile* file = RequestFile(r);
    return file && VYKQSameFile(file, RequestFile(q)) && ((r->flags | q->flags) & kRSFlagNeverCombine) == 0 &&
           r->alignedStart <= q->alignedStart && q->alignedEnd <= r->alignedEnd;
}

void SetStateWithCompanions(Request* r, UInt32 state) {
    r->state.store(state);
    for (Request* c = r->companions.head; c; c = c->next)
        c->state.store(state);
}

// Companion lists stay flat: q's own companions come along first.
void AttachAsCompanion(Request* owner, Request* q, UInt32 state) {
    while (Request* c = q->companions.head) {
        RSListUnlink(q->companions, c);
        c->state.store(state);
        RSListAppend(owner->companions, c);
    }
    q->state.store(state);
    RSListAppend(owner->companions, q);
}

// Looks only behind q, where entries are due at the same time or later, so being absorbed never
// delays one. The next pointer is read first because attaching an entry changes its links.
void AbsorbCoveredEntriesAfter(ReadScheduler* rs, Request* q) {
    for (Request* e = q->next; e;) {
        Request* next = e->next;
        if (Covers(q, e)) {
            RSListUnlink(rs->pending, e);
            AttachAsCompanion(q, e, kRSStateScheduled);
        }
        e = next;
    }
}

// Places a request that is in no list: onto a read in flight, onto a pending entry, or into the
// pending list, which stays sorted by issue time. Intake, rescheduling and the companions of
// failed or cancelled reads all come through here.
void ScheduleOneRequest(ReadScheduler* rs, Request* q) {
    // An issued read that holds these bytes serves them. Cancelled requests wait in the
    // in-flight list too but read nothing, and a failed read passes nothing on.
    for (Request* r = rs->inFlight.head; r; r = r->next) {
        const UInt32 state = r->state.load(std::memory_order_acquire);
        // A read that is done but still in the list hasn't had its completion called, so its
        // buffer and pieces can still serve. If an issued read fails later, DeliverRequest
        // schedules its companions again.
        const bool reading = state == kRSStateIssued || (state == kRSStateDone && r->status.load() == kErrNone);
        if (reading && Covers(r, q)) {
            AttachAsCompanion(r, q, kRSStateIssued);
            return;
        }
    }
    SetStateWithCompanions(q, kRSStateScheduled);
    // The result isn't needed yet: IssueRequest opens the file again if necessary and reports any
    // error then.
    AssureFileIsOpen(rs, q->client);
    q->issueTime = IssueTimeFor(rs, q->deadline);
    for (Request* e = rs->pending.head; e; e = e->next) {
        // An entry due earlier may take q along, which only brings q forward. With pending times
        // 0, 100 and 300, a q of 200 that nothing covers is put in front of 300.
        if (e->issueTime < q->issueTime) {
            if (Covers(e, q)) {
                AttachAsCompanion(e, q, kRSStateScheduled);
                return;
            }
            continue;
        }
        if (e->issueTime > q->issueTime) {
            RSListInsertBefore(rs->pending, q, e);
            AbsorbCoveredEntriesAfter(rs, q);
            return;
        }
        // A run of equal issue times: this file's entries stay together, in file order.
        Request* lastOfRun = nullptr;
        Request* lastOfFile = nullptr;
        for (; e && e->issueTime == q->issueTime; e = e->next) {
            lastOfRun = e;
            if (!VYKQSameFile(RequestFile(e), RequestFile(q))) continue;
            if (Covers(e, q)) {
                AttachAsCompanion(e, q, kRSStateScheduled);
                return;
            }
            // Stopping in front of an entry that q covers leaves it behind q, where the absorbing
            // walk will find it. Otherwise the order is by offset: with this file's entries at 0
            // and 500, a q at 300 goes between them.
            if (Covers(q, e) || e->alignedStart > q->alignedStart) {
                RSListInsertBefore(rs->pending, q, e);
                AbsorbCoveredEntriesAfter(rs, q);
                return;
            }
            lastOfFile = e;
        }
        // Past all of this file's entries in the run, q follows the last of them; a file new to
        // the run goes to its end.
        RSListInsertAfter(rs->pending, q, lastOfFile ? lastOfFile : lastOfRun);
        AbsorbCoveredEntriesAfter(rs, q);
        return;
    }
    // The list is empty or everything in it is due earlier, so nothing is behind q to absorb.
    RSListAppend(rs->pending, q);
}

// ---- Issue -------------------------------------------------------------------------------

void IssuePieceRead(ReadScheduler* rs, Request* r, AligningPiece* piece, bool head) {
    const UInt32 state = piece->state.load(std::memory_order_acquire);
    if (state == kPieceNotRead) {
        RSFile* file = RequestFile(r);
        // Set before the read starts, because the completion may run before VYKQReadAsync returns,
        // and its kPieceRead must not be overwritten.
        piece->state.store(kPieceBeingRead);
        piece->readBlock.completion =
            NewVYKQCompletionUPP(head ? SDH_VYKQ_Head_Completion : SDH_VYKQ_Tail_Completion);
        piece->readBlock.refcon = reinterpret_cast<RefConType>(r);
        const VYStatus err =
            VYKQReadAsync(file, rs->concurrentReadsAllowed ? kKQReadConcurrent : 0, &piece->readBlock);
        if (err == kErrNone) {
            rs->lastFile = file;
            rs->counters.hostReads.fetch_add(1);
            return;
        }
        piece->status.store(err);
        piece->state.store(kPieceRead, std::memory_order_release);
        CommonCompletion(rs, r, err);
    } else if (state == kPieceRead) {
        CommonCompletion(rs, r, static_cast<VYStatus>(piece->status.load()));
    } else if (head) {
        r->waitingForHeadPiece = true;  // another request is reading it
    } else {
        r->waitingForTailPiece = true;
    }
}

// Moves a pending request to the in-flight list and starts up to three reads for it. The request
// can't vanish during this function even if all its parts complete, since delivery happens on this
// same thread.
void IssueRequest(ReadScheduler* rs, Request* r) {
    RSListUnlink(rs->pending, r);
    SetStateWithCompanions(r, kRSStateIssued);
    RSListAppend(rs->inFlight, r);
    const UInt32 outstanding = rs->outstandingCount.fetch_add(1) + 1;
    UInt32 peak = rs->counters.peakOutstanding.load();
    // A failed exchange reloads peak, so the loop ends once this value is stored or a higher one
    // is found.
    while (outstanding > peak && !rs->counters.peakOutstanding.compare_exchange_weak(peak, outstanding)) {
    }
    rs->counters.requestsIssued.fetch_add(1);

    // A piece whose read failed is read again rather than handing its error on.
    for (AligningPiece* p : {r->headPiece, r->tailPiece}) {
        if (p && p->state.load(std::memory_order_acquire) == kPieceRead && p->status.load() != kErrNone) {
            p->status.store(kErrNone);
            p->state.store(kPieceNotRead);
        }
    }
    // A piece already read costs no part, since delivery copies from it anyway. With a head piece
    // read earlier, a middle and an unread tail piece, there are two parts.
    const bool head = r->headPiece && r->headPiece->state.load(std::memory_order_acquire) != kPieceRead;
    const bool middle = r->middleRead.length > 0;
    const bool tail = r->tailPiece && r->tailPiece != r->headPiece &&
                      r->tailPiece->state.load(std::memory_order_acquire) != kPieceRead;
    const UInt32 parts = (head ? 1 : 0) + (middle ? 1 : 0) + (tail ? 1 : 0);
    if (parts == 0) {
        r->parts = 1;  // its bytes are all in pieces read already
        CommonCompletion(rs, r, kErrNone);
        return;
    }
    // Must be in place before the first read starts, because a completion compares partsDone with
    // it.
    r->parts = parts;
    const VYStatus err = AssureFileIsOpen(rs, r->client);
    if (err != kErrNone) {
        // No read was started, so every part is ended here with the error; the last one marks the
        // request done and brings outstandingCount back down. The pieces stay unread for others to
        // try.
        for (UInt32 i = 0; i < parts; ++i)
            CommonCompletion(rs, r, err);
        return;
    }
    if (head) IssuePieceRead(rs, r, r->headPiece, true);
    if (middle) {
        RSFile* file = RequestFile(r);
        UInt32 flags = rs->concurrentReadsAllowed ? kKQReadConcurrent : 0;
        if (r->flags & kRSFlagReadNoCache) flags |= kKQReadNoCache;
        const VYStatus readErr = VYKQReadAsync(file, flags, &r->middleRead);
        if (readErr == kErrNone) {
            rs->lastFile = file;
            rs->counters.hostReads.fetch_add(1);
        } else {
            CommonCompletion(rs, r, readErr);
        }
    }
    if (tail) IssuePieceRead(rs, r, r->tailPiece, false);
}

bool IssueStep(ReadScheduler* rs) {
    bool issued = false;
    // A limit of 0 means no limit. The count is of requests, not of host reads, so a request with
    // head, middle and tail counts once.
    while (rs->outstandingLimit == 0 || rs->outstandingCount.load() < rs->outstandingLimit) {
        // Taken anew for each request. With the clock at 10000 and a window of 2000, entries with
        // issue times up to 12000 may go.
        const UInt64 horizon = Microseconds() + rs->earlyIssueWindow;
        Request* chosen = nullptr;
        for (Request* e = rs->pending.head; e; e = e->next) {
            if (e->issueTime <= horizon) {
                chosen = e;
                break;
            }
        }
        if (!chosen) break;
        // Where issue times tie, stay on the file read last.
        if (rs->lastFile && !VYKQSameFile(RequestFile(chosen), rs->lastFile)) {
            // Only entries with the same issue time may go first, so keeping to one file never
            // overtakes an earlier deadline.
            const UInt64 tie = chosen->issueTime;
            for (Request* e = chosen->next; e && e->issueTime == tie; e = e->next) {
                if (VYKQSameFile(RequestFile(e), rs->lastFile)) {
                    chosen = e;
                    break;
                }
            }
        }
        IssueRequest(rs, chosen);
        issued = true;
    }
    return issued;
}

// ---- Finish and cancel -------------------------------------------------------------------

// Takes the urgent group of a file forward: pending reads with a deadline that carry
// the urgent flag, whole or as companions.
void TakeUrgentGroup(ReadScheduler* rs, RSFile* file, RSList<Request>& taken) {
    for (Request* r = rs->pending.head; r;) {
        Request* next = r->next;
        if (VYKQSameFile(RequestFile(r), file) && r->deadline != 0) {
            // An urgent entry is taken with all its companions; from any other entry only the
            // urgent companions are taken, and the entry keeps its place.
            if (r->flags & kRSFlagUrgentGroup) {
                RSListUnlink(rs->pending, r);
                RSListAppend(taken, r);
            } else {
                for (Request* c = r->companions.head; c;) {
                    Request* nextCompanion = c->next;
                    if (c->flags & kRSFlagUrgentGroup) {
                        RSListUnlink(r->companions, c);
                        RSListAppend(taken, c);
                    }
                    c = nextCompanion;
                }
            }
        }
        r = next;
    }
}

// A cancelled request is never called back from here: it joins the in-flight list and is delivered
// like a finished read. Raising completedCount makes DeliveryStep walk the list and balances the
// decrement in DeliverRequest. It was never issued, so outstandingCount stays as it is.
void CancelOne(ReadScheduler* rs, Request* r) {
    r->state.store(kRSStateCancelled);
    r->status.store(kErrReadCancelled);
    RSListAppend(rs->inFlight, r);
    rs->completedCount.fetch_add(1);
}

// Finish or cancel every read of the client with this buffer (all of its reads for a
// null buffer). Every read concerned is counted, and the client is signalled when the
// last of them has been delivered. Issued reads are never stopped: the client waits
// for their real result, so nothing writes into a buffer after the call returns.
void FinishOrCancel(ReadScheduler* rs, RSClient* client, void* buffer, bool cancel) {
    auto matches = [&](const Request* r) { return r->client == client && (!buffer || r->buffer == buffer); };
    auto count = [&](Request* r) {
        // A read can be met more than once, for instance by a finish of one buffer followed by a
        // cancel of all. The mark keeps it from being counted twice, which would leave the client
        // waiting for a delivery that never comes.
        if (r->counted) return;
        r->counted = true;
        ++client->waitCount;
    };
    bool urgent = false;
    RSFile* urgentFile = nullptr;
    auto note = [&](Request* r) {
        count(r);
        if (r->flags & kRSFlagUrgentGroup) {
            urgent = true;
            urgentFile = RequestFile(r);
        }
    };

    for (Request* r = rs->inFlight.head; r; r = r->next) {
        if (matches(r)) note(r);
        for (Request* c = r->companions.head; c; c = c->next)
            if (matches(c)) note(c);
    }
    // Matching entries leave the pending list before anything is scheduled again, so a rescheduled
    // read can't attach itself to one that is about to be cancelled.
    RSList<Request> taken;
    for (Request* r = rs->pending.head; r;) {
        Request* next = r->next;
        if (matches(r)) {
            RSListUnlink(rs->pending, r);
            RSListAppend(taken, r);
        } else {
            for (Request* c = r->companions.head; c;) {
                Request* nextCompanion = c->next;
                if (matches(c)) {
                    RSListUnlink(r->companions, c);
                    RSListAppend(taken, c);
                }
                c = nextCompanion;
            }
        }
        r = next;
    }
    for (Request* t = taken.head; t; t = t->next) {
        note(t);
        for (Request* c = t->companions.head; c; c = c->next)
            if (matches(c)) note(c);
    }

    if (cancel) {
        while (Request* t = taken.head) {
            RSListUnlink(taken, t);
            // Companions that don't match belong to other reads and must not be cancelled with
            // their owner; they go back into the schedule by themselves.
            while (Request* c = t->companions.head) {
                RSListUnlink(t->companions, c);
                if (matches(c))
                    CancelOne(rs, c);
                else
                    ScheduleOneRequest(rs, c);
            }
            CancelOne(rs, t);
        }
    } else {
        if (urgent && urgentFile) {
            RSList<Request> group;
            TakeUrgentGroup(rs, urgentFile, group);
            // The group may hold reads of other clients on the same file. They are brought forward
            // too, but only this client's own reads are counted into its waitCount.
            for (Request* g = group.head; g; g = g->next) {
                if (g->client == client) count(g);
                for (Request* c = g->companions.head; c; c = c->next)
                    if (c->client == client) count(c);
            }
            while (Request* g = group.head) {
                RSListUnlink(group, g);
                RSListAppend(taken, g);
            }
        }
        while (Request* t = taken.head) {
            RSListUnlink(taken, t);
            // Without a deadline the issue time becomes 0, which puts the read at the front of the
            // pending list.
            t->deadline = 0;
            ScheduleOneRequest(rs, t);
        }
    }
    // Nothing was found to wait for, so no delivery will ever wake the client; it has to be done
    // here.
    if (client->waitCount == 0) FinishClientWait(rs, client);
}

// ---- Reschedule ----------------------------------------------------------------------------

void Reschedule(ReadScheduler* rs, RSClient* client, const RSRescheduleEntry* entries, SInt64 count) {
    for (SInt64 i = 0; i < count; ++i) {
        void* const buffer = entries[i].buffer;
        Request* match = nullptr;
        Request* owner = nullptr;
        for (Request* r = rs->pending.head; r && !match; r = r->next)
            if (r->client == client && r->buffer == buffer) match = r;
        for (Request* r = rs->pending.head; r && !match; r = r->next) {
            for (Request* c = r->companions.head; c; c = c->next) {
                if (c->client == client && c->buffer == buffer) {
                    match = c;
                    owner = r;
                    break;
                }
            }
        }
        if (!match) continue;
        if (owner) {
            RSListUnlink(owner->companions, match);
        } else {
            RSListUnlink(rs->pending, match);
            // The companions keep their own deadlines. They are scheduled separately so that a
            // later deadline for their owner doesn't hold them back.
            while (Request* c = match->companions.head) {
                RSListUnlink(match->companions, c);
                ScheduleOneRequest(rs, c);
            }
        }
        match->deadline = entries[i].deadline;
        ScheduleOneRequest(rs, match);
    }
}

// ---- Intake ------------------------------------------------------------------------------

void CompleteAtOnce(ReadScheduler* rs, Request* r, VYStatus status) {
    ReleasePieces(r);
    RSClient* client = r->client;
    if (r->completion) r->completion(r->refcon, status);
    client->outstandingReads.fetch_sub(1);
    CountedBookkeeping(rs, r);
    delete r;
}

// The order matters: the end of file is checked on an open file, and the ranges are computed from
// the size that check may have shortened.
void TakeInRead(ReadScheduler* rs, Request* r) {
    VYStatus err = AssureFileIsOpen(rs, r->client);
    if (err == kErrNone) err = AssureRequestWithinFile(r);
    if (err == kErrNone) {
        ComputeAlignedRanges(rs, r);
        err = SetRequestAligningPieces(rs, r);
    }
    if (err != kErrNone) return CompleteAtOnce(rs, r, err);
    ScheduleOneRequest(rs, r);
}

void TakeInOpen(ReadScheduler* rs, Request* r) {
    RSClient* client = r->client;
    delete r;
    ReduceOpenFileCount(rs);
    SInt16 reference = 0;
    VYStatus err = KQOpen(client->alias, kKQPermRead, &reference, nullptr);
    // Tries again only as long as another file could be closed to make room; when
    // ReduceOpenFileCount returns false, the error stands.
    while (err == kErrTooManyFiles && ReduceOpenFileCount(rs))
        err = KQOpen(client->alias, kKQPermRead, &reference, nullptr);
    if (err == kErrNone) {
        client->fileReference = reference;
        RegisterOpenFile(rs, client);
    }
    // Stored before busy is cleared and the semaphore signalled, so a client that wakes finds the
    // final status.
    client->openStatus = err;
    client->busy.store(0);
    TSSignalSemaphore(client->semaphore);  // last touch: on failure the client frees itself
}

void TakeIn(ReadScheduler* rs, Request* r) {
    switch (r->kind) {
        case kRSKindRead:
            TakeInRead(rs, r);
            return;
        case kRSKindFinish:
        case kRSKindCancel:
            FinishOrCancel(rs, r->client, r->buffer, r->kind == kRSKindCancel);
            break;
        // Closing cancels every pending read and waits for the issued ones. With disposeWhenIdle
        // set, the last delivery, or this call if there is none, also disposes of the client.
        case kRSKindClose: {
            RSClient* client = r->client;
            delete r;
            client->disposeWhenIdle = true;
            // Marked closed before the cancel, whose last signal may let the client go.
            client->closed.store(1, std::memory_order_release);
            FinishOrCancel(rs, client, nullptr, true);
            return;
        }
        case kRSKindOpen:
            TakeInOpen(rs, r);
            return;
        case kRSKindRegister:
            RegisterOpenFile(rs, r->client);
            break;
        case kRSKindReschedule: {
            auto* entries = static_cast<RSRescheduleEntry*>(r->buffer);
            // For this kind of request, size is the number of entries and buffer is an array the
            // scheduler owns and deletes.
            Reschedule(rs, r->client, entries, r->size);
            delete[] entries;
            break;
        }
        default:
            break;
    }
    delete r;
}

bool IntakeStep(ReadScheduler* rs) {
    if (rs->incomingCount.load() == 0) return false;
    // Never wait for a poster: a failed try is retried on the next pass, and the
    // poster's signal after it lets the mutex go makes sure there is one.
    if (!VYMLTryGrabMutex(rs->intakeMutex)) return false;
    // The whole list is moved while the mutex is held and worked through after it is released, so
    // posters are held up only for the move and not for file opens or completions.
    rs->working = rs->incoming;
    rs->incoming = RSList<Request>{};
    rs->incomingCount.store(0);
    VYMLReturnMutex(rs->intakeMutex);
    while (Request* r = rs->working.head) {
        RSListUnlink(rs->working, r);
        TakeIn(rs, r);
    }
    return true;
}

// ---- Delivery ------------------------------------------------------------------------------

void DeliverCompanion(ReadScheduler* rs, Request* owner, Request* c) {
    // Pieces of the companion that nobody has read yet take the bytes too, for later reads.
    for (AligningPiece* p : {c->headPiece, c->tailPiece}) {
        // A piece is marked read only if the owner supplied all of it. A partial copy may have
        // changed its buffer, but it stays unread and its bytes aren't used.
        if (p && p->state.load(std::memory_order_acquire) == kPieceNotRead &&
            SupplyBytes(owner, p->start, p->end - p->start, p->buffer)) {
            p->status.store(kErrNone);
            p->state.store(kPieceRead, std::memory_order_release);
        }
    }
    VYStatus status = SupplyBytes(owner, c->offset, c->size, static_cast<char*>(c->buffer)) ? kErrNone : kErrIO;
    ReleasePieces(c);
    // The companion has its own shortfall at the end of the file, apart from its owner's. The
    // end-of-file status doesn't replace an I/O error.
    if (c->pastEnd > 0) {
        std::memset(static_cast<char*>(c->buffer) + c->size, 0, static_cast<size_t>(c->pastEnd));
        if (status == kErrNone) status = kErrEOF;
    }
    rs->counters.companionsServed.fetch_add(1);
    RSClient* client = c->client;
    if (c->completion) c->completion(c->refcon, status);
    client->outstandingReads.fetch_sub(1);
    CountedBookkeeping(rs, c);
    delete c;
}

// The request is already out of the in-flight list, so companions scheduled again here can't
// attach to it a second time.
void DeliverRequest(ReadScheduler* rs, Request* r) {
    if (r->state.load(std::memory_order_acquire) == kRSStateDone && r->status.load() == kErrNone) {
        FulfillFromHeadPiece(r);
        FulfillFromTailPiece(r);
        // Companions are served before the request's own completion is called, because the middle
        // bytes are copied from the caller's buffer, which the caller may reuse or free after
        // that.
        while (Request* c = r->companions.head) {
            RSListUnlink(r->companions, c);
            DeliverCompanion(rs, r, c);
        }
        if (r->pastEnd > 0) {
            std::memset(static_cast<char*>(r->buffer) + r->size, 0, static_cast<size_t>(r->pastEnd));
            // Set only after the success test and the companions, so a read cut short by the end
            // of file still serves them.
            r->status.store(kErrEOF);
        }
    } else {
        // A failed or cancelled request passes nothing on: its companions are read by themselves.
        while (Request* c = r->companions.head) {
            RSListUnlink(r->companions, c);
            ScheduleOneRequest(rs, c);
        }
    }
    ReleasePieces(r);
    RSClient* client = r->client;
    if (r->completion) r->completion(r->refcon, static_cast<VYStatus>(r->status.load()));
    client->outstandingReads.fetch_sub(1);
    rs->completedCount.fetch_sub(1);
    CountedBookkeeping(rs, r);
    delete r;
}

bool DeliveryStep(ReadScheduler* rs) {
    bool any = false;
    bool progressed = true;
    // Walks again only while a walk got somewhere: a request whose last part is being
    // marked done right now is found after the completion's signal.
    while (progressed && rs->completedCount.load() != 0) {
        progressed = false;
        for (Request* r = rs->inFlight.head; r;) {
            // Read before the request is unlinked and deleted.
            Request* next = r->next;
            const UInt32 state = r->state.load(std::memory_order_acquire);
            if (state == kRSStateDone || state == kRSStateCancelled) {
                RSListUnlink(rs->inFlight, r);
                DeliverRequest(rs, r);
                progressed = true;
            } else {
                // The piece was being read for another request when this one was issued. Clearing
                // the flag first makes its part count once. If that was the last part, the request
                // is now done, and the next walk delivers it.
                if (r->waitingForHeadPiece &&
                    r->headPiece->state.load(std::memory_order_acquire) == kPieceRead) {
                    r->waitingForHeadPiece = false;
                    progressed = true;
                    CommonCompletion(rs, r, static_cast<VYStatus>(r->headPiece->status.load()));
                }
                if (r->waitingForTailPiece &&
                    r->tailPiece->state.load(std::memory_order_acquire) == kPieceRead) {
                    r->waitingForTailPiece = false;
                    progressed = true;
                    CommonCompletion(rs, r, static_cast<VYStatus>(r->tailPiece->status.load()));
                }
            }
            r = next;
        }
        any = any || progressed;
    }
    return any;
}

// ---- Sleep -------------------------------------------------------------------------------

void Sleep(ReadScheduler* rs) {
    const bool belowLimit = rs->outstandingLimit == 0 || rs->outstandingCount.load() < rs->outstandingLimit;
    // The pending list is sorted, so its first entry tells how long there is nothing to issue.
    if (belowLimit && rs->pending.head) {
        const UInt64 issue = rs->pending.head->issueTime;
        const UInt64 now = Microseconds();
        if (issue == 0 || issue <= now + rs->wakeMargin) return;
        // Example: an issue time of 5000000, a margin of 500 and a clock of 1000000 give a wait of
        // 3999500, that is 3 seconds and 999500000 nanoseconds. The nanoseconds stay below one
        // billion and so fit in 32 signed bits.
        const UInt64 wait = issue - rs->wakeMargin - now;
        const UInt64 seconds = std::min<UInt64>(wait / 1000000, kRSIdleSleepSeconds);
        TSWaitOnSemaphoreRelative(rs->wakeSemaphore, static_cast<UInt32>(seconds),
                                  static_cast<SInt32>((wait % 1000000) * 1000));
        return;
    }
    // Nothing can be issued: every post and every completed read signals.
    TSWaitOnSemaphoreRelative(rs->wakeSemaphore, kRSIdleSleepSeconds, 0);
}

}  // namespace

void SDH_VYKQ_IO_Completion(VYKQReadBlock*, RefConType refcon, VYStatus result) {
    ReadScheduler* rs = sReadScheduler.load(std::memory_order_acquire);
    // When this returns true the request may already be freed by the scheduler thread, so only the
    // scheduler is touched afterwards.
    if (CommonCompletion(rs, reinterpret_cast<Request*>(refcon), result))
        TSSignalSemaphore(rs->wakeSemaphore);
}

// Head and tail are handled alike, since the block itself names its piece.
void SDH_VYKQ_Head_Completion(VYKQReadBlock* block, RefConType refcon, VYStatus result) {
    PieceCompletion(block, refcon, result);
}

void SDH_VYKQ_Tail_Completion(VYKQReadBlock* block, RefConType refcon, VYStatus result) {
    PieceCompletion(block, refcon, result);
}

void* ReadSchedulerThreadEntryPoint(void* param) {
    auto* rs = static_cast<ReadScheduler*>(param);
    for (;;) {
        bool worked = IssueStep(rs);
        // The step is called on the left of the or, so it runs even when an earlier step has
        // already worked.
        worked = IntakeStep(rs) || worked;
        worked = DeliveryStep(rs) || worked;
        rs->counters.pending.store(rs->pending.count);
        // Sleep comes only after a pass in which no step did anything. A read taken in by intake,
        // for example, is first looked at for issue on the next pass, so that pass must follow at
        // once.
        if (!worked) Sleep(rs);
    }
    return nullptr;
}
