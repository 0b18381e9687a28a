#!/usr/bin/env python3
"""Builds and runs the README's consumer examples against an installed
prefix, with the README's own commands: the pkg-config demo (its shell
block and the command in its first comment), the CMake snippet, and the
program that loads a module itself.  Then moves the prefix and does it all
again, so that a package that still names its old place fails.

  readme_consumers.py DOC[,DOC...] PREFIX LIBDIR SAMPLE WORK [SANITIZER_FLAGS]

The documents are the README and the pages of docs/ it points to, read as
one: each example is looked for in all of them.

The sample is MS-CP949 text; what the programs write is compared with glibc
iconv's conversion of it.  Sanitizer flags, when the install is
instrumented, go right after `cc` and into CMAKE_C_FLAGS: the one change to
the commands.
"""

import os
import re
import shutil
import subprocess
import sys


def fail(message):
    print("readme_consumers: " + message, file=sys.stderr)
    sys.exit(1)


def blocks(readme):
    return re.findall(r"^```(\w*)\n(.*?)^```", readme, re.S | re.M)


def block_with(readme, lang, marker):
    found = [body for kind, body in blocks(readme) if kind == lang and marker in body]
    if len(found) != 1:
        fail("%d %s blocks of the README hold %r" % (len(found), lang, marker))
    return found[0]


def first_comment_command(c_source):
    m = re.match(r"/\* (cc .*?) \*/\n", c_source)
    if not m:
        fail("the example does not start with its build command: %r" % c_source[:80])
    return m.group(1)


