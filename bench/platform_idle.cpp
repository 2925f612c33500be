// The real door idle at a key wait: CPU used, wake-ups, how fast a key is
// acted on, and how fast a hang-up ends it. Local call and remote call,
// each on a pseudo-terminal.
//
// Build with -DZQ_BENCH=ON and run:  build/bench/platform_idle [seconds]
// (default 10 seconds of idling per call kind). For each call the program
// makes a board in a temporary directory, starts the door, waits until its
// first screen is quiet, samples utime+stime from /proc/<pid>/stat over the
// idle time and prints the share of one core, and counts the times the
// door went to sleep and woke up again (voluntary context switches from
// /proc/<pid>/status: each wait that sleeps and returns is one); an idle
// door that sleeps in the kernel until input comes shows none or one. Then
// it presses keys that move
// the area highlight and times each answer; then closes the line and times
// the exit (status 200 expected).
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

void write_text(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

std::string make_board(bool remote) {
  char pattern[] = "/tmp/zqbench.XXXXXX";
  std::string dir = mkdtemp(pattern);
  write_text(dir + "/dorinfo1.def", std::string("Bench Board\r\nSam\r\nSysop\r\n") +
                                        (remote ? "COM1" : "COM0") +
                                        "\r\n2400 BAUD,N,8,1\r\n0\r\nJoe\r\nCaller\r\n"
                                        "Town\r\n1\r\n100\r\n");
  mkdir((dir + "/msgs").c_str(), 0777);
  std::string areas;
  for (int n = 1; n <= 30; ++n) {
    areas += "Area " + std::to_string(n) + ",0,x," + std::to_string(n) +
             ",0,x,,An area,x,x,1:2/3,,0\r\n";
  }
  write_text(dir + "/msgs/msgareas.lqr", areas);
  return dir;
}

void remove_board(const std::string& dir) {
  std::string command = "rm -rf '" + dir + "'";
  if (system(command.c_str()) != 0) fprintf(stderr, "could not remove %s\n", dir.c_str());
}

// Reads until nothing arrives for `quiet_ms`; returns the byte count.
size_t read_until_quiet(int fd, int quiet_ms, int limit_ms) {
  size_t total = 0;
  Clock::time_point start = Clock::now();
  char buffer[65536];
  while (ms_between(start, Clock::now()) < limit_ms) {
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, quiet_ms) <= 0) break;
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    total += static_cast<size_t>(n);
  }
  return total;
}

long cpu_ticks(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  size_t close = all.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(all.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  // Fields after the command: state is field 3; utime 14, stime 15.
  for (int index = 3; index <= 15 && rest >> field; ++index) {
    if (index == 14) utime = std::stol(field);
    if (index == 15) stime = std::stol(field);
  }
  return utime + stime;
}

// Voluntary context switches of the process so far (-1 when unknown).
long voluntary_switches(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
  }
  return -1;
}

// Time on the CPU in nanoseconds, finer than the ticks (-1 when the
// kernel does not keep scheduler statistics).
long long cpu_ns(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/schedstat");
  long long ns = -1;
  if (!(f >> ns)) return -1;
  return ns;
}

void run(bool remote, int seconds) {
  const char* kind = remote ? "remote" : "local";
  std::string dir = make_board(remote);
  struct winsize size = {25, 80, 0, 0};
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) {
    perror("forkpty");
    return;
  }
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) dup2(null_fd, 2);
    execl(ZQ_DOOR_BINARY, ZQ_DOOR_BINARY, "1", "msgs", static_cast<char*>(nullptr));
    _exit(127);
  }
  size_t first = read_until_quiet(master, 300, 5000);
  if (first == 0 || waitpid(pid, nullptr, WNOHANG) != 0) {
    printf("%s: the door did not reach its first screen\n", kind);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(master);
    remove_board(dir);
    return;
  }

  long ticks_per_second = sysconf(_SC_CLK_TCK);
  long before = cpu_ticks(pid);
  long long before_ns = cpu_ns(pid);
  long before_switches = voluntary_switches(pid);
  Clock::time_point start = Clock::now();
  // Idle: read (and drop) whatever comes, which should be nothing.
  size_t idle_bytes = read_until_quiet(master, seconds * 1000 + 100, seconds * 1000);
  double elapsed_s = ms_between(start, Clock::now()) / 1000.0;
  long used = cpu_ticks(pid) - before;
  long long used_ns = cpu_ns(pid) - before_ns;
  long switches = voluntary_switches(pid) - before_switches;
  printf("%s: idle %.1f s at the key wait, CPU %.3f %% of one core (%ld ticks), %zu bytes sent\n",
         kind, elapsed_s, 100.0 * static_cast<double>(used) /
                              (static_cast<double>(ticks_per_second) * elapsed_s),
         used, idle_bytes);
  if (before_switches >= 0) {
    printf("%s: %ld wake-ups in %.1f s idle (%.1f per second)\n", kind, switches, elapsed_s,
           static_cast<double>(switches) / elapsed_s);
  }
  if (before_ns >= 0) {
    printf("%s: on the CPU %.3f ms in %.1f s (scheduler statistics): %.4f %% of one core\n", kind,
           static_cast<double>(used_ns) / 1e6, elapsed_s,
           100.0 * static_cast<double>(used_ns) / (elapsed_s * 1e9));
  }

  // Keys that move the highlight right and back (6 and 4), after an idle
  // pause each, so that the door is asleep in its wait when the key comes.
  std::vector<double> answers;
  char buffer[65536];
  for (int i = 0; i < 20; ++i) {
    read_until_quiet(master, 100, 1000);
    const char key = (i % 2 == 0) ? '6' : '4';
    Clock::time_point sent = Clock::now();
    if (write(master, &key, 1) != 1) break;
    struct pollfd p = {master, POLLIN, 0};
    if (poll(&p, 1, 2000) <= 0) break;
    answers.push_back(ms_between(sent, Clock::now()));
    if (read(master, buffer, sizeof buffer) <= 0) break;
  }
  if (!answers.empty()) {
    std::sort(answers.begin(), answers.end());
    printf("%s: key to first byte of the answer: median %.2f ms, max %.2f ms (%zu keys)\n",
           kind, answers[answers.size() / 2], answers.back(), answers.size());
  }

  read_until_quiet(master, 200, 1000);
  Clock::time_point hung = Clock::now();
  close(master);
  int status = 0;
  for (;;) {
    pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid) break;
    if (ms_between(hung, Clock::now()) > 5000) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      printf("%s: the door did not end within 5 s of the hang-up\n", kind);
      break;
    }
    usleep(100);
  }
  printf("%s: hang-up to exit %.2f ms, exit status %d\n", kind,
         ms_between(hung, Clock::now()), WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  remove_board(dir);
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = argc > 1 ? atoi(argv[1]) : 10;
  if (seconds < 1) seconds = 1;
  run(false, seconds);
  run(true, seconds);
  return 0;
}
