/*
 * Destroys device records where CColorConv3D is complete, and validates them by two signatures.
 */
#include "render/device.h"

#include "render/color_conversion.h"

PDDevice::~PDDevice() = default;

bool IsValidDevice(const PDDevice* device) {
    return device != nullptr && device->signature == kDeviceSignature &&
           device->signatureEnd == kDeviceSignature;
}
