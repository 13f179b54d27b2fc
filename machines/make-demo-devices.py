#!/usr/bin/env python3
"""Build the PCI, IDE, load and command files of the Tamrin demo server.

The TS-2200 has a chipset on bus 0, a dual-port gigabit adapter, a RAID
controller and a PCI-X bridge with two cards behind it, a graphics
controller, two IDE disks (a current one aligned to 1 MiB, an old one laid
out on 255-head cylinders) and a DVD drive, eight processors and 128 GiB of
memory.  Written here, in machines/demo:

    pci.txt                   configuration space, as `lspci -x` prints it
    proc/ide/ide*/hd*/...     the kernel's IDE texts
    dev/hda, dev/hdb          disk images holding only the boot records
    dev/hd?.identify          ATA identify data (serial numbers)
    proc/stat, load           processor counters and their ticks per second
    commands/free             what `free` prints

The disk images end after their last boot record: the extended boot records
lie in the first sectors of each extended partition, linked as the on-disk
format allows, so the images stay a few kilobytes while the tables describe
80 GB and 20 GB disks.  Run with no arguments to regenerate the files; the
output depends only on this script.
"""

import os
import struct

DEMO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "demo")


def write(name, data, mode="w"):
    path = os.path.join(DEMO, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, mode) as out:
        out.write(data)


# ---------------------------------------------------------------------------
# PCI
# ---------------------------------------------------------------------------

def header(vendor, device, cls, sub, progif=0, rev=0, status=0x0290, bar0=0,
           irq=0xFF, pin=0, kind=0, buses=None, multi=False):
    """The first 64 bytes of one function's configuration space."""
    b = bytearray(64)
    struct.pack_into("<HHHH", b, 0, vendor, device, 0x0007, status)
    b[8], b[9], b[10], b[11] = rev, progif, sub, cls
    b[0x0C], b[0x0D] = 0x10, 0x00
    b[0x0E] = kind | (0x80 if multi else 0)
    struct.pack_into("<I", b, 0x10, bar0)
    if buses:  # a PCI-to-PCI bridge: primary, secondary, subordinate bus
        b[0x18], b[0x19], b[0x1A] = buses
    else:
        struct.pack_into("<HH", b, 0x2C, 0x1AE4, 0x2200)  # subsystem: Tamrin TS-2200
    b[0x3C], b[0x3D] = irq, pin
    return bytes(b)


INTEL, BROADCOM, LSI, PLX, MATROX = 0x8086, 0x14E4, 0x1000, 0x10B5, 0x102B

