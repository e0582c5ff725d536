// The text conversion fixtures of tests/data/text/ (made by make_fixtures.py there).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The path of a fixture, and its bytes (empty, with a test failure, when it cannot be read).
std::string TextFixturePath(const std::string& name);
std::vector<uint8_t> ReadTextFixture(const std::string& name);
