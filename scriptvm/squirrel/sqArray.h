// SQArray: a growable vector of values.
#pragma once

#include "sqObject.h"

struct SQArray : public SQCollectable
{
  // An array of `nInitialSize` null elements.
  static SQArray *Create(SQSharedState *ss, SQInteger nInitialSize);
  void Release() override;
  void Mark(SQCollectable **chain) override;
  void Finalize() override;

  SQInteger Size() const { return SQInteger(_values.size()); }
  void Append(const SQObjectPtr &o) { _values.push_back(o); }
  // Appends the elements `a` has when the call starts (so extending an array
  // with itself doubles it once).
  void Extend(const SQArray *a);

  sqvector<SQObjectPtr> _values;

private:
  SQArray(SQSharedState *ss, SQInteger nsize);
  ~SQArray() override;
};
