"""The guests' IDE disk: a raw image with an MBR of the lab's partitions, one of them in an
extended partition, that QEMU attaches to the PIIX IDE controller. Current kernels show it
as /dev/sda through ata_piix; there is no /proc/ide."""
import os
import struct
import subprocess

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


class CurrentDisk:
    """A disk of the current machines: a sparse raw image labelled by util-linux's sfdisk
    on the host, as an installer labels a disk, on the QEMU device of its kind."""

    def __init__(self, name, image, mebibytes, sector, script, device, serial):
        self.name = name            # the kernel's name of the disk in the guest
        self.image = image          # the image's file name in the lab's build folder
        self.mebibytes = mebibytes
        self.sector = sector        # the logical sector size the guest sees
        self.script = script        # sfdisk's input; fdisk's commands on 4096-byte sectors
        self.device = device        # the QEMU device, without its drive and serial
        self.serial = serial

    def write(self, directory):
        path = os.path.join(directory, self.image)
        with open(path, "wb") as image:
            image.truncate(self.mebibytes << 20)
        # sfdisk (2.38) labels an image file in 512-byte sectors only; fdisk takes the
        # sector size of a disk that is not there yet.
        command = (["sfdisk", "--quiet", "--no-reread", "--no-tell-kernel", path]
                   if self.sector == SECTOR else ["fdisk", "--sector-size", str(self.sector), path])
        subprocess.run(command, input=self.script, text=True, check=True,
                       stdout=subprocess.DEVNULL)
        return path

    def qemu_options(self, directory):
        drive = "disk-" + self.name
        return ["-drive", "file=%s,format=raw,if=none,id=%s,snapshot=on" % (
                    os.path.join(directory, self.image), drive),
                "-device", "%s,serial=%s,drive=%s" % (self.device, self.serial, drive)]


# Partition types by their GUID, as sfdisk takes them.
EFI_SYSTEM = "C12A7328-F81F-11D2-BA4B-00A0C93EC93B"
LINUX = "0FC63DAF-8483-4772-8E79-3D69D8477DE4"
SWAP = "0657FD6D-A4AB-43C4-84E5-0933C84B4F4F"
BASIC_DATA = "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7"
BIOS_BOOT = "21686148-6449-6E6F-744E-656564454649"
LVM = "E6D6D379-F507-44C2-A23C-238F2A3DF928"
ROOT_X86_64 = "4F68BCE3-E8CD-4DB1-96E7-FBCAF984B709"
HOME = "933AC7E1-2EB4-4F13-B844-0E14E2AEF915"
UNKNOWN = "5AF1A9B2-1C6D-4E8A-9A3B-7A6D1E2F3C4D"  # no tool's name: shown as the GUID

GPT = "label: gpt\n" + "".join("size=%s, type=%s\n" % entry for entry in [
    ("8MiB", EFI_SYSTEM), ("16MiB", LINUX), ("8MiB", SWAP), ("8MiB", BASIC_DATA),
    ("1MiB", BIOS_BOOT), ("4MiB", LVM), ("4MiB", ROOT_X86_64), ("4MiB", UNKNOWN)])

# Three primaries and an extended partition of type 0x05, as sfdisk writes it, whose chain
# holds logical partitions 5 to 9; 7 is of a type no tool reports as a logical one here
# (NTFS), so it takes a number and gives no entry.
MBR = "label: dos\n" + "".join("%s\n" % entry for entry in [
    "size=8MiB, type=83", "size=4MiB, type=82", "size=4MiB, type=b", "type=5",
    "size=4MiB, type=83", "size=4MiB, type=c", "size=4MiB, type=7", "size=4MiB, type=e",
    "size=4MiB, type=82"])

VIRTIO = "label: dos\nsize=8MiB, type=83\nsize=8MiB, type=7\n"

# On 4096-byte sectors, by fdisk: a GPT label, a Linux filesystem of 8 MiB and a home
# partition of 16 MiB.
GPT_4K = "g\nn\n1\n\n+8M\nn\n2\n\n+16M\nt\n2\n%s\nw\n" % HOME

# The SATA disk on q35's AHCI controller, the others behind the first root ports.
CURRENT = [
    CurrentDisk("sda", "sata-gpt.img", 64, 512, GPT,
                "ide-hd,bus=ide.0,model=Tamrin Lab SATA Disk", "TLSATA0001"),
    CurrentDisk("nvme0n1", "nvme-mbr.img", 64, 512, MBR, "nvme,bus=rp1", "TLNVME0001"),
    CurrentDisk("vda", "virtio.img", 32, 512, VIRTIO, "virtio-blk-pci,bus=rp2", "TLVIRTIO01"),
    CurrentDisk("vdb", "virtio-4k.img", 64, 4096, GPT_4K,
                "virtio-blk-pci,bus=rp3,logical_block_size=4096,physical_block_size=4096",
                "TLVIRTIO4K"),
]


def write_current(directory):
    os.makedirs(directory, exist_ok=True)
    for current in CURRENT:
        current.write(directory)


def current_expected():
    """What the lab gave each current disk, "NAME=SECTOR|SERIAL|BYTES", for the checks to
    see that the peers show it."""
    return "".join("%s=%d|%s|%d\n" % (d.name, d.sector, d.serial, d.mebibytes << 20)
                   for d in CURRENT)


def current_options(directory):
    return [option for current in CURRENT for option in current.qemu_options(directory)]
