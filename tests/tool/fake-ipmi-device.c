/*
 * The kernel's IPMI device (/dev/ipmi0) for tests of `tamrin capture`, preloaded into the
 * command: a descriptor opened (by any of libc's opens) on a path ending in /dev/ipmi0 takes IPMICTL_SEND_COMMAND
 * and IPMICTL_RECEIVE_MSG_TRUNC, and every other call goes to the system.
 *
 * Requests are answered from the rules of the file FAKE_IPMI_RULES, in the format of a
 * machine directory's bmc/responses (`NETFN CMD [DATA ...] => CC [RESPONSE ...]`, hex,
 * the first rule whose data begin the request's); without a rule the answer is 0xC1.
 * Each answer is preceded by one to a request given up on earlier (another sequence
 * number), which a reader must pass over; FAKE_IPMI_STALE=N makes that N of them. FAKE_IPMI_LOG names a file that gets one line
 * `> NETFN CMD DATA...` per request.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/ipmi.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>

static int device = -1;

/* The next definition of `name` (dlsym's object pointer taken as the function's). */
static void next(const char* name, void* function, size_t size)
{
    void* symbol = dlsym(RTLD_NEXT, name);
    memcpy(function, &symbol, size);
}

struct message {
    long msgid;
    unsigned char bytes[300]; /* completion code, then data */
    unsigned length;
};
static struct message pending; /* the answer to the last request */
static unsigned stale;        /* answers to earlier requests still before it */
static int queued;

static int is_device(const char* path)
{
    const size_t length = strlen(path);
    return length >= 10 && strcmp(path + length - 10, "/dev/ipmi0") == 0;
}

static int open_device(const char* path, int (*real)(const char*, int, ...), int flags, mode_t mode)
{
    if (is_device(path)) {
        device = real("/dev/null", O_RDWR);
        return device;
    }
    return real(path, flags, mode);
}

#define OPEN(name)                                                                   \
    int name(const char* path, int flags, ...)                                       \
    {                                                                                \
        static int (*real)(const char*, int, ...);                                   \
        mode_t mode = 0;                                                             \
        if (!real)                                                                   \
            next(#name, &real, sizeof real);                                         \
        if (flags & O_CREAT) {                                                       \
            va_list list;                                                            \
            va_start(list, flags);                                                   \
            mode = va_arg(list, mode_t);                                             \
            va_end(list);                                                            \
        }                                                                            \
        return open_device(path, real, flags, mode);                                 \
    }
OPEN(open)
OPEN(open64)

/* The fortified opens that _FORTIFY_SOURCE makes of an open without a mode. */
#define OPEN_2(name)                                                                 \
    int name(const char* path, int flags)                                            \
    {                                                                                \
        static int (*real)(const char*, int);                                        \
        if (is_device(path))                                                         \
            return device = open("/dev/null", O_RDWR);                               \
        if (!real)                                                                   \
            next(#name, &real, sizeof real);                                         \
        return real(path, flags);                                                    \
    }
OPEN_2(__open_2)
OPEN_2(__open64_2)

/* Reads hex bytes from `text` into `bytes` (at most `room`); returns their count. */
static unsigned hex_bytes(const char* text, unsigned char* bytes, unsigned room)
{
    unsigned count = 0;
    char* end;
    for (;;) {
        const unsigned long value = strtoul(text, &end, 16);
        if (end == text || count >= room)
            return count;
        bytes[count++] = (unsigned char)value;
        text = end;
    }
}

/* The answer of the rules to one request: completion code and data in `answer`. */
static unsigned answer_to(const unsigned char* request, unsigned length, unsigned char* answer)
{
    const char* path = getenv("FAKE_IPMI_RULES");
    FILE* rules = path ? fopen(path, "r") : NULL;
    char line[1024];
    answer[0] = 0xC1;
    unsigned answered = 1;
    while (rules && fgets(line, sizeof line, rules)) {
        char* arrow = strstr(line, "=>");
        if (line[0] == '#' || !arrow)
            continue;
        *arrow = 0;
        unsigned char wanted[64];
        const unsigned count = hex_bytes(line, wanted, sizeof wanted);
        if (count < 2 || count > length || memcmp(wanted, request, count) != 0)
            continue;
        answered = hex_bytes(arrow + 2, answer, 257);
        break;
    }
    if (rules)
        fclose(rules);
    return answered;
}

static void send_command(const struct ipmi_req* req)
{
    unsigned char request[2 + 256];
    const unsigned length = 2 + (req->msg.data_len > 256 ? 256 : req->msg.data_len);
    request[0] = req->msg.netfn;
    request[1] = req->msg.cmd;
    if (length > 2)
        memcpy(request + 2, req->msg.data, length - 2);
    const char* log_path = getenv("FAKE_IPMI_LOG");
    FILE* log = log_path ? fopen(log_path, "a") : NULL;
    if (log) {
        fputs(">", log);
        for (unsigned i = 0; i < length; ++i)
            fprintf(log, " %02x", request[i]);
        fputs("\n", log);
        fclose(log);
    }
    const char* count = getenv("FAKE_IPMI_STALE");
    stale = count ? (unsigned)strtoul(count, NULL, 10) : 1;
    pending.msgid = req->msgid;
    pending.length = answer_to(request, length, pending.bytes);
    queued = 1;
}

static int receive(struct ipmi_recv* recv)
{
    if (!queued) {
        errno = EAGAIN;
        return -1;
    }
    struct message next = pending;
    if (stale) {
        --stale;
        next.msgid = pending.msgid - 1000;
        next.bytes[0] = 0;
        next.length = 1;
    } else {
        queued = 0;
    }
    recv->recv_type = IPMI_RESPONSE_RECV_TYPE;
    recv->msgid = next.msgid;
    const unsigned length = next.length < recv->msg.data_len ? next.length : recv->msg.data_len;
    memcpy(recv->msg.data, next.bytes, length);
    recv->msg.data_len = (unsigned short)length;
    return 0;
}

int ioctl(int fd, unsigned long request, ...)
{
    static int (*real)(int, unsigned long, ...);
    va_list list;
    va_start(list, request);
    void* argument = va_arg(list, void*);
    va_end(list);
    if (fd == device && device >= 0 && request == IPMICTL_SEND_COMMAND) {
        send_command(argument);
        return 0;
    }
    if (fd == device && device >= 0 && request == IPMICTL_RECEIVE_MSG_TRUNC)
        return receive(argument);
    if (!real)
        next("ioctl", &real, sizeof real);
    return real(fd, request, argument);
}
