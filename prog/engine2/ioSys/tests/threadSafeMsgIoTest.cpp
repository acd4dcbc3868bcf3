// The ring-buffer block streams and the message queue over them: framing,
// the wrap at the ring's end, a full ring, and two threads passing a million
// messages.
#include <ioSys/threadSafeMsgIo.h>

#include <testSupport/streamChecks.h>

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <string>
#include <thread>
#include <vector>

namespace
{
void write_msg(IGenSave &w, int tag, const std::string &body)
{
  w.beginTaggedBlock(tag);
  w.write(body.data(), (int)body.size());
  w.endBlock();
}

// Reads one tagged message: "tag:body".
std::string read_msg(IGenLoad &r)
{
  int tag = r.beginTaggedBlock();
  std::string body(r.getBlockRest(), '\0');
  r.read(body.data(), (int)body.size());
  r.endBlock();
  return std::to_string(tag) + ":" + body;
}

std::vector<std::string> read_all(ThreadSafeMsgIo &q)
{
  std::vector<std::string> got;
  int n = -1;
  if (IGenLoad *r = q.startRead(n))
  {
    while (n--) got.push_back(read_msg(*r));
    q.endRead();
  }
  return got;
}

// Payload of message `seq`: 0 to 40 bytes that depend on it.
std::string payload(uint32_t seq)
{
  std::string s((seq * 7) % 41, '\0');
  for (size_t i = 0; i < s.size(); i++) s[i] = char(seq * 31 + i);
  return s;
}
} // namespace

TEST(ThreadSafeMsgIo, TurnsPublishWholeTopLevelBlocks)
{
  ThreadSafeMsgIo q(0x4000);
  int n = -1;
  EXPECT_EQ(q.startRead(n), nullptr);
  EXPECT_EQ(n, 0);

  IGenSave *w = q.startWrite();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(static_cast<SimpleBlockSave *>(w)->getWinLen(), 0x4000 - 8);
  EXPECT_STREQ(w->getTargetName(), "(msg)");
  EXPECT_EQ(q.startWrite(), nullptr) << "a turn is open";
  write_msg(*w, 1, "first");
  write_msg(*w, 2, "second");
  q.endWrite();

  // Bytes outside any block publish nothing.
  w = q.startWrite();
  w->writeInt(42);
  q.endWrite();

  // A block left open is closed, its length patched, and published.
  w = q.startWrite();
  w->beginTaggedBlock(3);
  w->write("open", 4);
  q.endWrite();

  IGenLoad *r = q.startRead(n);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(n, 3);
  EXPECT_STREQ(r->getTargetName(), "(msg)");
  int again = -1;
  EXPECT_EQ(q.startRead(again), nullptr);
  EXPECT_EQ(again, -1) << "unchanged while a turn is open";
  EXPECT_EQ(read_msg(*r), "1:first");
  EXPECT_EQ(read_msg(*r), "2:second");
  // The second turn's int was never published: the third turn wrote over it.
  EXPECT_EQ(read_msg(*r), "3:open");
  char b[4];
  EXPECT_EQ(r->tryRead(b, 4), 0);
  EXPECT_LOAD_THROW(r->read(b, 4), "read error", r->tell());
  q.endRead();
  EXPECT_EQ(q.startRead(n), nullptr);
  EXPECT_EQ(n, 0);
}

TEST(ThreadSafeMsgIo, EndReadConsumesTheWholeTurn)
{
  ThreadSafeMsgIo q(256);
  IGenSave *w = q.startWrite();
  for (int i = 0; i < 3; i++) write_msg(*w, i, "m");
  q.endWrite();
  int n;
  IGenLoad *r = q.startRead(n);
  ASSERT_EQ(n, 3);
  r->beginTaggedBlock(); // left open: endRead closes it
  q.endRead();
  EXPECT_EQ(q.startRead(n), nullptr);

  w = q.startWrite();
  write_msg(*w, 9, "later");
  q.endWrite();
  EXPECT_EQ(read_all(q), std::vector<std::string>{"9:later"});
}

TEST(ThreadSafeMsgIo, MessagesWrapAroundTheRing)
{
  // A 64-byte ring: every shift of the start makes some message, and in
  // turn some length word, tag or body, run across the end.
  for (int shift = 0; shift < 40; shift++)
  {
    ThreadSafeMsgIo q(64);
    if (shift)
    {
      IGenSave *w = q.startWrite();
      write_msg(*w, 0, std::string(shift, 'p'));
      q.endWrite();
      read_all(q);
    }
    for (int round = 0; round < 3; round++)
    {
      IGenSave *w = q.startWrite();
      write_msg(*w, 0x01020304 + round, "abcdefghijkl");
      write_msg(*w, 7, "xy");
      q.endWrite();
      ASSERT_EQ(read_all(q), (std::vector<std::string>{std::to_string(0x01020304 + round) + ":abcdefghijkl", "7:xy"}))
          << "shift " << shift;
    }
  }
}

