/*
 * Starts a program in a process group of its own, polls for its end, and ends it together with the
 * processes left in its group. The pid in RoadChild doubles as the group's id, so signals go to
 * its negative. road_wait and road_end_group both reap through road_exited, which stores the exit
 * status once; the status means something only after that. The remaining helpers turn a status
 * into text or a code, read a file's last lines and find a loopback port.
 */
#include "roadChild.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <errno.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <stdio.h>
#include <deque>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

RoadChild road_spawn(const std::vector<std::string> &argv, const std::string &folder,
                     const std::vector<std::pair<std::string, std::string>> &env, const std::string &out, std::string &why)
{
  RoadChild child;
  if (argv.empty())
  {
    why = "nothing to start";
    return child;
  }
  // Everything the child needs is made before the fork: after it only
  // async-signal-safe calls.
  std::vector<char *> args;
  for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  const int nullFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (outFd < 0 || nullFd < 0)
  {
    why = "cannot open " + out + ": " + strerror(errno);
    if (outFd >= 0) close(outFd);
    if (nullFd >= 0) close(nullFd);
    return child;
  }
  // The child's environment: this one's, with env's values set.
  std::vector<std::string> envText;
  for (char **e = environ; *e; e++)
  {
    bool replaced = false;
    // The "=" is part of the comparison, so setting DISPLAY replaces "DISPLAY=:0" but leaves
    // "DISPLAY_X=1" alone.
    for (const auto &[name, value] : env) replaced |= strncmp(*e, (name + "=").c_str(), name.size() + 1) == 0;
    if (!replaced) envText.push_back(*e);
  }
  for (const auto &[name, value] : env) envText.push_back(name + "=" + value);
  // Pointers are taken only once envText is complete: a later push_back could move the strings and
  // leave them dangling.
  std::vector<char *> envp;
  for (std::string &e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0)
  {
    setpgid(0, 0);
    // The road's own signal handling is not the child's.
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // dup2 leaves 0, 1 and 2 open across the exec, while the O_CLOEXEC originals close there. A
    // relative args[0] is resolved from folder, as chdir comes first and execve does not search
    // PATH.
    if (dup2(nullFd, 0) < 0 || dup2(outFd, 1) < 0 || dup2(outFd, 2) < 0 || chdir(folder.c_str()) != 0) _exit(126);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  // The close calls below may overwrite errno.
  const int forkErrno = errno;
  close(outFd);
  close(nullFd);
  if (pid < 0)
  {
    why = std::string("cannot start a process: ") + strerror(forkErrno);
    return child;
  }
  // Both sides set the group, so that it exists whichever runs first.
  setpgid(pid, pid);
  child.pid = pid;
  return child;
}

// Never blocks. Once reaped, the pid is not waited for again, since the system may reuse it. With
// ECHILD the real status cannot be had and 0 is stored.
bool road_exited(RoadChild &child)
{
  if (child.reaped || child.pid <= 0) return true;
  int status = 0;
  const pid_t r = waitpid(child.pid, &status, WNOHANG);
  if (r == child.pid || (r < 0 && errno == ECHILD))
  {
    child.status = r == child.pid ? status : 0;
    child.reaped = true;
  }
  return child.reaped;
}

// The child is checked before the clock, so even ms = 0 takes one look.
bool road_wait(RoadChild &child, int ms)
{
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!road_exited(child))
  {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

bool road_group_alive(pid_t group)
{
  // Signal 0 only tests for existence; EPERM means that a member exists but may not be signalled.
  if (group <= 0 || (kill(-group, 0) != 0 && errno != EPERM)) return false;
  // A killed member whose parent is gone may stay a zombie where nothing
  // reaps orphans (a container's first process): it still counts for kill()
  // but is no process left running. /proc tells them apart.
  std::error_code ec;
  for (const auto &entry : std::filesystem::directory_iterator("/proc", ec))
  {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    std::getline(in, stat);
    // "pid (comm) state ppid pgrp ...": comm may hold spaces and parentheses.
    const size_t close = stat.rfind(')');
    // A process that ended during the scan gives an empty line and is skipped here.
    if (close == std::string::npos) continue;
    char state = 0;
    long ppid = 0, pgrp = 0;
    if (sscanf(stat.c_str() + close + 1, " %c %ld %ld", &state, &ppid, &pgrp) != 3) continue;
    if (pgrp == group && state != 'Z' && state != 'X') return true;
  }
  return false;
}

bool road_end_group(RoadChild &child, int grace_ms)
{
  // Needed before the kill calls: a pid of 0 would signal the caller's own group, and -1 would
  // signal process 1.
  if (child.pid <= 0) return true;
  kill(-child.pid, SIGTERM);
  // A stopped process does not act on SIGTERM until it runs again.
  kill(-child.pid, SIGCONT);
  // Reaping the leader is not enough: processes it started can keep the group alive after it.
  auto gone = [&]
  {
    road_exited(child);
    return child.reaped && !road_group_alive(child.pid);
  };
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(grace_ms); !gone();)
  {
    if (std::chrono::steady_clock::now() >= end) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (gone()) return true;
  kill(-child.pid, SIGKILL);
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1); !gone();)
  {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::string road_exit_text(int status)
{
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return "exited with " + std::to_string(WEXITSTATUS(status));
}

int road_exit_code(int status)
{
  // The shell's convention: SIGKILL (9) gives 137, exit code 3 stays 3.
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

std::string road_tail(const std::string &path, int count)
{
  std::ifstream in(path, std::ios::binary);
  std::deque<std::string> lines;
  for (std::string line; std::getline(in, line);)
  {
    lines.push_back(line);
    if (int(lines.size()) > count) lines.pop_front();
  }
  std::string text;
  for (const std::string &l : lines) text += l + "\n";
  return text;
}

int road_free_port()
{
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(a);
  // The zeroed sin_port asks the system to pick a port, which getsockname then reads back.
  const bool ok = bind(fd, (sockaddr *)&a, sizeof(a)) == 0 && getsockname(fd, (sockaddr *)&a, &len) == 0;
  // The port is free again from here on and not reserved for the caller; 0 reports failure.
  close(fd);
  return ok ? ntohs(a.sin_port) : 0;
}
