// How the tamrin command shows records to people: titled sections of aligned fields.
#ifndef TAMRIN_TOOL_OUTPUT_H
#define TAMRIN_TOOL_OUTPUT_H

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

class Section {
public:
    explicit Section(std::string title) : title_(std::move(title)) {}
    // A text field of a record: shown up to its first NUL, never past its size.
    void field(const std::string& name, const char* text, size_t size);
    void print() const;

private:
    std::string title_;
    std::vector<std::pair<std::string, std::string>> fields_;
};

// A source that could not be read, and what to do about it.
void unreadable(const std::string& source, const std::string& why);

#endif
