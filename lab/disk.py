"""The guests' IDE disk: a raw image with an MBR of the lab's partitions, one of them in an
extended partition, that QEMU attaches to the PIIX IDE controller. Current kernels show it
as /dev/sda through ata_piix; there is no /proc/ide."""
import struct

SECTOR = 512
SECTORS = 131072  # 64 MiB

# (partition number, MBR type, first sector, sectors). Number 2 is the extended partition;
# 5 is the logical partition inside it, described by the extended boot record at its start.
PRIMARY = [(1, 0x83, 2048, 32768), (2, 0x05, 34816, SECTORS - 34816)]
LOGICAL = [(5, 0x0B, 34816 + 2048, 16384)]


def entry(kind, first, count):
    # Not bootable; CHS fields at their "use LBA" maximum, as current tools write them.
    return struct.pack("<B3sB3sII", 0x00, b"\xfe\xff\xff", kind, b"\xfe\xff\xff", first, count)


def boot_record(entries):
    table = b"".join(entries).ljust(64, b"\0")
    return b"\0" * 446 + table + b"\x55\xaa"


def write(path):
    with open(path, "wb") as image:
        image.truncate(SECTORS * SECTOR)
        image.write(boot_record([entry(kind, first, count) for _, kind, first, count in PRIMARY]))
        extended = PRIMARY[1][2]
        for _, kind, first, count in LOGICAL:  # one logical partition: no link to a next one
            image.seek(extended * SECTOR)
            image.write(boot_record([entry(kind, first - extended, count)]))


def expected():
    """Where the guest's kernel must show each partition: "sdaN=FIRST+SECTORS" as its
    /sys/block/sda/sdaN start and size; the kernel gives an extended partition 2 sectors."""
    lines = ["sda%d=%d+%d" % (number, first, 2 if kind == 0x05 else count)
             for number, kind, first, count in PRIMARY + LOGICAL]
    return "".join(line + "\n" for line in lines)


def qemu_options(path):
    # snapshot: the guests share one image and none of them changes it.
    return ["-drive", "file=%s,format=raw,if=ide,index=0,media=disk,snapshot=on" % path]
