#pragma once
// The box flags the programs pass; one OK button in every case.
enum : int {
    MB_OK = 0x0,
    MB_ICONSTOP = 0x10,
    MB_ICONEXCLAMATION = 0x30,
    MB_ICONINFORMATION = 0x40
};
