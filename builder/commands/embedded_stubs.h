// The applier stubs carried inside qrvbuild (assembled in from the win64 and
// win32 builds when qrvbuild is linked), so that a copied or installed
// builder needs no --stub. Empty when the stub was not built at that time.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

extern "C" {
extern const uint8_t QrvStubX64Start[];
extern const uint8_t QrvStubX64End[];
extern const uint8_t QrvStubX86Start[];
extern const uint8_t QrvStubX86End[];
}

// Where a builder that carries no stub looks for one, from its own folder:
// the installed layout (PREFIX/bin/qrvbuild), then the build tree
// (build/native/qrvbuild).
inline constexpr const char* InstalledStubs = "../share/qrvbuild/qrvstub-";  // + arch + ".exe"
inline constexpr const char* BuildTreeStubX64 = "../win64/qrvstub.exe";
inline constexpr const char* BuildTreeStubX86 = "../win32/qrvstub.exe";

// arch is "x64" or "x86".
inline std::span<const uint8_t> EmbeddedStub(std::string_view arch)
{
    if (arch == "x86") return {QrvStubX86Start, QrvStubX86End};
    return {QrvStubX64Start, QrvStubX64End};
}
