// The readable source of a message base and its translation into the
// board's files: the area list, and per area the header file (XDATA) and
// the text file (XTEXT).
//
// Area list source ("areas.txt"): one area per line, columns separated by
// '|':
//
//   number | name | description | own address | options
//
// Blank lines and lines starting with '#' are comments. A name of "*"
// makes the line a placeholder; numbers without a line get placeholder
// lines too. Options, separated by commas: local (default), echo, echo2,
// net, net2, readonly, noorigin, flags=N (further flag bits), read=N
// (empty: never shown), write=N, to=NAME (fixed recipient), from=NAME
// (sender name), text=FILE (the area's messages, relative to the source).
//
// Message source (one file per area): messages separated by lines that
// are exactly "%%". Each message is a block of "Key: value" lines, an
// empty line and the body. Lines starting with '#' before the first
// message are comments. Keys (case does not matter):
//
//   From, To (default All), Subject, Date (YYYY-MM-DD HH:MM:SS),
//   From-Address (default the area's), To-Address (default: in a reply,
//   the From-Address of the message replied to; otherwise the sender's zone
//   and net, node and point 0), Private: yes, Compressed: yes, MsgId: auto|none|TEXT
//   (default auto: the sender's address and the date as serial, written
//   only when the zone is not 0), Reply-To: N (the message of this file
//   with number N, counted from 0), Kludge: TEXT (a control line; may be
//   repeated), Sot-Eot: yes (SOT and EOT lines around the text, as the door
//   writes them), Tear: TEXT, Origin: TEXT, Seen-By: TEXT, Path: TEXT,
//   Via: TEXT (the last three may be repeated), Escapes: yes (\e, \xHH and
//   \\ in the body).
//
// Texts are UTF-8 in the source and CP437 in the base. Every fault of the
// source is an error naming its file and line; nothing is guessed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "msgbase/msgbase.h"

struct AreaSource {
  unsigned number = 0;  // 1..255
  bool placeholder = false;
  std::string name;
  std::string description;
  std::string address_text;  // field 11 as written
  FtnAddress address{};
  uint16_t flags = 0;
  std::string read_security = "0";  // field 5 as written; empty hides the area
  unsigned write_security = 0;
  std::string fixed_to;
  std::string sender;
  std::string text_file;  // message source, relative to the source directory
  int line = 0;           // line in areas.txt
};

struct MessageSource {
  std::string from;
  std::string to = "All";
  std::string subject;
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  FtnAddress from_address{};
  FtnAddress to_address{};
  bool is_private = false;
  bool compressed = false;
  bool sot_eot = false;
  std::string msgid;  // the MSGID value without its "\x01MSGID: ", or empty
  int reply_to = -1;  // number of the message replied to, or -1
  std::vector<std::string> kludges;
  std::vector<std::string> seen_by;
  std::vector<std::string> path;
  std::vector<std::string> via;
  bool has_tear = false;
  std::string tear;
  bool has_origin = false;
  std::string origin;
  std::string text;  // CP437, each line ended by CR
  int line = 0;      // first line of the message in its file
};

// Parses areas.txt. Areas come back in number order.
bool parse_area_source(const std::string& source, const std::string& file_name,
                       std::vector<AreaSource>* areas, std::string* error);

// The area list file: line N for area N, placeholders for unused numbers,
// each line ended by CR LF. Fails when a line would not fit the board's
// limit of 128 characters.
bool format_area_list(const std::vector<AreaSource>& areas, std::string* file, std::string* error);

// Parses one area's message file.
bool parse_message_source(const std::string& source, const std::string& file_name,
                          const AreaSource& area, std::vector<MessageSource>* messages,
                          std::string* error);

// The stored body of message `index` (control lines, text, tear, origin and
// routing lines; compressed when it says so).
bool build_stored_body(const std::vector<MessageSource>& messages, size_t index,
                       std::string* stored, std::string* error);

// The header record of a message whose stored body is `stored_length` bytes
// at `offset` in the text file.
MessageHeader make_header(const MessageSource& message, const AreaSource& area,
                          size_t stored_length, uint32_t offset);

// The area's two files in memory: the header records and the bodies.
bool build_area_files(const std::vector<MessageSource>& messages, const AreaSource& area,
                      std::string* header_file, std::string* text_file, std::string* error);

// Reads `source_dir`/areas.txt and the message files it names and writes
// the base into `out_dir` (made when missing): the area list and the area
// files. With `dos_names` the names are upper case, as a board moved from
// DOS keeps them (MSGAREAS.LQR, XDATA.00A); otherwise msgareas.lqr and
// XDATA.00a.
bool write_message_base(const std::string& source_dir, const std::string& out_dir,
                        bool dos_names, std::string* error);

// UTF-8 to CP437; with `escapes`, \e, \xHH and \\ stand for bytes.
bool to_cp437(const std::string& utf8, bool escapes, std::string* out, std::string* error);
