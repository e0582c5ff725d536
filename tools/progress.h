// Progress of long work on standard error, one line updated in place in the manner of ffmpeg's
// ("frame=  120 fps= 48 time=00:00:04.00 speed=1.6x"): shown when standard error is a terminal and
// the work has run for a second, always with --progress (a line at each update when standard error
// is not a terminal), never with --quiet.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "host/components/components.h"
#include "host/interfaces/progress_types.h"
#include "tools/tool_options.h"

// The rows every command with progress has in its table.
inline const ToolOption kToolProgressOption{
    "progress", nullptr,
    "show progress on standard error even when it is not a terminal (shown on a terminal after a second)"};
inline const ToolOption kToolQuietOption{"quiet", nullptr, "show no progress"};

class ToolProgress {
  public:
    explicit ToolProgress(const ToolArgs& args);
    ~ToolProgress();
    // frames drawn so far (negative: sound, no frame count) and the media time they reach.
    void Update(long long frames, double seconds);
    // Ends the line (when one was shown).
    void Done();
    // With --progress, each update shown also goes to the standard progress component's movie
    // procedure (operation `operation`, the fraction of totalSeconds reached), and its update is
    // written as a line ("progress 42.5%"); the user's cancel in its dialog is kept for Cancelled.
    void UseStandardProgress(double totalSeconds, int16_t operation);
    bool Cancelled() const { return cancelled_; }

  private:
    void Show(long long frames, double seconds, bool last);
    void Report(double seconds, bool last);

    bool enabled_ = false, forced_ = false, terminal_ = false;
    bool shown_ = false;
    bool cancelled_ = false;
    ComponentInstance standard_ = nullptr;
    MovieProgressProcPtr standardProc_ = nullptr;
    double total_ = 0;
    int16_t operation_ = 0;
    long long frames_ = -1;
    double seconds_ = 0;
    std::chrono::steady_clock::time_point start_, last_;
};
