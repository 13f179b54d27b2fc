"""tamrin capture, replayed: the guest's report of itself against the host's report of the
guest's capture (tamrin --machine).

In each guest, after the check programs, guest/capture runs the guest's tamrin: `tamrin
--json report`, then `tamrin capture` into a machine directory, and sends both to the
console as a gzip'd tar in base64 between "@lab capture ARCH begin" and "@lab capture
ARCH end". The host unpacks it and runs its own tamrin of each architecture with
--machine on the captured directory; the two reports must be the same, section by
section, apart from what EXCLUDED lists."""
import base64
import binascii
import io
import json
import os
import shutil
import subprocess
import tarfile
import zlib

# What the comparison leaves out, and why. Everything else of the two JSON documents must
# be equal: every section's status, call, result, record, data and problems.
EXCLUDED = [
    ("library", "the library's path: the guest's copy, then the host's build"),
    ("machine", "null on the guest, the captured directory in the replay"),
    ("complete", "follows from the sections' statuses, which are compared one by one, "
                 "apart from the watchdog's"),
    ("sections.watchdog", "capture does not record the watchdog (the machine directory has no "
                          "initial timer state; a canned Get Watchdog Timer answer would freeze "
                          "the replay's timer), so the replay shows its simulated BMC's own "
                          "stopped timer"),
    ("sections.cpu-usage.data.UsageRate", "each processor's busy share in two different seconds "
                                          "(the report's and the capture's); each must still be "
                                          "0 to 100, and the processor count equal"),
    ("sections.memory-usage.data.percent", "free run at two moments: within MEMORY_POINTS"),
    ("problems[source=/dev/ipmi*].source,reason", "on the guest tamrin names the IPMI device "
                                                  "the library opened (/dev/ipmi0 on current "
                                                  "kernels) and the system's error, in the "
                                                  "replay /dev/ipmi and \"no BMC answered\"; "
                                                  "advice and failing are compared"),
]
MEMORY_POINTS = 1
SHOWN = 6  # differences named in a failed result

# Replays that wait for tamrin capture: (scenario, or "*" for every one; the sections
# whose differences there are reported as skipped, with the reason, rather than failed).
# A difference in any other section still fails, and a replay without differences
# passes. Empty this once the capture records what the reasons name.
CAPTURE_PENDING = []

# The files every capture must hold, and those of a BMC (both kinds have an SDR
# repository and a FRU image; QEMU's a blank one of 1024 bytes).
CAPTURED = ["smbios.bin", "pci.txt", "proc/stat", "load", "commands/free"]
CAPTURED_BMC = ["bmc/sdr.bin", "bmc/responses", "bmc/fru.bin"]


def tamrin(library):
    """The tamrin command built beside `library`."""
    return os.path.join(os.path.dirname(library), "tamrin")


def stripped(program, output):
    """A copy of `program` without its debugging sections, for the initramfs."""
    os.makedirs(os.path.dirname(output), exist_ok=True)
    subprocess.run(["strip", "-o", output, program], check=True)
    return output


class Blocks:
    """The capture blocks of a console, by architecture: their base64 lines, and whether
    each ended."""

    def __init__(self):
        self.lines, self.ended, self.open = {}, set(), None

    def take(self, line):
        """Whether `line` belongs to a capture block (then it is kept)."""
        words = line.split()
        if len(words) == 4 and words[:2] == ["@lab", "capture"] and words[3] in ("begin", "end"):
            if words[3] == "begin":
                self.open = words[2]
                self.lines[self.open] = []
            elif self.open == words[2]:
                self.ended.add(self.open)
                self.open = None
            return True
        if self.open is not None and line.startswith("@lab "):
            self.open = None  # a block cut short: the guest went on without its end
        if self.open is not None:
            self.lines[self.open].append(line)
            return True
        return False


def inside_link(member):
    """Whether `member` is a symbolic link that stays inside the capture, as a disk's
    sys/block/NAME/device link does (it tells how the disk is attached)."""
    if not member.issym() or member.linkname.startswith("/"):
        return False
    target = os.path.normpath(os.path.join(os.path.dirname(member.name), member.linkname))
    return target != ".." and not target.startswith("../")


