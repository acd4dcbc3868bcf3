// SQFunctionProto: the compiled form of one script function. Counted but not
// collectable. Only the fields that closures, generators and call frames read
// so far are here; the compiler and the compiled-script reader add the
// instruction, literal, parameter, outer-value and debug tables.
#pragma once

#include "sqObject.h"

struct SQFunctionProto : public SQRefCounted
{
  static SQFunctionProto *Create();
  void Release() override;

  SQObjectPtr _sourcename;
  SQObjectPtr _name;
  SQInteger _stacksize = 0;
  bool _bgenerator = false;
  bool _varparams = false;

private:
  SQFunctionProto() = default;
  ~SQFunctionProto() override = default;
};
