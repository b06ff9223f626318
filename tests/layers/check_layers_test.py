#!/usr/bin/env python3
"""The layer check against includes it must refuse: each planted alone into
a copy of the real tree, which must pass as it is, and a few it must let
through. A case names the file, the line planted at its end and the fault
the check must print (None: the tree must still pass).

    check_layers_test.py SOURCE_ROOT"""
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
CHECK = pathlib.Path(__file__).resolve().parent / "check_layers.py"

REFUSED = [
    # A layer including one above it, in either spelling.
    ("src/package/loader.cpp", '#include "engine/journal.h"', "src/package/loader.cpp: includes engine/journal.h"),
    ("src/support/crc32.cpp", "#include <messages/catalogue.h>",
     "src/support/crc32.cpp: includes messages/catalogue.h"),
    # The format headers hold the format alone; base sits on support alone.
    ("src/package/entry_format.h", '#include "package/loader.h"',
     "src/package/entry_format.h: includes package/loader.h"),
    ("src/base/session.cpp", '#include "package/container_format.h"',
     "src/base/session.cpp: includes package/container_format.h"),
    # The applier never includes the builder.
    ("src/engine/commit.cpp", '#include "builder/writing/record_writer.h"',
     "src/engine/commit.cpp: includes builder/writing/record_writer.h"),
    # The builder takes the engine's decoder alone, and nothing above package.
    ("builder/reading/package_verify.cpp", '#include "engine/journal.h"',
     "builder/reading/package_verify.cpp: includes engine/journal.h"),
    ("builder/making/package_make.cpp", '#include "messages/catalogue.h"',
     "builder/making/package_make.cpp: includes messages/catalogue.h"),
    # The builder's folders include down their order, never sideways.
    ("builder/names/name_conversion.cpp", '#include "builder/commands/command_options.h"',
     "builder/names/name_conversion.cpp: includes builder/commands/command_options.h"),
    ("builder/inputs/folder_scan.cpp", '#include "builder/encoder/delta_encoder.h"',
     "builder/inputs/folder_scan.cpp: includes builder/encoder/delta_encoder.h"),
    ("builder/making/package_make.cpp", '#include "builder/inspecting/package_inspect.h"',
     "builder/making/package_make.cpp: includes builder/inspecting/package_inspect.h"),
    # ... whether spelled from the top or beside the file.
    ("builder/names/registry_names.cpp", '#include "../making/plan_listing.h"',
     "builder/names/registry_names.cpp: includes builder/making/plan_listing.h"),
    # <windows.h> in a platform-neutral file that is not a _win32 one.
    ("src/package/loader.cpp", "#include <windows.h>", "src/package/loader.cpp: includes <windows.h> outside a _win32 file"),
    ("src/base/session.h", "#include <windows.h>", "src/base/session.h: includes <windows.h> outside a _win32 file"),
    # The builder never uses the session.
    ("builder/reading/package_reading.cpp", '#include "base/session.h"',
     "builder/reading/package_reading.cpp: includes base/session.h"),
    ("builder/system/host_process.h", "#include <base/session.h>",
     "builder/system/host_process.h: includes base/session.h"),
    # The decoder takes what the builder may, less the session and the pump.
    ("src/engine/delta_decoder.cpp", '#include "engine/journal.h"',
     "src/engine/delta_decoder.cpp: includes engine/journal.h"),
    ("src/engine/delta_decoder.cpp", '#include "base/message_pump.h"',
     "src/engine/delta_decoder.cpp: includes base/message_pump.h"),
    ("src/engine/delta_decoder.h", '#include "base/session.h"',
     "src/engine/delta_decoder.h: includes base/session.h"),
    ("src/engine/delta_decoder.cpp", '#include "messages/catalogue.h"',
     "src/engine/delta_decoder.cpp: includes messages/catalogue.h"),
    # Nothing of src/ or builder/ includes the tests' files, however spelled.
    ("src/support/text.cpp", '#include "tests/tools/test_bytes.h"',
     "src/support/text.cpp: includes tests/tools/test_bytes.h"),
    ("src/app/main.cpp", '#include "tests/tools/scratch_folder.h"',
     "src/app/main.cpp: includes tests/tools/scratch_folder.h"),
    ("builder/inputs/glob_match.cpp", '#include "tests/builder/builder_fixture.h"',
     "builder/inputs/glob_match.cpp: includes tests/builder/builder_fixture.h"),
    ("src/engine/commit.cpp", '#include "../../tests/tools/test_bytes.h"',
     "src/engine/commit.cpp: includes tests/tools/test_bytes.h"),
    # <windows.h> reached through a header of ours, directly or further down.
    ("src/package/loader.cpp", '#include "support/handles_win32.h"',
     "src/package/loader.cpp: reaches <windows.h> through support/handles_win32.h"),
    ("src/support/text.cpp", '#include "support/handles_win32.h"',
     "src/support/text.cpp: reaches <windows.h> through support/handles_win32.h"),
    ("src/base/session.cpp", '#include "support/handles_win32.h"',
     "src/base/session.cpp: reaches <windows.h> through support/handles_win32.h"),
    ("src/support/text.h", '#include "support/handles_win32.h"',
     "src/package/entry_reader.cpp: reaches <windows.h> through support/text.h -> support/handles_win32.h"),
    ("src/support/file_ops.h", '#include "support/handles_win32.h"',
     "src/base/write_failure.h: reaches <windows.h> through support/file_ops.h -> support/handles_win32.h"),
    # support's headers that include <windows.h> are named *_win32.h.
    ("src/support/crc32.h", "#include <windows.h>",
     "src/support/crc32.h: includes <windows.h> in a header not named *_win32.h"),
]

