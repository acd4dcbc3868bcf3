// Installs the crash handler and crashes, for the binder's crash tests.
//   crashHelper <dump dir> <uploader> <mode> <notes file>
// Modes: "segv" writes to a page without access, "abort" aborts, "thread"
// crashes on a second thread. The callbacks note what they are given in
// the notes file.
#include <breakpad/binder.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

namespace
{
int notes = -1;

void note(const char *what, const breakpad::CrashInfo &ci)
{
  char line[512];
  int n = snprintf(line, sizeof(line), "%s message=%s time=%lld requested=%d written=%d\n", what,
                   ci.message ? ci.message : "(none)", (long long)ci.time, ci.requested, ci.written);
  if (write(notes, line, size_t(n)) != n) _exit(3);
}

void crash_now(const char *mode)
{
  if (strcmp(mode, "abort") == 0) abort();
  // A page that cannot be written: a real fault, which no sanitizer takes
  // for a null pointer first.
  void *page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  *(volatile int *)page = 1;
}

void *crashing_thread(void *mode)
{
  crash_now((const char *)mode);
  return nullptr;
}

void *idle_thread(void *)
{
  for (;;) pause();
}
} // namespace

int main(int argc, char **argv)
{
  if (argc != 5) return 2;
  notes = open(argv[4], O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
  pthread_t idle;
  pthread_create(&idle, nullptr, idle_thread, nullptr);

  breakpad::Product product;
  product.name = "CrashHelper";
  product.version = "1.2.3.4";
  breakpad::Configuration c;
  c.dump_dir = argv[1];
  c.uploader = argv[2];
  c.url = "https://crash.test/submit";
  c.user_agent = "QM";
  c.pre_dump_cb = [](const breakpad::CrashInfo &ci) { note("pre", ci); };
  c.post_dump_cb = [](const breakpad::CrashInfo &ci) { note("post", ci); };
  breakpad::init(product, c);
  breakpad::add_file_to_report(argv[4]);
  breakpad::CrashInfo first{};
  first.message = "first";
  breakpad::dump(first);

  if (strcmp(argv[3], "thread") == 0)
  {
    pthread_t t;
    pthread_create(&t, nullptr, crashing_thread, (void *)"segv");
    pthread_join(t, nullptr);
  }
  else
    crash_now(argv[3]);
  return 0; // not reached
}
