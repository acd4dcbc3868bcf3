// The read-ahead reader. Six buffers cycle through three states: free, in
// flight (bit in pendMask) and holding data (bit in doneMask). The request step
// collects finished reads, releases buffers the reader no longer needs and
// hands every free buffer the next window from nextReqPos on; tryRead copies
// from the buffer that holds the position (cBuf) and waits by polling.
//
// A read that can never be satisfied, because the position lies outside the
// ranges, behind what was kept, or past where the file really ended, comes back
// short instead of waiting forever; read() turns that into "read error".
#include <ioSys/fastSeqRead.h>

#include <kernel/assertion.h>
#include <kernel/log.h>
#include <memory/memAlloc.h>
#include <osApiWrappers/asyncRead.h>
#include <osApiWrappers/directory.h>
#include <osApiWrappers/process.h>

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

namespace
{
int fd_of(void *handle)
{
  return (int)(intptr_t)handle;
}
int round_up(int v, int step)
{
  return (v + step - 1) / step * step;
}
} // namespace

FastSeqReader::FastSeqReader()
{
  for (int i = 0; i < BUF_CNT; i++)
  {
    Buf &b = buf[i];
    b.sa = b.ea = b.reqEa = 0;
    b.data = (char *)tmpmem->alloc(BUF_SZ);
    b.mask = uint16_t(1u << i);
    b.handle = (int16_t)zfa_alloc_asyncdata();
    if (b.handle < 0) ZAR_ASSERT_FAIL("buf[i].handle>=0 && \"FastSeqReader ran out of async handles?\"");
  }
}

FastSeqReader::~FastSeqReader()
{
  closeData();
  if (targetName) strmem->free(targetName);
  targetName = nullptr;
}

void FastSeqReader::clearState()
{
  pendMask = doneMask = 0;
  nextReqPos = discardMark = 0;
  cBuf = nullptr;
  file.pos = 0;
  dataEnd = file.size;
}

// Drains every read in flight without looking at its result: the buffers are
// about to be reused or freed, and no read may land in them afterwards.
void FastSeqReader::waitForIdle()
{
  while (pendMask)
  {
    for (Buf &b : buf)
    {
      int sz;
      if ((pendMask & b.mask) && zfa_check_complete(b.handle, sz)) pendMask &= ~b.mask;
    }
    if (pendMask) sleep_msec(1);
  }
}

void FastSeqReader::assignFile(void *handle, const char *fname, int file_size, int min_chunk_size, int max_back_seek)
{
  if (max_back_seek < 0)
  {
    ZAR_ASSERT_FAIL("max_back_seek>=0");
    max_back_seek = 0;
  }
  waitForIdle();
  dropTwin();
  file.handle = handle;
  // The system's asynchronous reads run one at a time per descriptor: a second
  // one onto the same file lets two of the buffers fill at once.
  twinFd = handle ? fcntl(fd_of(handle), F_DUPFD_CLOEXEC, 0) : -1;
  file.size = file_size;
  clearState();
  maxBackSeek = max_back_seek;
  if (!min_chunk_size)
  {
    ZAR_ASSERT_FAIL("min_chunk_size");
    min_chunk_size = 1;
  }
  minChunkSize = min_chunk_size;
  if (targetName) strmem->free(targetName);
  targetName = fname && *fname ? str_dup(fname, strmem) : nullptr;
}

void FastSeqReader::setRangesOfInterest(const Range *r, int count)
{
  ranges.clear();
  if (count > 0) ranges.append(count, r);
}

void FastSeqReader::dropTwin()
{
  if (twinFd >= 0) ::close(twinFd);
  twinFd = -1;
}

void FastSeqReader::reset()
{
  waitForIdle();
  clearState();
}

void FastSeqReader::closeData()
{
  reset();
  for (Buf &b : buf)
  {
    if (b.data) tmpmem->free(b.data);
    if (b.handle >= 0) zfa_free_asyncdata(b.handle);
    b.data = nullptr;
    b.handle = -1;
    b.sa = b.ea = b.reqEa = 0;
  }
  dropTwin();
  file.pos = file.size = 0;
  file.handle = nullptr;
  minChunkSize = maxBackSeek = dataEnd = 0;
}

