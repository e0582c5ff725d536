// A virtual X server for one test: Xvfb on a display number it picks itself (-displayfd), without
// TCP, stopped by its process id when the object goes. The screen is `screen` (WIDTHxHEIGHTxDEPTH).
#pragma once

#include <sys/types.h>

#include <string>

class XvfbServer {
  public:
    explicit XvfbServer(const std::string& screen = "1280x1024x24");
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool ok() const { return !display_.empty(); }
    const std::string& display() const { return display_; }  // ":N"
    // Stops the server now (a display going away under its clients).
    void Stop();

  private:
    pid_t pid_ = -1;
    std::string display_;
};

// True when Xvfb is on the PATH.
bool XvfbAvailable();

// A display no server answers: ":N" for a high N with neither a socket nor a lock file (the servers the
// tests start take the lowest free numbers, so a server stopped here may see its number taken again
// at once).
std::string UnansweredDisplay();
