// The telnet side of the bridge, for a client that speaks none: the bridge's
// commands and option negotiation taken out of the bytes it sends (a
// command may be cut between two reads), and byte 255 in the keys doubled.
'use strict';

const IAC = 255;
const SB = 250;
const SE = 240;
const WILL = 251;
const DONT = 254;

class TelnetStripper {
  constructor() {
    this.state = 'data';
  }

  take(bytes) {
    const out = Buffer.alloc(bytes.length);
    let length = 0;
    for (const c of bytes) {
      switch (this.state) {
        case 'data':
          if (c === IAC) this.state = 'iac';
          else out[length++] = c;
          break;
        case 'iac':
          if (c === IAC) {
            out[length++] = c;
            this.state = 'data';
          } else if (c >= WILL && c <= DONT) {
            this.state = 'option';
          } else if (c === SB) {
            this.state = 'sb';
          } else {
            this.state = 'data';
          }
          break;
        case 'option':
          this.state = 'data';
          break;
        case 'sb':
          if (c === IAC) this.state = 'sb-iac';
          break;
        case 'sb-iac':
          this.state = c === SE ? 'data' : 'sb';
          break;
        default:
          this.state = 'data';
      }
    }
    return out.subarray(0, length);
  }
}

function escapeIac(bytes) {
  if (!bytes.includes(IAC)) return bytes;
  const out = [];
  for (const c of bytes) {
    out.push(c);
    if (c === IAC) out.push(IAC);
  }
  return Buffer.from(out);
}

module.exports = { TelnetStripper, escapeIac };
