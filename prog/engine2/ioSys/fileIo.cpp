// File streams: the stream interfaces over zf_ handles. Errors of the exact
// operations are thrown; tryRead/tryWrite report counts and never throw.
#include <ioSys/fileIo.h>

#include <kernel/assertion.h>
#include <memory/memAlloc.h>

#include <string.h>

// Adapts zf_ handles to the load and save stream interfaces, with the input and output halves
// built alike. A stream holds a handle and its own strmem copy of the file name: the general
// classes do the transfers and free the name, while the full-file classes open and close the
// handle. open() closes the previous handle first, so a failed open leaves the stream closed, and
// exact reads, writes and seeks then throw "file not open".
static char *dup_name(const char *name)
{
  return name && *name ? str_dup(name, strmem) : nullptr;
}

static void free_name(char *&name)
{
  if (name) strmem->free(name);
  name = nullptr;
}

// Stores `name` as the stream's target; the very string already stored is
// kept as it is (callers pass getTargetName() to reopen the same file).
static void replace_name(char *&stored, const char *name)
{
  // Pointers are compared, not text: freeing first would leave `name` dangling for dup_name and
  // for a caller that still passes it to zf_open.
  if (name && name == stored) return;
  free_name(stored);
  stored = dup_name(name);
}

// --- input ------------------------------------------------------------------

LFileGeneralLoadCB::~LFileGeneralLoadCB()
{
  free_name(targetName);
}

void LFileGeneralLoadCB::read(void *ptr, int size)
{
  if (!fileHandle) throw LoadException("file not open", 0);
  // A short count is a failure too: if 100 bytes are asked for and zf_read returns 40, this throws
  // although `ptr` may already be partly filled.
  if (zf_read(fileHandle, ptr, size) != size) throw LoadException("read error", tell());
}

int LFileGeneralLoadCB::tryRead(void *ptr, int size)
{
  return fileHandle ? zf_read(fileHandle, ptr, size) : 0;
}

int LFileGeneralLoadCB::tell()
{
  if (!fileHandle) throw LoadException("file not open", 0);
  int pos = zf_tell(fileHandle);
  if (pos == -1) throw LoadException("tell returns error", 0);
  return pos;
}

void LFileGeneralLoadCB::seekto(int pos)
{
  if (!fileHandle) throw LoadException("file not open", 0);
  if (zf_seek_to(fileHandle, pos) == -1) throw LoadException("seek error", tell());
}

void LFileGeneralLoadCB::seekrel(int ofs)
{
  if (!fileHandle) throw LoadException("file not open", 0);
  if (zf_seek_rel(fileHandle, ofs) == -1) throw LoadException("seek error", tell());
}

FullFileLoadCB::FullFileLoadCB(const char *name) : LFileGeneralLoadCB(nullptr)
{
  if (!name) return;
  targetName = dup_name(name);
  fileHandle = zf_open(name, ZF_READ);
}

bool FullFileLoadCB::open(const char *name, int mode)
{
  close();
  if (!name)
  {
    free_name(targetName);
    return false;
  }
  // The name is stored before the open, so it stays set to the requested file even when zf_open
  // fails.
  replace_name(targetName, name);
  fileHandle = zf_open(name, mode);
  return fileHandle != nullptr;
}

void FullFileLoadCB::close()
{
  if (fileHandle) zf_close(fileHandle);
  fileHandle = nullptr;
}

void FullFileLoadCB::beginFullFileBlock()
{
  if (blocks.size() != 0) ZAR_ASSERT_FAIL("blocks.count() == 0");
  // The block covers the whole file from offset 0 and has to be the outermost one, hence the check
  // that none is open.
  blocks.push_back(Block{0, zf_length(fileHandle)}, 8);
}

// --- output -----------------------------------------------------------------

LFileGeneralSaveCB::~LFileGeneralSaveCB()
{
  free_name(targetName);
}

void LFileGeneralSaveCB::write(const void *ptr, int size)
{
  if (!fileHandle) throw SaveException("file not open", 0);
  if (zf_write(fileHandle, ptr, size) != size) throw SaveException("write error", tell());
}

int LFileGeneralSaveCB::tryWrite(const void *ptr, int size)
{
  // A closed stream gives -1 here, whereas tryRead gives 0 for it.
  return fileHandle ? zf_write(fileHandle, ptr, size) : -1;
}

int LFileGeneralSaveCB::tell()
{
  if (!fileHandle) throw SaveException("file not open", 0);
  int pos = zf_tell(fileHandle);
  if (pos == -1) throw SaveException("tell returns error", 0);
  return pos;
}

void LFileGeneralSaveCB::seekto(int pos)
{
  if (!fileHandle) throw SaveException("file not open", 0);
  if (zf_seek_to(fileHandle, pos) == -1) throw SaveException("seek error", tell());
}

void LFileGeneralSaveCB::seektoend(int ofs)
{
  if (!fileHandle) throw SaveException("file not open", 0);
  if (zf_seek_end(fileHandle, ofs) == -1) throw SaveException("seek error", tell());
}

void LFileGeneralSaveCB::flush()
{
  if (fileHandle) zf_flush(fileHandle);
}

FullFileSaveCB::FullFileSaveCB(const char *name) : LFileGeneralSaveCB(nullptr)
{
  fileHandle = name ? zf_open(name, ZF_WRITE | ZF_CREATE) : nullptr;
  targetName = dup_name(name);
}

bool FullFileSaveCB::open(const char *name, int mode)
{
  close();
  fileHandle = name ? zf_open(name, mode) : nullptr;
  // Replaced only after zf_open has used `name`, which may be the stored string itself. A null
  // name drops the stored one and leaves the stream closed.
  replace_name(targetName, name);
  return fileHandle != nullptr;
}

void FullFileSaveCB::close()
{
  if (fileHandle) zf_close(fileHandle);
  fileHandle = nullptr;
}
