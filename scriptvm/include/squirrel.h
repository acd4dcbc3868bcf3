// Public types of the script machine: scalar types, the value record that
// crosses the C interface, the type words and the native function signatures.
#pragma once

#include <stddef.h>
#include <stdint.h>

// SQInteger and SQInt64 are both signed 64-bit, but they are distinct C++ types
// (long and long long on this platform) so that a value can be built from
// either without naming its script type twice.
typedef long SQInteger;
typedef long long SQInt64;
typedef unsigned long SQUnsignedInteger;
typedef uint64_t SQHash;
typedef float SQFloat;
typedef char SQChar;
typedef void *SQUserPointer;
typedef SQUnsignedInteger SQBool;
typedef SQInteger SQRESULT;

static_assert(sizeof(SQInteger) == 8 && sizeof(SQInt64) == 8, "64-bit integers expected");

#define SQTrue (1)
#define SQFalse (0)

#define SQ_OK (0)
#define SQ_ERROR (-1)
#define SQ_FAILED(res) ((res) < 0)
#define SQ_SUCCEEDED(res) ((res) >= 0)

// Flag bits of the type word above the raw type.
#define SQOBJECT_CANBEFALSE 0x01000000u
#define SQOBJECT_DELEGABLE 0x02000000u
#define SQOBJECT_NUMERIC 0x04000000u
#define SQOBJECT_REF_COUNTED 0x08000000u

#define _RT_NULL 0x00000001u
#define _RT_INTEGER 0x00000002u
#define _RT_FLOAT 0x00000004u
#define _RT_BOOL 0x00000008u
#define _RT_STRING 0x00000010u
#define _RT_TABLE 0x00000020u
#define _RT_ARRAY 0x00000040u
#define _RT_USERDATA 0x00000080u
#define _RT_CLOSURE 0x00000100u
#define _RT_NATIVECLOSURE 0x00000200u
#define _RT_GENERATOR 0x00000400u
#define _RT_USERPOINTER 0x00000800u
#define _RT_THREAD 0x00001000u
#define _RT_FUNCPROTO 0x00002000u
#define _RT_CLASS 0x00004000u
#define _RT_INSTANCE 0x00008000u
#define _RT_WEAKREF 0x00010000u
#define _RT_INT64 0x00020000u
#define _RT_MASK 0x00FFFFFFu

enum tagSQObjectType : uint32_t
{
  OT_NULL = _RT_NULL | SQOBJECT_CANBEFALSE,
  OT_INTEGER = _RT_INTEGER | SQOBJECT_NUMERIC | SQOBJECT_CANBEFALSE,
  OT_FLOAT = _RT_FLOAT | SQOBJECT_NUMERIC | SQOBJECT_CANBEFALSE,
  OT_BOOL = _RT_BOOL | SQOBJECT_CANBEFALSE,
  OT_STRING = _RT_STRING | SQOBJECT_REF_COUNTED,
  OT_TABLE = _RT_TABLE | SQOBJECT_REF_COUNTED | SQOBJECT_DELEGABLE,
  OT_ARRAY = _RT_ARRAY | SQOBJECT_REF_COUNTED,
  OT_USERDATA = _RT_USERDATA | SQOBJECT_REF_COUNTED | SQOBJECT_DELEGABLE,
  OT_CLOSURE = _RT_CLOSURE | SQOBJECT_REF_COUNTED,
  OT_NATIVECLOSURE = _RT_NATIVECLOSURE | SQOBJECT_REF_COUNTED,
  OT_GENERATOR = _RT_GENERATOR | SQOBJECT_REF_COUNTED,
  OT_USERPOINTER = _RT_USERPOINTER,
  OT_THREAD = _RT_THREAD | SQOBJECT_REF_COUNTED,
  OT_FUNCPROTO = _RT_FUNCPROTO | SQOBJECT_REF_COUNTED,
  OT_CLASS = _RT_CLASS | SQOBJECT_REF_COUNTED,
  OT_INSTANCE = _RT_INSTANCE | SQOBJECT_REF_COUNTED | SQOBJECT_DELEGABLE,
  OT_WEAKREF = _RT_WEAKREF | SQOBJECT_REF_COUNTED,
  OT_INT64 = _RT_INT64 | SQOBJECT_NUMERIC | SQOBJECT_CANBEFALSE,
};
typedef tagSQObjectType SQObjectType;

#define ISREFCOUNTED(t) (((t)&SQOBJECT_REF_COUNTED) != 0)

