"""The version a build carries: the rule of cmake/Version.cmake run on small
trees of every kind a build starts from (a checkout, a git archive, a copy
of the files), and the built programs' --version."""

import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

from harness.build_version import SOURCE, assert_build_version

VERSION_SCRIPT = SOURCE / "cmake" / "Version.cmake"

CHANGELOG = """# Changelog

## [Unreleased]

### Fixed
- Something not yet released.

## [9.99] - 2027-01-02

### Added
- The latest release.

## [9.98] - 2026-01-01

### Added
- An older one.
"""


def git(tree, *arguments):
    return subprocess.run(["git", "-C", str(tree), "-c", "user.name=Test", "-c", "user.email=test@example.org",
                           *arguments], check=True, capture_output=True, text=True).stdout.strip()


def repository(folder):
    """A checkout with the changelog and the real cmake/commit.txt and
    cmake/.gitattributes: the archive's substitution is part of the rule."""
    tree = folder / "repository"
    (tree / "cmake").mkdir(parents=True)
    (tree / "CHANGELOG.md").write_text(CHANGELOG)
    for name in ("commit.txt", ".gitattributes"):
        shutil.copy(SOURCE / "cmake" / name, tree / "cmake" / name)
    git(tree, "init", "--quiet")
    git(tree, "add", ".")
    git(tree, "commit", "--quiet", "-m", "first")
    return tree


def checkout(tree, folder):
    return tree


def archive(tree, folder):
    """`git archive HEAD` unpacked, as scripts/check-reproducible builds it."""
    unpacked = folder / "archive"
    unpacked.mkdir()
    tar = subprocess.run(["git", "-C", str(tree), "archive", "HEAD"], check=True, capture_output=True).stdout
    subprocess.run(["tar", "-x", "-C", str(unpacked)], input=tar, check=True)
    return unpacked


def copy(tree, folder):
    """The files alone, as in a tarball made without git."""
    return Path(shutil.copytree(tree, folder / "copy", ignore=shutil.ignore_patterns(".git")))


def build_version(tree):
    return subprocess.run(["cmake", f"-DSOURCE={tree}", "-P", str(VERSION_SCRIPT)], capture_output=True, text=True)


# What is done after the first commit, and whether a build of HEAD is then
# the release, which carries the plain version.
HISTORIES = (
    ("untagged", [], False),
    ("the release", [["tag", "v9.99"]], True),
    ("the release, annotated, with another branch", [["tag", "-a", "-m", "9.99", "v9.99"], ["branch", "other"]], True),
    ("an older release's tag", [["tag", "v9.98"]], False),
    ("a commit after the release", [["tag", "v9.99"], ["commit", "--quiet", "--allow-empty", "-m", "after"]], False),
)


class VersionRuleTest(unittest.TestCase):
    def test_every_build_but_the_release_carries_its_commit_wherever_it_is_built_from(self):
        for history, steps, release in HISTORIES:
            for tree_of in (checkout, archive, copy):
                with self.subTest(history, tree=tree_of.__name__), tempfile.TemporaryDirectory() as folder:
                    tree = repository(Path(folder))
                    for step in steps:
                        git(tree, *step)
                    head = git(tree, "rev-parse", "HEAD")
                    expected = "9.99" if release or tree_of is copy else f"9.99+git.{head[:7]}"
                    run = build_version(tree_of(tree, Path(folder)))
                    self.assertEqual((run.stdout.strip(), run.stderr), (expected, ""))

    def test_a_changelog_with_no_release_stops_the_build(self):
        with tempfile.TemporaryDirectory() as folder:
            tree = repository(Path(folder))
            (tree / "CHANGELOG.md").write_text("# Changelog\n\n## [Unreleased]\n- Nothing yet.\n")
            run = build_version(tree)
            self.assertNotEqual(run.returncode, 0)
            self.assertIn("names no released version", run.stderr)


class ProgramVersionTest(unittest.TestCase):
    def test_version_names_the_program_the_release_and_the_commit_when_known(self):
        for program in ("ostrel1", "ostrel2"):
            with self.subTest(program):
                run = subprocess.run([os.path.join(os.environ["VORLAN_BIN"], program), "--version"],
                                     capture_output=True, text=True, timeout=10, env=dict(os.environ, DISPLAY=""))
                self.assertEqual((run.returncode, run.stderr), (0, ""))
                name, version = run.stdout.removesuffix("\n").split(" ")
                self.assertEqual(name, program)
                assert_build_version(self, version)


if __name__ == "__main__":
    unittest.main()
