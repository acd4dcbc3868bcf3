// One million framed messages (a length word, a tag and 16 to 48 bytes)
// from one thread to another: through ThreadSafeMsgIo, one message per write
// turn as the GUI's input queue writes them, and through
// boost::lockfree::spsc_queue carrying the same bytes, each message pushed
// whole or not at all. Both rings hold 16 KiB; a writer that finds too little
// room yields and tries again.
#include <ioSys/threadSafeMsgIo.h>

#include <boost/lockfree/spsc_queue.hpp>

#include <benchmark/benchmark.h>

#include <stdint.h>
#include <string.h>

#include <thread>

namespace
{
constexpr int kMessages = 1000000;
constexpr int kRing = 0x4000;

int body_len(int i)
{
  return 16 + (i * 7) % 33;
}

void BM_MsgQueue1M_ours(benchmark::State &state)
{
  char body[64];
  for (int i = 0; i < 64; i++) body[i] = char(i);
  for (auto _ : state)
  {
    ThreadSafeMsgIo q(kRing);
    std::thread writer(
        [&]
        {
          for (int i = 0; i < kMessages;)
          {
            IGenSave *w = q.startWrite();
            // As the peer asks for write_available, look at the room first
            // instead of letting the write throw on a full ring.
            if (static_cast<SimpleBlockSave *>(w)->getWinLen() < 8 + body_len(i))
            {
              q.endWrite();
              std::this_thread::yield();
              continue;
            }
            try
            {
              w->beginTaggedBlock(i);
              w->write(body, body_len(i));
              w->endBlock();
              q.endWrite();
              i++;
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
    long sum = 0;
    char in[64];
    for (int got = 0; got < kMessages;)
    {
      int n;
      IGenLoad *r = q.startRead(n);
      if (!r)
      {
        std::this_thread::yield();
        continue;
      }
      for (; n > 0; n--, got++)
      {
        sum += r->beginTaggedBlock();
        r->read(in, r->getBlockRest());
        r->endBlock();
      }
      q.endRead();
    }
    writer.join();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * (int64_t)kMessages);
}

void BM_MsgQueue1M_peer(benchmark::State &state)
{
  char body[64];
  for (int i = 0; i < 64; i++) body[i] = char(i);
  for (auto _ : state)
  {
    boost::lockfree::spsc_queue<char> q(kRing);
    std::thread writer(
        [&]
        {
          char msg[80];
          for (int i = 0; i < kMessages;)
          {
            int len = 4 + body_len(i);
            memcpy(msg, &len, 4);
            memcpy(msg + 4, &i, 4);
            memcpy(msg + 8, body, body_len(i));
            if ((int)q.write_available() < 4 + len)
            {
              std::this_thread::yield();
              continue;
            }
            q.push(msg, 4 + len);
            i++;
          }
        });
    long sum = 0;
    char in[80];
    for (int got = 0; got < kMessages;)
    {
      if (q.read_available() < 4)
      {
        std::this_thread::yield();
        continue;
      }
      // A message is pushed whole, so once its length word is there so is the rest.
      int len;
      q.pop((char *)&len, 4);
      q.pop(in, len);
      int tag;
      memcpy(&tag, in, 4);
      sum += tag;
      got++;
    }
    writer.join();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * (int64_t)kMessages);
}
} // namespace

BENCHMARK(BM_MsgQueue1M_ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MsgQueue1M_peer)->Unit(benchmark::kMillisecond)->UseRealTime();
