// A Flash media handler for tests ('mhlr'/'flsh'), stacked on the sample-table base, that records
// every Flash media call it takes (the selector, its numbers and its texts as the call gave them)
// and answers frames and labels from tables the test fills. Registered while it lives; at most one
// at a time.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/types.h"

namespace vistrel::test {

struct FlashMediaCall {
    SInt16 selector;
    std::vector<SInt32> numbers;     // the 16- and 32-bit arguments in order (a Boolean as 0 or 1)
    std::vector<std::string> texts;  // the text arguments in order
};

class FlashMediaDouble {
  public:
    static constexpr OSType kMediaType = FourCC("flsh");

    FlashMediaDouble();
    ~FlashMediaDouble();
    FlashMediaDouble(const FlashMediaDouble&) = delete;
    FlashMediaDouble& operator=(const FlashMediaDouble&) = delete;

    // The calls taken, in order.
    std::vector<FlashMediaCall> calls;
    // Movie times of frame numbers and labels; one not listed fails with `unknownStatus`.
    std::map<SInt32, TimeValue> frames;
    std::map<std::string, TimeValue> labels;
    VYStatus unknownStatus = -2;
    // The status of every setting call (pan, zoom, rectangle, variables, buttons).
    VYStatus callStatus = 0;
    // Display objects by tag (the low 16 bits of an object ID) and their ref-cons.
    std::map<SInt32, RefConType> objects;
    // With a player, variables by path and name answer their text (one not listed: an empty
    // text); without one, every variable read fails with -50.
    bool hasPlayer = false;
    std::map<std::pair<std::string, std::string>, std::string> variables;

  private:
    Component component_ = nullptr;
};

}  // namespace vistrel::test
