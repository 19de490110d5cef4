/*
 * Translates what a CUPS queue sends into the choices the printer works with: media and margins,
 * print quality, the coat, and whether copies are already in the document. The functions keep no
 * state; the job's attributes are reached through the lookup the caller passes in, where null
 * means the job lacks the attribute.
 */
#include "printer-app/queue_options.h"

#include <strings.h>

#include <string>

namespace {

constexpr std::string_view kBorderless = ".Borderless";
constexpr char kCoat[] = "coat";

const char* TextOf(ipp_attribute_t* ipp) {
    // Null for a missing attribute or one with several values, so callers need one check only.
    return ipp && ippGetCount(ipp) == 1 ? ippGetString(ipp, 0, nullptr) : nullptr;
}

}  // namespace

MediaChoice MediaOfPageSize(std::string_view pageSize) {
    // "6x6.Borderless" gives "6x6" without margins. The suffix alone has no size before it and is
    // kept whole.
    const bool borderless = pageSize.size() > kBorderless.size() && pageSize.ends_with(kBorderless);
    if (borderless) pageSize.remove_suffix(kBorderless.size());
    return MediaChoice{std::string(pageSize), !borderless};
}

std::optional<ipp_quality_t> QualityOfQueueChoice(std::string_view choice) {
    if (choice == "Draft") return IPP_QUALITY_DRAFT;
    if (choice == "Normal") return IPP_QUALITY_NORMAL;
    if (choice == "High") return IPP_QUALITY_HIGH;
    return std::nullopt;
}

bool AsksForCoat(const JobAttributeLookup& lookup) {
    if (ipp_attribute_t* finishings = lookup("finishings");
        finishings && ippGetValueTag(finishings) == IPP_TAG_ENUM) {
        for (int i = 0; i < ippGetCount(finishings); ++i) {
            if (ippGetInteger(finishings, i) == IPP_FINISHINGS_COAT) return true;
        }
    }
    if (ipp_attribute_t* cols = lookup("finishings-col");
        cols && ippGetValueTag(cols) == IPP_TAG_BEGIN_COLLECTION) {
        for (int i = 0; i < ippGetCount(cols); ++i) {
            const char* name = TextOf(
                ippFindAttribute(ippGetCollection(cols, i), "finishing-template", IPP_TAG_ZERO));
            if (name && std::string_view(name) == kCoat) return true;
        }
    }
    // The queue's PPD names its choice as CUPS wrote it ("Coat").
    const char* choice = TextOf(lookup("cupsFinishingTemplate"));
    // Case is ignored here, unlike the exact match in finishings-col above.
    return choice && strcasecmp(choice, kCoat) == 0;
}

bool DocumentHoldsCopies(const JobAttributeLookup& lookup, std::string_view format) {
    const bool raster = format == "image/pwg-raster" || format == "image/urf";
    return raster && (lookup("cupsPrintQuality") || lookup("ColorModel") || lookup("PageSize"));
}
