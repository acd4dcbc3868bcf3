// A fixed visibility sphere read from the "staticVisSphere" structure,
// version 1, 20 bytes: centre x, y, z and radius.
#pragma once

#include <math/point3.h>

class BaseParamScriptLoadCB;
class FxBlobReader;

class StaticVisSphere
{
public:
  enum
  {
    VERSION = 1,
    BLOB_SIZE = 20,
  };

  // Advances `ptr` past the structure; false (nothing advanced) when it
  // does not fit in `len` bytes or has another version.
  bool load(const char *&ptr, int len, BaseParamScriptLoadCB *cb);
  bool load(FxBlobReader &rd);
  void setParam(unsigned, void *) {}
  void *getParam(unsigned, void *) { return nullptr; }

  Point3 center{0, 0, 0};
  float radius = 0;
};
