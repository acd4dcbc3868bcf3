// Function state: slots, names, literals, emission with peephole folding, and
// the building of the prototype.
#include "sqFuncState.h"
#include "sqState.h"
#include "sqString.h"
#include "sqTable.h"

#include <new>
#include <string.h>

namespace
{
uint8_t op_byte(SQInteger v)
{
  return static_cast<uint8_t>(static_cast<SQUnsignedInteger>(v) & 0xFFu);
}

int32_t op_wide(SQInteger v)
{
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<SQUnsignedInteger>(v) & 0xFFFFFFFFu));
}

constexpr SQInteger kMaxLiterals = 0x7FFFFFFF;
} // namespace

SQFuncState::SQFuncState(SQSharedState *ss, SQFuncState *parentState, SQCompilerErrorFunc efunc, void *etarget)
    : parent(parentState), sharedState(ss), errorFunc(efunc), errorTarget(etarget)
{
  literals = SQTable::Create(ss, 0);
  keptObjects = SQTable::Create(ss, 0);
}

SQFuncState::~SQFuncState()
{
  while (!childStates.empty()) PopChildState();
}

void SQFuncState::Error(const SQChar *message)
{
  errorFunc(errorTarget, message);
}

SQInteger SQFuncState::GetConstant(const SQObjectPtr &cons)
{
  SQObjectPtr val;
  if (_table(literals)->Get(cons, val)) return _integer(val);
  val = SQObjectPtr(literalCount);
  _table(literals)->NewSlot(cons, val);
  literalCount++;
  if (literalCount > kMaxLiterals)
  {
    val.Null();
    Error("internal compiler error: too many literals");
  }
  return _integer(val);
}

SQInteger SQFuncState::GetNumericConstant(SQInteger cons)
{
  return GetConstant(SQObjectPtr(cons));
}

SQInteger SQFuncState::GetNumericConstant(SQFloat cons)
{
  return GetConstant(SQObjectPtr(cons));
}

SQObjectPtr SQFuncState::CreateString(const SQChar *s, SQInteger len)
{
  SQObjectPtr ns(SQString::Create(sharedState, s, len));
  _table(keptObjects)->NewSlot(ns, SQObjectPtr(SQInteger(1)));
  return ns;
}

SQObjectPtr SQFuncState::CreateTable()
{
  SQObjectPtr nt(SQTable::Create(sharedState, 0));
  _table(keptObjects)->NewSlot(nt, SQObjectPtr(SQInteger(1)));
  return nt;
}

bool SQFuncState::IsConstant(const SQObjectPtr &constName, SQObjectPtr &value)
{
  SQObjectPtr val;
  if (_table(sharedState->_consts)->Get(constName, val))
  {
    value = val;
    return true;
  }
  return false;
}

SQInteger SQFuncState::AllocStackPos()
{
  SQInteger npos = SQInteger(liveLocals.size());
  liveLocals.push_back(SQLocalVarInfo());
  if (SQInteger(liveLocals.size()) > stackSize)
  {
    if (stackSize > SQ_MAX_REGISTER) Error("internal compiler error: too many locals");
    stackSize = SQInteger(liveLocals.size());
  }
  return npos;
}

SQInteger SQFuncState::PushTarget(SQInteger n)
{
  if (n != -1)
  {
    targetStack.push_back(n);
    return n;
  }
  n = AllocStackPos();
  targetStack.push_back(n);
  return n;
}

SQInteger SQFuncState::PopTarget()
{
  SQInteger npos = targetStack.back();
  if (SQUnsignedInteger(npos) < liveLocals.size() && sq_type(liveLocals[SQUnsignedInteger(npos)].name) == OT_NULL)
    liveLocals.pop_back();
  targetStack.pop_back();
  return npos;
}

void SQFuncState::SetStackSize(SQInteger n)
{
  while (SQInteger(liveLocals.size()) > n)
  {
    SQLocalVarInfo &lvi = liveLocals.back();
    if (sq_type(lvi.name) != OT_NULL)
    {
      // Unsigned, so a scope closed before any code wraps instead of overflowing.
      lvi.lastOp = SQUnsignedInteger(instructions.size()) - 1u;
      closedLocals.push_back(lvi);
    }
    liveLocals.pop_back();
  }
}