FUNCTIONS = [
    # bus 0: the chipset
    ((0, 0x00, 0), "Host bridge: Intel Corporation 5520 I/O Hub to ESI Port",
     header(INTEL, 0x3406, 0x06, 0x00, rev=0x22, status=0x0010)),
    ((0, 0x01, 0), "PCI bridge: Intel Corporation 5520 PCI Express Root Port 1",
     header(INTEL, 0x3408, 0x06, 0x04, rev=0x22, status=0x0010, kind=1, buses=(0, 1, 1), irq=0x0B, pin=1)),
    ((0, 0x03, 0), "PCI bridge: Intel Corporation 5520 PCI Express Root Port 3",
     header(INTEL, 0x340A, 0x06, 0x04, rev=0x22, status=0x0010, kind=1, buses=(0, 2, 2), irq=0x0B, pin=1)),
    ((0, 0x07, 0), "PCI bridge: Intel Corporation 5520 PCI Express Root Port 7",
     header(INTEL, 0x340E, 0x06, 0x04, rev=0x22, status=0x0010, kind=1, buses=(0, 3, 4), irq=0x0B, pin=1)),
] + [
    ((0, 0x14, f), "PIC: Intel Corporation 5520 I/O Hub System Management Registers",
     header(INTEL, 0x342E + f, 0x08, [0x00, 0x00, 0x00, 0x80][f], progif=[0x00, 0x00, 0x00, 0x00][f],
            rev=0x22, status=0x0010, multi=True))
    for f in range(4)
] + [
    ((0, 0x1A, f), "USB controller: Intel Corporation 82801JI (ICH10 Family) USB UHCI Controller",
     header(INTEL, 0x3A37 + f, 0x0C, 0x03, progif=0x00, status=0x0290, bar0=0x0000E001 + 0x20 * f,
            irq=[0x0B, 0x0A, 0x0E][f], pin=1 + f, multi=True))
    for f in range(3)
] + [
    ((0, 0x1A, 7), "USB controller: Intel Corporation 82801JI (ICH10 Family) USB2 EHCI Controller",
     header(INTEL, 0x3A3C, 0x0C, 0x03, progif=0x20, status=0x0290, bar0=0xFBFFE000, irq=0x0A, pin=3)),
    ((0, 0x1E, 0), "PCI bridge: Intel Corporation 82801 PCI Bridge",
     header(INTEL, 0x244E, 0x06, 0x04, progif=0x01, rev=0x90, status=0x0010, kind=1, buses=(0, 5, 5))),
    ((0, 0x1F, 0), "ISA bridge: Intel Corporation 82801JIR (ICH10R) LPC Interface Controller",
     header(INTEL, 0x3A16, 0x06, 0x01, status=0x0210, multi=True)),
    ((0, 0x1F, 1), "IDE interface: Intel Corporation 82801JI (ICH10 Family) IDE Controller",
     header(INTEL, 0x3A20, 0x01, 0x01, progif=0x8A, status=0x02B0, bar0=0x000001F1, irq=0x0E, pin=2)),
    ((0, 0x1F, 3), "SMBus: Intel Corporation 82801JI (ICH10 Family) SMBus Controller",
     header(INTEL, 0x3A30, 0x0C, 0x05, status=0x0280, bar0=0xFBFFD004, irq=0x0B, pin=3)),
    # bus 1: a dual-port gigabit adapter
] + [
    ((1, 0x00, f), "Ethernet controller: Broadcom Inc. NetXtreme BCM5720 Gigabit Ethernet PCIe",
     header(BROADCOM, 0x165F, 0x02, 0x00, status=0x0010, bar0=0xD9130000 + 0x10000 * f,
            irq=0x10 + f, pin=1 + f, multi=True))
    for f in range(2)
] + [
    # bus 2: the RAID controller
    ((2, 0x00, 0), "RAID bus controller: Broadcom / LSI MegaRAID SAS 2108 [Liberator]",
     header(LSI, 0x0079, 0x01, 0x04, rev=0x05, status=0x0010, bar0=0x0000C001, irq=0x20, pin=1)),
    # buses 3 and 4: a PCI-X bridge and what sits behind it
    ((3, 0x00, 0), "PCI bridge: PLX Technology, Inc. PEX 8114 PCI Express-to-PCI/PCI-X Bridge",
     header(PLX, 0x8114, 0x06, 0x04, rev=0xBD, status=0x0010, kind=1, buses=(3, 4, 4))),
    ((4, 0x04, 0), "Serial controller: Oxford Semiconductor Ltd OXPCIe952 Dual Native 950 UART",
     header(0x1415, 0xC158, 0x07, 0x00, progif=0x06, status=0x0290, bar0=0xD8000000, irq=0x11, pin=1)),
    ((4, 0x05, 0), "Network controller: Intel Corporation 82546GB Gigabit Ethernet Controller",
     header(INTEL, 0x1079, 0x02, 0x00, rev=0x03, status=0x0230, bar0=0xD8020000, irq=0x12, pin=1,
            multi=True)),
    ((4, 0x05, 1), "Network controller: Intel Corporation 82546GB Gigabit Ethernet Controller",
     header(INTEL, 0x1079, 0x02, 0x00, rev=0x03, status=0x0230, bar0=0xD8040000, irq=0x13, pin=2,
            multi=True)),
    # bus 5: the graphics behind the legacy bridge
    ((5, 0x03, 0), "VGA compatible controller: Matrox Electronics Systems Ltd. MGA G200eW WPCM450",
     header(MATROX, 0x0532, 0x03, 0x00, rev=0x0A, status=0x0290, bar0=0xF8000008, irq=0x0A, pin=1)),
    # the uncore of the two processors sits on a bus beyond the scanned ones
] + [
    ((0xFE, 0x00, f), "Host bridge: Intel Corporation Xeon 5600 Series QuickPath Architecture Generic Non-core Registers",
     header(INTEL, 0x2C70 + f, 0x06, 0x00, rev=0x02, status=0x0000, multi=True))
    for f in range(2)
] + [
    ((b, d, f), "Host bridge: Intel Corporation Xeon 5600 Series Integrated Memory Controller Registers",
     header(INTEL, 0x2D98 + d * 2 + f, 0x06, 0x00, rev=0x02, status=0x0000, multi=True))
    for b in (0xFE, 0xFF) for d in (3, 4, 5) for f in (0, 1, 2, 4)
]


def pci_text():
    out = []
    for (bus, dev, func), name, data in FUNCTIONS:
        out.append("%02x:%02x.%d %s" % (bus, dev, func, name))
        for row in range(0, 64, 16):
            out.append("%02x: %s" % (row, " ".join("%02x" % x for x in data[row:row + 16])))
        out.append("")
    return "\n".join(out)


# ---------------------------------------------------------------------------
# IDE disks
# ---------------------------------------------------------------------------

def entry(kind, start, size):
    return struct.pack("<BBBBBBBBII", 0, 0, 0, 0, kind, 0, 0, 0, start, size)


def boot_record(entries):
    table = b"".join(entries) + b"\0" * (16 * (4 - len(entries)))
    return b"\0" * 446 + table + b"\x55\xaa"


