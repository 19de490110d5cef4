/*
 * Fills templates in one pass, copying plain characters and taking arguments in order whether the
 * specifier asks for a number or a string, so numbers must already be text, which NumberText
 * makes.
 */
#include "ui/text_format.h"

#include "platform/text/utf16.h"

std::u16string FormatTemplate(const std::u16string& format,
                              std::initializer_list<std::u16string> arguments) {
    std::u16string out;
    auto next = arguments.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != u'%' || i + 1 >= format.size()) {
            out += format[i];
            continue;
        }
        std::size_t spec = i + 1;
        if (format[spec] == u'%') {
            out += u'%';
            i = spec;
            continue;
        }
        // Only an l is skipped. Any other letter sends just the percent sign out and the rest
        // follows as plain text, so "%5d" stays as it is.
        if (format[spec] == u'l' && spec + 1 < format.size()) ++spec;
        if (format[spec] == u'd' || format[spec] == u's') {
            if (next != arguments.end()) out += *next++;
            i = spec;
            continue;
        }
        out += format[i];
    }
    return out;
}

std::u16string NumberText(long value) {
    return Utf8ToUtf16(std::to_string(value));
}
