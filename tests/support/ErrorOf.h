#pragma once

#include "engine/EngineError.h"

#include <functional>
#include <string>

// The message of the EngineError that action throws, or "no error". (The age
// tests compare codes instead: errorCodeOf in tests/age/TestSupport.h.)
inline std::string errorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const qv::EngineError& error) {
        return error.what();
    }
    return "no error";
}
