// DataBlockParser: BLK text into an existing block. Built by the text loader
// for one load over a buffer that ends in LF and two NUL bytes; includes are
// spliced into that buffer while parsing, so it may move.
#pragma once

#include <ioSys/dataBlock.h>
#include <generic/zar_dynTab.h>
#include <util/str.h>

class DataBlockParser
{
public:
  // Limits that keep hostile or broken texts from exhausting the stack or
  // growing the buffer without end (an include cycle nests ever deeper).
  static constexpr int MAX_BLOCK_DEPTH = 256;
  static constexpr int MAX_INCLUDE_DEPTH = 32;

  // `text` already holds the loader's LF and two NUL bytes; `fname` (may be
  // null) is the first include-stack entry.
  DataBlockParser(Tab<char> &text, const char *fname, bool silent);

  bool parse(DataBlock &block, bool is_top) { return parseBlock(block, is_top, 0); }
  void syntaxError(const char *msg);
  bool skipWhite(bool allow_crlf);
  bool getIdent(String &name);
  bool getValue(String &value);

  const char *fileName = "";
  int curLine = 1;

private:
  bool parseBlock(DataBlock &block, bool is_top, int depth);
  // The statements after a name: "{ ... }", ":T = value" and "= value".
  bool parseSubBlock(DataBlock &block, const String &name, int depth);
  bool parseTypedParam(DataBlock &block, const String &name);
  bool parseSimpleParam(DataBlock &block, const String &name);
  // skipWhite, then "unexpected EOF" at the end of the text.
  bool skipToMore(bool allow_crlf);
  bool parseBlockDirective(DataBlock &block, const String &name, int depth);
  // `typed`: name:T = value; else the untyped name = value.
  bool parseParamDirective(DataBlock &block, const String &name, int type, const String &value, bool typed);
  bool parseInclude(DataBlock &block, int stmt_start, int stmt_depth, const char *including);
  bool parseIntoTemp(const DataBlock &like, int depth);
  bool addParamOrFail(DataBlock &block, const char *name, int type, const char *value);
  bool getQuoted(String &value);
  bool getTripleQuoted(String &value);
  bool getUnquoted(String &value);
  void newLine() { curLine++, curLineStart = int(cur - start); }
  void rebase(int cur_ofs);
  void popInclude();

  Tab<char> &text;
  char *start = nullptr, *cur = nullptr, *end = nullptr;
  int curLineStart = 0; // a position in the buffer: it survives the buffer moving
  DynTab<String> includeStack{tmpmem};
  DynTab<String> finishedNames{tmpmem};
  String nameBuf{tmpmem}, typeBuf{tmpmem}, valueBuf{tmpmem};
  Tab<char> scratch{tmpmem}; // values with escapes or comments are gathered here
  bool silent = false;
};

// The installed file notifier (null when none); the loaders tell it too.
extern DataBlock::IFileNotify *blk_file_notify;
