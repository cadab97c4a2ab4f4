// The program's built-in resource module (Chinese), compiled from resources/builtin.rc at
// build time and embedded in the program.
#pragma once

#include <cstdint>
#include <span>

namespace resources {

std::span<const uint8_t> BuiltinModuleBytes();

}  // namespace resources
