// The minidump writer: scratch reserved up front, the crash signal handler,
// and the dump itself, written with system calls only.
//
// File layout: the 32-byte header, the stream directory (12 bytes per
// stream) right after it, then each stream's data, appended in order and
// aligned to 8 bytes. Streams: thread list (3), module list (4), memory list
// (5), exception (6), system information (7), Linux maps (0x47670009) and,
// when given, the assertion record (0x47670002).
#include "minidumpWriter.h"

#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stddef.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cpuid.h>

namespace minidump
{
namespace
{
// ---- scratch -----------------------------------------------------------------

const int MAX_MAPPINGS = 8192, MAX_THREADS = 4096, MAX_MODULES = 1024;
const size_t NAME_POOL = 1 << 20, READ_BUF = 1 << 16, MAPS_TEXT = 2 << 20;
const int64_t MAX_STACK = 256 << 10;
const size_t ALT_STACK = 256 << 10;

struct Mapping
{
  uint64_t start, end, offset;
  bool readable, executable;
  uint32_t path; // offset into the name pool, 0: none
};

struct Module
{
  uint64_t base, size;
  uint32_t path;
  uint8_t buildId[32];
  uint32_t buildIdLen;
};

struct Scratch
{
  Mapping maps[MAX_MAPPINGS];
  int nMaps;
  Module modules[MAX_MODULES];
  int nModules;
  int tids[MAX_THREADS];
  int nTids;
  char names[NAME_POOL];
  size_t namesUsed;
  char mapsText[MAPS_TEXT];
  size_t mapsLen;
  char buf[READ_BUF];
  // Known before any crash.
  uint32_t cpus;
  char osText[512];
  char vendor[12];
  uint32_t cpuVersion, cpuFeatures;
};

Scratch *scratch = nullptr;
void *alt_stack = nullptr;

// ---- little helpers, safe in a signal handler ----------------------------------

bool is_digit(char c)
{
  return c >= '0' && c <= '9';
}
uint64_t parse_hex(const char *&p)
{
  uint64_t v = 0;
  for (;; p++)
  {
    const char c = *p;
    if (is_digit(c))
      v = v * 16 + uint64_t(c - '0');
    else if (c >= 'a' && c <= 'f')
      v = v * 16 + uint64_t(c - 'a' + 10);
    else
      return v;
  }
}

// Reads a /proc file whole into `out` (cut at `cap`); its length.
size_t read_proc(const char *path, char *out, size_t cap)
{
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  size_t n = 0;
  while (n < cap)
  {
    ssize_t r = read(fd, out + n, cap - n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    n += size_t(r);
  }
  close(fd);
  return n;
}

void load_mappings(Scratch &s)
{
  s.mapsLen = read_proc("/proc/self/maps", s.mapsText, MAPS_TEXT - 1);
  s.mapsText[s.mapsLen] = 0;
  s.nMaps = 0;
  s.namesUsed = 1; // offset 0 means "no path"
  for (const char *p = s.mapsText; *p && s.nMaps < MAX_MAPPINGS;)
  {
    Mapping m{};
    m.start = parse_hex(p);
    if (*p == '-') p++;
    m.end = parse_hex(p);
    while (*p == ' ') p++;
    m.readable = p[0] == 'r';
    m.executable = p[2] == 'x';
    while (*p && *p != ' ') p++;
    while (*p == ' ') p++;
    m.offset = parse_hex(p);
    for (int field = 0; field < 2; field++) // device, inode
    {
      while (*p == ' ') p++;
      while (*p && *p != ' ' && *p != '\n') p++;
    }
    while (*p == ' ') p++;
    const char *path = p;
    while (*p && *p != '\n') p++;
    const size_t len = size_t(p - path);
    if (len && s.namesUsed + len + 1 < NAME_POOL)
    {
      m.path = uint32_t(s.namesUsed);
      memcpy(s.names + s.namesUsed, path, len);
      s.names[s.namesUsed + len] = 0;
      s.namesUsed += len + 1;
    }
    if (*p == '\n') p++;
    s.maps[s.nMaps++] = m;
  }
}

bool readable(const Scratch &s, uint64_t addr, uint64_t len)
{
  for (int i = 0; i < s.nMaps; i++)
    if (s.maps[i].readable && addr >= s.maps[i].start && addr + len <= s.maps[i].end) return true;
  return false;
}

// The GNU build id from the ELF image mapped at `base`, read only where mapped.
uint32_t build_id(const Scratch &s, uint64_t base, uint8_t *out, uint32_t cap)
{
  if (!readable(s, base, sizeof(Elf64_Ehdr))) return 0;
  const Elf64_Ehdr *eh = (const Elf64_Ehdr *)base;
  if (memcmp(eh->e_ident, ELFMAG, SELFMAG) != 0 || eh->e_ident[EI_CLASS] != ELFCLASS64) return 0;
  const uint64_t ph = base + eh->e_phoff;
  if (eh->e_phentsize != sizeof(Elf64_Phdr) || !readable(s, ph, uint64_t(eh->e_phnum) * sizeof(Elf64_Phdr))) return 0;
  // Addresses in the image count from the first loaded segment's address.
  uint64_t first = UINT64_MAX;
  for (int i = 0; i < eh->e_phnum; i++)
  {
    const Elf64_Phdr *p = (const Elf64_Phdr *)(ph + i * sizeof(Elf64_Phdr));
    if (p->p_type == PT_LOAD && p->p_vaddr < first) first = p->p_vaddr & ~uint64_t(p->p_align ? p->p_align - 1 : 0);
  }
  if (first == UINT64_MAX) return 0;
  for (int i = 0; i < eh->e_phnum; i++)
  {
    const Elf64_Phdr *p = (const Elf64_Phdr *)(ph + i * sizeof(Elf64_Phdr));
    if (p->p_type != PT_NOTE) continue;
    uint64_t at = base + p->p_vaddr - first, end = at + p->p_memsz;
    if (!readable(s, at, p->p_memsz)) continue;
    while (at + sizeof(Elf64_Nhdr) <= end)
    {
      const Elf64_Nhdr *n = (const Elf64_Nhdr *)at;
      const uint64_t name = at + sizeof(Elf64_Nhdr), desc = name + ((n->n_namesz + 3) & ~3u);
      const uint64_t next = desc + ((n->n_descsz + 3) & ~3u);
      if (next > end) break;
      if (n->n_type == NT_GNU_BUILD_ID && n->n_namesz == 4 && memcmp((const void *)name, "GNU", 4) == 0)
      {
        const uint32_t len = n->n_descsz < cap ? n->n_descsz : cap;
        memcpy(out, (const void *)desc, len);
        return len;
      }
      at = next;
    }
  }
  return 0;
}

// Every file with an executable mapping, from its first mapping to its last.
void find_modules(Scratch &s)
{
  s.nModules = 0;
  for (int i = 0; i < s.nMaps && s.nModules < MAX_MODULES; i++)
  {
    const Mapping &m = s.maps[i];
    if (!m.path || s.names[m.path] != '/' || m.offset != 0) continue;
    uint64_t end = m.end;
    bool exec = m.executable;
    for (int j = i + 1; j < s.nMaps && s.maps[j].path && strcmp(s.names + s.maps[j].path, s.names + m.path) == 0; j++)
    {
      end = s.maps[j].end;
      exec |= s.maps[j].executable;
    }
    if (!exec) continue;
    Module &mod = s.modules[s.nModules++];
    mod.base = m.start;
    mod.size = end - m.start;
    mod.path = m.path;
    mod.buildIdLen = build_id(s, m.start, mod.buildId, sizeof(mod.buildId));
  }
}

void find_threads(Scratch &s)
{
  s.nTids = 0;
  int fd = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  for (;;)
  {
    long n = syscall(SYS_getdents64, fd, s.buf, sizeof(s.buf));
    if (n <= 0) break;
    for (long at = 0; at < n;)
    {
      const char *rec = s.buf + at;
      unsigned short reclen;
      memcpy(&reclen, rec + 16, 2);
      const char *name = rec + 19;
      if (is_digit(name[0]) && s.nTids < MAX_THREADS)
      {
        int tid = 0;
        for (const char *q = name; is_digit(*q); q++) tid = tid * 10 + (*q - '0');
        s.tids[s.nTids++] = tid;
      }
      at += reclen;
    }
  }
  close(fd);
}

// ---- the file ------------------------------------------------------------------

class Out
{
public:
  explicit Out(int fd) : fd(fd) {}
  // Appends at the next 8-byte boundary; the offset (RVA) written at.
  uint32_t append(const void *data, size_t n)
  {
    pos = (pos + 7) & ~uint64_t(7);
    const uint32_t at = uint32_t(pos);
    put(at, data, n);
    pos += n;
    return at;
  }
  void put(uint64_t at, const void *data, size_t n)
  {
    const char *p = (const char *)data;
    while (n > 0 && ok)
    {
      // The system call itself: a stack holds memory that a checking
      // runtime would refuse to let a library call read.
      ssize_t w = ssize_t(syscall(SYS_pwrite64, fd, p, n, off_t(at)));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0)
      {
        ok = false;
        break;
      }
      p += w, at += uint64_t(w), n -= size_t(w);
    }
  }
  uint64_t pos = 0;
  bool ok = true;

private:
  int fd;
};

// A UTF-8 text as the format's string: byte length, UTF-16 code units, a zero unit.
uint32_t append_string(Out &out, const char *text)
{
  uint16_t units[1024];
  uint32_t n = 0;
  for (const unsigned char *p = (const unsigned char *)text; *p && n + 2 < 1024;)
  {
    uint32_t c = *p++;
    int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (more) c &= 0x3F >> more;
    while (more-- > 0 && (*p & 0xC0) == 0x80) c = (c << 6) | (*p++ & 0x3F);
    if (c >= 0x10000)
    {
      c -= 0x10000;
      units[n++] = uint16_t(0xD800 | (c >> 10));
      units[n++] = uint16_t(0xDC00 | (c & 0x3FF));
    }
    else
      units[n++] = uint16_t(c);
  }
  units[n] = 0;
  const uint32_t bytes = n * 2;
  const uint32_t at = out.append(&bytes, 4);
  out.put(at + 4, units, (n + 1) * 2);
  out.pos = at + 4 + (n + 1) * 2;
  return at;
}

struct Location
{
  uint32_t size, rva;
};
struct MemoryDescriptor
{
  uint64_t start;
  Location memory;
};

// MDRawContextAMD64, laid out field by field.
struct ContextAmd64
{
  uint64_t home[6];
  uint32_t contextFlags, mxCsr;
  uint16_t cs, ds, es, fs, gs, ss;
  uint32_t eflags;
  uint64_t dr0, dr1, dr2, dr3, dr6, dr7;
  uint64_t rax, rcx, rdx, rbx, rsp, rbp, rsi, rdi, r8, r9, r10, r11, r12, r13, r14, r15, rip;
  uint8_t fltSave[512];
  uint8_t vectorRegister[26 * 16];
  uint64_t vectorControl, debugControl, lastBranchToRip, lastBranchFromRip, lastExceptionToRip, lastExceptionFromRip;
};
static_assert(sizeof(ContextAmd64) == 1232, "MDRawContextAMD64");

void fill_context(ContextAmd64 &c, const ucontext_t *uc)
{
  memset(&c, 0, sizeof(c));
  c.contextFlags = 0x0010000f; // AMD64: control, integer, segments, floating point
  const greg_t *g = uc->uc_mcontext.gregs;
  c.rax = uint64_t(g[REG_RAX]), c.rcx = uint64_t(g[REG_RCX]), c.rdx = uint64_t(g[REG_RDX]), c.rbx = uint64_t(g[REG_RBX]);
  c.rsp = uint64_t(g[REG_RSP]), c.rbp = uint64_t(g[REG_RBP]), c.rsi = uint64_t(g[REG_RSI]), c.rdi = uint64_t(g[REG_RDI]);
  c.r8 = uint64_t(g[REG_R8]), c.r9 = uint64_t(g[REG_R9]), c.r10 = uint64_t(g[REG_R10]), c.r11 = uint64_t(g[REG_R11]);
  c.r12 = uint64_t(g[REG_R12]), c.r13 = uint64_t(g[REG_R13]), c.r14 = uint64_t(g[REG_R14]), c.r15 = uint64_t(g[REG_R15]);
  c.rip = uint64_t(g[REG_RIP]);
  c.eflags = uint32_t(g[REG_EFL]);
  const uint64_t csgsfs = uint64_t(g[REG_CSGSFS]);
  c.cs = uint16_t(csgsfs), c.gs = uint16_t(csgsfs >> 16), c.fs = uint16_t(csgsfs >> 32);
  if (uc->uc_mcontext.fpregs)
  {
    memcpy(c.fltSave, uc->uc_mcontext.fpregs, sizeof(c.fltSave));
    c.mxCsr = uc->uc_mcontext.fpregs->mxcsr;
  }
}

const uint32_t DUMP_REQUESTED = 0xFFFFFFFF;

bool write_file(int fd, const ucontext_t *uc, const siginfo_t *info, int sig, const AssertionInfo *assertion)
{
  Scratch &s = *scratch;
  load_mappings(s);
  find_modules(s);
  find_threads(s);
  const int self = int(syscall(SYS_gettid));

  Out out(fd);
  enum
  {
    STREAMS_MAX = 8
  };
  struct Dir
  {
    uint32_t type;
    Location loc;
  } dir[STREAMS_MAX];
  int nDir = 0;
  out.pos = 32 + sizeof(dir);

  // The calling thread's registers and stack.
  ContextAmd64 ctx;
  fill_context(ctx, uc);
  const uint32_t ctxRva = out.append(&ctx, sizeof(ctx));
  MemoryDescriptor stack{};
  const uint64_t sp = ctx.rsp > 128 ? ctx.rsp - 128 : 0; // and the red zone below it
  for (int i = 0; i < s.nMaps; i++)
    if (s.maps[i].readable && sp >= s.maps[i].start && sp < s.maps[i].end)
    {
      const uint64_t len = s.maps[i].end - sp < uint64_t(MAX_STACK) ? s.maps[i].end - sp : uint64_t(MAX_STACK);
      stack.start = sp;
      stack.memory.size = uint32_t(len);
      stack.memory.rva = out.append((const void *)sp, len);
      break;
    }

  // Thread list: every thread, only the calling one with context and stack.
  {
    const uint32_t count = uint32_t(s.nTids);
    const uint32_t at = out.append(&count, 4);
    for (int i = 0; i < s.nTids; i++)
    {
      struct
      {
        uint32_t id, suspend, priorityClass, priority;
        uint64_t teb;
        MemoryDescriptor stack;
        Location context;
      } t{};
      static_assert(sizeof(t) == 48, "MDRawThread");
      t.id = uint32_t(s.tids[i]);
      if (s.tids[i] == self)
      {
        t.stack = stack;
        t.context = {uint32_t(sizeof(ctx)), ctxRva};
      }
      out.put(at + 4 + 48 * uint64_t(i), &t, sizeof(t));
    }
    out.pos = at + 4 + 48 * uint64_t(count);
    dir[nDir++] = {3, {uint32_t(out.pos - at), at}};
  }

  // Module list: names and build ids first, then the 108-byte records.
  {
    static uint32_t nameRva[MAX_MODULES], cvRva[MAX_MODULES], cvSize[MAX_MODULES];
    for (int i = 0; i < s.nModules; i++)
    {
      nameRva[i] = append_string(out, s.names + s.modules[i].path);
      uint8_t cv[4 + 32];
      const uint32_t sig = 0x4270454c; // "BpEL": an ELF build id
      memcpy(cv, &sig, 4);
      memcpy(cv + 4, s.modules[i].buildId, s.modules[i].buildIdLen);
      cvSize[i] = s.modules[i].buildIdLen ? 4 + s.modules[i].buildIdLen : 0;
      cvRva[i] = cvSize[i] ? out.append(cv, cvSize[i]) : 0;
    }
    const uint32_t count = uint32_t(s.nModules);
    const uint32_t at = out.append(&count, 4);
    for (int i = 0; i < s.nModules; i++)
    {
      uint8_t rec[108] = {};
      memcpy(rec, &s.modules[i].base, 8);
      const uint32_t size = uint32_t(s.modules[i].size);
      memcpy(rec + 8, &size, 4);
      memcpy(rec + 20, &nameRva[i], 4);
      const uint32_t fixedSig = 0xfeef04bd; // the version record's signature
      memcpy(rec + 24, &fixedSig, 4);
      memcpy(rec + 76, &cvSize[i], 4);
      memcpy(rec + 80, &cvRva[i], 4);
      out.put(at + 4 + 108 * uint64_t(i), rec, sizeof(rec));
    }
    out.pos = at + 4 + 108 * uint64_t(count);
    dir[nDir++] = {4, {uint32_t(out.pos - at), at}};
  }

  // Memory list: the stack.
  {
    const uint32_t count = stack.memory.size ? 1 : 0;
    const uint32_t at = out.append(&count, 4);
    if (count) out.put(at + 4, &stack, sizeof(stack));
    out.pos = at + 4 + sizeof(stack) * count;
    dir[nDir++] = {5, {uint32_t(out.pos - at), at}};
  }

  // Exception: the signal, or a requested dump.
  {
    struct
    {
      uint32_t threadId, align;
      uint32_t code, flags;
      uint64_t record, address;
      uint32_t numberParameters, align2;
      uint64_t information[15];
      Location context;
    } e{};
    static_assert(sizeof(e) == 168, "MDRawExceptionStream");
    e.threadId = uint32_t(self);
    e.code = info ? uint32_t(sig) : DUMP_REQUESTED;
    e.flags = info ? uint32_t(info->si_code) : 0;
    e.address = info ? uint64_t(info->si_addr) : ctx.rip;
    e.context = {uint32_t(sizeof(ctx)), ctxRva};
    dir[nDir++] = {6, {uint32_t(sizeof(e)), out.append(&e, sizeof(e))}};
  }

  // System information.
  {
    const uint32_t csd = append_string(out, s.osText);
    uint8_t si[56] = {};
    const uint16_t arch = 9, level = 6; // AMD64
    memcpy(si, &arch, 2);
    memcpy(si + 2, &level, 2);
    si[6] = uint8_t(s.cpus > 255 ? 255 : s.cpus);
    const uint32_t platform = 0x8201; // Linux
    memcpy(si + 20, &platform, 4);
    memcpy(si + 24, &csd, 4);
    memcpy(si + 32, s.vendor, 12);
    memcpy(si + 44, &s.cpuVersion, 4);
    memcpy(si + 48, &s.cpuFeatures, 4);
    dir[nDir++] = {7, {uint32_t(sizeof(si)), out.append(si, sizeof(si))}};
  }

  // The mappings as the kernel listed them.
  dir[nDir++] = {0x47670009, {uint32_t(s.mapsLen), out.append(s.mapsText, s.mapsLen)}};

  if (assertion) dir[nDir++] = {0x47670002, {uint32_t(sizeof(*assertion)), out.append(assertion, sizeof(*assertion))}};

  struct
  {
    uint32_t signature, version, streams, dirRva, checksum, time;
    uint64_t flags;
  } hdr{0x504d444d, 0xa793, uint32_t(nDir), 32, 0, uint32_t(time(nullptr)), 0};
  static_assert(sizeof(hdr) == 32, "MDRawHeader");
  out.put(0, &hdr, sizeof(hdr));
  out.put(32, dir, sizeof(Dir) * size_t(nDir));
  return out.ok;
}

// ---- signals -------------------------------------------------------------------

const int SIGNALS[] = {SIGSEGV, SIGABRT, SIGFPE, SIGILL, SIGBUS, SIGTRAP};
const int N_SIGNALS = int(sizeof(SIGNALS) / sizeof(SIGNALS[0]));
struct sigaction old_actions[N_SIGNALS];
ExceptionHandler *active_handler = nullptr;
std::atomic<bool> handling{false};

void restore_old_handlers()
{
  for (int i = 0; i < N_SIGNALS; i++) sigaction(SIGNALS[i], &old_actions[i], nullptr);
}

void on_signal(int sig, siginfo_t *info, void *uc)
{
  ExceptionHandler *h = active_handler;
  // One dump per crash: a second signal (another thread, or the dump
  // itself failing) goes to the handlers that were there before.
  if (h && !handling.exchange(true))
  {
    h->handleSignal(sig, info, uc);
  }
  restore_old_handlers();
  // A signal the kernel sent for a fault comes again when the instruction
  // is retried; one sent by a program is sent once more.
  if (info->si_code <= 0 || sig == SIGABRT) raise(sig);
}
} // namespace

bool reserve_minidump_scratch()
{
  if (scratch) return true;
  void *p = mmap(nullptr, sizeof(Scratch), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return false;
  scratch = (Scratch *)p;
  // What does not change while the process runs, known before any crash.
  long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  scratch->cpus = cpus > 0 ? uint32_t(cpus) : 1;
  utsname u;
  if (uname(&u) == 0)
  {
    size_t n = 0;
    const char *parts[] = {u.sysname, " ", u.release, " ", u.version, " ", u.machine};
    for (const char *part : parts)
    {
      size_t l = strlen(part);
      if (n + l + 1 > sizeof(scratch->osText)) break;
      memcpy(scratch->osText + n, part, l);
      n += l;
    }
    scratch->osText[n] = 0;
  }
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(0, &a, &b, &c, &d))
  {
    memcpy(scratch->vendor, &b, 4);
    memcpy(scratch->vendor + 4, &d, 4);
    memcpy(scratch->vendor + 8, &c, 4);
  }
  if (__get_cpuid(1, &a, &b, &c, &d)) scratch->cpuVersion = a, scratch->cpuFeatures = d;
  return true;
}

bool write_minidump(const char *path, const void *uc, const void *info, int sig, const AssertionInfo *assertion)
{
  if (!scratch) return false;
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool ok = write_file(fd, (const ucontext_t *)uc, (const siginfo_t *)info, sig, assertion);
  return close(fd) == 0 && ok;
}

MinidumpDescriptor::MinidumpDescriptor(const char *directory)
{
  size_t n = strlen(directory);
  if (n >= sizeof(dir)) n = sizeof(dir) - 1;
  memcpy(dir, directory, n);
  dir[n] = 0;
  file[0] = 0;
  updatePath();
}

void MinidumpDescriptor::updatePath()
{
  // A random UUID as the file name, laid out 8-4-4-4-12.
  uint8_t r[16] = {};
  if (syscall(SYS_getrandom, r, sizeof(r), 0) != long(sizeof(r)))
  {
    uint64_t t = uint64_t(time(nullptr)) ^ (uint64_t(getpid()) << 32);
    memcpy(r, &t, 8);
  }
  r[6] = (r[6] & 0x0F) | 0x40, r[8] = (r[8] & 0x3F) | 0x80;
  static const char hex[] = "0123456789abcdef";
  char name[40];
  int n = 0;
  for (int i = 0; i < 16; i++)
  {
    if (i == 4 || i == 6 || i == 8 || i == 10) name[n++] = '-';
    name[n++] = hex[r[i] >> 4];
    name[n++] = hex[r[i] & 15];
  }
  name[n] = 0;
  size_t d = strlen(dir);
  if (d + 1 + size_t(n) + 5 >= sizeof(file)) return;
  memcpy(file, dir, d);
  file[d] = '/';
  memcpy(file + d + 1, name, size_t(n));
  memcpy(file + d + 1 + n, ".dmp", 5);
}

ExceptionHandler::ExceptionHandler(const MinidumpDescriptor &descriptor, FilterCallback filter, MinidumpCallback callback,
                                   void *context, bool install, int server_fd)
    : desc(descriptor), filter(filter), callback(callback), context(context)
{
  (void)server_fd;
  reserve_minidump_scratch();
  if (!install) return;
  if (!alt_stack)
  {
    void *p = mmap(nullptr, ALT_STACK, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    alt_stack = p == MAP_FAILED ? nullptr : p;
  }
  if (alt_stack)
  {
    stack_t ss{};
    ss.ss_sp = alt_stack;
    ss.ss_size = ALT_STACK;
    sigaltstack(&ss, nullptr);
  }
  struct sigaction sa;
  memset(&sa, 0, sizeof(sa));
  sigemptyset(&sa.sa_mask);
  for (int s : SIGNALS) sigaddset(&sa.sa_mask, s);
  sa.sa_sigaction = on_signal;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  for (int i = 0; i < N_SIGNALS; i++) sigaction(SIGNALS[i], &sa, &old_actions[i]);
  active_handler = this;
  handling = false;
  installed = true;
}

ExceptionHandler::~ExceptionHandler()
{
  if (!installed) return;
  if (active_handler == this)
  {
    restore_old_handlers();
    active_handler = nullptr;
  }
}

bool ExceptionHandler::writeDump(const void *info, const void *uc, int sig, const AssertionInfo *assertion)
{
  const bool ok = write_minidump(desc.path(), uc, info, sig, assertion);
  const bool handled = callback ? callback(desc, context, ok) : ok;
  desc.updatePath();
  return handled;
}

bool ExceptionHandler::handleSignal(int sig, void *info, void *uc)
{
  if (filter && !filter(context)) return false;
  return writeDump(info, uc, sig, nullptr);
}

bool ExceptionHandler::WriteMinidump(const AssertionInfo *assertion)
{
  ucontext_t uc;
  getcontext(&uc);
  return writeDump(nullptr, &uc, 0, assertion);
}
} // namespace minidump
