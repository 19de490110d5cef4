// The port of a printer application's printer: the driver's bytes go to the
// printer's device (USB, a file, ...) as the framework opened it for the job.
#pragma once

#include <pappl/pappl.h>

#include "platform/spool/spool.h"

class DevicePort : public PortSink {
  public:
    explicit DevicePort(pappl_device_t* device) : device_(device) {}
    ~DevicePort() override { papplDeviceFlush(device_); }
    long long Accept(const BYTE* bytes, std::size_t count) override {
        ssize_t written = papplDeviceWrite(device_, bytes, count);
        return written < 0 ? -1 : static_cast<long long>(written);
    }

  private:
    pappl_device_t* device_;
};