LET_THROUGH = [
    # The builder's result codes, the decoder's failed writes, a folder's own
    # headers spelled beside the file.
    ("builder/names/counted_text.h", '#include "base/result_code.h"'),
    ("src/engine/delta_decoder.cpp", '#include "support/file_ops.h"'),
    ("builder/inputs/glob_match.cpp", '#include "folder_scan.h"'),
    # <windows.h> where it belongs: support's sources and the _win32 files.
    ("src/support/crc32.cpp", "#include <windows.h>"),
    ("src/support/file_ops_win32.cpp", '#include "support/handles_win32.h"'),
    ("src/base/message_pump_win32.cpp", '#include "support/handles_win32.h"'),
    # The layers above the platform-neutral ones may reach it.
    ("src/messages/catalogue.cpp", '#include "support/handles_win32.h"'),
]


def run_check(root: pathlib.Path) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, str(CHECK), str(root)], capture_output=True, text=True)


class PlantedIncludes(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        cls.root = pathlib.Path(cls.work.name)
        for folder in ("src", "builder", "tests"):
            shutil.copytree(SOURCE / folder, cls.root / folder, ignore=shutil.ignore_patterns("__pycache__"))

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def planted(self, relative: str, line: str) -> subprocess.CompletedProcess:
        path = self.root / relative
        original = path.read_text(encoding="utf-8")
        try:
            path.write_text(original + line + "\n", encoding="utf-8")
            return run_check(self.root)
        finally:
            path.write_text(original, encoding="utf-8")

    def test_the_tree_as_it_is_passes(self):
        result = run_check(self.root)
        self.assertEqual(result.returncode, 0, result.stdout)

    def test_each_forbidden_include_is_refused(self):
        for relative, line, fault in REFUSED:
            with self.subTest(file=relative, include=line):
                self.assertTrue((self.root / relative).is_file(), relative)
                result = self.planted(relative, line)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(fault, result.stdout.splitlines(), result.stdout)

    def test_includes_within_the_rules_pass(self):
        for relative, line in LET_THROUGH:
            with self.subTest(file=relative, include=line):
                self.assertTrue((self.root / relative).is_file(), relative)
                result = self.planted(relative, line)
                self.assertEqual(result.returncode, 0, result.stdout)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
