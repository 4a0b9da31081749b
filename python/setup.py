"""The extension module is built by the project's own CMake build, with the
flags and the one-unit optimisation the program has, for this interpreter."""

import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

PROJECT = pathlib.Path(__file__).resolve().parent.parent


def version():
    cmake = (PROJECT / "CMakeLists.txt").read_text()
    return re.search(r"project\(pagetxt VERSION ([0-9.]+)", cmake).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        if shutil.which("cmake") is None:
            raise RuntimeError("pagetxt: building the module needs CMake 3.25 and a C++20 compiler")
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        subprocess.run(["cmake", "-S", str(PROJECT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                        "-DPAGETXT_PYTHON=ON", f"-DPython3_EXECUTABLE={sys.executable}"],
                       check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "pagetxt_python",
                        "-j", str(os.cpu_count() or 2)], check=True)
        built = build / "python" / "pagetxt" / pathlib.Path(self.get_ext_filename("_pagetxt")).name
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


setup(version=version(),
      ext_modules=[Extension("pagetxt._pagetxt", sources=[])],
      cmdclass={"build_ext": CMakeBuild})
