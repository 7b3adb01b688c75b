"""Build hook: a wheel that carries the native library is tagged for its platform.

pyproject.toml holds the metadata but the version, which is the C header's: the package gets it
as sineblocks/_built_version.py, since an installed package has no header. When
sineblocks/libsineblocks.so.1 (or sineblocks.dll) has been put into the package, as
scripts/build-wheel.sh does, the wheel holds native code: it is laid out as a platform wheel and
tagged py3-none-<platform> instead of py3-none-any (ctypes needs no particular Python ABI). The
Linux library is built to need nothing but glibc's libraries and libgcc_s, so its platform is
manylinux_2_X_<arch>, X the newest GLIBC_2.X version its dynamic symbols use: pip installs it on
any system with that glibc or a later one.

The source distribution (scripts/build-sdist.sh) carries the library's sources in library/
instead: building its wheel, as pip does to install it, builds the library alone there with the
system's CMake and compiler, offline, into the package. That wheel is for the system it was built
on, so it keeps the plain linux_<arch> tag.
"""

import re
import runpy
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Distribution, setup
from setuptools.command.build_py import build_py

here = Path(__file__).resolve().parent
library_sources = here / "library"
builds_library = library_sources.exists()
source_tree = library_sources if builds_library else here.parent

# The file run by its path: importing the package would import what it needs at run time as well.
version = runpy.run_path(str(here / "sineblocks" / "_version.py"))["header_version"](
    source_tree / "include" / "sineblocks.h"
)
(here / "sineblocks" / "_built_version.py").write_text(f'VERSION = "{version}"\n')
linux_name = "libsineblocks.so.1"  # the SONAME, as the package looks for it
linux_library = here / "sineblocks" / linux_name
carries_library = linux_library.exists() or (here / "sineblocks" / "sineblocks.dll").exists()


def manylinux(platform):
    """linux_<arch> as manylinux_2_X_<arch>, X from the library's dynamic symbols."""
    symbols = subprocess.run(
        ["objdump", "-T", str(linux_library)], check=True, capture_output=True, text=True
    ).stdout
    glibc = max(int(minor) for minor in re.findall(r"\bGLIBC_2\.(\d+)", symbols))
    return re.sub(r"^linux_", f"manylinux_2_{glibc}_", platform)


class BuildWithLibrary(build_py):
    """The package, and the library built from library/ beside its modules: CMake's library-only
    build (CMake 3.22 or later, GCC 11 or later), stripped as CMake installs it."""

    def run(self):
        super().run()
        if not sys.platform.startswith("linux"):
            raise SystemExit("sineblocks: the source distribution builds the library on Linux only")
        cmake = shutil.which("cmake")
        if cmake is None:
            raise SystemExit(
                "sineblocks: building the library needs CMake 3.22 or later and GCC 11 or later; "
                "no cmake is on the PATH"
            )
        build = Path(self.get_finalized_command("build").build_temp) / "library"
        staged = build / "staged"
        subprocess.run(
            [cmake, "-S", str(library_sources), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
             "-DSINEBLOCKS_BUILD_MONITOR=OFF", "-DCMAKE_INSTALL_LIBDIR=lib"],
            check=True,
        )
        subprocess.run([cmake, "--build", str(build), "--target", "sineblocks"], check=True)
        subprocess.run(
            [cmake, "--install", str(build), "--component", "runtime", "--strip",
             "--prefix", str(staged)],
            check=True,
        )
        package = Path(self.build_lib) / "sineblocks"
        shutil.copy((staged / "lib" / linux_name).resolve(), package / linux_name)


options = {"version": version}
if carries_library or builds_library:
    # setuptools 70.1 and later have their own; before, the wheel package has it.
    try:
        from setuptools.command.bdist_wheel import bdist_wheel
    except ImportError:
        from wheel.bdist_wheel import bdist_wheel

    class NativeDistribution(Distribution):
        def has_ext_modules(self):
            return True

    class PlatformWheel(bdist_wheel):
        def get_tag(self):
            platform = super().get_tag()[2]
            return "py3", "none", manylinux(platform) if linux_library.exists() else platform

    options.update(distclass=NativeDistribution, cmdclass={"bdist_wheel": PlatformWheel})
    if builds_library:
        options["cmdclass"]["build_py"] = BuildWithLibrary

setup(**options)
