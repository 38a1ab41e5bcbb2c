// Command families: what each family of recorders (and the reader families) does differently
// from the standard command set. One row of traits per family; protocol code asks the unit's
// family row instead of testing family numbers.
#pragma once

#include <cstdint>

namespace vexa::xv {

namespace family {
enum : int32_t {
    kCapabilitiesReader = 0,
    kGenericAtapiReader = 2000,
    kGenericScsiReader = 3100,
    kStandard = 2400,
};
}

// How the next writable address read from the invisible track becomes the start of writing.
enum class AddressAdjust : uint8_t {
    kNone,
    kMinus150,        // always 150 blocks earlier
    kZeroIsMinus150,  // an address of 0 means -150
};

// How disc layouts are read.
enum class LayoutMethod : uint8_t { kDiscInformation, kTableOfContents, kRefused };

// Data form of the cue sheet's lead-in entry.
enum class LeadInForm : uint8_t { kZero, kOne, kTrackForm };

// What replaces power calibration before writing.
enum class Calibration : uint8_t {
    kOpc,         // SEND OPC INFORMATION
    kEmptyWrite,  // a WRITE(10) of no blocks
    kNone,
};

// How a node of blocks reaches the recorder.
enum class WriteMethod : uint8_t {
    kWrite10,
    kVendorWrite,         // 0xE1 with the byte count and no address
    kWrite10LinkControl,  // control byte 0x80 except on the last node of the track or session
};

// When the test-write bit of page 5 is reset after a session.
enum class TestBitReset : uint8_t {
    kAfterEverySession,  // after the last track of every session
    kAfterTestSession,   // only after a test session
    kNever,
};

// A sense key/code/qualifier triple packed as key << 16 | code << 8 | qualifier, matched under
// a mask.
struct SenseMatch {
    uint32_t value = 0;
    uint32_t mask = 0;  // 0: matches nothing
    bool matches(uint32_t key) const { return mask != 0 && (key & mask) == value; }
};

struct FamilyTraits {
    int32_t family;
    LayoutMethod layout = LayoutMethod::kDiscInformation;
    AddressAdjust nextWritable = AddressAdjust::kNone;
    // A mastered data track's next writable address is asked in track at once (mode 1
    // blocks) rather than session at once (raw blocks).
    bool probesDataTrackAtOnce = false;
    LeadInForm leadInForm = LeadInForm::kZero;
    bool readinessByTestUnitReady = false;  // else READ DISC INFORMATION
    bool rezeroBeforeTrackAtOnce = true;
    Calibration trackAtOnceCalibration = Calibration::kOpc;
    Calibration discAtOnceCalibration = Calibration::kOpc;  // SEND OPC on SCSI units only
    bool calibrationBeforeAddress = false;  // SCSI units calibrate before the cue sheet
    bool rezeroAfterTestWrite = false;
    TestBitReset testBitReset = TestBitReset::kAfterTestSession;
    bool closeSessionImmediate = true;
    bool ownClosingSequence = false;
    bool indexZeroForZeroPregap = true;
    bool dataFormsLeftZero = false;
    bool vendorDataForms = false;  // data 0x14/0x24, index-0 audio 0x01
    WriteMethod discAtOnceWrite = WriteMethod::kWrite10;
    WriteMethod trackAtOnceWrite = WriteMethod::kWrite10;
    bool bufferWaitBeforeWrite = false;       // 32 free blocks of buffer before each write
    uint32_t notReadyRetryMsTrackAtOnce = 0;  // writes repeated while not ready; 0: never
    uint32_t notReadyRetryMsDiscAtOnce = 0;
    bool emptyVendorWriteFirst = false;  // instead of pregaps in disc at once
    bool vendorCdTextWrite = false;
    bool adjustPage5ForLayout = false;
    bool nextWritablePlus150PastFirst = false;
    bool incompleteLastTrackComplete = false;
    int32_t extraTrackRecords = 0;
    int32_t audioStartShift = 0;  // discs not written in track at once
    bool runOutRetryWithRead10 = false;
    bool vendorCommandSet = false;
    bool blankTocSense = false;  // READ TOC of a blank disc fails with 8/0x8F/0
    bool speedOnTrackRead = true;
    bool mode2Unshortened = false;
    bool lockMedium = true;
    bool immediateEject = true;
    SenseMatch underrun{};
    int32_t enhancedDiscShortening = 0;  // 0: enhanced discs are written as any other
};

// The row for a family; unknown families get the standard row.
const FamilyTraits& traitsOf(int32_t family);

}  // namespace vexa::xv
