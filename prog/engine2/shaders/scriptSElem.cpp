// Scripted render elements: the element's private copy of its material's
// values, dynamic variant choice, driver programs made on first use, the
// vertex declaration and the texture references.
//
// `varData` is never smaller than the largest offset an instruction field
// can name (12 bits) plus one 16-byte value, so a state program of any
// dump reads inside it; texture reads are limited to the slots the element
// filled (`texVarOfs`), so no other bytes are taken for a texture pointer.
#include "scriptSMat.h"

#include "shMatRegistry.h"

#include <shaders/shaderDbg.h>
#include <shaders/shaderVdecl.h>

#include <3d/fileTexFactory.h>
#include <3d/texMgr.h>
#include <kernel/assertion.h>
#include <kernel/fatal.h>
#include <kernel/log.h>
#include <memory/memAlloc.h>
#include <osApiWrappers/fpExceptions.h>
#include <util/fastIntList.h>
#include <util/str.h>

#include <string.h>

using namespace shaderbindump;

namespace
{
// The highest 12-bit offset is 4095, and a 16-byte value there ends at 4111, inside these 4112
// bytes.
constexpr int MIN_VAR_DATA = 4096 + 16;
// Compared with the low byte of the instruction words in `initCode`.
constexpr int OP_TEXTURE = 16, OP_DIFFUSE = 58, OP_EMISSIVE = 59, OP_SPECULAR = 60, OP_AMBIENT = 61;

// Lies inside `varData` at the offsets listed in `texVarOfs`. A non-null `tex` means that the
// element holds a reference on `id`, which must be released before either field is overwritten.
struct TexSlot
{
  TEXTUREID id;
  int32_t _pad;
  BaseTexture *tex;
};
// The overlap and range checks below use 16 as the size of a slot.
static_assert(sizeof(TexSlot) == 16);

const char *var_name(int name_id)
{
  return name_id >= 0 && name_id < shBinDump.varMap.size() ? shBinDump.varMap[name_id].p : "";
}

int var_data_size(const ShaderCode &c)
{
  return c.varSize > MIN_VAR_DATA ? c.varSize : MIN_VAR_DATA;
}

// Driver id of program blob `id` of a table, made on first use.
int get_program(PatchableSlice<PatchableSlice<uint32_t>> &blobs, PatchableSlice<int> &ids, int id, const char *name, bool vertex)
{
  if (id >= ids.size() || id >= blobs.size()) return -1;
  // The table doubles as a cache: a negative entry means that the program has not been made yet.
  if (ids[id] >= 0) return ids[id];
  // Floating point exceptions are switched off for the driver call, so arithmetic inside the
  // driver does not raise them.
  FloatingPointExceptionsKeeper fpe;
  enable_float_exceptions(false);
  const int made = vertex ? d3d::create_vertex_shader(blobs[id].data) : d3d::create_pixel_shader(blobs[id].data);
  if (made < 0)
  {
    ZAR_FATAL(vertex ? "Cant create VS #%d\nDriver3d error:\n%s" : "Cant create PS #%d\nDriver3d error:\n%s", id,
              d3d::get_last_error());
    return -1;
  }
  // Stored only on success, so a program that failed is tried again at the next request.
  ids[id] = made;
  if (name) d3d::driver_command(vertex ? 41 : 42, (void *)(intptr_t)made, (void *)name);
  return made;
}
} // namespace

