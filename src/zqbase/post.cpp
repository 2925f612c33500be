// zqbase post: a message from a file or standard input, stored through the
// door's own save as if written in the door.
#include <cstdio>
#include <cstring>
#include <string>

#include "door/door.h"
#include "entry/entry.h"
#include "ftn/ftn.h"
#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "term/term.h"
#include "zqbase/zqbase.h"

namespace {

// Copies `value` into a record field of `field_size` bytes on disk (one
// less character, for the NUL); false (error printed) when it is longer.
bool set_field(char* field, size_t field_size, const char* option, const char* value) {
  // A field of 36 bytes takes 35 characters. Longer values are refused, not cut, so a name is
  // never stored shortened.
  const size_t most = field_size - 1;
  if (strlen(value) > most) {
    err_printf("post: %s holds at most %zu characters\n", option, most);
    return false;
  }
  snprintf(field, most + 1, "%s", value);
  return true;
}

// Fills the record as the header form does for a new message.
bool fill_header(const CommandArgs& args, const AreaSettings& settings, const TextCharset* charset,
                 MessageHeader* h) {
  const char* from = option_value(args, "--from");
  const char* to = option_value(args, "--to");
  const char* subject = option_value(args, "--subject");
  // Records hold CP437: names and subject given in another charset are
  // converted (and then counted in characters).
  std::string from_text, to_text, subject_text;
  // The converted texts are kept in strings that live until the function ends, because from, to
  // and subject point into them until set_field copies them. The length limits therefore apply to
  // the CP437 form: a letter that takes two bytes in UTF-8 counts as one.
  if (charset != nullptr) {
    if (from != nullptr) from = (from_text = text_to_cp437(from, strlen(from), *charset)).c_str();
    if (to != nullptr) to = (to_text = text_to_cp437(to, strlen(to), *charset)).c_str();
    if (subject != nullptr) {
      subject = (subject_text = text_to_cp437(subject, strlen(subject), *charset)).c_str();
    }
  }
  const bool fixed_to = (settings.flags & AREA_FIXED_TO) != 0;
  // Checked before the fixed recipient is filled in, so --to may be missing only in an area that
  // has one.
  if (from == nullptr || subject == nullptr || (to == nullptr && !fixed_to)) {
    err_printf("post: --from, --to and --subject are needed (zqbase post --help)\n");
    return false;
  }
  // Replaces the name even when --to was given, so the area's own recipient wins.
  if (fixed_to) to = settings.fixed_to;
  if (!set_field(h->from_name, 36, "--from", from) || !set_field(h->to_name, 36, "--to", to) ||
      !set_field(h->subject, 64, "--subject", subject)) {
    return false;
  }
  h->from_zone = settings.own_address.zone;
  h->from_net = settings.own_address.net;
  h->from_node = settings.own_address.node;
  h->from_point = settings.own_address.point;
  // Without --to-address the message is addressed within the board's own zone and net, while
  // to_node and to_point keep what the caller's fresh record holds.
  h->to_zone = h->from_zone;
  h->to_net = h->from_net;
  // A given address replaces all four parts: 1:2/3.4 sets zone 1, net 2, node 3 and point 4.
  if (const char* address = option_value(args, "--to-address")) {
    FtnAddress to_address;
    if (!parse_ftn_address(address, &to_address)) {
      err_printf("post: --to-address %s is no address (ZONE:NET/NODE or ZONE:NET/NODE.POINT)\n",
                 address);
      return false;
    }
    h->to_zone = to_address.zone;
    h->to_net = to_address.net;
    h->to_node = to_address.node;
    h->to_point = to_address.point;
  }
  h->kind_flags = message_kind(settings.flags);
  h->attribute = 0;
  return true;
}

// Static because msgid_domain points at it after take_toss_domain has returned and its TossConfig
// is gone.
char domain_buffer[32];

// Without a DOMAIN in zqmsgs.cfg, the @domain of the board's address in the
// tosser's configuration, when one is named. False (error printed) when it
// cannot be read.
bool take_toss_domain(const CommandArgs& args) {
  const char* path = option_value(args, "--config");
  // Relies on set_up_door_state having read zqmsgs.cfg already: a domain from there wins, and the
  // file named by --config is then not even opened.
  if (path == nullptr || msgid_domain != nullptr) return true;
  std::string text, error;
  TossConfig config;
  if (!read_whole_file(path, 1u << 20, &text)) {
    err_printf("%s: cannot read the configuration\n", path);
    return false;
  }
  if (!parse_toss_config(text, path, &config, &error)) {
    err_printf("%s\n", error.c_str());
    return false;
  }
  // A configuration with no domain, or with one that is not valid, is no error: msgid_domain stays
  // null and the post goes on.
  if (!config.domain.empty() && valid_msgid_domain(config.domain.c_str())) {
    snprintf(domain_buffer, sizeof domain_buffer, "%s", config.domain.c_str());
    msgid_domain = domain_buffer;
  }
  return true;
}

}  // namespace

