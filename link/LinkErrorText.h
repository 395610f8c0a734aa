// The operator's text for a serial driver result code: the failing operation (high
// four bits) directly followed by how it failed (low four bits).
#pragma once

#include <cstdint>
#include <string>

std::string LinkErrorText(uint8_t code);
