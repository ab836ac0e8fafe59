# bash completion for quorvane-cli
_quorvane_cli()
{
    local cur prev command word
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    command=generate
    for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
        case $word in
            types|generate|encrypt|decrypt|seal|unseal) command=$word; break ;;
        esac
    done

    case $prev in
        -t|--type)
            COMPREPLY=($(compgen -W "lower upper letters digits alnum all letters-special digits-special lower-digits upper-digits lower-special upper-special special custom" -- "$cur"))
            return ;;
        -i|--input|-o|--output|-p|--passphrase-file|-R|--recipients-file|--identity)
            COMPREPLY=($(compgen -f -- "$cur"))
            return ;;
        -l|--length|-c|--count|--custom|--recipient)
            return ;;
    esac

    local options
    case $command in
        types) options="-l --length -r --repeats" ;;
        generate) options="-t --type -l --length -c --count -r --repeats --custom -o --output -e --entropy --seal --recipient -R --recipients-file -a --armor -p --passphrase-file" ;;
        encrypt) options="-i --input -o --output -p --passphrase-file" ;;
        decrypt) options="-i --input -o --output -p --passphrase-file -f --force" ;;
        seal) options="-i --input -o --output -p --passphrase-file -r --recipient -R --recipients-file -a --armor" ;;
        unseal) options="--input -o --output -p --passphrase-file -i --identity" ;;
    esac
    if [ "$COMP_CWORD" -eq 1 ] && [[ $cur != -* ]]; then
        COMPREPLY=($(compgen -W "types generate encrypt decrypt seal unseal" -- "$cur"))
    else
        COMPREPLY=($(compgen -W "$options -h --help --version" -- "$cur"))
    fi
}
complete -F _quorvane_cli quorvane-cli