int get_vprog(int id, const char *name)
{
  return get_program(shBinDump.vprogs, shBinDump.vprId, id, name, true);
}
int get_fshader(int id, const char *name)
{
  return get_program(shBinDump.fshaders, shBinDump.fshId, id, name, false);
}
int get_compute_prg(int id)
{
  // Compute programs share the `fshId` table with pixel shaders, and this bit tells them apart.
  // Program 5 is stored as 0x10000005 and handed out as 5.
  constexpr int CS_MARK = 0x10000000;
  PatchableSlice<int> &ids = shBinDump.fshId;
  if (id >= ids.size() || id >= shBinDump.fshaders.size()) return -1;
  if (ids[id] >= 0)
  {
    if (ids[id] & CS_MARK) return ids[id] & ~CS_MARK;
    // A pixel shader made from this blob: not a compute program.
    ZAR_ASSERT_FAIL("shBinDump().fshId[i] & 0x10000000");
    return -1;
  }
  FloatingPointExceptionsKeeper fpe;
  enable_float_exceptions(false);
  const int made = d3d::create_program_cs(shBinDump.fshaders[id].data);
  if (made < 0)
  {
    ZAR_FATAL("Cant create CS program #%d\nDriver3d error:\n%s", id, d3d::get_last_error());
    return -1;
  }
  ids[id] = made | CS_MARK;
  return made;
}

// The work is in build() so that recreateElem can run it again on the same object.
ScriptedShaderElement::ScriptedShaderElement(const ShaderCode &c, ScriptedShaderMaterial &m, const char *info)
{
  build(c, m, info);
}

ScriptedShaderElement::~ScriptedShaderElement()
{
  teardown();
}

