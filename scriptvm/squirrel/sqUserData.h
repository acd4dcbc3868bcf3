// SQUserData: native bytes owned by the machine, stored inside the object.
#pragma once

#include "sqObject.h"

struct SQUserData : public SQDelegable
{
  static SQUserData *Create(SQSharedState *ss, SQInteger size);
  void Release() override;
  void Mark(SQCollectable **chain) override;
  void Finalize() override;

  SQUserPointer Data() { return reinterpret_cast<unsigned char *>(this) + sizeof(SQUserData); }

  SQInteger _size = 0;
  SQRELEASEHOOK _hook = nullptr;
  SQUserPointer _typetag = nullptr;

private:
  explicit SQUserData(SQSharedState *ss);
  ~SQUserData() override;
};
