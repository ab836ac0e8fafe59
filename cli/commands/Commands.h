#pragma once

// One function a command, each carrying out its request; the exit status.

#include "cli/commands/Requests.h"

namespace qv::cli {

int types(const TypesRequest& request);
int generate(const GenerateRequest& request);
int generateByRules(const RulesRequest& request);
int generatePronounceable(const PronounceableRequest& request);
int phrase(const PhraseRequest& request);
int encrypt(const CipherRequest& request);
int decrypt(const CipherRequest& request);
int seal(const SealRequest& request);
int unseal(const UnsealRequest& request);
int check(const CheckRequest& request);

} // namespace qv::cli
