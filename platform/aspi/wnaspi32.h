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
} AspiExecute;

typedef struct {
    AspiHeader header;
    void* request; /* the AspiExecute to abort */
} AspiAbort;

/* Low byte: number of host adapters; byte 1: SS_COMP, or SS_NO_ADAPTERS (0xE8) when none. */
uint32_t GetASPI32SupportInfo(void);
/* Answers the request's status; SS_PENDING when an execute will end on its post event.
   This layer carries out an execute on the caller's thread before answering, so its status
   is final when the call returns and the post event (when asked for) is already set, for
   every outcome: a caller that waits on it never waits for a request that has ended. A unit
   that does not finish a command in time ends it at once as SS_ERR with adapterStatus
   HASTAT_COMMAND_TIMEOUT. An abort of a request still running on another thread returns once
   that request has ended, as SS_ABORTED, and no longer touches its memory. */
uint32_t SendASPI32Command(void* request);

typedef uint32_t (*GetASPI32SupportInfoFn)(void);
typedef uint32_t (*SendASPI32CommandFn)(void*);

#ifdef __cplusplus
}
#endif

#endif