// Settles the arguments, the domain, the charset, the area and the header before it reads any
// text, so a wrong option is reported without waiting for standard input. Nothing is stored until
// store_framed_text is called, and every earlier failure returns ZQBASE_FAILED.
int command_post(int argc, char** argv) {
  CommandArgs args;
  if (!parse_command_args(argc, argv,
                          "--from --to --subject --file --to-address --charset --config", "",
                          &args) ||
      !take_toss_domain(args)) {
    return ZQBASE_FAILED;
  }
  // Only a starting value: without --charset it is not used, as fill_header gets a null pointer
  // and the body is not converted.
  TextCharset charset = CP437_TEXT;
  const char* charset_name = option_value(args, "--charset");
  if (charset_name != nullptr && !charset_named(charset_name, &charset)) {
    err_printf("post: --charset %s is no charset this system knows\n", charset_name);
    return ZQBASE_FAILED;
  }
  if (args.positional_count != 1) {
    err_printf("post: name exactly one area (zqbase post --help)\n");
    return ZQBASE_FAILED;
  }
  BaseArea area;
  int found = 0;
  // The cast is needed because select_areas takes a list of char pointers, as in argv, while the
  // parsed arguments are const.
  char* name = const_cast<char*>(args.positional[0]);
  if (!select_areas(&name, 1, &area, &found) || found != 1) return ZQBASE_FAILED;
  AreaSettings settings;
  if (!read_area_settings(area.entry.number, &settings)) {
    err_printf("%s: cannot open the area list\n", area_list_path);
    return ZQBASE_FAILED;
  }

  // The braces give every field a defined start, which matters for those set only under a
  // condition, such as the recipient's node and point or chrs_line.
  StoreRequest request{};
  request.area_number = area.entry.number;
  request.area_name = area.entry.name;
  if (!fill_header(args, settings, charset_name != nullptr ? &charset : nullptr, &request.header)) {
    return ZQBASE_FAILED;
  }

  const char* file = option_value(args, "--file");
  // Naming standard input by a path lets one reader serve both sources; the messages below test
  // file again to show a readable name.
  const char* path = file != nullptr ? file : "/dev/stdin";
  ByteBuffer body{nullptr, 0, 0, false};
  if (!read_message_file(path, &body)) {
    err_printf("%s: cannot open the message text\n", file != nullptr ? file : "standard input");
    return ZQBASE_FAILED;
  }
  // The length test keeps memchr away from an empty body, whose pointer may be null.
  if (body.length > 0 && memchr(body.bytes, '\0', body.length) != nullptr) {
    err_printf("%s: the text holds a NUL byte, which would end the message there\n",
               file != nullptr ? file : "standard input");
    buffer_free(&body);
    return ZQBASE_FAILED;
  }
  // Must come before the save, as it works on the body itself and returns the line that goes with
  // the converted text.
  if (charset_name != nullptr) request.chrs_line = body_for_base(&body, charset);
  const StoreResult result = store_framed_text(&request, body, settings.flags, nullptr);
  // The text is no longer needed after the save; the messages below use only request and area.
  buffer_free(&body);
  switch (result) {
    case StoreResult::STORED:
      out_printf("posted message %u in area %u (%s)\n", unsigned{request.stored_number},
                 unsigned{area.entry.number}, area.entry.name);
      return ZQBASE_OK;
    case StoreResult::TOO_LONG:
      err_printf("post: the message is too long (its stored text may hold %zu bytes)\n",
                 MAX_STORED_TEXT);
      // This is the status 1 that the help calls refused, kept apart from usage and file errors.
      return ZQBASE_DAMAGE;
    case StoreResult::NOT_OPENED:
      err_printf("%s: cannot open the area's text file\n", area.text_path);
      return ZQBASE_FAILED;
    // Leaves the switch for the shared message below, which names both files.
    case StoreResult::WRITE_ERROR:
      break;
  }
  err_printf("%s, %s: write error; nothing was stored\n", area.text_path, area.header_path);
  return ZQBASE_FAILED;
}
