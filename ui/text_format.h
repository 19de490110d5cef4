// Filling the pages' text templates ("%dx%d dots", " %d pages"): each %d,
// %ld or %s takes the next argument's text, "%%" is a percent sign; missing
// arguments leave nothing.
#pragma once

#include <initializer_list>
#include <string>

std::u16string FormatTemplate(const std::u16string& format,
                              std::initializer_list<std::u16string> arguments);
std::u16string NumberText(long value);
