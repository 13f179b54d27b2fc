// capture DIR: records this machine into a machine directory, in the formats that the
// simulated machine replays (machines/README of the project: smbios.bin as
// `dmidecode --dump-bin` writes it, pci.txt as `lspci -x` prints it, proc/..., load,
// commands/free).
//
// Every path read is taken below TAMRIN_CAPTURE_ROOT when that is set, so tests can
// capture a made-up machine; it is not meant for anything else, and, as TAMRIN_MACHINE,
// it is ignored in set-user-ID processes.
#include "Capture.h"

#include "Json.h"
#include "Terminal.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/io.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

bool readAt(const std::string& path, uint64_t offset, size_t count, Bytes& bytes, int& error)
{
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        error = errno;
        return false;
    }
    bytes.assign(count, 0);
    size_t got = 0;
    while (got < count) {
        const ssize_t n = pread(fd, bytes.data() + got, count - got, off_t(offset + got));
        if (n <= 0)
            break;
        got += size_t(n);
    }
    error = got == count ? 0 : (errno ? errno : EIO);
    close(fd);
    return got == count;
}

static bool readWhole(const std::string& path, Bytes& bytes, int& error)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = errno;
        return false;
    }
    bytes.clear();
    unsigned char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + got);
    error = std::ferror(file) ? EIO : 0;
    std::fclose(file);
    return error == 0;
}

