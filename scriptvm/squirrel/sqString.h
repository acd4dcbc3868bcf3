// Interned strings and the string table of a shared state. Within one shared
// state there is at most one SQString for any character sequence, so string
// equality is pointer equality and the hash is computed once.
#pragma once

#include "sqObject.h"

struct SQString : public SQRefCounted
{
  // The interned string of `len` characters (up to the first 0 byte when
  // `len` is negative). A new string has count 0 until a value takes it.
  static SQString *Create(SQSharedState *ss, const SQChar *s, SQInteger len = -1);
  // The interned string of a's la characters followed by b's lb, as Create
  // of the two joined would give, without joining them first.
  static SQString *CreateJoined(SQSharedState *ss, const SQChar *a, SQInteger la, const SQChar *b, SQInteger lb);
  SQInteger Next(const SQObjectPtr &refpos, SQObjectPtr &outkey, SQObjectPtr &outval);
  void Release() override;

  // The characters follow the header in the same block, 0-terminated.
  const SQChar *Val() const { return reinterpret_cast<const SQChar *>(this + 1); }
  SQChar *Val() { return reinterpret_cast<SQChar *>(this + 1); }

  SQSharedState *_sharedstate = nullptr;
  SQString *_next = nullptr;
  SQInteger _len = 0;
  SQHash _hash = 0;
};

#define _stringval(obj) (_string(obj)->Val())

// The string hash: every character of strings up to 63 long, a bounded
// prefix of longer ones; bytes from 0x80 up count as 0xFF00 + byte.
SQHash sq_string_hash(const SQChar *s, SQUnsignedInteger len);

// The cursor of an iteration step: null is 0, an integer its value.
SQInteger TranslateIndex(const SQObjectPtr &idx);

struct StringTable
{
  StringTable();
  ~StringTable();
  SQString *Add(const SQChar *s, SQInteger len);
  SQString *AddJoined(const SQChar *a, SQInteger la, const SQChar *b, SQInteger lb);
  void Remove(SQString *s);
  void Resize(SQInteger size);
  // Allocates a string of len bytes with hash h, links it into slot and
  // returns it for the caller to fill.
  SQString *Link(SQInteger len, SQHash h, SQHash slot);

  SQString **_strings = nullptr;
  SQInteger _numofslots = 0;
  SQUnsignedInteger _slotused = 0;
};
