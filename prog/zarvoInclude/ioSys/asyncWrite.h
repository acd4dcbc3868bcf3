// AsyncWriterCB: an output stream that appends to a file through POSIX
// asynchronous writes, so the caller almost never waits for the disk. While
// one write is in flight, further data collects in a second buffer; only when
// that batch would pass half the buffer size does the caller wait. The log
// writes its files through it.
//
// A write that the system completes only in part is resubmitted from where
// the disk stopped. A write error makes the writer fail for good: later data
// is dropped, the error is logged once and stays readable through
// getErrorCode(), so a file is never cut short without a report.
//
// The writer only appends: it cannot seek, has no block framing and keeps no
// file name. One thread at a time may use it.
#pragma once

#include <ioSys/genIo.h>
#include <generic/zar_tab.h>

#include <aio.h>
#include <stddef.h>

class AsyncWriterCB : public IGenSave
{
public:
  static constexpr int INVALID_FILE_HANDLE = -1;

  AsyncWriterCB();
  ~AsyncWriterCB() override;
  AsyncWriterCB(const AsyncWriterCB &) = delete;
  AsyncWriterCB &operator=(const AsyncWriterCB &) = delete;

  // Writers live on defaultmem; `delete` frees them with memfree_anywhere.
  static void *operator new(size_t size);
  static void operator delete(void *p);

  // Makes an already set descriptor idle with threshold buf_size / 2.
  bool init(int buf_size);
  // Opens `path` (created or truncated; with `append` kept, and writing
  // starts at its end); false when the open fails.
  bool init(const char *path, int buf_size, bool append = false);
  // Opens a new file made from the mkstemp template (filled in with the name).
  bool initTemp(char *path_template, int buf_size);

  // Never throws: data is accepted, batched or, on a failed writer, dropped.
  void write(const void *ptr, int size) override;
  int tell() override { return position; }
  const char *getTargetName() override { return ""; }
  // Waits until everything accepted has been written (or the writer failed).
  void flush() override;
  // Flushes and closes the descriptor; the writer may be opened again.
  void close();
  // One look at the write in flight, completing it when it is done.
  void poll_aio_result();

  // The errno of the write error that failed the writer, 0 while none did.
  int getErrorCode() const { return errorCode; }
  bool hasError() const { return errorCode != 0; }

  void seekto(int pos) override;
  void seektoend(int ofs = 0) override;
  void beginBlock() override;
  void beginTaggedBlock(int tag) override;
  void endBlock() override;
  int getBlockLevel() override;

protected:
  enum
  {
    IDLE = -1,
    IN_FLIGHT = 0,
    FAILED = 1 // or never opened
  };

  int state = FAILED;
  int fileHandle = INVALID_FILE_HANDLE;
  int written = 0;   // file offset of the next write: bytes the disk has taken
  int position = 0;  // bytes accepted by write
  Tab<char> buf;     // the bytes of the write in flight (or of the last one)
  Tab<char> pending; // bytes accepted while a write was in flight
  int threshold = 0;
  struct aiocb aioCb;
  int bufDone = 0; // bytes of buf the disk has taken so far
  int errorCode = 0;

  void issue();
  void submit();
  void waitIdle();
  void fail(int err);
};

AsyncWriterCB *create_async_writer(const char *path, int buf_size, bool append = false);
AsyncWriterCB *create_async_writer_temp(char *path_template, int buf_size);
