// The symbols libSVR47NK.so exports: the three driver entry points and the
// table of the resources compiled into it.
#include "common/package_version.h"
#include "render/driver_entry.h"
#include "render/render_resources.h"

SVR47_PACKAGE_VERSION_RECORD();

#define SVR47_EXPORT extern "C" __attribute__((visibility("default")))

SVR47_EXPORT const ResourceTable* SVR47ResourceTable() {
    return RenderResourceTable();
}
