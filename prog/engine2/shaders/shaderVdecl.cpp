// Shader vertex declarations: channel conversion to VSD words and the one
// cache of driver declarations, looked up by a linear word compare (layouts
// are few).
#include <shaders/shaderVdecl.h>

#include <3d/drv3d.h>
#include <3d/drv3dVdecl.h>
#include <kernel/assertion.h>
#include <kernel/fatal.h>
#include <kernel/log.h>
#include <memory/memAlloc.h>

#include <string.h>

// Each entry owns its word list, allocated from midmem, and the driver declaration made from it.
Tab<ShaderVDecl> shadervdecl(midmem);

namespace
{
// Failures of the driver are fatal unless a device reset is in progress.
void driver_failed()
{
  if (zarvo_d3d_force_driver_reset || d3d::device_lost())
    d3derr_in_device_reset("Driver3d error");
  else
    ZAR_FATAL("%s:\n%s", "Driver3d error", d3d::get_last_error());
}

// Maps a usage and its index to a register number, or -1 for a pair that has none. For positions,
// normals and colours, index 0 is the first register and any other index the second.
int channel_register(int usage, int index)
{
  switch (usage)
  {
    case SCUSAGE_POS:
      return index == 0 ? VSDR_POS : VSDR_POS2;
    case SCUSAGE_NORM:
      return index == 0 ? VSDR_NORM : VSDR_NORM2;
    case SCUSAGE_VCOL:
      return index == 0 ? VSDR_DIFF : VSDR_SPEC;
    case SCUSAGE_TC:
      if (index >= 0 && index <= 7) return VSDR_TEXC0 + index;
      // The upper texture coordinates do not follow on from VSDR_TEXC0: index 8 gives 18 and index
      // 14 gives 24.
      if (index >= 8 && index <= 14) return 10 + index;
      return -1;
    default:
      return -1;
  }
}

// The cache entry of a complete word list, made (with its driver
// declaration) when no entry has the same words.
int find_or_add(const unsigned long *vsd, int n)
{
  for (int i = 0; i < (int)shadervdecl.size(); i++)
  {
    const ShaderVDecl &e = shadervdecl[i];
    // n counts words, not bytes. The sizes are compared first, so memcmp never reads past the
    // shorter list.
    if (e.vsdsize == n && memcmp(e.vsd, vsd, sizeof(*vsd) * size_t(n)) == 0) return i;
  }
  ShaderVDecl e;
  // The entry takes its own copy because callers pass temporary or stack buffers.
  e.vsd = (unsigned long *)midmem->alloc(sizeof(*vsd) * size_t(n));
  memcpy(e.vsd, vsd, sizeof(*vsd) * size_t(n));
  e.vsdsize = n;
  e.vdecl = -1;
  const int idx = shadervdecl.push_back(e, 128);
  // The driver gets the stored copy, and the entry is reached by index since push_back copied e
  // into the table.
  const int id = d3d::create_vdecl(shadervdecl[idx].vsd);
  shadervdecl[idx].vdecl = id;
  if (id < 0) driver_failed();
  return idx;
}

// Frees the words at exit. The driver is gone by then (or going), so its
// declarations are not deleted one by one.
struct VdeclExit
{
  // This object is defined after shadervdecl in the same file, so it is destroyed first and the
  // table still exists here. After close_vdecl the table is empty and nothing is freed twice.
  ~VdeclExit()
  {
    for (ShaderVDecl &e : shadervdecl) midmem->free(e.vsd);
    shadervdecl.clear();
  }
} vdecl_exit;
} // namespace

// Size in bytes of one channel. The 0 for an unknown type doubles as the validity test in
// convert_channels_to_vsd.
int shader_channel_type_size(int t)
{
  switch (t)
  {
    case SCTYPE_FLOAT1:
      return 4;
    case SCTYPE_FLOAT2:
      return 8;
    case SCTYPE_FLOAT3:
      return 12;
    case SCTYPE_FLOAT4:
      return 16;
    case SCTYPE_E3DCOLOR:
    case SCTYPE_UBYTE4:
    case SCTYPE_SHORT2:
    case SCTYPE_SHORT2N:
    case SCTYPE_USHORT2N:
    case SCTYPE_UDEC3:
    case SCTYPE_DEC3N:
    case SCTYPE_HALF2:
      return 4;
    case SCTYPE_SHORT4:
    case SCTYPE_SHORT4N:
    case SCTYPE_USHORT4N:
    case SCTYPE_HALF4:
      return 8;
    default:
      return 0;
  }
}

// Sums the channel sizes with no padding: FLOAT3, E3DCOLOR and FLOAT2 give 12 + 4 + 8 = 24. A null
// list gives -1, and an unknown type adds nothing.
int dynrender::getStride(const CompiledShaderChannelId *ch, int numch)
{
  if (!ch) return -1;
  int s = 0;
  for (int i = 0; i < numch; i++) s += shader_channel_type_size(ch[i].t);
  return s;
}

