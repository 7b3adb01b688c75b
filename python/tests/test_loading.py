"""Finding and loading the library: the path a host chooses, the system loader, a source tree's
build folders, and libraries that lack entry points (all of them, or those after 1.0)."""

import ctypes.util
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import sineblocks


@pytest.mark.parametrize("how", ["argument", "environment"])
def test_an_explicit_choice_is_honoured_or_refused_never_passed_over(tmp_path, monkeypatch, how):
    wrong = tmp_path / "elsewhere.so"
    monkeypatch.setenv("SINEBLOCKS_LIBRARY", str(wrong))
    with pytest.raises(OSError) as error:
        sineblocks.Producer(wrong if how == "argument" else None)
    assert str(wrong) in str(error.value) and "build" not in str(error.value)
    assert sineblocks.candidate_paths(wrong if how == "argument" else None) == [wrong]


def run_python(code, **environment):
    done = subprocess.run(
        [sys.executable, "-c", code],
        env={k: v for k, v in dict(os.environ, **environment).items() if v is not None},
        capture_output=True,
        text=True,
        timeout=60,
    )
    return done.returncode, done.stdout.strip() + done.stderr.strip()


@pytest.mark.skipif(not os.environ.get("SINEBLOCKS_LIBRARY"), reason="needs the library's path")
@pytest.mark.parametrize(
    "argument",
    ['"libsineblocks.so.1"', "None"],  # a bare name, and the default's last resort: the SONAME
)
def test_bare_names_go_to_the_system_loader(tmp_path, argument):
    # A copy of the package outside the source tree, as an installed one is, and the library only
    # where the system loader looks.
    shutil.copytree(Path(sineblocks.__file__).parent, tmp_path / "sineblocks")
    (tmp_path / "sineblocks" / "_built_version.py").write_text(f'VERSION = "{sineblocks.__version__}"\n')
    folder = str(Path(os.environ["SINEBLOCKS_LIBRARY"]).parent)
    status, output = run_python(
        "import sineblocks\n"
        f"p = sineblocks.Producer({argument})\n"
        "print(p.library_path, [str(c) for c in sineblocks.candidate_paths()])",
        PYTHONPATH=str(tmp_path),
        LD_LIBRARY_PATH=folder,
        SINEBLOCKS_LIBRARY=None,
    )
    assert status == 0, output
    assert output.startswith("libsineblocks.so.1 ") and "build" not in output, output


@pytest.mark.skipif(not os.environ.get("SINEBLOCKS_LIBRARY"), reason="needs the library's path")
@pytest.mark.parametrize(
    "built, found, variable",
    [
        (["build/release", "build/main"], "build/main", None),  # what the quick start builds first
        (["build/release"], "build/release", None),
        ([], None, None),
        # An empty variable is no choice: the search goes on as without it.
        (["build/release"], "build/release", ""),
        ([], None, ""),
    ],
)
def test_a_source_tree_is_searched_from_build_main_and_the_error_names_the_variable(
    tmp_path, built, found, variable
):
    if not built and ctypes.util.find_library("sineblocks"):
        pytest.skip("the system loader finds an installed library")
    # A source tree of the package, the header and the libraries of `built`, nothing else.
    shutil.copytree(Path(sineblocks.__file__).parent, tmp_path / "python" / "sineblocks")
    (tmp_path / "include").mkdir()
    shutil.copy(Path(__file__).parents[2] / "include" / "sineblocks.h", tmp_path / "include")
    for folder in built:
        (tmp_path / folder).mkdir(parents=True)
        shutil.copy(os.environ["SINEBLOCKS_LIBRARY"], tmp_path / folder / "libsineblocks.so.1")
    status, output = run_python(
        "import sineblocks\nprint(sineblocks.Producer().library_path)",
        PYTHONPATH=str(tmp_path / "python"),
        SINEBLOCKS_LIBRARY=variable,
        LD_LIBRARY_PATH=None,
    )
    if found is None:
        assert status != 0 and "SINEBLOCKS_LIBRARY" in output, output
        assert str(tmp_path / "build" / "main" / "libsineblocks.so.1") in output, output
    else:
        assert status == 0 and output == str(tmp_path / found / "libsineblocks.so.1"), output


def test_a_library_without_the_entry_points_is_named(tmp_path):
    libc = next(p for p in ("/lib/x86_64-linux-gnu/libc.so.6", "/usr/lib/libc.so.6") if os.path.exists(p))
    with pytest.raises(OSError, match="has no entry point debuter"):
        sineblocks.Producer(libc)


@pytest.mark.skipif(
    not os.environ.get("SINEBLOCKS_LIBRARY_1_0"), reason="no library of 1.0's entry points built"
)
def test_a_library_of_1_0_loads_starts_and_refuses_only_the_steady_start():
    with sineblocks.Producer(os.environ["SINEBLOCKS_LIBRARY_1_0"]) as old:
        assert old.library_version == "1.0.0"
        assert old.start(0.005) is None
        assert old.wait(0, timeout=5) >= 1
        with pytest.raises(sineblocks.LibraryTooOld, match=r"needs library 1\.1\.0.*is 1\.0\.0"):
            old.start(0.005, steady=True)
        with pytest.raises(sineblocks.LibraryTooOld, match=r"needs library 1\.2\.0.*is 1\.0\.0"):
            old.start(0.005, realtime=True)
        assert old.is_producing, "the refused start stopped the running worker"
