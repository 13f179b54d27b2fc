/* The peers: running the machine's own tools and reading their outputs, and what the lab
   built the machine with. */
#include "check.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* What a command of the machine prints on standard output (cut to `size` - 1 bytes);
   0 when it ran and succeeded, else -1. The commands are the lab's own, fixed texts. */
int capture(const char* command, char* text, size_t size)
{
    FILE* pipe = popen(command, "r");
    if (!pipe)
        return -1;
    const size_t length = fread(text, 1, size - 1, pipe);
    text[length] = '\0';
    while (fread(text + length, 1, 1, pipe) == 1) /* drain, so the peer never blocks */
        ;
    text[length] = '\0';
    return pclose(pipe) == 0 ? 0 : -1;
}

/* What `dmidecode -s KEYWORD` prints, without its line end; 0, or -1 when it failed. */
int dmidecode(const char* keyword, char* text, size_t size)
{
    char command[128];
    snprintf(command, sizeof command, "dmidecode -s %s 2>/dev/null", keyword);
    const int status = capture(command, text, size);
    text[strcspn(text, "\n")] = '\0';
    return status;
}

/* The lines "KIND=VALUE" of an expect file, read once. */
const struct Settings* settings(const char* path)
{
    static struct {
        const char* path;
        struct Settings settings;
    } files[4]; /* one per expect file the lab writes */
    for (size_t i = 0; i < sizeof files / sizeof files[0]; ++i) {
        if (files[i].path && strcmp(files[i].path, path) == 0)
            return &files[i].settings;
        if (files[i].path)
            continue;
        files[i].path = path;
        struct Settings* read = &files[i].settings;
        FILE* file = fopen(path, "r");
        while (file && read->count < 64 && fgets(read->line[read->count], 256, file)) {
            read->line[read->count][strcspn(read->line[read->count], "\n")] = '\0';
            ++read->count;
        }
        if (file)
            fclose(file);
        return read;
    }
    fprintf(stderr, "check: more expect files than places for them; %s is not read\n", path);
    return NULL;
}

/* The strings the lab gave the machine's firmware, by dmidecode keyword. */
const char* labSetting(const char* keyword)
{
    const struct Settings* lab = settings("/lab/smbios.expect");
    const size_t length = strlen(keyword);
    for (int i = 0; lab && i < lab->count; ++i)
        if (strncmp(lab->line[i], keyword, length) == 0 && lab->line[i][length] == '=')
            return lab->line[i] + length + 1;
    return NULL;
}

/* Splits `text` in place at each `separator` into at most `most` fields, the last taking
   the rest, each trimmed of spaces; returns the number of fields. */
int split(char* text, char separator, char** fields, int most)
{
    int count = 0;
    while (count < most) {
        char* end = count + 1 < most ? strchr(text, separator) : NULL;
        if (end)
            *end = '\0';
        while (*text == ' ')
            ++text;
        size_t length = strlen(text);
        while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\r'))
            text[--length] = '\0';
        fields[count++] = text;
        if (!end)
            break;
        text = end + 1;
    }
    return count;
}

/* The line of `output` whose first field (up to `separator`, trimmed) is `name`, split. */
int findRow(const char* output, const char* name, char separator, char* row, size_t size,
            char** fields, int most)
{
    for (const char* line = output; *line;) {
        const size_t length = strcspn(line, "\n");
        if (length < size) {
            memcpy(row, line, length);
            row[length] = '\0';
            const int count = split(row, separator, fields, most);
            if (count > 0 && strcmp(fields[0], name) == 0)
                return count;
        }
        line += length + (line[length] == '\n');
    }
    return 0;
}

/* The value of the line "NAME : VALUE" of a peer's output, or NULL; `row` holds it. */
const char* peerValue(const char* output, const char* name, char* row, size_t size)
{
    char* fields[2];
    return findRow(output, name, ':', row, size, fields, 2) == 2 ? fields[1] : NULL;
}

/* `text` without blanks at either end (in place). */
char* trim(char* text)
{
    while (*text == ' ' || *text == '\t')
        ++text;
    size_t length = strlen(text);
    while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\t' ||
                          text[length - 1] == '\n' || text[length - 1] == '\r'))
        text[--length] = '\0';
    return text;
}

/* The number of lines of `output` that hold `text`. */
int countLines(const char* output, const char* text)
{
    int count = 0;
    for (const char* line = output; *line;) {
        const size_t length = strcspn(line, "\n");
        const char* found = strstr(line, text);
        count += found && found < line + length;
        line += length + (line[length] == '\n');
    }
    return count;
}

/* The value of `KEY="VALUE"` in a line of `lsblk -P`, into `value`; 0, or -1 without it. */
int pairValue(const char* line, const char* key, char* value, size_t size)
{
    char wanted[32];
    snprintf(wanted, sizeof wanted, "%s=\"", key);
    for (const char* at = strstr(line, wanted); at; at = strstr(at + 1, wanted)) {
        if (at != line && at[-1] != ' ')
            continue;
        const char* start = at + strlen(wanted);
        const char* end = strchr(start, '"');
        if (!end || (size_t)(end - start) >= size)
            return -1;
        memcpy(value, start, (size_t)(end - start));
        value[end - start] = '\0';
        return 0;
    }
    return -1;
}

/* Whether the kernel's command line holds `word`. */
int kernelArgument(const char* word)
{
    char line[1024];
    FILE* file = fopen("/proc/cmdline", "r");
    if (!file)
        return 0;
    const int got = fgets(line, sizeof line, file) != NULL;
    fclose(file);
    if (!got)
        return 0;
    for (char* field = strtok(line, " \n"); field; field = strtok(NULL, " \n"))
        if (strcmp(field, word) == 0)
            return 1;
    return 0;
}

/* The kernel's lockdown mode as /sys/kernel/security/lockdown marks it ("[integrity]"),
   "none", or NULL when the kernel does not show one. */
const char* lockdownMode(void)
{
    static char mode[32];
    char shown[128];
    FILE* file = fopen("/sys/kernel/security/lockdown", "r");
    if (!file)
        return NULL;
    const int got = fgets(shown, sizeof shown, file) != NULL;
    fclose(file);
    const char* open = got ? strchr(shown, '[') : NULL;
    const char* close = open ? strchr(open, ']') : NULL;
    if (!close || (size_t)(close - open) > sizeof mode)
        return NULL;
    memcpy(mode, open + 1, (size_t)(close - open - 1));
    mode[close - open - 1] = '\0';
    return mode;
}
