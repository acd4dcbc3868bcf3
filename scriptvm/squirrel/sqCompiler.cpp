// The script compiler: a single-pass recursive-descent parser that emits
// instructions straight into the function state of the body it is in.
//
// Contents:
//  1. The compiler object, error exit and token helpers
//  2. Statements
//  3. Loops, switch and try
//  4. Expressions: assignment, conditional and the binary ladder
//  5. Prefixed expressions, primaries and literals
//  6. Functions, enums and constants
//  7. Entry points
//
// The first error ends the compilation: it is thrown as SQCompileError from
// any depth and caught at the top, so every parse level releases what it
// holds on the way out (values, child function states, buffers).
#include "sqCompiler.h"
#include "sqClosure.h"
#include "sqFuncState.h"
#include "sqLexer.h"
#include "sqState.h"
#include "sqString.h"
#include "sqTable.h"
#include "sqVm.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

namespace
{
// ---- 1. The compiler object, error exit and token helpers

struct SQCompileError
{
};

// Access kinds of an expression state (a slot number is >= 0).
constexpr SQInteger kAccessNone = -1;
constexpr SQInteger kAccessMember = -2;

// State of the operand being parsed. Expression pushes a fresh one, and so do delete, class and
// prefix ++ and --, which need to know what kind of operand they got. access is kAccessNone for a
// plain value, kAccessMember for a member, or the register of a named value.
struct SQExpState
{
  bool memberOnly = false; // the last member access of the operand is not read
  bool readOnly = false;   // a loaded outer value or constant
  SQInteger access = kAccessNone;
};

using enum SQOpcode;

// One object compiles one script. _token is the single token of lookahead, and _fs is the function
// whose body is being compiled, so all emitting goes through it. Parse methods leave their result
// as an entry on the target stack of _fs, and whoever consumes the value must pop that entry; the
// order of pushes and pops decides which registers an instruction names.
class SQCompiler
{
public:
  SQCompiler(SQVM *v, SQLEXREADFUNC rg, SQUserPointer up, const SQChar *sourcename, bool raiseerror, bool lineinfo)
      : _vm(v), _readf(rg), _up(up), _lineinfo(lineinfo), _raiseerror(raiseerror)
  {
    // A null name leaves _sourcename null; the error handler is then given "unknown" as the
    // source.
    if (sourcename) _sourcename = SQString::Create(_ss(v), sourcename);
    _compilererror[0] = 0;
  }

  bool Compile(SQObjectPtr &o);

private:
  friend struct NestGuard;

  // Writes the message into the fixed buffer, cut to 255 characters, and throws. It does not
  // return, so callers need no code after it. ThrowError is the same exit for the lexer and the
  // function states, which know the compiler only as a user pointer; its "%s" keeps percent signs
  // in their text from being read as formats.
  [[noreturn]] void Error(const SQChar *fmt, ...) __attribute__((format(printf, 2, 3)))
  {
    va_list vl;
    va_start(vl, fmt);
    vsnprintf(_compilererror, sizeof(_compilererror), fmt, vl);
    va_end(vl);
    throw SQCompileError();
  }
  static void ThrowError(void *ud, const SQChar *s) { static_cast<SQCompiler *>(ud)->Error("%s", s); }

  // Moving on replaces the lexer's current value as well as _token, so a name, number or string
  // must be taken from the lexer before this is called.
  void Lex() { _token = _lex.Lex(); }
  SQExpState &ES() { return _expstates.back(); }
  void PushExpState(bool memberOnly = false)
  {
    SQExpState es;
    es.memberOnly = memberOnly;
    _expstates.push_back(es);
  }
  SQExpState PopExpState()
  {
    SQExpState es = _expstates.back();
    _expstates.pop_back();
    return es;
  }

  SQObjectPtr Expect(SQInteger tok);
  // Tests without consuming anything. A line break counts when it stands before the current token,
  // so "a" newline "b" is two statements although no semicolon separates them.
  bool IsEndOfStatement() { return _lex._prevtoken == '\n' || _token == TOK_END || _token == '}' || _token == ';'; }
  void OptionalSemicolon()
  {
    if (_token == ';')
    {
      Lex();
      return;
    }
    if (!IsEndOfStatement()) Error("end of statement expected (; or lf)");
  }

  // 2. Statements
  void Statements();
  void Statement();
  void IfStatement();
  void LocalDeclStatement();
  void FunctionStatement();
  void ClassStatement();
  void ReturnOrYield();
  void BreakOrContinue(bool isBreak);
  void ConstStatement();
  SQObjectPtr ExpectScalar();

  // 3. Loops, switch and try
  struct Breakable
  {
    // Lengths of the pending jump lists when a loop starts. Whatever has been added beyond them
    // when it ends belongs to this loop; the older entries belong to the loops around it.
    SQUnsignedInteger breaks, continues;
  };
  Breakable BeginBreakable();
  void EndBreakable(const Breakable &b, SQInteger continueTarget);
  void ResolveBreaks(SQInteger n);
  void ResolveContinues(SQInteger n, SQInteger target);
  void WhileStatement();
  void DoWhileStatement();
  void ForStatement();
  void ForEachStatement();
  void SwitchStatement();
  void TryCatchStatement();

  // 4. Expressions
  void CommaExpr();
  void Expression(bool funcarg = false);
  void EmitCompoundArith(SQInteger tok, bool member);
  void LogicalOrExp();
  void LogicalAndExp();
  void BitwiseOrExp();
  void BitwiseXorExp();
  void BitwiseAndExp();
  void CompExp();
  void ShiftExp();
  void PlusExp();
  void MultExp();
  void BinaryOp(SQOpcode op, void (SQCompiler::*operand)(), SQInteger c = 0);
  void EmitPairOp(SQOpcode op, SQInteger extra = 0);
  void EmitMemberOp(SQOpcode op);

  // 5. Prefixed expressions, primaries and literals
  void PrefixedExpr();
  SQInteger Factor();
  SQInteger FactorName();
  void UnaryOP(SQOpcode op);
  bool NeedGet();
  void CallArguments(SQInteger access, SQInteger pos);
  void MoveIfCurrentTargetIsLocal();
  void EmitLoadConstInt(SQInteger value, SQInteger target);
  void EmitLoadConstFloat(SQFloat value, SQInteger target);
  void EmitLoadConstInt64(SQInt64 value, SQInteger target);
  void ArrayLiteral();
  void ParseTableOrClass(SQInteger separator, SQInteger terminator);
  void ClassExp();
  void DeleteExpr();
  void PrefixIncDec(SQInteger tok);

  // 6. Functions and enums
  void CreateFunction(const SQObjectPtr &name);
  void EnumStatement();

