// Result objects handed across the updater library's boundary: one text, a
// list of texts, a block of bytes. The receiver owns each one and releases it
// with its own free(); there is no virtual destructor, so an object is never
// deleted through these types. The slot order is the contract with callers
// outside the library.
#pragma once

#include <stddef.h>
#include <stdint.h>

class IKovala2String
{
public:
  virtual void free() = 0;
  // Bytes of the text, without the terminating zero.
  virtual size_t length() const = 0;
  // The zero-terminated text; valid until free().
  virtual const char *string() const = 0;

protected:
  ~IKovala2String() = default;
};

class IKovala2Strings
{
public:
  virtual void free() = 0;
  virtual uint32_t count() const = 0;
  // The zero-terminated text at that position, or null past the end.
  virtual const char *get(uint32_t index) const = 0;

protected:
  ~IKovala2Strings() = default;
};

class IKovala2Binary
{
public:
  virtual void free() = 0;
  virtual size_t size() const = 0;
  // The first byte (not terminated); valid until free().
  virtual const char *data() const = 0;

protected:
  ~IKovala2Binary() = default;
};
