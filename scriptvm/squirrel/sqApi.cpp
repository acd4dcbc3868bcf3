// Opening and closing a machine.
#include "sqState.h"
#include "sqVm.h"

#include <new>

HSQUIRRELVM sq_open(SQInteger initialstacksize)
{
  SQSharedState *ss = new (sq_vm_malloc(sizeof(SQSharedState))) SQSharedState;
  ss->Init();
  SQVM *v = SQVM::Create(ss);
  ss->_root_vm = v;
  v->Init(nullptr, initialstacksize);
  return v;
}

void sq_close(HSQUIRRELVM v)
{
  SQSharedState *ss = v->sharedState;
  _thread(ss->_root_vm)->Finalize();
  ss->~SQSharedState();
  sq_vm_free(ss, sizeof(SQSharedState));
}
