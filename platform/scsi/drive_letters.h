// The system's record of which drive letter each CD unit has, kept as the system's disk
// manager keeps it, so that programs reading the record find the letters the units really
// have.
//
// On every platform: HKEY_LOCAL_MACHINE\SYSTEM\DISK holds, for the n-th CD unit of the host bus
// in bus order (n from 0), the binary value "\DEVICE\CDROM<n>" whose first bytes are the
// unit's letter and ":"; units without a letter have no value.
// On Windows 95/98 also the device nodes: under HKEY_DYN_DATA\Config Manager\Enum one key per
// CD unit whose "HardWareKey" is "SCSI\<identity>\<instance>", and under HKEY_LOCAL_MACHINE
// "Enum\" followed by that value the unit's "CurrentDriveLetterAssignment" (its letter, absent
// without one), with the drive settings "AutoInsertNotification", "Disconnect" and
// "SyncDataXfer" (one binary byte each) created when missing and otherwise kept. On Windows NT
// the device nodes of CD units are taken away, as that platform has none.
#pragma once

#include <cstdint>

namespace vexa::scsi {

// Scans the host bus again and rewrites the record; a Win32 result code.
uint32_t recordDriveLetters();

}  // namespace vexa::scsi
