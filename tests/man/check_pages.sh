#!/bin/sh
# Checks the manual pages: mandoc finds nothing to warn about in any of
# them, every option a program's own --help names (for zqbase, the
# help of the tool and of each of its commands) is in that program's page,
# and every key of zqmsgs.cfg is documented: each key `zqmsgs --check-config`
# shows is an item of zqmsgs.cfg(5) and a row of the README's key table, and
# each key those two name is one the door reads.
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

# zqmsgs.cfg: the keys the door shows as it reads them (the first word of
# each line under "as the door reads it:", from an empty file), and the keys
# zqmsgs.cfg(5) gives an item (.It Cm KEY ...) and the README a table row.
readme=$man_dir/../README.md
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
: >"$work/zqmsgs.cfg"
shown=$(cd "$work" && "$zqmsgs" --check-config | sed -n '/^as the door reads it:$/,/^$/s/^  \([A-Z][A-Z0-9_]*\).*/\1/p' | sort -u)
if [ -z "$shown" ]; then
  echo "zqmsgs --check-config shows no keys under \"as the door reads it:\""
  failed=1
fi
page_keys=$(sed -e ':a' -e '/\\$/N; s/\\\n//; ta' "$man_dir/zqmsgs.cfg.5" | sed -n 's/^\.It Cm //p' | tr -d ',' | tr ' ' '\n' |
  grep -E '^[A-Z][A-Z0-9_]+$' | grep -v -E '^(ON|INITIALS|MONO|COLOR|CP437|AUTO)$' | sort -u)
readme_keys=$(sed -n 's/^| `\([A-Z][A-Z0-9_]*\)` |.*/\1/p' "$readme" | sort -u)
for key in $shown; do
  if ! printf '%s\n' "$page_keys" | grep -qx -- "$key"; then
    echo "zqmsgs.cfg.5: the key $key (shown by zqmsgs --check-config) has no item"
    failed=1
  fi
  if ! printf '%s\n' "$readme_keys" | grep -qx -- "$key"; then
    echo "README.md: the key $key (shown by zqmsgs --check-config) has no row in the key table"
    failed=1
  fi
done
# The other way: the door reads the key (it shows the line as read, not
# "KEY is no key").
for key in $(printf '%s\n%s\n' "$page_keys" "$readme_keys" | sort -u); do
  printf '%s x\r\n' "$key" >"$work/zqmsgs.cfg"
  if ! (cd "$work" && "$zqmsgs" --check-config) | grep -qx -- "line 1: $key x"; then
    echo "zqmsgs.cfg.5 or README.md documents $key, which the door does not read"
    failed=1
  fi
done

[ "$failed" -eq 0 ] && echo "manual pages: lint clean, every option and configuration key documented"
exit "$failed"
