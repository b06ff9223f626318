// Test helpers for the package loader: packages made with the writer, written
// to a folder of the test's own and loaded into the fixture, plus the few
// edits that turn a good package into a damaged one.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/result_code.h"
#include "builder/writing/package_writer.h"
#include "package/loader.h"
#include "tests/tools/result_code_print.h"
#include "tests/tools/scratch_folder.h"
#include "tests/tools/test_bytes.h"

// Arbitrary bytes standing in for the applier; the loader never reads them.
std::vector<uint8_t> SampleStub();
// The package bytes; fails the test when the writer refuses.
std::vector<uint8_t> Build(const PackageParts& parts);

// Edits of a built package, found through its trailer.
uint32_t Distance(const std::vector<uint8_t>& package);
void SetDistance(std::vector<uint8_t>& package, uint32_t distance);
uint8_t* Header(std::vector<uint8_t>& package);
size_t PayloadAreaStart(const std::vector<uint8_t>& package);
// Drops the last count bytes of the payload area, keeping D consistent.
void CutPayloadArea(std::vector<uint8_t>& package, size_t count);
// Appends bytes to the payload area, keeping D consistent.
void ExtendPayloadArea(std::vector<uint8_t>& package, const std::vector<uint8_t>& bytes);

// Every test ends with its package, and with it the payload file, gone.
class PackageTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string PathOf(const std::string& name) const;
    // Writes the bytes as the package file, points the session at it, loads it.
    ResultCode LoadBytes(const std::vector<uint8_t>& package);
    // The PayloadFile's whole content; its position is left where it was.
    std::vector<uint8_t> PayloadContent();

    LoadedPackage package_;
    PayloadReader reader_;  // over package_'s payload, once loaded

private:
    ScratchFolder folder_;
};
