// KoParserVal: payload kinds, shared empties and the handle's assignment rules.
#include "koParserVal.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

const KoParserVal KoParserVal::null;

namespace
{
// Function-local statics: built once, thread-safely, on first use, and shared
// by every query on the wrong kind. Nothing writes to them.
const KoParserVal::Bytes &emptyBytes()
{
  static const KoParserVal::Bytes e;
  return e;
}
const KoParserVal::Map &emptyMap()
{
  static const KoParserVal::Map e;
  return e;
}
const KoParserVal::Array &emptyArray()
{
  static const KoParserVal::Array e;
  return e;
}
KoParserVal &sharedNull()
{
  static KoParserVal n;
  return n;
}
const KoParserVal::Value &baseValue()
{
  static const KoParserVal::Value v;
  return v;
}

// Float to integer is undefined outside the target range; saturate instead.
long long truncToInt(double v)
{
  if (std::isnan(v)) return 0;
  if (v >= 9223372036854775808.0) return std::numeric_limits<long long>::max();
  if (v < -9223372036854775808.0) return std::numeric_limits<long long>::min();
  return (long long)v;
}
} // namespace

// ---- Value (null) ----

const KoParserVal::Bytes &KoParserVal::Value::t() const
{
  return emptyBytes();
}
const KoParserVal::Map &KoParserVal::Value::d() const
{
  return emptyMap();
}
const KoParserVal::Array &KoParserVal::Value::a() const
{
  return emptyArray();
}
bool KoParserVal::Value::in(const std::string &) const
{
  return false;
}
const KoParserVal &KoParserVal::Value::at(const std::string &) const
{
  return sharedNull();
}
KoParserVal &KoParserVal::Value::at(const std::string &)
{
  return sharedNull();
}
bool KoParserVal::Value::set(const Value *)
{
  return false;
}

// ---- scalars ----

std::string KoParserVal::ValueI::s() const
{
  char buf[32];
  snprintf(buf, sizeof(buf), "%lld", v);
  return buf;
}

bool KoParserVal::ValueI::set(const Value *other)
{
  if (!other || !other->isInt()) return false;
  v = other->i();
  return true;
}

long long KoParserVal::ValueF::i() const
{
  return truncToInt(v);
}

std::string KoParserVal::ValueF::s() const
{
  char buf[64];
  snprintf(buf, sizeof(buf), "%g", double(v));
  return buf;
}

bool KoParserVal::ValueF::set(const Value *other)
{
  if (!other || !other->isFloat()) return false;
  v = other->f();
  return true;
}

bool KoParserVal::ValueB::set(const Value *other)
{
  if (!other || !other->isBool()) return false;
  v = other->b() ? 1 : 0;
  return true;
}

// ---- containers ----

long long KoParserVal::ValueS::i() const
{
  if (c->empty()) return 0;
  // The text ends at the first NUL, as the C conversion sees it.
  std::string text(c->data(), c->size());
  return strtoll(text.c_str(), nullptr, 10);
}

