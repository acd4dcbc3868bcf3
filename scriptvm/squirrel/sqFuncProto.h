// SQFunctionProto: the compiled, immutable form of one script function, with
// its debug records. Counted but not collectable: it lives while a closure, an
// enclosing prototype or a value holds it.
//
// Storage: the header and every array are one block from the VM allocator.
// The instructions follow the header; after them (padded to 8 bytes) come the
// literals, parameter names, nested prototypes, outer-value records, line
// records, local-variable records and default-parameter slots. Release frees
// exactly the size the counts give.
#pragma once

#include "sqObject.h"
#include "sqOpcodes.h"

#include <stdint.h>

// How a closure obtains one outer value when it is made.
enum SQOuterType : int32_t
{
  SQ_OUTER_LOCAL = 0,  // src: the integer stack slot of a local of the enclosing function
  SQ_OUTER_GLOBAL = 1, // src: the name itself, looked up in the environment
  SQ_OUTER_OUTER = 2,  // src: the integer index of an outer value of the enclosing closure
};

struct SQOuterVar
{
  SQOuterVar() = default;
  SQOuterVar(const SQObjectPtr &n, const SQObjectPtr &s, SQOuterType k) : kind(k), name(n), src(s) {}
  SQOuterType kind = SQ_OUTER_LOCAL;
  SQObjectPtr name;
  SQObjectPtr src;
};

// A named local live from firstOp to lastOp (both included) in stack slot
// `slot`; a null name marks a temporary while compiling.
struct SQLocalVarInfo
{
  SQObjectPtr name;
  SQUnsignedInteger firstOp = 0;
  SQUnsignedInteger lastOp = 0;
  SQUnsignedInteger slot = 0;
};

// The compiler met `line` when `op` instructions had been emitted.
struct SQLineInfo
{
  SQInteger line = 0;
  SQInteger op = 0;
};

// The unread part of a compiled script held in memory.
struct SQStreamCursor
{
  const uint8_t *at = nullptr;
  SQUnsignedInteger left = 0;
};

// Prototypes freed so far. The execute loop keeps decoded instructions by
// their address, which is good only while no code has been freed since (a
// new prototype may reuse the block).
// (Atomic through the builtins: machines on other threads free theirs too.)
extern __attribute__((visibility("hidden"))) uint64_t sq_proto_frees;
inline uint64_t sq_proto_frees_now()
{
  return __atomic_load_n(&sq_proto_frees, __ATOMIC_RELAXED);
}

struct SQFunctionProto : public SQRefCounted
{
  // A prototype with room for the given counts; every object slot is null.
  static SQFunctionProto *Create(SQInteger nliterals = 0, SQInteger nparameters = 0, SQInteger nfunctions = 0,
                                 SQInteger noutervalues = 0, SQInteger nlineinfos = 0, SQInteger nlocalvarinfos = 0,
                                 SQInteger ndefaultparams = 0, SQInteger ninstructions = 0);
  void Release() override;

  // One prototype record of a compiled script, nested prototypes included.
  bool Save(SQVM *v, SQUserPointer up, SQWRITEFUNC write);
  // Reads one record from `in` into `ret`; `depth` counts the enclosing
  // records (a deeper nesting than the compiler makes is refused).
  static bool Load(SQVM *v, SQStreamCursor &in, SQObjectPtr &ret, SQInteger depth);

  // The source line of the instruction before `ip` (callers pass the
  // interpreter's already advanced instruction pointer).
  SQInteger GetLine(const SQInstruction *ip) const;
  // The nseq-th local live at instruction `nop`: pushes its value from slot
  // stackbase + its slot onto v's stack and returns its name, or returns null
  // and pushes nothing.
  const SQChar *GetLocal(SQVM *v, SQUnsignedInteger stackbase, SQUnsignedInteger nseq, SQUnsignedInteger nop) const;

  SQObjectPtr _sourcename;
  SQObjectPtr _name;
  SQInteger _stacksize = 0;
  bool _bgenerator = false;
  bool _varparams = false;

  SQInteger _nlocalvarinfos = 0;
  SQLocalVarInfo *_localvarinfos = nullptr;
  SQInteger _nlineinfos = 0;
  SQLineInfo *_lineinfos = nullptr;
  SQInteger _nliterals = 0;
  SQObjectPtr *_literals = nullptr;
  SQInteger _nparameters = 0;
  SQObjectPtr *_parameters = nullptr;
  SQInteger _nfunctions = 0;
  SQObjectPtr *_functions = nullptr;
  SQInteger _noutervalues = 0;
  SQOuterVar *_outervalues = nullptr;
  SQInteger _ndefaultparams = 0;
  SQInteger *_defaultparams = nullptr;
  SQInteger _ninstructions = 0;
  SQInstruction *_instructions = nullptr;

private:
  SQFunctionProto() = default;
  ~SQFunctionProto() override = default;
};

// Whether `f` (and its nested prototypes) can run safely: names and literals
// of storable types, frame, literal, function and outer indices in range,
// outer kinds known, jumps and traps inside the code, no fall off its end.
// `parent` is the enclosing prototype (null for a main function). On failure
// `why` names the first fault.
bool sq_verify_proto(const SQFunctionProto *f, const SQFunctionProto *parent, const char **why);

// Prints one literal to standard output (a diagnostic aid).
void DumpLiteral(SQObjectPtr &o);