struct SQRefCounted;
struct SQString;
struct SQTable;
struct SQArray;
struct SQClosure;
struct SQNativeClosure;
struct SQGenerator;
struct SQUserData;
struct SQFunctionProto;
struct SQClass;
struct SQInstance;
struct SQWeakRef;
struct SQSharedState;
class SQVM;

// The 8-byte payload. Every constructor writes `raw` first, so a float leaves
// the high half zero and identity can compare `raw` alone.
union tagSQObjectValue
{
  uint64_t raw;
  SQInteger nInteger;
  SQInt64 nInt64;
  SQFloat fFloat;
  SQUserPointer pUserPointer;
  SQRefCounted *pRefCounted;
  SQString *pString;
  SQTable *pTable;
  SQArray *pArray;
  SQClosure *pClosure;
  SQNativeClosure *pNativeClosure;
  SQGenerator *pGenerator;
  SQUserData *pUserData;
  SQVM *pThread;
  SQFunctionProto *pFunctionProto;
  SQClass *pClass;
  SQInstance *pInstance;
  SQWeakRef *pWeakRef;
};
typedef tagSQObjectValue SQObjectValue;

// A plain value record: it owns nothing.
struct tagSQObject
{
  SQObjectType _type;
  SQObjectValue _unVal;
};
typedef tagSQObject HSQOBJECT;

typedef SQVM *HSQUIRRELVM;
typedef SQInteger (*SQFUNCTION)(HSQUIRRELVM);
typedef SQInteger (*SQRELEASEHOOK)(SQUserPointer, SQInteger size);
typedef void (*SQPRINTFUNCTION)(HSQUIRRELVM, const SQChar *, ...);
typedef void (*SQCOMPILERERROR)(HSQUIRRELVM, const SQChar *desc, const SQChar *source, SQInteger line, SQInteger column);
typedef void (*SQDEBUGHOOK)(HSQUIRRELVM, SQInteger event, const SQChar *source, SQInteger line, const SQChar *name);

// The compiler's character source: returns the next character (bytes may come
// sign-extended), 0 at the end of the source, and SQ_LEXFEED_NUL for a zero
// byte that is part of the text (which the compiler refuses as a control
// character instead of taking it for the end).
typedef SQInteger (*SQLEXREADFUNC)(SQUserPointer);
#define SQ_LEXFEED_NUL 256

// One record of a native registration list; a list ends with a null name.
struct tagSQRegFunction
{
  const SQChar *name;
  SQFUNCTION f;
  SQInteger nparamscheck;
  const SQChar *typemask;
};
typedef tagSQRegFunction SQRegFunction;

// Opens a shared state with its root machine of `initialstacksize` slots.
HSQUIRRELVM sq_open(SQInteger initialstacksize);
// Finalizes the root machine and destroys the shared state of `v`.
void sq_close(HSQUIRRELVM v);

// Compile a script into the closure of its main function and push it; on a
// compile error push nothing, leave the message as the last error and, with
// `raiseerror`, report it to the compiler error handler. SQ_OK or SQ_ERROR.
SQRESULT sq_compile(HSQUIRRELVM v, SQLEXREADFUNC read, SQUserPointer p, const SQChar *sourcename, SQBool raiseerror);
SQRESULT sq_compilebuffer(HSQUIRRELVM v, const SQChar *s, SQInteger size, const SQChar *sourcename, SQBool raiseerror);
void sq_setcompilererrorhandler(HSQUIRRELVM v, SQCOMPILERERROR f);
// Line instructions and the debug hook's line events for later compilations.
void sq_enabledebuginfo(HSQUIRRELVM v, SQBool enable);

// ---- The machine's C interface (the part the interpreter and its tests use).

// A native function returns this to suspend the machine (see sq_suspendvm).
#define SQ_SUSPEND_FLAG -666

// One level of the call stack, as sq_stackinfos describes it.
struct SQStackInfos
{
  const SQChar *funcname;
  const SQChar *source;
  SQInteger line;
};

// 0 idle, 1 running, 2 suspended.
#define SQ_VMSTATE_IDLE 0
#define SQ_VMSTATE_RUNNING 1
#define SQ_VMSTATE_SUSPENDED 2
SQInteger sq_getvmstate(HSQUIRRELVM v);

void sq_setprintfunc(HSQUIRRELVM v, SQPRINTFUNCTION printfunc);
SQPRINTFUNCTION sq_getprintfunc(HSQUIRRELVM v);

