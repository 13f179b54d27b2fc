"""The guest's initramfs: busybox as init, the kernel modules the checks need, the
library and check programs of each architecture, the peer tools, and every shared
library these load, of the right architecture."""
import os
import re
import shutil
import subprocess

from debian import LabError

# Where each architecture's shared libraries come from and where the guest keeps them.
# The host's own copies come first: the library was linked against them, and the loader
# and libc must be one build. The guest's directories are those its loader searches.
ARCHITECTURES = {
    "x86_64": {
        "host": ["/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu"],
        "package": ["lib/x86_64-linux-gnu", "usr/lib/x86_64-linux-gnu"],
        "guest": "lib/x86_64-linux-gnu",
    },
    "i386": {
        "host": ["/usr/lib32", "/lib32"],
        "package": ["lib/i386-linux-gnu", "usr/lib/i386-linux-gnu"],
        "guest": "lib32",
    },
}


def readelf(option, path):
    result = subprocess.run(["readelf", option, "-W", path], capture_output=True, text=True)
    if result.returncode != 0:
        raise LabError("readelf %s %s: %s" % (option, path, result.stderr.strip()))
    return result.stdout


def elf_architecture(path):
    with open(path, "rb") as f:
        ident = f.read(5)
    if ident[:4] != b"\x7fELF":
        return None
    return "i386" if ident[4] == 1 else "x86_64"


class Image:
    """A guest root being assembled in `root`."""

    def __init__(self, root, package_trees=()):
        if os.path.exists(root):
            shutil.rmtree(root)
        os.makedirs(root)
        self.root = root
        self.package_trees = list(package_trees)
        self.copied = set()

    def path(self, guest_path):
        return os.path.join(self.root, guest_path.lstrip("/"))

    def file(self, source, guest_path, mode=None):
        target = self.path(guest_path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(source, target)
        shutil.copymode(source, target)
        if mode is not None:
            os.chmod(target, mode)

    def text(self, guest_path, text):
        target = self.path(guest_path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "w") as f:
            f.write(text)

    def link(self, target, guest_path):
        name = self.path(guest_path)
        os.makedirs(os.path.dirname(name), exist_ok=True)
        os.symlink(target, name)

    def program(self, source, guest_path):
        """An ELF program or library, with its interpreter and every library it needs."""
        self.file(source, guest_path)
        self.dependencies(source)

    def dependencies(self, source):
        arch = elf_architecture(source)
        if arch is None:
            raise LabError("%s is not an ELF file" % source)
        header = readelf("-l", source)
        interpreter = re.search(r"Requesting program interpreter: (\S+)\]", header)
        if interpreter and interpreter.group(1) not in self.copied:
            self.copied.add(interpreter.group(1))
            self.file(self.find_interpreter(arch, interpreter.group(1)), interpreter.group(1))
        for name in re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", readelf("-d", source)):
            key = (arch, name)
            if key in self.copied:
                continue
            self.copied.add(key)
            found = self.find_library(arch, name)
            self.file(os.path.realpath(found), os.path.join(ARCHITECTURES[arch]["guest"], name))
            self.dependencies(found)

    @staticmethod
    def find_interpreter(arch, path):
        """The loader from the host's library directories of `arch`, beside the libc the
        guest gets: where a host has both Debian's 32-bit libc packages (libc6-i386 and
        libc6:i386), /lib/ld-linux.so.2 is the multiarch one, which does not search /lib32."""
        for place in ARCHITECTURES[arch]["host"]:
            candidate = os.path.join(place, os.path.basename(path))
            if os.path.exists(candidate) and elf_architecture(os.path.realpath(candidate)) == arch:
                return os.path.realpath(candidate)
        return os.path.realpath(path)

    def find_library(self, arch, name):
        places = list(ARCHITECTURES[arch]["host"])
        for tree in self.package_trees:
            places += [os.path.join(tree, d) for d in ARCHITECTURES[arch]["package"]]
        for place in places:
            candidate = os.path.join(place, name)
            if os.path.exists(candidate) and elf_architecture(os.path.realpath(candidate)) == arch:
                return candidate
        raise LabError("no %s %s in %s" % (arch, name, ", ".join(places)))

    def modules(self, kernel_tree, release, names):
        """Copies the named modules and those they depend on; returns their guest paths in
        the order to load them."""
        base = os.path.join(kernel_tree, "lib", "modules", release)
        index = {}
        for directory, _, files in os.walk(base):
            for f in files:
                if f.endswith(".ko"):
                    index[f[:-3].replace("-", "_")] = os.path.join(directory, f)
        order = []

        def visit(name, chain):
            name = name.replace("-", "_")
            if name in order:
                return
            if name in chain:
                raise LabError("modules depend on each other in a circle: %s" % " ".join(chain))
            if name not in index:
                raise LabError("kernel %s has no module %s" % (release, name))
            info = readelf("--string-dump=.modinfo", index[name])
            needed = re.search(r"depends=(\S*)", info)
            for dependency in (needed.group(1).split(",") if needed and needed.group(1) else []):
                visit(dependency, chain + [name])
            order.append(name)

        for name in names:
            visit(name, [])
        paths = []
        for name in order:
            guest_path = "/" + os.path.relpath(index[name], kernel_tree)
            self.file(index[name], guest_path)
            paths.append(guest_path)
        return paths

    def pack(self, output):
        """Writes the tree as a newc cpio archive owned by root, the form the kernel unpacks."""
        listing = subprocess.run(["find", ".", "-mindepth", "1", "-print0"], cwd=self.root,
                                 capture_output=True, check=True).stdout
        with open(output, "wb") as archive:
            subprocess.run(["cpio", "--null", "--create", "--format=newc", "--owner=0:0",
                            "--quiet"], cwd=self.root, input=listing, stdout=archive, check=True)
