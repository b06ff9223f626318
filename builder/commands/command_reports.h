// The members of the --json objects of make, verify and sign: what was made
// or checked, with its sizes.
#pragma once

#include <string>

#include "builder/making/package_make.h"
#include "builder/names/json_text.h"
#include "builder/reading/package_verify.h"

// Known before the command runs, and so also on a failure.
JsonMembers MakeStartFields(const MakeOptions& options);
// What a make made (or a dry run would make), after it succeeded; the
// signature of the written package when it was signed.
JsonMembers MakeFields(const MakeOptions& options, const MakeSummary& summary);
JsonMembers VerifyFields(const std::string& packagePath, const VerifyCounts& counts);
// The package as signed.
JsonMembers SignFields(const std::string& packagePath);
