#!/usr/bin/env python3
"""A stand-in for a board that starts doors the two ways of today's boards,
for trying the door by hand as a caller and a sysop (one caller at a time).

  modern_board.py socket  PORT NODE_DIR NODE MSGDIR ["Caller Name"]
      Takes telnet callers on localhost PORT, sets the line up as a board
      does (WILL ECHO, WILL SUPPRESS-GO-AHEAD), writes NODE_DIR/door32.sys
      (comm type 2, the caller's socket as descriptor 5) and runs
      zqmsgs --dropfile door32.sys NODE MSGDIR with the socket handed over.

  modern_board.py connect PORT NODE_DIR NODE MSGDIR ["Caller Name"]
      Takes telnet callers on localhost PORT and offers each a port of its
      own (an ephemeral one) that carries the caller; runs
      zqmsgs --connect 127.0.0.1:<that port> NODE MSGDIR with a DOOR32.SYS of
      comm type 0 beside it, and relays the bytes, speaking telnet to the
      caller and raw bytes to the door.

The door is "zqmsgs" on PATH, or the program named by $ZQMSGS. The door's
exit status is printed after each call (1: a regular end, 200: a dropped
line). Ctrl-C stops the board.
"""
import os
import select
import socket
import subprocess
import sys

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
ECHO, SGA = 1, 3
HANDED_FD = 5


def door32_text(comm_type, handle, name):
    lines = [str(comm_type), str(handle), "38400", "Modern Test Board", "1", name, name.split(" ")[0],
             "100", "60", "1", "1"]
    return "".join(line + "\r\n" for line in lines)


def door_program():
    return os.environ.get("ZQMSGS", "zqmsgs")


class TelnetStrip:
    """The caller's keys without the telnet protocol (the board's side)."""

    def __init__(self):
        self.state = 0

    def feed(self, data):
        out = bytearray()
        for c in data:
            if self.state == 0:
                if c == IAC:
                    self.state = 1
                else:
                    out.append(c)
            elif self.state == 1:
                if c == IAC:
                    out.append(c)
                    self.state = 0
                elif c >= WILL:
                    self.state = 2
                elif c == SB:
                    self.state = 3
                else:
                    self.state = 0
            elif self.state == 2:
                self.state = 0
            elif self.state == 3:
                if c == IAC:
                    self.state = 4
            else:
                self.state = 0 if c == SE else 3
        return bytes(out)


def listen(port):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", port))
    s.listen(1)
    return s


def socket_call(caller, node_dir, node, msgdir, name):
    caller.sendall(bytes([IAC, WILL, ECHO, IAC, WILL, SGA]))
    with open(os.path.join(node_dir, "door32.sys"), "w", newline="") as f:
        f.write(door32_text(2, HANDED_FD, name))
    os.dup2(caller.fileno(), HANDED_FD, inheritable=True)
    try:
        door = subprocess.Popen([door_program(), "--dropfile", "door32.sys", node, msgdir],
                                cwd=node_dir, pass_fds=(HANDED_FD,), stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL)
    finally:
        os.close(HANDED_FD)
    caller.close()  # the door holds the caller now
    return door.wait()


def connect_call(caller, node_dir, node, msgdir, name):
    caller.sendall(bytes([IAC, WILL, ECHO, IAC, WILL, SGA]))
    with open(os.path.join(node_dir, "door32.sys"), "w", newline="") as f:
        f.write(door32_text(0, 0, name))
    offer = listen(0)
    port = offer.getsockname()[1]
    door = subprocess.Popen([door_program(), "--connect", "127.0.0.1:%d" % port, node, msgdir],
                            cwd=node_dir, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    offer.settimeout(10)
    try:
        line, _ = offer.accept()
    except OSError:
        door.kill()
        return door.wait()
    finally:
        offer.close()
    strip = TelnetStrip()
    open_ends = [caller, line]
    try:
        while True:
            ready, _, _ = select.select(open_ends, [], [])
            if caller in ready:
                data = caller.recv(4096)
                if not data:
                    break
                line.sendall(strip.feed(data))
            if line in ready:
                data = line.recv(4096)
                if not data:
                    break
                caller.sendall(data.replace(bytes([IAC]), bytes([IAC, IAC])))
    except OSError:
        pass  # a reset or a broken pipe on either side ends the call as a close does
    line.close()
    caller.close()
    return door.wait()


def main(argv):
    if len(argv) < 6 or argv[1] not in ("socket", "connect"):
        sys.stderr.write(__doc__)
        return 2
    mode, port, node_dir, node, msgdir = argv[1], int(argv[2]), argv[3], argv[4], argv[5]
    name = argv[6] if len(argv) > 6 else "Modern Caller"
    board = listen(port)
    print("board (%s way) on localhost port %d: telnet localhost %d" % (mode, port, port), flush=True)
    call = socket_call if mode == "socket" else connect_call
    try:
        while True:
            caller, _ = board.accept()
            status = call(caller, node_dir, node, msgdir, name)
            print("call ended: door exit status %d" % status, flush=True)
    except KeyboardInterrupt:
        return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
