// The "--- Message Header Edit ---" form: recipient, subject and, in net
// areas, the recipient's address of the message being prepared.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "door/door.h"
#include "entry/entry.h"
#include "screens/screens.h"
#include "term/term.h"

namespace {

bool is_net_area(uint16_t flags) { return (flags & (AREA_NET | AREA_NET2)) != 0; }

// Copies at most what a 36-byte name field holds (35 characters).
void set_name(char* field, const char* text) {
  snprintf(field, 36, "%.35s", text);
}

void wait_for_key_press() {
  while (!key_ready()) release_time_slice();
}

// Edits one text field of the record from behind its current text.
void edit_text(char* field, size_t on_disk_size) {
  uint8_t length = static_cast<uint8_t>(strnlen(field, on_disk_size - 1));
  input_line(field, on_disk_size, &length);
}

// Edits one address number as text in token_buf; a number above 65535
// gives 65535, a negative one 0.
void edit_number(uint16_t* value) {
  snprintf(token_buf, sizeof token_buf, "%u", static_cast<unsigned>(*value));
  uint8_t length = static_cast<uint8_t>(strlen(token_buf));
  input_line(token_buf, sizeof token_buf, &length);
  *value = static_cast<uint16_t>(bounded_number(token_buf, UINT16_MAX));
}

// A reply's recipient and subject come from the message replied to: they
// are shown without what could control the caller's terminal.
struct Shown {
  char text[sizeof MessageHeader::subject];
};

Shown shown(const char* field) {
  Shown s;
  foreign_field(field, s.text, sizeof s.text);
  return s;
}

void draw_form(bool net) {
  MessageHeader& h = pending_header;
  door_printf("\x1b[3;1H%s", colors.main);
  clear_lines(21);
  door_printf("\r\n From: %s\r\n To  :\r\n Subj: %s\r\n", h.from_name, shown(h.subject).text);
  if (!net) return;
  door_printf("--------------\r\n To Zone   : %u\r\n To Net    : %u\r\n To Node   : %u\r\n"
              " To Point  : %u\r\n",
              unsigned{h.to_zone}, unsigned{h.to_net}, unsigned{h.to_node}, unsigned{h.to_point});
  door_printf(" From Zone : %u\r\n From Net  : %u\r\n From Node : %u\r\n From Point: %u\r\n",
              unsigned{h.from_zone}, unsigned{h.from_net}, unsigned{h.from_node},
              unsigned{h.from_point});
}

void edit_address() {
  MessageHeader& h = pending_header;
  door_printf("\x1b[8;14H%s\x1b[K%u", colors.cursor, unsigned{h.to_zone});
  edit_number(&h.to_zone);
  door_printf("%s\x1b[8;14H\x1b[K%u%s\x1b[9;14H\x1b[K%u", colors.main, unsigned{h.to_zone},
              colors.cursor, unsigned{h.to_net});
  edit_number(&h.to_net);
  door_printf("%s\x1b[9;14H\x1b[K%u%s\x1b[10;14H\x1b[K%u", colors.main, unsigned{h.to_net},
              colors.cursor, unsigned{h.to_node});
  edit_number(&h.to_node);
  door_printf("%s\x1b[10;14H\x1b[K%u%s\x1b[11;14H\x1b[K%u", colors.main, unsigned{h.to_node},
              colors.cursor, unsigned{h.to_point});
  edit_number(&h.to_point);
  door_printf("%s\x1b[11;14H\x1b[K%u\x1b[15;1H", colors.main, unsigned{h.to_point});
}

}  // namespace

int edit_header() {
  AreaSettings settings;
  if (!read_area_settings(current_area().number, &settings)) {
    char path[WHOLE_PATH_SIZE];
    sysop_line("area list %s cannot be opened: %s", whole_path(area_list_path, path, sizeof path),
               file_reason());
    return EDIT_ABORT;
  }
  if (settings.flags & AREA_READ_ONLY) return EDIT_ABORT;
  if (door_info.security < settings.write_security) return EDIT_ABORT;

  MessageHeader& h = pending_header;
  area_flags = settings.flags;
  set_name(h.from_name, settings.sender_name[0] != '\0' ? settings.sender_name
                                                          : door_info.user_name);
  // A private reply keeps the sender of the letter as its recipient.
  const bool private_reply = (h.attribute & MSG_PRIVATE) != 0;
  const bool fixed_to = private_reply || (area_flags & AREA_FIXED_TO) != 0;
  if (fixed_to && !private_reply) set_name(h.to_name, settings.fixed_to);
  h.from_zone = settings.own_address.zone;
  h.from_net = settings.own_address.net;
  h.from_node = settings.own_address.node;
  h.from_point = settings.own_address.point;
  free(reply_msgid);
  reply_msgid = nullptr;
  if (h.to_zone == 0) h.to_zone = h.from_zone;
  if (h.to_net == 0) h.to_net = h.from_net;

  const bool net = is_net_area(area_flags);
  door_printf("\x1b[2;1H%s\x1b[K", colors.header2);
  print_centered("--- Message Header Edit ---");
  for (;;) {
    draw_form(net);
    if (private_reply && reader_on) {
      door_printf("\x1b[%u;1H Private: only you and %s can read this message.", net ? 16u : 7u,
                  shown(h.to_name).text);
    }
    door_printf("\x1b[5;8H%s\x1b[K%s", colors.cursor, shown(h.to_name).text);
    if (!fixed_to) edit_text(h.to_name, 36);
    door_printf("%s\x1b[5;8H\x1b[K%s%s\x1b[6;8H\x1b[K%s", colors.main, shown(h.to_name).text,
                colors.cursor, shown(h.subject).text);
    edit_text(h.subject, 64);
    door_printf("%s\x1b[6;8H\x1b[K%s", colors.main, shown(h.subject).text);
    if (net) edit_address();
    door_printf("%s\r\n\r\n Acceptable? (yes/no/abort) ", colors.main);

    // Y, N or A; anything else is ignored without echo.
    for (;;) {
      wait_for_key_press();
      const int key = toupper(get_key() & 0xFF);
      if (key == 'Y') return EDIT_ACCEPT;
      if (key == 'A') return EDIT_ABORT;
      if (key == 'N') break;
    }
  }
}
