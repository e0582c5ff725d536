// The scheduled file data handler ('dhlr' for 'alis' and 'url ' data references):
// local files read through a shared cache of file sections, scheduled reads with
// deadlines, read-ahead on the host file layer's asynchronous reads, and the file
// operations of a data handler (create, write, append, rename, exchange, delete,
// temporary files).
#pragma once

#include "host/components/components.h"

inline constexpr UInt32 kScheduledKFSDataHVersion = 0x00030021;

// Its registrations ("alis" and "url "), in the bundle's list (bundle/components.cpp).
extern const ComponentRegistration kScheduledFileAliasDataHandlerRegistration;
extern const ComponentRegistration kScheduledFileURLDataHandlerRegistration;

VYStatus ScheduledKFSDataHComponentDispatch(ComponentParameters* params, void* storage);

// For tests: how many distinct files the handler has open for reading, whether
// its process-wide state exists, and how many read-aheads are in flight (over all
// files; 0 once every instance is closed).
SInt32 ScheduledKFSDataHOpenFileCount();
bool ScheduledKFSDataHHasSharedState();
SInt32 ScheduledKFSDataHReadAheadsInFlight();
