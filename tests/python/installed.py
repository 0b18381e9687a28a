"""The installed package, imported from the prefix alone (argv: prefix, the
package directory under it, a CP949 file and its UTF-8 form): its extension
must load the prefix's library, which finds the prefix's modules."""
import os
import sys

prefix, pydir, sample, expected = sys.argv[1:5]
sys.path.insert(0, os.path.join(prefix, pydir))
import icv  # noqa: E402

real_prefix = os.path.realpath(prefix)
assert os.path.realpath(icv.__file__).startswith(real_prefix), icv.__file__
with open("/proc/self/maps") as f:
    libs = {line.split()[-1] for line in f if "libicvhost" in line}
assert libs and all(os.path.realpath(p).startswith(real_prefix) for p in libs), libs
with open(sample, "rb") as f, open(expected, "rb") as g:
    assert icv.decode(f.read()).encode("utf-8") == g.read()
print("installed package converts from", icv.__file__)
