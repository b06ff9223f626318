// The fixture of the end-to-end tests of a file in use: a package whose
// third entry is held open by another program while the applier runs, the
// installed folder it upgrades, and the steps around the restart question.
#pragma once

#include <string>
#include <vector>

#include "tests/e2e/deferred_support.h"
#include "tests/e2e/e2e_fixture.h"

using Names = std::vector<std::string>;

inline constexpr char RestartCaption[] = "需要重新開機以便套用升級            ";
// Message 9 as the question box shows it.
std::string RestartText();
// The log of a run of InUsePackage that met the file in use: the check
// pass's lines, and nothing for the result.
Names CheckPassLog();
// Whether log is CheckPassLog() followed by the lines saying that the
// upgrade completes at the next start.
::testing::AssertionResult IsCheckPassThenWaiting(const Names& log);

inline constexpr char OldA[] = "a.dll as installed, version one";
inline constexpr char NewA[] = "a.dll as the upgrade makes it, version two";
inline constexpr char OldB[] = "b.dll as installed, the file in use";
inline constexpr char NewB[] = "b.dll as the upgrade makes it, replaced at the next start";
inline constexpr char AddedC[] = "c.txt, new to the folder";
inline constexpr char RetiredR0[] = "r0 retired before the file in use";
inline constexpr char RetiredR1[] = "r1 retired after the file in use";

// Walk order: r0.txt retired, a.dll patched, b.dll patched (the file held
// in use), c.txt added (new to the folder), r1.txt retired, and with
// retiredInSubFolder old\r2.txt retired too (the only file of its folder);
// backup folder "bak".
inline constexpr char RetiredR2[] = "r2 retired, the last file of its folder";
ByteVector InUsePackage(bool retiredInSubFolder = false);

std::string Quote(const std::string& path);

class InUseTest : public EndToEndTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A target folder inside the test's folder, made empty; no trailing
    // backslash.
    std::string MakeTarget(const std::string& name);
    // The old versions of the package's files.
    static void InstallOld(const std::string& target);
    // Fails the test unless the target holds the new versions and its
    // backup folder every replaced and retired file.
    static void ExpectUpgraded(const std::string& target);
    // Starts commandLine in folder (empty: the test's) with b.dll of the
    // target held, and waits for the restart question; null if none came.
    HWND RunUntilQuestion(const std::string& commandLine, const std::string& target, const std::string& folder = {});
    // Ends the holder and the applier, then restarts the system.
    void Restart();
    // The scratch folder the run made in the target; empty if none.
    static std::string ScratchOf(const std::string& target);

    FileHolder holder_;
    HWND window_ = nullptr;
};
