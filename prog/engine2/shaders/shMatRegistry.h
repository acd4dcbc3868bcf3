// The registries of live materials and render elements, so that a dump
// replacement or a driver reset can reach them, and the state-block lock
// that serialises them with the elements' state-block work.
#pragma once

#include <generic/zar_tab.h>

class ShaderMaterial;
class ShaderElement;
struct ScriptedShadersBinDump;

namespace shaders_internal
{
extern Tab<ShaderMaterial *> shader_mats;
extern Tab<int> shader_mats_uu;
extern Tab<ShaderElement *> shader_mat_elems;
extern Tab<int> shader_mat_elems_uu;
// False at start; nothing sets it. While false a loaded dump is never replaced.
extern bool shader_reload_allowed;

// Stable indices: the owner keeps its index and gives it back.
int register_material(ShaderMaterial *m);
void unregister_material(int index, ShaderMaterial *m);
int register_mat_elem(ShaderElement *e);
void unregister_mat_elem(int index, ShaderElement *e);
// Frees both registries (the shader system's shutdown); unregistering after
// it only logs.
void close_registries();

// The state-block lock, a recursive section "shaderStBlockCritSec": created
// by the first dump load; entering and leaving do nothing before that.
void init_stateblocks();
// Also deletes the dump's programs and frees every recorded state block.
void close_stateblocks();
void lock_block_critsec();
void unlock_block_critsec();

// Moves every live material and element from `prev` onto the loaded dump;
// false (nothing changed) when the new dump's globals or names differ.
bool reload_shaders_materials(ScriptedShadersBinDump &prev);
// After a driver reset: every driver id forgotten, made again on next use.
bool reload_shaders_materials_on_driver_reset();
// Delete the dump's vertex and fragment programs.
void close_vprog();
void close_fshader();
} // namespace shaders_internal

// Every material's element records its state blocks again.
void rebuild_shaders_stateblocks();

namespace shaderbindump
{
struct ShaderClass;
// The class selected for debugging (null: none) and its position in the dump.
extern const ShaderClass *shClassUnderDebug;
extern int shClassUnderDebugIdx;
} // namespace shaderbindump

// Move the debug selection through the main dump's classes.
void debug_next_shader();
void debug_prev_shader();
