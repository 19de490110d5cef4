// The record signature of the print settings record.
#include "common/devmode.h"

bool HasRecordSignature(const DEVMODEW& dm) {
    return dm.dmSpecVersion == kSpecVersion && dm.dmDriverVersion == kDriverVersion &&
           dm.dmSize == kPublicSize && dm.dmDriverExtra == kDriverExtra;
}
