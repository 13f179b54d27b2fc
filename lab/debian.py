"""Debian packages for the guests: fetched with apt-get download, unpacked with dpkg-deb -x
into the lab's cache, never installed on the host.

A package is named with its architecture ("dmidecode:i386"); the cache keeps each .deb
under the name apt-get gives it, so a later run finds it and downloads nothing.
"""
import glob
import json
import os
import subprocess

# Packages whose files the guest takes from the host's own multilib copies instead: the
# loader and the C and C++ runtimes the library was built against must be the same build.
FROM_HOST = {"libc6", "libgcc-s1", "libstdc++6", "gcc-12-base"}


class Cache:
    def __init__(self, directory):
        self.debs = os.path.join(directory, "debs")
        self.unpacked = os.path.join(directory, "trees")
        os.makedirs(self.debs, exist_ok=True)
        os.makedirs(self.unpacked, exist_ok=True)
        answers.open(os.path.join(directory, "apt-cache.json"))

    def trees(self, packages):
        """The unpacked files of each of `packages` (name:arch, one architecture), by
        package; what the cache lacks is fetched in one download."""
        debs = {}
        for package, (version, arch) in candidates(packages).items():
            debs[package] = os.path.join(self.debs, "%s_%s_%s.deb" % (
                package.split(":")[0], version.replace(":", "%3a"), arch))
        for attempt in range(2):
            missing = [p for p in packages if not os.path.exists(debs[p])]
            if not missing:
                break
            if attempt == 1:
                raise LabError("apt-get download did not fetch %s" % " ".join(missing))
            if not self.download(missing):
                refresh()  # the lists may be older than the archive
                self.download(missing)
        return {package: self.unpack(debs[package]) for package in packages}

    def unpack(self, deb):
        tree = os.path.join(self.unpacked, os.path.basename(deb)[:-len(".deb")])
        if not os.path.exists(os.path.join(tree, ".unpacked")):
            os.makedirs(tree, exist_ok=True)
            subprocess.run(["dpkg-deb", "-x", deb, tree], check=True)
            open(os.path.join(tree, ".unpacked"), "w").close()
        return tree

    def download(self, packages):
        return subprocess.run(["apt-get", "download", "-q", "-o", "APT::Sandbox::User=root"]
                              + packages, cwd=self.debs, stdout=subprocess.DEVNULL).returncode == 0


class LabError(Exception):
    pass


refreshed = False


def refresh():
    """apt-get update, at most once per run: a fresh machine may have no package lists,
    and old lists may name files the archive no longer has."""
    global refreshed
    if not refreshed:
        refreshed = True
        subprocess.run(["apt-get", "update", "-qq"], check=True)


class Answers:
    """apt-cache's answers, kept while apt's package lists stay as they were: each question
    takes apt-cache a second or more, and a run asks dozens."""

    def __init__(self):
        self.path, self.lists, self.known = None, None, {}

    @staticmethod
    def state():
        return str(os.stat("/var/lib/apt/lists").st_mtime_ns)

    def open(self, path):
        self.path, self.lists = path, self.state()
        try:
            with open(path) as f:
                saved = json.load(f)
            if saved.get("lists") == self.lists:
                self.known = saved["answers"]
        except (OSError, ValueError, KeyError):
            self.known = {}

    def get(self, arguments):
        if self.lists != self.state():
            self.known, self.lists = {}, self.state()
        return self.known.get(" ".join(arguments))

    def put(self, arguments, text):
        self.known[" ".join(arguments)] = text
        if self.path:
            with open(self.path, "w") as f:
                json.dump({"lists": self.lists, "answers": self.known}, f)


answers = Answers()


def apt(*arguments):
    """What apt-cache prints; refreshes the lists once when it knows nothing."""
    known = answers.get(arguments)
    if known is not None:
        return known
    text = ask_apt(arguments)
    answers.put(arguments, text)
    return text


def ask_apt(arguments):
    for attempt in range(2):
        result = subprocess.run(["apt-cache"] + list(arguments), capture_output=True, text=True)
        if result.returncode == 0 and result.stdout.strip():
            return result.stdout
        if attempt == 0:
            refresh()
    raise LabError("apt-cache %s: %s (is the architecture added?)"
                   % (" ".join(arguments), result.stderr.strip() or "nothing known"))


def architecture_of(packages):
    arches = {p.split(":")[1] for p in packages}
    if len(arches) != 1:
        raise LabError("packages of several architectures asked at once: %s" % " ".join(packages))
    return arches.pop()


def candidates(packages):
    """The version apt would fetch of each of `packages`, and the architecture of its file
    ("all" for packages that serve every architecture), by package."""
    arch = architecture_of(packages)
    found = {}
    for stanza in apt("show", "--no-all-versions", *sorted(packages)).split("\n\n"):
        fields = dict(line.split(": ", 1) for line in stanza.splitlines() if ": " in line
                      and not line.startswith(" "))
        if "Package" in fields and "Version" in fields:
            found["%s:%s" % (fields["Package"], arch)] = (fields["Version"],
                                                          fields.get("Architecture", arch))
    unknown = [p for p in packages if p not in found]
    if unknown:
        raise LabError("apt knows no version of %s" % " ".join(unknown))
    return found


OPTIONS = ["--no-recommends", "--no-suggests", "--no-conflicts", "--no-breaks", "--no-replaces",
           "--no-enhances"]


def depends(packages):
    """The first alternative of each dependency of `packages` (of one architecture), as
    name:arch."""
    arch = architecture_of(packages)
    found = []
    for line in apt("depends", *(OPTIONS + sorted(packages))).splitlines():
        line = line.strip()
        if not line.startswith("Depends: ") and not line.startswith("PreDepends: "):
            continue
        name = line.split(": ", 1)[1].split(":")[0]
        if not name.startswith("<"):
            found.append("%s:%s" % (name, arch))
    return found


def library_closure(packages):
    """`packages` and, recursively, the shared-library packages they need, bar the host's;
    one question to apt per level of dependencies."""
    order, level = [], list(packages)
    while level:
        order += level
        level = sorted({d for d in depends(level)
                        if d.split(":")[0].startswith(("lib", "zlib"))
                        and d.split(":")[0] not in FROM_HOST and d not in order})
    return order


def kernel_package(flavour, arch):
    """The versioned kernel image that Debian's metapackage for `flavour` names today."""
    for dependency in depends(["linux-image-%s:%s" % (flavour, arch)]):
        if dependency.startswith("linux-image-"):
            return dependency
    raise LabError("linux-image-%s:%s names no kernel image" % (flavour, arch))


def ensure_architecture(arch):
    """Adds a foreign architecture to dpkg and refreshes apt's lists once, when missing."""
    native = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                            check=True).stdout.split()
    foreign = subprocess.run(["dpkg", "--print-foreign-architectures"], capture_output=True,
                             text=True, check=True).stdout.split()
    if arch in native or arch in foreign:
        return
    subprocess.run(["dpkg", "--add-architecture", arch], check=True)
    refresh()


def kernel_release(tree):
    """The release name of the kernel unpacked in `tree` (its one lib/modules entry)."""
    releases = os.listdir(os.path.join(tree, "lib", "modules"))
    if len(releases) != 1:
        raise LabError("%s holds %d kernel releases" % (tree, len(releases)))
    return releases[0]


def find(tree, pattern):
    hits = glob.glob(os.path.join(tree, pattern))
    if len(hits) != 1:
        raise LabError("%s: %d files match %s" % (tree, len(hits), pattern))
    return hits[0]
