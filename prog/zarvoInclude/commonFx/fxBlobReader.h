// The one reader of effect parameter blobs: little-endian 32-bit fields
// packed without padding, each structure opening with its version.
//
// Nothing is read past the blob's end. The first fault (a field past the
// end, a wrong version, a bad count) logs one error line naming the blob and
// makes the reader fail: every later read gives 0 and logs nothing, so a
// loader reads on unchecked and asks ok() once at the end.
#pragma once

#include <stdint.h>

class BaseParamScriptLoadCB;

class FxBlobReader
{
public:
  // `what` names the blob in error lines (a class or structure name).
  FxBlobReader(const char *data, int len, const char *what);

  bool ok() const { return !failed; }
  int left() const { return len - at; }
  int offset() const { return at; }
  const char *pos() const { return data + at; }
  const char *name() const { return what; }

  int32_t readInt();
  uint32_t readWord();
  float readReal();
  // A flag: nonzero is true.
  bool readBool();
  // A reference number resolved by `cb` (null without one, or on failure).
  void *readRef(BaseParamScriptLoadCB *cb);
  // Fails unless `n` bytes remain, then copies them.
  bool readBytes(void *dst, int n);
  bool skip(int n);
  // A structure's version; a different one fails with the engine's
  // version message naming the loading function.
  bool readVersion(int expected, const char *file, int line, const char *func);
  // A count of elements of `elem_size` bytes that must still fit in the blob.
  bool readCount(int elem_size, int &count);

  // Fails with a line of its own (the first failure only is logged).
  bool fail(const char *why);

private:
  bool need(int n);

  const char *data;
  int len, at = 0;
  const char *what;
  bool failed = false;
};

#define FX_BLOB_VERSION(rd, ver) (rd).readVersion((ver), __FILE__, __LINE__, __func__)