// Fills `varData` from the material, first by `initCode` and then by the element's static
// variables, lists the texture slots, marks which passes exist, prepares the variant choice and
// registers the element. It overwrites its pointers without freeing them, so on a used element
// teardown must come first.
void ScriptedShaderElement::build(const ShaderCode &c, ScriptedShaderMaterial &m, const char *info)
{
  code = &c;
  shClass = m.getProps().sclass;
  vprArray = nullptr;
  passIds = nullptr, passIdCount = 0;
  curVariant = -1, curPasses = nullptr, codeCp = nullptr;
  flags = 0;
  texVarOfs = nullptr, texVarCount = 0;
  pcs = nullptr, pcsCount = 0;
  vdecl = -1;
  stage = 1;

  const int size = var_data_size(c);
  varData = (uint8_t *)midmem->alloc(size_t(size));
  // Bytes that no instruction or variable fills read as zero.
  memset(varData, 0, size_t(size));
  const ShaderMaterialProperties &p = m.getProps();
  Tab<int> tex_ofs(tmpmem);
  // Texture slots hold a pointer: 8-byte aligned; values are copied byte-wise.
  // Values never lie over a texture slot, nor slots over each other, so a
  // slot's pointer is only ever one the element stored.
  auto over_slot = [&](int64_t ofs, int n, bool same_ok)
  {
    // Two ranges overlap when each starts before the other ends. With a slot at 32, a 16-byte
    // value at 24 is refused, since 24 < 48 and 32 < 40, while one at 48 is accepted. `same_ok`
    // lets a slot be filled again at exactly its own offset.
    for (int t : tex_ofs)
      if (ofs < t + 16 && t < ofs + n && !(same_ok && t == ofs)) return true;
    return false;
  };
  auto fits = [&](int64_t ofs, int n) { return ofs >= 0 && ofs + n <= size && !over_slot(ofs, n, false); };
  // A slot at 40 passes the alignment test and one at 36 does not.
  auto fits_slot = [&](int64_t ofs) { return ofs >= 0 && ofs + 16 <= size && ofs % 8 == 0 && !over_slot(ofs, 16, true); };

  // Entries come in pairs: the offset in `varData`, then the instruction word. The loop condition
  // leaves out an unpaired last entry.
  for (int k = 0; k + 1 < c.initCode.size(); k += 2)
  {
    const int ofs = c.initCode[k];
    const uint32_t w = (uint32_t)c.initCode[k + 1];
    // A misplaced instruction is reported and skipped; the rest are still carried out.
    if ((w & 0xFF) == OP_TEXTURE ? !fits_slot(ofs) : !fits(ofs, 16))
    {
      ZAR_ASSERT_FAIL("0");
      continue;
    }
    switch (w & 0xFF)
    {
      case OP_TEXTURE:
      {
        // Word 0x310 has the low byte 16, a texture, and names slot 3 of the material.
        const unsigned slot = (w >> 8) & 0xFFF;
        if (slot >= 16)
        {
          ZAR_ASSERT_FAIL("0 && \"unsupported\"");
          break;
        }
        TexSlot &s = *(TexSlot *)(varData + ofs);
        s.id = p.textures[slot];
        // An unset texture draws with the substitute, when there is one.
        if (s.id == BAD_TEXTUREID)
        {
          s.id = FileTextureFactory::self.getReplaceBadTexId();
          if (s.id != BAD_TEXTUREID)
            logwarn("texture[%d] not set for shader '%s' (%s)", (int)slot, shClass ? shClass->name.p : "", info ? info : "");
        }
        // The texture itself is acquired later, by slotTexture or acquireTexRefs.
        s.tex = nullptr;
        tex_ofs.push_back(ofs);
        break;
      }
      case OP_DIFFUSE:
        memcpy(varData + ofs, &p.diffuse, 16);
        break;
      case OP_EMISSIVE:
        memcpy(varData + ofs, &p.emissive, 16);
        break;
      case OP_SPECULAR:
        memcpy(varData + ofs, &p.specular, 16);
        break;
      case OP_AMBIENT:
        memcpy(varData + ofs, &p.ambient, 16);
        break;
      default:
        ZAR_ASSERT_FAIL("0");
        break;
    }
  }
  if (c.lmOfs >= 0 && fits(c.lmOfs, 2))
  {
    const int16_t lm = p.lightmapId;
    memcpy(varData + c.lmOfs, &lm, 2);
  }

  for (uint32_t e : c.stVarMap)
  {
    // The upper half is the offset and the lower half the variable's index: 0x00400003 puts
    // variable 3 at offset 64. Public variables get no copy here.
    const int ofs = int(e >> 16), idx = int(e & 0xFFFF);
    if (idx >= shClass->localVars.v.size() || shClass->localVars.v[idx].isPublic) continue;
    const int type = shClass->localVars.v[idx].type;
    // Integers and reals take 4 bytes, other values 16, and a texture needs a whole aligned slot.
    if (type == SHVT_TEXTURE ? !fits_slot(ofs) : !fits(ofs, type == SHVT_INT || type == SHVT_REAL ? 4 : 16))
    {
      ZAR_ASSERT_FAIL("0");
      continue;
    }
    switch (type)
    {
      case SHVT_INT:
      {
        const int v = m.get_int_stvar(idx);
        memcpy(varData + ofs, &v, 4);
        break;
      }
      case SHVT_REAL:
      {
        const float v = m.get_real_stvar(idx);
        memcpy(varData + ofs, &v, 4);
        break;
      }
      case SHVT_COLOR4:
      {
        const Color4 col = m.get_color4_stvar(idx);
        memcpy(varData + ofs, &col, 16);
        break;
      }
      case SHVT_TEXTURE:
      {
        TexSlot &s = *(TexSlot *)(varData + ofs);
        if (s.tex) release_managed_tex(s.id);
        // The slot may already have been listed by `initCode`. Removing that entry before adding
        // it again avoids listing the offset twice.
        for (int i = tex_ofs.size() - 1; i >= 0; i--)
          if (tex_ofs[i] == ofs) tex_ofs.erase(i);
        const TEXTUREID id = m.get_tex_stvar(idx);
        // Any negative id is stored as BAD_TEXTUREID, so later code can test for that one value.
        s.id = id < 0 ? BAD_TEXTUREID : id;
        s.tex = nullptr;
        tex_ofs.push_back(ofs);
        break;
      }
      default:
        ZAR_ASSERT_FAIL("0");
        break;
    }
  }
  texVarCount = tex_ofs.size();
  if (texVarCount)
  {
    texVarOfs = (int *)midmem->alloc(sizeof(int) * size_t(texVarCount));
    memcpy(texVarOfs, tex_ofs.data(), sizeof(int) * size_t(texVarCount));
  }

  passIdCount = c.passes.size();
  if (passIdCount)
  {
    // Four entries for each variant, so pass 1 of variant 3 is entry 13. In `pr`, -1 means there
    // is nothing to draw with, -2 a pass whose program is still to be made, and zero or more a
    // driver program.
    passIds = (PassId *)midmem->alloc(sizeof(PassId) * 4 * size_t(passIdCount));
    for (int v = 0; v < passIdCount; v++)
      for (int i = 0; i < 4; i++) passIds[4 * v + i] = PassId{-1, -1};
    for (int v = 0; v < passIdCount; v++)
      for (int i = 0; i < 4 && c.passes[v].rpass[i].p; i++) passIds[4 * v + i] = PassId{-2, -2};
  }

  const VariantTable &dv = c.dynVariants;
  // Without dynamic pieces there is a single choice, made here once. selectDynamicVariant then
  // returns 0 without touching these fields.
  if (!dv.codePieces.size())
  {
    curVariant = 0;
    curPasses = passIds;
    codeCp = passIdCount ? &c.passes[0] : nullptr;
    if (!curPasses) ZAR_ASSERT_FAIL("curPasses");
    if (!codeCp) ZAR_ASSERT_FAIL("codeCp");
  }
  else
  {
    pcsCount = dv.codePieces.size();
    pcs = (PcsEntry *)midmem->alloc(sizeof(PcsEntry) * size_t(pcsCount));
    bool any_local = false;
    for (int i = 0; i < pcsCount; i++)
    {
      const VariantTable::IntervalBind &b = dv.codePieces[i];
      PcsEntry &e = pcs[i];
      e = PcsEntry{nullptr, uint16_t(b.intervalId & 0x3FFF), b.totalMul};
      const Interval &iv = shBinDump.intervals[b.intervalId];
      if (iv.type == 1)
      {
        const int li = shClass->localVars.findVar(iv.nameId);
        if (li < 0)
        {
          ZAR_FATAL("[ERROR] variable '%s' not found in shader element", var_name(iv.nameId));
          continue;
        }
        int ofs = -1;
        for (uint32_t sv : c.stVarMap)
          if (int(sv & 0xFFFF) == li) ofs = int(sv >> 16);
        if (ofs < 0 || !fits(ofs, 16))
        {
          ZAR_FATAL("[ERROR] value of variable '%s' not found in shader element", var_name(iv.nameId));
          continue;
        }
        // Points into `varData` and not at a copy, so a value changed by update_stvar takes part
        // in the next variant choice.
        e.val = varData + ofs;
        // The type sits in the top two bits above a 14-bit interval index: type code 2 with
        // interval 5 gives 0x8005.
        e.intervalAndType |= uint16_t((shClass->localVars.v[li].type & 3) << 14);
        any_local = true;
      }
      else if (iv.type == 2)
      {
        const int gi = shBinDump.globVars.findVar(iv.nameId);
        if (gi < 0)
        {
          ZAR_FATAL("[ERROR] global variable '%s' not found in shader element", var_name(iv.nameId));
          continue;
        }
        // `val` stays null for a global variable, which tells selectDynamicVariant to take its
        // value from the global table.
        e.intervalAndType |= uint16_t((shBinDump.globVars.v[gi].type & 3) << 14);
      }
      else
        ZAR_FATAL("invalid dynamic type=%d nameId/extType=%d", (int)iv.type, (int)iv.nameId);
    }
    // When no piece depends on a local variable, the list adds nothing: selectDynamicVariant can
    // sum the global values straight from the variant table.
    if (!any_local)
    {
      midmem->free(pcs);
      pcs = nullptr;
      pcsCount = 0;
    }
  }
  // Done last, when the element is completely filled in.
  regId = shaders_internal::register_mat_elem(this);
}

