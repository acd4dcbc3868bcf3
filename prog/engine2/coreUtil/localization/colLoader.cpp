// The column loader: one column of a localisation file into caller-owned
// lists, every row a new key.
#include <coreUtil/localizationTable.h>
#include <kernel/fatal.h>
#include <ioSys/fileIo.h>
#include <osApiWrappers/files.h>
#include <util/nameMap.h>

#include <string.h>

namespace
{
class LoadColParserCB : public ICsvParserCB
{
public:
  LoadColParserCB(NameMap *i, Tab<char *> *c) : ids(i), col(c) {}
  void allocateColumns(int n) override { col->reserve(col->size() + n); }
  int getCount(bool) override { return col->size(); }
  char *addKey(int, int len) override { return (char *)defaultmem->alloc((size_t)len); }
  int getKey(const char *, bool) override { return -1; }
  void onKeyProcessed(int, char *data, bool) override
  {
    dropText = false;
    for (int i = 0; i < ids->nameCount(); i++)
      if (strcmp(ids->getName(i), data) == 0)
      {
        ZAR_FATAL("Duplicate localization table entry '%s'", data);
        // Going on, the row's text is dropped so that key i still has text i.
        dropText = true;
        break;
      }
    if (!dropText) ids->addNameId(data);
    memfree_anywhere(data);
  }
  char *addValue(int, int len, int) override { return (char *)inimem->alloc((size_t)len); }
  void onValueProcessed(int, char *data) override
  {
    if (dropText)
      inimem->free(data);
    else
      col->push_back(data);
  }

  NameMap *ids;
  Tab<char *> *col;
  bool dropText = false;
};
} // namespace

bool load_col_from_csv(const char *file_name, int column, NameMap *ids, Tab<char *> *col)
{
  WinAutoLock lock(loc_crit_sec.demandInit()->handle());
  FullFileLoadCB cb(file_name);
  if (!cb.fileHandle) return false;
  int len = zf_length(cb.fileHandle);
  if (len < 0) return false;
  // A short read throws; the buffer goes with the unwinding like the lock.
  struct Buf
  {
    char *p;
    ~Buf() { memfree_anywhere(p); }
  } buf{(char *)defaultmem->alloc((size_t)len + 1)};
  cb.read(buf.p, len);
  buf.p[len] = 0;
  cb.close();
  LoadColParserCB parser(ids, col);
  return LocalizationTable::parseCsvV2(buf.p, len, column, &parser, false);
}
