// Block framing for every stream that can seek. IBaseSave writes a zero length
// word when a block opens and patches it when the block closes; IBaseLoad
// remembers where each open block starts and ends so that endBlock() can jump
// behind it whatever was read. Reading and positioning stay abstract.
#pragma once

#include <ioSys/genIo.h>
#include <generic/zar_tab.h>

class IBaseSave : public IGenSave
{
public:
  void beginBlock() override;
  void beginTaggedBlock(int tag) override;
  void endBlock() override;
  int getBlockLevel() override { return (int)blocks.size(); }

protected:
  // Position of the first byte after each open block's length word; grows in
  // steps of 8 entries.
  Tab<int> blocks{tmpmem};
};

class IBaseLoad : public IGenLoad
{
public:
  int beginBlock() override;
  int beginTaggedBlock() override;
  void endBlock() override;
  int getBlockLength() override;
  int getBlockRest() override;
  int getBlockLevel() override { return (int)blocks.size(); }

protected:
  struct Block
  {
    int start; // first byte after the length word
    int length;
  };
  Tab<Block> blocks{tmpmem};
};
