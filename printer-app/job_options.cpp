/*
 * Copies the framework's print options into plain job choices, folding its finer enumerations into
 * the few cases the conversion to host options tells apart. The result holds its own strings, so
 * the options may be freed afterwards.
 */
#include "printer-app/job_options.h"

#include <algorithm>

namespace {

// Reversed orientations count as their plain ones; whatever else arrives leaves the orientation
// open.
IppOrientation OrientationOf(ipp_orient_t orientation) {
    switch (orientation) {
        case IPP_ORIENT_PORTRAIT:
        case IPP_ORIENT_REVERSE_PORTRAIT:
            return IppOrientation::Portrait;
        case IPP_ORIENT_LANDSCAPE:
        case IPP_ORIENT_REVERSE_LANDSCAPE:
            return IppOrientation::Landscape;
        default:
            return IppOrientation::None;
    }
}

IppQuality QualityOf(ipp_quality_t quality) {
    switch (quality) {
        case IPP_QUALITY_DRAFT:
            return IppQuality::Draft;
        case IPP_QUALITY_HIGH:
            return IppQuality::High;
        default:
            return IppQuality::Normal;
    }
}

// The value is tested as bits, and Fit wins over Fill if both are set.
IppScaling ScalingOf(pappl_scaling_t scaling) {
    if (scaling & (PAPPL_SCALING_FIT | PAPPL_SCALING_AUTO_FIT)) return IppScaling::Fit;
    if (scaling & PAPPL_SCALING_FILL) return IppScaling::Fill;
    return IppScaling::Auto;
}

}  // namespace

JobChoices ChoicesOfJobOptions(const pappl_pr_options_t& options, NamedJobOptions named) {
    JobChoices choices;
    const pappl_media_col_t& media = options.media;
    choices.mediaName = media.size_name;
    // One margin above zero is enough to ask for the white-border paper.
    choices.hasMargins = media.left_margin > 0 || media.right_margin > 0 || media.top_margin > 0 ||
                         media.bottom_margin > 0;
    choices.orientation =
        named.orientation ? OrientationOf(options.orientation_requested) : IppOrientation::None;
    // A named count below 1 becomes 1; an unnamed one leaves the optional empty.
    if (named.copies) choices.copies = std::max(options.copies, 1);
    choices.quality = QualityOf(options.print_quality);
    choices.scaling = ScalingOf(options.print_scaling);
    for (int i = 0; i < options.num_vendor; ++i) {
        const cups_option_t& vendor = options.vendor[i];
        // If a name comes twice, the later value replaces the earlier.
        if (vendor.name && vendor.value) choices.vendor[vendor.name] = vendor.value;
    }
    return choices;
}
