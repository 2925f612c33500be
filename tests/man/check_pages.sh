#!/bin/sh
# Checks the manual pages: mandoc finds nothing to warn about in any of
# them, and every option a program's own --help names (for zqbase, the
# help of the tool and of each of its commands) is in that program's page.
#
#   check_pages.sh MANDIR ZQMSGS LINEED ZQBASE
set -u
man_dir=$1
zqmsgs=$2
lineed=$3
zqbase=$4
failed=0

if ! command -v mandoc >/dev/null 2>&1; then
  echo "mandoc is missing (Debian: apt-get install mandoc; scripts/test.sh installs it)"
  exit 1
fi

for page in "$man_dir"/*.[1-8]; do
  if ! out=$(mandoc -T lint -W warning "$page" 2>&1) || [ -n "$out" ]; then
    echo "$page: mandoc -T lint:"
    echo "$out"
    failed=1
  fi
done

# The page as a reader sees it, without the overstrike of bold and underline.
rendered() {
  mandoc -T ascii "$1" | sed 's/.\x08//g'
}

# Every --option of the help text $2 must be in the page $1.
check_options() {
  page=$1
  text=$(rendered "$man_dir/$page")
  for option in $(printf '%s\n' "$2" | grep -o -- '--[a-z][a-z0-9-]*' | sort -u); do
    if ! printf '%s\n' "$text" | grep -Eq -- "(^|[^a-z0-9-])$option([^a-z0-9-]|\$)"; then
      echo "$page: the option $option (in the program's --help) is not in the page"
      failed=1
    fi
  done
}

# The --help text of a program (and command), which must succeed.
help_of() {
  if ! help=$("$@" --help); then
    echo "$* --help failed"
    failed=1
  fi
}

help_of "$zqmsgs"
check_options zqmsgs.1 "$help"
help_of "$lineed"
check_options lineed.1 "$help"
# zqbase: the tool's help, then that of each command it lists after
# "Commands:".
help_of "$zqbase"
all_help=$help
commands=$(printf '%s\n' "$help" | sed -n '/Commands:$/,/^$/s/^  \([a-z][a-z]*\) .*/\1/p')
if [ -z "$commands" ]; then
  echo "zqbase --help lists no commands after \"Commands:\""
  failed=1
fi
for command in $commands; do
  help_of "$zqbase" "$command"
  all_help="$all_help
$help"
done
check_options zqbase.8 "$all_help"

[ "$failed" -eq 0 ] && echo "manual pages: lint clean, every option documented"
exit "$failed"