static bool makeDirectories(const std::string& path)
{
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/')
            continue;
        const std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

bool store(Capturer& capturer, const std::string& file, const Bytes& bytes,
           const std::string& what)
{
    const std::string target = capturer.directory + "/" + file;
    const size_t slash = target.rfind('/');
    std::FILE* out = makeDirectories(target.substr(0, slash)) ? std::fopen(target.c_str(), "wb")
                                                              : nullptr;
    const bool ok = out && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (out && std::fclose(out) != 0)
        return false;
    if (!ok) {
        capturer.fail(target, std::strerror(errno), "choose a directory that can be written");
        return false;
    }
    capturer.written.push_back({file, what});
    return true;
}

std::vector<std::string> entries(const std::string& directory)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(directory.c_str())) {
        while (const dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                names.push_back(entry->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

// --- The SMBIOS table -----------------------------------------------------------------

uint16_t word(const Bytes& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
uint32_t dword(const Bytes& b, size_t at) { return uint32_t(word(b, at) | uint32_t(word(b, at + 2)) << 16); }
void putWord(Bytes& b, size_t at, uint32_t v) { b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8); }
void putDword(Bytes& b, size_t at, uint32_t v) { putWord(b, at, v), putWord(b, at + 2, v >> 16); }

unsigned char sum(const Bytes& b, size_t from, size_t count)
{
    unsigned char total = 0;
    for (size_t i = from; i < from + count && i < b.size(); ++i)
        total = static_cast<unsigned char>(total + b[i]);
    return total;
}

// Sets the checksum byte at `at` so that the `count` bytes from `from` add up to 0.
void fixChecksum(Bytes& b, size_t at, size_t from, size_t count)
{
    b[at] = 0;
    b[at] = static_cast<unsigned char>(0x100 - sum(b, from, count));
}

// The entry point kinds: where the table's length and address are kept.
enum class Entry { None, Smbios, Legacy, Smbios3 };

Entry entryKind(const Bytes& b, size_t at)
{
    const auto anchor = [&](const char* text) {
        return b.size() >= at + std::strlen(text) && std::memcmp(&b[at], text, std::strlen(text)) == 0;
    };
    if (anchor("_SM3_") && b.size() >= at + 24 && sum(b, at, b[at + 6]) == 0)
        return Entry::Smbios3;
    if (anchor("_SM_") && b.size() >= at + 31 && b[at + 5] >= 0x1E && sum(b, at, b[at + 5]) == 0)
        return Entry::Smbios;
    if (anchor("_DMI_") && b.size() >= at + 15 && sum(b, at, 15) == 0)
        return Entry::Legacy;
    return Entry::None;
}

// The structure count and the largest structure of a table, by walking it.
void measure(const Bytes& table, unsigned& count, unsigned& largest)
{
    count = largest = 0;
    size_t at = 0;
    while (at + 4 <= table.size() && table[at + 1] >= 4) {
        size_t end = at + table[at + 1];
        while (end + 1 < table.size() && (table[end] || table[end + 1]))
            ++end;
        end = std::min(end + 2, table.size());
        ++count;
        largest = std::max(largest, unsigned(end - at));
        const bool last = table[at] == 127;
        at = end;
        if (last)
            break;
    }
}

// The dump that the simulated machine replays: the entry point at 0 naming the table at
// 32, and the table at 32. A 64-bit "_SM3_" entry point becomes the "_SM_" one of the
// same version, which is what the library looks for.
Bytes dump(Bytes entry, Entry kind, const Bytes& table)
{
    if (kind == Entry::Smbios3) {
        Bytes smbios(31, 0);
        unsigned count, largest;
        measure(table, count, largest);
        std::memcpy(&smbios[0], "_SM_", 4);
        smbios[5] = 0x1F;
        smbios[6] = entry[7];
        smbios[7] = entry[8];
        putWord(smbios, 8, std::min(largest, 0xFFFFu));
        std::memcpy(&smbios[0x10], "_DMI_", 5);
        putWord(smbios, 0x16, uint32_t(std::min<size_t>(table.size(), 0xFFFF)));
        putWord(smbios, 0x1C, std::min(count, 0xFFFFu));
        smbios[0x1E] = static_cast<unsigned char>(std::min(entry[7], (unsigned char)15) << 4 |
                                                  std::min(entry[8], (unsigned char)15));
        entry = smbios;
        kind = Entry::Smbios;
    }
    if (kind == Entry::Smbios) {
        entry.resize(std::max<size_t>(entry[5], 31));
        putDword(entry, 0x18, 32);
        fixChecksum(entry, 0x15, 0x10, 15);
        fixChecksum(entry, 0x04, 0, entry[5]);
    } else {
        entry.resize(15);
        putDword(entry, 8, 32);
        fixChecksum(entry, 5, 0, 15);
    }
    Bytes file = entry;
    file.resize(32, 0);
    file.insert(file.end(), table.begin(), table.end());
    return file;
}

size_t tableLength(const Bytes& entry, Entry kind)
{
    switch (kind) {
    case Entry::Smbios:
        return word(entry, 0x16);
    case Entry::Legacy:
        return word(entry, 6);
    default:
        return dword(entry, 12);
    }
}

// From physical memory, where the firmware put it: the entry point in 0xF0000-0xFFFFF.
bool smbiosFromMemory(Capturer& capturer, Bytes& file, std::string& why)
{
    const std::string mem = capturer.path("/dev/mem");
    Bytes area;
    int error = 0;
    if (!readAt(mem, 0xF0000, 0x10000, area, error)) {
        why = std::string("/dev/mem: ") + std::strerror(error);
        return false;
    }
    for (size_t at = 0; at + 16 <= area.size(); at += 16) {
        const Entry kind = entryKind(area, at);
        if (kind == Entry::None || kind == Entry::Smbios3)
            continue;
        const Bytes entry(area.begin() + long(at), area.begin() + long(std::min(at + 32, area.size())));
        const uint32_t address = dword(entry, kind == Entry::Smbios ? 0x18 : 8);
        Bytes table;
        if (!readAt(mem, address, tableLength(entry, kind), table, error)) {
            why = std::string("/dev/mem: the table cannot be read: ") + std::strerror(error);
            return false;
        }
        file = dump(entry, kind, table);
        return true;
    }
    why = "/dev/mem: no entry point in 0xF0000-0xFFFFF";
    return false;
}

// From the kernel's copy, on systems without /dev/mem or whose firmware publishes the
// table through EFI only.
bool smbiosFromKernel(Capturer& capturer, Bytes& file, std::string& why)
{
    const std::string tables = capturer.path("/sys/firmware/dmi/tables/");
    Bytes entry, table;
    int error = 0;
    if (!readWhole(tables + "smbios_entry_point", entry, error) ||
        !readWhole(tables + "DMI", table, error)) {
        why = "/sys/firmware/dmi/tables: " + std::string(std::strerror(error));
        return false;
    }
    const Entry kind = entryKind(entry, 0);
    if (kind == Entry::None) {
        why = "/sys/firmware/dmi/tables/smbios_entry_point: not an entry point";
        return false;
    }
    if (tableLength(entry, kind) < table.size() && kind != Entry::Smbios3)
        table.resize(tableLength(entry, kind));
    file = dump(entry, kind, table);
    return true;
}

void captureSmbios(Capturer& capturer)
{
    Bytes file;
    std::string memoryWhy, kernelWhy;
    if (smbiosFromMemory(capturer, file, memoryWhy)) {
        store(capturer, "smbios.bin", file, "the SMBIOS table, from /dev/mem");
    } else if (smbiosFromKernel(capturer, file, kernelWhy)) {
        store(capturer, "smbios.bin", file,
              "the SMBIOS table, from the kernel's copy (" + memoryWhy + ")");
    } else {
        capturer.fail("SMBIOS table", memoryWhy + "; " + kernelWhy,
                      "run as root on the server itself");
    }
}

// --- PCI configuration space ------------------------------------------------------------

// One function in `lspci -x` form: its address line, then 16 bytes a line.
std::string lspciFunction(const std::string& address, const Bytes& config)
{
    char line[96];
    std::snprintf(line, sizeof line, "%s Class %02x%02x: Device %04x:%04x\n", address.c_str(),
                  config[11], config[10], word(config, 0), word(config, 2));
    std::string text = line;
    for (size_t offset = 0; offset + 16 <= config.size(); offset += 16) {
        std::snprintf(line, sizeof line, "%02zx:", offset);
        text += line;
        for (size_t i = 0; i < 16; ++i) {
            std::snprintf(line, sizeof line, " %02x", config[offset + i]);
            text += line;
        }
        text += "\n";
    }
    return text + "\n";
}

void capturePci(Capturer& capturer)
{
    const std::string devices = capturer.path("/sys/bus/pci/devices");
    std::string text;
    size_t functions = 0;
    for (const std::string& name : entries(devices)) {
        Bytes config;
        int error = 0;
        readWhole(devices + "/" + name + "/config", config, error);
        if (config.size() < 64)
            continue;
        // Mechanism #1 reaches the first 256 bytes; unprivileged reads give 64.
        config.resize(std::min<size_t>(config.size() / 16 * 16, 256));
        text += lspciFunction(name.compare(0, 5, "0000:") == 0 ? name.substr(5) : name, config);
        ++functions;
    }
    if (!functions) {
        capturer.note("/sys/bus/pci/devices", "no PCI function listed", "");
        return;
    }
    store(capturer, "pci.txt", Bytes(text.begin(), text.end()),
          std::to_string(functions) + " PCI functions, from sysfs");
}

// --- Load and /proc -----------------------------------------------------------------------

// Per-processor tick counters of /proc/stat: "cpuN user nice system idle ...".
std::vector<std::vector<unsigned long long>> ticks(const Bytes& stat)
{
    std::vector<std::vector<unsigned long long>> cpus;
    const std::string text(stat.begin(), stat.end());
    size_t at = 0;
    while ((at = text.find("\ncpu", at)) != std::string::npos) {
        ++at;
        const size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        if (line.size() < 4 || line[3] < '0' || line[3] > '9')
            continue;
        std::vector<unsigned long long> values;
        char* cursor = const_cast<char*>(line.c_str()) + 3;
        std::strtoul(cursor, &cursor, 10);
        for (int i = 0; i < 7; ++i) {
            char* next = nullptr;
            const unsigned long long value = std::strtoull(cursor, &next, 10);
            if (next == cursor)
                break;
            values.push_back(value);
            cursor = next;
        }
        cpus.push_back(values);
    }
    return cpus;
}

void captureLoad(Capturer& capturer)
{
    const std::string stat = capturer.path("/proc/stat");
    Bytes before, after;
    int error = 0;
    if (!readWhole(stat, before, error)) {
        capturer.fail("/proc/stat", std::strerror(error), "the processor load needs /proc mounted");
        return;
    }
    store(capturer, "proc/stat", before, "/proc/stat");
    {
        Progress progress("measuring processor load", 1);
        sleep(1);
    }
    readWhole(stat, after, error);
    const auto first = ticks(before), second = ticks(after);
    std::string load = "# ticks each processor added in one second while captured\n";
    for (size_t cpu = 0; cpu < first.size() && cpu < second.size(); ++cpu) {
        load += "cpu" + std::to_string(cpu);
        for (size_t i = 0; i < first[cpu].size() && i < second[cpu].size(); ++i)
            load += " " + std::to_string(second[cpu][i] >= first[cpu][i]
                                             ? second[cpu][i] - first[cpu][i] : 0);
        load += "\n";
    }
    store(capturer, "load", Bytes(load.begin(), load.end()), "processor ticks per second");
}

bool named(const std::string& name, const char* prefix)
{
    const size_t length = std::strlen(prefix);
    return name.size() == length + 1 && name.compare(0, length, prefix) == 0 &&
           name[length] >= (*prefix == 'i' ? '0' : 'a') && name[length] <= (*prefix == 'i' ? '9' : 'z');
}

// --- IDE disks: the boot records the partition reader reads -----------------------------

constexpr uint64_t SectorSize = 512;
constexpr size_t TableOffset = 446;           // the partition table within a boot record
constexpr int MaxLogicalPartitions = 64;      // one extended chain is read this far at most
constexpr unsigned long IdentifyRequest = 0x030D; // HDIO_GET_IDENTITY
constexpr size_t IdentifySize = 512;

// The kinds of extended partition whose chain of boot records is kept: the reader
// follows 0x0F, and the others hold the same chain for readers that follow them.
bool extended(unsigned char type) { return type == 0x05 || type == 0x0F || type == 0x85; }

struct Entry16 {
    unsigned char type;
    uint64_t start, size; // sectors
};

Entry16 tableEntry(const Bytes& sector, int slot)
{
    const size_t at = TableOffset + 16 * size_t(slot);
    return {sector[at + 4], dword(sector, at + 8), dword(sector, at + 12)};
}

// The sectors that hold a disk's boot records: the master boot record, and for each
// extended entry its chain, walked as the reader walks it: each extended boot record at
// the extended partition's first sector plus the start of the link before it, stopping
// at an unreadable sector, after 64 records, and at a link that leads outside the
// extended partition or back to a record already read.
std::vector<std::pair<uint64_t, Bytes>> bootRecords(const std::string& device, int& error)
{
    std::vector<std::pair<uint64_t, Bytes>> records;
    Bytes mbr;
    if (!readAt(device, 0, SectorSize, mbr, error))
        return records;
    records.push_back({0, mbr});
    for (int slot = 0; slot < 4; ++slot) {
        const Entry16 ext = tableEntry(mbr, slot);
        if (!extended(ext.type))
            continue;
        const uint64_t first = ext.start, end = ext.start + ext.size;
        std::vector<uint64_t> seen;
        for (uint64_t record = first; seen.size() < size_t(MaxLogicalPartitions);) {
            Bytes sector;
            int ignored = 0;
            if (!readAt(device, record * SectorSize, SectorSize, sector, ignored))
                break;
            seen.push_back(record);
            records.push_back({record, sector});
            const Entry16 link = tableEntry(sector, 1);
            record = first + link.start;
            if (link.type == 0 || record >= end ||
                std::find(seen.begin(), seen.end(), record) != seen.end())
                break;
        }
    }
    return records;
}

// The disk's size in bytes from the kernel's sector count, or 0 when it is not a number.
uint64_t capacity(const Bytes& text)
{
    const std::string digits(text.begin(), text.end());
    char* end = nullptr;
    errno = 0;
    const unsigned long long sectors = std::strtoull(digits.c_str(), &end, 10);
    if (end == digits.c_str() || errno || (*end && *end != '\n') || sectors > (~0ULL >> 9))
        return 0;
    return uint64_t(sectors) * SectorSize;
}

// A sparse image of `size` bytes (at least up to the last record) holding the records.
bool storeSparse(Capturer& capturer, const std::string& file, uint64_t size,
                 const std::vector<std::pair<uint64_t, Bytes>>& records, const std::string& what)
{
    const std::string target = capturer.directory + "/" + file;
    for (const auto& record : records)
        size = std::max(size, record.first * SectorSize + SectorSize);
    const int fd = makeDirectories(target.substr(0, target.rfind('/')))
                       ? open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644) : -1;
    bool ok = fd >= 0 && ftruncate(fd, off_t(size)) == 0;
    for (size_t i = 0; ok && i < records.size(); ++i)
        ok = pwrite(fd, records[i].second.data(), SectorSize, off_t(records[i].first * SectorSize)) ==
             ssize_t(SectorSize);
    int error = errno;
    if (fd >= 0 && close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        capturer.fail(target, std::strerror(error),
                      "choose a directory that can be written, on a file system with sparse files");
        return false;
    }
    capturer.written.push_back({file, what});
    return true;
}

// The drive's identify data as HDIO_GET_IDENTITY gives it. A made-up machine answers
// the request from DEVICE.identify beside its disk, as machine directories do.
bool identify(const Capturer& capturer, const std::string& device, Bytes& data, int& error)
{
    if (!capturer.root.empty() && readWhole(device + ".identify", data, error))
        return data.size() == IdentifySize || ((error = EINVAL), false);
    const int fd = open(device.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
        error = errno;
        return false;
    }
    data.assign(IdentifySize, 0);
    const bool ok = ioctl(fd, IdentifyRequest, data.data()) == 0;
    error = errno;
    close(fd);
    return ok;
}

void captureDisk(Capturer& capturer, const std::string& drive, const Bytes& capacityText)
{
    const std::string live = "/dev/" + drive, device = capturer.path(live);
    int error = 0;
    const auto records = bootRecords(device, error);
    if (records.empty()) {
        capturer.fail(live, std::strerror(error), "run as root to read the disk's boot records");
        return;
    }
    const uint64_t size = capacity(capacityText);
    if (!size)
        capturer.note(live, "no sector count in /proc/ide", "the image ends at its last boot record");
    storeSparse(capturer, "dev/" + drive, size, records,
                std::to_string(records.size()) + " boot records of " + live + ", sparse");
    Bytes data;
    if (identify(capturer, device, data, error))
        store(capturer, "dev/" + drive + ".identify", data, "identify data of " + live);
    else
        capturer.note(live, std::string("no identify data: ") + std::strerror(error),
                      "its serial number is not captured");
}

void captureIde(Capturer& capturer)
{
    const std::string ide = capturer.path("/proc/ide");
    struct stat status;
    if (stat(ide.c_str(), &status) != 0) {
        capturer.note("/proc/ide", "not present", "this kernel has no IDE driver");
        return;
    }
    for (const std::string& channel : entries(ide)) {
        if (!named(channel, "ide"))
            continue;
        for (const std::string& drive : entries(ide + "/" + channel)) {
            if (!named(drive, "hd"))
                continue;
            Bytes texts[3]; // media, model, capacity
            const char* const files[] = {"media", "model", "capacity"};
            for (size_t i = 0; i < 3; ++i) {
                const std::string relative = "proc/ide/" + channel + "/" + drive + "/" + files[i];
                int error = 0;
                if (readWhole(capturer.path("/" + relative), texts[i], error))
                    store(capturer, relative, texts[i], "/" + relative);
            }
            // The reader takes the drive for a disk when its media text is "disk".
            const std::string media(texts[0].begin(), texts[0].end());
            if (media == "disk" || media == "disk\n")
                captureDisk(capturer, drive, texts[2]);
        }
    }
}

void captureFree(Capturer& capturer)
{
    if (!capturer.root.empty())
        return; // a made-up machine has no programs to run
    std::FILE* pipe = popen("free", "r");
    std::string output;
    char buffer[4096];
    size_t got;
    while (pipe && (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, got);
    if (!pipe || pclose(pipe) != 0 || output.empty()) {
        capturer.fail("free", "could not be run", "install the free command (procps)");
        return;
    }
    store(capturer, "commands/free", Bytes(output.begin(), output.end()), "the output of free");
}

// PCI configuration ports need I/O privilege. A machine that refuses it shows no PCI
// function live, and its replay must not show any either.
void captureIoPrivilege(Capturer& capturer)
{
    if (!capturer.root.empty())
        return; // a made-up machine has no privilege to ask for
    if (iopl(3) == 0) {
        iopl(0);
        return;
    }
    capturer.conf += "# I/O privilege was refused (" + std::string(std::strerror(errno)) +
                     "), so the PCI scan found nothing here;\n# without this line the replay "
                     "reads pci.txt.\niopl = denied\n";
}

// What capture records, source by source. The BMC's channels and FRU image join here
// with their readers.
const struct {
    const char* what;
    void (*capture)(Capturer&);
} sources[] = {
    {"SMBIOS table", captureSmbios},
    {"PCI configuration space", capturePci},
    {"I/O privilege", captureIoPrivilege},
    {"processor load", captureLoad},
    {"IDE drives", captureIde},
    {"memory figures", captureFree},
    {"BMC", captureBmc},
};

void printCapture(const Capturer& capturer, bool json)
{
    if (!json) {
        std::printf("Captured into %s\n", capturer.directory.c_str());
        std::vector<std::vector<std::string>> rows;
        for (const auto& file : capturer.written)
            rows.push_back({file.file, printable(file.what)});
        printTable(rows, "  ");
        for (const Problem& problem : capturer.problems)
            printProblem(problem);
        return;
    }
    Json out(stdout);
    out.beginObject();
    out.key("tamrin");
    out.number(1LL);
    out.key("command");
    out.string("capture");
    out.key("directory");
    out.string(capturer.directory);
    out.key("files");
    out.beginArray();
    for (const auto& file : capturer.written) {
        out.beginObject();
        out.key("file");
        out.string(file.file);
        out.key("what");
        out.string(file.what);
        out.endObject();
    }
    out.endArray();
    out.key("problems");
    writeProblems(out, capturer.problems);
    out.endObject();
}

} // namespace

int capture(Context& context, const Arguments& arguments)
{
    if (arguments.size() != 1)
        return usageError("capture takes one directory");
    Capturer capturer;
    capturer.context = &context;
    const char* root = std::getenv("TAMRIN_CAPTURE_ROOT");
    if (root && !getauxval(AT_SECURE))
        capturer.root = root;
    capturer.directory = arguments[0];
    if (!makeDirectories(capturer.directory)) {
        std::fprintf(stderr, "tamrin: %s: %s\n", capturer.directory.c_str(), std::strerror(errno));
        return ExitUnreadable;
    }
    for (const auto& source : sources)
        source.capture(capturer);
    if (!capturer.conf.empty())
        store(capturer, "machine.conf", Bytes(capturer.conf.begin(), capturer.conf.end()),
              "what this machine refused, and how its BMC answers");
    printCapture(capturer, context.json);
    for (const Problem& problem : capturer.problems)
        if (problem.fails)
            return ExitUnreadable;
    return ExitAnswered;
}
