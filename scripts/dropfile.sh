# Shared by the demo scripts: writes a caller's DORINFO drop file.
#
#   write_dropfile TEMPLATE OUT "First Last"
#
# OUT is TEMPLATE (one of demo/dorinfo*.def) with the caller's first name
# on line 7 and the rest of the name on line 8, DOS line ends kept.
# check_caller_name NAME fails, saying why, for a name the door could not
# take whole: empty, control characters, more than 39 characters.
check_caller_name() {
  case "$1" in
    "" | " "* | *" ")
      echo "a caller's name is \"First Last\", without blanks around it: \"$1\"" >&2
      return 1 ;;
    *[![:print:]]*)
      echo "a caller's name holds printable characters only: \"$1\"" >&2
      return 1 ;;
  esac
  if [ "${#1}" -gt 39 ]; then
    echo "a caller's name has at most 39 characters: \"$1\"" >&2
    return 1
  fi
}

write_dropfile() {
  template=$1
  out=$2
  name=$3
  first=${name%% *}
  last=""
  case "$name" in *" "*) last=${name#* } ;; esac
  cr=$(printf '\r')
  line_number=0
  : >"$out.new"
  while IFS= read -r line || [ -n "$line" ]; do
    line_number=$((line_number + 1))
    line=${line%"$cr"}
    case $line_number in
      7) line=$first ;;
      8) line=$last ;;
    esac
    printf '%s\r\n' "$line" >>"$out.new"
  done <"$template"
  mv "$out.new" "$out"
}

# The caller named in a drop file (lines 7 and 8).
dropfile_caller() {
  sed -n '7p;8p' "$1" | tr -d '\r' | tr '\n' ' ' | sed 's/ *$//'
}
