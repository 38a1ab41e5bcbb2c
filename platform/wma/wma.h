// The Windows Media Audio reader: libwmaudsdk.so, loaded as "WMAUDSDK.DLL", exports
// WMAudioCreateReader by name. A reader decodes one WMA (ASF) file on a thread of its own
// and hands 44100 Hz 16-bit stereo PCM to the host's callback object.
//
// Both objects are COM-style: the first word points to a table of functions whose first
// argument is the object itself. Results are HRESULT values (negative on failure).
#pragma once

#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum {
    WMA_S_OK = 0,
    WMA_E_NOTIMPL = (int32_t)0x80004001,
    WMA_E_NOINTERFACE = (int32_t)0x80004002,
    WMA_E_FAIL = (int32_t)0x80004005,
    WMA_E_UNEXPECTED = (int32_t)0x8000FFFF,
    WMA_E_FILE_NOT_FOUND = (int32_t)0x80070002,
    WMA_E_OUTOFMEMORY = (int32_t)0x8007000E,
    WMA_E_INVALIDARG = (int32_t)0x80070057,
};

// Status codes passed to the status callback.
enum { WMA_STATUS_END_OF_AUDIO = 3 };
// Attribute value types.
enum { WMA_TYPE_QWORD = 4 };

typedef struct WmaReader WmaReader;
typedef struct WmaCallback WmaCallback;

typedef struct WmaReaderTable {
    int32_t (*QueryInterface)(WmaReader* self, const void* interfaceId, void** object);
    uint32_t (*AddRef)(WmaReader* self);
    // Stops the reader and frees it; not from within a callback.
    uint32_t (*Release)(WmaReader* self);
    // "Duration": type WMA_TYPE_QWORD, 8 bytes, the playing time in milliseconds (little
    // endian). *length is the value buffer's size on entry and the value's size on return.
    int32_t (*GetAttributeByName)(WmaReader* self, const char16_t* name, int32_t* type,
                                  uint8_t* value, uint16_t* length);
    // Not provided by this reader: keep Start and Stop at the eighth and ninth places.
    int32_t (*Reserved5)(WmaReader* self);
    int32_t (*Reserved6)(WmaReader* self);
    int32_t (*Reserved7)(WmaReader* self);
    // Begins delivering samples from the reader's thread; once per reader.
    int32_t (*Start)(WmaReader* self);
    // After Stop returns no further callback is made. From the reader's own thread (inside a
    // callback) it only asks the thread to end after the callback returns; from any other
    // thread it also waits until the reader's thread has ended.
    int32_t (*Stop)(WmaReader* self);
} WmaReaderTable;

struct WmaReader {
    const WmaReaderTable* table;
};

typedef struct WmaCallbackTable {
    int32_t (*QueryInterface)(WmaCallback* self, const void* interfaceId, void** object);
    uint32_t (*AddRef)(WmaCallback* self);
    uint32_t (*Release)(WmaCallback* self);
    // Decoded audio; a negative result (E_UNEXPECTED) ends the delivery.
    int32_t (*OnSample)(WmaCallback* self, const uint8_t* data, uint32_t length,
                        uint64_t time100ns);
    // WMA_STATUS_END_OF_AUDIO after the last sample; other codes carry nothing the host needs.
    int32_t (*OnStatus)(WmaCallback* self, int32_t status, int32_t result, const void* value);
} WmaCallbackTable;

struct WmaCallback {
    const WmaCallbackTable* table;
};

// Opens the file (a UTF-16 Windows path) and makes a reader for it; 0 and *reader on success.
// A file that is not an ASF file with an audio stream is refused. `reserved` must be 0.
typedef int32_t (*WMAudioCreateReaderProc)(const char16_t* path, WmaCallback* callback,
                                           WmaReader** reader, uint32_t reserved);
int32_t WMAudioCreateReader(const char16_t* path, WmaCallback* callback, WmaReader** reader,
                            uint32_t reserved);

#ifdef __cplusplus
}
#endif