// Stack. A non-negative idx counts from the frame base (1 is the first slot),
// a negative one from the top (-1 is the last value pushed).
SQInteger sq_gettop(HSQUIRRELVM v);
void sq_settop(HSQUIRRELVM v, SQInteger newtop);
void sq_pop(HSQUIRRELVM v, SQInteger nelemstopop);
void sq_poptop(HSQUIRRELVM v);
void sq_push(HSQUIRRELVM v, SQInteger idx);
void sq_reservestack(HSQUIRRELVM v, SQInteger nsize);
void sq_pushnull(HSQUIRRELVM v);
void sq_pushstring(HSQUIRRELVM v, const SQChar *s, SQInteger len);
void sq_pushinteger(HSQUIRRELVM v, SQInteger n);
void sq_pushint64(HSQUIRRELVM v, SQInt64 n);
void sq_pushbool(HSQUIRRELVM v, SQBool b);
void sq_pushfloat(HSQUIRRELVM v, SQFloat f);
void sq_pushroottable(HSQUIRRELVM v);
// Pushes the string form of the value at idx (a _tostring metamethod applies).
void sq_tostring(HSQUIRRELVM v, SQInteger idx);
SQObjectType sq_gettype(HSQUIRRELVM v, SQInteger idx);
SQRESULT sq_getinteger(HSQUIRRELVM v, SQInteger idx, SQInteger *i);
SQRESULT sq_getfloat(HSQUIRRELVM v, SQInteger idx, SQFloat *f);
SQRESULT sq_getstring(HSQUIRRELVM v, SQInteger idx, const SQChar **c);
// A handle on the value at idx (it holds no reference).
SQRESULT sq_getstackobj(HSQUIRRELVM v, SQInteger idx, HSQOBJECT *po);

// Slots: key at -1 (and value above it for sq_newslot).
SQRESULT sq_newslot(HSQUIRRELVM v, SQInteger idx, SQBool bstatic);
SQRESULT sq_get(HSQUIRRELVM v, SQInteger idx);

// Closures and calls.
void sq_newclosure(HSQUIRRELVM v, SQFUNCTION func, SQUnsignedInteger nfreevars);
SQRESULT sq_setparamscheck(HSQUIRRELVM v, SQInteger nparamscheck, const SQChar *typemask);
SQRESULT sq_setnativeclosurename(HSQUIRRELVM v, SQInteger idx, const SQChar *name);
// Calls the closure below its `params` arguments (the first is `this`).
SQRESULT sq_call(HSQUIRRELVM v, SQInteger params, SQBool retval, SQBool raiseerror);
SQRESULT sq_suspendvm(HSQUIRRELVM v);
SQRESULT sq_wakeupvm(HSQUIRRELVM v, SQBool resumedret, SQBool retval, SQBool raiseerror);

// Errors and hooks.
SQRESULT sq_throwerror(HSQUIRRELVM v, const SQChar *err);
void sq_getlasterror(HSQUIRRELVM v);
void sq_reseterror(HSQUIRRELVM v);
void sq_seterrorhandler(HSQUIRRELVM v);
void sq_setdebughook(HSQUIRRELVM v);
void sq_setnativedebughook(HSQUIRRELVM v, SQDEBUGHOOK hook);
void sq_notifyallexceptions(HSQUIRRELVM v, SQBool enable);
SQRESULT sq_stackinfos(HSQUIRRELVM v, SQInteger level, SQStackInfos *si);
// Pushes local n of call level `level` and returns its name, or returns null.
const SQChar *sq_getlocal(HSQUIRRELVM v, SQUnsignedInteger level, SQUnsignedInteger idx);

// ---- Host observation points (process-wide).

// Told about stores into containers: a slot created or an element appended,
// and an existing slot or element assigned.
struct IZarvoSqCB
{
  virtual void onNewSlot(uint32_t line, const HSQOBJECT *container, const HSQOBJECT *key, const HSQOBJECT *value,
                         bool isStatic) = 0;
  virtual void onSet(uint32_t line, const HSQOBJECT *container, const HSQOBJECT *key, const HSQOBJECT *value) = 0;

protected:
  ~IZarvoSqCB() = default;
};

// Function enter/leave listener of one machine (SQVM::setEventHandler).
struct SQVMEventHandler
{
  virtual void onEnter(void *func, bool isNative) = 0;
  virtual void onLeave() = 0;

protected:
  ~SQVMEventHandler() = default;
};

void zar_sq_set_hooks(IZarvoSqCB *cb);
// Scripts running longer than `ms` without a kick are logged with their call
// stack (they go on running); 0 or less disables the watchdog.
void zar_sq_set_timeout_ms(int ms);
// Restarts the time-out clock of every running script call.
void zar_sq_timeout_kick();
