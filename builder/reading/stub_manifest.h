// The rights the applier stub asks Windows for: the requested execution
// level of its application manifest, read from the stub's resources and
// rewritten in place for a package. The two levels are laid out to take
// the same bytes, so the image keeps its size and every offset.
#pragma once

#include <cstdint>
#include <span>
#include <string>

enum class StubElevation {
    Admin,  // requireAdministrator: elevated, for per-machine installs (the stub as built)
    User,   // asInvoker: the rights of whoever starts it, for per-user installs
};

// "admin" or "user", as --elevation names them.
const char* StubElevationName(StubElevation elevation);
// The manifest's level: "requireAdministrator" or "asInvoker".
const char* StubElevationLevel(StubElevation elevation);

// Which level the stub's manifest resource (type 24, id 1) asks for. False,
// with why, when the image has no such manifest or it does not hold
// exactly one requested level in one of the two forms this project writes.
[[nodiscard]] bool StubElevationOf(std::span<const uint8_t> image, StubElevation& elevation, std::string& why);

// Rewrites the stub's manifest to ask for elevation, in place and at the
// same length. False, with why, as StubElevationOf, and nothing changed.
[[nodiscard]] bool SetStubElevation(std::span<uint8_t> image, StubElevation elevation, std::string& why);
