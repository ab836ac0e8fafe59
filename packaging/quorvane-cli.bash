# bash completion for quorvane-cli

# File names: one word each however many spaces they hold, quoted by readline;
# a folder gets a slash and no space.
_quorvane_cli_files()
{
    if declare -F _filedir >/dev/null; then
        _filedir
    else
        compopt -o filenames 2>/dev/null
        local IFS=$'\n'
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
}

_quorvane_cli()
{
    local cur prev command word
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    command=generate
    for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
        case $word in
            types|generate|phrase|encrypt|decrypt|seal|unseal|check|help) command=$word; break ;;
        esac
    done

    case $prev in
        -t|--type)
            COMPREPLY=($(compgen -W "lower upper letters digits alnum all letters-special digits-special lower-digits upper-digits lower-special upper-special special custom" -- "$cur"))
            return ;;
        --input|-o|--output|-p|--passphrase-file|-R|--recipients-file|-i|--identity|--wordlist|--hibp|--check-hibp)
            _quorvane_cli_files
            return ;;
        -l|--length|-c|--count|--custom|--rules|--bits|--min-bits|--clip-seconds|-x|--exclude|-r|--recipient|-w|--words|-s|--separator)
            return ;;
    esac

    local options
    case $command in
        types) options="-l --length -u --unique --repeats --any-class --no-lookalikes -x --exclude --json" ;;
        generate) options="-t --type -l --length -c --count -u --unique --repeats --any-class --pronounceable --capital-digit --bits --custom --rules --no-lookalikes -x --exclude --json -o --output --saved-list -e --entropy --seal -r --recipient -R --recipients-file -a --armor -p --passphrase-file --clip --clip-seconds --check-hibp" ;;
        phrase) options="-w --words -s --separator --capitalize --digit --symbol --wordlist --bits --rules -c --count --no-lookalikes -x --exclude -o --output --saved-list --json -e --entropy --seal -r --recipient -R --recipients-file -a --armor -p --passphrase-file --clip --clip-seconds --check-hibp" ;;
        encrypt) options="--input -o --output --saved-list -p --passphrase-file" ;;
        decrypt) options="--input -o --output --saved-list -p --passphrase-file -f --force" ;;
        seal) options="--input -o --output -p --passphrase-file -r --recipient -R --recipients-file -a --armor" ;;
        unseal) options="--input -o --output --saved-list -p --passphrase-file -i --identity" ;;
        check) options="--hibp --min-bits --wordlist --json --input" ;;
    esac
    if [ "$COMP_CWORD" -eq 1 ] && [[ $cur != -* ]]; then
        COMPREPLY=($(compgen -W "types generate phrase encrypt decrypt seal unseal check help" -- "$cur"))
    elif [ "$command" = help ]; then
        COMPREPLY=($(compgen -W "types generate phrase encrypt decrypt seal unseal check" -- "$cur"))
    elif [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options -h --help -v --version" -- "$cur"))
    else
        case $command in
            # The list to read is an operand.
            encrypt|decrypt|seal|unseal|check) _quorvane_cli_files ;;
        esac
    fi
}
complete -F _quorvane_cli quorvane-cli