// Appends to out without clearing it. The result starts with the stream word and ends with
// VSD_END, even when a bad channel was reported and left out.
void dynrender::convert_channels_to_vsd(const CompiledShaderChannelId *ch, int numch, Tab<unsigned long> &out)
{
  out.push_back(VSD_STREAM(0));
  for (int i = 0; i < numch; i++)
  {
    const int reg = channel_register(ch[i].vbu, ch[i].vbui);
    if (reg < 0)
    {
      ZAR_FATAL("unknown shader channel %d,%d", ch[i].vbu, ch[i].vbui);
      continue;
    }
    if (!shader_channel_type_size(ch[i].t))
    {
      ZAR_FATAL("unknown shader channel type %d", ch[i].t);
      continue;
    }
    // Register and type are ORed into one word, so their bits must not overlap. The cast through
    // uint32_t keeps a type with its top bit set from being sign-extended where unsigned long has
    // 64 bits.
    out.push_back(0x40000000ul | (unsigned long)reg | (unsigned long)(uint32_t)ch[i].t);
  }
  out.push_back(VSD_END);
}

// Returns an index into shadervdecl, while the dynrender functions below return the driver's
// handle; the two must not be mixed.
int add_shader_vdecl(const CompiledShaderChannelId *ch, int numch, int)
{
  Tab<unsigned long> vsd(tmpmem);
  dynrender::convert_channels_to_vsd(ch, numch, vsd);
  return find_or_add(vsd.data(), vsd.size());
}

int dynrender::addShaderVdecl(const CompiledShaderChannelId *ch, int numch, int, GenSlice<const unsigned long> add_vsd)
{
  Tab<unsigned long> vsd(tmpmem);
  convert_channels_to_vsd(ch, numch, vsd);
  // Takes off the terminator so that the extra words land inside the list, then puts it back.
  // add_vsd should therefore come without a VSD_END of its own.
  vsd.pop_back();
  for (unsigned long w : add_vsd) vsd.push_back(w);
  vsd.push_back(VSD_END);
  return shadervdecl[find_or_add(vsd.data(), vsd.size())].vdecl;
}

int dynrender::add_shader_vdecl_from_vsd(GenSlice<const unsigned long> vsd)
{
  ZAR_ASSERT_RETURN(vsd.size() > 0 && (uint32_t)vsd[vsd.size() - 1] == VSD_END, -1);
  return shadervdecl[find_or_add(vsd.data(), vsd.size())].vdecl;
}

// Makes a longer declaration from an existing one, found by its driver handle. The old entry is
// left unchanged, because others may still use its handle, and the joined list goes through the
// cache like any other.
int append_vsd_to_vdecl(GenSlice<const unsigned long> add_vsd, int vdecl)
{
  unsigned vdecl_no = 0;
  while (vdecl_no < (unsigned)shadervdecl.size() && shadervdecl[vdecl_no].vdecl != vdecl) vdecl_no++;
  if (vdecl_no >= (unsigned)shadervdecl.size())
  {
    ZAR_ASSERT_FAIL("vdecl_no < (unsigned int)shadervdecl.count()");
    return -1;
  }
  if (shadervdecl[vdecl_no].vsdsize <= 0)
  {
    ZAR_ASSERT_FAIL("shadervdecl[vdecl_no].vsdsize > 0");
    return -1;
  }
  if (shadervdecl[vdecl_no].vsd[shadervdecl[vdecl_no].vsdsize - 1] != VSD_END)
  {
    ZAR_ASSERT_FAIL("shadervdecl[vdecl_no].vsd[shadervdecl[vdecl_no].vsdsize - 1] == VSD_END");
    return -1;
  }

  // base leaves out the old terminator. A cached list of 4 words with 2 added gives base = 3 and n
  // = 6: three old words, two new ones and VSD_END.
  const int base = shadervdecl[vdecl_no].vsdsize - 1, n = base + add_vsd.size() + 1;
  unsigned long stack_words[63];
  // Lists of up to 63 words are built on the stack; longer ones use tmpmem and are freed once
  // find_or_add has made its copy.
  unsigned long *w = n > 63 ? (unsigned long *)tmpmem->alloc(sizeof(*w) * size_t(n)) : stack_words;
  memcpy(w, shadervdecl[vdecl_no].vsd, sizeof(*w) * size_t(base));
  for (int i = 0; i < add_vsd.size(); i++) w[base + i] = add_vsd[i];
  w[n - 1] = VSD_END;
  const int id = shadervdecl[find_or_add(w, n)].vdecl;
  if (w != stack_words) tmpmem->free(w);
  return id;
}

// Needs a live driver, unlike the cleanup at exit. Indices and handles obtained earlier are
// invalid afterwards.
void close_vdecl()
{
  debug("%s %d", "close_vdecl", (int)shadervdecl.size());
  for (ShaderVDecl &e : shadervdecl)
  {
    d3d::delete_vdecl(e.vdecl);
    midmem->free(e.vsd);
  }
  shadervdecl.reset();
}
