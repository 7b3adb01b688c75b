"""Build hook: a wheel that carries the native library is tagged for its platform.

pyproject.toml holds the metadata but the version, which is the C header's: the package gets it
as sineblocks/_built_version.py, since an installed package has no header. When
sineblocks/libsineblocks.so.1 (or sineblocks.dll) has been put into the package, as
scripts/build-wheel.sh does, the wheel holds native code: it is laid out as a platform wheel and
tagged py3-none-<platform> instead of py3-none-any (ctypes needs no particular Python ABI).
"""

import runpy
from pathlib import Path

from setuptools import Distribution, setup

here = Path(__file__).resolve().parent

# The file run by its path: importing the package would import what it needs at run time as well.
version = runpy.run_path(str(here / "sineblocks" / "_version.py"))["header_version"]()
(here / "sineblocks" / "_built_version.py").write_text(f'VERSION = "{version}"\n')
carries_library = any(
    (here / "sineblocks" / name).exists() for name in ("libsineblocks.so.1", "sineblocks.dll")
)

options = {"version": version}
if carries_library:
    from wheel.bdist_wheel import bdist_wheel

    class NativeDistribution(Distribution):
        def has_ext_modules(self):
            return True

    class PlatformWheel(bdist_wheel):
        def get_tag(self):
            return "py3", "none", super().get_tag()[2]

    options.update(distclass=NativeDistribution, cmdclass={"bdist_wheel": PlatformWheel})

setup(**options)