void ScriptedShaderElement::teardown()
{
  resetStateBlocks();
  prepared.clear();
  lastPrepared = 0;
  midmem->free(passIds);
  passIds = nullptr, passIdCount = 0;
  // The slots live inside `varData`, so their references must be released before that memory is
  // freed below.
  for (int i = 0; i < texVarCount; i++)
  {
    TexSlot &s = *(TexSlot *)(varData + texVarOfs[i]);
    if (s.tex)
    {
      release_managed_tex(s.id);
      s.tex = nullptr;
    }
    s.id = BAD_TEXTUREID;
  }
  midmem->free(varData);
  midmem->free(pcs);
  midmem->free(texVarOfs);
  varData = nullptr, pcs = nullptr, texVarOfs = nullptr;
  texVarCount = pcsCount = 0;
  curVariant = -1, curPasses = nullptr, codeCp = nullptr;
  if (regId >= 0) shaders_internal::unregister_mat_elem(regId, this);
  regId = -1;
}

void ScriptedShaderElement::recreateElem(const ShaderCode &c, ScriptedShaderMaterial &m)
{
  // build() resets both fields, to 1 and -1, so the current values are put back afterwards. The
  // object stays at its address, and pointers to it remain usable.
  const int keep_stage = stage, keep_vdecl = vdecl;
  teardown();
  build(c, m, "n/a");
  stage = keep_stage;
  vdecl = keep_vdecl;
}

