// Programs and shader constants.
//
// A program record is keyed by its (vertex shader, pixel shader, vertex
// declaration) triple and holds one or more GL instances, linked for the
// declarations it has been drawn with; ids of released records are reused
// last-in first-out. Callers write float4 constant registers into two global
// banks; apply_constants uploads, before a draw, only the registers whose
// version moved since the program's current instance saw them and whose value
// differs from that instance's shadow.
//
// Version rule: each change adds 1 to the bank's version and to the version
// of every register written; a counter never becomes 0 again after reset.
#pragma once

#include "glDrvCmd.h"
#include "tabWithLock.h"

#include <generic/zar_tab.h>

#include <stdint.h>

namespace drv3d_gl3
{
enum
{
  XSF_NUM = 512, // vertex constant registers
  PS_CONST_NUM = 72,
  VS_SHADOW_REGS = 70,
  VS_SHADOW_BYTES = VS_SHADOW_REGS * 16,
  MAX_SAMPLERS_PER_STAGE = 32,
};

template<int N> struct ConstBank
{
  static constexpr int XSF_NUM = N;
  float regs[N][4];
  uint32_t regVersion[N];
  uint32_t bankVersion;

  void reset();
  // Copies `n` registers from `reg`; false when they run past the bank.
  bool set(int reg, const void *data, unsigned n);
};
extern ConstBank<XSF_NUM> vcState;
extern ConstBank<PS_CONST_NUM> pcState;
extern int vs_constbuffer_size;

// One uniform of a linked instance, mapped to its first register.
struct ProgramUniform
{
  float *bank; // its first register
  uint32_t appliedVersion;
  int16_t location;
  uint16_t reg;
  uint16_t elems; // GL array size
  uint8_t kind;   // UNIFORM_* below
  uint8_t comps;  // 32-bit words taken from the bank

  // Kind and components from the GL type and array size; false when refused.
  bool setType(unsigned gl_type, int size);
  int registers() const { return (comps + 3) / 4; }
};
enum
{
  UNIFORM_MAT4 = 32,
  UNIFORM_MAT3 = 33,
  UNIFORM_MAT3X4 = 34,
  UNIFORM_MAT4X3 = 35,
};

struct LinkedProgram
{
  Tab<int> compatibleVdecls{midmem}; // never empty; the first is the one it was linked for
  unsigned glProgram = 0;
};

struct Program
{
  float vsShadow[VS_SHADOW_REGS][4];
  float psShadow[PS_CONST_NUM][4];
  Tab<LinkedProgram> linkedPrograms{midmem};
  int vs = -1, ps = -1;
  int vdecl = -1;        // the declaration it was created for
  int currentVdecl = -1; // the declaration its current instance was last chosen for
  bool used = false;
  int currentInstance = -1; // index in linkedPrograms, -1 until a link succeeded
  unsigned glProgram = 0;
  bool ownsVs = false, ownsPs = false;
  int refCnt = 0; // atomic; 0: free
  Tab<ProgramUniform> vsUniforms{midmem}, psUniforms{midmem};
  uint32_t appliedVsVersion = 0, appliedPsVersion = 0;

  // The current instance's declaration list; null before a link succeeded.
  Tab<int> *compatibleVdecls()
  {
    return currentInstance >= 0 && currentInstance < linkedPrograms.size() ? &linkedPrograms[currentInstance].compatibleVdecls
                                                                           : nullptr;
  }
  void zeroConstState();

  // GL program last bound in each context.
  static unsigned binded_program[MAX_CONTEXTS];
};

extern Tab<Program> program;
extern TabWithLock<int> freePrograms; // its lock also guards `program`
extern int current_program;
extern int programs_built, programs_found;

// glUseProgram through the calling context's cache.
void bind_program(unsigned gl_program);

void delete_programs_for_vs(int vs);
void delete_programs_for_ps(int ps);
void delete_programs_for_vd(int vd);
int get_current_program_vdecl();
void reserve_programs(int n);
void init_fb_shaders();
void close_fb_shaders();
// The stretch blit's programs (texture targets, mirrored in y; the back buffer):
// -2 until the first stretch makes them, -1 when that failed.
extern int prog1SR, prog2SR;
// Deletes them with their shaders and declaration; the next stretch makes them again.
void close_stretch_programs();
int get_debug_program();

// Maps the uniforms of the record's current instance and sets its samplers.
void bind_uniforms(int prog);
// Makes the current program's right instance current for declaration `vd`
// and uploads what changed; false without a usable program or on a GL error.
bool apply_constants(int vd);
// Chooses the instance of `prog` for `vd`, linking one when none fits;
// true when the choice forces a full constant upload.
bool choose_instance(int prog, int vd);
} // namespace drv3d_gl3
