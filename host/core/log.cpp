/*
 * Sends program messages along two routes. Standard output and error text is formatted straight
 * onto its stream and flushed, while system-log lines and enabled trace events become records that
 * pass through one process-wide sink. The sink's lock covers the list of captures and the echo
 * stream, and stays held while a record is delivered. A capture joins the list when constructed,
 * leaves it when destroyed, and guards its own records with a second lock, taken after the sink's.
 */
#include "host/core/log.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <mutex>

namespace {
std::atomic<bool> gTraceOn{false};

struct Sink {
    std::mutex lock;
    std::vector<HostLogCapture*> captures;
    FILE* echo = nullptr;
};

Sink& TheSink() {
    static Sink* sink = new Sink;  // kept to the end: other threads may log during exit
    return *sink;
}

std::string Format(const char* format, va_list args) {
    va_list copy;
    // Formatting uses up the argument list, so the first pass runs on a copy and leaves args whole
    // for a possible second pass.
    va_copy(copy, args);
    char small[256];
    const int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) return {};
    // The count excludes the terminator: 255 characters fit in the buffer, while 256 need the
    // second pass, into 257 bytes whose last is then trimmed.
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(n));
    return text;
}

void Send(const HostLogRecord& record) {
    Sink& sink = TheSink();
    // Held until the echo is written, so all captures see records in the same order and none can
    // be destroyed during its Add.
    std::lock_guard<std::mutex> hold(sink.lock);
    for (HostLogCapture* c : sink.captures)
        c->Add(record);
    if (sink.echo == nullptr) return;
    if (record.kind == HostLogRecord::Kind::systemLog) {
        std::fprintf(sink.echo, "syslog <%d>: %s\n", record.priority, record.text.c_str());
    } else {
        std::fprintf(
            sink.echo, "trace 0x%08X 0x%llx 0x%llx 0x%llx 0x%llx\n", record.code,
            static_cast<unsigned long long>(record.args[0]), static_cast<unsigned long long>(record.args[1]),
            static_cast<unsigned long long>(record.args[2]), static_cast<unsigned long long>(record.args[3]));
    }
    std::fflush(sink.echo);
}

void PrintTo(FILE* out, const char* format, va_list args) {
    std::vfprintf(out, format, args);
    std::fflush(out);
}
}  // namespace

void VYPrintStandardOutput(const char* format, ...) {
    va_list args;
    va_start(args, format);
    PrintTo(stdout, format, args);
    va_end(args);
}

void VYPrintStandardError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    PrintTo(stderr, format, args);
    va_end(args);
}

void VYSystemLog(int priority, const char* format, ...) {
    va_list args;
    va_start(args, format);
    HostLogRecord r{HostLogRecord::Kind::systemLog, priority, Format(format, args), 0, {0, 0, 0, 0}};
    va_end(args);
    // Strips every trailing newline: "a\n\n" is sent as "a", and a text of newlines alone as an
    // empty line.
    while (!r.text.empty() && r.text.back() == '\n')
        r.text.pop_back();
    Send(r);
}

Boolean isVYTraceEnabled() {
    return gTraceOn.load(std::memory_order_relaxed);
}
void VYSetTraceEnabled(Boolean on) {
    gTraceOn.store(on != 0);
}

void VYTraceEvent(UInt32 code, RefConType arg1, RefConType arg2, RefConType arg3, RefConType arg4) {
    if (!isVYTraceEnabled()) return;
    Send(HostLogRecord{HostLogRecord::Kind::trace, 0, {}, code, {arg1, arg2, arg3, arg4}});
}

void VYSetHostLogEcho(FILE* out) {
    Sink& sink = TheSink();
    // Waits for a record that is being printed, so the stream never changes halfway through one.
    std::lock_guard<std::mutex> hold(sink.lock);
    sink.echo = out;
}

// ---- Captures --------------------------------------------------------------------

struct HostLogCapture::State {
    mutable std::mutex lock;
    std::vector<HostLogRecord> records;
};

HostLogCapture::HostLogCapture() : state_(new State) {
    Sink& sink = TheSink();
    std::lock_guard<std::mutex> hold(sink.lock);
    sink.captures.push_back(this);
}

HostLogCapture::~HostLogCapture() {
    {
        Sink& sink = TheSink();
        std::lock_guard<std::mutex> hold(sink.lock);
        // Leaves the sink before the state is freed; once the lock is released, no sender can
        // reach this capture.
        sink.captures.erase(std::remove(sink.captures.begin(), sink.captures.end(), this),
                            sink.captures.end());
    }
    delete state_;
}

void HostLogCapture::Add(const HostLogRecord& record) {
    std::lock_guard<std::mutex> hold(state_->lock);
    state_->records.push_back(record);
}

std::vector<HostLogRecord> HostLogCapture::Records() const {
    std::lock_guard<std::mutex> hold(state_->lock);
    return state_->records;
}

std::vector<std::string> HostLogCapture::SystemLogLines() const {
    std::vector<std::string> lines;
    // Records() returns a copy, so the capture's lock is not held while filtering.
    for (const HostLogRecord& r : Records()) {
        if (r.kind == HostLogRecord::Kind::systemLog) lines.push_back(r.text);
    }
    return lines;
}

std::vector<UInt32> HostLogCapture::TraceCodes() const {
    std::vector<UInt32> codes;
    for (const HostLogRecord& r : Records()) {
        if (r.kind == HostLogRecord::Kind::trace) codes.push_back(r.code);
    }
    return codes;
}
