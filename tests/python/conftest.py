"""Shared fixtures of the varnel module's tests: the CLI to compare with, the
real files (skipped where absent), and a settings folder of nobody's."""
import os
import subprocess

import pytest

CLI = os.environ["VARNEL_CLI"]
REAL = os.environ["VARNEL_REALDATA_DIR"]
SAPIDOC = os.environ["VARNEL_SAPIDOC_DIR"]
SOURCE = os.environ["VARNEL_SOURCE_DIR"]


def real(relative):
    """A real file: the kept copies first, else the shared folder; skips when absent."""
    for folder in (os.path.dirname(SAPIDOC), REAL):
        path = os.path.join(folder, relative)
        if os.path.exists(path):
            return path
    pytest.skip(f"{relative} is not here")


@pytest.fixture(autouse=True)
def no_user_settings(tmp_path_factory, monkeypatch):
    """The module and the CLI read no user's settings file."""
    monkeypatch.setenv("XDG_CONFIG_HOME", str(tmp_path_factory.mktemp("config")))


def run_cli(*args):
    return subprocess.run([CLI, *args], capture_output=True, env=os.environ, check=False)
