// String interning, the string hash and string iteration.
#include "sqString.h"
#include "sqState.h"

#include <new>
#include <string.h>

// The step only sets how many rounds run, since p moves one byte a round. At len 100 the step is
// 3, so 33 rounds read bytes 0 to 32. AddJoined passes a 64-byte prefix with the full length, so
// reading further ahead here would overrun its buffer.
SQHash sq_string_hash(const SQChar *s, SQUnsignedInteger len)
{
  // Seeding with the length sets apart long strings that share the hashed prefix but differ in
  // length.
  SQHash h = len;
  SQUnsignedInteger step = (len >> 5) | 1;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(s);
  for (SQUnsignedInteger remaining = len; remaining >= step; remaining -= step)
  {
    // The byte is widened as a signed char to 16 bits: 0x80 and up add 0xFF00.
    SQHash c = *p < 0x80 ? SQHash(*p) : SQHash(0xFF00u + *p);
    h = h ^ ((h << 5) + (h >> 2) + c);
    p++;
  }
  return h;
}

SQInteger TranslateIndex(const SQObjectPtr &idx)
{
  switch (sq_type(idx))
  {
    case OT_NULL:
      return 0;
    case OT_INTEGER:
      return _integer(idx);
    default:
      SQ_ASSERT_AT("TranslateIndex", "0");
      return 0;
  }
}

SQString *SQString::Create(SQSharedState *ss, const SQChar *s, SQInteger len)
{
  SQString *str = ss->_stringtable->Add(s, len);
  // Add may return an existing string, for which this rewrites the field. A new one needs it
  // before its count can drop to zero, because Release finds the table through it.
  str->_sharedstate = ss;
  return str;
}

SQString *SQString::CreateJoined(SQSharedState *ss, const SQChar *a, SQInteger la, const SQChar *b, SQInteger lb)
{
  SQString *str = ss->_stringtable->AddJoined(a, la, b, lb);
  str->_sharedstate = ss;
  return str;
}

void SQString::Release()
{
  // Remove destroys and frees this object, so nothing may touch a member afterwards.
  _sharedstate->_stringtable->Remove(this);
}

SQInteger SQString::Next(const SQObjectPtr &refpos, SQObjectPtr &outkey, SQObjectPtr &outval)
{
  SQInteger idx = TranslateIndex(refpos);
  if (idx < 0) [[unlikely]]
  {
    // Cursors come from earlier steps; a negative one ends the iteration.
    SQ_ASSERT_AT("Next", "idx >= 0");
    return -1;
  }
  // The returned cursor is the next index: "ab" gives keys 0 and 1 with cursors 1 and 2, then -1.
  if (idx >= _len) return -1;
  outkey = idx;
  // Bytes from 0x80 up come out negative: 0xE9 yields -23.
  outval = SQInteger(static_cast<signed char>(Val()[idx]));
  return idx + 1;
}

StringTable::StringTable()
{
  // The slot count must stay a power of two, because slots are picked with the mask _numofslots -
  // 1.
  _numofslots = 4;
  _strings = static_cast<SQString **>(sq_vm_malloc(sizeof(SQString *) * _numofslots));
  memset(_strings, 0, sizeof(SQString *) * _numofslots);
}

StringTable::~StringTable()
{
  // Strings still alive at teardown are held only by values outside the
  // machine; they go with the table.
  for (SQInteger i = 0; i < _numofslots; i++)
  {
    SQString *s = _strings[i];
    while (s)
    {
      SQString *next = s->_next;
      // The size is taken while _len is still alive and must match what Link allocated.
      SQUnsignedInteger bytes = sizeof(SQString) + s->_len + 1;
      s->~SQString();
      sq_vm_free(s, bytes);
      s = next;
    }
  }
  sq_vm_free(_strings, sizeof(SQString *) * _numofslots);
  _strings = nullptr;
}

