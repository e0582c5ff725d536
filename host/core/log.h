// Messages, the system log and trace events.
//
// Standard output and standard error messages go straight to those streams (and
// are flushed), so a tool user sees them where the components say. System-log lines
// and trace events go to the host log sink instead: each record is handed to every
// live HostLogCapture (tests read them there) and, when echo is on, printed to
// standard error. Trace events are dropped unless the trace switch is on; it starts
// off.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "host/core/types.h"

#if defined(__GNUC__)
#define VY_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define VY_PRINTF_FORMAT(fmt, args)
#endif

void VYPrintStandardOutput(const char* format, ...) VY_PRINTF_FORMAT(1, 2);
void VYPrintStandardError(const char* format, ...) VY_PRINTF_FORMAT(1, 2);

// One line for the system log; priority is the sender's (facility and level, as
// in 27 = daemon, error). A trailing newline is not part of the line.
void VYSystemLog(int priority, const char* format, ...) VY_PRINTF_FORMAT(2, 3);

Boolean isVYTraceEnabled();
void VYSetTraceEnabled(Boolean on);
// A numbered event with up to four pointer-sized arguments; dropped when tracing is off.
void VYTraceEvent(UInt32 code, RefConType arg1 = 0, RefConType arg2 = 0, RefConType arg3 = 0,
                  RefConType arg4 = 0);

struct HostLogRecord {
    enum class Kind { systemLog, trace };
    Kind kind;
    int priority;      // system log
    std::string text;  // system log
    UInt32 code;       // trace
    RefConType args[4];
};

// Prints every record to `out` as it arrives (null: stop echoing).
void VYSetHostLogEcho(FILE* out);

// Collects the records sent while it lives, from every thread.
class HostLogCapture {
  public:
    HostLogCapture();
    ~HostLogCapture();
    HostLogCapture(const HostLogCapture&) = delete;
    HostLogCapture& operator=(const HostLogCapture&) = delete;

    std::vector<HostLogRecord> Records() const;
    std::vector<std::string> SystemLogLines() const;  // texts of the system-log records, in order
    std::vector<UInt32> TraceCodes() const;

    void Add(const HostLogRecord& record);  // called by the sink

  private:
    struct State;
    State* state_;
};
