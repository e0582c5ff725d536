// Data sources: a data reference read in the background through its data handler, a piece at a
// time, with the bytes kept until the source is disposed.
//
// A source does its work only inside VYDataSourceTask, on the caller's thread: it opens its data
// handler on the first task (after checking the reference against the security policy set on it,
// when one is), reads what the handler has available, at most kVYDataSourceTaskBytes per task,
// and when every byte has arrived calls the data procedure and then the completion procedure.
// Both procedures therefore run on the thread that tasks the source.
//
// A source ends (reports done) when all data has arrived or when it failed; a failed source keeps
// its status, calls neither procedure, and each later task answers done with that status. A
// refused reference fails with the policy's status before anything is read. A reference whose
// data passes kVYDataSourceMaxBytes fails with kErrMemFull and keeps nothing.
//
// Disposing a source from inside one of its own procedures is allowed: it is freed when its task
// call returns.
#pragma once

#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/core/types.h"
#include "host/memory/memory.h"

struct VYDataSourceRecord;
using VYDataSource = VYDataSourceRecord*;

// The data procedure: with kVYDataSourceWholeData once, with every byte, when all have arrived;
// without it once per piece read. data stays valid only during the call.
using VYDataSourceDataProc = VYStatus (*)(void* userData, SInt32 refValue, UInt32 size, const void* data);
// The completion procedure: all data has arrived (after the last data procedure).
using VYDataSourceCompletionProc = VYStatus (*)(void* userData, SInt32 refValue);

inline constexpr UInt32 kVYDataSourceWholeData = 0x2;
inline constexpr UInt32 kVYDataSourceMaxBytes = 16u << 20;
inline constexpr UInt32 kVYDataSourceTaskBytes = 64u << 10;

// Property of a source: the security policy its reference is checked against (a VYSecurityPolicy,
// pointer-sized; retained by the source). Set it before the first task: afterwards kErrParam.
inline constexpr OSType kVYDataSourcePropertyClassContext = FourCC("ctxt");
inline constexpr OSType kVYDataSourcePropertySecurityPolicy = FourCC("cops");

// A new source on a copy of the reference. Either procedure may be null.
VYStatus VYDataSourceNewWithFlags(VYDataSource* outSource, SInt32 refValue, UInt32 reserved, OSType dataRefType,
                                  Handle dataRef, void* userData, VYDataSourceDataProc dataProc,
                                  VYDataSourceCompletionProc completionProc, UInt32 flags);
VYStatus VYDataSourceSetProperty(VYDataSource source, OSType propClass, OSType propID, UInt32 size,
                                 const void* value);
// Gives the source time. *done: all data has arrived or the source failed (the status says which).
VYStatus VYDataSourceTask(VYDataSource source, Boolean* done);
VYStatus VYDataSourceDispose(VYDataSource source);  // null passes

// Bytes received so far; the size the handler reported (0 until known).
UInt32 VYDataSourceGetProgress(VYDataSource source);
UInt32 VYDataSourceGetExpectedSize(VYDataSource source);
// The bytes received so far (valid until the next task or the disposal).
VYStatus VYDataSourceGetReceived(VYDataSource source, const void** data, UInt32* size);

// A trace of the sources that end (tools set it; null: none): the reference (a 'url ' reference's
// text, else its type as four characters), the bytes received and the status, once per source, on
// the thread that tasks it.
using VYDataSourceTraceProc = void (*)(const char* reference, UInt32 received, VYStatus status);
void VYSetDataSourceTrace(VYDataSourceTraceProc proc);
