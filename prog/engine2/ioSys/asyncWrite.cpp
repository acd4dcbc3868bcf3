// The asynchronous file writer.
//
// At most one aio_write per writer is in flight, always of `buf` from
// `bufDone` on, at file offset `written`; `buf` is not touched until it
// completes. Everything accepted meanwhile goes to `pending`, which becomes
// the next write. Completion is found by polling (aio_error); waiting yields
// the processor with zero-length sleeps rather than blocking in a timed wait.
#include <ioSys/asyncWrite.h>

#include <kernel/assertion.h>
#include <kernel/log.h>
#include <memory/memAlloc.h>
#include <osApiWrappers/process.h>

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

AsyncWriterCB::AsyncWriterCB() : buf(midmem), pending(midmem)
{
  memset(&aioCb, 0, sizeof(aioCb));
}

AsyncWriterCB::~AsyncWriterCB()
{
  if (fileHandle != INVALID_FILE_HANDLE) close();
}

void *AsyncWriterCB::operator new(size_t size)
{
  return defaultmem->alloc(size);
}
void AsyncWriterCB::operator delete(void *p)
{
  memfree_anywhere(p);
}

bool AsyncWriterCB::init(int buf_size)
{
  if (fileHandle == INVALID_FILE_HANDLE) return false;
  state = IDLE;
  threshold = buf_size / 2;
  errorCode = 0;
  return true;
}

bool AsyncWriterCB::init(const char *path, int buf_size, bool append)
{
  if (fileHandle != INVALID_FILE_HANDLE) close();
  int fd = ::open(path, append ? O_WRONLY | O_CREAT : O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return false;
  off_t end = append ? lseek(fd, 0, SEEK_END) : 0;
  if (end < 0 || end > 0x7fffffff)
  {
    ::close(fd);
    return false;
  }
  fileHandle = fd;
  written = (int)end;
  position = 0;
  return init(buf_size);
}

bool AsyncWriterCB::initTemp(char *path_template, int buf_size)
{
  if (fileHandle != INVALID_FILE_HANDLE) close();
  int fd = mkstemp(path_template);
  if (fd < 0) return false;
  fileHandle = fd;
  written = position = 0;
  return init(buf_size);
}

void AsyncWriterCB::fail(int err)
{
  state = FAILED;
  if (errorCode) return;
  // Set before logging: the log may be writing through this very writer,
  // and its line is then dropped instead of re-entering the failed write.
  errorCode = err ? err : EIO;
  logerr("async write failed at offset %d: %s", written, strerror(errorCode));
}

void AsyncWriterCB::submit()
{
  memset(&aioCb, 0, sizeof(aioCb));
  aioCb.aio_fildes = fileHandle;
  aioCb.aio_buf = buf.data() + bufDone;
  aioCb.aio_nbytes = (size_t)(buf.size() - bufDone);
  aioCb.aio_offset = written;
  aioCb.aio_sigevent.sigev_notify = SIGEV_NONE;
  state = IN_FLIGHT;
  for (int retries = 16;;)
  {
    if (aio_write(&aioCb) == 0) return;
    if (errno == EAGAIN) continue; // the queue is full for now
    if (retries-- <= 0) break;
  }
  fail(errno);
}

void AsyncWriterCB::issue()
{
  int offs = written;
  ZAR_ASSERT(offs >= 0);
  bufDone = 0;
  submit();
}

void AsyncWriterCB::poll_aio_result()
{
  if (state != IN_FLIGHT) return;
  int err = aio_error(&aioCb);
  if (err == EINPROGRESS) return;
  if (err != 0)
  {
    aio_return(&aioCb);
    fail(err);
    return;
  }
  ssize_t bwr = aio_return(&aioCb);
  if (bwr <= 0)
  {
    fail(EIO); // no progress on a non-empty write
    return;
  }
  written += (int)bwr;
  bufDone += (int)bwr;
  if (bufDone < buf.size())
    submit(); // the disk took only part of it: send the rest
  else
    state = IDLE;
}

void AsyncWriterCB::waitIdle()
{
  while (state == IN_FLIGHT)
  {
    sleep_msec(0);
    poll_aio_result();
  }
}

void AsyncWriterCB::write(const void *ptr, int size)
{
  ZAR_ASSERT_RETURN(fileHandle != INVALID_FILE_HANDLE);
  if (state == FAILED || size < 0) return;
  if (state == IN_FLIGHT)
  {
    poll_aio_result();
    if (state == FAILED) return;
    if (state == IN_FLIGHT)
    {
      if (pending.size() + size <= threshold)
      {
        if (size > 0) pending.append(size, (const char *)ptr, 8);
        position += size;
        return;
      }
      waitIdle();
      if (state == FAILED) return;
    }
  }

  // Idle: issue what is pending together with the new bytes.
  int n = pending.size() + size;
  if (!n) return;
  buf.clear();
  buf.reserve(n);
  if (pending.size())
  {
    buf.append(pending.size(), pending.data(), 1);
    pending.clear();
  }
  if (size) buf.append(size, (const char *)ptr, 1);
  position += size;
  issue();
}

void AsyncWriterCB::flush()
{
  waitIdle();
  if (state == FAILED) return;
  if (pending.size())
  {
    write(nullptr, 0);
    waitIdle();
  }
}

void AsyncWriterCB::close()
{
  if (fileHandle == INVALID_FILE_HANDLE) return;
  flush();
  ZAR_VERIFY(::close(fileHandle) == 0);
  fileHandle = INVALID_FILE_HANDLE;
  buf.clear();
  pending.clear();
}

static void restricted_by_design()
{
  if (zar_assertion_failed(false, __FILE__, __LINE__, "issueFatal", "0", "restricted by design", nullptr, 0))
    zar_assertion_stop();
}

void AsyncWriterCB::seekto(int)
{
  restricted_by_design();
}
void AsyncWriterCB::seektoend(int)
{
  restricted_by_design();
}
void AsyncWriterCB::beginBlock()
{
  restricted_by_design();
}
void AsyncWriterCB::beginTaggedBlock(int)
{
  restricted_by_design();
}
void AsyncWriterCB::endBlock()
{
  restricted_by_design();
}
int AsyncWriterCB::getBlockLevel()
{
  restricted_by_design();
  return 0;
}

AsyncWriterCB *create_async_writer(const char *path, int buf_size, bool append)
{
  AsyncWriterCB *w = new AsyncWriterCB;
  if (w->init(path, buf_size, append)) return w;
  delete w;
  return nullptr;
}

AsyncWriterCB *create_async_writer_temp(char *path_template, int buf_size)
{
  AsyncWriterCB *w = new AsyncWriterCB;
  if (w->initTemp(path_template, buf_size)) return w;
  delete w;
  return nullptr;
}
