// Scripted settings panels ('sgpn') for the settings dialog's tests: each is registered with chosen
// component flags, an optional 'sgp#' group, its item lists at normal size ('DITL', answered for -1,-1
// and by SGPanelGetDitl), for the largest size ('dito', answered for -2,-2) and for exact sizes, its
// answers to SGPanelCanRun and SGPanelValidateInput and its settings; it logs every protocol call it
// receives into a log the test shares between panels ("name Install 8", "name SetGrabber", ...).
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "host/components/components.h"
#include "host/interfaces/seqgrab_types.h"

using SGTestBytes = std::vector<uint8_t>;

// An item list with these rectangles (top, left, bottom, right): user items, or the kinds given.
SGTestBytes SGTestItemList(const std::vector<Rect>& rects, const std::vector<uint8_t>& kinds = {});
// An 'sgp#' resource: a count, then the group code's string and the group title.
SGTestBytes SGTestPanelGroup(const std::string& code, const std::string& title);

struct SGTestDialogPanelSetup {
    std::string name;
    OSType manufacturer = 0;
    uint32_t flags = 0;
    SGTestBytes group;      // the 'sgp#' bytes (empty: none)
    SGTestBytes ditl;       // the normal list (empty: neither -1,-1 nor SGPanelGetDitl answers)
    bool answersNormalForSize = true;  // -1,-1 through SGPanelGetDITLForSize, else only SGPanelGetDitl
    SGTestBytes dito;       // the list for -2,-2 (empty: refused)
    std::map<std::pair<int, int>, SGTestBytes> exact;  // (width, height) -> list
    bool everyExactSize = false;  // answers any exact size with its normal list
};

struct SGTestDialogPanelState {
    VYStatus canRun = 0;
    bool validates = true;
    SGTestBytes settings;
    bool keepsNoSettings = false;  // SGPanelGetSettings answers 0x80008002
    VYStatus setSettings = 0;
    std::vector<std::pair<SGTestBytes, int32_t>> applied;  // settings and flags of each SGPanelSetSettings
    int opens = 0;
    std::vector<Point> sizesAsked;  // every size SGPanelGetDITLForSize was asked
};

struct RegisteredSGTestDialogPanel {
    RegisteredSGTestDialogPanel(OSType subType, SGTestDialogPanelSetup setup, std::vector<std::string>* log);
    ~RegisteredSGTestDialogPanel();
    RegisteredSGTestDialogPanel(const RegisteredSGTestDialogPanel&) = delete;
    RegisteredSGTestDialogPanel& operator=(const RegisteredSGTestDialogPanel&) = delete;
    void Unregister();
    SGTestDialogPanelSetup setup;
    SGTestDialogPanelState state;
    std::vector<std::string>* log;
    Component component = nullptr;
};
