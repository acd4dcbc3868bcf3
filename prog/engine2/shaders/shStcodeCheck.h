// The check of a state-code program before a dump is accepted: legal
// opcodes, complete multi-word instructions, registers inside the register
// file, global variable indices and built-in function calls.
#pragma once

#include <stdint.h>

namespace shaders_internal
{
// `glob_types` (one type byte per global, or null): the globals that
// whole-value reads and writes may name.
bool check_stcode(const int *code, int count, int max_reg, int glob_var_count, const uint8_t *glob_types = nullptr);
} // namespace shaders_internal
