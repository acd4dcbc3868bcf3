// A string table: many zero-terminated strings back to back in one strmem
// block, freed with the table.
#pragma once

#include <memory/memAlloc.h>

// Many zero-terminated strings back to back in one strmem block.
struct StrTable
{
  char *data = nullptr;
  int size = 0;

  StrTable() = default;
  StrTable(const StrTable &) = delete;
  StrTable &operator=(const StrTable &) = delete;
  ~StrTable() { memfree_anywhere(data); }
};
