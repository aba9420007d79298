# bash completion for pelmora-check
_pelmora_check() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev= i
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    # "--log-dir=x" reaches us as "--log-dir" "=" "x" (= breaks words).
    if [[ $cur == = ]]; then
        cur= prev=${COMP_WORDS[COMP_CWORD - 1]}
    elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    fi
    COMPREPLY=()

    case $prev in
        -j | --jobs)
            mapfile -t COMPREPLY < <(compgen -W "1 2 4 8" -- "$cur")
            return
            ;;
        --log-dir)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            return
            ;;
        --settings)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return
            ;;
    esac

    local options_ended=0
    for ((i = 1; i < COMP_CWORD; i++)); do
        [[ ${COMP_WORDS[i]} == -- ]] && options_ended=1
    done
    if ((!options_ended)) && [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "-n --dry-run -r --recursive -j --jobs --follow-links --json
            --log-dir --no-log --settings -q --quiet -h --help -V --version --" -- "$cur")
        return
    fi

    # Databases (.mdb, .accdb, any case) and folders to search with -r.
    compopt -o filenames 2>/dev/null
    local name
    while IFS= read -r name; do
        if [[ -d $name || ${name,,} == *.mdb || ${name,,} == *.accdb ]]; then
            COMPREPLY+=("$name")
        fi
    done < <(compgen -f -- "$cur")
}
complete -F _pelmora_check pelmora-check
