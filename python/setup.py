"""Build hook: a wheel that carries the native library is tagged for its platform.

pyproject.toml holds the metadata but the version, which is the C header's: the package gets it
as sineblocks/_built_version.py, since an installed package has no header. When
sineblocks/libsineblocks.so.1 (or sineblocks.dll) has been put into the package, as
scripts/build-wheel.sh does, the wheel holds native code: it is laid out as a platform wheel and
tagged py3-none-<platform> instead of py3-none-any (ctypes needs no particular Python ABI). The
Linux library is built to need nothing but glibc's libraries and libgcc_s, so its platform is
manylinux_2_X_<arch>, X the newest GLIBC_2.X version its dynamic symbols use: pip installs it on
any system with that glibc or a later one.
"""

import re
import runpy
import subprocess
from pathlib import Path

from setuptools import Distribution, setup

here = Path(__file__).resolve().parent

# The file run by its path: importing the package would import what it needs at run time as well.
version = runpy.run_path(str(here / "sineblocks" / "_version.py"))["header_version"]()
(here / "sineblocks" / "_built_version.py").write_text(f'VERSION = "{version}"\n')
linux_library = here / "sineblocks" / "libsineblocks.so.1"
carries_library = linux_library.exists() or (here / "sineblocks" / "sineblocks.dll").exists()


def manylinux(platform):
    """linux_<arch> as manylinux_2_X_<arch>, X from the library's dynamic symbols."""
    symbols = subprocess.run(
        ["objdump", "-T", str(linux_library)], check=True, capture_output=True, text=True
    ).stdout
    glibc = max(int(minor) for minor in re.findall(r"\bGLIBC_2\.(\d+)", symbols))
    return re.sub(r"^linux_", f"manylinux_2_{glibc}_", platform)


options = {"version": version}
if carries_library:
    from wheel.bdist_wheel import bdist_wheel

    class NativeDistribution(Distribution):
        def has_ext_modules(self):
            return True

    class PlatformWheel(bdist_wheel):
        def get_tag(self):
            platform = super().get_tag()[2]
            return "py3", "none", manylinux(platform) if linux_library.exists() else platform

    options.update(distclass=NativeDistribution, cmdclass={"bdist_wheel": PlatformWheel})

setup(**options)
