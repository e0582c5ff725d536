// The read scheduler's registry of open files and its aligning pieces. Thread only.
#include <new>

#include "datahandlers/readscheduler/read_scheduler_internal.h"
#include "host/core/status.h"
#include "host/memory/memory.h"

namespace {

// Keeps one record per open file, shared by the clients that read it, in a list with the most
// recently used file at its head. RegisterOpenFile adds a client to a record, AssureFileIsOpen
// reopens a file that was closed for room, and DisposeRegisteredFileClient drops the record with
// its last client. Closing takes the least recently used file without undelivered reads, and a
// file's aligning pieces go with its reference. Changes to a client's file or a listed record's
// reference are made under the registry lock, because RSGetEOF reads both from client threads.
void SetFileReference(ReadScheduler* rs, RSFile* file, SInt16 reference) {
    std::lock_guard<std::mutex> hold(rs->registryLock);
    file->fileReference = reference;
}

void SetClientFile(ReadScheduler* rs, RSClient* client, RSFile* file) {
    std::lock_guard<std::mutex> hold(rs->registryLock);
    client->file = file;
}

void MoveToRegistryHead(ReadScheduler* rs, RSFile* file) {
    if (rs->registry.head == file) return;
    RSListUnlink(rs->registry, file);
    RSListPrepend(rs->registry, file);
}

RSFile* FindOpenFileByReference(ReadScheduler* rs, SInt16 reference) {
    for (RSFile* f = rs->registry.head; f; f = f->next)
        if (f->fileReference != 0 && f->fileReference == reference) return f;
    return nullptr;
}

// A file may be closed when none of its clients has a read posted and not yet
// delivered: then no request and no piece of it is alive.
bool IsClosable(const RSFile* file) {
    if (file->fileReference == 0) return false;
    for (const RSClient* c = file->clients.head; c; c = c->next)
        if (c->outstandingReads.load() != 0) return false;
    return true;
}

// Clears the reference under the lock before closing it, so RSGetEOF cannot pick up a number the
// host has taken back. The pieces go too, so a reopened file is read afresh.
void CloseRegisteredFile(ReadScheduler* rs, RSFile* file) {
    const SInt16 reference = file->fileReference;
    SetFileReference(rs, file, 0);
    KQClose(reference);
    --rs->openFileCount;
    rs->counters.openFiles.store(rs->openFileCount);
    DisposeAligningPiecesForFile(file);
}

// Closes the least recently used closable file; false when there is none.
bool CloseOneClosableFile(ReadScheduler* rs) {
    for (RSFile* f = rs->registry.tail; f; f = f->previous) {
        if (!IsClosable(f)) continue;
        CloseRegisteredFile(rs, f);
        rs->counters.filesClosedForRoom.fetch_add(1);
        return true;
    }
    return false;
}

// A failed query leaves the last known end of file in place.
void RefreshEndOfFile(RSFile* file) {
    SInt64 eof = 0;
    if (file->fileReference && KQGetEOF64(file->fileReference, &eof) == kErrNone) file->endOfFile = eof;
}

// Does not touch the piece list, so the pieces must have been disposed of before. lastFile is
// cleared so that it does not point at a deleted record.
void FreeFileRecord(ReadScheduler* rs, RSFile* file) {
    RSListUnlink(rs->registry, file);
    if (rs->lastFile == file) rs->lastFile = nullptr;
    DisposeHandle(file->alias);
    delete file;
}

// Resetting leaves the completion and refcon null; whoever issues the read has to set them, or
// vykq_IO_Completion reports its result to nobody.
void SetUpPieceRead(AligningPiece* piece) {
    ResetVYKQReadBlock(&piece->readBlock);
    piece->readBlock.buffer = piece->buffer;
    piece->readBlock.offset = piece->start;
    piece->readBlock.length = static_cast<UInt32>(piece->end - piece->start);
    piece->readBlock.piece = piece;
}

}  // namespace

// Makes sure the client's file has an open reference and moves it to the head of the registry. The
// client's record may be merged into another and deleted on the way, so callers must read
// client->file again afterwards.
VYStatus AssureFileIsOpen(ReadScheduler* rs, RSClient* client) {
    RSFile* file = client->file;
    if (!file) return kErrMemFull;  // its registration could not be made
    if (file->fileReference != 0) {
        MoveToRegistryHead(rs, file);
        return kErrNone;
    }
    // The limit is a soft one: when no file can be closed, the open is tried all the same.
    if (rs->openFileCount >= rs->openFileLimit) CloseOneClosableFile(rs);
    SInt16 reference = 0;
    VYStatus err = KQOpen(file->alias, kKQPermRead, &reference, nullptr);
    // Each round closes one more idle file before trying again, so the loop ends when an open
    // succeeds, another error comes or nothing is left to close.
    while (err == kErrTooManyFiles) {
        if (!CloseOneClosableFile(rs)) return kErrTooManyFiles;
        err = KQOpen(file->alias, kKQPermRead, &reference, nullptr);
    }
    if (err != kErrNone) return err;
    if (RSFile* other = FindOpenFileByReference(rs, reference)) {
        // The host handed back a reference another record holds: the same file. That
        // record takes over these clients; the extra open is given back.
        while (RSClient* c = file->clients.head) {
            RSListUnlink(file->clients, c);
            RSListAppend(other->clients, c);
            SetClientFile(rs, c, other);
        }
        other->clientCount += file->clientCount;
        KQClose(reference);
        FreeFileRecord(rs, file);
        file = other;
    } else {
        SetFileReference(rs, file, reference);
        ++rs->openFileCount;
        rs->counters.openFiles.store(rs->openFileCount);
    }
    MoveToRegistryHead(rs, file);
    RefreshEndOfFile(file);
    return kErrNone;
}

