// KoParserVal: the updater's one dynamic value (null, integer, real, bool,
// byte string, dictionary, array). The JSON and bencode readers build trees of
// it and the writers consume them.
//
// A handle owns one payload object, held inside the handle itself (no heap
// block per node); strings, dictionaries and arrays keep their contents in a
// reference-counted container, so copying a handle shares the container
// instead of copying megabytes of manifest. Sharing rules:
//  - assign(text) on a string writes INTO its container: every handle that
//    shares it sees the new text;
//  - assign(map) / assign(vector) builds a fresh container for this handle only;
//  - the non-const at(key) inserts into the (possibly shared) dictionary.
// Queries on the wrong kind never fail: they answer 0, false, empty or a shared
// null. The shared empties and nulls must never be written to.
#pragma once

#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

class KoValArena;

class KoParserVal
{
public:
  using Bytes = std::vector<char>;
  using Map = std::map<std::string, KoParserVal>;
  using Array = std::vector<KoParserVal>;

  class Value;
  class ValueI;
  class ValueF;
  class ValueB;
  class ValueS;
  class ValueD;
  class ValueA;

  // The null handle that answers every query on a null value.
  static const KoParserVal null;

  constexpr KoParserVal() noexcept = default;
  KoParserVal(const KoParserVal &other);
  KoParserVal(KoParserVal &&other) noexcept;
  ~KoParserVal();

  KoParserVal &operator=(const KoParserVal &other)
  {
    assign(other);
    return *this;
  }
  KoParserVal &operator=(KoParserVal &&other) noexcept;

  void clear();

  void assign(const KoParserVal &other);
  void assign(long v);
  void assign(float v);
  void assign(bool v);
  void assign(const std::string &v);
  void assign(const Bytes &v);
  void assign(const char *data, size_t length);
  void assign(const Map &v);
  void assign(const Array &v);
  // Plain literals would otherwise be ambiguous (int, double) or silently
  // pick the bool overload (a C string).
  void assign(int v) { assign(long(v)); }
  void assign(long long v) { assign(long(v)); }
  void assign(double v) { assign(float(v)); }
  void assign(const char *text);

  // Replace the payload with a fresh container that takes over the argument;
  // no handle shares it yet. The readers build values this way.
  void adopt(Bytes &&v);
  void adopt(Map &&v);
  void adopt(Array &&v);
  // The same, with the container's shared block carved from `arena`: a reader
  // building a large tree saves one heap block per string, dictionary and list.
  void adopt(const char *data, size_t length, KoValArena &arena);
  void adopt(Map &&v, KoValArena &arena);
  void adopt(Array &&v, KoValArena &arena);

  bool isInt() const;
  bool isFloat() const;
  bool isBool() const;
  bool isString() const;
  bool isDict() const;
  bool isObject() const;
  bool isArray() const;
  bool isList() const;
  bool isNull() const;

  long long i() const;
  float f() const;
  bool b() const;
  std::string s() const;
  const Bytes &t() const;
  const Map &d() const;
  const Map &o() const;
  const Array &a() const;
  const Array &l() const;

  bool in(const std::string &key) const;
  // Const lookup: the member, or a shared null; never inserts.
  const KoParserVal &at(const std::string &key) const;
  // Turns a non-dictionary into an empty dictionary, then finds or inserts.
  KoParserVal &at(const std::string &key);

  // The payload, or null for a null handle.
  const Value *payload() const;

  // Room for the largest payload: a table pointer and a shared reference.
  static constexpr size_t payloadSize = 3 * sizeof(void *);

private:
  Value *p();
  const Value &q() const;
  void destroy();
  // Builds the new payload beside the old one and only then replaces it: the
  // old one may hold the container that owns the source.
  template<class T, class... A> void emplace(A &&...args);

  alignas(void *) unsigned char buf[payloadSize] = {};
  bool has = false;
};

// Hands out the shared blocks (reference counts and container) of adopted
// values from large chunks instead of one heap block each. A chunk is freed
// when the last value carved from it is gone, on whatever thread that
// happens, so values outlive the arena freely; the price is that one value
// kept from a large tree pins its chunk. One thread allocates at a time.
class KoValArena
{
public:
  KoValArena() = default;
  // A copy starts empty: chunks belong to the arena that carved them.
  KoValArena(const KoValArena &) {}
  KoValArena &operator=(const KoValArena &) { return *this; }
  ~KoValArena();

  void *allocate(size_t bytes);
  static void deallocate(void *block) noexcept;

  static constexpr size_t chunkSize = 32 << 10;

  template<class T> struct Alloc
  {
    using value_type = T;
    KoValArena *arena;
    explicit Alloc(KoValArena &a) noexcept : arena(&a) {}
    template<class U> Alloc(const Alloc<U> &o) noexcept : arena(o.arena) {}
    T *allocate(size_t n) { return static_cast<T *>(arena->allocate(n * sizeof(T))); }
    void deallocate(T *block, size_t) noexcept { KoValArena::deallocate(block); }
    template<class U> bool operator==(const Alloc<U> &o) const noexcept { return arena == o.arena; }
  };

private:
  struct Chunk;
  void retire();

  Chunk *cur = nullptr;
  size_t used = 0;
  size_t carved = 0;
};

class KoParserVal::Value
{
public:
  virtual ~Value() = default;

