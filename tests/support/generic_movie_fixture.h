// A movie of two tracks whose media are handled by the generic test handler: track `source` is used by
// track `consumer` as a modifier source ('ssrc' reference, consumer input 1 of a given type).
#pragma once

#include "host/atoms/atom_container.h"
#include "host/movies/movies.h"
#include "media/generic/generic_globals.h"
#include "tests/support/generic_test_handler.h"

namespace vistrel::test {

struct GenericModifierMovie {
    // inputType: the type the consumer's input map gives input 1 ('vide' for an image input).
    explicit GenericModifierMovie(OSType inputType);
    ~GenericModifierMovie();
    GenericModifierMovie(const GenericModifierMovie&) = delete;
    GenericModifierMovie& operator=(const GenericModifierMovie&) = delete;

    bool ok() const { return source && consumer; }
    // The source handler's generic instance record.
    GenericGlobals* sourceGlobals() const;
    VYStatus Task(TimeValue trackTime, SInt32 flags = 0, SInt32* out = nullptr) const;

    GenericTestHandler handler;
    Movie movie = nullptr;
    Track sourceTrack = nullptr;
    Track consumerTrack = nullptr;
    ComponentInstance source = nullptr;    // the source media's handler
    ComponentInstance consumer = nullptr;  // the consumer media's handler
    GenericTestState* sourceState = nullptr;
    GenericTestState* consumerState = nullptr;
};

}  // namespace vistrel::test
