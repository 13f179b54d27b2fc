/*
 * A management agent as an installed server runs it: it opens the library by the name
 * libTamrin.so alone, as the dynamic loader finds it for the agent's own architecture,
 * and reads the board record. Prints the file the loader chose and the board's
 * manufacturer and product.
 *
 * usage: agent (TAMRIN_MACHINE names the machine to read)
 */
#define _GNU_SOURCE
#include "Tamrin.h"

#include <dlfcn.h>
#include <link.h>
#include <stdio.h>
#include <string.h>

typedef int (*GetInfoFunction)(unsigned long, void*);

int main(void)
{
    void* library = dlopen("libTamrin.so", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "agent: dlopen: %s\n", dlerror());
        return 2;
    }
    struct link_map* map = NULL;
    if (dlinfo(library, RTLD_DI_LINKMAP, &map) == 0 && map)
        printf("library %s\n", map->l_name);

    GetInfoFunction getInfo;
    *(void**)&getInfo = dlsym(library, "GetInfo");
    if (!getInfo) {
        fprintf(stderr, "agent: no GetInfo: %s\n", dlerror());
        return 2;
    }
    BaseBoardInformation board;
    memset(&board, 0, sizeof board);
    const int result = getInfo(INFO_BASEBOARD, &board);
    printf("GetInfo(INFO_BASEBOARD) %d\n", result);
    printf("manufacturer %.*s\n", (int)sizeof board.Manufacturer, board.Manufacturer);
    printf("product %.*s\n", (int)sizeof board.ProductName, board.ProductName);
    return result == 0 ? 0 : 1;
}
