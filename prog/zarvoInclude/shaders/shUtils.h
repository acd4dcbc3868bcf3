// Name tables of the shader system (state-code opcodes, assembly tokens,
// channel types and usages, variable types, pixel-shader levels) and the
// debug listing of a state-code program.
#pragma once

#include <generic/zar_genSlice.h>

#include <stdint.h>

namespace shaderbindump
{
struct VarList;
}

namespace ShUtils
{
// "?" outside 0..64.
const char *shcod_tokname(int op);
const char *fsh_tokname(int token);
const char *vpr_tokname(int token);
// The argument is the type code (0x10000 steps); "???" for no type.
const char *channel_type_name(int type);
const char *channel_usage_name(int usage);
const char *shader_var_type_name(int type);
// "ffp", "1.1" .. "5.0"; null (and a failed check) for other levels.
const char *fsh_version(int level);
// Lists a program in the debug log, one line per instruction. With the
// dump's globals, the class's locals and the code's static-variable map
// (offset << 16 | local index), reads of variables show the variable.
void shcod_dump(GenSlice<const int> code, const shaderbindump::VarList *global_vars = nullptr,
                const shaderbindump::VarList *local_vars = nullptr, GenSlice<const uint32_t> static_var_map = {});
} // namespace ShUtils
