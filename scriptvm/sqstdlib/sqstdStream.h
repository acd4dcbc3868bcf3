// The native streams behind the classes stream, blob and file, and the
// registration they share.
#pragma once

#include <sqstdio.h>

// A byte stream. Seek origins: 0 from the current position, 1 from the end,
// 2 from the start; Seek answers 0 or nonzero.
struct SQStream
{
  virtual SQInteger Read(void *buffer, SQInteger size) = 0;
  virtual SQInteger Write(const void *buffer, SQInteger size) = 0;
  virtual SQInteger Flush() = 0;
  virtual SQInteger Tell() = 0;
  virtual SQInteger Len() = 0;
  virtual SQInteger Seek(SQInteger offset, SQInteger origin) = 0;
  virtual bool IsValid() = 0;
  virtual bool EOS() = 0;
  virtual ~SQStream() = default;
};

// A growable block of bytes from the machine's memory.
// Invariant: 0 <= position <= size <= capacity; the buffer always exists.
class SQBlob final : public SQStream
{
public:
  explicit SQBlob(SQInteger size);
  ~SQBlob() override;
  SQBlob(const SQBlob &) = delete;
  SQBlob &operator=(const SQBlob &) = delete;

  SQInteger Read(void *buffer, SQInteger size) override;
  SQInteger Write(const void *buffer, SQInteger size) override;
  SQInteger Flush() override { return 0; }
  SQInteger Tell() override { return position; }
  SQInteger Len() override { return size; }
  SQInteger Seek(SQInteger offset, SQInteger origin) override;
  bool IsValid() override { return buffer != nullptr; }
  bool EOS() override { return position == size; }

  // Sets the capacity; the length and position drop to it when above.
  void Resize(SQInteger newcapacity);
  unsigned char *Data() { return buffer; }
  SQInteger Capacity() const { return capacity; }

private:
  // A zero-filled buffer of `n` bytes (one at least, so that it exists).
  static unsigned char *allocate(SQInteger n);
  void release();

  SQInteger size = 0;
  SQInteger capacity = 0;
  SQInteger position = 0;
  unsigned char *buffer = nullptr;
};

// A file of the C library.
class SQFile final : public SQStream
{
public:
  SQFile(SQFILE h, bool own) : handle(h), ownsHandle(own) {}
  ~SQFile() override;
  SQFile(const SQFile &) = delete;
  SQFile &operator=(const SQFile &) = delete;

  SQInteger Read(void *buffer, SQInteger size) override;
  SQInteger Write(const void *buffer, SQInteger size) override;
  SQInteger Flush() override;
  SQInteger Tell() override;
  SQInteger Len() override;
  SQInteger Seek(SQInteger offset, SQInteger origin) override;
  bool IsValid() override { return handle != nullptr; }
  bool EOS() override { return Tell() == Len(); }

  SQFILE handle;
  bool ownsHandle;
};

// The release hook of every stream instance.
SQInteger sqstd_stream_release(SQUserPointer p, SQInteger size);
// Registers the stream class `name` (derived from "std_stream", tagged
// `typetag`, kept in the registry as `regname`) with its methods, and the
// functions `globals`, in the table on top. The stack is left as it was.
SQRESULT declare_stream(HSQUIRRELVM v, const SQChar *name, SQUserPointer typetag, const SQChar *regname,
                        const SQRegFunction *methods, const SQRegFunction *globals);
// Adds `list` to the table or class on top; `named` gives each closure its
// record's name for call stacks.
void sqstd_register_list(HSQUIRRELVM v, const SQRegFunction *list, bool named);
