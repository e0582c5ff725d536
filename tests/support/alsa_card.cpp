#include "tests/support/alsa_card.h"

#include <cstdlib>

AlsaTestHome::AlsaTestHome(const std::string& pluginPath, const std::string& pcms) {
    std::string text = "pcm_type.vistrel_paced { lib \"" + pluginPath + "\" }\n";
    for (size_t i = 0; i < pcms.size(); ++i) {
        if (pcms.compare(i, 3, "DIR") == 0) {
            text += dir_.path();
            i += 2;
        } else {
            text += pcms[i];
        }
    }
    WriteFileBytes(dir_.Join(".asoundrc"), text);
    // Programs keep their home for the whole process (ALSA reads it once) and never destroy it.
    RemoveAtExit(dir_.path());
    if (const char* home = std::getenv("HOME")) {
        hadHome_ = true;
        oldHome_ = home;
    }
    setenv("HOME", dir_.path().c_str(), 1);
}

AlsaTestHome::~AlsaTestHome() {
    if (hadHome_)
        setenv("HOME", oldHome_.c_str(), 1);
    else
        unsetenv("HOME");
}
