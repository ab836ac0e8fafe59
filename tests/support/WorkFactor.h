#pragma once

// A low scrypt work factor keeps the tests' sealing fast; the format is the
// same at any factor.
inline constexpr int kTestWorkFactor = 10;
