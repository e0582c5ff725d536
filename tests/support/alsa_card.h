// ALSA set up for a test: a home folder of its own whose asoundrc defines the PCMs the test plays to,
// over the paced test card (tests/support/alsa/paced_pcm.cpp) and ALSA's file and null plugins.
#pragma once

#include <string>

#include "tests/support/temp_dir.h"

class AlsaTestHome {
  public:
    // `pcms` is asoundrc text; the card's plugin type "vistrel_paced" is defined before it (its
    // library at `pluginPath`), and DIR in it stands for the folder. HOME is set to the folder for this
    // process (ALSA reads the asoundrc once, at its first use); its old value comes back afterwards.
    AlsaTestHome(const std::string& pluginPath, const std::string& pcms);
    ~AlsaTestHome();
    AlsaTestHome(const AlsaTestHome&) = delete;
    AlsaTestHome& operator=(const AlsaTestHome&) = delete;

    const std::string& path() const { return dir_.path(); }
    std::string Join(const std::string& name) const { return dir_.Join(name); }

  private:
    ScopedTempDir dir_;
    std::string oldHome_;
    bool hadHome_ = false;
};
