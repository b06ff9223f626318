// qrvbuild on Windows does not sign: sign, and make with signing options,
// stop with the signtool command for the package, built from the options
// given and never holding the password.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "builder/signing/package_signing.h"
#include "tests/tools/scratch_folder.h"

namespace {

// Runs a table of signing options through SignPackage and CheckSigningPossible and checks the
// error text they give back. For each case the fixture writes input files to a scratch folder and
// puts the password in both a file and an environment variable, so that a leak from either source
// shows in the text. Options and Expanded put the same folder into the inputs and the expected
// fragments, so that the paths agree. A separate test without the fixture covers mistakes in the
// options.
constexpr char Password[] = "throwaway-7d1f";
constexpr char PasswordVariable[] = "QRV_TEST_SIGNING_PASSWORD";

struct SigntoolCase {
    const char* Label;
    SignOptions Options;  // file names relative to the scratch folder
    std::string Package;
    // Each fragment is searched for on its own, in no order; a closing "\n" pins the end of the
    // command, so nothing may follow the package name.
    std::vector<std::string> Says;  // with {dir} for the scratch folder
};

const SigntoolCase Cases[] = {
    {"Pkcs12WithoutPassword", {.Pkcs12 = "vendor.p12"}, "upgrade.exe",
     {"signtool sign /fd sha256 /f {dir}\\vendor.p12 upgrade.exe\n", "qrvbuild inspect upgrade.exe"}},
    {"Pkcs12WithPasswordFile", {.Pkcs12 = "vendor.p12", .PasswordFile = "password.txt"}, "upgrade.exe",
     {"certutil -user -importPFX {dir}\\vendor.p12", "signtool sign /fd sha256 /a upgrade.exe\n", "/n \"Subject\""}},
    {"Pkcs12WithPasswordVariable",
     {.Pkcs12 = "vendor.p12", .PasswordEnv = PasswordVariable, .TimestampUrl = "http://ts.example.com/?a=1&b=2"},
     "C:\\My Upgrades\\2.1.exe",
     {"signtool sign /fd sha256 /a /tr \"http://ts.example.com/?a=1&b=2\" /td sha256 \"C:\\My Upgrades\\2.1.exe\"\n"}},
    {"PemPair",
     {.Certificate = "chain.pem", .Key = "key.pem", .PasswordEnv = PasswordVariable, .Name = "Example \"2.1\"",
      .Url = "https://example.com/"},
     "upgrade.exe",
     {"openssl pkcs12 -export -in {dir}\\chain.pem -inkey {dir}\\key.pem -out vendor.pfx",
      "signtool sign /fd sha256 /a /d \"Example \\\"2.1\\\"\" /du https://example.com/ upgrade.exe\n"}},
};

// Named by its label in test names and messages.
void PrintTo(const SigntoolCase& c, std::ostream* out) { *out << c.Label; }

class SigntoolAdviceTest : public ::testing::TestWithParam<SigntoolCase> {
protected:
    void SetUp() override
    {
        for (const char* name : {"vendor.p12", "chain.pem", "key.pem"}) PutFile(scratch_.Join(name), "stand-in");
        PutFile(scratch_.Join("password.txt"), std::string(Password) + "\r\n");
        _putenv((std::string(PasswordVariable) + "=" + Password).c_str());
    }
    // An empty value removes the variable from the process, so later tests don't inherit it.
    void TearDown() override { _putenv((std::string(PasswordVariable) + "=").c_str()); }

    SignOptions Options() const
    {
        SignOptions options = GetParam().Options;
        // Only file options are joined; an empty one stays empty, or an option not given would
        // look like one naming the folder.
        for (std::string* file : {&options.Pkcs12, &options.Certificate, &options.Key, &options.PasswordFile})
            if (!file->empty()) *file = scratch_.Join(*file);
        return options;
    }

    std::string Expanded(std::string text) const
    {
        // Searches from the start after each replacement, so it ends only because the folder's
        // path doesn't itself contain "{dir}", whose length is the 5.
        for (size_t at; (at = text.find("{dir}")) != std::string::npos;) text.replace(at, 5, scratch_.Path());
        return text;
    }

    ScratchFolder scratch_;
};

TEST_P(SigntoolAdviceTest, SignStopsWithTheCommandAndNoPassword)
{
    std::string error;
    EXPECT_FALSE(SignPackage(GetParam().Package, Options(), error));
    EXPECT_NE(error.find("Microsoft's signtool"), std::string::npos) << error;
    for (const std::string& said : GetParam().Says) EXPECT_NE(error.find(Expanded(said)), std::string::npos) << error;
    EXPECT_EQ(error.find(Password), std::string::npos) << error;
    const size_t command = error.find("  signtool sign ");
    // Must stop the test here: substr throws when its start is npos.
    ASSERT_NE(command, std::string::npos) << error;
    // Looks at the command's line alone, since the text around it may hold " /p" for other
    // reasons.
    EXPECT_EQ(error.substr(command, error.find('\n', command) - command).find(" /p"), std::string::npos) << error;

    // make stops with the same words before any work.
    std::string makeError;
    EXPECT_FALSE(CheckSigningPossible(Options(), GetParam().Package, makeError));
    EXPECT_EQ(makeError, error);
}

// The labels become parts of test names, so they must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Options, SigntoolAdviceTest, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<SigntoolCase>& param) { return param.param.Label; });

// What the options themselves get wrong is said first, as on Linux.
TEST(SigntoolAdvice, OptionMistakesComeFirst)
{
    std::string error;
    EXPECT_FALSE(SignPackage("upgrade.exe", {.Pkcs12 = "no-such-file.p12"}, error));
    EXPECT_NE(error.find("no-such-file.p12: cannot be read"), std::string::npos) << error;
    EXPECT_FALSE(SignPackage("upgrade.exe", {.Certificate = "chain.pem"}, error));
    // Compares the whole text, so the message of the call before must be replaced, not added to.
    EXPECT_EQ(error, "--cert needs --key FILE");
}

}  // namespace
