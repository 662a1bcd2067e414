#include "input/terminal/job_control.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace input {

namespace {

// the parent of pid, from /proc; 0 when it cannot be told
pid_t parent_of(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return 0;
  char buffer[512];
  const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, file);
  std::fclose(file);
  buffer[n] = '\0';
  // "pid (name) state ppid ...": the name may hold spaces and parentheses
  const char* close = std::strrchr(buffer, ')');
  int parent = 0;
  char state = 0;
  if (close == nullptr || std::sscanf(close + 1, " %c %d", &state, &parent) != 2) return 0;
  return parent;
}

}  // namespace

bool can_suspend() {
  struct sigaction current {};
  if (sigaction(SIGTSTP, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) return false;
  // The group is orphaned unless one of its members has a parent in another
  // group of the same session; the line of ancestors is where that parent
  // (a shell with job control) is found in practice.
  const pid_t group = getpgrp();
  const pid_t session = getsid(0);
  pid_t pid = getppid();
  for (int depth = 0; depth < 64 && pid > 1; ++depth) {
    if (getsid(pid) != session) return false;
    if (getpgid(pid) != group) return true;
    pid = parent_of(pid);
  }
  return false;
}

void suspend_process_group() { kill(0, SIGTSTP); }

}  // namespace input
