#compdef quorvane-cli
# zsh completion for quorvane-cli

_quorvane-cli() {
  local -a commands
  commands=(types generate phrase encrypt decrypt seal unseal check help)
  local command=generate
  if (( CURRENT == 2 )) && [[ $words[2] != -* ]]; then
    _describe -t commands command commands
    return
  elif (( ${commands[(Ie)$words[2]]} )); then
    command=$words[2]
    shift words
    (( CURRENT-- ))
  fi

  local -a common length output passphrase sealing input
  common=('(- *)'{-h,--help}'[show the options]' '(- *)'{-v,--version}'[show the version]')
  length=('(-l --length)'{-l,--length}'[characters per password]:length:'
          '(-u --unique)'{-u,--unique}'[no character more than once]'
          '--repeats[accepted; repeats are the default]'
          '--no-lookalikes[leave out characters easily mistaken for others]'
          '(-x --exclude)'{-x,--exclude}'[leave out these characters]:characters:'
          '--json[print JSON Lines]')
  output=('(-o --output)'{-o,--output}'[write to FILE what standard output would get]:file:_files'
          '--saved-list[write the list as the window saves it]')
  passphrase=('(-p --passphrase-file)'{-p,--passphrase-file}'[the passphrase is the first line of FILE]:file:_files')
  sealing=('*'{-r,--recipient}'[seal to this age public key]:age key:'
           '*'{-R,--recipients-file}'[seal to every key in FILE]:file:_files'
           '(-a --armor)'{-a,--armor}'[write ASCII armor]')
  input=('--input[the list to read]:file:_files' '1:list:_files')

  case $command in
    types) _arguments $common $length '--any-class[bits with passwords missing some class]' \
        '1:type:(lower upper letters digits alnum all letters-special digits-special lower-digits upper-digits lower-special upper-special special custom)' ;;
    generate)
      _arguments $common $length $output $passphrase $sealing \
        '(-t --type)'{-t,--type}'[password type]:type:(lower upper letters digits alnum all letters-special digits-special lower-digits upper-digits lower-special upper-special special custom)' \
        '(-c --count)'{-c,--count}'[number of passwords]:count:' \
        '--custom[custom character set]:characters:' \
        '--rules[password rules of a site]:rules:' \
        '--any-class[allow passwords without some class]' \
        '--pronounceable[words of consonant and vowel groups]' \
        '--capital-digit[with --pronounceable, a capital and a final digit]' \
        '--bits[the shortest length that reaches N bits]:bits:' \
        '(-e --entropy)'{-e,--entropy}'[print the bits to standard error]' \
        '--seal[write the batch as a sealed list]' \
        '--clip[put the password on the clipboard instead]' \
        '--clip-seconds[take it off the clipboard after N seconds]:seconds:' \
        '--check-hibp[draw again each password the breach list holds]:list:_files' ;;
    phrase)
      _arguments $common $output $passphrase $sealing \
        '(-w --words)'{-w,--words}'[words in a phrase]:words:' \
        '(-s --separator)'{-s,--separator}'[text between the words]:separator:' \
        '--capitalize[capitalize the first letter of each word]' \
        '--digit[insert one digit]' \
        '--symbol[insert one symbol]' \
        '--wordlist[draw from the words of FILE]:file:_files' \
        '--rules[password rules of a site]:rules:' \
        '--bits[the fewest words that reach N bits]:bits:' \
        '(-c --count)'{-c,--count}'[number of passphrases]:count:' \
        '--no-lookalikes[leave out characters easily mistaken for others]' \
        '(-x --exclude)'{-x,--exclude}'[leave out these characters]:characters:' \
        '--json[print JSON Lines]' \
        '(-e --entropy)'{-e,--entropy}'[print the bits to standard error]' \
        '--seal[write the batch as a sealed list]' \
        '--clip[put the password on the clipboard instead]' \
        '--clip-seconds[take it off the clipboard after N seconds]:seconds:' \
        '--check-hibp[draw again each password the breach list holds]:list:_files' ;;
    encrypt) _arguments $common $input $output $passphrase ;;
    decrypt) _arguments $common $input $output $passphrase '(-f --force)'{-f,--force}'[write even when not text]' ;;
    seal) _arguments $common $input '(-o --output)'{-o,--output}'[write the sealed list to FILE]:file:_files' $passphrase $sealing ;;
    unseal) _arguments $common $input $output $passphrase '*'{-i,--identity}'[open with the age keys in FILE]:file:_files' ;;
    check)
      _arguments $common $input \
        '--hibp[the breach list: a file ordered by hash, or a folder of range files]:list:_files' \
        '--min-bits[exit 4 when a password falls below N bits]:bits:' \
        '--wordlist[also know the words of FILE]:file:_files' \
        '--json[print JSON Lines]' ;;
    help) _arguments '1:command:(types generate phrase encrypt decrypt seal unseal check)' ;;
  esac
}

_quorvane-cli "$@"
