# fish completion for quorvane-cli
set -l commands types generate phrase encrypt decrypt seal unseal check help
set -l generating "not __fish_seen_subcommand_from types phrase encrypt decrypt seal unseal check help"
set -l phrasing "__fish_seen_subcommand_from phrase"
set -l lengths "__fish_seen_subcommand_from types; or $generating"
set -l lists "__fish_seen_subcommand_from encrypt decrypt seal unseal"
set -l clear "__fish_seen_subcommand_from encrypt decrypt unseal phrase; or $generating"
set -l sealing "__fish_seen_subcommand_from seal phrase; or $generating"

complete -c quorvane-cli -f
complete -c quorvane-cli -n "not __fish_seen_subcommand_from $commands" -a "$commands"
complete -c quorvane-cli -n "__fish_seen_subcommand_from help" -a "types generate phrase encrypt decrypt seal unseal check"
# The list to read is an operand.
complete -c quorvane-cli -n $lists -F
complete -c quorvane-cli -s h -l help -d "show the options"
complete -c quorvane-cli -s v -l version -d "show the version"

complete -c quorvane-cli -n $lengths -s l -l length -x -d "characters per password"
complete -c quorvane-cli -n $lengths -s u -l unique -d "no character more than once"
complete -c quorvane-cli -n $lengths -l repeats -d "accepted; repeats are the default"
complete -c quorvane-cli -n $lengths -l no-lookalikes -d "leave out characters easily mistaken for others"
complete -c quorvane-cli -n $lengths -s x -l exclude -x -d "leave out these characters"
complete -c quorvane-cli -n $lengths -l json -d "print JSON Lines"
complete -c quorvane-cli -n $generating -s t -l type -x -d "password type" \
    -a "lower upper letters digits alnum all letters-special digits-special lower-digits upper-digits lower-special upper-special special custom"
complete -c quorvane-cli -n $generating -s c -l count -x -d "number of passwords"
complete -c quorvane-cli -n $generating -l custom -x -d "custom character set"
complete -c quorvane-cli -n "$phrasing; or $generating" -l rules -x -d "password rules of a site"
complete -c quorvane-cli -n $lengths -l any-class -d "allow passwords without some class"
complete -c quorvane-cli -n $generating -l pronounceable -d "words of consonant and vowel groups"
complete -c quorvane-cli -n $generating -l capital-digit -d "with --pronounceable, a capital and a final digit"
complete -c quorvane-cli -n "$phrasing; or $generating" -l bits -x -d "the shortest length or word count that reaches N bits"
complete -c quorvane-cli -n $generating -s e -l entropy -d "print the bits to standard error"
complete -c quorvane-cli -n $generating -l seal -d "write the batch as a sealed list"

complete -c quorvane-cli -n $phrasing -s w -l words -x -d "words in a phrase"
complete -c quorvane-cli -n $phrasing -s s -l separator -x -d "text between the words"
complete -c quorvane-cli -n $phrasing -l capitalize -d "capitalize the first letter of each word"
complete -c quorvane-cli -n $phrasing -l digit -d "insert one digit"
complete -c quorvane-cli -n $phrasing -l symbol -d "insert one symbol"
complete -c quorvane-cli -n $phrasing -l wordlist -r -F -d "draw from the words of FILE"
complete -c quorvane-cli -n $phrasing -s c -l count -x -d "number of passphrases"
complete -c quorvane-cli -n $phrasing -l no-lookalikes -d "leave out characters easily mistaken for others"
complete -c quorvane-cli -n $phrasing -s x -l exclude -x -d "leave out these characters"
complete -c quorvane-cli -n $phrasing -l json -d "print JSON Lines"
complete -c quorvane-cli -n $phrasing -s e -l entropy -d "print the bits to standard error"
complete -c quorvane-cli -n $phrasing -l seal -d "write the batch as a sealed list"

complete -c quorvane-cli -n "$lists; or $phrasing; or $generating" -s o -l output -r -F -d "write to FILE"
complete -c quorvane-cli -n $clear -l saved-list -d "write the list as the window saves it"
complete -c quorvane-cli -n $lists -l input -r -F -d "the list to read"
complete -c quorvane-cli -n "$lists; or $phrasing; or $generating" -s p -l passphrase-file -r -F -d "the passphrase is the first line of FILE"
complete -c quorvane-cli -n $sealing -s r -l recipient -x -d "seal to this age public key"
complete -c quorvane-cli -n $sealing -s R -l recipients-file -r -F -d "seal to every key in FILE"
complete -c quorvane-cli -n $sealing -s a -l armor -d "write ASCII armor"
complete -c quorvane-cli -n "__fish_seen_subcommand_from decrypt" -s f -l force -d "write even when not text"
complete -c quorvane-cli -n "__fish_seen_subcommand_from unseal" -s i -l identity -r -F -d "open with the age keys in FILE"

complete -c quorvane-cli -n "__fish_seen_subcommand_from check" -F
complete -c quorvane-cli -n "__fish_seen_subcommand_from check" -l input -r -F -d "the passwords to read"
complete -c quorvane-cli -n "__fish_seen_subcommand_from check" -l hibp -r -F -d "the breach list: a file ordered by hash, or a folder of range files"
complete -c quorvane-cli -n "__fish_seen_subcommand_from check" -l json -d "print JSON Lines"
complete -c quorvane-cli -n "$phrasing; or $generating" -l clip -d "put the password on the clipboard instead"
complete -c quorvane-cli -n "$phrasing; or $generating" -l clip-seconds -x -d "take it off the clipboard after N seconds"
