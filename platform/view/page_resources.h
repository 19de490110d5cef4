// The page's files (HTML, style, script), compiled into the library from
// platform/view/page so that nothing is read or downloaded at run time.
#pragma once

#include <span>
#include <string_view>

struct PageResource {
    const char* path;
    std::string_view content;
    const char* contentType;
};

std::span<const PageResource> PageResources();