class Consumers:
    def __init__(self, readme, libdir, sample, san):
        self.readme, self.libdir, self.sample, self.san = readme, libdir, sample, san
        with open(sample, "rb") as f:
            self.peer = subprocess.run(["iconv", "-f", "CP949", "-t", "UCS-4LE"], stdin=f,
                                       capture_output=True, check=True).stdout

    def sh(self, command, cwd, env):
        if self.san:
            command = re.sub(r"^cc ", "cc %s " % self.san, command)
        r = subprocess.run(["sh", "-c", command], cwd=cwd, env=env, capture_output=True)
        if r.returncode != 0:
            fail("%s: exit %d\n%s%s" % (command, r.returncode, r.stdout.decode(),
                                         r.stderr.decode()))
        return r.stdout.decode()

    def env(self, prefix):
        env = {k: v for k, v in os.environ.items()
               if k not in ("ICV_MODULE_PATH", "LD_LIBRARY_PATH", "PKG_CONFIG_PATH")}
        # Only this prefix's icv.pc can be found.
        env["PKG_CONFIG_PATH"] = env["PKG_CONFIG_LIBDIR"] = os.path.join(
            prefix, self.libdir, "pkgconfig")
        return env

    def converts(self, what, program, cwd, env):
        with open(self.sample, "rb") as f:
            r = subprocess.run([program], stdin=f, cwd=cwd, env=env, capture_output=True)
        if r.returncode != 0 or r.stdout != self.peer:
            fail("%s: exit %d, output %s glibc's\n%s" % (
                what, r.returncode, "matches" if r.stdout == self.peer else "differs from",
                r.stderr.decode()))

    def loads_from(self, what, program, prefix, cwd, env):
        """The program's library comes from `prefix`."""
        out = subprocess.run(["ldd", program], cwd=cwd, env=env, capture_output=True,
                             text=True).stdout
        m = re.search(r"libicvhost\.so\.1 => (\S+)", out)
        real = os.path.realpath(prefix) + "/"
        if not m or not os.path.realpath(m.group(1)).startswith(real):
            fail("%s loads %s, not the library under %s" % (what, m and m.group(1), prefix))

    def pkgconfig(self, prefix, work, env):
        c = block_with(self.readme, "c", "demo.c $(pkg-config")
        with open(os.path.join(work, "demo.c"), "w") as f:
            f.write(c)
        shutil.copy(self.sample, os.path.join(work, "korean.txt"))
        for line in block_with(self.readme, "sh", "pkg-config --cflags --libs icv").splitlines():
            out = self.sh(line, work, env)
            if line.startswith("pkg-config --variable=moduledir"):
                want = os.path.realpath(os.path.join(prefix, self.libdir, "iconv"))
                if os.path.realpath(out.strip()) != want:
                    fail("moduledir is %r, not %s" % (out, want))
        with open(os.path.join(work, "korean.ucs4"), "rb") as f:
            if f.read() != self.peer:
                fail("the shell block's ./demo: output differs from glibc's")
        self.loads_from("demo", "./demo", prefix, work, env)
        # The command in the example's own first line builds it as well.
        os.remove(os.path.join(work, "demo"))
        self.sh(first_comment_command(c), work, env)
        self.converts("demo built by its comment", "./demo", work, env)

    def cmake(self, prefix, work, env):
        src, build = os.path.join(work, "cmake-src"), os.path.join(work, "cmake-build")
        os.makedirs(src)
        with open(os.path.join(src, "CMakeLists.txt"), "w") as f:
            f.write("cmake_minimum_required(VERSION 3.20)\nproject(demo C)\n" +
                    block_with(self.readme, "cmake", "find_package(icv"))
        shutil.copy(os.path.join(work, "demo.c"), src)
        flags = ["-DCMAKE_C_FLAGS=" + self.san, "-DCMAKE_EXE_LINKER_FLAGS=" + self.san]
        self.sh(" ".join(["cmake", "-S", src, "-B", build, "-DCMAKE_PREFIX_PATH=" + prefix] +
                         ["'%s'" % x for x in flags]), work, env)
        self.sh("cmake --build " + build, work, env)
        self.converts("CMake demo", os.path.join(build, "demo"), work, env)
        self.loads_from("CMake demo", os.path.join(build, "demo"), prefix, work, env)

    def loader(self, prefix, work, env):
        c = block_with(self.readme, "c", '#include "icv_module.h"')
        # The one path of the example is the default prefix's module.
        module_dir = os.path.join(prefix, self.libdir, "iconv")
        if "/usr/local/lib/iconv/" not in c:
            fail("the loading example names no module under /usr/local/lib/iconv")
        with open(os.path.join(work, "load.c"), "w") as f:
            f.write(c.replace("/usr/local/lib/iconv/", module_dir + "/"))
        self.sh(first_comment_command(c), work, env)
        out = self.sh("./load", work, env)
        if out != "8 bytes of UCS-4LE\n":
            fail("./load printed %r" % out)

    def all(self, prefix, work, with_cmake):
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work)
        env = self.env(prefix)
        self.pkgconfig(prefix, work, env)
        if with_cmake:
            self.cmake(prefix, work, env)
        self.loader(prefix, work, env)


def main():
    if len(sys.argv) not in (6, 7):
        print(__doc__, file=sys.stderr)
        return 2
    doc_paths, prefix, libdir, sample, work = sys.argv[1:6]
    san = sys.argv[6] if len(sys.argv) == 7 else ""
    readme = ""
    for path in doc_paths.split(","):
        with open(path) as f:
            readme += f.read() + "\n"
    c = Consumers(readme, libdir, sample, san)
    # A copy of the installed prefix, used in place and then moved.
    shutil.rmtree(work, ignore_errors=True)
    first, moved = os.path.join(work, "prefix"), os.path.join(work, "moved", "elsewhere")
    shutil.copytree(prefix, first, symlinks=True)
    # The CMake snippet only after the move, the case that can fail: the
    # package in place is built against by host_install_cmake_consumer.
    c.all(first, os.path.join(work, "in-place"), with_cmake=False)
    os.makedirs(os.path.dirname(moved))
    os.rename(first, moved)
    c.all(moved, os.path.join(work, "after-move"), with_cmake=True)
    print("readme_consumers: the README's examples build and run, in place and moved")
    return 0


if __name__ == "__main__":
    sys.exit(main())
