// File streams over the engine's file handles. The LFileGeneral pair works on
// a handle that the caller opened and closes; the FullFile pair opens a file
// by name (real or inside a mounted image), owns the handle and closes it.
// A stream whose file did not open has a null `fileHandle`: every exact
// operation then throws "file not open".
#pragma once

#include <ioSys/baseIo.h>
#include <osApiWrappers/files.h>

class LFileGeneralLoadCB : public IBaseLoad
{
public:
  explicit LFileGeneralLoadCB(void *handle) : fileHandle(handle) {}
  ~LFileGeneralLoadCB() override;

  void read(void *ptr, int size) override;
  int tryRead(void *ptr, int size) override;
  int tell() override;
  void seekto(int pos) override;
  void seekrel(int ofs) override;
  const char *getTargetName() override { return targetName ? targetName : ""; }

  void *fileHandle = nullptr; // not owned here; FullFileLoadCB owns it
  char *targetName = nullptr; // strmem copy, owned
};

class LFileGeneralSaveCB : public IBaseSave
{
public:
  explicit LFileGeneralSaveCB(void *handle) : fileHandle(handle) {}
  ~LFileGeneralSaveCB() override;

  void write(const void *ptr, int size) override;
  int tryWrite(const void *ptr, int size) override;
  int tell() override;
  void seekto(int pos) override;
  void seektoend(int ofs = 0) override;
  const char *getTargetName() override { return targetName ? targetName : ""; }
  void flush() override;

  void *fileHandle = nullptr;
  char *targetName = nullptr;
};

class FullFileLoadCB : public LFileGeneralLoadCB
{
public:
  explicit FullFileLoadCB(const char *name);
  ~FullFileLoadCB() override { close(); }

  // Closes the current file and opens `name` with `mode` (file-layer flags).
  bool open(const char *name, int mode);
  void close();
  // A block over the whole file (no length word), so getBlockRest() tells
  // how much of the file is left.
  void beginFullFileBlock();
};

class FullFileSaveCB : public LFileGeneralSaveCB
{
public:
  explicit FullFileSaveCB(const char *name);
  ~FullFileSaveCB() override { close(); }

  bool open(const char *name, int mode);
  void close();
};