def unpack(lines, directory):
    """Unpacks a capture block into `directory`; returns why it could not, or None."""
    shutil.rmtree(directory, ignore_errors=True)
    os.makedirs(directory)
    try:
        packed = zlib.decompress(base64.b64decode("".join(lines), validate=True), 31)
        with tarfile.open(fileobj=io.BytesIO(packed)) as archive:
            for member in archive.getmembers():
                if not (member.isfile() or member.isdir() or inside_link(member)) \
                        or member.name.startswith("/") or ".." in member.name.split("/"):
                    return "the archive holds %s, which is not a capture's file" % member.name
            archive.extractall(directory)
    except (binascii.Error, zlib.error, tarfile.TarError, ValueError) as error:
        return "the archive is damaged: %s" % error
    return None


def read(path):
    """A file's text, or "" when it cannot be read."""
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return ""


def document(path):
    """A report's JSON document, or None when it is not one."""
    try:
        parsed = json.loads(read(path))
    except ValueError:
        return None
    return parsed if isinstance(parsed, dict) and isinstance(parsed.get("sections"), dict) else None


def differences(a, b, path=""):
    """Where two JSON values differ, as "path: a != b" texts."""
    if isinstance(a, dict) and isinstance(b, dict):
        found = []
        for key in sorted(set(a) | set(b), key=str):
            where = "%s.%s" % (path, key) if path else key
            if key not in a or key not in b:
                found.append("%s only in the %s" % (where, "replay" if key in b else "guest"))
            else:
                found += differences(a[key], b[key], where)
        return found
    if isinstance(a, list) and isinstance(b, list):
        if len(a) != len(b):
            return ["%s: %d entries != %d" % (path, len(a), len(b))]
        found = []
        for i, (x, y) in enumerate(zip(a, b)):
            found += differences(x, y, "%s[%d]" % (path, i))
        return found
    return [] if a == b else ["%s: %s != %s" % (path, json.dumps(a), json.dumps(b))]


def rates(section):
    """The processor rates of a cpu-usage section (removed from it), or None without data."""
    data = section.get("data") if isinstance(section, dict) else None
    return data.pop("UsageRate", None) if isinstance(data, dict) else None


def percent(section):
    """The memory percentage of a memory-usage section (removed from it), or None."""
    data = section.get("data") if isinstance(section, dict) else None
    return data.pop("percent", None) if isinstance(data, dict) else None


def comparable(report):
    """A copy of a report without what EXCLUDED names, and the values compared apart: the
    processor rates and the memory percentage."""
    report = json.loads(json.dumps(report))
    for key in ("library", "machine", "complete"):
        report.pop(key, None)
    sections = report["sections"]
    sections.pop("watchdog", None)
    for section in sections.values():
        for problem in section.get("problems", []) if isinstance(section, dict) else []:
            if isinstance(problem, dict) and str(problem.get("source")).startswith("/dev/ipmi"):
                problem["source"] = "/dev/ipmi"
                problem.pop("reason", None)
    return report, rates(sections.get("cpu-usage")), percent(sections.get("memory-usage"))


def compare(guest, replayed):
    """What differs between the guest's report and the replay's, as texts."""
    guest, guest_rates, guest_percent = comparable(guest)
    replayed, replay_rates, replay_percent = comparable(replayed)
    found = differences(guest, replayed)
    for name, values in (("guest", guest_rates), ("replay", replay_rates)):
        if values is not None and not all(isinstance(v, int) and 0 <= v <= 100 for v in values):
            found.append("cpu-usage rates of the %s out of 0-100: %s" % (name, values))
    if (guest_rates is None) != (replay_rates is None) or (
            guest_rates is not None and len(guest_rates) != len(replay_rates)):
        found.append("cpu-usage rates: %s != %s" % (guest_rates, replay_rates))
    if (guest_percent is None) != (replay_percent is None) or (
            guest_percent is not None and abs(guest_percent - replay_percent) > MEMORY_POINTS):
        found.append("memory-usage percent: %s != %s (more than %d point apart)" % (
            guest_percent, replay_percent, MEMORY_POINTS))
    return found