  virtual bool isInt() const { return false; }
  virtual bool isFloat() const { return false; }
  virtual bool isBool() const { return false; }
  virtual bool isString() const { return false; }
  virtual bool isDict() const { return false; }
  virtual bool isObject() const { return isDict(); }
  virtual bool isArray() const { return false; }
  virtual bool isList() const { return isArray(); }
  virtual bool isNull() const { return true; }

  virtual long long i() const { return 0; }
  virtual float f() const { return 0.f; }
  virtual bool b() const { return false; }
  virtual std::string s() const { return std::string(); }
  virtual const Bytes &t() const;
  virtual const Map &d() const;
  virtual const Map &o() const { return d(); }
  virtual const Array &a() const;
  virtual const Array &l() const { return a(); }

  virtual bool in(const std::string &key) const;
  virtual const KoParserVal &at(const std::string &key) const;
  // Only dictionaries insert; the handle turns other kinds into a dictionary
  // before it calls this, so the shared null returned here is never written.
  virtual KoParserVal &at(const std::string &key);

  virtual bool set(const Value *other);
  virtual void set(long) {}
  virtual void set(float) {}
  virtual void set(bool) {}
  virtual void set(const std::string &) {}
  virtual void set(const Bytes &) {}
  virtual void set(const char *, size_t) {}
  virtual void set(const Map &) {}
  virtual void set(const Array &) {}

  // A new payload of the same kind in `dst` (payloadSize bytes): scalars
  // copied, containers shared; moveInto leaves this payload empty.
  virtual void cloneInto(void *dst) const { new (dst) Value(); }
  virtual void moveInto(void *dst) { new (dst) Value(); }
};

class KoParserVal::ValueI final : public Value
{
public:
  explicit ValueI(long long v) : v(v) {}
  bool isInt() const override { return true; }
  bool isNull() const override { return false; }
  long long i() const override { return v; }
  float f() const override { return float(v); }
  std::string s() const override;
  bool set(const Value *other) override;
  void set(long nv) override { v = nv; }
  void cloneInto(void *dst) const override { new (dst) ValueI(v); }
  void moveInto(void *dst) override { new (dst) ValueI(v); }

  long long v;
};

class KoParserVal::ValueF final : public Value
{
public:
  explicit ValueF(float v) : v(v) {}
  bool isFloat() const override { return true; }
  bool isNull() const override { return false; }
  long long i() const override;
  float f() const override { return v; }
  std::string s() const override;
  bool set(const Value *other) override;
  void set(float nv) override { v = nv; }
  void cloneInto(void *dst) const override { new (dst) ValueF(v); }
  void moveInto(void *dst) override { new (dst) ValueF(v); }

  float v;
};

class KoParserVal::ValueB final : public Value
{
public:
  explicit ValueB(bool v) : v(v) {}
  bool isBool() const override { return true; }
  bool isNull() const override { return false; }
  bool b() const override { return v != 0; }
  bool set(const Value *other) override;
  void set(bool nv) override { v = nv ? 1 : 0; }
  void cloneInto(void *dst) const override { new (dst) ValueB(v); }
  void moveInto(void *dst) override { new (dst) ValueB(v); }

  unsigned char v;
};

class KoParserVal::ValueS final : public Value
{
public:
  explicit ValueS(std::shared_ptr<Bytes> c) : c(std::move(c)) {}
  bool isString() const override { return true; }
  bool isNull() const override { return false; }
  long long i() const override;
  float f() const override;
  std::string s() const override { return std::string(c->data(), c->size()); }
  const Bytes &t() const override { return *c; }
  bool set(const Value *other) override;
  void set(const std::string &nv) override { set(nv.data(), nv.size()); }
  void set(const Bytes &nv) override { set(nv.data(), nv.size()); }
  void set(const char *data, size_t length) override;
  void cloneInto(void *dst) const override { new (dst) ValueS(c); }
  void moveInto(void *dst) override { new (dst) ValueS(std::move(c)); }

  std::shared_ptr<Bytes> c;
};

class KoParserVal::ValueD final : public Value
{
public:
  explicit ValueD(std::shared_ptr<Map> c) : c(std::move(c)) {}
  bool isDict() const override { return true; }
  bool isNull() const override { return false; }
  const Map &d() const override { return *c; }
  bool in(const std::string &key) const override { return c->find(key) != c->end(); }
  const KoParserVal &at(const std::string &key) const override;
  KoParserVal &at(const std::string &key) override { return (*c)[key]; }
  bool set(const Value *other) override;
  void set(const Map &nv) override { c = std::make_shared<Map>(nv); }
  void cloneInto(void *dst) const override { new (dst) ValueD(c); }
  void moveInto(void *dst) override { new (dst) ValueD(std::move(c)); }

  std::shared_ptr<Map> c;
};

class KoParserVal::ValueA final : public Value
{
public:
  explicit ValueA(std::shared_ptr<Array> c) : c(std::move(c)) {}
  bool isArray() const override { return true; }
  bool isNull() const override { return false; }
  const Array &a() const override { return *c; }
  bool set(const Value *other) override;
  void set(const Array &nv) override { c = std::make_shared<Array>(nv); }
  void cloneInto(void *dst) const override { new (dst) ValueA(c); }
  void moveInto(void *dst) override { new (dst) ValueA(std::move(c)); }

  std::shared_ptr<Array> c;
};
