#!/usr/bin/env python3
"""Write the fuzz targets' seeds from the demo server: storage (the kernel's texts of a
disk and its boot records, and small partition tables that util-linux writes), load (/proc/stat, load and what the memory command prints
of free's output), bmc (the demo server's BMC and ipmi_sim's, with the arguments of the
exports) and machine_files (the hand-editable files), in the layouts the targets cut
their input into."""

import os
import struct
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
DEMO = os.path.join(HERE, "..", "machines", "demo")


def read(*path):
    with open(os.path.join(DEMO, *path), "rb") as f:
        return f.read()


def read_from(path):
    with open(os.path.join(HERE, "..", path), "rb") as f:
        return f.read()


def write(target, name, parts):
    os.makedirs(os.path.join(HERE, "seeds", target), exist_ok=True)
    with open(os.path.join(HERE, "seeds", target, name), "wb") as f:
        f.write(b"\0".join(parts))


ide = ("proc", "ide", "ide0", "hdb")
demo_drive = [read(*ide, "media"), read(*ide, "model"), read(*ide, "capacity")]


def storage_seed(name, image, block_size=512):
    """The demo's IDE texts, then a current disk of `image` with its logical block size."""
    size = str((len(image) + 511) // 512).encode() + b"\n"
    write("storage", name, demo_drive + [size, str(block_size).encode() + b"\n", image])


def partitioned(size, command, script):
    """An image of `size` bytes that a util-linux command partitions with `script`."""
    with tempfile.NamedTemporaryFile() as image:
        image.truncate(size)
        image.flush()
        subprocess.run(command + [image.name], input=script, capture_output=True, check=True)
        return image.read()


storage_seed("demo-hdb", read("dev", "hdb"))
# Small tables written by util-linux: GUID tables of four entries and on 4096-byte
# blocks, and boot records with extended chains.
EFI, LINUX, UNKNOWN = ("C12A7328-F81F-11D2-BA4B-00A0C93EC93B", "0FC63DAF-8483-4772-8E79-3D69D8477DE4",
                       "01234567-89AB-CDEF-0123-456789ABCDEF")
storage_seed("gpt-512", partitioned(16384, ["sfdisk", "-q"], (
    "label: gpt\ntable-length: 4\nfirst-lba: 3\nlast-lba: 28\n"
    f"start=3, size=10, type={EFI}\nstart=13, size=16, type={UNKNOWN}\n").encode()))
storage_seed("gpt-4096", partitioned(131072, ["fdisk", "-b", "4096"],
                                     b"g\nn\n1\n6\n12\nn\n2\n13\n26\nt\n2\n19\nw\n"), 4096)
storage_seed("dos-512-chain", partitioned(65536, ["sfdisk", "-q"], (
    "label: dos\nstart=1, size=20, type=83\nstart=21, size=100, type=5\nstart=22, size=20, type=82\n"
    "start=44, size=20, type=7\nstart=66, size=20, type=83\n").encode()))
storage_seed("dos-4096-chain", partitioned(65536, ["fdisk", "-b", "4096"],
                                           b"o\nn\np\n1\n1\n3\nn\ne\n2\n4\n15\nn\n5\n8\nn\n10\n15\n"
                                           b"t\n6\n82\nw\n"), 4096)
# The library's memory command, with the demo's free output in place of free's.
MEMORY_FILTERS = "awk '{FS=\":\"; if ($1~/Mem/){print $2}}'|awk '{print $1;print $2}'"
printed = subprocess.run(["sh", "-c", MEMORY_FILTERS], input=read("commands", "free"),
                         capture_output=True, check=True).stdout
write("load", "demo", [read("proc", "stat"), read("load"), printed])


def rules(responses):
    """bmc/responses as bmc_fuzz's rules: NETFN CMD CONTROL DATA... CC COUNT RESPONSE..."""
    out = b""
    for line in responses.decode().splitlines():
        line = line.split("#")[0].strip()
        if not line:
            continue
        left, right = (bytes(int(word, 16) for word in side.split()) for side in line.split("=>"))
        data, answer = left[2:], right[1:]
        out += bytes([left[0], left[1], len(data) | (0x08 if len(answer) > 255 else 0)]) + data
        out += bytes([right[0], len(answer) & 0xFF]) + answer
    return out


def bmc_seed(name, machine, sdr_read_max, entity, sensor_type):
    """Settings (see bmc_fuzz.cpp), then sdr.bin, fru.bin and the rules."""
    bmc = os.path.join(machine, "bmc")
    sdr, fru = read_from(os.path.join(bmc, "sdr.bin")), read_from(os.path.join(bmc, "fru.bin"))
    settings = struct.pack("<BBBBhBBBB", sdr_read_max, entity, sensor_type, 4, 90 * 8, 1, 15, 1, 2)
    seed = settings + struct.pack("<H", len(sdr)) + sdr + struct.pack("<H", len(fru)) + fru
    seed += rules(read_from(os.path.join(bmc, "responses")))
    os.makedirs(os.path.join(HERE, "seeds", "bmc"), exist_ok=True)
    with open(os.path.join(HERE, "seeds", "bmc", name), "wb") as f:
        f.write(seed)


bmc_seed("demo", os.path.join("machines", "demo"), 0, 3, 1)
bmc_seed("demo-sdr-read-16", os.path.join("machines", "demo"), 16, 7, 1)
bmc_seed("ipmi-sim", os.path.join("tests", "fixtures", "machines", "ipmi-sim"), 33, 3, 1)


def machine_files_seed(name, machine, ports, functions=0):
    """machine.conf, smbios.offset, bmc/responses, pci.txt (its first `functions`
    functions), load and ports, cut by NULs."""
    def optional(path):
        full = os.path.join(HERE, "..", machine, path)
        return read_from(os.path.join(machine, path)) if os.path.exists(full) else b""
    parts = [optional("machine.conf"), optional("smbios.offset"), optional(os.path.join("bmc", "responses")),
             b"\n\n".join(optional("pci.txt").split(b"\n\n")[:functions]), optional("load"), ports]
    write("machine_files", name, parts)


machine_files_seed("demo", os.path.join("machines", "demo"), b"0xca3 0x00  # KCS idle\n0xcaa 0xff\n", 3)
machine_files_seed("ipmi-sim", os.path.join("tests", "fixtures", "machines", "ipmi-sim"), b"")


def machine_files_conf_seed(name, conf):
    """The demo server's files under a machine.conf of every key."""
    write("machine_files", name, [conf, b"0x10\n", read("bmc", "responses"), b"", read("load"), b""])


machine_files_conf_seed("every-key", b"devmem = present\nipmi = present\niopl = allowed\nsdr-read-max = 33\n")
machine_files_conf_seed("all-denied", b"devmem = denied # /dev/mem: EACCES\nipmi = denied\niopl = denied\n")
machine_files_conf_seed("absent", b"devmem = absent\nipmi = absent\nsdr-read-max = 0x10\n")