  SQVM *_vm;
  SQLEXREADFUNC _readf;
  SQUserPointer _up;
  SQInteger _token = 0;
  SQFuncState *_fs = nullptr;
  SQObjectPtr _sourcename;
  SQLexer _lex;
  bool _lineinfo;
  bool _raiseerror;
  sqvector<SQExpState> _expstates;
  SQInteger _nesting = 0;
  SQChar _compilererror[256];
};

// Counts one syntax level for as long as it is open.
struct NestGuard
{
  // Needed wherever parsing can recurse without limit, as the script's nesting is also nesting on
  // the C++ stack. When the constructor throws, the destructor does not run and the count stays
  // one too high; this has no effect because the error ends the compilation and the compiler
  // object is not used again.
  explicit NestGuard(SQCompiler &c) : compiler(c)
  {
    if (++compiler._nesting > SQ_MAX_NESTING) compiler.Error("script too deeply nested");
  }
  ~NestGuard() { compiler._nesting--; }
  NestGuard(const NestGuard &) = delete;
  NestGuard &operator=(const NestGuard &) = delete;
  SQCompiler &compiler;
};

// Checks the current token, builds its value and moves to the next token. "constructor" is
// accepted where a name is expected. Tokens above 255 have names, those below are printed as the
// character itself. Punctuation and keywords return a null object.
SQObjectPtr SQCompiler::Expect(SQInteger tok)
{
  if (_token != tok && !(tok == TOK_IDENTIFIER && _token == TOK_CONSTRUCTOR))
  {
    if (tok > 255)
    {
      const SQChar *name;
      switch (tok)
      {
        case TOK_IDENTIFIER:
          name = "IDENTIFIER";
          break;
        case TOK_STRING_LITERAL:
          name = "STRING_LITERAL";
          break;
        case TOK_INTEGER:
          name = "INTEGER";
          break;
        case TOK_FLOAT:
          name = "FLOAT";
          break;
        case TOK_INT64:
          name = "INT64";
          break;
        default:
          name = _lex.Tok2Str(tok);
          if (!name) name = "?";
          break;
      }
      Error("expected '%s'", name);
    }
    Error("expected '%c'", int(tok));
  }
  // The value has to be built before Lex() below, which overwrites the lexer's fields. String
  // literals pass a length, one less than the buffer size because of its terminator, so a zero
  // inside the literal does not cut it short.
  SQObjectPtr ret;
  switch (tok)
  {
    case TOK_IDENTIFIER:
      ret = _fs->CreateString(_lex._svalue);
      break;
    case TOK_STRING_LITERAL:
      ret = _fs->CreateString(_lex._svalue, SQInteger(_lex._longstr.size()) - 1);
      break;
    case TOK_INTEGER:
      ret = SQObjectPtr(_lex._nvalue);
      break;
    case TOK_FLOAT:
      ret = SQObjectPtr(_lex._fvalue);
      break;
    case TOK_INT64:
      ret = SQObjectPtr(SQInt64(_lex._n64value));
      break;
    default:
      break;
  }
  Lex();
  return ret;
}

// ---- 2. Statements

bool SQCompiler::Compile(SQObjectPtr &o)
{
  // The function state lives inside the try block, so it is destroyed, along with its child
  // states, before the handler runs. The lexer is set up inside it too, since it reports errors
  // through ThrowError, which throws.
  try
  {
    _lex.Init(_ss(_vm), _readf, _up, ThrowError, this);
    SQFuncState funcstate(_ss(_vm), nullptr, ThrowError, this);
    funcstate.name = funcstate.CreateString("main");
    _fs = &funcstate;
    // "this" is added first so that it gets register 0. The rest of the compiler relies on that:
    // PushTarget(0) stands for the current object in name lookups, calls and function statements.
    _fs->AddParameter(_fs->CreateString("this"));
    _fs->sourceName = _sourcename;
    SQInteger stacksize = _fs->GetStackSize();
    Lex();
    while (_token != TOK_END)
    {
      Statement();
      // A separator is required only when the statement did not end in a brace or a semicolon, so
      // "if (a) { }" can be followed by another statement on the same line.
      if (_lex._prevtoken != '}' && _lex._prevtoken != ';') OptionalSemicolon();
    }
    _fs->SetStackSize(stacksize);
    _fs->AddLineInfos(_lex._currentline, _lineinfo, true);
    // The implicit return for a script that runs off its end. SQ_NO_REG marks a return without a
    // value, the same form that a bare "return" produces.
    _fs->AddInstruction(RETURN, SQ_NO_REG);
    _fs->SetStackSize(0);
    o = _fs->BuildProto();
    // _fs points at a local of this block and must be cleared before that local goes away.
    _fs = nullptr;
    return true;
  }
  catch (const SQCompileError &)
  {
    // Every function state and value of the failed compilation is gone by now.
    _fs = nullptr;
  }
  SQSharedState *ss = _ss(_vm);
  // The handler is called only when the caller asked for it, but the message is stored as the
  // machine's last error in either case.
  if (_raiseerror && ss->_compilererrorhandler)
  {
    const SQChar *src = sq_type(_sourcename) == OT_STRING ? _stringval(_sourcename) : "unknown";
    ss->_compilererrorhandler(_vm, _compilererror, src, _lex._currentline, _lex._currentcolumn);
  }
  _vm->lastError = SQString::Create(ss, _compilererror);
  return false;
}

// Stops in front of a closing brace, case or default without consuming it, so that one loop serves
// both blocks and switch bodies. A case in an ordinary block is then rejected by the caller's
// Expect('}'). The end of the script does not stop it: Statement fails there with "expression
// expected".
void SQCompiler::Statements()
{
  while (_token != '}' && _token != TOK_DEFAULT && _token != TOK_CASE)
  {
    Statement();
    if (_lex._prevtoken != '}' && _lex._prevtoken != ';') OptionalSemicolon();
  }
}

void SQCompiler::Statement()
{
  NestGuard guard(*this);
  _fs->AddLineInfos(_lex._currentline, _lineinfo);
  switch (_token)
  {
    case ';':
      Lex();
      break;
    case TOK_IF:
      IfStatement();
      break;
    case TOK_WHILE:
      WhileStatement();
      break;
    case TOK_DO:
      DoWhileStatement();
      break;
    case TOK_FOR:
      ForStatement();
      break;
    case TOK_FOREACH:
      ForEachStatement();
      break;
    case TOK_SWITCH:
      SwitchStatement();
      break;
    case TOK_LOCAL:
      LocalDeclStatement();
      break;
    case TOK_RETURN:
    case TOK_YIELD:
      ReturnOrYield();
      break;
    case TOK_BREAK:
      BreakOrContinue(true);
      break;
    case TOK_CONTINUE:
      BreakOrContinue(false);
      break;
    case TOK_FUNCTION:
      FunctionStatement();
      break;
    case TOK_CLASS:
      ClassStatement();
      break;
    case TOK_ENUM:
      EnumStatement();
      break;
    case '{':
    {
      // Going back to the earlier stack size ends the block's locals and frees their registers for
      // the code that follows.
      SQInteger stacksize = _fs->GetStackSize();
      Lex();
      Statements();
      Expect('}');
      _fs->SetStackSize(stacksize);
      break;
    }
    case TOK_TRY:
      TryCatchStatement();
      break;
    case TOK_THROW:
      Lex();
      CommaExpr();
      _fs->AddInstruction(THROW, _fs->PopTarget());
      break;
    case TOK_CONST:
      ConstStatement();
      break;
    default:
      CommaExpr();
      // An expression used as a statement still leaves a value; its target is dropped here,
      // otherwise the register would remain taken for the rest of the function.
      _fs->PopTarget();
      break;
  }
  // Keeps the next instruction from being folded into the last one of this statement, since a jump
  // may be aimed at the place between them.
  _fs->SnoozeOpt();
}

void SQCompiler::BreakOrContinue(bool isBreak)
{
  // The top entry is the number of try blocks opened since the innermost loop or switch, and that
  // many traps must go before the jump leaves them. The two stacks differ because a switch pushes
  // only a break entry: in a switch inside a try inside a loop, break pops no trap while continue
  // pops one. Both stacks belong to _fs, so a nested function cannot break out of a loop around
  // it.
  sqvector<SQInteger> &targets = isBreak ? _fs->breakTargets : _fs->continueTargets;
  if (targets.empty()) Error(isBreak ? "'break' has to be in a loop block" : "'continue' has to be in a loop block");
  if (targets.top() > 0) _fs->AddInstruction(POP_TRAPS, targets.top(), 0);
  // The offset is a placeholder. The jump's position is put on the pending list, and EndBreakable
  // or the switch fills in the distance once the target is known.
  _fs->AddInstruction(JUMP, 0, -1234);
  (isBreak ? _fs->pendingBreaks : _fs->pendingContinues).push_back(_fs->GetCurrentPos());
  Lex();
}

void SQCompiler::ReturnOrYield()
{
  // A return leaves all open try blocks, so it removes their traps first. A yield does not,
  // because the frame continues later inside the same blocks and its traps are kept with the
  // generator.
  SQOpcode op = RETURN;
  if (_token == TOK_YIELD)
  {
    op = YIELD;
    _fs->isGenerator = true;
  }
  Lex();
  if (!IsEndOfStatement())
  {
    // Position of the first instruction of the returned expression, or -1 below when there is
    // none.
    _fs->returnExpPos = _fs->GetCurrentPos() + 1;
    CommaExpr();
    // The traps are removed after the expression has been evaluated, so an error raised while
    // computing the return value still reaches the enclosing catch.
    if (op == RETURN && _fs->trapDepth > 0) _fs->AddInstruction(POP_TRAPS, _fs->trapDepth, 0);
    _fs->AddInstruction(op, 1, _fs->PopTarget());
  }
  else
  {
    if (op == RETURN && _fs->trapDepth > 0) _fs->AddInstruction(POP_TRAPS, _fs->trapDepth, 0);
    _fs->returnExpPos = -1;
    _fs->AddInstruction(op, SQ_NO_REG, 0);
  }
}

void SQCompiler::IfStatement()
{
  bool haselse = false;
  Lex();
  Expect('(');
  CommaExpr();
  Expect(')');
  _fs->AddInstruction(JUMP_IF_FALSE, _fs->PopTarget());
  SQInteger jnepos = _fs->GetCurrentPos();
  SQInteger stacksize = _fs->GetStackSize();
  Statement();
  // Accepts the semicolon or line break between the body and an else, as in "if (a) b; else c".
  // Nothing is demanded when else or a closing brace follows directly.
  if (_token != '}' && _token != TOK_ELSE) OptionalSemicolon();
  _fs->SetStackSize(stacksize);
  SQInteger endifblock = _fs->GetCurrentPos();
  if (_token == TOK_ELSE)
  {
    haselse = true;
    stacksize = _fs->GetStackSize();
    _fs->AddInstruction(JUMP);
    SQInteger jmppos = _fs->GetCurrentPos();
    Lex();
    Statement();
    OptionalSemicolon();
    _fs->SetStackSize(stacksize);
    _fs->SetIntructionParam(jmppos, 1, _fs->GetCurrentPos() - jmppos);
  }
  // Offsets count from the instruction after the jump, and GetCurrentPos is the index of the last
  // one emitted. With the test at 5, the body at 6 to 8 and the else jump at 9, the distance is 8
  // - 5 + 1 = 4, which leads to 10, the first instruction of the else part. Without an else there
  // is no jump to step over and nothing is added.
  _fs->SetIntructionParam(jnepos, 1, endifblock - jnepos + (haselse ? 1 : 0));
}

void SQCompiler::LocalDeclStatement()
{
  do {
    Lex();
    SQObjectPtr varname = Expect(TOK_IDENTIFIER);
    if (_token == '=')
    {
      Lex();
      Expression();
      // The initialiser is compiled before the name exists, so in "local x = x" the right side is
      // the x declared earlier. Its value may sit in another local's own register, as in "local b
      // = a"; the MOVE then gives the new variable a register of its own.
      SQInteger src = _fs->PopTarget();
      SQInteger dest = _fs->PushTarget();
      if (dest != src) _fs->AddInstruction(MOVE, dest, src);
    }
    else
    {
      // The register may still hold a value from an earlier temporary, so a local without an
      // initialiser has to be cleared explicitly.
      _fs->AddInstruction(LOAD_NULLS, _fs->PushTarget(), 1);
    }
    // The target is released and at once claimed again by the local, which thereby takes over the
    // register that already holds its value.
    _fs->PopTarget();
    _fs->PushLocalVariable(varname);
  } while (_token == ',');
}

void SQCompiler::FunctionStatement()
{
  Lex();
  SQObjectPtr id = Expect(TOK_IDENTIFIER);
  // Object and key are kept as a pair of targets, beginning with "this" in register 0. For
  // "function a::b()" the first name is read with GET when "::" appears, and the new pair is the
  // value of a and the key "b". The closure goes on top, giving the three targets NEW_SLOT needs.
  _fs->PushTarget(0);
  _fs->AddInstruction(LOAD, _fs->PushTarget(), _fs->GetConstant(id));
  while (_token == TOK_ROOT_SCOPE)
  {
    EmitPairOp(GET);
    Lex();
    id = Expect(TOK_IDENTIFIER);
    _fs->AddInstruction(LOAD, _fs->PushTarget(), _fs->GetConstant(id));
  }
  Expect('(');
  CreateFunction(id);
  // CreateFunction appends the finished prototype to the enclosing function's list, so the last
  // index is the function just compiled.
  _fs->AddInstruction(MAKE_CLOSURE, _fs->PushTarget(), SQInteger(_fs->functions.size()) - 1, 0);
  EmitMemberOp(NEW_SLOT);
  _fs->PopTarget();
}

void SQCompiler::ClassStatement()
{
  Lex();
  // With memberOnly set the last name is not read: object and key stay on the target stack, the
  // class lands above them, and EmitMemberOp takes all three. In "class a.b" a is read and "b"
  // remains as the key.
  PushExpState(true);
  PrefixedExpr();
  SQExpState es = PopExpState();
  if (es.access == kAccessNone) Error("invalid class name");
  if (es.access != kAccessMember) Error("cannot create a class in a local with the syntax(class <local>)");
  ClassExp();
  EmitMemberOp(NEW_SLOT);
  _fs->PopTarget();
}

// Takes a single literal token and evaluates nothing, so a name or an expression is refused. Used
// where the value must be known while compiling.
SQObjectPtr SQCompiler::ExpectScalar()
{
  SQObjectPtr val;
  switch (_token)
  {
    case TOK_INTEGER:
      val = SQObjectPtr(_lex._nvalue);
      break;
    case TOK_FLOAT:
      val = SQObjectPtr(_lex._fvalue);
      break;
    case TOK_INT64:
      val = SQObjectPtr(SQInt64(_lex._n64value));
      break;
    case TOK_STRING_LITERAL:
      val = _fs->CreateString(_lex._svalue, SQInteger(_lex._longstr.size()) - 1);
      break;
    default:
      Error("scalar expected : integer,float or string");
  }
  Lex();
  return val;
}

void SQCompiler::ConstStatement()
{
  Lex();
  SQObjectPtr id = Expect(TOK_IDENTIFIER);
  Expect('=');
  SQObjectPtr val = ExpectScalar();
  OptionalSemicolon();
  // The constant goes into the table of the shared state and no instruction is emitted. Names
  // later in this script see it, and so do scripts compiled afterwards with the same state; an
  // error further down does not take it back.
  _table(_ss(_vm)->_consts)->NewSlot(id, val);
}

// ---- 3. Loops, switch and try

SQCompiler::Breakable SQCompiler::BeginBreakable()
{
  // The sizes are taken before the body is parsed. The zeros pushed next say that no try block has
  // been opened inside this loop yet.
  Breakable b{_fs->pendingBreaks.size(), _fs->pendingContinues.size()};
  _fs->breakTargets.push_back(0);
  _fs->continueTargets.push_back(0);
  return b;
}

void SQCompiler::EndBreakable(const Breakable &b, SQInteger continueTarget)
{
  // Must be called after the loop's last instruction, since breaks are aimed at whatever is
  // emitted next. Continues go to a position the loop supplies: its condition, its step or its
  // iterator.
  SQInteger nbreaks = SQInteger(_fs->pendingBreaks.size() - b.breaks);
  SQInteger ncontinues = SQInteger(_fs->pendingContinues.size() - b.continues);
  if (ncontinues > 0) ResolveContinues(ncontinues, continueTarget);
  if (nbreaks > 0) ResolveBreaks(nbreaks);
  _fs->breakTargets.pop_back();
  _fs->continueTargets.pop_back();
}

void SQCompiler::ResolveBreaks(SQInteger n)
{
  for (; n > 0; n--)
  {
    SQInteger pos = _fs->pendingBreaks.back();
    _fs->pendingBreaks.pop_back();
    // The distance from the jump to the last instruction leads to the one after it: a break at 7
    // with the last instruction at 10 gets 3, and 7 + 1 + 3 is 11.
    _fs->SetIntructionParams(pos, 0, _fs->GetCurrentPos() - pos, 0, 0);
  }
}

void SQCompiler::ResolveContinues(SQInteger n, SQInteger target)
{
  for (; n > 0; n--)
  {
    SQInteger pos = _fs->pendingContinues.back();
    _fs->pendingContinues.pop_back();
    // The target is itself an instruction index, hence the extra 1. A continue at 12 aimed at 4
    // gets 4 - 12 - 1 = -9, and 13 - 9 is 4.
    _fs->SetIntructionParams(pos, 0, target - pos - 1, 0, 0);
  }
}

void SQCompiler::WhileStatement()
{
  SQInteger start = _fs->GetCurrentPos() + 1;
  Lex();
  Expect('(');
  CommaExpr();
  Expect(')');
  Breakable b = BeginBreakable();
  _fs->AddInstruction(JUMP_IF_FALSE, _fs->PopTarget());
  SQInteger jzpos = _fs->GetCurrentPos();
  SQInteger stacksize = _fs->GetStackSize();
  Statement();
  _fs->SetStackSize(stacksize);
  // GetCurrentPos is read before the jump is appended, which explains the 2: one for the jump
  // itself and one for the instruction after it. With the condition at 3, the test at 5 and the
  // body ending at 8, the jump at 9 gets 3 - 8 - 2 = -7, and the test gets 9 - 5 = 4, which leads
  // to 10.
  _fs->AddInstruction(JUMP, 0, start - _fs->GetCurrentPos() - 2);
  _fs->SetIntructionParam(jzpos, 1, _fs->GetCurrentPos() - jzpos);
  EndBreakable(b, start);
}

void SQCompiler::DoWhileStatement()
{
  Lex();
  SQInteger start = _fs->GetCurrentPos() + 1;
  SQInteger stacksize = _fs->GetStackSize();
  Breakable b = BeginBreakable();
  Statement();
  _fs->SetStackSize(stacksize);
  Expect(TOK_WHILE);
  // A continue runs the condition, not the start of the body. The body's locals are gone by then,
  // so the condition cannot name them.
  SQInteger continuetrg = _fs->GetCurrentPos() + 1;
  Expect('(');
  CommaExpr();
  Expect(')');
  SQInteger cond = _fs->PopTarget();
  _fs->AddInstruction(JUMP_IF_TRUE, cond, start - _fs->GetCurrentPos() - 2);
  EndBreakable(b, continuetrg);
}

void SQCompiler::ForStatement()
{
  Lex();
  SQInteger stacksize = _fs->GetStackSize();
  Expect('(');
  if (_token == TOK_LOCAL)
    LocalDeclStatement();
  else if (_token != ';')
  {
    CommaExpr();
    _fs->PopTarget();
  }
  Expect(';');
  _fs->SnoozeOpt();
  // Start of the condition, where the jump at the end of the loop returns to. The SnoozeOpt before
  // it keeps the condition's first instruction from being merged into the initialiser, which runs
  // only once.
  SQInteger jmppos = _fs->GetCurrentPos() + 1;
  // The condition's jump may be instruction 0, so "no condition" is a flag.
  bool hascond = false;
  SQInteger jzpos = 0;
  if (_token != ';')
  {
    CommaExpr();
    _fs->AddInstruction(JUMP_IF_FALSE, _fs->PopTarget());
    jzpos = _fs->GetCurrentPos();
    hascond = true;
  }
  Expect(';');
  _fs->SnoozeOpt();
  SQInteger expstart = _fs->GetCurrentPos() + 1;
  if (_token != ')')
  {
    CommaExpr();
    _fs->PopTarget();
  }
  Expect(')');
  _fs->SnoozeOpt();
  // The step is written before the body in the source but must run after it. Its instructions are
  // therefore emitted here, copied, removed and appended again behind the body. Its own jumps are
  // relative, so the block can move as a whole. An empty step gives size 0.
  SQInteger expsize = _fs->GetCurrentPos() + 1 - expstart;
  sqvector<SQInstruction> step;
  for (SQInteger i = 0; i < expsize; i++) step.push_back(_fs->GetInstruction(expstart + i));
  _fs->PopInstructions(expsize);
  Breakable b = BeginBreakable();
  Statement();
  // A continue lands on the step, or on the closing jump when there is no step.
  SQInteger continuetrg = _fs->GetCurrentPos() + 1;
  // The step was folded when it was first emitted; appending it again with
  // folding on could merge its instructions further and move the targets of
  // its own jumps (a || b in the step), so it goes back exactly as it was.
  for (SQUnsignedInteger i = 0; i < step.size(); i++)
  {
    _fs->SnoozeOpt();
    _fs->AddInstruction(step[i]);
  }
  _fs->AddInstruction(JUMP, 0, jmppos - _fs->GetCurrentPos() - 2, 0);
  if (hascond) _fs->SetIntructionParam(jzpos, 1, _fs->GetCurrentPos() - jzpos);
  // Also ends a local declared in the loop's head, as the size was taken before the initialiser.
  _fs->SetStackSize(stacksize);
  EndBreakable(b, continuetrg);
}

void SQCompiler::ForEachStatement()
{
  Lex();
  Expect('(');
  // The container is compiled before the loop variables are declared, so "foreach (a in a)"
  // iterates over the outer a. Index, value and iterator then take registers one after the other.
  // The instructions are given only the first of them, so this order must be kept. Without an
  // index in the source, a placeholder name holds its place.
  SQObjectPtr idxname, valname = Expect(TOK_IDENTIFIER);
  if (_token == ',')
  {
    idxname = valname;
    Lex();
    valname = Expect(TOK_IDENTIFIER);
  }
  else
    idxname = _fs->CreateString("@INDEX@");
  Expect(TOK_IN);
  SQInteger stacksize = _fs->GetStackSize();
  Expression();
  Expect(')');
  SQInteger container = _fs->TopTarget();
  SQInteger indexpos = _fs->PushLocalVariable(idxname);
  _fs->AddInstruction(LOAD_NULLS, indexpos, 1);
  SQInteger valuepos = _fs->PushLocalVariable(valname);
  _fs->AddInstruction(LOAD_NULLS, valuepos, 1);
  SQInteger itrpos = _fs->PushLocalVariable(_fs->CreateString("@ITERATOR@"));
  _fs->AddInstruction(LOAD_NULLS, itrpos, 1);
  _fs->AddInstruction(FOREACH, container, 0, indexpos);
  SQInteger foreachpos = _fs->GetCurrentPos();
  _fs->AddInstruction(FOREACH_POST, container, 0, indexpos);
  Breakable b = BeginBreakable();
  Statement();
  _fs->AddInstruction(JUMP, 0, foreachpos - _fs->GetCurrentPos() - 2);
  // Distance from FOREACH to the first instruction behind the loop. With FOREACH at 10,
  // FOREACH_POST at 11 and the closing jump at 15, it is 16 - 11 = 5, and 10 + 1 + 5 is 16.
  // FOREACH_POST is given the same number.
  SQInteger exit = SQInteger(_fs->instructions.size()) - (foreachpos + 1);
  _fs->SetIntructionParam(foreachpos, 1, exit);
  _fs->SetIntructionParam(foreachpos + 1, 1, exit);
  _fs->SetStackSize(stacksize);
  // The container's entry ends with its slot; drop it from the target stack too.
  _fs->targetStack.pop_back();
  EndBreakable(b, foreachpos);
}

void SQCompiler::SwitchStatement()
{
  Lex();
  Expect('(');
  CommaExpr();
  Expect(')');
  Expect('{');
  // The switch value stays on the target stack through all the cases, since every comparison reads
  // its register; it is popped after the closing brace.
  SQInteger expr = _fs->TopTarget();
  bool first = true;
  SQInteger tonextcondjmp = -1;
  SQInteger skipcondjmp = -1;
  SQUnsignedInteger nbreaks = _fs->pendingBreaks.size();
  // A switch pushes a break entry but no continue entry, so a continue in a case goes to the loop
  // around the switch.
  _fs->breakTargets.push_back(0);
  while (_token == TOK_CASE)
  {
    if (!first)
    {
      // Falling through from one case into the next must not run the next comparison, so the
      // finished body ends in a jump over it. The failed test of the previous case is aimed just
      // behind this jump, at the next comparison.
      _fs->AddInstruction(JUMP, 0, 0);
      skipcondjmp = _fs->GetCurrentPos();
      _fs->SetIntructionParam(tonextcondjmp, 1, _fs->GetCurrentPos() - tonextcondjmp);
    }
    Lex();
    Expression();
    Expect(':');
    SQInteger trg = _fs->PopTarget();
    // A case value in a local (or the switch value itself) must not be
    // overwritten by the comparison result: compare into a temporary then.
    SQInteger cond = trg;
    if (_fs->IsLocal(trg) || trg == expr)
    {
      cond = _fs->PushTarget();
      _fs->PopTarget();
    }
    _fs->AddInstruction(EQUAL, cond, trg, expr);
    _fs->AddInstruction(JUMP_IF_FALSE, cond, 0);
    // The comparison is now complete, so the fall-through jump can be aimed at the body after it.
    // If that jump is at 9 and this test at 12, the distance is 3 and execution goes on at 13.
    if (skipcondjmp != -1) _fs->SetIntructionParam(skipcondjmp, 1, _fs->GetCurrentPos() - skipcondjmp);
    tonextcondjmp = _fs->GetCurrentPos();
    SQInteger stacksize = _fs->GetStackSize();
    Statements();
    _fs->SetStackSize(stacksize);
    first = false;
  }
  // When the last case fails, control goes to the default body if there is one, otherwise behind
  // the switch. default has to come last: a case after it meets Expect('}') and is an error.
  if (tonextcondjmp != -1) _fs->SetIntructionParam(tonextcondjmp, 1, _fs->GetCurrentPos() - tonextcondjmp);
  if (_token == TOK_DEFAULT)
  {
    Lex();
    Expect(':');
    SQInteger stacksize = _fs->GetStackSize();
    Statements();
    _fs->SetStackSize(stacksize);
  }
  Expect('}');
  _fs->PopTarget();
  SQInteger added = SQInteger(_fs->pendingBreaks.size() - nbreaks);
  if (added > 0) ResolveBreaks(added);
  _fs->breakTargets.pop_back();
}

void SQCompiler::TryCatchStatement()
{
  Lex();
  // Both operands are filled in later: the register that receives the exception and the distance
  // to the catch code. Neither is known before the try body has been compiled.
  _fs->AddInstruction(PUSH_TRAP, 0, 0);
  // Three counts follow the open trap: trapDepth for return, the top entries for break and
  // continue. They must be raised before the body and lowered before the catch block, so that
  // leaving from the catch block does not pop this trap a second time.
  _fs->trapDepth++;
  if (!_fs->breakTargets.empty()) _fs->breakTargets.top()++;
  if (!_fs->continueTargets.empty()) _fs->continueTargets.top()++;
  SQInteger trappos = _fs->GetCurrentPos();
  Statement();
  _fs->trapDepth--;
  _fs->AddInstruction(POP_TRAPS, 1, 0);
  if (!_fs->breakTargets.empty()) _fs->breakTargets.top()--;
  if (!_fs->continueTargets.empty()) _fs->continueTargets.top()--;
  _fs->AddInstruction(JUMP, 0, 0);
  SQInteger jmppos = _fs->GetCurrentPos();
  // The handler starts right behind the jump that takes the normal path past it.
  _fs->SetIntructionParam(trappos, 1, jmppos - trappos);
  Expect(TOK_CATCH);
  Expect('(');
  SQObjectPtr exid = Expect(TOK_IDENTIFIER);
  Expect(')');
  SQInteger stacksize = _fs->GetStackSize();
  // The exception variable is declared without a load, because the trap names its register as the
  // place for the thrown value.
  SQInteger extarget = _fs->PushLocalVariable(exid);
  _fs->SetIntructionParam(trappos, 0, extarget);
  Statement();
  _fs->SetIntructionParams(jmppos, 0, _fs->GetCurrentPos() - jmppos, 0, 0);
  _fs->SetStackSize(stacksize);
}

// ---- 4. Expressions: assignment, conditional and the binary ladder

void SQCompiler::CommaExpr()
{
  // The value of a comma list is its last expression's.
  for (Expression(); _token == ','; Expression())
  {
    _fs->PopTarget();
    Lex();
  }
}

void SQCompiler::Expression(bool)
{
  NestGuard guard(*this);
  PushExpState();
  LogicalOrExp();
  switch (_token)
  {
    case '=':
    case TOK_ARROW_SLOT:
    case TOK_ADD_ASSIGN:
    case TOK_SUB_ASSIGN:
    case TOK_MUL_ASSIGN:
    case TOK_DIV_ASSIGN:
    case TOK_MOD_ASSIGN:
    {
      SQInteger op = _token;
      // Copied out before the right side is parsed: the nested Expression pushes onto _expstates,
      // which may move its storage.
      SQInteger access = ES().access;
      bool readOnly = ES().readOnly;
      if (access == kAccessNone) Error("can't assign expression");
      Lex();
      // The recursion makes assignment group to the right, so "a = b = c" stores into b first. For
      // a member on the left, NeedGet saw the assignment token and left object and key unread
      // below the new value.
      Expression();
      switch (op)
      {
        case TOK_ARROW_SLOT:
          if (readOnly) Error("free variables cannot be modified");
          if (access != kAccessMember) Error("can't 'create' a local slot");
          EmitMemberOp(NEW_SLOT);
          break;
        case '=':
          if (readOnly) Error("free variables cannot be modified");
          if (access == kAccessMember)
            EmitMemberOp(SET);
          else
          {
            SQInteger src = _fs->PopTarget();
            // The variable's own register stays on top of the target stack and serves as the value
            // of the whole assignment.
            SQInteger dst = _fs->TopTarget();
            _fs->AddInstruction(MOVE, dst, src);
          }
          break;
        default:
          EmitCompoundArith(op, access == kAccessMember);
          break;
      }
      break;
    }
    case '?':
    {
      Lex();
      // With the test at 5, the first arm at 6 to 8 and the jump at 9, the test gets 8 - 5 + 1 = 4
      // and leads to 10, the start of the second arm.
      _fs->AddInstruction(JUMP_IF_FALSE, _fs->PopTarget());
      SQInteger jzpos = _fs->GetCurrentPos();
      // Both arms must leave their value in the same register, since the code after them cannot
      // tell which one ran. This target is pushed once, stays below the arms' own targets and
      // remains as the result.
      SQInteger trg = _fs->PushTarget();
      Expression();
      SQInteger first = _fs->PopTarget();
      if (trg != first) _fs->AddInstruction(MOVE, trg, first);
      SQInteger endfirst = _fs->GetCurrentPos();
      _fs->AddInstruction(JUMP, 0, 0);
      SQInteger jmppos = _fs->GetCurrentPos();
      Expect(':');
      Expression();
      SQInteger second = _fs->PopTarget();
      if (trg != second) _fs->AddInstruction(MOVE, trg, second);
      _fs->SetIntructionParam(jmppos, 1, _fs->GetCurrentPos() - jmppos);
      _fs->SetIntructionParam(jzpos, 1, endfirst - jzpos + 1);
      // Execution arrives here from either arm, so the next instruction must not be folded into
      // the end of the second one.
      _fs->SnoozeOpt();
      break;
    }
    default:
      break;
  }
  PopExpState();
}

void SQCompiler::EmitCompoundArith(SQInteger tok, bool member)
{
  SQInteger oper;
  switch (tok)
  {
    case TOK_ADD_ASSIGN:
      oper = '+';
      break;
    case TOK_SUB_ASSIGN:
      oper = '-';
      break;
    case TOK_MUL_ASSIGN:
      oper = '*';
      break;
    case TOK_DIV_ASSIGN:
      oper = '/';
      break;
    default:
      oper = '%';
      break;
  }
  if (member)
  {
    SQInteger val = _fs->PopTarget();
    SQInteger key = _fs->PopTarget();
    SQInteger obj = _fs->PopTarget();
    // Object and value share one operand, as there are more registers to name than the instruction
    // has byte fields: object 3 and value 5 give 3 * 65536 + 5 = 196613. The last operand is the
    // operator's character.
    _fs->AddInstruction(COMPOUND_MEMBER, _fs->PushTarget(), (obj << 16) | val, key, oper);
  }
  else
    EmitPairOp(COMPOUND_LOCAL, oper);
}

// Takes the two topmost targets, which come off in reverse order of their pushing, and leaves a
// single one for the result.
void SQCompiler::EmitPairOp(SQOpcode op, SQInteger extra)
{
  SQInteger second = _fs->PopTarget();
  SQInteger first = _fs->PopTarget();
  _fs->AddInstruction(op, _fs->PushTarget(), first, second, extra);
}

// Expects object, key and value to have been pushed in that order and replaces the three by one
// target for the result.
void SQCompiler::EmitMemberOp(SQOpcode op)
{
  SQInteger val = _fs->PopTarget();
  SQInteger key = _fs->PopTarget();
  SQInteger obj = _fs->PopTarget();
  _fs->AddInstruction(op, _fs->PushTarget(), obj, key, val);
}

// operand parses the next tighter level, and the callers loop, so equal operators group to the
// left: "a - b - c" is (a - b) - c. The right register is passed before the left one, an order
// that matters for subtraction and comparison. The result is a plain value and cannot be assigned
// to.
void SQCompiler::BinaryOp(SQOpcode op, void (SQCompiler::*operand)(), SQInteger c)
{
  Lex();
  (this->*operand)();
  SQInteger right = _fs->PopTarget();
  SQInteger left = _fs->PopTarget();
  _fs->AddInstruction(op, _fs->PushTarget(), right, left, c);
  ES().access = kAccessNone;
}

void SQCompiler::LogicalOrExp()
{
  LogicalAndExp();
  while (_token == TOK_LOGICAL_OR)
  {
    // "a || b || c" recurses through this method itself, so a long chain grows the stack without
    // passing through Expression. The guard counts it.
    NestGuard guard(*this);
    SQInteger left = _fs->PopTarget();
    // One register holds the result whichever operand decides it. OR gets the left operand, this
    // register and a distance behind the right operand; if the right side is evaluated, its own
    // value is moved here, not a converted true or false.
    SQInteger trg = _fs->PushTarget();
    _fs->AddInstruction(OR, trg, 0, left, 0);
    SQInteger jpos = _fs->GetCurrentPos();
    if (trg != left) _fs->AddInstruction(MOVE, trg, left);
    Lex();
    LogicalOrExp();
    // Jumps inside the right operand may end at this point, and the jump of OR ends after the
    // MOVE. Folding is held off at both places so that their targets stay separate instructions.
    _fs->SnoozeOpt();
    SQInteger right = _fs->PopTarget();
    if (trg != right) _fs->AddInstruction(MOVE, trg, right);
    _fs->SnoozeOpt();
    _fs->SetIntructionParam(jpos, 1, _fs->GetCurrentPos() - jpos);
    ES().access = kAccessNone;
  }
}

// "in" and "instanceof" stand on the same level as &&. "a in b && c" is (a in b) && c, and because
// && recurses into this method, "a && b in c" is a && (b in c). A comparison binds tighter: "a ==
// b in c" tests for (a == b).
void SQCompiler::LogicalAndExp()
{
  BitwiseOrExp();
  for (;;)
  {
    switch (_token)
    {
      case TOK_LOGICAL_AND:
      {
        NestGuard guard(*this);
        SQInteger left = _fs->PopTarget();
        SQInteger trg = _fs->PushTarget();
        _fs->AddInstruction(AND, trg, 0, left, 0);
        SQInteger jpos = _fs->GetCurrentPos();
        if (trg != left) _fs->AddInstruction(MOVE, trg, left);
        Lex();
        LogicalAndExp();
        _fs->SnoozeOpt();
        SQInteger right = _fs->PopTarget();
        if (trg != right) _fs->AddInstruction(MOVE, trg, right);
        _fs->SnoozeOpt();
        _fs->SetIntructionParam(jpos, 1, _fs->GetCurrentPos() - jpos);
        ES().access = kAccessNone;
        break;
      }
      case TOK_IN:
        BinaryOp(HAS_KEY, &SQCompiler::BitwiseOrExp);
        break;
      case TOK_INSTANCEOF:
        BinaryOp(INSTANCE_OF, &SQCompiler::BitwiseOrExp);
        break;
      default:
        return;
    }
  }
}

void SQCompiler::BitwiseOrExp()
{
  BitwiseXorExp();
  while (_token == '|') BinaryOp(BITWISE, &SQCompiler::BitwiseXorExp, SQ_BW_OR);
}

void SQCompiler::BitwiseXorExp()
{
  BitwiseAndExp();
  while (_token == '^') BinaryOp(BITWISE, &SQCompiler::BitwiseAndExp, SQ_BW_XOR);
}

void SQCompiler::BitwiseAndExp()
{
  // As in C, the bitwise operators bind more loosely than comparisons: "a & b == c" is a & (b ==
  // c).
  CompExp();
  while (_token == '&') BinaryOp(BITWISE, &SQCompiler::CompExp, SQ_BW_AND);
}

void SQCompiler::CompExp()
{
  // Equality and ordering share one level here, unlike in C, and are taken from left to right: "a
  // == b < c" is (a == b) < c.
  ShiftExp();
  for (;;)
  {
    switch (_token)
    {
      case TOK_EQUALS:
        BinaryOp(EQUAL, &SQCompiler::ShiftExp);
        break;
      case TOK_NOT_EQUALS:
        BinaryOp(NOT_EQUAL, &SQCompiler::ShiftExp);
        break;
      case '>':
        BinaryOp(COMPARE, &SQCompiler::ShiftExp, SQ_CMP_G);
        break;
      case TOK_GREATER_EQUAL:
        BinaryOp(COMPARE, &SQCompiler::ShiftExp, SQ_CMP_GE);
        break;
      case '<':
        BinaryOp(COMPARE, &SQCompiler::ShiftExp, SQ_CMP_L);
        break;
      case TOK_LESS_EQUAL:
        BinaryOp(COMPARE, &SQCompiler::ShiftExp, SQ_CMP_LE);
        break;
      default:
        return;
    }
  }
}

void SQCompiler::ShiftExp()
{
  PlusExp();
  for (;;)
  {
    switch (_token)
    {
      case TOK_SHIFT_LEFT:
        BinaryOp(BITWISE, &SQCompiler::PlusExp, SQ_BW_SHIFTL);
        break;
      case TOK_SHIFT_RIGHT:
        BinaryOp(BITWISE, &SQCompiler::PlusExp, SQ_BW_SHIFTR);
        break;
      case TOK_USHIFT_RIGHT:
        BinaryOp(BITWISE, &SQCompiler::PlusExp, SQ_BW_USHIFTR);
        break;
      default:
        return;
    }
  }
}

void SQCompiler::PlusExp()
{
  // The operator's own character is the last operand of ARITH. _token is passed by value, before
  // BinaryOp moves to the next token.
  MultExp();
  while (_token == '+' || _token == '-') BinaryOp(ARITH, &SQCompiler::MultExp, _token);
}

void SQCompiler::MultExp()
{
  PrefixedExpr();
  while (_token == '*' || _token == '/' || _token == '%') BinaryOp(ARITH, &SQCompiler::PrefixedExpr, _token);
}

// ---- 5. Prefixed expressions, primaries and literals

bool SQCompiler::NeedGet()
{
  switch (_token)
  {
    case '=':
    case '(':
    case TOK_ARROW_SLOT:
    case TOK_ADD_ASSIGN:
    case TOK_SUB_ASSIGN:
    case TOK_MUL_ASSIGN:
    case TOK_DIV_ASSIGN:
    case TOK_MOD_ASSIGN:
      return false;
    case TOK_INCREMENT:
    case TOK_DECREMENT:
      // On a new line they start the next statement ("a.b" newline "++c"),
      // so the member is read here like any other value.
      if (_lex._prevtoken != '\n') return false;
      break;
    default:
      break;
  }
  return !ES().memberOnly || _token == '.' || _token == '[';
}

void SQCompiler::PrefixedExpr()
{
  NestGuard guard(*this);
  // pos is the register of a local, free variable or constant, and negative for everything else.
  // Once "." or "[" has been applied it becomes -1, as the value no longer stands in a named
  // register.
  SQInteger pos = Factor();
  for (;;)
  {
    switch (_token)
    {
      case '.':
        pos = -1;
        Lex();
        if (_token == TOK_PARENT)
        {
          Lex();
          // Besides assignment, this also refuses a call directly on the parent and a parent as
          // the last part of a delete or class name, since NeedGet answers false for those as
          // well.
          if (!NeedGet()) Error("parent cannot be set");
          SQInteger src = _fs->PopTarget();
          _fs->AddInstruction(GET_PARENT, _fs->PushTarget(), src);
        }
        else
        {
          SQInteger key = _fs->GetConstant(Expect(TOK_IDENTIFIER));
          _fs->AddInstruction(LOAD, _fs->PushTarget(), key);
          if (NeedGet()) EmitPairOp(GET);
        }
        ES().access = kAccessMember;
        ES().readOnly = false;
        break;
      case '[':
        if (_lex._prevtoken == '\n') Error("cannot brake deref/or comma needed after [exp]=exp slot declaration");
        Lex();
        Expression();
        Expect(']');
        pos = -1;
        if (NeedGet()) EmitPairOp(GET);
        ES().access = kAccessMember;
        ES().readOnly = false;
        break;
      case TOK_INCREMENT:
      case TOK_DECREMENT:
        // On a new line, or after something that is not a variable or member, the token is left
        // alone and the expression ends here.
        if (ES().access != kAccessNone && _lex._prevtoken != '\n')
        {
          SQInteger step = _token == TOK_DECREMENT ? -1 : 1;
          Lex();
          // A negative pos means a member whose object and key are still unread on the target
          // stack, so the instruction takes both.
          if (pos < 0)
            EmitPairOp(POSTINC_MEMBER, step);
          else
          {
            SQInteger src = _fs->PopTarget();
            _fs->AddInstruction(POSTINC_LOCAL, _fs->PushTarget(), src, 0, step);
          }
          // The old value is a fresh value: it can be neither assigned,
          // deleted nor incremented as the member it came from.
          ES().access = kAccessNone;
        }
        return;
      case '(':
        CallArguments(ES().access, pos);
        break;
      default:
        return;
    }
  }
}

void SQCompiler::CallArguments(SQInteger access, SQInteger pos)
{
  // A called function needs its "this" in the register after the closure. For a member call
  // GET_CALLEE fills both registers from object and key. For a call on a variable or a computed
  // value, the current "this" from register 0 is passed on.
  if (access != kAccessNone && pos < 0)
  {
    SQInteger key = _fs->PopTarget();
    SQInteger table = _fs->PopTarget();
    SQInteger closure = _fs->PushTarget();
    SQInteger ttarget = _fs->PushTarget();
    _fs->AddInstruction(GET_CALLEE, closure, key, table, ttarget);
  }
  else
    _fs->AddInstruction(MOVE, _fs->PushTarget(), 0);
  ES().access = kAccessNone;
  Lex();
  SQInteger nargs = 1; // this
  while (_token != ')')
  {
    Expression(true);
    // Arguments must lie in consecutive registers behind "this". An argument that is a plain local
    // sits in that local's register, so it is copied into the next free one.
    MoveIfCurrentTargetIsLocal();
    nargs++;
    if (_token == ',')
    {
      Lex();
      if (_token == ')') Error("expression expected, found ')'");
    }
  }
  Lex();
  // The argument targets are dropped, then "this", whose register is the base of the call, then
  // the closure. For f(1, 2) nargs is 3, as "this" is counted.
  for (SQInteger i = 0; i < nargs - 1; i++) _fs->PopTarget();
  SQInteger stackbase = _fs->PopTarget();
  SQInteger closure = _fs->PopTarget();
  _fs->AddInstruction(CALL, _fs->PushTarget(), closure, stackbase, nargs);
}

void SQCompiler::MoveIfCurrentTargetIsLocal()
{
  SQInteger trg = _fs->TopTarget();
  if (_fs->IsLocal(SQUnsignedInteger(trg)))
  {
    trg = _fs->PopTarget();
    _fs->AddInstruction(MOVE, _fs->PushTarget(), trg);
  }
}

void SQCompiler::EmitLoadConstInt(SQInteger value, SQInteger target)
{
  if (target < 0) target = _fs->PushTarget();
  // The immediate form covers 0 to 0x7FFFFFFF. Anything outside, such as -1 from a named constant
  // or 0x80000000, is put into the literals. A negative target asks for a new register.
  if (value >= 0 && value <= 0x7FFFFFFF)
    _fs->AddInstruction(LOAD_INT, target, value);
  else
    _fs->AddInstruction(LOAD, target, _fs->GetNumericConstant(value));
}

void SQCompiler::EmitLoadConstFloat(SQFloat value, SQInteger target)
{
  if (target < 0) target = _fs->PushTarget();
  // The float is carried inside the instruction as its bit pattern, so no literal is needed and
  // the value is kept exactly.
  uint32_t bits;
  memcpy(&bits, &value, sizeof(bits));
  _fs->AddInstruction(LOAD_FLOAT, target, SQInteger(bits));
}

void SQCompiler::EmitLoadConstInt64(SQInt64 value, SQInteger target)
{
  if (target < 0) target = _fs->PushTarget();
  // Split into two 32-bit halves for the two wide operands: 0x100000002 becomes 1 and 2. The shift
  // is done unsigned so that a negative value does not drag its sign into the upper half.
  SQUnsignedInteger u = SQUnsignedInteger(value);
  _fs->AddInstruction(LOAD_INT64, target, SQInteger(u >> 32), 0, 0, u & 0xFFFFFFFFu);
}

// Parses one primary. It returns a register for a named variable or constant, kAccessMember for a
// member and -1 for a fresh value; PrefixedExpr uses this to choose between the local and the
// member form of an instruction.
SQInteger SQCompiler::Factor()
{
  ES().access = kAccessNone;
  switch (_token)
  {
    case TOK_STRING_LITERAL:
    {
      SQObjectPtr s = _fs->CreateString(_lex._svalue, SQInteger(_lex._longstr.size()) - 1);
      _fs->AddInstruction(LOAD, _fs->PushTarget(), _fs->GetConstant(s));
      Lex();
      break;
    }
    case TOK_INTEGER:
      EmitLoadConstInt(_lex._nvalue, -1);
      Lex();
      break;
    case TOK_FLOAT:
      EmitLoadConstFloat(_lex._fvalue, -1);
      Lex();
      break;
    case TOK_INT64:
      EmitLoadConstInt64(SQInt64(_lex._n64value), -1);
      Lex();
      break;
    case TOK_NULL:
      _fs->AddInstruction(LOAD_NULLS, _fs->PushTarget(), 1);
      Lex();
      break;
    case TOK_TRUE:
    case TOK_FALSE:
      _fs->AddInstruction(LOAD_BOOL, _fs->PushTarget(), _token == TOK_TRUE ? 1 : 0);
      Lex();
      break;
    case TOK_IDENTIFIER:
    case TOK_CONSTRUCTOR:
    case TOK_THIS:
      return FactorName();
    case '(':
      Lex();
      // The inner expression has its own state, and the outer access stays kAccessNone, so "(a) =
      // 1" is refused as an assignment.
      CommaExpr();
      Expect(')');
      break;
    case '-':
      UnaryOP(NEGATE);
      break;
    case '!':
      UnaryOP(NOT);
      break;
    case '~':
      UnaryOP(BIT_NOT);
      break;
    case TOK_TYPEOF:
      UnaryOP(TYPEOF);
      break;
    case TOK_CLONE:
      UnaryOP(CLONE);
      break;
    case TOK_RESUME:
      UnaryOP(RESUME);
      break;
    case TOK_ROOT_SCOPE:
      _fs->AddInstruction(LOAD_ROOT, _fs->PushTarget());
      ES().access = kAccessMember;
      // What follows "::" is read as a member of the root table.
      _token = '.';
      return ES().access;
    case TOK_VARGC:
      Lex();
      _fs->AddInstruction(VARARG_COUNT, _fs->PushTarget());
      break;
    case TOK_VARGV:
    {
      Lex();
      // The extra arguments can be reached only by index; the bare word without "[" is an error.
      Expect('[');
      Expression();
      Expect(']');
      SQInteger src = _fs->PopTarget();
      _fs->AddInstruction(VARARG_GET, _fs->PushTarget(), src);
      break;
    }
    case TOK_PARENT:
      Lex();
      _fs->AddInstruction(GET_PARENT, _fs->PushTarget(), 0);
      break;
    case TOK_DELEGATE:
    {
      Lex();
      CommaExpr();
      Expect(':');
      CommaExpr();
      // The delegate is written first and the table second, so they come off the target stack in
      // the opposite order.
      SQInteger table = _fs->PopTarget();
      SQInteger delegate = _fs->PopTarget();
      _fs->AddInstruction(SET_DELEGATE, _fs->PushTarget(), table, delegate);
      break;
    }
    case TOK_DELETE:
      DeleteExpr();
      break;
    case TOK_INCREMENT:
    case TOK_DECREMENT:
      PrefixIncDec(_token);
      break;
    case '[':
      ArrayLiteral();
      break;
    case '{':
      // Must be the last instruction before ParseTableOrClass, which takes the current position as
      // the one whose size it fills in.
      _fs->AddInstruction(NEW_TABLE, _fs->PushTarget());
      Lex();
      ParseTableOrClass(',', '}');
      break;
    case TOK_CLASS:
      Lex();
      ClassExp();
      break;
    case TOK_FUNCTION:
      Lex();
      Expect('(');
      CreateFunction(SQObjectPtr());
      _fs->AddInstruction(MAKE_CLOSURE, _fs->PushTarget(), SQInteger(_fs->functions.size()) - 1);
      break;
    default:
      Error("expression expected");
  }
  return -1;
}

SQInteger SQCompiler::FactorName()
{
  ES().readOnly = false;
  SQObjectPtr id;
  switch (_token)
  {
    case TOK_IDENTIFIER:
      id = _fs->CreateString(_lex._svalue);
      break;
    case TOK_THIS:
      id = _fs->CreateString("this");
      break;
    default:
      id = _fs->CreateString("constructor");
      break;
  }
  Lex();
  // Names are looked up as locals, then as free variables, then as constants. What remains is
  // taken as a member of "this" and left to run time, so a misspelt name is no compile error. A
  // constant therefore hides a member of the same name, and a local hides both.
  SQInteger pos = _fs->GetLocalVariable(id);
  if (pos != -1)
  {
    // No instruction is needed: the local's own register is the target. Code that writes to a
    // target therefore has to check whether it belongs to a local.
    _fs->PushTarget(pos);
    ES().access = pos;
    return pos;
  }
  pos = _fs->GetOuterVariable(id);
  if (pos != -1)
  {
    // The captured value is loaded into a temporary. Writing there would not change the captured
    // value, so readOnly makes "=" report an error.
    SQInteger t = _fs->PushTarget();
    _fs->AddInstruction(LOAD_OUTER, t, pos);
    ES().access = t;
    ES().readOnly = true;
    return t;
  }
  SQObjectPtr constant;
  if (_fs->IsConstant(id, constant))
  {
    // An enum is a constant that holds a table. It cannot be used by itself: a member name must
    // follow, and it is replaced by its value here, so an unknown member is a compile error.
    if (sq_type(constant) == OT_TABLE)
    {
      Expect('.');
      SQObjectPtr member = Expect(TOK_IDENTIFIER);
      SQObjectPtr value;
      if (!_table(constant)->Get(member, value)) Error("invalid constant [%s.%s]", _stringval(id), _stringval(member));
      constant = value;
    }
    SQInteger t = _fs->PushTarget();
    ES().access = t;
    switch (sq_type(constant))
    {
      case OT_INTEGER:
        EmitLoadConstInt(_integer(constant), t);
        break;
      case OT_FLOAT:
        EmitLoadConstFloat(_float(constant), t);
        break;
      case OT_INT64:
        EmitLoadConstInt64(_int64(constant), t);
        break;
      default:
        _fs->AddInstruction(LOAD, t, _fs->GetConstant(constant));
        break;
    }
    ES().readOnly = true;
    return t;
  }
  _fs->PushTarget(0);
  _fs->AddInstruction(LOAD, _fs->PushTarget(), _fs->GetConstant(id));
  if (NeedGet()) EmitPairOp(GET);
  ES().access = kAccessMember;
  return kAccessMember;
}

void SQCompiler::UnaryOP(SQOpcode op)
{
  Lex();
  // The operand includes its member accesses and calls, so "-a.b" negates a.b, while "-a * b" is
  // (-a) * b.
  PrefixedExpr();
  SQInteger src = _fs->PopTarget();
  _fs->AddInstruction(op, _fs->PushTarget(), src);
  ES().access = kAccessNone;
}

void SQCompiler::DeleteExpr()
{
  Lex();
  // Leaves object and key of the last access unread, which is the pair DELETE_SLOT takes. Locals
  // and plain values have no such pair and are refused.
  PushExpState(true);
  PrefixedExpr();
  SQExpState es = PopExpState();
  if (es.access == kAccessNone) Error("can't delete an expression");
  if (es.access != kAccessMember) Error("cannot delete a local");
  EmitPairOp(DELETE_SLOT);
}

void SQCompiler::PrefixIncDec(SQInteger tok)
{
  SQInteger step = tok == TOK_DECREMENT ? -1 : 1;
  Lex();
  PushExpState(true);
  PrefixedExpr();
  SQExpState es = PopExpState();
  if (es.access == kAccessMember)
    EmitPairOp(INC_MEMBER, step);
  else
  {
    SQInteger src = _fs->PopTarget();
    _fs->AddInstruction(INC_LOCAL, _fs->PushTarget(), src, 0, step);
  }
}

void SQCompiler::ArrayLiteral()
{
  _fs->AddInstruction(NEW_ARRAY, _fs->PushTarget());
  // The number of elements is known only at the end, so the position is kept and the count is
  // written into NEW_ARRAY afterwards; [1, 2, 3] gives 3.
  SQInteger apos = _fs->GetCurrentPos();
  SQInteger count = 0;
  Lex();
  while (_token != ']')
  {
    Expression();
    // The comma is optional, so elements may also be separated by space or line breaks, and a
    // trailing comma is accepted.
    if (_token == ',') Lex();
    SQInteger val = _fs->PopTarget();
    SQInteger array = _fs->TopTarget();
    _fs->AddInstruction(ARRAY_APPEND, array, val);
    count++;
  }
  _fs->SetIntructionParam(apos, 1, count);
  Lex();
}

// Parses the members of a table, an attribute list or a class; the separator tells them apart, and
// attributes and static are looked for only with ";". The caller has emitted the table or class
// and moved past the opening token. That object stays on top of the target stack between members.
void SQCompiler::ParseTableOrClass(SQInteger separator, SQInteger terminator)
{
  SQInteger tpos = _fs->GetCurrentPos();
  SQInteger nkeys = 0;
  while (_token != terminator)
  {
    bool hasattrs = false;
    bool isstatic = false;
    if (separator == ';')
    {
      if (_token == TOK_ATTR_BEGIN)
      {
        _fs->AddInstruction(NEW_TABLE, _fs->PushTarget());
        Lex();
        ParseTableOrClass(',', TOK_ATTR_END);
        hasattrs = true;
      }
      if (_token == TOK_STATIC)
      {
        isstatic = true;
        Lex();
      }
    }
    switch (_token)
    {
      case TOK_FUNCTION:
      case TOK_CONSTRUCTOR:
      {
        SQInteger tk = _token;
        Lex();
        SQObjectPtr id = tk == TOK_FUNCTION ? Expect(TOK_IDENTIFIER) : _fs->CreateString("constructor");
        Expect('(');
        // The key is loaded before the function is compiled, so that key and closure lie on the
        // target stack in the order in which they are popped below.
        _fs->AddInstruction(LOAD, _fs->PushTarget(), _fs->GetConstant(id));
        CreateFunction(id);
        _fs->AddInstruction(MAKE_CLOSURE, _fs->PushTarget(), SQInteger(_fs->functions.size()) - 1, 0);
        break;
      }
      case '[':
        Lex();
        CommaExpr();
        Expect(']');
        Expect('=');
        Expression();
        break;
      default:
      {
        SQInteger key = _fs->GetConstant(Expect(TOK_IDENTIFIER));
        _fs->AddInstruction(LOAD, _fs->PushTarget(), key);
        Expect('=');
        Expression();
        break;
      }
    }
    if (_token == separator) Lex();
    nkeys++;
    SQInteger val = _fs->PopTarget();
    SQInteger key = _fs->PopTarget();
    // Per member the targets are attributes if present, key and value. All must be gone before
    // TopTarget can name the table again.
    if (hasattrs) _fs->PopTarget(); // directly below the key
    SQInteger flags = (hasattrs ? SQ_NEWMEMBER_ATTRS : 0) | (isstatic ? SQ_NEWMEMBER_STATIC : 0);
    SQInteger table = _fs->TopTarget();
    _fs->AddInstruction(NEW_MEMBER, flags, table, key, val);
  }
  // Only for tables: the same operand of NEW_CLASS holds the base class and must not be
  // overwritten.
  if (separator == ',') _fs->SetIntructionParam(tpos, 1, nkeys);
  Lex();
}

void SQCompiler::ClassExp()
{
  SQInteger base = -1;
  SQInteger attrs = -1;
  if (_token == TOK_EXTENDS)
  {
    Lex();
    Expression();
    // TopTarget, not PopTarget: the base must keep its register while the attributes are built.
    // Both are released just before NEW_CLASS, attributes first, and the class may then take over
    // one of their registers.
    base = _fs->TopTarget();
  }
  if (_token == TOK_ATTR_BEGIN)
  {
    Lex();
    _fs->AddInstruction(NEW_TABLE, _fs->PushTarget());
    ParseTableOrClass(',', TOK_ATTR_END);
    attrs = _fs->TopTarget();
  }
  Expect('{');
  if (attrs != -1) _fs->PopTarget();
  if (base != -1) _fs->PopTarget();
  _fs->AddInstruction(NEW_CLASS, _fs->PushTarget(), base, attrs != -1 ? attrs : SQ_NO_REG);
  ParseTableOrClass(';', '}');
}

// ---- 6. Functions, enums and constants

void SQCompiler::CreateFunction(const SQObjectPtr &name)
{
  // The new state is a child of the enclosing one and is released by PopChildState at the end. If
  // an error is thrown first, it goes away with its parent.
  SQFuncState *funcstate = _fs->PushChildState(_ss(_vm));
  funcstate->name = name;
  funcstate->AddParameter(_fs->CreateString("this"));
  funcstate->sourceName = _sourcename;
  SQInteger defparams = 0;
  while (_token != ')')
  {
    if (_token == TOK_ELLIPSIS)
    {
      if (defparams > 0) Error("function with default parameters cannot have variable number of parameters");
      funcstate->varParams = true;
      Lex();
      if (_token != ')') Error("expected ')'");
      break;
    }
    SQObjectPtr paramname = Expect(TOK_IDENTIFIER);
    funcstate->AddParameter(paramname);
    if (_token == '=')
    {
      Lex();
      // Default values are evaluated by the enclosing function, when the closure is made, and not
      // at each call: _fs is still the enclosing state here. The child records only the register
      // of each value.
      Expression();
      funcstate->AddDefaultParam(_fs->TopTarget());
      defparams++;
    }
    else if (defparams > 0)
      Error("expected '='");
    if (_token == ',')
      Lex();
    else if (_token != ')')
      Error("expected ')' or ','");
  }
  Expect(')');
  // The targets are released, but the values are still in their registers, because no instruction
  // comes between here and the MAKE_CLOSURE the caller emits next.
  for (SQInteger n = 0; n < defparams; n++) _fs->PopTarget();
  // An optional list of free variables, as in "function (a) : (b, c)". Only names listed here are
  // registered as outer values by this method.
  if (_token == ':')
  {
    Lex();
    Expect('(');
    while (_token != ')')
    {
      SQObjectPtr outername = Expect(TOK_IDENTIFIER);
      funcstate->AddOuterValue(outername);
      if (_token == ',')
        Lex();
      else if (_token != ')')
        Error("expected ')' or ','");
    }
    Lex();
  }
  SQFuncState *enclosing = _fs;
  // From here on everything is emitted into the new function. The parameter list had to be
  // finished first, as its defaults belong outside. _fs must be set back before the prototype is
  // added to the enclosing list.
  _fs = funcstate;
  Statement();
  // If a line break was crossed after the body, the current line is already that of the next
  // token, so the line of the last token is used for the closing entry.
  funcstate->AddLineInfos(_lex._prevtoken == '\n' ? _lex._lasttokenline : _lex._currentline, _lineinfo, true);
  funcstate->AddInstruction(RETURN, SQ_NO_REG);
  funcstate->SetStackSize(0);
  SQObjectPtr proto(funcstate->BuildProto());
  _fs = enclosing;
  _fs->functions.push_back(proto);
  _fs->PopChildState();
}

void SQCompiler::EnumStatement()
{
  Lex();
  SQObjectPtr id = Expect(TOK_IDENTIFIER);
  Expect('{');
  SQObjectPtr table = _fs->CreateTable();
  SQInteger nval = 0;
  while (_token != '}')
  {
    SQObjectPtr key = Expect(TOK_IDENTIFIER);
    SQObjectPtr val;
    if (_token == '=')
    {
      Lex();
      val = ExpectScalar();
    }
    else
      val = SQObjectPtr(nval++);
    _table(table)->NewSlot(key, val);
    if (_token == ',') Lex();
  }
  // Registered after the last member, so an error inside the braces leaves no partial enum behind.
  // As with const, the table belongs to the shared state and no instruction is emitted.
  _table(_ss(_vm)->_consts)->NewSlot(id, table);
  Lex();
}
} // namespace

