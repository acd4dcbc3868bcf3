// Start-up of the shader system through the restart procedures: the dump is
// loaded for the highest pixel-shader level the driver offers (or a lower
// one that has a dump) when the procedures start, and everything is
// released when they stop. A nested procedure rebuilds the driver objects
// after a driver reset.
#pragma once

// Registers (once) or updates the procedure "shaders" (flags 0x21, priority
// 100) with the dump base name (null or "" loads no dump) and the highest
// level to try (255: the level limit, or the driver's highest).
void startup_shaders(const char *base_name, int level = 255);

// The level limit (255 none); set by the start-up to the level loaded.
int getMaxFSHVersion();
void limitMaxFSHVersion(int level);

// Obsolete: state blocks are always on. Each logs a warning.
void enable_shaders_use_stateblock(bool on);
void enable_shaders_emulate_stateblock(bool on);

namespace shaderbindump
{
// Ids of "num_material_passes" and "material_pass_no" (-1 without a dump).
extern int numMaterialPassesVarId;
extern int materialPassNoVarId;
} // namespace shaderbindump
