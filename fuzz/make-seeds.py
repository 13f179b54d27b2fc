#!/usr/bin/env python3
"""Write the fuzz targets' seeds from the demo server: storage (the kernel's texts of a
disk and its boot records) and load (/proc/stat, load and free's output), in the
layouts the targets cut their input into."""

import os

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
write("load", "demo", [read("proc", "stat"), read("load"), read("commands", "free")])
