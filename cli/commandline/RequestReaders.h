#pragma once

// Each command's line made into its request (cli/commands/Requests.h): every
// value read and checked, and the combination table (Combinations.h) held,
// before the command opens or reads anything.

#include "cli/commands/Requests.h"

namespace qv::cli {

class ParsedOptions;

TypesRequest typesRequest(const ParsedOptions& parsed);
// generate makes one of three requests; the other two are none.
struct GenerateRequests {
    std::optional<GenerateRequest> characters;
    std::optional<RulesRequest> rules;
    std::optional<PronounceableRequest> pronounceable;
};
GenerateRequests generateRequest(const ParsedOptions& parsed);
PhraseRequest phraseRequest(const ParsedOptions& parsed);
CipherRequest cipherRequest(const ParsedOptions& parsed);
SealRequest sealRequest(const ParsedOptions& parsed);
UnsealRequest unsealRequest(const ParsedOptions& parsed);
CheckRequest checkRequest(const ParsedOptions& parsed);

} // namespace qv::cli
