/*
 * Creates the paper, option and colour adjustment pages and hands them over in a vector that owns
 * them.
 */
#include "ui/document_pages.h"

#include "ui/color_adjust_page.h"
#include "ui/option_page.h"
#include "ui/paper_page.h"

std::vector<std::unique_ptr<PDPropPage>> MakeDocumentPages() {
    std::vector<std::unique_ptr<PDPropPage>> pages;
    pages.push_back(std::make_unique<PDPaperDialog>());
    pages.push_back(std::make_unique<PDOptionDialog>());
    pages.push_back(std::make_unique<PDColorAdjustDialog>());
    return pages;
}