// Forms a key from the current values of the variables and looks up the variant for it. Returns
// the variant, or -1 when there is none to draw. `code_out` receives the key even if the lookup
// fails.
int ScriptedShaderElement::selectDynamicVariant(unsigned &code_out)
{
  code_out = 0;
  const VariantTable &dv = code->dynVariants;
  if (!dv.codePieces.size()) return 0;
  unsigned key = 0;
  if (pcs)
  {
    if (pcsCount != dv.codePieces.size()) ZAR_ASSERT_FAIL("pcs.count() == varMapTable.count()");
    for (int i = 0; i < pcsCount; i++)
    {
      const PcsEntry &e = pcs[i];
      const int iv_idx = e.intervalAndType & 0x3FFF;
      if (!e.val)
      {
        // Each normalized value is weighted by its multiplier: values 2 and 1 with multipliers 1
        // and 3 give key 2 + 3 = 5.
        key += unsigned(globIntervalNormValues[iv_idx]) * e.multiplier;
        continue;
      }
      const Interval &iv = shBinDump.intervals[iv_idx];
      float x;
      switch (e.intervalAndType >> 14)
      {
        case SHVT_TEXTURE:
        {
          TEXTUREID id;
          memcpy(&id, e.val, 4);
          key += id != BAD_TEXTUREID ? e.multiplier : 0;
          continue;
        }
        case SHVT_INT:
        {
          int v;
          // Values in `varData` need not be aligned, so they are copied out and not read through a
          // typed pointer.
          memcpy(&v, e.val, 4);
          x = float(v);
          break;
        }
        case SHVT_REAL:
          memcpy(&x, e.val, 4);
          break;
        default:
        {
          float c[3];
          memcpy(c, e.val, 12);
          // Other types are judged by the mean of their first three components, without the
          // fourth: 0.2, 0.4 and 0.6 give about 0.4.
          x = (c[0] + c[1] + c[2]) * 0.33333334f;
          break;
        }
      }
      key += unsigned(iv.getNormalizedValue(x)) * e.multiplier;
    }
  }
  else
    for (const VariantTable::IntervalBind &b : dv.codePieces) key += unsigned(globIntervalNormValues[b.intervalId]) * b.totalMul;

  code_out = key;
  const unsigned id = dv.findVariant(key);
  if (id == 0xFFFF)
  {
    // The static variant's number follows from the position of `code` in the class's own array, so
    // `code` must point into that array.
    const int st = int(code - shClass->code.data);
    // Read before the variant is marked below, so that it tells whether the class had invalid
    // variants earlier; the class is dumped only if it had none.
    const bool had = hasShaderInvalidVariants(shClass->nameId);
    if (markInvalidVariant(shClass->nameId, uint16_t(st), uint16_t(key)))
    {
      // Both texts share nothing: decodeStaticVariants has its own buffer.
      String dyn(decodeVariantStr(GenSlice<const VariantTable::IntervalBind>(dv.codePieces.data, dv.codePieces.num), key),
                 strmem);
      const char *stv = decodeStaticVariants(*shClass, st);
      static const char *const fmt =
          "%p.dynamic variant %u not found (shader %s/%d)\n\nnormalized dynvariant:\n  %s\n\nin one of "
          "normalized statvariants:\n%s\n\nCheck for assumes/validVariants or render code conditions";
      logerr(fmt, (const void *)this, key, shClass->name.p, st, dyn.str(), stv);
      if (!had) dumpShaderInfo(*shClass);
      ZAR_FATAL(fmt, (const void *)this, key, shClass->name.p, st, dyn.str(), stv);
    }
    // The previous choice is cleared, so a caller that ignores the -1 does not go on with passes
    // chosen for other values.
    curVariant = -1, curPasses = nullptr, codeCp = nullptr;
    return -1;
  }
  // This code also means that there is nothing to draw, but it is not reported.
  if (id == 0xFFFE)
  {
    curVariant = -1, curPasses = nullptr, codeCp = nullptr;
    return -1;
  }
  // The id comes from the table and is checked before it is used as an index into `passIds` and
  // `passes`.
  if (id >= unsigned(passIdCount))
  {
    ZAR_ASSERT_FAIL("id>=0 && id <code.passes.count()");
    curVariant = -1, curPasses = nullptr, codeCp = nullptr;
    return -1;
  }
  curVariant = int(id);
  curPasses = passIds + 4 * id;
  codeCp = &code->passes[int(id)];
  return int(id);
}

