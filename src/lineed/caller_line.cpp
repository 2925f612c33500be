// The caller's line: stdin/stdout, through the platform's serial port.
#include <cstring>

#include "lineed/lineed.h"
#include "platform/platform.h"

void send_bytes(const char* bytes, size_t length) {
  for (size_t i = 0; i < length; ++i) plat_port_send(static_cast<uint8_t>(bytes[i]));
}

void send_text(const char* text) { send_bytes(text, strlen(text)); }

int receive_byte(uint32_t idle_seconds) {
  // The platform flushes the output and sleeps while nothing comes, until
  // the idle limit's time; a hang-up ends the program there (exit status
  // 200, nothing written).
  const uint32_t give_up = idle_seconds != 0 ? plat_clock_seconds() + idle_seconds : 0;
  plat_set_wake_time(give_up);
  while (!plat_port_data_ready()) {
    if (!plat_port_carrier()) plat_exit_carrier_lost();
    if (give_up != 0 && plat_clock_seconds() >= give_up) return -1;
  }
  return plat_port_receive();
}