void RegisterOpenFile(ReadScheduler* rs, RSClient* client) {
    RSFile* file = FindOpenFileByReference(rs, client->fileReference);
    if (file) {
        KQClose(client->fileReference);  // the registered record's open serves this client
        MoveToRegistryHead(rs, file);
    } else {
        file = new (std::nothrow) RSFile();
        Handle alias = nullptr;
        if (!file || VYrHandToHand(client->alias, &alias) != kErrNone) {
            // Without a record the client's reads fail with kErrMemFull; its close still works.
            delete file;
            KQClose(client->fileReference);
            return;
        }
        file->alias = alias;
        if (rs->openFileCount >= rs->openFileLimit) CloseOneClosableFile(rs);
        // Needs no lock yet: client threads reach the record only through client->file, which
        // SetClientFile sets further down.
        file->fileReference = client->fileReference;
        RSListPrepend(rs->registry, file);
        ++rs->openFileCount;
        rs->counters.openFiles.store(rs->openFileCount);
    }
    RSListPrepend(file->clients, client);
    SetClientFile(rs, client, file);
    RefreshEndOfFile(file);
    ++file->clientCount;
}

bool ReduceOpenFileCount(ReadScheduler* rs) {
    return CloseOneClosableFile(rs);
}

// Also works for a client whose registration failed: its alias is freed and there is no record to
// leave. Otherwise the last client to go closes the file and frees the record.
void DisposeRegisteredFileClient(ReadScheduler* rs, RSClient* client) {
    DisposeHandle(client->alias);
    client->alias = nullptr;
    RSFile* file = client->file;
    if (!file) return;
    RSListUnlink(file->clients, client);
    SetClientFile(rs, client, nullptr);
    if (--file->clientCount > 0) return;
    if (file->fileReference) CloseRegisteredFile(rs, file);
    FreeFileRecord(rs, file);
}

// Returns a piece that starts at start and reaches at least to end, counted for the caller, who
// gives it back with ReleaseAligningPiece. A piece cut short at 40000 does not serve a request up
// to 65536. Null means that memory ran out.
AligningPiece* FindAligningPiece(ReadScheduler* rs, RSFile* file, SInt64 start, SInt64 end) {
    AligningPiece* found = nullptr;
    AligningPiece* unused = nullptr;
    for (AligningPiece* p = file->pieces.head; p; p = p->next) {
        if (p->start == start && p->end >= end) {
            found = p;
            break;
        }
        // Recycling begins once the file has four pieces. The list runs from most to least
        // recently used, so the last match is the unused piece idle the longest. When all are in
        // use a new one is added, and the list may grow beyond four.
        if (file->pieces.count > 3 && p->users == 0) unused = p;
    }
    if (!found) {
        found = unused;
        if (!found) {
            found = new (std::nothrow) AligningPiece();
            if (!found) return nullptr;
            found->buffer = new (std::nothrow) char[rs->aligningPieceSize];
            if (!found->buffer) {
                delete found;
                return nullptr;
            }
            RSListPrepend(file->pieces, found);
        }
        found->start = start;
        found->end = end;
        found->status.store(kErrNone);
        // A recycled buffer still holds the bytes of its former range, so the state goes back to
        // not read.
        found->state.store(kPieceNotRead);
        SetUpPieceRead(found);
    }
    if (file->pieces.head != found) {
        RSListUnlink(file->pieces, found);
        RSListPrepend(file->pieces, found);
    }
    ++found->users;
    return found;
}

// The piece stays in the file's list with its bytes, ready for a later read. A null piece is
// ignored, and the count does not wrap below zero.
void ReleaseAligningPiece(AligningPiece* piece) {
    if (piece && piece->users > 0) --piece->users;
}

// Frees pieces whatever their user count, so no read may still refer to them; CloseOneClosableFile
// makes sure of that through IsClosable.
void DisposeAligningPiecesForFile(RSFile* file) {
    while (AligningPiece* p = file->pieces.head) {
        RSListUnlink(file->pieces, p);
        delete[] p->buffer;
        delete p;
    }
}
