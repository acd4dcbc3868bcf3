// The log's files through the asynchronous writer.
//
// The log lives below the stream library and cannot create writers itself, so
// it opens files through a replaceable opener; this file installs one that
// wraps an AsyncWriterCB in the log's stream type. The log serialises every
// write and flush under its own lock, which is all the writer asks for.
#include <ioSys/asyncLogWriter.h>

#include <kernel/log.h>
#include <ioSys/asyncWrite.h>

#include <stdlib.h>

namespace
{
constexpr int LOG_WRITER_BUF_SIZE = 256 << 10;

class AsyncLogStream final : public DbgStream
{
public:
  explicit AsyncLogStream(AsyncWriterCB *w) : writer(w) {}
  ~AsyncLogStream() override { delete writer; } // flushes what is left and closes
  AsyncLogStream(const AsyncLogStream &) = delete;
  AsyncLogStream &operator=(const AsyncLogStream &) = delete;

  void write(const char *data, int len) override { writer->write(data, len); }
  void flush() override { writer->flush(); }

private:
  AsyncWriterCB *writer;
};

DbgStream *open_async_log_stream(const char *path, bool append)
{
  AsyncWriterCB *w = create_async_writer(path, LOG_WRITER_BUF_SIZE, append);
  return w ? new AsyncLogStream(w) : nullptr;
}
} // namespace

void install_async_log_writer()
{
  debug_log_stream_opener = open_async_log_stream;
  // stdio flushes its buffers at exit; batched lines must not be lost either.
  static bool exit_flush = false;
  if (!exit_flush) exit_flush = atexit(flush_debug_file) == 0;
}
