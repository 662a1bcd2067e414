"""What a test needs from the machine: a tool it drives, a server it starts.

One that is missing fails the test, so that a run never passes with a whole
area left unrun for want of a tool (`make test` installs them all). Only
KOVA_ALLOW_SKIP=1 in the environment turns those failures into skips, for a
machine that lacks a tool on purpose.
"""

import os
import shutil

import pytest

__all__ = ["missing", "need_tools"]


def missing(reason):
    """Fails the test for what is missing; skips it under KOVA_ALLOW_SKIP=1."""
    if os.environ.get("KOVA_ALLOW_SKIP") == "1":
        pytest.skip(reason)
    pytest.fail(f"{reason} (KOVA_ALLOW_SKIP=1 skips the tests that need it)", pytrace=False)


def need_tools(*tools):
    """Every tool named on PATH, or the test fails (skips, if allowed)."""
    absent = [tool for tool in tools if shutil.which(tool) is None]
    if absent:
        missing(f"{', '.join(absent)} not installed")
