// The windowed road's child programs: the launcher in a process group of its
// own, so that one signal reaches whatever it started, and its end.
#pragma once

#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

struct RoadChild
{
  pid_t pid = -1; // also the process group's id
  int status = 0; // waitpid's, once reaped
  bool reaped = false;
};

// Starts argv[0] in folder as the leader of a new process group, with the
// environment's values changed by env (name, value), standard input from
// /dev/null and standard output and error appended to out. Returns the
// child, or pid -1 with the reason in why.
RoadChild road_spawn(const std::vector<std::string> &argv, const std::string &folder,
                     const std::vector<std::pair<std::string, std::string>> &env, const std::string &out, std::string &why);

// Whether the leader has ended (reaping it).
bool road_exited(RoadChild &child);

// Waits up to ms for the leader's end; true when it ended.
bool road_wait(RoadChild &child, int ms);

// SIGTERM to the whole group, SIGKILL to what is left of it after grace_ms;
// returns once no process of the group is left (bounded by a second after
// the SIGKILL) and the leader is reaped. True when the group is gone.
bool road_end_group(RoadChild &child, int grace_ms);

// Whether any process of the group is left (a reaped leader is not).
bool road_group_alive(pid_t group);

// "exited with 0", "killed by signal 9".
std::string road_exit_text(int status);

// The exit code, or 128 + the signal.
int road_exit_code(int status);

// The last lines of a file, at most count.
std::string road_tail(const std::string &path, int count);

// A port on 127.0.0.1 that nothing listens on now (the system's pick), or 0.
int road_free_port();
