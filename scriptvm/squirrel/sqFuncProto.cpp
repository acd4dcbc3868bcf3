// Function prototypes: the one-block layout, lifetime and the debug lookups.
#include "sqFuncProto.h"
#include "sqString.h"
#include "sqVm.h"

#include <new>
#include <stdio.h>

namespace
{
// Byte offsets of the arrays inside a prototype block. Sizes saturate, so a
// nonsensical count (from a damaged compiled script) makes the allocation
// fail instead of wrapping to a small block.
struct ProtoLayout
{
  // Offsets count from the start of the block. Instructions have no entry, as they directly follow
  // the header.
  SQUnsignedInteger literals, parameters, functions, outervalues, lineinfos, localvarinfos, defaultparams, total;
};

// Tests by subtraction, since the sum itself could wrap.
SQUnsignedInteger sat_add(SQUnsignedInteger a, SQUnsignedInteger b)
{
  return a > ~SQUnsignedInteger(0) - b ? ~SQUnsignedInteger(0) : a + b;
}

// Returns the offset just past the array; a negative count takes no room.
SQUnsignedInteger sat_array(SQUnsignedInteger at, SQInteger count, SQUnsignedInteger each)
{
  return sat_add(at, sq_block_size(0, each, count > 0 ? SQUnsignedInteger(count) : 0));
}

ProtoLayout proto_layout(SQInteger nliterals, SQInteger nparameters, SQInteger nfunctions, SQInteger noutervalues,
                         SQInteger nlineinfos, SQInteger nlocalvarinfos, SQInteger ndefaultparams, SQInteger ninstructions)
{
  static_assert(sizeof(SQFunctionProto) % 8 == 0, "the arrays after the header need 8-byte alignment");
  ProtoLayout l;
  SQUnsignedInteger at = sat_array(sizeof(SQFunctionProto), ninstructions, sizeof(SQInstruction));
  // Rounds up to a multiple of 8, so 20 becomes 24, because the instructions may end off the
  // alignment the object arrays need. A saturated offset loses 7 here but remains far too large to
  // allocate.
  at = sat_add(at, 7) & ~SQUnsignedInteger(7);
  l.literals = at;
  // Each call measures one array and yields the start of the next, so the count passed here
  // belongs to the literals, not the parameters.
  l.parameters = at = sat_array(at, nliterals, sizeof(SQObjectPtr));
  l.functions = at = sat_array(at, nparameters, sizeof(SQObjectPtr));
  l.outervalues = at = sat_array(at, nfunctions, sizeof(SQObjectPtr));
  l.lineinfos = at = sat_array(at, noutervalues, sizeof(SQOuterVar));
  l.localvarinfos = at = sat_array(at, nlineinfos, sizeof(SQLineInfo));
  l.defaultparams = at = sat_array(at, nlocalvarinfos, sizeof(SQLocalVarInfo));
  l.total = sat_array(at, ndefaultparams, sizeof(SQInteger));
  return l;
}

template<typename T> T *construct_array(char *block, SQUnsignedInteger offset, SQInteger n)
{
  T *a = reinterpret_cast<T *>(block + offset);
  // T() starts plain types such as SQInteger at zero. With n = 0 the returned pointer marks a
  // position only and must not be read.
  for (SQInteger i = 0; i < n; i++) new (&a[i]) T();
  return a;
}

template<typename T> void destroy_array(T *a, SQInteger n)
{
  for (SQInteger i = 0; i < n; i++) a[i].~T();
}
} // namespace

