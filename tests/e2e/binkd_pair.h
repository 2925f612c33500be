// Two binkd mailers on localhost, each with its own directory, ports and
// configuration, started and stopped by the test: `uplink` (21:1/100) and
// `board` (21:1/101), each the other's passworded node. The board's
// binkd listens; the uplink's polls it once and ends, or the other way.
//
//   binkd::Pair pair(dir.path);
//   ASSERT_TRUE(pair.start_listener(pair.board)) << pair.error;
//   ASSERT_TRUE(pair.poll(pair.uplink, pair.board)) << pair.error;
//   pair.stop_listener();
//
// One listener runs at a time; stopping it and starting the other's turns
// the direction round.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "e2e/pty_session.h"
#include "fake/test_board.h"

namespace binkd {

constexpr char PROGRAM[] = "/usr/sbin/binkd";
constexpr char PASSWORD[] = "SECRET";

inline bool installed() { return access(PROGRAM, X_OK) == 0; }

// A port on 127.0.0.1 that nothing listens on at the moment.
inline int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  int port = -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0) {
    port = ntohs(a.sin_port);
  }
  close(fd);
  return port;
}

inline bool accepts(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

struct Node {
  std::string address;  // "21:1/100"
  std::string dir;      // everything of this mailer lives below it
  int port = -1;
  std::string inbound() const { return dir + "/in"; }
  std::string outbound() const { return dir + "/out"; }
  std::string config() const { return dir + "/binkd.cfg"; }
  std::string log() const { return dir + "/binkd.log"; }
};

inline void write_config(const Node& self, const Node& peer) {
  board::make_dirs(self.inbound());
  board::make_dirs(self.outbound());
  board::make_dirs(self.dir + "/tmp");
  board::make_dirs(self.dir + "/insecure");
  const std::string text =
      "domain fsxnet " + self.outbound() + " 21\n"
      "address " + self.address + "@fsxnet\n"
      "sysname \"Test " + self.address + "\"\n"
      "location \"Localhost\"\n"
      "sysop \"Sysop\"\n"
      "nodeinfo 115200,TCP,BINKP\n"
      "iport " + std::to_string(self.port) + "\n"
      "try 1\n"
      "hold 0\n"
      "call-delay 1\n"
      "rescan-delay 1\n"
      "log " + self.log() + "\n"
      "loglevel 5\n"
      "conlog 0\n"
      "inbound " + self.inbound() + "\n"
      "inbound-nonsecure " + self.dir + "/insecure\n"
      "temp-inbound " + self.dir + "/tmp\n"
      "pid-file " + self.dir + "/binkd.pid\n"
      "node " + peer.address + "@fsxnet 127.0.0.1:" + std::to_string(peer.port) + " " +
      PASSWORD + "\n";
  board::write_file(self.config(), text);
}

struct Pair {
  Node uplink;
  Node board;
  std::unique_ptr<e2e::Session> listener;
  std::string error;

  explicit Pair(const std::string& base) {
    uplink = {"21:1/100", base + "/uplink", free_port()};
    board = {"21:1/101", base + "/board", free_port()};
    write_config(uplink, board);
    write_config(board, uplink);
  }

  // Starts `node`'s binkd as a server only and waits until its port takes
  // connections.
  bool start_listener(const Node& node) {
    e2e::StartOptions o;
    o.program = PROGRAM;
    o.args = {"-s", "-q", node.config()};
    o.line = e2e::Line::PIPES;
    o.cwd = node.dir;
    stop_listener();
    listener = std::make_unique<e2e::Session>();
    if (!listener->start(o)) {
      error = listener->error();
      return false;
    }
    // Up to 30 s: a loaded machine can be slow to start it; a quick one
    // returns at once.
    for (int i = 0; i < 600; ++i) {
      if (accepts(node.port)) return true;
      if (!listener->running()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    error = "binkd does not listen on " + std::to_string(node.port) + ": " +
            board::read_file(node.log());
    return false;
  }

  // `from` polls `to` once, sends what its outbound holds for `to` and ends.
  bool poll(const Node& from, const Node& to) {
    e2e::Session client;
    e2e::StartOptions o;
    o.program = PROGRAM;
    o.args = {"-p", "-q", "-P", to.address + "@fsxnet", from.config()};
    o.line = e2e::Line::PIPES;
    o.cwd = from.dir;
    if (!client.start(o)) {
      error = client.error();
      return false;
    }
    const e2e::ExitResult end = client.wait_exit(30000);
    if (!end.exited || end.status != 0) {
      error = "binkd poll: " + end.describe() + "\n" + board::read_file(from.log());
      return false;
    }
    return true;
  }

  void stop_listener() {
    if (listener == nullptr) return;
    if (listener->running()) {
      listener->send_signal(SIGTERM);
      listener->wait_exit(10000);
    }
    listener.reset();
  }

  ~Pair() { stop_listener(); }
};

}  // namespace binkd
