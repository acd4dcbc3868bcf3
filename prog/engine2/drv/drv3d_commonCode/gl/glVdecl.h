// Vertex declarations: VSD opcode streams turned into VDecl records, kept in
// a reference-counted table where equal declarations share one id. Slot 0 is
// the fixed-function layout of d3d::set_fvf_vdecl. A declaration also fixes
// the GLSL attribute locations ("attr_" + register name, "attr_A<n>") that a
// program is linked with.
//
// A slot is free when its refCount is 0. Its version changes whenever the
// slot receives another declaration, so records keyed by id (vertex-array
// objects) can tell a reused id from the one they saw.
#pragma once

#include "tabWithLock.h"

#include <stdint.h>

namespace drv3d_gl3
{
enum
{
  MAX_CHANNELS = 16,
  MAX_STREAM_STRIDES = 4,
  VSD_REG_COUNT = 32,
  VSD_NAMED_REGS = 25,
  NO_ATTR_LOC = 0xFF,
};

struct VDecl
{
  // One attribute: stream (bits 0-1), components - 1 (2-3), normalised (4),
  // type index into gl_types (5-7), byte offset / 4 (8-13).
  struct Channel
  {
    uint16_t bits;

    unsigned stream() const { return bits & 3; }
    unsigned components() const { return ((bits >> 2) & 3) + 1; }
    bool normalised() const { return (bits >> 4) & 1; }
    unsigned typeIndex() const { return (bits >> 5) & 7; }
    unsigned offset() const { return ((bits >> 8) & 0x3F) * 4; }
    // The GL type; the BGRA colour's GL size is GL_BGRA rather than 4.
    unsigned glType() const;
    int glSize() const;
    // Bytes the attribute takes in its stream.
    int size() const;

    void set(unsigned stream, unsigned components, bool normalised, unsigned gl_type, unsigned offset);
    static unsigned pack_type(unsigned gl_type);
    static unsigned unpack_type(unsigned index);
  };

  struct StreamAttrs
  {
    uint8_t channels[MAX_CHANNELS]; // declared locations, in declaration order
    uint8_t numChannels;
    uint32_t mask; // bit n: location n
  };

  Channel attr[MAX_CHANNELS];
  StreamAttrs stream_attr[MAX_STREAM_STRIDES];
  uint32_t usedMask;
  uint16_t numStreams;
  int refCount; // changed through interlocked_increment and interlocked_decrement
  int version;
  uint8_t attrLoc[MAX_CHANNELS]; // GL location of each declared location, NO_ATTR_LOC when absent
  uint8_t numAttrs;

  // Attributes the driver uses: GL_MAX_VERTEX_ATTRIBS, at most 16.
  static int max_attribs;

  // Empties the layout; refCount, version and the stream records stay.
  void clear();
  // Whether this declaration's attributes all lie in `b`, in the same stream,
  // location and format.
  bool compatible(const VDecl &b) const;
  // Same layout (what create_vdecl shares an id on).
  bool sameLayout(const VDecl &b) const;
};

// The location a VSD register maps to, and its name ("" for none).
int reg_to_attr(unsigned reg);
const char *reg_name(unsigned reg);

// Builds a declaration from VSD opcodes up to END, reporting what it skips.
void make_vdecl(const unsigned long *vsd, VDecl &vd);
// Builds the fixed-function layout of `fvf`.
void set_fvf_vdecl(int fvf, VDecl &vd);

extern TabWithLock<VDecl> vdecl;

// Whether `a` can use a program linked for `b`; false for ids outside the table.
bool vdecl_is_compatible_to(int a, int b);
// Binds the program's attribute names to the locations of `vd` (-1: defaults).
void map_program_attr(unsigned program, int vd);
// A copy of declaration `vd`'s record; false for an id outside the table.
bool get_vdecl(int vd, VDecl &out);

// The table's hooks in the buffers' start-up and release: slot 0 present,
// and the whole table freed.
void init_vdecls();
void close_vdecls();
void reserve_vdecls(int n);
} // namespace drv3d_gl3