// ---- 7. Entry points

bool Compile(SQVM *v, SQLEXREADFUNC rg, SQUserPointer up, const SQChar *sourcename, SQObjectPtr &out, bool raiseerror,
             bool lineinfo)
{
  // Called before the first token is read, so the hook also hears of scripts that then fail to
  // compile.
  if (v->nativeDebugHook) v->nativeDebugHook(v, 'f', sourcename, 0, nullptr);
  SQCompiler compiler(v, rg, up, sourcename, raiseerror, lineinfo);
  return compiler.Compile(out);
}

SQRESULT sq_compile(HSQUIRRELVM v, SQLEXREADFUNC read, SQUserPointer p, const SQChar *sourcename, SQBool raiseerror)
{
  SQObjectPtr o;
  // On failure nothing is pushed and the message is in the machine's last error. On success the
  // stack grows by one closure.
  if (!Compile(v, read, p, sourcename, o, raiseerror != 0, _ss(v)->_debuginfo)) return SQ_ERROR;
  v->Push(SQObjectPtr(SQClosure::Create(_ss(v), _funcproto(o))));
  return SQ_OK;
}

SQRESULT sq_compilebuffer(HSQUIRRELVM v, const SQChar *s, SQInteger size, const SQChar *sourcename, SQBool raiseerror)
{
  // The buffer state can live on this stack frame because the whole text is read before sq_compile
  // returns. The text itself is not copied here and must stay valid for that long.
  SQBufState buf;
  buf.buf = s;
  buf.size = size;
  buf.ptr = 0;
  return sq_compile(v, buf_lexfeed, &buf, sourcename, raiseerror);
}

void sq_setcompilererrorhandler(HSQUIRRELVM v, SQCOMPILERERROR f)
{
  // Held in the shared state, so it applies to all machines that share it. Null turns reporting
  // off, as Compile tests for it.
  _ss(v)->_compilererrorhandler = f;
}

void sq_enabledebuginfo(HSQUIRRELVM v, SQBool enable)
{
  // Read when a compilation starts, so scripts that are already compiled keep the line information
  // they have.
  _ss(v)->_debuginfo = enable != 0;
}