void FastSeqReader::pollCompletions()
{
  for (Buf &b : buf)
  {
    if (!(pendMask & b.mask)) continue;
    int sz = 0;
    if (!zfa_check_complete(b.handle, sz)) continue;
    pendMask &= ~b.mask;
    if (sz < 0) throw LoadException("async read failed", b.sa);
    int want = b.reqEa < file.size ? b.reqEa : file.size;
    if (b.sa + sz < want && b.sa + sz < dataEnd) dataEnd = b.sa + sz; // the file shrank under us
    if (!sz) continue;                                                // nothing to hold: the buffer stays free
    b.ea = b.sa + sz;
    doneMask |= b.mask;
  }
}

void FastSeqReader::releaseBehind()
{
  if (maxBackSeek <= 0) return;
  if (file.pos < maxBackSeek || file.pos <= discardMark + BUF_SZ - 2) return;
  discardMark = file.pos;
  for (Buf &b : buf)
    if ((doneMask & b.mask) && file.pos >= b.ea + maxBackSeek && &b != cBuf) doneMask &= ~b.mask;
  for (Buf &b : buf)
    if ((pendMask & b.mask) && b.sa < discardMark) discardMark = b.sa;
}

void FastSeqReader::placeRequests()
{
  pollCompletions();
  releaseBehind();
  int lastRangeEnd = 0;
  for (const Range &r : ranges)
    if (r.end > lastRangeEnd) lastRangeEnd = r.end;

  for (int i = 0; i < BUF_CNT && nextReqPos < file.size; i++)
  {
    Buf &b = buf[i];
    if (((pendMask | doneMask) & b.mask) || !b.data) continue;
    int sa = 0, ea = 0;
    while (nextReqPos < file.size)
    {
      int ws = nextReqPos, we = ws + BUF_SZ;
      if (we > file.size) we = round_up(file.size, minChunkSize);
      if (!ranges.size())
      {
        sa = ws, ea = we;
        nextReqPos = we;
        break;
      }
      const Range *hit = nullptr;
      for (const Range &r : ranges)
        if (r.start < we && r.end > ws)
        {
          hit = &r;
          break;
        }
      if (!hit)
      {
        if (ws >= lastRangeEnd)
          nextReqPos = file.size;
        else
          nextReqPos += BUF_SZ;
        continue;
      }
      nextReqPos = we;
      sa = ws;
      int rs = hit->start & ~(RANGE_ALIGN - 1);
      if (rs > sa) sa = rs;
      ea = we;
      int re = round_up(hit->end, RANGE_ALIGN);
      if (re < we) ea = nextReqPos = re;
      break;
    }
    if (ea <= sa) break;
    b.sa = sa;
    b.ea = b.reqEa = ea;
    ZAR_VERIFY(zfa_read_async((i & 1) && twinFd >= 0 ? twinFd : fd_of(file.handle), b.handle, b.sa, b.data, b.ea - b.sa));
    // A refused read is collected as a failed one by the next poll.
    pendMask |= b.mask;
  }
}

FastSeqReader::Buf *FastSeqReader::findDone(int pos)
{
  for (Buf &b : buf)
    if ((doneMask & b.mask) && b.sa <= pos && pos < b.ea) return &b;
  return nullptr;
}

FastSeqReader::Buf *FastSeqReader::findPending(int pos)
{
  for (Buf &b : buf)
    if ((pendMask & b.mask) && b.sa <= pos && pos < b.ea) return &b;
  return nullptr;
}

int FastSeqReader::copyFromCur(char *&dst, int &size)
{
  int n = cBuf->ea - file.pos;
  if (n > size) n = size;
  memcpy(dst, cBuf->data + (file.pos - cBuf->sa), n);
  dst += n;
  size -= n;
  file.pos += n;
  if (file.pos >= cBuf->ea)
  {
    if (!maxBackSeek) doneMask &= ~cBuf->mask;
    cBuf = nullptr;
    placeRequests();
  }
  else if (((pendMask | doneMask) & ((1 << BUF_CNT) - 1)) != (1 << BUF_CNT) - 1)
    placeRequests();
  return n;
}