def capture_problems(directory, bmc_kind):
    """What is wrong with an unpacked capture: tamrin's exit, its files."""
    found = []
    try:
        status = int(read(os.path.join(directory, "capture.status")))
    except ValueError:
        return ["no exit status of tamrin capture"]
    if status != 0:
        found.append("tamrin capture exit %d: %s" % (
            status, read(os.path.join(directory, "capture.err")).strip()))
    machine = os.path.join(directory, "machine")
    for name in CAPTURED + (CAPTURED_BMC if bmc_kind != "none" else []):
        if not os.path.isfile(os.path.join(machine, name)):
            found.append("no %s captured" % name)
    if bmc_kind == "none" and os.path.exists(os.path.join(machine, "bmc")):
        found.append("a BMC captured on a machine without one")
    if document(os.path.join(directory, "report.json")) is None:
        found.append("the guest's report is not a JSON report")
    return found


def replay(program, directory):
    """The report of tamrin `program` on the captured machine, or why there is none."""
    environment = {k: v for k, v in os.environ.items() if not k.startswith("TAMRIN_")}
    output = os.path.join(directory, "replay-%s.json" % os.path.basename(os.path.dirname(program)))
    with open(output, "w") as out, open(output[:-len("json")] + "err", "w") as err:
        try:
            subprocess.run([program, "--json", "--machine", os.path.join(directory, "machine"),
                            "report"], stdout=out, stderr=err, env=environment, timeout=60)
        except subprocess.TimeoutExpired:
            return None, "tamrin --machine did not finish in 60 s"
    replayed = document(output)
    return replayed, None if replayed else "no JSON report from tamrin --machine (%s)" % output


def pending(scenario, found):
    """Why the differences `found` of `scenario`'s replay wait for the capture
    (CAPTURE_PENDING), or None when there are none or one of them does not wait."""
    entries = [(sections, why) for name, sections, why in CAPTURE_PENDING
               if name in ("*", scenario)]
    reasons = []
    for text in found:
        waiting = [why for sections, why in entries
                   if any(text.startswith("sections.%s." % section) for section in sections)]
        if not waiting:
            return None
        reasons += [why for why in waiting if why not in reasons]
    return "; ".join(reasons) or None


def check(blocks, arch, bmc_kind, directory, replayers, scenario):
    """The results of one guest tamrin's capture: (passed or None for skipped, name, why)
    each, the capture itself, then its replay by each of `replayers` ({architecture:
    tamrin}); `scenario` names the boot, for CAPTURE_PENDING."""
    if arch not in blocks.lines or arch not in blocks.ended:
        return [(False, "tamrin.capture", "the capture did not reach the host whole")]
    why = unpack(blocks.lines[arch], directory)
    problems = [why] if why else capture_problems(directory, bmc_kind)
    results = [(not problems, "tamrin.capture", "; ".join(problems))]
    if problems:
        return results
    guest = document(os.path.join(directory, "report.json"))
    for host_arch, program in sorted(replayers.items()):
        replayed, why = replay(program, directory)
        found = [why] if why else compare(guest, replayed)
        waits = pending(scenario, found)
        if len(found) > SHOWN:
            found = found[:SHOWN] + ["and %d more" % (len(found) - SHOWN)]
        if waits:
            results.append((None, "tamrin.replay-on-%s" % host_arch, "pending: %s (%s)" % (
                waits, "; ".join(found))))
        elif not found and any(name in ("*", scenario) for name, _, _ in CAPTURE_PENDING):
            # Said, so that CAPTURE_PENDING is emptied once the capture records it all.
            results.append((True, "tamrin.replay-on-%s" % host_arch,
                            "equal, though CAPTURE_PENDING still lets it differ"))
        else:
            results.append((not found, "tamrin.replay-on-%s" % host_arch, "; ".join(found)))
    return results