float KoParserVal::ValueS::f() const
{
  if (c->empty()) return 0.f;
  std::string text(c->data(), c->size());
  double v = strtod(text.c_str(), nullptr);
  if (v > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
  if (v < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
  return float(v);
}

bool KoParserVal::ValueS::set(const Value *other)
{
  if (!other || !other->isString()) return false;
  if (other != this) c = static_cast<const ValueS *>(other)->c;
  return true;
}

void KoParserVal::ValueS::set(const char *data, size_t length)
{
  // Written into the shared container on purpose: every sharer sees the text.
  Bytes &b = *c;
  if (length && data >= b.data() && data < b.data() + b.size())
  {
    Bytes copy(data, data + length); // source lies inside the target
    b.swap(copy);
    return;
  }
  b.assign(data, data + length);
}

const KoParserVal &KoParserVal::ValueD::at(const std::string &key) const
{
  auto it = c->find(key);
  return it == c->end() ? sharedNull() : it->second;
}

bool KoParserVal::ValueD::set(const Value *other)
{
  if (!other || !other->isDict()) return false;
  if (other != this) c = static_cast<const ValueD *>(other)->c;
  return true;
}

bool KoParserVal::ValueA::set(const Value *other)
{
  if (!other || !other->isArray()) return false;
  if (other != this) c = static_cast<const ValueA *>(other)->c;
  return true;
}

// ---- handle ----

static_assert(sizeof(KoParserVal::ValueI) <= KoParserVal::payloadSize &&
              sizeof(KoParserVal::ValueF) <= KoParserVal::payloadSize &&
              sizeof(KoParserVal::ValueB) <= KoParserVal::payloadSize &&
              sizeof(KoParserVal::ValueS) <= KoParserVal::payloadSize &&
              sizeof(KoParserVal::ValueD) <= KoParserVal::payloadSize && sizeof(KoParserVal::ValueA) <= KoParserVal::payloadSize);

KoParserVal::KoParserVal(const KoParserVal &other)
{
  if (const Value *o = other.payload())
  {
    o->cloneInto(buf);
    has = true;
  }
}

KoParserVal::KoParserVal(KoParserVal &&other) noexcept
{
  if (Value *o = other.p())
  {
    o->moveInto(buf);
    has = true;
    other.destroy();
  }
}

KoParserVal::~KoParserVal()
{
  destroy();
}

void KoParserVal::destroy()
{
  if (has)
  {
    has = false;
    std::launder(reinterpret_cast<Value *>(buf))->~Value();
  }
}

KoParserVal &KoParserVal::operator=(KoParserVal &&other) noexcept
{
  if (this == &other) return *this;
  // `other` may live inside the container that this payload holds: take its
  // payload out before this one goes.
  KoParserVal taken;
  if (Value *o = other.p())
  {
    o->moveInto(taken.buf);
    taken.has = true;
    other.destroy();
  }
  destroy();
  if (Value *t = taken.p())
  {
    t->moveInto(buf);
    has = true;
    taken.destroy();
  }
  return *this;
}

template<class T, class... A> void KoParserVal::emplace(A &&...args)
{
  KoParserVal fresh;
  new (fresh.buf) T(std::forward<A>(args)...);
  fresh.has = true;
  destroy();
  fresh.p()->moveInto(buf);
  has = true;
}

const KoParserVal::Value *KoParserVal::payload() const
{
  return has ? std::launder(reinterpret_cast<const Value *>(buf)) : nullptr;
}

KoParserVal::Value *KoParserVal::p()
{
  return has ? std::launder(reinterpret_cast<Value *>(buf)) : nullptr;
}

const KoParserVal::Value &KoParserVal::q() const
{
  const Value *v = payload();
  return v ? *v : baseValue();
}

void KoParserVal::clear()
{
  destroy();
}

void KoParserVal::assign(const KoParserVal &other)
{
  const Value *o = other.payload();
  if (!o)
  {
    clear();
    return;
  }
  if (has && p()->set(o)) return;
  KoParserVal copy(other);
  *this = std::move(copy);
}

void KoParserVal::assign(long v)
{
  if (has && p()->isInt())
    p()->set(v);
  else
    emplace<ValueI>(v);
}

void KoParserVal::assign(float v)
{
  if (has && p()->isFloat())
    p()->set(v);
  else
    emplace<ValueF>(v);
}

void KoParserVal::assign(bool v)
{
  if (has && p()->isBool())
    p()->set(v);
  else
    emplace<ValueB>(v);
}

void KoParserVal::assign(const std::string &v)
{
  assign(v.data(), v.size());
}
void KoParserVal::assign(const Bytes &v)
{
  assign(v.data(), v.size());
}
void KoParserVal::assign(const char *text)
{
  assign(text, text ? strlen(text) : 0);
}

void KoParserVal::assign(const char *data, size_t length)
{
  if (has && p()->isString())
    p()->set(data, length);
  else
    emplace<ValueS>(std::make_shared<Bytes>(data, data + length));
}

void KoParserVal::assign(const Map &v)
{
  if (has && p()->isDict())
    p()->set(v);
  else
    emplace<ValueD>(std::make_shared<Map>(v));
}

void KoParserVal::assign(const Array &v)
{
  if (has && p()->isArray())
    p()->set(v);
  else
    emplace<ValueA>(std::make_shared<Array>(v));
}

void KoParserVal::adopt(Bytes &&v)
{
  emplace<ValueS>(std::make_shared<Bytes>(std::move(v)));
}
void KoParserVal::adopt(const char *data, size_t length, KoValArena &arena)
{
  emplace<ValueS>(std::allocate_shared<Bytes>(KoValArena::Alloc<Bytes>(arena), data, data + length));
}
void KoParserVal::adopt(Map &&v, KoValArena &arena)
{
  emplace<ValueD>(std::allocate_shared<Map>(KoValArena::Alloc<Map>(arena), std::move(v)));
}
void KoParserVal::adopt(Array &&v, KoValArena &arena)
{
  emplace<ValueA>(std::allocate_shared<Array>(KoValArena::Alloc<Array>(arena), std::move(v)));
}
void KoParserVal::adopt(Map &&v)
{
  emplace<ValueD>(std::make_shared<Map>(std::move(v)));
}
void KoParserVal::adopt(Array &&v)
{
  emplace<ValueA>(std::make_shared<Array>(std::move(v)));
}

bool KoParserVal::isInt() const
{
  return q().isInt();
}
bool KoParserVal::isFloat() const
{
  return q().isFloat();
}
bool KoParserVal::isBool() const
{
  return q().isBool();
}
bool KoParserVal::isString() const
{
  return q().isString();
}
bool KoParserVal::isDict() const
{
  return q().isDict();
}
bool KoParserVal::isObject() const
{
  return q().isObject();
}
bool KoParserVal::isArray() const
{
  return q().isArray();
}
bool KoParserVal::isList() const
{
  return q().isList();
}
bool KoParserVal::isNull() const
{
  return q().isNull();
}

long long KoParserVal::i() const
{
  return q().i();
}
float KoParserVal::f() const
{
  return q().f();
}
bool KoParserVal::b() const
{
  return q().b();
}
std::string KoParserVal::s() const
{
  return q().s();
}
const KoParserVal::Bytes &KoParserVal::t() const
{
  return q().t();
}
const KoParserVal::Map &KoParserVal::d() const
{
  return q().d();
}
const KoParserVal::Map &KoParserVal::o() const
{
  return q().o();
}
const KoParserVal::Array &KoParserVal::a() const
{
  return q().a();
}
const KoParserVal::Array &KoParserVal::l() const
{
  return q().l();
}

bool KoParserVal::in(const std::string &key) const
{
  return q().in(key);
}
const KoParserVal &KoParserVal::at(const std::string &key) const
{
  return q().at(key);
}

KoParserVal &KoParserVal::at(const std::string &key)
{
  if (!has || !p()->isDict()) emplace<ValueD>(std::make_shared<Map>());
  return p()->at(key);
}

// ---- arena ----

// Chunks are aligned to their size, so a block finds its chunk from its own
// address. `live` starts at a bias that the owner takes back, less the blocks
// it carved, when it moves on: until then no free can reach zero, and the
// owner counts its allocations without atomics.
struct KoValArena::Chunk
{
  static constexpr long bias = 1L << 40;
  std::atomic<long> live{bias};
};

namespace
{
constexpr size_t arenaAlign = alignof(std::max_align_t);
constexpr size_t arenaHeader = 64;
} // namespace

KoValArena::~KoValArena()
{
  retire();
}

void KoValArena::retire()
{
  if (!cur) return;
  Chunk *c = cur;
  cur = nullptr;
  if (c->live.fetch_sub(Chunk::bias - long(carved), std::memory_order_acq_rel) == Chunk::bias - long(carved))
  {
    c->~Chunk();
    free(c);
  }
}

void *KoValArena::allocate(size_t bytes)
{
  bytes = (bytes + arenaAlign - 1) / arenaAlign * arenaAlign;
  // Shared blocks are a few dozen bytes; anything that could not fit a chunk
  // would be a misuse.
  if (bytes > chunkSize - arenaHeader) throw std::bad_alloc();
  if (!cur || used + bytes > chunkSize)
  {
    retire();
    void *mem = aligned_alloc(chunkSize, chunkSize);
    if (!mem) throw std::bad_alloc();
    cur = new (mem) Chunk();
    used = arenaHeader;
    carved = 0;
  }
  void *block = reinterpret_cast<char *>(cur) + used;
  used += bytes;
  carved++;
  return block;
}

void KoValArena::deallocate(void *block) noexcept
{
  auto *c = reinterpret_cast<Chunk *>(reinterpret_cast<uintptr_t>(block) & ~uintptr_t(chunkSize - 1));
  if (c->live.fetch_sub(1, std::memory_order_acq_rel) == 1)
  {
    c->~Chunk();
    free(c);
  }
}
