// Vertex declarations of shader channels: channel lists become the driver's
// VSD words, and one cache of every declaration made lets equal layouts
// share one driver declaration.
#pragma once

#include <generic/zar_genSlice.h>
#include <generic/zar_tab.h>

#include <stdint.h>

// One vertex channel: its type code (0x10000 steps), usage (0 position,
// 1 normal, 2 colour, 3 texture coordinate) and usage index.
struct CompiledShaderChannelId
{
  int32_t t, vbu, vbui;
};

// Channel type codes.
enum
{
  SCTYPE_FLOAT1 = 0,
  SCTYPE_FLOAT2 = 0x10000,
  SCTYPE_FLOAT3 = 0x20000,
  SCTYPE_FLOAT4 = 0x30000,
  SCTYPE_E3DCOLOR = 0x40000,
  SCTYPE_UBYTE4 = 0x50000,
  SCTYPE_SHORT2 = 0x60000,
  SCTYPE_SHORT4 = 0x70000,
  SCTYPE_SHORT2N = 0x90000,
  SCTYPE_SHORT4N = 0xa0000,
  SCTYPE_USHORT2N = 0xb0000,
  SCTYPE_USHORT4N = 0xc0000,
  SCTYPE_UDEC3 = 0xd0000,
  SCTYPE_DEC3N = 0xe0000,
  SCTYPE_HALF2 = 0xf0000,
  SCTYPE_HALF4 = 0x100000,
};
enum
{
  SCUSAGE_POS,
  SCUSAGE_NORM,
  SCUSAGE_VCOL,
  SCUSAGE_TC,
};

// Bytes of a channel type; 0 for a code that is no type.
int shader_channel_type_size(int t);

// One cached declaration: its VSD words (VSD_END included) and driver id
// (-1 when the driver refused it during a device reset).
struct ShaderVDecl
{
  unsigned long *vsd;
  int vsdsize;
  int vdecl;
};
extern Tab<ShaderVDecl> shadervdecl;

// The cache index of the declaration of these channels (made when new).
int add_shader_vdecl(const CompiledShaderChannelId *ch, int numch, int unused = -1);
// The driver id of an existing declaration extended by `add_vsd`.
int append_vsd_to_vdecl(GenSlice<const unsigned long> add_vsd, int vdecl);
// Deletes every cached driver declaration and empties the cache.
void close_vdecl();

namespace dynrender
{
// -1 for a null list, 0 for an empty one, else the sum of the channel sizes.
int getStride(const CompiledShaderChannelId *ch, int numch);
// Appends the stream word, one word per channel and VSD_END. An unknown
// usage or type is fatal.
void convert_channels_to_vsd(const CompiledShaderChannelId *ch, int numch, Tab<unsigned long> &out_vsd);
// The driver id for the channels followed by `add_vsd` (before VSD_END).
int addShaderVdecl(const CompiledShaderChannelId *ch, int numch, int unused, GenSlice<const unsigned long> add_vsd = {});
// The driver id for a complete word list ending with VSD_END.
int add_shader_vdecl_from_vsd(GenSlice<const unsigned long> vsd);
} // namespace dynrender

class ShaderElement;
class Vbuffer;
class Ibuffer;

namespace dynrender
{
// A vertex buffer drawn with a shader element: triangles from its first
// vertex, through the index buffer when there is one and `indexed` is set.
struct RElem
{
  ShaderElement *shElem = nullptr;
  Ibuffer *ib = nullptr;
  Vbuffer *vb = nullptr;
  int vDecl = -1; // BAD_VDECL
  int stride = 0;
  int firstVert = 0, numVert = 0, firstIndex = 0, numPrim = 0;

  // `extra` goes to the index buffer binding and the draw as the base vertex.
  void render(bool indexed = true, int extra = 0);
};
} // namespace dynrender
