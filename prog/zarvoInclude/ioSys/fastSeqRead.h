// A read-ahead input stream for large files read mostly front to back (resource
// and texture packs). Up to six asynchronous reads run ahead of the position,
// so the bytes asked for next are usually in memory already; data stays
// available for a bounded distance behind the position, so short back seeks
// cost no re-read. A list of ranges limits the read-ahead to those parts.
//
// FastSeqReader reads a file the caller opened with zfa_open_for_read and keeps
// open; FastSeqReadCB opens the file by name and owns it.
#pragma once

#include <ioSys/baseIo.h>

#include <stdint.h>

class FastSeqReader : public IBaseLoad
{
public:
  enum
  {
    BUF_SZ = 0x18000,
    BUF_CNT = 6,
    RANGE_ALIGN = 0x8000,
  };
  struct Range
  {
    int start, end;
  };

  FastSeqReader();
  ~FastSeqReader() override;
  FastSeqReader(const FastSeqReader &) = delete;
  FastSeqReader &operator=(const FastSeqReader &) = delete;

  // `handle` is the descriptor of zfa_open_for_read; nothing is requested
  // until the first read or seek.
  void assignFile(void *handle, const char *fname, int file_size, int min_chunk_size, int max_back_seek);
  // Limits the read-ahead to these file ranges (none: the whole file). The
  // list is copied; set it before reading.
  void setRangesOfInterest(const Range *r, int count);

  void read(void *ptr, int size) override;
  int tryRead(void *ptr, int size) override;
  int tell() override { return file.pos; }
  void seekto(int pos) override;
  void seekrel(int ofs) override { seekto(file.pos + ofs); }
  const char *getTargetName() override { return targetName ? targetName : ""; }

  // Waits for the reads in flight and forgets every buffered byte.
  void reset();
  // reset(), then frees the buffers and their request slots.
  void closeData();
  void waitForDone(int mask);
  void waitForBuffersFull();

  int getSize() const { return file.size; }
  int getMaxBackSeek() const { return maxBackSeek; }
  // Buffers with a read in flight / holding data: bit i for buffer i.
  int getPendMask() const { return pendMask; }
  int getDoneMask() const { return doneMask; }

protected:
  struct Buf
  {
    int sa, ea; // file range: while in flight ea is the requested end, then sa + the bytes read
    int reqEa;  // the requested end, kept to tell a short read from the file's end
    char *data;
    uint16_t mask;
    int16_t handle;
  };

  void placeRequests();
  void pollCompletions();
  void releaseBehind();
  void waitForIdle();
  void clearState();
  void dropTwin();
  Buf *findDone(int pos);
  Buf *findPending(int pos);
  int copyFromCur(char *&dst, int &size);

  struct
  {
    int pos, size;
    void *handle;
  } file = {0, 0, nullptr};
  int minChunkSize = 0;
  Buf buf[BUF_CNT];
  Buf *cBuf = nullptr;
  int pendMask = 0, doneMask = 0;
  int nextReqPos = 0;
  int discardMark = 0;
  int maxBackSeek = 0;
  // Where the file turned out to end: a read that came back short (the file
  // shrank under the reader) ends the data there.
  int dataEnd = 0;
  Tab<Range> ranges{tmpmem};
  char *targetName = nullptr;
  // A second descriptor of the file for every other buffer, or -1.
  int twinFd = -1;
};

class FastSeqReadCB : public FastSeqReader
{
public:
  FastSeqReadCB() = default;
  ~FastSeqReadCB() override;

  // False for a missing or empty file. `base_path` is not used.
  bool open(const char *fname, int max_back_seek, const char *base_path = nullptr);
  void close();
};