// Makes the driver program for one pass and stores it in `passIds`. `dyn_key` affects just the
// name given to the shaders, not which shaders are taken.
void ScriptedShaderElement::prepareShaderProgram(int variant, int pass, unsigned dyn_key)
{
  PassId &pid = passIds[4 * variant + pass];
  const ShaderCode::Pass &cp = code->passes[variant];
  String name(shClass->name.p, strmem);
  if (code->dynVariants.codePieces.size())
    name.aprintf(64, "\n%s",
                 decodeVariantStr(GenSlice<const VariantTable::IntervalBind>(code->dynVariants.codePieces.data,
                                                                             code->dynVariants.codePieces.num),
                                  dyn_key));
  int vpr = -1, fsh = -1;
  // A pass that yields no vertex program takes it from the nearest earlier pass: pass 2 tries 2,
  // then 1, then 0. The pixel shader is searched for separately, so the two may come from
  // different passes.
  for (int k = pass; k >= 0 && vpr < 0; k--)
    if (cp.rpass[k].p) vpr = get_vprog(cp.rpass[k].p->vprId, name.str());
  for (int k = pass; k >= 0 && fsh < 0; k--)
    if (cp.rpass[k].p) fsh = get_fshader(cp.rpass[k].p->fshId, name.str());
  if (vpr < 0)
  {
    logerr("RENDERING INVALID VARIANT shader_class=%s variant=%d pass=%d", shClass->name.p, variant, pass);
    // Changes the entry from -2 to -1, so preCreateShaderPrograms does not try it again.
    pid.pr = -1;
    if (fsh >= 0) ZAR_ASSERT_FAIL("vpr == BAD_VPROG && fsh == BAD_FSHADER");
    return;
  }
  FloatingPointExceptionsKeeper fpe;
  enable_float_exceptions(false);
  // The vertex declaration is part of the program, which is why replaceVdecl has to invalidate the
  // programs made so far.
  pid.pr = d3d::create_program(vpr, fsh, getEffectiveVDecl());
  if (pid.pr == BAD_PROGRAM) ZAR_ASSERT_FAIL("pass_id.pr != BAD_PROGRAM");
}