// The counts are stored in the prototype and must not change later: Release derives the block size
// and the number of destructor calls from them.
SQFunctionProto *SQFunctionProto::Create(SQInteger nliterals, SQInteger nparameters, SQInteger nfunctions, SQInteger noutervalues,
                                         SQInteger nlineinfos, SQInteger nlocalvarinfos, SQInteger ndefaultparams,
                                         SQInteger ninstructions)
{
  ProtoLayout l =
      proto_layout(nliterals, nparameters, nfunctions, noutervalues, nlineinfos, nlocalvarinfos, ndefaultparams, ninstructions);
  char *block = static_cast<char *>(sq_vm_malloc(l.total));
  SQFunctionProto *f = new (block) SQFunctionProto;
  f->_ninstructions = ninstructions;
  f->_instructions = construct_array<SQInstruction>(block, sizeof(SQFunctionProto), ninstructions);
  f->_nliterals = nliterals;
  f->_literals = construct_array<SQObjectPtr>(block, l.literals, nliterals);
  f->_nparameters = nparameters;
  f->_parameters = construct_array<SQObjectPtr>(block, l.parameters, nparameters);
  f->_nfunctions = nfunctions;
  f->_functions = construct_array<SQObjectPtr>(block, l.functions, nfunctions);
  f->_noutervalues = noutervalues;
  f->_outervalues = construct_array<SQOuterVar>(block, l.outervalues, noutervalues);
  f->_nlineinfos = nlineinfos;
  f->_lineinfos = construct_array<SQLineInfo>(block, l.lineinfos, nlineinfos);
  f->_nlocalvarinfos = nlocalvarinfos;
  f->_localvarinfos = construct_array<SQLocalVarInfo>(block, l.localvarinfos, nlocalvarinfos);
  f->_ndefaultparams = ndefaultparams;
  f->_defaultparams = construct_array<SQInteger>(block, l.defaultparams, ndefaultparams);
  return f;
}

uint64_t sq_proto_frees = 0;

void SQFunctionProto::Release()
{
  // Relaxed order is enough for a counter that guards no other data.
  __atomic_fetch_add(&sq_proto_frees, 1, __ATOMIC_RELAXED);
  // Computed first, because the counts are gone once the header is destroyed.
  SQUnsignedInteger size = proto_layout(_nliterals, _nparameters, _nfunctions, _noutervalues, _nlineinfos, _nlocalvarinfos,
                                        _ndefaultparams, _ninstructions)
                               .total;
  destroy_array(_literals, _nliterals);
  destroy_array(_parameters, _nparameters);
  destroy_array(_functions, _nfunctions);
  destroy_array(_outervalues, _noutervalues);
  // Instructions, line records and default parameters get no destructor call; give one of those
  // types something to release and it needs one here.
  destroy_array(_localvarinfos, _nlocalvarinfos);
  this->~SQFunctionProto();
  sq_vm_free(this, size);
}

SQInteger SQFunctionProto::GetLine(const SQInstruction *ip) const
{
  // No line records only happens for hand-made prototypes; they have no line.
  if (_nlineinfos <= 0) return 0;
  SQInteger op = ip - _instructions;
  SQInteger line = _lineinfos[0].line;
  for (SQInteger i = 1; i < _nlineinfos; i++)
  {
    if (_lineinfos[i].op >= op) return line;
    line = _lineinfos[i].line;
  }
  return line;
}

// Finds the local numbered `nseq`, from 0, among those live at `nop`, and pushes its value. Null
// means there is none and nothing was pushed.
const SQChar *SQFunctionProto::GetLocal(SQVM *v, SQUnsignedInteger stackbase, SQUnsignedInteger nseq, SQUnsignedInteger nop) const
{
  if (_nlocalvarinfos == 0 || SQUnsignedInteger(_nlocalvarinfos) < nseq) return nullptr;
  for (SQInteger i = 0; i < _nlocalvarinfos; i++)
  {
    const SQLocalVarInfo &lvi = _localvarinfos[i];
    // Both ends of the range are inclusive. Locals that are not live do not use up a number: nseq
    // = 1 passes over one live local and takes the next.
    if (lvi.firstOp > nop || lvi.lastOp < nop) continue;
    if (nseq == 0)
    {
      v->Push(v->valueStack[stackbase + lvi.slot]);
      return sq_type(lvi.name) == OT_STRING ? _stringval(lvi.name) : "";
    }
    nseq--;
  }
  return nullptr;
}

// Writes text between quotes as it is, without escaping; types not listed show their name and
// address.
void DumpLiteral(SQObjectPtr &o)
{
  switch (sq_type(o))
  {
    case OT_BOOL:
      printf("%s", _rawval(o) ? "true" : "false");
      break;
    case OT_INTEGER:
      printf("{%lld}", static_cast<long long>(_integer(o)));
      break;
    case OT_INT64:
      printf("{%lld}", static_cast<long long>(_int64(o)));
      break;
    case OT_FLOAT:
      printf("{%f}", static_cast<double>(_float(o)));
      break;
    case OT_STRING:
      printf("\"%s\"", _stringval(o));
      break;
    default:
      printf("(%s %p)", GetTypeName(o), static_cast<void *>(_refcounted(o)));
      break;
  }
}
