#!/usr/bin/env python3
"""Write the fuzz targets' seeds from the demo server: storage (the kernel's texts of a
disk and its boot records) and load (/proc/stat, load and what the memory command
prints of free's output), in the layouts the targets cut their input into."""

import os
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
DEMO = os.path.join(HERE, "..", "machines", "demo")


def read(*path):
    with open(os.path.join(DEMO, *path), "rb") as f:
        return f.read()


def write(target, name, parts):
    os.makedirs(os.path.join(HERE, "seeds", target), exist_ok=True)
    with open(os.path.join(HERE, "seeds", target, name), "wb") as f:
        f.write(b"\0".join(parts))


ide = ("proc", "ide", "ide0", "hdb")
write("storage", "demo-hdb", [read(*ide, "media"), read(*ide, "model"), read(*ide, "capacity"),
                              read("dev", "hdb")])
# The library's memory command, with the demo's free output in place of free's.
MEMORY_FILTERS = "awk '{FS=\":\"; if ($1~/Mem/){print $2}}'|awk '{print $1;print $2}'"
printed = subprocess.run(["sh", "-c", MEMORY_FILTERS], input=read("commands", "free"),
                         capture_output=True, check=True).stdout
write("load", "demo", [read("proc", "stat"), read("load"), printed])
