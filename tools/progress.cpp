/*
 * Prints throttled progress lines on standard error and, when asked, mirrors each shown line to
 * the standard progress component. Update keeps the newest figures and decides by time whether
 * they are shown; Show formats them and hands on to Report, which drives the component and may set
 * cancelled_. Done shows the stored figures once more and disables the object, so the destructor's
 * own call does nothing after it.
 */
#include "tools/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/core/status.h"
#include "host/interfaces/progress_glue.h"
#include "tools/tool_options.h"

ToolProgress::ToolProgress(const ToolArgs& args) {
    forced_ = args.Has("progress");
    terminal_ = isatty(STDERR_FILENO) == 1;
    enabled_ = !args.Has("quiet") && (forced_ || terminal_);
    start_ = last_ = std::chrono::steady_clock::now();
}

ToolProgress::~ToolProgress() {
    Done();
}

void ToolProgress::UseStandardProgress(double totalSeconds, int16_t operation) {
    if (!enabled_ || !forced_ || standard_) return;
    if (OpenADefaultComponent(kProgressComponentType, 0, &standard_) != kErrNone) {
        standard_ = nullptr;
        return;
    }
    // On a failure here the instance is closed and nulled, so a non-null standard_ means that the
    // procedure has accepted its open message and that Report still owes it a close.
    if (ProgressGetMovieProc(standard_, &standardProc_) != kErrNone || !standardProc_ ||
        standardProc_(nullptr, kProgressOpen, operation, 0, reinterpret_cast<RefConType>(standard_)) != kErrNone) {
        CloseComponent(standard_);
        standard_ = nullptr;
        return;
    }
    total_ = totalSeconds;
    operation_ = operation;
}

void ToolProgress::Report(double seconds, bool last) {
    if (!standard_) return;
    const double fraction = total_ > 0 ? std::clamp(seconds / total_, 0.0, 1.0) : 1.0;
    // With 1.7 s of 4 s reached, the fraction 0.425 becomes 27853 in 16.16, which prints as 42.5%.
    const auto fixed = static_cast<Fixed>(std::lround(fraction * 65536.0));
    const VYStatus err = standardProc_(nullptr, kProgressUpdatePercent, operation_, fixed,
                                       reinterpret_cast<RefConType>(standard_));
    std::fprintf(stderr, "progress %.1f%%%s\n", 100.0 * fixed / 65536.0,
                 err == kErrProgressProcAborted ? " cancelled" : "");
    if (err == kErrProgressProcAborted) cancelled_ = true;
    if (last || cancelled_) {
        standardProc_(nullptr, kProgressClose, operation_, fixed, reinterpret_cast<RefConType>(standard_));
        CloseComponent(standard_);
        standard_ = nullptr;
    }
}

void ToolProgress::Update(long long frames, double seconds) {
    frames_ = frames;
    seconds_ = seconds;
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    const double running = std::chrono::duration<double>(now - start_).count();
    const double since = std::chrono::duration<double>(now - last_).count();
    if (!forced_ && running < 1.0) return;
    // The half second is counted from the last line shown, so the first line is not held back by
    // it.
    if (shown_ && since < 0.5) return;
    last_ = now;
    Show(frames, seconds, false);
}

void ToolProgress::Show(long long frames, double seconds, bool last) {
    const double running = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    char line[160];
    int n = 0;
    if (frames >= 0)
        n = std::snprintf(line, sizeof line, "frame=%5lld fps=%3.0f ", frames,
                          running > 0 ? static_cast<double>(frames) / running : 0.0);
    const double t = std::max(0.0, seconds);
    // Rounding once, on the whole time, lets the carries come out right: 59.999 s becomes 6000
    // hundredths and prints as 00:01:00.00.
    const long long centis = std::llround(t * 100);
    std::snprintf(line + n, sizeof line - static_cast<size_t>(n),
                  "time=%02lld:%02lld:%02lld.%02lld speed=%.3gx", centis / 360000, centis / 6000 % 60,
                  centis / 100 % 60, centis % 100, running > 0 ? t / running : 0.0);
    std::fprintf(stderr, terminal_ ? "\r%s" : "%s\n", line);
    // Report writes a line of its own, so the line updated in place has to be ended first.
    if (terminal_ && (last || standard_)) std::fputc('\n', stderr);
    Report(seconds, last);
    std::fflush(stderr);
    shown_ = true;
}

void ToolProgress::Done() {
    if (!enabled_) return;
    // The last figures, once: on a terminal ending the updated line.
    if (shown_ || forced_) Show(frames_, seconds_, true);
    enabled_ = false;
}
