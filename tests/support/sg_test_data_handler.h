// A data handler for the grabber's tests ('dhlr'/'tsgw', references of type 'tsgw': a file path,
// NUL-terminated). It writes the file through the file layer synchronously, calls an asynchronous
// write's completion before it returns, answers block size 512 and a streaming writer's 64, can fail
// a chosen asynchronous write through its completion, and has no DataHAddMovie.
#pragma once

#include <string>

#include "host/components/components.h"
#include "host/core/fourcc.h"

inline constexpr OSType kSGTestDataRefType = FourCC("tsgw");

struct SGTestDataHandlerScript {
    int failAsyncWrite = 0;   // the n-th asynchronous write (from 1) completes with `failure`; 0 none
    VYStatus failure = -36;
    int asyncWrites = 0;      // counted
};

struct RegisteredSGTestDataHandler {
    RegisteredSGTestDataHandler();
    ~RegisteredSGTestDataHandler();
    RegisteredSGTestDataHandler(const RegisteredSGTestDataHandler&) = delete;
    RegisteredSGTestDataHandler& operator=(const RegisteredSGTestDataHandler&) = delete;
    Component component = nullptr;
};

// The script every instance follows (process-wide; reset by the test).
SGTestDataHandlerScript& SGTestDataHandlerScriptOf();
// A reference naming the path, for SGSetDataRef; the caller disposes it.
Handle SGTestDataRef(const std::string& path);
