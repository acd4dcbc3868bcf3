// Function prototype lifetime.
#include "sqFuncProto.h"

#include <new>

SQFunctionProto *SQFunctionProto::Create()
{
  return new (sq_vm_malloc(sizeof(SQFunctionProto))) SQFunctionProto;
}

void SQFunctionProto::Release()
{
  this->~SQFunctionProto();
  sq_vm_free(this, sizeof(SQFunctionProto));
}
