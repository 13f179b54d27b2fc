#!/usr/bin/env python3
"""Write the worst real-shaped SMBIOS table for the processor lookups: the demo server's
table with its processors and caches replaced by 8 processors and 255 caches, each
processor pointing at three of the last 24 caches, so that every cache lookup passes
nearly the whole table.

    usage: make-worst-smbios.py FILE   (the table as `dmidecode --dump-bin` writes it)
"""

import importlib.util
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
source = importlib.util.spec_from_file_location(
    "demo", os.path.join(HERE, "..", "machines", "make-demo-smbios.py"))
demo = importlib.util.module_from_spec(source)
source.loader.exec_module(demo)

PROCESSORS = 8
CACHES = 255
PROCESSOR, CACHE = 4, 7


def processors_and_caches():
    out = []
    first = CACHES - 3 * PROCESSORS  # the last 24 caches
    for socket in range(PROCESSORS):
        caches = tuple(demo.handle_for(CACHE, first + 3 * socket + level) for level in range(3))
        out.append(demo.processor(
            demo.handle_for(PROCESSOR, socket), "CPU%d" % (socket + 1), 0xB3, "Intel",
            0x00050657, 0xBFEBFBFF, demo.CPU_VERSION, 18, 100, 4000, 2400, 0x41, 0x36, caches,
            "Not Specified", "CPU%d AssetTag" % (socket + 1), "Not Specified",
            demo.CPU_CORES, demo.CPU_THREADS, 0x00FC))
    for index in range(CACHES):
        name, level, size, ecc, kind, ways, granule_64k = demo.CACHES[index % 3]
        out.append(demo.cache(demo.handle_for(CACHE, index), name, level, size, ecc, kind, ways,
                              granule_64k))
    return out


def build_structures():
    structures = demo.build_structures()
    kinds = [s[0] for s in structures]
    at = kinds.index(PROCESSOR)
    kept = [s for s in structures if s[0] not in (PROCESSOR, CACHE)]
    return kept[:at] + processors_and_caches() + kept[at:]


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-1].strip(), file=sys.stderr)
        return 2
    structures = build_structures()
    demo.check_table(structures)
    ep = demo.entry_point(structures)
    with open(sys.argv[1], "wb") as f:
        f.write(ep + bytes(demo.TABLE_OFFSET - len(ep)) + b"".join(structures))
    return 0


if __name__ == "__main__":
    sys.exit(main())