def image(mbr, extended_start, logicals):
    """A disk image of the master boot record and one extended boot record per
    logical partition (kind, absolute start, size), in consecutive sectors from
    the extended partition's first sector on."""
    sectors = {0: boot_record(mbr)}
    for k, (kind, start, size) in enumerate(logicals):
        here = extended_start + k
        records = [entry(kind, start - here, size)]
        if k + 1 < len(logicals):
            records.append(entry(0x05, k + 1, 1))  # link: relative to the extended start
        sectors[here] = boot_record(records)
    data = bytearray(512 * (max(sectors) + 1))
    for sector, record in sectors.items():
        data[512 * sector:512 * sector + 512] = record
    return bytes(data)


GIB = 2 * 1024 * 1024  # sectors
CYL = 16065            # sectors of a 255-head, 63-sector cylinder

HDA_SECTORS = 156301488  # 80 GB
HDA = image(
    [entry(0x0F, 2048, 150000000), entry(0x82, 150003712, HDA_SECTORS - 150003712)],
    2048,
    [(0x83, 4096, 20 * GIB), (0x83, 4096 + 20 * GIB, 20 * GIB),
     (0x0B, 4096 + 40 * GIB, 10 * GIB), (0x07, 4096 + 50 * GIB, 150002048 - (4096 + 50 * GIB))])

HDB_SECTORS = 39102336  # 20 GB, an older disk on cylinders
HDB = image(
    [entry(0x0F, 63, 1800 * CYL - 63), entry(0x07, 1800 * CYL, 400 * CYL),
     entry(0x06, 2200 * CYL, HDB_SECTORS - 2200 * CYL)],
    63,
    [(0x0B, 126, 1000 * CYL - 126), (0x82, 1000 * CYL, 100 * CYL), (0x83, 1100 * CYL, 700 * CYL)])


def identify(serial, model):
    data = bytearray(512)
    data[20:20 + len(serial)] = serial.encode("ascii")  # the kernel trims the padding
    data[54:94] = model.ljust(40).encode("ascii")
    return bytes(data)


def ide(name, media, model=None, sectors=None):
    folder = "proc/ide/ide%d/%s/" % ((ord(name[2]) - ord("a")) // 2, name)
    write(folder + "media", media + "\n")
    if model:
        write(folder + "model", model + "\n")
    if sectors:
        write(folder + "capacity", "%d\n" % sectors)


# ---------------------------------------------------------------------------
# Load and commands
# ---------------------------------------------------------------------------

CPUS = 8
START = [(183421 + 977 * c, 312 + c, 52210 + 401 * c, 8843210 - 1200 * c, 2211, 0, 918) for c in range(CPUS)]
# Ticks per second: user nice system idle iowait irq softirq (100 a second).
LOAD = [(22, 0, 6, 70, 1, 0, 1), (18, 0, 5, 76, 0, 0, 1), (9, 0, 3, 87, 1, 0, 0), (4, 0, 2, 94, 0, 0, 0),
        (35, 5, 10, 48, 1, 0, 1), (2, 0, 1, 97, 0, 0, 0), (12, 0, 4, 83, 0, 0, 1), (1, 0, 1, 98, 0, 0, 0)]


def proc_stat():
    total = [sum(c[i] for c in START) for i in range(7)]
    lines = ["cpu  " + " ".join(map(str, total)) + " 0 0 0"]
    lines += ["cpu%d " % n + " ".join(map(str, c)) + " 0 0 0" for n, c in enumerate(START)]
    lines += ["intr 48211873 41 9 0 0 0 0 0 0 1 0 0 0 4 0 0 0",
              "ctxt 93127710", "btime 1647244800", "processes 118230",
              "procs_running 2", "procs_blocked 0", "softirq 18203310 0 4129011 2 881201 0 0 1 6230177 0 6962918"]
    return "\n".join(lines) + "\n"


FREE = """\
               total        used        free      shared  buff/cache   available
Mem:       131917024    41234567    71002113      482112    19680344    89311233
Swap:        3148888           0     3148888
"""


def main():
    write("pci.txt", pci_text())
    ide("hda", "disk", "ST380011A", HDA_SECTORS)
    ide("hdb", "disk", "WDC WD200BB-00AUA1", HDB_SECTORS)
    ide("hdc", "cdrom", "HL-DT-ST DVD-ROM GDR8163B")
    write("dev/hda", HDA, "wb")
    write("dev/hdb", HDB, "wb")
    write("dev/hda.identify", identify("5JV1R4KQ", "ST380011A"), "wb")
    write("dev/hdb.identify", identify("WD-WMAL91234567", "WDC WD200BB-00AUA1"), "wb")
    write("proc/stat", proc_stat())
    write("load", "".join("cpu%d %s\n" % (n, " ".join(map(str, t))) for n, t in enumerate(LOAD)))
    write("commands/free", FREE)


if __name__ == "__main__":
    main()
