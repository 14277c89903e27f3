"""What a build of this tree must say it is, for the tests that read it back
from the programs: CHANGELOG.md's latest released version, followed by
"+git." and seven digits of the commit when the build knew one and was not
of the release's own commit (tagged v1.00)."""

import re
import subprocess
from pathlib import Path

SOURCE = Path(__file__).resolve().parents[2]


def released_version(source=SOURCE):
    for line in (source / "CHANGELOG.md").read_text().splitlines():
        if match := re.fullmatch(r"## \[(\d+\.\d+)\] - \d{4}-\d{2}-\d{2}", line):
            return match[1]
    raise AssertionError(f"{source}/CHANGELOG.md names no released version")


def git(source, *arguments):
    run = subprocess.run(["git", "-C", str(source), *arguments], capture_output=True, text=True)
    return run.stdout.strip() if run.returncode == 0 else None


def assert_build_version(test, version, source=SOURCE):
    released = released_version(source)
    match = re.fullmatch(re.escape(released) + r"(?:\+git\.([0-9a-f]{7}))?", version)
    test.assertIsNotNone(match, f"{version!r} is not {released} with or without +git.COMMIT")
    commit = match[1]
    head = git(source, "rev-parse", "HEAD") if (source / ".git").exists() else None
    if head is not None:
        if f"v{released}" in (git(source, "tag", "--points-at", "HEAD") or "").split():
            return  # the release: plain, or a commit before it if built then
        test.assertIsNotNone(commit, f"{version!r} names no commit of this checkout")
        # HEAD or one before it: others may have committed since the build.
        test.assertIsNotNone(git(source, "merge-base", "--is-ancestor", commit, "HEAD"),
                             f"{version!r} names no commit of this checkout's history")
        return
    archived = (source / "cmake" / "commit.txt").read_text()
    tagged = re.search(rf"tag: v{re.escape(released)}(,|$)", archived, re.MULTILINE)
    if re.match(r"[0-9a-f]{40} ", archived) and not tagged:
        test.assertEqual(commit, archived[:7], "the commit git archive wrote in cmake/commit.txt")
    else:
        test.assertIsNone(commit, "a tree with no commit known")
