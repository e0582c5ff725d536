// A movie importer ('eat '/'TRKL', files named *.trkl) whose movie arrives a piece at a time: it makes
// a movie of one empty track lasting `duration` (time scale 600), answers the load state it is given,
// and says its data reach `loaded`, which grows by `perIdle` at every idle of the import (the rate the
// data come at). Once `loaded` reaches the duration and `completes` is set, the import ends.
//
// Construct one (it registers the component) before the movie is opened; every instance follows the
// same object.
#pragma once

#include "host/components/components.h"
#include "host/core/types.h"
#include "host/interfaces/movieimport_types.h"

namespace vistrel::test {

struct TrickleImporter {
    TrickleImporter();
    ~TrickleImporter();
    TrickleImporter(const TrickleImporter&) = delete;
    TrickleImporter& operator=(const TrickleImporter&) = delete;

    TimeValue duration = 6000;  // 10 s
    TimeValue loaded = 0;
    TimeValue perIdle = 0;
    SInt32 loadState = kMovieLoadStatePlayable;
    bool completes = false;
    int idles = 0;
    int imports = 0;

    Component component() const { return component_; }

  private:
    Component component_ = nullptr;
};

}  // namespace vistrel::test
