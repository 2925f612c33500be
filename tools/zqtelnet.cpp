// zqtelnet: serves a program to a telnet client.
//
//   zqtelnet [--cp437] <program> [arguments...]
//
// Standard input and output are the client's connection (socat, inetd or
// the like hand it over). The program runs on a pseudo-terminal of its own,
// as a door runs on a caller's line; zqtelnet speaks the telnet protocol
// between the two (see tools/lib/telnet_filter.h). The client's terminal is
// taken to be UTF-8; --cp437 passes the door's bytes unchanged, for
// terminals that show the PC character set themselves.
//
// When the client goes away the program's line hangs up (it gets SIGHUP);
// when the program ends, the connection is closed. The exit status is the
// program's.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "telnet_filter.h"

namespace {

bool write_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// A pseudo-terminal for the program; the child's end is opened by the child.
int open_terminal(std::string* slave_name) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) return -1;
  if (grantpt(master) != 0 || unlockpt(master) != 0) {
    close(master);
    return -1;
  }
  const char* name = ptsname(master);
  if (name == nullptr) {
    close(master);
    return -1;
  }
  *slave_name = name;
  struct winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  ioctl(master, TIOCSWINSZ, &size);
  return master;
}

[[noreturn]] void run_child(const std::string& slave_name, char** argv) {
  setsid();
  const int slave = open(slave_name.c_str(), O_RDWR);  // becomes the controlling terminal
  if (slave < 0) _exit(127);
  ioctl(slave, TIOCSCTTY, 0);
  dup2(slave, 0);
  dup2(slave, 1);
  if (slave > 1) close(slave);
  signal(SIGPIPE, SIG_DFL);
  execvp(argv[0], argv);
  fprintf(stderr, "zqtelnet: %s: %s\n", argv[0], strerror(errno));
  _exit(127);
}

int exit_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  bool utf8 = true;
  int first = 1;
  if (argc > 1 && strcmp(argv[1], "--cp437") == 0) {
    utf8 = false;
    first = 2;
  }
  if (first >= argc) {
    fprintf(stderr, "usage: zqtelnet [--cp437] <program> [arguments...]\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);

  std::string slave_name;
  const int master = open_terminal(&slave_name);
  if (master < 0) {
    fprintf(stderr, "zqtelnet: no pseudo-terminal: %s\n", strerror(errno));
    return 1;
  }
  const pid_t child = fork();
  if (child < 0) {
    fprintf(stderr, "zqtelnet: fork: %s\n", strerror(errno));
    return 1;
  }
  if (child == 0) {
    close(master);
    run_child(slave_name, argv + first);
  }

  TelnetFilter filter(utf8);
  bool client_open = write_all(1, TelnetFilter::greeting());
  uint8_t buffer[4096];
  while (client_open) {
    struct pollfd fds[2] = {{0, POLLIN, 0}, {master, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // the program has ended (EIO once its side is closed)
      std::string out;
      filter.from_door(buffer, static_cast<size_t>(n), &out);
      if (!write_all(1, out)) client_open = false;
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t n = read(0, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        client_open = false;  // the caller hung up
        break;
      }
      std::string to_door;
      std::string to_client;
      filter.from_client(buffer, static_cast<size_t>(n), &to_door, &to_client);
      if (!to_client.empty() && !write_all(1, to_client)) client_open = false;
      if (!to_door.empty()) write_all(master, to_door);
    }
  }
  // Closing our side hangs up the program's line.
  close(master);
  close(1);
  // A program that goes on after the hang-up is ended: after 10 seconds
  // with SIGTERM, 2 seconds later with SIGKILL.
  int status = 0;
  for (int tenth = 0;; ++tenth) {
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child || (done < 0 && errno != EINTR)) break;
    if (tenth == 100) kill(-child, SIGTERM);
    if (tenth == 120) kill(-child, SIGKILL);
    usleep(100 * 1000);
  }
  return exit_status(status);
}
