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

// The stream functions of compiled scripts: each transfers `size` bytes and
// returns how many it moved; any other count is a failure.
typedef SQInteger (*SQWRITEFUNC)(SQUserPointer, SQUserPointer buf, SQInteger size);
typedef SQInteger (*SQREADFUNC)(SQUserPointer, SQUserPointer buf, SQInteger size);

// A native function returns this to suspend the machine (see sq_suspendvm).
#define SQ_SUSPEND_FLAG -666

// One level of the call stack, as sq_stackinfos describes it.
struct SQStackInfos
{
  const SQChar *funcname;
  const SQChar *source;
  SQInteger line;
};

extern "C"
{

  // ---- Machines, threads and the shared state's services.
  //
  // Every sq_ function returns SQ_OK (0) or SQ_ERROR (-1) where it has a result
  // code; a failure leaves its message as the machine's last error. None throws
  // or logs.

  // Opens a shared state with its root machine of `initialstacksize` slots.
  HSQUIRRELVM sq_open(SQInteger initialstacksize);
  // A thread on friendvm's shared state, pushed onto friendvm's stack (that
  // value is its only owner).
  HSQUIRRELVM sq_newthread(HSQUIRRELVM friendvm, SQInteger initialstacksize);
  // Finalizes the root machine and destroys the shared state of `v`.
  void sq_close(HSQUIRRELVM v);
// 0 idle, 1 running, 2 suspended.
#define SQ_VMSTATE_IDLE 0
#define SQ_VMSTATE_RUNNING 1
#define SQ_VMSTATE_SUSPENDED 2
  SQInteger sq_getvmstate(HSQUIRRELVM v);
  void sq_setforeignptr(HSQUIRRELVM v, SQUserPointer p);
  SQUserPointer sq_getforeignptr(HSQUIRRELVM v);
  void sq_setprintfunc(HSQUIRRELVM v, SQPRINTFUNCTION printfunc);
  SQPRINTFUNCTION sq_getprintfunc(HSQUIRRELVM v);
  void *sq_malloc(SQUnsignedInteger size);
  void *sq_realloc(void *p, SQUnsignedInteger oldsize, SQUnsignedInteger newsize);
  void sq_free(void *p, SQUnsignedInteger size);
  // The shared state's one scratch buffer, at least `minsize` characters; its
  // contents last until the next call of the interface.
  SQChar *sq_getscratchpad(HSQUIRRELVM v, SQInteger minsize);
  SQChar *sq_getscratchpad_realloc(HSQUIRRELVM v, SQInteger size);
  // Runs the cycle collector; the number of unreachable objects it finalized.
  SQInteger sq_collectgarbage(HSQUIRRELVM v);

  // ---- Compiling.

  // Compile a script into the closure of its main function and push it; on a
  // compile error push nothing, leave the message as the last error and, with
  // `raiseerror`, report it to the compiler error handler. SQ_OK or SQ_ERROR.
  SQRESULT sq_compile(HSQUIRRELVM v, SQLEXREADFUNC read, SQUserPointer p, const SQChar *sourcename, SQBool raiseerror);
  SQRESULT sq_compilebuffer(HSQUIRRELVM v, const SQChar *s, SQInteger size, const SQChar *sourcename, SQBool raiseerror);
  void sq_setcompilererrorhandler(HSQUIRRELVM v, SQCOMPILERERROR f);
  // Line instructions and the debug hook's line events for later compilations.
  void sq_enabledebuginfo(HSQUIRRELVM v, SQBool enable);

  // ---- The stack. A positive idx counts from the frame base (1 is the first
  // slot, `this` in a native function), a negative one from the top (-1 is the
  // last value pushed). Indices and pushes are not checked: stay within the
  // frame and reserve room first (sq_reservestack).

  SQInteger sq_gettop(HSQUIRRELVM v);
  void sq_settop(HSQUIRRELVM v, SQInteger newtop);
  void sq_pop(HSQUIRRELVM v, SQInteger nelemstopop);
  void sq_poptop(HSQUIRRELVM v);
  void sq_push(HSQUIRRELVM v, SQInteger idx);
  void sq_remove(HSQUIRRELVM v, SQInteger idx);
  void sq_reservestack(HSQUIRRELVM v, SQInteger nsize);
  // Compares -1 with -2: negative, 0 or positive as the top value is less than,
  // equal to or greater than the one below it.
  SQInteger sq_cmp(HSQUIRRELVM v);
  // Whether the two values are equal by the machine's == (numbers across
  // their kinds, everything else by identity).
  SQBool sq_equal(HSQUIRRELVM v, SQInteger idx1, SQInteger idx2);
  // Copies the value at idx of `src` onto the stack of `dest`.
  void sq_move(HSQUIRRELVM dest, HSQUIRRELVM src, SQInteger idx);
  // Nulls the slots above the top, dropping what stale slots still held.
  void sq_wipe_unused_stack(HSQUIRRELVM v);

  // ---- Values.

  void sq_pushnull(HSQUIRRELVM v);
  // `len` characters of `s` (-1: up to its 0); a null `s` pushes null.
  void sq_pushstring(HSQUIRRELVM v, const SQChar *s, SQInteger len);
  void sq_pushinteger(HSQUIRRELVM v, SQInteger n);
  void sq_pushint64(HSQUIRRELVM v, SQInt64 n);
  void sq_pushbool(HSQUIRRELVM v, SQBool b);
  void sq_pushfloat(HSQUIRRELVM v, SQFloat f);
  void sq_pushuserpointer(HSQUIRRELVM v, SQUserPointer p);
  // Pushes the string form of the value at idx (a _tostring metamethod applies).
  void sq_tostring(HSQUIRRELVM v, SQInteger idx);
  SQObjectType sq_gettype(HSQUIRRELVM v, SQInteger idx);
  // Readers write their out argument only on success. The numeric ones accept
  // integer, float and int64 (a float is truncated toward zero, an integer
  // rounded to the nearest float) and fail without a message otherwise.
  SQRESULT sq_getinteger(HSQUIRRELVM v, SQInteger idx, SQInteger *i);
  SQRESULT sq_getint64(HSQUIRRELVM v, SQInteger idx, SQInt64 *i);
  // The low 32 bits; a value outside the 32-bit range also fails a check.
  SQRESULT sq_getint32(HSQUIRRELVM v, SQInteger idx, int32_t *i);
  SQRESULT sq_getfloat(HSQUIRRELVM v, SQInteger idx, SQFloat *f);
  SQRESULT sq_getbool(HSQUIRRELVM v, SQInteger idx, SQBool *b);
  // Any value: 1 when it is true by the machine's truth test.
  void sq_tobool(HSQUIRRELVM v, SQInteger idx, SQBool *b);
  SQRESULT sq_getstring(HSQUIRRELVM v, SQInteger idx, const SQChar **c);
  SQRESULT sq_getthread(HSQUIRRELVM v, SQInteger idx, HSQUIRRELVM *thread);
  SQRESULT sq_getuserpointer(HSQUIRRELVM v, SQInteger idx, SQUserPointer *p);
  // Length of a string, array or user data payload; slots of a table; else -1.
  SQInteger sq_getsize(HSQUIRRELVM v, SQInteger idx);

  // ---- Handles. A handle read from the stack holds no reference; sq_addref
  // keeps its object alive until as many sq_release calls.

  SQRESULT sq_getstackobj(HSQUIRRELVM v, SQInteger idx, HSQOBJECT *po);
  void sq_pushobject(HSQUIRRELVM v, HSQOBJECT obj);
  void sq_resetobject(HSQOBJECT *po);
  void sq_addref(HSQUIRRELVM v, HSQOBJECT *po);
  // 1 when that was the last external reference (or the value is not counted).
  SQInteger sq_release(HSQUIRRELVM v, HSQOBJECT *po);
  const SQChar *sq_objtostring(const HSQOBJECT *o);
  SQInteger sq_objtointeger(const HSQOBJECT *o);
  SQInt64 sq_objtoint64(const HSQOBJECT *o);
  SQFloat sq_objtofloat(const HSQOBJECT *o);
  SQBool sq_objtobool(const HSQOBJECT *o);
  SQRESULT sq_getobjtypetag(const HSQOBJECT *o, SQUserPointer *typetag);
  // The values of the current call's frame in place: [0] is stack index 1.
  // For reading the arguments of a native call before anything is pushed
  // (a push may move the stack).
  const HSQOBJECT *sq_getstackbase(HSQUIRRELVM v);
  // The user pointer of an instance whose class or a base carries `typetag`
  // (any instance for a null tag); null for any other value. Raises nothing.
  SQUserPointer sq_objinstanceup(const HSQOBJECT *o, SQUserPointer typetag);

  // ---- Objects.

  void sq_pushroottable(HSQUIRRELVM v);
  void sq_pushregistrytable(HSQUIRRELVM v);
  void sq_pushconsttable(HSQUIRRELVM v);
  // The top value (a table, or null for the root table) is installed and popped.
  SQRESULT sq_setroottable(HSQUIRRELVM v);
  SQRESULT sq_setconsttable(HSQUIRRELVM v);
  void sq_newtable(HSQUIRRELVM v);
  void sq_newarray(HSQUIRRELVM v, SQInteger size);
  // Pushes a user data of `size` bytes and returns its payload.
  SQUserPointer sq_newuserdata(HSQUIRRELVM v, SQUnsignedInteger size);
  // With `hasbase` the class on top is the base (popped). Pushes the class.
  SQRESULT sq_newclass(HSQUIRRELVM v, SQBool hasbase);
  // Pushes an instance of the class at idx without running a constructor.
  SQRESULT sq_createinstance(HSQUIRRELVM v, SQInteger idx);
  SQRESULT sq_setinstanceup(HSQUIRRELVM v, SQInteger idx, SQUserPointer p);
  // With a non-null typetag the instance's class or a base must carry it.
  SQRESULT sq_getinstanceup(HSQUIRRELVM v, SQInteger idx, SQUserPointer *p, SQUserPointer typetag);
  // Sets the user pointer of a live instance through its handle, without the
  // stack: usable inside release hooks, even while the machine closes.
  SQRESULT sq_setobjinstanceup(HSQOBJECT *o, SQUserPointer p);
  SQRESULT sq_setclassudsize(HSQUIRRELVM v, SQInteger idx, SQInteger udsize);
  SQRESULT sq_getuserdata(HSQUIRRELVM v, SQInteger idx, SQUserPointer *p, SQUserPointer *typetag);
  SQRESULT sq_settypetag(HSQUIRRELVM v, SQInteger idx, SQUserPointer typetag);
  SQRESULT sq_gettypetag(HSQUIRRELVM v, SQInteger idx, SQUserPointer *typetag);
  void sq_setreleasehook(HSQUIRRELVM v, SQInteger idx, SQRELEASEHOOK hook);
  SQRESULT sq_getbase(HSQUIRRELVM v, SQInteger idx);
  SQRESULT sq_getclass(HSQUIRRELVM v, SQInteger idx);
  // 1 when the instance at -1 is of the class at -2 (or one derived from it).
  SQInteger sq_instanceof(HSQUIRRELVM v);
  // Key at -2 (null: the class itself) and value at -1; pushes the old attributes.
  SQRESULT sq_setattributes(HSQUIRRELVM v, SQInteger idx);
  // Key at -1 (null: the class itself), replaced by the attributes.
  SQRESULT sq_getattributes(HSQUIRRELVM v, SQInteger idx);
  void sq_weakref(HSQUIRRELVM v, SQInteger idx);
  SQRESULT sq_getweakrefval(HSQUIRRELVM v, SQInteger idx);
  SQRESULT sq_setdelegate(HSQUIRRELVM v, SQInteger idx);
  SQRESULT sq_getdelegate(HSQUIRRELVM v, SQInteger idx);
  SQRESULT sq_getdefaultdelegate(HSQUIRRELVM v, SQObjectType t);
  SQRESULT sq_clone(HSQUIRRELVM v, SQInteger idx);

  // ---- Slots. The object is at idx; the key at -1, or at -2 with the value
  // at -1.

  SQRESULT sq_newslot(HSQUIRRELVM v, SQInteger idx, SQBool bstatic);
  SQRESULT sq_deleteslot(HSQUIRRELVM v, SQInteger idx, SQBool pushval);
  SQRESULT sq_set(HSQUIRRELVM v, SQInteger idx);
  SQRESULT sq_get(HSQUIRRELVM v, SQInteger idx);
  SQRESULT sq_rawget(HSQUIRRELVM v, SQInteger idx);
  SQRESULT sq_rawset(HSQUIRRELVM v, SQInteger idx);
  SQRESULT sq_rawdeleteslot(HSQUIRRELVM v, SQInteger idx, SQBool pushval);
  SQRESULT sq_clear(HSQUIRRELVM v, SQInteger idx);
  // One iteration step with the iterator at -1 (push null to start): pushes
  // key and value; -1 at the end (last error unchanged) or on an error.
  SQRESULT sq_next(HSQUIRRELVM v, SQInteger idx);

  // ---- Arrays (at idx).

  SQRESULT sq_arrayappend(HSQUIRRELVM v, SQInteger idx);
  SQRESULT sq_arraypop(HSQUIRRELVM v, SQInteger idx, SQBool pushval);
  SQRESULT sq_arrayresize(HSQUIRRELVM v, SQInteger idx, SQInteger newsize);
  SQRESULT sq_arrayreverse(HSQUIRRELVM v, SQInteger idx);
  SQRESULT sq_arrayremove(HSQUIRRELVM v, SQInteger idx, SQInteger itemidx);
  SQRESULT sq_arrayinsert(HSQUIRRELVM v, SQInteger idx, SQInteger destpos);

  // ---- Closures and calls.

#define SQ_NATIVE_PAYLOAD_SIZE 16

  // A native closure over `func`; the top value becomes free variable 0, the
  // one below it 1, and so on (all popped). Pushes the closure.
  void sq_newclosure(HSQUIRRELVM v, SQFUNCTION func, SQUnsignedInteger nfreevars);
  // The native closure at -1 checks its argument count (n > 0 exactly n,
  // n < 0 at least -n, 0 none; -99999 one per mask) and types (one group of
  // mask letters per argument, `this` first).
  SQRESULT sq_setparamscheck(HSQUIRRELVM v, SQInteger nparamscheck, const SQChar *typemask);
  SQRESULT sq_setnativeclosurename(HSQUIRRELVM v, SQInteger idx, const SQChar *name);
  // Copies `size` bytes (at most SQ_NATIVE_PAYLOAD_SIZE) into the native
  // closure at idx; sq_getnativepayload gives them back to the native while it
  // runs (null when the current call is not a native's).
  SQRESULT sq_setnativepayload(HSQUIRRELVM v, SQInteger idx, const void *data, SQUnsignedInteger size);
  const void *sq_getnativepayload(HSQUIRRELVM v);
  SQRESULT sq_getclosureinfo(HSQUIRRELVM v, SQInteger idx, SQUnsignedInteger *nparams, SQUnsignedInteger *nfreevars);
  // Pushes free variable nval of the script closure at idx and returns its
  // name, or returns null and pushes nothing.
  const SQChar *sq_getfreevariable(HSQUIRRELVM v, SQInteger idx, SQUnsignedInteger nval);
  SQRESULT sq_setfreevariable(HSQUIRRELVM v, SQInteger idx, SQUnsignedInteger nval);
  // Pushes a copy of the closure at idx bound to the environment on top
  // (popped), held weakly.
  SQRESULT sq_bindenv(HSQUIRRELVM v, SQInteger idx);
  // Calls the closure below its `params` arguments (the first is `this`).
  SQRESULT sq_call(HSQUIRRELVM v, SQInteger params, SQBool retval, SQBool raiseerror);
  // Resumes the generator on top of the stack.
  SQRESULT sq_resume(HSQUIRRELVM v, SQBool retval, SQBool raiseerror);
  SQRESULT sq_suspendvm(HSQUIRRELVM v);
  SQRESULT sq_wakeupvm(HSQUIRRELVM v, SQBool resumedret, SQBool retval, SQBool raiseerror);

  // ---- Errors, hooks and inspection.

  SQRESULT sq_throwerror(HSQUIRRELVM v, const SQChar *err);
  void sq_getlasterror(HSQUIRRELVM v);
  void sq_reseterror(HSQUIRRELVM v);
  void sq_seterrorhandler(HSQUIRRELVM v);
  void sq_setdebughook(HSQUIRRELVM v);
  void sq_setnativedebughook(HSQUIRRELVM v, SQDEBUGHOOK hook);
  void sq_notifyallexceptions(HSQUIRRELVM v, SQBool enable);
  // The installed native debug hook, or null.
  SQDEBUGHOOK sq_getnativedebughook(HSQUIRRELVM v);
  // Hands the value on top (popped) to the machine's error handler as an
  // error, without raising one.
  void sq_callerrorhandler(HSQUIRRELVM v);
  // Moves the instance at idx over to the class on top (popped); it must have
  // the same value slots and user-data size as the instance's class.
  SQRESULT sq_setinstanceclass(HSQUIRRELVM v, SQInteger idx);
  SQRESULT sq_stackinfos(HSQUIRRELVM v, SQInteger level, SQStackInfos *si);
  // Pushes local n of call level `level` and returns its name, or returns null.
  const SQChar *sq_getlocal(HSQUIRRELVM v, SQUnsignedInteger level, SQUnsignedInteger idx);

  // ---- Compiled scripts.

  // Writes the script closure on top of the stack (not popped).
  SQRESULT sq_writeclosure(HSQUIRRELVM v, SQWRITEFUNC writef, SQUserPointer up);
  // Reads a compiled script and pushes its closure; a damaged stream pushes
  // nothing and fails "invalid or corrupted closure stream" (or an io error).
  SQRESULT sq_readclosure(HSQUIRRELVM v, SQREADFUNC readf, SQUserPointer up);
  // The writer's byte-swap switch (process-wide; the reader never swaps).
  void sq_endianswapenable(SQInteger enable);
  SQInteger sq_getendianswapenabled();
  void sq_swapbytes(unsigned char *a, unsigned char *b);
  void sq_endianswap16(void *buf, SQInteger count);
  void sq_endianswap32(void *buf, SQInteger count);

  // ---- The base library (registered into every machine's root table).

  void sq_base_register(HSQUIRRELVM v);

} // extern "C"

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
