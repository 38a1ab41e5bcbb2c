/* The ASPI layer ("WNASPI32.DLL", libwnaspi32.so), loaded at run time by name. Request
   structures: host adapter inquiry (command 0), execute SCSI I/O (command 2) and abort
   (command 3). Every request starts with the common header. */
#ifndef VEXA_WNASPI32_H
#define VEXA_WNASPI32_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    SC_HA_INQUIRY = 0x00,
    SC_EXEC_SCSI_CMD = 0x02,
    SC_ABORT_SRB = 0x03,
};

/* Request status. */
enum {
    SS_PENDING = 0x00,
    SS_COMP = 0x01,
    SS_ABORTED = 0x02,
    SS_ERR = 0x04,
    SS_INVALID_CMD = 0x80,
    SS_INVALID_HA = 0x81,
    SS_NO_DEVICE = 0x82,
    SS_INVALID_SRB = 0xE0, /* a request whose fields cannot be carried out */
    SS_NO_ADAPTERS = 0xE8,
};

/* adapterStatus values. */
enum {
    HASTAT_OK = 0x00,
    HASTAT_SEL_TO = 0x11,         /* no unit at the address */
    HASTAT_COMMAND_TIMEOUT = 0x12, /* the unit did not finish the command in time */
};

/* Execute flags. */
enum {
    SRB_DIR_IN = 0x08,
    SRB_DIR_OUT = 0x10,
    SRB_EVENT_NOTIFY = 0x40,
};

enum { SENSE_LEN = 14 };

typedef struct {
    uint8_t command;  /* SC_... */
    uint8_t status;   /* SS_... */
    uint8_t adapter;
    uint8_t flags;
    uint32_t reserved;
} AspiHeader;

typedef struct {
    AspiHeader header;
    uint8_t adapterCount; /* answered */
    uint8_t adapterId;    /* the adapter's own SCSI id */
    char managerId[16];
    char adapterIdentifier[16];
    uint8_t unique[16];
    uint16_t reserved;
} AspiAdapterInquiry;

typedef struct {
    AspiHeader header;
    uint8_t target;
    uint8_t lun;
    uint16_t reserved;
    uint32_t bufferLength;
    uint8_t* buffer;
    uint8_t senseLength;
    uint8_t cdbLength;
    uint8_t adapterStatus; /* answered: 0 ok, 0x11 selection time-out, 0x12 command time-out */
    uint8_t targetStatus;  /* answered: SCSI status */
    void* postEvent;       /* a vexa::sync::Event*, set when the request ends */
    uint8_t cdb[16];
    uint8_t senseArea[SENSE_LEN + 2];
    uint32_t timeoutMs; /* the unit's time-out for the command; 0: the longest any recorder
                           command takes. Beyond the classic request: the units of this layer
                           take their time-out with each command. */
} AspiExecute;

typedef struct {
    AspiHeader header;
    void* request; /* the AspiExecute to abort */
} AspiAbort;

/* Low byte: number of host adapters; byte 1: SS_COMP, or SS_NO_ADAPTERS (0xE8) when none. */
uint32_t GetASPI32SupportInfo(void);
/* Answers the request's status. An execute that can be carried out is accepted with SS_PENDING
   and runs on a worker of this layer (one per unit, so that the requests of one unit run in
   order and units run side by side); when it ends, its fields and then its status are written
   and the post event (when asked for) is set. A caller that polls instead reads the status
   with an atomic load. A unit that does not finish a command in its time-out ends it as SS_ERR
   with adapterStatus HASTAT_COMMAND_TIMEOUT. Requests refused at once (SS_INVALID_HA,
   SS_INVALID_SRB, SS_NO_DEVICE) are posted before the call returns.
   An abort ends a pending request at once, as SS_ABORTED, posted; from then on the layer never
   touches the request or its buffer (the unit works on copies and its late answer is dropped).
   An abort of a request that has ended changes nothing. The workers are joined when the layer
   is unloaded; a unit still busy with an aborted command delays that until its time-out. */
uint32_t SendASPI32Command(void* request);

typedef uint32_t (*GetASPI32SupportInfoFn)(void);
typedef uint32_t (*SendASPI32CommandFn)(void*);

#ifdef __cplusplus
}
#endif

#endif
