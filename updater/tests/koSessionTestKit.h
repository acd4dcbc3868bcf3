// Shared pieces of the session tests: a fixture that owns one session and
// puts the process-wide HTTP client back as it found it, and a callback that
// records what the session reports.
#pragma once

#include "kovala2.h"
#include "koHttp.h"
#include "koSession.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kotest
{

inline bool waitUntil(const std::function<bool()> &cond, int ms)
{
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!cond())
  {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Records every onResult, decoding the result by its message.
class ResultLog : public IKovala2Cb
{
public:
  struct Entry
  {
    Kovala2Msg msg = 0;
    Kovala2Handle handle = nullptr;
    Kovala2Status status = 0;
    bool hasResult = false;
    std::string text;  // string or bytes of the result
    bool flag = false; // the check-version flag
    std::thread::id thread;
  };

  void onResult(Kovala2Msg msg, Kovala2Handle handle, Kovala2Status status, void *result) override
  {
    Entry e;
    e.msg = msg;
    e.handle = handle;
    e.status = status;
    e.hasResult = result != nullptr;
    e.thread = std::this_thread::get_id();
    if (result)
    {
      if (msg == KOVALA2_MSG_REMOTE_VERSION)
      {
        IKovala2String *s = static_cast<IKovala2String *>(result);
        e.text.assign(s->string(), s->length());
        s->free();
      }
      else if (msg == KOVALA2_MSG_GET_KOP || msg == KOVALA2_MSG_LOCAL_VERSION)
      {
        IKovala2Binary *b = static_cast<IKovala2Binary *>(result);
        e.text.assign(b->data(), b->size());
        b->free();
      }
      else if (msg == KOVALA2_MSG_CHECK_VERSION)
        e.flag = *static_cast<bool *>(result);
    }
    if (hook) hook(e);
    std::lock_guard<std::mutex> guard(lock);
    entries.push_back(e);
    changed.notify_all();
  }

  bool waitCount(size_t n, int ms)
  {
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, std::chrono::milliseconds(ms), [&] { return entries.size() >= n; });
  }
  std::vector<Entry> all()
  {
    std::lock_guard<std::mutex> guard(lock);
    return entries;
  }
  Entry first()
  {
    std::lock_guard<std::mutex> guard(lock);
    return entries.empty() ? Entry() : entries.front();
  }

  // Runs inside onResult, on the reporting thread.
  std::function<void(const Entry &)> hook;

private:
  std::mutex lock;
  std::condition_variable changed;
  std::vector<Entry> entries;
};

class SessionFixture : public ::testing::Test
{
protected:
  void SetUp() override { session = static_cast<KoSession *>(kovala2_create_session(nullptr)); }
  void TearDown() override
  {
    if (session) session->free();
    KoHttp &c = KoHttp::self();
    c.connectTimeout = 15;
    c.totalTimeout = 0;
    c.lowSpeedLimit = 64;
    c.lowSpeedTime = 10000;
    c.verbose = false;
    c.caCertificates.clear();
    c.dnsServers.clear();
    c.userAgentText.clear();
  }

  // Waits for an asynchronous action to leave its slot (its end handler).
  bool waitIdle(uint32_t actionId, int ms = 10000)
  {
    return waitUntil([&] { return !session->running(actionId); }, ms);
  }

  KoSession *session = nullptr;
};

} // namespace kotest
