// Reading an area's messages for toss and scan through the door's own
// readers of the header and text files, and writing whole small files.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "door/door.h"
#include "ftn/ftn.h"
#include "platform/platform.h"

namespace {

// Joins an area's fixed-size header records with their bodies in the text file, and derives from
// each pair the message id, duplicate key and routed mark. Area file names are built in the shared
// token_buf, so a name must be used before the next one is built, and an empty one counts as no
// file. Whole files are replaced through a temporary file and a rename, so the old contents stay
// in place until the new ones are complete.
bool has_routing_lines(const std::string& text) {
  if (text.find("\x01PATH:") != std::string::npos) return true;
  for (size_t at = text.find("SEEN-BY:"); at != std::string::npos;
       at = text.find("SEEN-BY:", at + 1)) {
    if (at == 0 || text[at - 1] == '\r' || text[at - 1] == '\n') return true;
  }
  return false;
}

PlatFile* open_area_file(const char* kind, uint8_t area) {
  build_area_file_name(kind, area);
  if (token_buf[0] == '\0') return nullptr;
  return plat_fopen(token_buf, "rb");
}

bool area_file_exists(const char* kind, uint8_t area) {
  build_area_file_name(kind, area);
  return token_buf[0] != '\0' && plat_file_exists(token_buf);
}

std::string text_of(const MessageHeader& header, PlatFile* text) {
  char* body = load_message_text(header, text);
  // The body is copied because the loaded block belongs to this function and is freed at once.
  std::string out = body;
  free(body);
  return out;
}

}  // namespace

bool read_area_index(uint8_t area, std::vector<AreaMessage>* messages) {
  messages->clear();
  // An area without a header file is simply empty, not an error.
  if (!area_file_exists("XDATA", area)) return true;
  PlatFile* header = open_area_file("XDATA", area);
  if (header == nullptr) return false;
  PlatFile* text = area_file_exists("XTEXT", area) ? open_area_file("XTEXT", area) : nullptr;
  uint8_t image[HEADER_RECORD_SIZE];
  bool ok = plat_fseek(header, 0, PLAT_SEEK_SET);
  // A short read ends the walk, so an incomplete record at the end is left out.
  while (ok && plat_fread(image, sizeof image, header) == sizeof image) {
    AreaMessage m{};
    unpack_header(image, &m.header);
    const std::string body = text_of(m.header, text);
    m.msgid = msgid_of(body);
    m.dupe_key = dupe_key(m.header, body);
    m.routed = has_routing_lines(body);
    messages->push_back(std::move(m));
  }
  plat_fclose(text);
  plat_fclose(header);
  return ok;
}

std::string read_stored_text(uint8_t area, const MessageHeader& header) {
  PlatFile* text = open_area_file("XTEXT", area);
  const std::string body = text_of(header, text);
  plat_fclose(text);
  return body;
}

bool read_whole_file(const std::string& path, size_t max_bytes, std::string* bytes) {
  PlatFile* f = plat_fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  const int64_t size = plat_fsize(f);
  // The size is checked against the limit before any memory is taken for the contents.
  bool ok = size >= 0 && static_cast<uint64_t>(size) <= max_bytes;
  if (ok) {
    bytes->assign(static_cast<size_t>(size), '\0');
    ok = size == 0 || plat_fread(bytes->data(), bytes->size(), f) == bytes->size();
  }
  plat_fclose(f);
  return ok;
}

bool replace_file(const std::string& path, const std::string& bytes) {
  const std::string temporary = path + ".zqnew";
  PlatFile* f = plat_fopen(temporary.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = plat_fwrite(bytes.data(), bytes.size(), f) && plat_fsync(f);
  // The close comes first in the condition so that it also runs after a failed write, and its own
  // failure counts too.
  ok = plat_fclose(f) && ok;
  if (ok) ok = plat_rename(temporary.c_str(), path.c_str());
  if (!ok) {
    plat_remove(temporary.c_str());
    return false;
  }
  const size_t slash = path.rfind('/');
  // "a" gives ".", "/a" gives "/" and "d/a" gives "d"; without the middle case the root would
  // become an empty name.
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  plat_sync_dir(dir.c_str());
  return true;
}
