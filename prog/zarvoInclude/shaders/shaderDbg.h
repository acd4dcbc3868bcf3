// Diagnostics over the loaded shader dump: the per-class record of variant
// keys that have no code, the log descriptions of variables and classes,
// and the readable form of variant keys.
#pragma once

#include <shaders/shaderBinDump.h>

namespace shaderbindump
{
// True when the (static, dynamic) key pair of the class was not marked yet.
bool markInvalidVariant(int class_index, uint16_t static_key, uint16_t dynamic_key);
bool hasShaderInvalidVariants(int class_index);
void resetInvalidVariantMarks();

// Debug-log descriptions: one line per variable, and a whole class.
void dumpVars(const VarList &vars);
void dumpShaderInfo(const ShaderClass &cls);

// "name=value " per code piece of `key`; valid until the next call.
const char *decodeVariantStr(GenSlice<const VariantTable::IntervalBind> pieces, unsigned key);
// The keys that lead to variant `index`; valid until the next call.
GenSlice<const int> getVariantCodesForIdx(const VariantTable &table, int index);
// One "  <decoded key>\n" line per key of static variant `index`.
const char *decodeStaticVariants(const ShaderClass &cls, int index);
// The class's part of the unused-variant report.
void dumpUnusedVariants(const ShaderClass &cls);
} // namespace shaderbindump

// Writes to the debug log which variants and programs of the loaded dump the
// run has not used so far, class by class, with their sizes.
void dump_unused_shader_variants();
