/*
 * Stores each distinct text once; set nodes never move, so pointers stay valid.
 */
#include "printer-app/lasting_text.h"

#include <mutex>
#include <set>

const char* LastingText(const std::string& text) {
    static std::mutex lock;
    static std::set<std::string> texts;
    std::lock_guard guard(lock);
    return texts.insert(text).first->c_str();
}
