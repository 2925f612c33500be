#!/bin/sh
# The demo board in a browser: lays out a fresh copy of the board in
# run/web/, installs xterm.js and the WebSocket server from the npm
# registry (the versions pinned in web/package-lock.json, into
# web/node_modules) and serves a page with a terminal on localhost: each
# page that connects is a remote caller on a node of its own (node 1, 2,
# ... in run/web/web-nodes/), through the telnet bridge zqtelnet, with the
# door's PC characters shown as UTF-8.
#
#   scripts/serve-web.sh [<port>]      (default port 8023)
#
# Then open http://localhost:8023/ in a browser on this machine. Ctrl-C
# stops the server.
set -eu

top=$(cd "$(dirname "$0")/.." && pwd)
port=${1:-8023}
case "$port" in
  "" | *[!0-9]*)
    echo "usage: scripts/serve-web.sh [<port>]" >&2
    exit 2 ;;
esac
[ $# -le 1 ] || { echo "usage: scripts/serve-web.sh [<port>]" >&2; exit 2; }

# Node.js and npm are installed with apt-get, as root or through sudo,
# when missing.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  if ! command -v apt-get >/dev/null 2>&1; then
    echo "Node.js is missing; install it first (on Debian: sudo apt-get install nodejs npm)" >&2
    exit 1
  fi
  # shellcheck source=scripts/deps.sh
  . "$top/scripts/deps.sh"
  need_packages nodejs npm || exit 1
fi
# The pinned packages, once (again when the lock file changes).
if [ ! -f "$top/web/node_modules/.package-lock.json" ] ||
    [ "$top/web/package-lock.json" -nt "$top/web/node_modules/.package-lock.json" ]; then
  echo "installing xterm.js and ws into web/node_modules (npm ci)"
  (cd "$top/web" && npm ci --no-audit --no-fund --loglevel=error)
fi

"$top/scripts/demo.sh" --prepare web
echo "serving the demo board on http://localhost:$port/ (Ctrl-C stops the server)"
exec node "$top/web/server.js" --board "$top/run/web" --bin "$top/build-demo" --port "$port"
