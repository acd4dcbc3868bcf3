// SquirrelObject: a handle that keeps one script value referenced for as long
// as the handle lives (or until it is given another value). A handle outlived
// by its machine lets go of nothing: the machine has released everything.
#pragma once

#include <squirrel.h>

class SquirrelObject
{
public:
  SquirrelObject();
  explicit SquirrelObject(const HSQOBJECT &o);
  SquirrelObject(const SquirrelObject &o);
  SquirrelObject &operator=(const SquirrelObject &o);
  SquirrelObject &operator=(const HSQOBJECT &o);
  ~SquirrelObject();

  // Takes the value at idx of the current machine's stack (not popped).
  void AttachToStackObject(SQInteger idx);
  void Reset();

  bool IsNull() const { return _o._type == OT_NULL; }
  SQObjectType GetType() const { return _o._type; }
  const HSQOBJECT &GetObjectHandle() const { return _o; }
  HSQOBJECT &GetObjectHandle() { return _o; }

  // Slot access through the machine's get and set (delegation applies). A
  // missing key gives a null handle; SetValue creates the slot when absent.
  SquirrelObject GetValue(const char *key) const;
  SquirrelObject GetValue(SQInteger key) const;
  bool SetValue(const char *key, const SquirrelObject &val);
  bool SetValue(const char *key, SQInteger val);
  bool SetValue(const char *key, const char *val);
  bool SetValue(SQInteger key, const SquirrelObject &val);
  bool Exists(const char *key) const;
  bool ArrayAppend(const SquirrelObject &val);
  bool ArrayAppend(const char *val);
  SQInteger Len() const;

  // Iteration: BeginIteration, then Next until it answers false, then
  // EndIteration (which Next does itself at the end).
  bool BeginIteration();
  bool Next(SquirrelObject &key, SquirrelObject &val);
  void EndIteration();

  // The string value, or null when the value is not a string.
  const char *ToString() const;
  SQInteger ToInteger() const;
  SQFloat ToFloat() const;
  bool ToBool() const;

private:
  void release();
  HSQOBJECT _o;
  unsigned gen = 0; // the machine generation the reference belongs to
  HSQOBJECT iter;   // iteration position while iterating
  bool iterating = false;
};
