// What a test needs of the machine beyond the build: a program on the PATH (ffmpeg as a
// reference), the tool built beside the tests, a file system that takes sparse files.
// Without it the test skips, naming what is missing; under continuous integration
// (environment variable CI set to "true") the test fails instead, since the set-up
// script (scripts/setup-deps.sh) installs everything the tests need.
#pragma once

#include <gtest/gtest.h>

#include <string>

// True when the environment variable CI is "true".
bool RunningUnderCi();

// True when an executable file of that name sits in a folder of the PATH.
bool ProgramOnPath(const std::string& name);

// Skips the current test when `cond` is false (fails it under CI=true); `why` is streamed
// into the message: REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
// Use it in a test body or in SetUp, where a skip or failure ends the test.
#define REQUIRE_OR_SKIP(cond, why)                            \
    switch (0)                                                \
    case 0:                                                   \
    default:                                                  \
        if (cond) {                                           \
        } else if (RunningUnderCi())                          \
            GTEST_FAIL() << "missing under CI=true: " << why; \
        else                                                  \
            GTEST_SKIP() << why