TEST(ThreadSafeMsgIo, AFullRingDropsTheMessageThatDidNotFit)
{
  ThreadSafeMsgIo q(64); // 56 bytes per turn at most
  IGenSave *w = q.startWrite();
  write_msg(*w, 1, std::string(20, 'a')); // 28 bytes
  w->beginTaggedBlock(2);
  std::string big(30, 'b');
  EXPECT_SAVE_THROW(w->write(big.data(), 30), "cant write full packet", 36);
  EXPECT_SAVE_THROW(q.endWrite(), "cant write full packet", 28);
  EXPECT_EQ(read_all(q), std::vector<std::string>{"1:" + std::string(20, 'a')});

  // A turn whose only write did not fit publishes nothing; the queue goes on.
  w = q.startWrite();
  ASSERT_NE(w, nullptr) << "the failed turn was closed";
  std::string huge(100, 'h');
  EXPECT_SAVE_THROW(w->write(huge.data(), 100), "cant write full packet", 0);
  EXPECT_SAVE_THROW(q.endWrite(), "cant write full packet", 0);
  int n;
  EXPECT_EQ(q.startRead(n), nullptr);
  w = q.startWrite();
  write_msg(*w, 3, "ok");
  q.endWrite();
  EXPECT_EQ(read_all(q), std::vector<std::string>{"3:ok"});
}

TEST(ThreadSafeMsgIo, StreamLimits)
{
  ThreadSafeMsgIo q(1024);
  IGenSave *w = q.startWrite();
  EXPECT_SAVE_THROW(w->seektoend(0), "seek to end not supported", 0);
  EXPECT_SAVE_THROW(w->seekto(1017), "seek out of range", 0);
  EXPECT_SAVE_THROW(w->endBlock(), "block not begun", 0);
  for (int i = 0; i < 32; i++) w->beginBlock();
  EXPECT_SAVE_THROW(w->beginBlock(), "too much nested blocks", 128);
  q.endWrite(); // closes all 32: one message

  int n;
  IGenLoad *r = q.startRead(n);
  ASSERT_EQ(n, 1);
  EXPECT_LOAD_THROW(r->getBlockLength(), "block not begun", 0);
  EXPECT_LOAD_THROW(r->endBlock(), "endBlock without beginBlock", 0);
  for (int i = 0; i < 32; i++) EXPECT_EQ(r->beginBlock(), 124 - 4 * i);
  EXPECT_EQ(r->getBlockLevel(), 32);
  EXPECT_LOAD_THROW(r->beginBlock(), "too much nested blocks", 128);
  EXPECT_LOAD_THROW(r->seekto(129), "seek out of range", 128);
  EXPECT_LOAD_THROW(r->seekrel(-129), "seek out of range", 128);
  q.endRead();

  // A negative length word is refused.
  w = q.startWrite();
  w->beginBlock();
  w->writeInt(-5);
  w->endBlock();
  q.endWrite();
  r = q.startRead(n);
  EXPECT_EQ(r->beginBlock(), 4);
  EXPECT_LOAD_THROW(r->beginBlock(), "bad block header", 8);
  q.endRead();
}

TEST(ThreadSafeMsgIo, AMillionMessagesBetweenTwoThreads)
{
  constexpr uint32_t kCount = 1000000;
  ThreadSafeMsgIo q(0x4000);
  std::thread writer(
      [&]
      {
        uint32_t seq = 0;
        while (seq < kCount)
        {
          IGenSave *w = q.startWrite();
          try
          {
            // Up to five messages a turn; a full ring throws, and those
            // written whole before it went out.
            for (int k = 0; k < 5 && seq < kCount; k++)
            {
              std::string body = payload(seq);
              w->beginTaggedBlock((int)seq);
              w->write(body.data(), (int)body.size());
              w->endBlock();
              seq++;
            }
            q.endWrite();
          }
          catch (const IGenSave::SaveException &)
          {
            try
            {
              q.endWrite();
            }
            catch (const IGenSave::SaveException &)
            {
            }
            std::this_thread::yield();
          }
        }
      });

  uint32_t next = 0;
  std::string bad;
  while (next < kCount)
  {
    int n;
    IGenLoad *r = q.startRead(n);
    if (!r)
    {
      std::this_thread::yield();
      continue;
    }
    for (; n > 0; n--, next++)
    {
      uint32_t tag = (uint32_t)r->beginTaggedBlock();
      std::string body(r->getBlockRest(), '\0');
      r->read(body.data(), (int)body.size());
      r->endBlock();
      if ((tag != next || body != payload(next)) && bad.empty())
        bad = "message " + std::to_string(next) + " came as " + std::to_string(tag);
    }
    q.endRead();
  }
  writer.join();
  EXPECT_EQ(bad, "");
  EXPECT_EQ(next, kCount);
}
