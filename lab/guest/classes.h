/*
 * The IPMI core's exported classes, as the checks reach them: an IPMIbase that sends one
 * request through the library's driver handle, and a Sensor that walks the BMC's sensor
 * repository. classes.cpp resolves the members by their decorated names in the library
 * that check.c loaded, and builds the objects in storage of their own size.
 */
#ifndef LAB_CLASSES_H
#define LAB_CLASSES_H

#ifdef __cplusplus
extern "C" {
#endif

/* Resolves the members; 0, or -1 with the first name missing in `missing`. */
int classesResolve(void* library, const char** missing);

/* One request through a fresh IPMIbase: its InitIpmiBase and IsInitOK, then
   SendTimedImbpRequest with the time-out 3000 and the object's response area. */
struct CoreRequest {
    unsigned char netFn, cmd;
    int init;                  /* InitIpmiBase() */
    int initOK;                /* IsInitOK() afterwards */
    int result;                /* SendTimedImbpRequest() */
    int length;                /* response length, -5 unless the call stored one */
    unsigned char completion;  /* completion code, 0x77 unless the call stored one */
    unsigned char response[256];
};
void classesRequest(struct CoreRequest* request);

/* One discovered sensor, as Sensor::GetSensorNumbers describes it. */
struct WalkedSensor {
    unsigned char number, type, entity;
    char name[64];
};

/* The repository walk of a fresh Sensor: GetSDRRepositoryInfo, then GetSensorNumbers
   over its record count, and the temperature, voltage and fan tables sorted from it. */
struct Walk {
    int initOK;
    int info;          /* GetSDRRepositoryInfo() */
    int records;       /* its record count */
    int walk;          /* GetSensorNumbers() */
    int count;         /* the sensors described (entries with a number or a name) */
    struct WalkedSensor sensors[16];
    int temperatures, voltages, fans; /* the quantities of the three tables */
};
void classesWalk(struct Walk* walk);

/* The FRU texts of a fresh IPMIsupport: its GetFRUInfo, then each accessor of the facade
   (and FRU::GetProductName, which the facade does not offer, on its member fru). */
enum FruText {
    FRU_BOARD_MANUFACTURER, FRU_BOARD_PRODUCT, FRU_BOARD_SERIAL, FRU_BOARD_PART,
    FRU_CHASSIS_PART, FRU_CHASSIS_SERIAL, FRU_PRODUCT_MANUFACTURER, FRU_PRODUCT_NAME,
    FRU_PRODUCT_PART, FRU_PRODUCT_VERSION, FRU_PRODUCT_SERIAL, FRU_PRODUCT_ASSET_TAG,
    FRU_TEXTS
};
struct Fru {
    int initOK;
    int info;                   /* GetFRUInfo() */
    int result[FRU_TEXTS];      /* each accessor's result */
    char text[FRU_TEXTS][64];   /* each accessor's text, 64 bytes as the accessors take */
};
/* The object's destructor closes the process-wide driver handle, so the library's own
   facade must be released afterwards. */
void classesFru(struct Fru* fru);

#ifdef __cplusplus
}
#endif

#endif