void ScriptedShaderElement::preCreateShaderPrograms()
{
  // Handles just the entries still at -2, so programs already made are kept and the call can be
  // repeated.
  for (int v = 0; v < passIdCount; v++)
    for (int p = 0; p < 4; p++)
      if (passIds[4 * v + p].pr == -2) prepareShaderProgram(v, p, 0);
}

void ScriptedShaderElement::invalidatePrograms()
{
  // Entries at -1 stay as they are, because those passes have no program to make again.
  for (int i = 0; i < 4 * passIdCount; i++)
    if (passIds[i].pr >= 0) passIds[i].pr = -2;
}

void ScriptedShaderElement::resetShaderPrograms()
{
  invalidatePrograms();
}

int ScriptedShaderElement::initVdecl()
{
  const int n = code->channel.size();
  CompiledShaderChannelId ch[64];
  // At most 64 channels are taken, the size of the local array; further ones are left out of the
  // declaration.
  for (int i = 0; i < n && i < 64; i++)
    ch[i] = CompiledShaderChannelId{code->channel[i].t, code->channel[i].vbu, code->channel[i].vbui};
  return dynrender::addShaderVdecl(ch, n < 64 ? n : 64, -1);
}

int ScriptedShaderElement::getEffectiveVDecl()
{
  // Made on first need, unless replaceVdecl has set a declaration before that.
  if (vdecl == -1) vdecl = initVdecl();
  return vdecl;
}

void ScriptedShaderElement::setVdeclWithAppendix(GenSlice<const unsigned long> appendix)
{
  const int n = code->channel.size();
  CompiledShaderChannelId ch[64];
  for (int i = 0; i < n && i < 64; i++)
    ch[i] = CompiledShaderChannelId{code->channel[i].t, code->channel[i].vbu, code->channel[i].vbui};
  replaceVdecl(dynrender::addShaderVdecl(ch, n < 64 ? n : 64, -1, appendix));
}

void ScriptedShaderElement::replaceVdecl(int id)
{
  // Setting the same declaration again costs nothing; otherwise all programs of the element would
  // be made anew.
  if (id == vdecl) return;
  vdecl = id;
  invalidatePrograms();
}

// Textures.

BaseTexture *ScriptedShaderElement::slotTexture(int ofs)
{
  for (int i = 0; i < texVarCount; i++)
    if (texVarOfs[i] == ofs)
    {
      TexSlot &s = *(TexSlot *)(varData + ofs);
      // Acquired on first use and then kept, so later calls take no further reference.
      // releaseTexRefs, teardown or a change of texture gives it back.
      if (!s.tex && s.id != BAD_TEXTUREID) s.tex = acquire_managed_tex(s.id);
      return s.tex;
    }
  return nullptr; // not a texture the element filled
}

void ScriptedShaderElement::gatherUsedTex(FastIntList &list) const
{
  for (int i = 0; i < texVarCount; i++)
  {
    const TEXTUREID id = ((const TexSlot *)(varData + texVarOfs[i]))->id;
    if (id >= 0) list.addInt(id);
  }
}

bool ScriptedShaderElement::hasTexture(TEXTUREID id) const
{
  for (int i = 0; i < texVarCount; i++)
    if (((const TexSlot *)(varData + texVarOfs[i]))->id == id) return true;
  return false;
}

bool ScriptedShaderElement::replaceTexture(TEXTUREID old_id, TEXTUREID new_id)
{
  bool found = false;
  for (int i = 0; i < texVarCount; i++)
  {
    TexSlot &s = *(TexSlot *)(varData + texVarOfs[i]);
    if (s.id != old_id) continue;
    found = true;
    // Replacing a texture by itself leaves the slot and its reference alone, but still counts as
    // found.
    if (old_id == new_id) continue;
    const bool cached = s.tex != nullptr;
    // The slot gives up the old texture before the reference is released, and the new one is
    // acquired when it is next needed.
    s.tex = nullptr;
    s.id = new_id < 0 ? BAD_TEXTUREID : new_id;
    if (cached) release_managed_tex(old_id);
  }
  // State blocks may have been built with the old texture, so they are dropped.
  if (found) resetStateBlocks();
  return found;
}

