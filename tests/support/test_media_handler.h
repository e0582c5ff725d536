// A media handler component for tests: it records what the movie toolbox hands it and
// answers a few calls from a simple model of its media (samples of one fixed duration).
//
// Register one with TestMediaHandler::Register(subType); it is unregistered (and its log
// cleared) when the object goes away. Instances log into the object that registered them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "host/components/components.h"
#include "host/core/geometry.h"
#include "host/movies/movies.h"

struct TestMediaHandlerLog {
    // MediaHandlerInit.
    Media media = nullptr;
    bool hadDataRef = false;
    OSType dataRefType = 0;
    std::vector<uint8_t> dataRef;
    // MediaGetMediaInfoAtom: the atom the reader stood at, header included.
    std::vector<uint8_t> mediaInfo;
    // MediaGetMovieComplete: the record's bytes.
    std::vector<uint8_t> movieComplete;
    int initCalls = 0;
    int mediaInfoCalls = 0;
    int movieCompleteCalls = 0;
    int moviesTaskCalls = 0;
    int putMediaInfoCalls = 0;
    // Order of the calls above, by selector.
    std::vector<SInt16> calls;
    // Every other call, by selector, with its first parameter.
    std::vector<std::pair<SInt16, RefConType>> notifications;
    // The matrix of the last MediaMatrixChanged (its parameter lives only during the call).
    MatrixRecord lastMatrix{};
};

class TestMediaHandler {
  public:
    // name: the component's name, as the probe prints it.
    TestMediaHandler(OSType subType, const char* name);
    ~TestMediaHandler();
    TestMediaHandler(const TestMediaHandler&) = delete;
    TestMediaHandler& operator=(const TestMediaHandler&) = delete;

    Component component() const { return component_; }
    // One log per instance opened, in opening order.
    std::vector<TestMediaHandlerLog> logs;

    // Model answered by MediaNextInterestingTime64: samples of `sampleDuration` media units
    // from 0 to `mediaDuration`, every `syncEvery`-th a sync sample. 0: the call is refused.
    TimeValue64 sampleDuration = 0;
    TimeValue64 mediaDuration = 0;
    int syncEvery = 1;
    // Answer only the 32-bit MediaNextInterestingTime, as older handlers do.
    bool only32BitTimes = false;
    // MediaPutMediaInfoAtom writes one leaf atom of this type and payload; 0: refused.
    OSType putAtomType = 0;
    std::vector<uint8_t> putAtomPayload;
    // MediaHandlerInit's status.
    VYStatus initResult = 0;
    // Called with each call logged in `notifications`, while the toolbox makes it (null: none).
    std::function<void(SInt16 selector)> onNotification;

  private:
    Component component_ = nullptr;
};