int FastSeqReader::tryRead(void *ptr, int size)
{
  int end = dataEnd < file.size ? dataEnd : file.size;
  if (size > end - file.pos) size = end - file.pos;
  if (size <= 0) return 0;
  for (const Range &r : ranges)
    if (r.start <= file.pos && file.pos < r.end)
    {
      if (size > r.end - file.pos) size = r.end - file.pos;
      break;
    }

  char *dst = (char *)ptr;
  int total = 0;
  if (cBuf && ((pendMask & cBuf->mask) || !(doneMask & cBuf->mask)))
  {
    ZAR_ASSERT_FAIL("!(pendMask & cBuf->mask) && (doneMask & cBuf->mask)");
    cBuf = nullptr;
  }
  while (size > 0)
  {
    while (!cBuf)
    {
      if (file.pos >= dataEnd) return total;
      if ((cBuf = findDone(file.pos))) break;
      if (Buf *b = findPending(file.pos))
      {
        while (pendMask & b->mask)
        {
          placeRequests();
          if (pendMask & b->mask) sleep_msec(0);
        }
        continue;
      }
      int before = pendMask;
      placeRequests();
      if (findDone(file.pos) || findPending(file.pos)) continue;
      // Requests only ever go forward from nextReqPos: a position behind it
      // that nothing covers will never be read.
      if (nextReqPos > file.pos || nextReqPos >= file.size) return total;
      if (pendMask == before)
      {
        // Every buffer is busy and none holds the position: let go of those
        // lying wholly behind what may still be sought back to.
        for (Buf &b : buf)
          if ((doneMask & b.mask) && b.ea + maxBackSeek <= file.pos) doneMask &= ~b.mask;
        sleep_msec(0);
      }
    }
    total += copyFromCur(dst, size);
  }
  return total;
}

void FastSeqReader::read(void *ptr, int size)
{
  if (tryRead(ptr, size) < size) throw LoadException("read error", file.pos);
}

void FastSeqReader::seekto(int pos)
{
  if (pos < 0 || pos > file.size) throw LoadException("seek out of range", file.pos);
  int rel = pos - file.pos;
  if (rel < -maxBackSeek)
  {
    logerr("too long back seek: pos=%d, relseek=%d, maxBackSeek=%d, src=%s", file.pos, rel, maxBackSeek, getTargetName());
    throw LoadException("too long back seek", file.pos);
  }
  if (cBuf && !(cBuf->sa <= pos && pos < cBuf->ea))
  {
    if (pos >= cBuf->ea && !maxBackSeek) doneMask &= ~cBuf->mask;
    cBuf = nullptr;
  }
  file.pos = pos;
  if (nextReqPos + maxBackSeek <= pos)
  {
    int restart = (pos - maxBackSeek) & ~(RANGE_ALIGN - 1);
    if (restart > nextReqPos) nextReqPos = restart;
  }
  placeRequests();
}

void FastSeqReader::waitForDone(int mask)
{
  while (!(doneMask & mask))
  {
    placeRequests();
    if (!(doneMask & mask)) sleep_msec(0);
    if (!((pendMask | doneMask) & mask) && nextReqPos >= file.size) return; // nothing will ever fill them
  }
}

void FastSeqReader::waitForBuffersFull()
{
  placeRequests();
  while (pendMask)
  {
    sleep_msec(1);
    placeRequests();
  }
}

FastSeqReadCB::~FastSeqReadCB()
{
  close();
}

bool FastSeqReadCB::open(const char *fname, int max_back_seek, const char *)
{
  close();
  if (max_back_seek > 5 * BUF_SZ) ZAR_ASSERT_FAIL("max_back_seek <= 5*BUF_SZ");
  const char *real = fname ? zf_get_real_name(fname, true) : nullptr;
  if (!real) return false;
  int fd = zfa_open_for_read(real, 1);
  if (!fd) return false;
  int len = zfa_file_length(fd);
  if (len <= 0)
  {
    zfa_close(fd);
    return false;
  }
  assignFile((void *)(intptr_t)fd, fname, len, zfa_chunk_size(real), max_back_seek);
  return true;
}

void FastSeqReadCB::close()
{
  reset();
  dropTwin();
  if (file.handle) zfa_close(fd_of(file.handle));
  file.handle = nullptr;
  file.size = 0;
  dataEnd = 0;
}
