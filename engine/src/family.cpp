/*
 * Holds one constant row of traits per device family and looks a row up by family number. Rows are
 * designated initializers over FamilyTraits' defaults. Helper builders cover groups that share
 * settings: early for one set of families, withPage5 to add the page 5 adjustment, and
 * vendorWriter for the vendor-write families. traitsOf searches the table linearly and falls back
 * to the standard row, so a caller always gets a reference into the table.
 */
#include "engine/src/family.h"

#include <algorithm>
#include <array>

namespace vexa::xv {
namespace {

// Both are matched under their masks. This one compares the qualifier, the code and the low four
// bits of the key. The 2300 one compares only the code byte, whatever the key and qualifier are.
constexpr SenseMatch kUnderrun1700{0x052100, 0x0FFFFF};
constexpr SenseMatch kUnderrun2300{0x00BA00, 0x00FF00};

// Every early row writes 150 blocks before the next writable address, neither calibrates nor
// rezeroes before track at once, and resets the test bit after every session; only 1010 checks
// readiness by READ DISC INFORMATION instead of TEST UNIT READY.
constexpr FamilyTraits early(int32_t family) {
    return FamilyTraits{
        .family = family,
        .nextWritable = AddressAdjust::kMinus150,
        .probesDataTrackAtOnce = true,
        .readinessByTestUnitReady = family != 1010,
        .rezeroBeforeTrackAtOnce = false,
        .trackAtOnceCalibration = Calibration::kNone,
        .testBitReset = TestBitReset::kAfterEverySession,
    };
}

constexpr FamilyTraits withPage5(FamilyTraits t) {
    t.adjustPage5ForLayout = true;
    return t;
}

// Only 2102 rezeroes before track at once and uses OPC before disc at once, calibrating after the
// address. Only 2100 waits for buffer space, never repeats not-ready writes and leaves enhanced
// discs unshortened. The others retry after 2 and 55 ms and shorten by 2.
constexpr FamilyTraits vendorWriter(int32_t family) {
    return FamilyTraits{
        .family = family,
        .nextWritable = AddressAdjust::kMinus150,
        .leadInForm = LeadInForm::kTrackForm,
        .rezeroBeforeTrackAtOnce = family == 2102,
        .discAtOnceCalibration = family == 2102 ? Calibration::kOpc : Calibration::kNone,
        .calibrationBeforeAddress = family != 2102,
        .indexZeroForZeroPregap = false,
        .vendorDataForms = true,
        .discAtOnceWrite = WriteMethod::kVendorWrite,
        .bufferWaitBeforeWrite = family == 2100,
        .notReadyRetryMsTrackAtOnce = family == 2100 ? 0u : 2u,
        .notReadyRetryMsDiscAtOnce = family == 2100 ? 0u : 55u,
        .emptyVendorWriteFirst = true,
        .vendorCdTextWrite = true,
        .adjustPage5ForLayout = true,
        .enhancedDiscShortening = family == 2100 ? 0 : 2,
    };
}

// Built on vendorWriter(2101), so it keeps the 2 and 55 ms retries and the shortening of 2. It
// never resets the test bit, uses its own closing sequence, and neither locks the medium nor
// ejects immediately.
constexpr FamilyTraits kFamily2101 = [] {
    FamilyTraits t = vendorWriter(2101);
    t.testBitReset = TestBitReset::kNever;
    t.ownClosingSequence = true;
    t.lockMedium = false;
    t.immediateEject = false;
    return t;
}();

// Designated initializers must follow FamilyTraits' member order, so a field added to a row has to
// be placed in that order; fields left unset keep their defaults.
constexpr FamilyTraits kFamilies[] = {
    {.family = family::kCapabilitiesReader},
    early(1000),
    withPage5(early(1010)),
    [] {
        FamilyTraits t = early(1050);
        t.incompleteLastTrackComplete = true;
        return t;
    }(),
    {.family = 1100,
     .nextWritable = AddressAdjust::kMinus150,
     .leadInForm = LeadInForm::kOne,
     .rezeroAfterTestWrite = true,
     .runOutRetryWithRead10 = true},
    {.family = 1200, .layout = LayoutMethod::kRefused},
    {.family = 1400, .adjustPage5ForLayout = true},
    {.family = 1401, .adjustPage5ForLayout = true, .nextWritablePlus150PastFirst = true},
    {.family = 1402, .adjustPage5ForLayout = true},
    {.family = 1500, .nextWritable = AddressAdjust::kMinus150, .readinessByTestUnitReady = true},
    {.family = 1700, .audioStartShift = 2, .underrun = kUnderrun1700},
    {.family = 1800, .layout = LayoutMethod::kRefused},
    {.family = 1900,
     .nextWritable = AddressAdjust::kZeroIsMinus150,
     .leadInForm = LeadInForm::kOne,
     .rezeroBeforeTrackAtOnce = false,
     .trackAtOnceCalibration = Calibration::kEmptyWrite,
     .discAtOnceCalibration = Calibration::kEmptyWrite,
     .closeSessionImmediate = false,
     .indexZeroForZeroPregap = false},
    {.family = family::kGenericAtapiReader, .dataFormsLeftZero = true},
    vendorWriter(2100),
    kFamily2101,
    vendorWriter(2102),
    {.family = 2200, .layout = LayoutMethod::kTableOfContents},
    {.family = 2300,
     .layout = LayoutMethod::kTableOfContents,
     .rezeroBeforeTrackAtOnce = false,
     .discAtOnceWrite = WriteMethod::kWrite10LinkControl,
     .trackAtOnceWrite = WriteMethod::kWrite10LinkControl,
     .vendorCommandSet = true,
     .blankTocSense = true,
     .speedOnTrackRead = false,
     .mode2Unshortened = true,
     .underrun = kUnderrun2300},
    {.family = family::kStandard},
    {.family = 2700, .extraTrackRecords = 1},
    {.family = 2701,
     .nextWritable = AddressAdjust::kMinus150,
     .leadInForm = LeadInForm::kOne,
     .indexZeroForZeroPregap = false,
     .enhancedDiscShortening = 152},
    {.family = family::kGenericScsiReader, .dataFormsLeftZero = true},
    {.family = 3200},
};

}  // namespace

// The fallback recursion ends because the standard row is in the table; if a family number
// appeared twice, only its first row would ever be returned.
const FamilyTraits& traitsOf(int32_t familyNumber) {
    auto it = std::find_if(std::begin(kFamilies), std::end(kFamilies),
                           [&](const FamilyTraits& t) { return t.family == familyNumber; });
    if (it != std::end(kFamilies)) return *it;
    return traitsOf(family::kStandard);
}

}  // namespace vexa::xv