SQInteger SQFuncState::PushLocalVariable(const SQObjectPtr &localName)
{
  SQInteger pos = SQInteger(liveLocals.size());
  // A slot past what a byte operand can address would silently alias a low
  // register; parameters, the catch variable and the loop's hidden locals come
  // here without passing through AllocStackPos.
  if (pos > SQ_MAX_REGISTER) Error("internal compiler error: too many locals");
  SQLocalVarInfo lvi;
  lvi.name = localName;
  lvi.firstOp = instructions.size();
  lvi.slot = SQUnsignedInteger(pos);
  liveLocals.push_back(lvi);
  if (SQInteger(liveLocals.size()) > stackSize) stackSize = SQInteger(liveLocals.size());
  return pos;
}

void SQFuncState::AddParameter(const SQObjectPtr &paramName)
{
  PushLocalVariable(paramName);
  parameters.push_back(paramName);
}

SQInteger SQFuncState::GetLocalVariable(const SQObjectPtr &localName) const
{
  for (SQInteger i = SQInteger(liveLocals.size()) - 1; i >= 0; i--)
  {
    const SQObjectPtr &n = liveLocals[SQUnsignedInteger(i)].name;
    if (sq_type(n) == OT_STRING && _string(n) == _string(localName)) return i;
  }
  return -1;
}

bool SQFuncState::IsLocal(SQUnsignedInteger slot) const
{
  return slot < liveLocals.size() && sq_type(liveLocals[slot].name) != OT_NULL;
}

SQInteger SQFuncState::GetOuterVariable(const SQObjectPtr &outerName) const
{
  for (SQUnsignedInteger i = 0; i < outerValues.size(); i++)
  {
    if (sq_same_object(outerValues[i].name, outerName)) return SQInteger(i);
  }
  return -1;
}

void SQFuncState::AddOuterValue(const SQObjectPtr &outerName)
{
  if (parent)
  {
    SQInteger pos = parent->GetLocalVariable(outerName);
    if (pos != -1)
    {
      outerValues.push_back(SQOuterVar(outerName, SQObjectPtr(pos), SQ_OUTER_LOCAL));
      return;
    }
    pos = parent->GetOuterVariable(outerName);
    if (pos != -1)
    {
      outerValues.push_back(SQOuterVar(outerName, SQObjectPtr(pos), SQ_OUTER_OUTER));
      return;
    }
  }
  outerValues.push_back(SQOuterVar(outerName, outerName, SQ_OUTER_GLOBAL));
}

void SQFuncState::AddLineInfos(SQInteger line, bool lineop, bool force)
{
  if (lastLine == line && !force) return;
  SQLineInfo li;
  li.line = line;
  li.op = SQInteger(instructions.size());
  if (lineop) AddInstruction(SQOpcode::LINE, 0, line);
  lineInfos.push_back(li);
  lastLine = line;
}

void SQFuncState::AddInstruction(SQOpcode op, SQInteger a, SQInteger w, SQInteger b, SQInteger c, SQUnsignedInteger x)
{
  SQInstruction i(op, op_byte(a), op_wide(w), op_byte(b), op_byte(c), static_cast<uint32_t>(x & 0xFFFFFFFFu));
  AddInstruction(i);
}

void SQFuncState::AddInstruction(SQInstruction &i)
{
  using enum SQOpcode;
  if (!instructions.empty() && optimization)
  {
    SQInstruction &p = instructions.back();
    switch (i.op)
    {
      case LINE:
        if (p.op == LINE)
        {
          instructions.pop_back();
          lineInfos.pop_back();
        }
        break;
      case LOAD:
        if (p.op == LOAD && i.W <= 255)
        {
          p.op = LOAD_PAIR;
          p.B = i.A;
          p.C = op_byte(i.W);
          return;
        }
        break;
      case GET_CALLEE:
        if (p.op == LOAD && p.A == i.W && !IsLocal(p.A))
        {
          p.op = GET_CALLEE_LIT;
          p.A = i.A;
          p.B = i.B;
          p.C = i.C;
          return;
        }
        break;
      case GET:
        if (p.op == LOAD && p.A == i.B && !IsLocal(p.A))
        {
          p.op = GET_LIT;
          p.A = i.A;
          p.B = op_byte(i.W);
          return;
        }
        break;
      case EQUAL:
      case NOT_EQUAL:
        if (p.op == LOAD && p.A == i.W && !IsLocal(p.A))
        {
          p.op = i.op;
          p.A = i.A;
          p.B = i.B;
          p.C = SQ_NO_REG;
          return;
        }
        break;
      case MOVE:
        if ((p.op == ARITH || p.op == BITWISE || p.op == GET) && p.A == i.W)
        {
          p.A = i.A;
          optimization = false;
          return;
        }
        if (p.op == MOVE)
        {
          p.op = MOVE_PAIR;
          p.B = i.A;
          p.C = op_byte(i.W);
          return;
        }
        break;
      case RETURN:
        if (parent && i.A != SQ_NO_REG && p.op == CALL && returnExpPos < SQInteger(instructions.size()) - 1) p.op = TAIL_CALL;
        break;
      case LOAD_NULLS:
        if (p.op == LOAD_NULLS && p.A + p.W == i.A)
        {
          p.W += 1;
          return;
        }
        break;
      case ARRAY_APPEND:
        if (p.op == LOAD && p.A == i.W && !IsLocal(p.A))
        {
          p.op = ARRAY_APPEND;
          p.A = i.A;
          p.B = SQ_NO_REG;
          p.C = SQ_NO_REG;
          return;
        }
        break;
      default:
        break;
    }
  }
  optimization = true;
  instructions.push_back(i);
}

