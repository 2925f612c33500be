// The caller's line as a TCP connection the door makes to the board (a
// board that cannot hand a socket over offers a port for the caller).
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/linux_internal.h"
#include "platform/platform.h"

namespace {

// "host:port" or "[v6 address]:port" into its parts; false when it is
// neither or the port is no number from 1 to 65535.
bool split_host_port(const char* text, char* host, size_t host_size, char* port,
                     size_t port_size) {
  const char* host_start = text;
  const char* host_end;
  const char* colon;
  if (text[0] == '[') {
    host_start = text + 1;
    host_end = strchr(host_start, ']');
    if (host_end == nullptr || host_end[1] != ':') return false;
    colon = host_end + 1;
  } else {
    colon = strrchr(text, ':');
    if (colon == nullptr) return false;
    host_end = colon;
  }
  const size_t host_length = static_cast<size_t>(host_end - host_start);
  const char* digits = colon + 1;
  const size_t port_length = strlen(digits);
  if (host_length == 0 || host_length >= host_size || port_length == 0 || port_length > 5 ||
      port_length >= port_size) {
    return false;
  }
  unsigned value = 0;
  for (const char* p = digits; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + static_cast<unsigned>(*p - '0');
  }
  if (value == 0 || value > 65535) return false;
  memcpy(host, host_start, host_length);
  host[host_length] = '\0';
  memcpy(port, digits, port_length + 1);
  return true;
}

// One connection attempt, until `deadline`; the socket or -1 with errno.
int connect_until(const struct addrinfo* a, long deadline) {
  int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
  if (fd < 0) return -1;
  if (connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
    if (errno != EINPROGRESS) {
      int saved = errno;
      close(fd);
      errno = saved;
      return -1;
    }
    for (;;) {
      const long left = deadline - linux_monotonic_ms();
      if (left <= 0) {
        close(fd);
        errno = ETIMEDOUT;
        return -1;
      }
      struct pollfd pfd = {fd, POLLOUT, 0};
      int r = poll(&pfd, 1, static_cast<int>(left));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) continue;  // the deadline is looked at again
      int error = 0;
      socklen_t length = sizeof error;
      if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
      if (error != 0) {
        close(fd);
        errno = error;
        return -1;
      }
      break;
    }
  }
  // The door's waits expect a blocking line; small echoes go out at once.
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

}  // namespace

bool plat_connect_line(const char* host_port, char* reason, size_t size) {
  char host[256];
  char port[8];
  if (!split_host_port(host_port, host, sizeof host, port, sizeof port)) {
    snprintf(reason, size, "not HOST:PORT with a port from 1 to 65535");
    return false;
  }
  struct addrinfo hints;
  memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  struct addrinfo* found = nullptr;
  int gai = getaddrinfo(host, port, &hints, &found);
  if (gai != 0) {
    snprintf(reason, size, "%s", gai == EAI_SYSTEM ? strerror(errno) : gai_strerror(gai));
    return false;
  }
  const long deadline = linux_monotonic_ms() + PLAT_CONNECT_SECONDS * 1000L;
  int fd = -1;
  int error = ECONNREFUSED;
  for (const struct addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    fd = connect_until(a, deadline);
    if (fd < 0) error = errno;
  }
  freeaddrinfo(found);
  if (fd < 0) {
    snprintf(reason, size, "%s", strerror(error));
    return false;
  }
  if (!plat_use_line(fd, false)) {
    close(fd);
    snprintf(reason, size, "the line is already in use");
    return false;
  }
  return true;
}
