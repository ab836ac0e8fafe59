# bash completion for quorvane-cli
_quorvane_cli()
{
    local cur prev command word
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    command=generate
    for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
        case $word in
            types|generate|encrypt|decrypt|seal|unseal|help) command=$word; break ;;
        esac
    done

    case $prev in
        -t|--type)
            COMPREPLY=($(compgen -W "lower upper letters digits alnum all letters-special digits-special lower-digits upper-digits lower-special upper-special special custom" -- "$cur"))
            return ;;
        --input|-o|--output|-p|--passphrase-file|-R|--recipients-file|-i|--identity)
            COMPREPLY=($(compgen -f -- "$cur"))
            return ;;
        -l|--length|-c|--count|--custom|-r|--recipient)
            return ;;
    esac

    local options
    case $command in
        types) options="-l --length -u --unique --repeats" ;;
        generate) options="-t --type -l --length -c --count -u --unique --repeats --custom -o --output --saved-list -e --entropy --seal -r --recipient -R --recipients-file -a --armor -p --passphrase-file" ;;
        encrypt) options="--input -o --output --saved-list -p --passphrase-file" ;;
        decrypt) options="--input -o --output --saved-list -p --passphrase-file -f --force" ;;
        seal) options="--input -o --output -p --passphrase-file -r --recipient -R --recipients-file -a --armor" ;;
        unseal) options="--input -o --output --saved-list -p --passphrase-file -i --identity" ;;
    esac
    if [ "$COMP_CWORD" -eq 1 ] && [[ $cur != -* ]]; then
        COMPREPLY=($(compgen -W "types generate encrypt decrypt seal unseal help" -- "$cur"))
    else
        COMPREPLY=($(compgen -W "$options -h --help --version" -- "$cur"))
    fi
}
complete -F _quorvane_cli quorvane-cli