void ScriptedShaderElement::acquireTexRefs()
{
  for (int i = 0; i < texVarCount; i++)
  {
    TexSlot &s = *(TexSlot *)(varData + texVarOfs[i]);
    if (!s.tex && s.id != BAD_TEXTUREID) s.tex = acquire_managed_tex(s.id);
  }
}

void ScriptedShaderElement::releaseTexRefs()
{
  bool any = false;
  for (int i = 0; i < texVarCount; i++)
  {
    TexSlot &s = *(TexSlot *)(varData + texVarOfs[i]);
    if (!s.tex) continue;
    if (s.id != BAD_TEXTUREID) release_managed_tex(s.id);
    // The id stays in the slot, so acquireTexRefs or slotTexture can fetch the texture again
    // later.
    s.tex = nullptr;
    any = true;
  }
  if (any) resetStateBlocks();
}

// Brings one changed material variable into the element's private copy, which otherwise keeps the
// value it had at build time. Variables that the element does not use, and public ones, are
// ignored.
void ScriptedShaderElement::update_stvar(ScriptedShaderMaterial &m, int var_index)
{
  int ofs = -1;
  for (uint32_t e : code->stVarMap)
    if (int(e & 0xFFFF) == var_index) ofs = int(e >> 16);
  if (ofs < 0 || var_index >= shClass->localVars.v.size() || shClass->localVars.v[var_index].isPublic) return;
  const int size = var_data_size(*code);
  // Requires 16 bytes whatever the type, which is stricter than a 4-byte value needs.
  if (ofs + 16 > size) return;
  const int type = shClass->localVars.v[var_index].type;
  // A texture goes only into a slot the element filled, a value never over one.
  const int n = type == SHVT_INT || type == SHVT_REAL ? 4 : 16;
  bool slot = false, over = false;
  for (int i = 0; i < texVarCount; i++)
  {
    // `slot` asks for an exact match with a texture slot, while `over` uses the same overlap test
    // as build(). A 4-byte value at 28 ends where a slot at 32 begins and is allowed; one at 30 is
    // not.
    slot |= texVarOfs[i] == ofs;
    over |= ofs < texVarOfs[i] + 16 && texVarOfs[i] < ofs + n;
  }
  if (type == SHVT_TEXTURE ? !slot : over) return;
  switch (type)
  {
    case SHVT_INT:
    {
      const int v = m.get_int_stvar(var_index);
      memcpy(varData + ofs, &v, 4);
      break;
    }
    case SHVT_REAL:
    {
      const float v = m.get_real_stvar(var_index);
      memcpy(varData + ofs, &v, 4);
      break;
    }
    case SHVT_COLOR4:
    {
      const Color4 c = m.get_color4_stvar(var_index);
      memcpy(varData + ofs, &c, 16);
      break;
    }
    case SHVT_TEXTURE:
    {
      TexSlot &s = *(TexSlot *)(varData + ofs);
      TEXTUREID id = m.get_tex_stvar(var_index);
      if (id < 0) id = BAD_TEXTUREID;
      // An unchanged id keeps the texture that is already acquired.
      if (id == s.id) break;
      const TEXTUREID old = s.id;
      const bool cached = s.tex != nullptr;
      s.id = id;
      s.tex = nullptr;
      // `old` was saved above because the slot already holds the new id, and the reference belongs
      // to the old one.
      if (cached) release_managed_tex(old);
      break;
    }
    default:
      ZAR_ASSERT_FAIL("0");
      break;
  }
}