void SQFuncState::SetIntructionParams(SQInteger pos, SQInteger a, SQInteger w, SQInteger b, SQInteger c, SQUnsignedInteger x)
{
  SQInstruction &i = instructions[SQUnsignedInteger(pos)];
  i.A = op_byte(a);
  i.W = op_wide(w);
  i.B = op_byte(b);
  i.C = op_byte(c);
  i.X = static_cast<uint32_t>(x & 0xFFFFFFFFu);
}

void SQFuncState::SetIntructionParam(SQInteger pos, SQInteger which, SQInteger value)
{
  SQInstruction &i = instructions[SQUnsignedInteger(pos)];
  switch (which)
  {
    case 0:
      i.A = op_byte(value);
      break;
    case 1:
      i.W = op_wide(value);
      break;
    case 2:
      i.B = op_byte(value);
      break;
    case 3:
      i.C = op_byte(value);
      break;
    case 4:
      i.X = static_cast<uint32_t>(static_cast<SQUnsignedInteger>(value) & 0xFFFFFFFFu);
      break;
    default:
      break;
  }
}

SQFunctionProto *SQFuncState::BuildProto()
{
  SQFunctionProto *f =
      SQFunctionProto::Create(literalCount, SQInteger(parameters.size()), SQInteger(functions.size()),
                              SQInteger(outerValues.size()), SQInteger(lineInfos.size()), SQInteger(closedLocals.size()),
                              SQInteger(defaultParams.size()), SQInteger(instructions.size()));
  f->_stacksize = stackSize;
  f->_sourcename = sourceName;
  f->_bgenerator = isGenerator;
  f->_name = name;

  SQObjectPtr refidx, key, val;
  SQInteger idx;
  while ((idx = _table(literals)->Next(false, refidx, key, val)) != -1)
  {
    f->_literals[_integer(val)] = key;
    refidx = idx;
  }
  for (SQUnsignedInteger i = 0; i < functions.size(); i++) f->_functions[i] = functions[i];
  for (SQUnsignedInteger i = 0; i < parameters.size(); i++) f->_parameters[i] = parameters[i];
  for (SQUnsignedInteger i = 0; i < outerValues.size(); i++)
  {
    f->_outervalues[i].kind = outerValues[i].kind;
    f->_outervalues[i].name = outerValues[i].name;
    f->_outervalues[i].src = outerValues[i].src;
  }
  for (SQUnsignedInteger i = 0; i < closedLocals.size(); i++)
  {
    f->_localvarinfos[i].name = closedLocals[i].name;
    f->_localvarinfos[i].firstOp = closedLocals[i].firstOp;
    f->_localvarinfos[i].lastOp = closedLocals[i].lastOp;
    f->_localvarinfos[i].slot = closedLocals[i].slot;
  }
  if (!lineInfos.empty()) memcpy(f->_lineinfos, &lineInfos[0], sizeof(SQLineInfo) * lineInfos.size());
  for (SQUnsignedInteger i = 0; i < defaultParams.size(); i++) f->_defaultparams[i] = defaultParams[i];
  if (!instructions.empty()) memcpy(f->_instructions, &instructions[0], sizeof(SQInstruction) * instructions.size());
  f->_varparams = varParams;
  return f;
}

SQFuncState *SQFuncState::PushChildState(SQSharedState *ss)
{
  SQFuncState *child = new (sq_vm_malloc(sizeof(SQFuncState))) SQFuncState(ss, this, errorFunc, errorTarget);
  childStates.push_back(child);
  return child;
}

void SQFuncState::PopChildState()
{
  SQFuncState *child = childStates.back();
  child->~SQFuncState();
  sq_vm_free(child, sizeof(SQFuncState));
  childStates.pop_back();
}
