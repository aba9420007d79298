#!/usr/bin/env bash
# The shell completion of pelmora-check: what bash offers for a table of
# command lines, and every option of --help named in the bash, zsh and fish
# completions.
#   completion.sh PELMORA_CHECK COMPLETION_DIR
set -euo pipefail

program=$1
completions=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir "sub dir" logs
touch a.mdb B.ACCDB notes.txt a.ldb settings.ini

# shellcheck source=packaging/completion/pelmora-check.bash
source "$completions/pelmora-check.bash"
complete -p pelmora-check >/dev/null || fail "no completion registered for pelmora-check"

# Words of the command line, the last one being completed | what is offered,
# sorted, one per "|".
cases=(
  "pelmora-check --dr|--dry-run"
  "pelmora-check --j|--jobs|--json"
  "pelmora-check -q|-q"
  "pelmora-check --qu|--quiet"
  "pelmora-check |B.ACCDB|a.mdb|logs|sub dir"
  "pelmora-check a|a.mdb"
  "pelmora-check -r s|sub dir"
  "pelmora-check --log-dir |logs|sub dir"
  "pelmora-check --log-dir = l|logs"
  "pelmora-check --settings se|settings.ini"
  "pelmora-check --jobs |1|2|4|8"
  "pelmora-check -- --|"
  "pelmora-check -n -- |B.ACCDB|a.mdb|logs|sub dir"
)
for entry in "${cases[@]}"; do
  line=${entry%%|*}
  want=${entry#*|}
  read -r -a COMP_WORDS <<<"$line"
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  # compopt fails outside a real completion; what is offered still counts.
  _pelmora_check || true
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd '|')
  [ "$got" = "$want" ] || fail "'$line': offered '$got', want '$want'"
done

# Every option the program lists in its help, in every shell's completion.
mapfile -t options < <("$program" --help | grep -oE '^ +(-[A-Za-z], )?--[a-z-]+' | grep -oE -- '-[A-Za-z]\b|--[a-z-]+')
[ "${#options[@]}" -ge 8 ] || fail "read only ${#options[@]} options from --help: ${options[*]}"
for option in "${options[@]}"; do
  grep -qE -- "(^|[ \"'])$option([ \"'=+]|$)" "$completions/pelmora-check.bash" || fail "bash does not complete $option"
  grep -qE -- "[{,')]$option[]},=+[]" "$completions/_pelmora-check" || fail "zsh does not complete $option"
  if [[ $option == --* ]]; then
    grep -qE -- "-l ${option#--}( |$)" "$completions/pelmora-check.fish" || fail "fish does not complete $option"
  else
    grep -qE -- "-s ${option#-}( |$)" "$completions/pelmora-check.fish" || fail "fish does not complete $option"
  fi
done

[ "$failures" -eq 0 ] || exit 1
echo "${#cases[@]} command lines completed; ${#options[@]} options in bash, zsh and fish"