SQString *StringTable::Add(const SQChar *news, SQInteger len)
{
  if (len < 0) len = SQInteger(strlen(news));
  SQHash h = sq_string_hash(news, SQUnsignedInteger(len));
  SQHash slot = h & SQHash(_numofslots - 1);
  // Equal hashes prove nothing for long strings, so length and bytes decide; memcmp also handles
  // embedded zeros.
  for (SQString *s = _strings[slot]; s; s = s->_next)
    if (s->_len == len && (len == 0 || memcmp(news, s->Val(), size_t(len)) == 0)) return s;

  SQString *t = Link(len, h, slot);
  if (len) memcpy(t->Val(), news, size_t(len));
  return t;
}

SQString *StringTable::Link(SQInteger len, SQHash h, SQHash slot)
{
  SQString *t = new (sq_vm_malloc(sizeof(SQString) + len + 1)) SQString;
  t->Val()[len] = 0;
  t->_len = len;
  t->_hash = h;
  t->_next = _strings[slot];
  _strings[slot] = t;
  _slotused++;
  // With 4 slots the fifth string doubles them to 8. This can run before the caller has filled in
  // the characters, so Resize may rely only on _hash and _next. The caller's slot may be stale
  // afterwards.
  if (_slotused > SQUnsignedInteger(_numofslots)) Resize(_numofslots * 2);
  return t;
}

SQString *StringTable::AddJoined(const SQChar *a, SQInteger la, const SQChar *b, SQInteger lb)
{
  // The hash reads one byte a step, len / step of them, which is below 64
  // for every length (the step is at least len / 32 from 32 up): only that
  // prefix is joined here; the rest is compared and copied from its parts.
  const SQInteger len = la + lb;
  SQChar head[64];
  const SQInteger nhead = len < SQInteger(sizeof(head)) ? len : SQInteger(sizeof(head));
  const SQInteger fromA = la < nhead ? la : nhead;
  if (fromA) memcpy(head, a, size_t(fromA));
  if (nhead > fromA) memcpy(head + fromA, b, size_t(nhead - fromA));
  // The full length goes in, not nhead, as it sets both seed and step. With la 50 and lb 100, head
  // holds 50 and 14 bytes, and 30 are read.
  const SQHash h = sq_string_hash(head, SQUnsignedInteger(len));
  SQHash slot = h & SQHash(_numofslots - 1);
  for (SQString *s = _strings[slot]; s; s = s->_next)
    if (s->_len == len && (la == 0 || memcmp(a, s->Val(), size_t(la)) == 0) &&
        (lb == 0 || memcmp(b, s->Val() + la, size_t(lb)) == 0))
      return s;

  SQString *t = Link(len, h, slot);
  if (la) memcpy(t->Val(), a, size_t(la));
  if (lb) memcpy(t->Val() + la, b, size_t(lb));
  return t;
}

void StringTable::Resize(SQInteger size)
{
  SQInteger oldsize = _numofslots;
  SQString **oldtable = _strings;
  _strings = static_cast<SQString **>(sq_vm_malloc(sizeof(SQString *) * size));
  memset(_strings, 0, sizeof(SQString *) * size);
  _numofslots = size;
  for (SQInteger i = 0; i < oldsize; i++)
  {
    SQString *p = oldtable[i];
    while (p)
    {
      SQString *next = p->_next;
      // The stored hash is masked again: hash 13 moves from slot 1 of 4 to slot 5 of 8.
      SQHash slot = p->_hash & SQHash(size - 1);
      p->_next = _strings[slot];
      _strings[slot] = p;
      p = next;
    }
  }
  sq_vm_free(oldtable, sizeof(SQString *) * oldsize);
}

void StringTable::Remove(SQString *bs)
{
  SQHash slot = bs->_hash & SQHash(_numofslots - 1);
  SQString *prev = nullptr;
  for (SQString *s = _strings[slot]; s; prev = s, s = s->_next)
  {
    // The match is by address, so bs must be the very object linked here.
    if (s != bs) continue;
    if (prev)
      prev->_next = s->_next;
    else
      _strings[slot] = s->_next;
    _slotused--;
    SQUnsignedInteger bytes = sizeof(SQString) + s->_len + 1;
    s->~SQString();
    sq_vm_free(s, bytes);
    return;
  }
  SQ_ASSERT_AT("Remove", "0");
}
