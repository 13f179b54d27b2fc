/*
 * Collects the sections of an answer and prints them as aligned text or as one JSON document. Both
 * forms walk the same RecordType field tables over the raw bytes of a section's record, so a
 * field's kind, offset and size decide how it is read and shown. Nested records and arrays are
 * handled by recursion, with offsets counted from the start of the record that holds them.
 * Problems go to standard error in either form, and the exit status comes from the sections'
 * statuses.
 */
#include "Output.h"

#include "Json.h"
#include "Units.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

// The record starts as type_.size zero bytes. The type is kept by pointer, so it must outlive the
// section.
Section::Section(std::string key_, std::string title_, std::string exportName_,
                 std::string call_, const RecordType& type_)
    : key(std::move(key_)), title(std::move(title_)), call(std::move(call_)),
      exportName(std::move(exportName_)), type(&type_), record(type_.size, 0)
{
}

namespace {

// "Fans" counts fans: the noun of a count's label.
std::string lowered(const char* label)
{
    std::string noun = label;
    // A capital followed by another capital marks an abbreviation and stays: "Fans" becomes
    // "fans", but "CPUs" is left alone.
    if (!noun.empty() && noun[0] >= 'A' && noun[0] <= 'Z' && !(noun.size() > 1 && noun[1] >= 'A' && noun[1] <= 'Z'))
        noun[0] = char(noun[0] - 'A' + 'a');
    return noun;
}

// Notes each top-level array whose counter exceeds its capacity. field.count holds the key of the
// counter field, found among the same type's fields. With room for 8 and a counter labelled "Fans"
// at 10, the note reads "8 of 10 fans: the record holds 8"; a counter of exactly 8 adds none.
void noteFull(Section& section)
{
    if (section.status != Section::Answered)
        return;
    const unsigned char* record = section.record.data();
    for (const Field& field : section.type->fields) {
        if (!field.count || (field.kind != Kind::Array && field.kind != Kind::IntList))
            continue;
        for (const Field& counter : section.type->fields)
            if (std::strcmp(counter.key, field.count) == 0 &&
                integer(record, counter) > (long long)field.capacity)
                section.notes.push_back(fullNote(field.capacity, integer(record, counter),
                                                 counter.label));
    }
}

} // namespace

std::string fullNote(size_t held, long long total, const char* label)
{
    return std::to_string(held) + " of " + std::to_string(total) + " " + lowered(label) +
           ": the record holds " + std::to_string(held);
}

Section& Document::add(Section section)
{
    // The notes are worked out here, so status and record must be filled in before the section is
    // added. A change made later through the returned reference adds no note.
    noteFull(section);
    sections_.push_back(std::move(section));
    return sections_.back();
}

int Document::status(bool unavailableCounts) const
{
    bool unreadable = false, unavailable = false;
    for (const Section& section : sections_) {
        unreadable = unreadable || section.status == Section::Unreadable;
        unavailable = unavailable || section.status == Section::Unavailable;
    }
    // A missing export outranks an unreadable source when the caller counts it. With one section
    // of each kind the result is ExitUnavailable for true and ExitUnreadable for false.
    if (unavailable && unavailableCounts)
        return ExitUnavailable;
    return unreadable ? ExitUnreadable : ExitAnswered;
}

void Document::print() const
{
    if (json_) {
        // The document holds the problems; people at a terminal still read them.
        std::set<std::string> told;
        for (const Section& section : sections_)
            for (const Problem& problem : section.problems)
                if (told.insert(problem.source + "\n" + problem.reason).second)
                    printProblem(problem);
        printJson();
    } else {
        printForPeople();
    }
}

std::string printable(const std::string& text)
{
    std::string shown;
    for (const char c : utf8(text)) {
        const unsigned char byte = static_cast<unsigned char>(c);
        // Control characters from firmware text could break the columns or steer the terminal, so
        // a newline is shown as the four characters \x0a. The backslash itself isn't escaped, so
        // the result is for reading, not for parsing back.
        if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            shown += escaped;
        } else {
            shown += c;
        }
    }
    return shown;
}

namespace {

// Display width of UTF-8 text: one column per character.
size_t width(const std::string& text)
{
    // Continuation bytes (10xxxxxx) are skipped, so the two bytes of "é" count as one column.
    // Padding by byte length would shift the cells after it.
    return size_t(std::count_if(text.begin(), text.end(),
                                [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool scalar(const Field& field)
{
    return field.kind != Kind::Record && field.kind != Kind::Array && field.kind != Kind::IntList;
}

std::string withUnit(std::string value, const char* unit)
{
    // An empty value stays empty instead of becoming a bare unit, which lets printElements
    // recognise a column with nothing in it.
    if (*unit && !value.empty())
        value += std::string(" ") + unit;
    return value;
}

// Declared ahead because value and compact call each other for nested records.
std::string compact(const unsigned char* record, const RecordType& type);

std::string value(const unsigned char* record, const Field& field)
{
    char number[64];
    switch (field.kind) {
    case Kind::Text:
        return withUnit(printable(text(record, field)), field.unit);
    case Kind::Reading:
        return printable(readingInWords(text(record, field)));
    case Kind::Threshold:
        if (empty(record, field))
            return "na";
        std::snprintf(number, sizeof number, "%g", real(record, field));
        return number;
    case Kind::Hex:
        // The mask keeps the low 32 bits: a negative value such as -1 prints as 0xffffffff, not as
        // sixteen digits.
        std::snprintf(number, sizeof number, "0x%08llx", integer(record, field) & 0xFFFFFFFFLL);
        return number;
    case Kind::Mask:
        std::snprintf(number, sizeof number, "0x%02llx", integer(record, field));
        return number;
    case Kind::Flag:
        return integer(record, field) ? "yes" : "no";
    case Kind::Code: {
        const long long code = integer(record, field);
        // The cast turns a negative code into a huge index, so it fails the bound check: -1 gives
        // "-1 (unknown)" instead of reading before the table.
        const char* name = size_t(code) < field.nameCount ? field.names[code] : "unknown";
        return std::to_string(code) + " (" + name + ")";
    }
    case Kind::Double:
        std::snprintf(number, sizeof number, "%g", real(record, field));
        return withUnit(number, field.unit);
    case Kind::Record:
        return compact(record + field.offset, *field.element);
    // The remaining kinds are plain integers. Arrays and lists don't come here, since the callers
    // filter them out or pass their items one at a time.
    default:
        return withUnit(std::to_string(integer(record, field)), field.unit);
    }
}

// A nested record in one table cell: its non-zero measures, "LC 5 UC 90".
std::string compact(const unsigned char* record, const RecordType& type)
{
    std::string cell;
    for (const Field& field : type.fields) {
        // A record without any such measure gives an empty cell, and a column of nothing but empty
        // cells is dropped from its table.
        if ((field.kind != Kind::Double && field.kind != Kind::Threshold) || empty(record, field))
            continue;
        cell += (cell.empty() ? "" : " ") + std::string(field.label) + " " + value(record, field);
    }
    return cell;
}

void printRecord(const RecordType& type, const unsigned char* record, const std::string& indent);

void printElements(const RecordType& owner, const unsigned char* record, const Field& field,
                   const std::string& indent)
{
    // The owner's type is passed along because an array's counter is a sibling field, not part of
    // the array.
    const size_t count = elements(record, owner, field);
    if (field.kind == Kind::IntList) {
        std::vector<std::vector<std::string>> rows{{"#", field.label}};
        for (size_t i = 0; i < count; ++i) {
            // Each list item is read through a copy of the field, changed into a single integer at
            // its own offset: offset 16, size 4 and item 3 give byte 28.
            Field item = field;
            item.kind = Kind::Int;
            item.offset = field.offset + i * field.size;
            rows.push_back({std::to_string(i), value(record, item)});
        }
        // The heading row is already in the table, so an empty list must be skipped here or its
        // heading would stand alone.
        if (count)
            printTable(rows, indent);
        return;
    }
    const RecordType& element = *field.element;
    const auto at = [&](size_t i) { return record + field.offset + i * field.size; };
    // Elements marked as blocks are printed as records of their own, numbered from 1; the others
    // become rows of one table.
    if (element.blocks) {
        for (size_t i = 0; i < count; ++i) {
            std::printf("%s%s %zu\n", indent.c_str(), field.label, i + 1);
            printRecord(element, at(i), indent + "  ");
        }
        return;
    }
    std::vector<const Field*> columns;
    for (const Field& column : element.fields) {
        if (column.kind == Kind::Array || column.kind == Kind::IntList)
            continue;
        bool used = false;
        // A column is kept as soon as one element has something to show in it. Zeros in an
        // ordinary column count, because "0" is text; an empty value in a column marked unwritten
        // does not.
        for (size_t i = 0; i < count && !used; ++i)
            used = !value(at(i), column).empty() && !(column.unwritten && empty(at(i), column));
        if (used)
            columns.push_back(&column);
    }
    if (!count || columns.empty())
        return;
    // Elements of a fixed array (a processor's three caches) are told apart by number.
    const bool numbered = !field.count;
    std::vector<std::vector<std::string>> rows(1);
    if (numbered)
        rows[0].push_back(field.label);
    for (const Field* column : columns)
        rows[0].push_back(column->label);
    for (size_t i = 0; i < count; ++i) {
        std::vector<std::string> row;
        bool filled = false;
        for (const Field* column : columns) {
            row.push_back(value(at(i), *column));
            filled = filled || !row.back().empty();
        }
        // An empty slot of a fixed array is left out, but the rest keep their numbers: with the
        // second of three empty, rows 1 and 3 appear. In a counted array the row stays, because
        // the counter includes it.
        if (numbered && !filled)
            continue;
        if (numbered)
            row.insert(row.begin(), std::to_string(i + 1));
        rows.push_back(row);
    }
    printTable(rows, indent);
}

// Goes over the fields twice: first the scalars as one aligned table, then the nested records and
// arrays below it, indented two spaces further. A nested field therefore appears after the scalars
// even when the type lists it before them.
void printRecord(const RecordType& type, const unsigned char* record, const std::string& indent)
{
    std::vector<std::vector<std::string>> lines;
    for (const Field& field : type.fields) {
        if (!scalar(field) || (field.unwritten && empty(record, field)))
            continue;
        lines.push_back({field.label, value(record, field)});
    }
    printTable(lines, indent);
    for (const Field& field : type.fields) {
        if (field.kind == Kind::Record) {
            std::printf("%s%s\n", indent.c_str(), field.label);
            printRecord(*field.element, record + field.offset, indent + "  ");
        } else if (!scalar(field)) {
            printElements(type, record, field, indent);
        }
    }
}

// The fields as the record lays them out, which is the order types.h declares them in;
// people read them in the order of the descriptions.
std::vector<const Field*> inRecordOrder(const RecordType& type)
{
    std::vector<const Field*> fields;
    for (const Field& field : type.fields)
        fields.push_back(&field);
    // The stable sort keeps fields that share an offset in the order of their descriptions, so the
    // output doesn't vary. The pointers refer into type.fields and are valid as long as the type
    // is.
    std::stable_sort(fields.begin(), fields.end(),
                     [](const Field* a, const Field* b) { return a->offset < b->offset; });
    return fields;
}

// Unlike the text form, this leaves no field out, not even an empty one marked unwritten. Values
// are raw: texts and readings without units or rewording, and codes, flags, masks and hex fields
// as plain integers through the default case. A threshold or double that isn't finite becomes null
// in Json::number.
void writeRecord(Json& json, const RecordType& type, const unsigned char* record)
{
    json.beginObject();
    for (const Field* member : inRecordOrder(type)) {
        const Field& field = *member;
        json.key(field.key);
        switch (field.kind) {
        case Kind::Text:
        case Kind::Reading:
            json.string(text(record, field));
            break;
        case Kind::Double:
        case Kind::Threshold:
            json.number(real(record, field));
            break;
        case Kind::Record:
            writeRecord(json, *field.element, record + field.offset);
            break;
        case Kind::Array: {
            json.beginArray();
            const size_t count = elements(record, type, field);
            for (size_t i = 0; i < count; ++i)
                writeRecord(json, *field.element, record + field.offset + i * field.size);
            json.endArray();
            break;
        }
        case Kind::IntList: {
            json.beginArray();
            const size_t count = elements(record, type, field);
            for (size_t i = 0; i < count; ++i) {
                Field item = field;
                item.kind = Kind::Int;
                item.offset = field.offset + i * field.size;
                json.number(integer(record, item));
            }
            json.endArray();
            break;
        }
        default:
            json.number(integer(record, field));
        }
    }
    json.endObject();
}

const char* statusName(Section::Status status)
{
    switch (status) {
    case Section::Answered:
        return "answered";
    case Section::Unreadable:
        return "unreadable";
    default:
        return "unavailable";
    }
}

} // namespace

void printTable(const std::vector<std::vector<std::string>>& rows, const std::string& indent)
{
    std::vector<size_t> widths;
    for (const auto& row : rows) {
        // Rows may differ in length; the list of widths grows to the longest one.
        widths.resize(std::max(widths.size(), row.size()), 0);
        for (size_t i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], width(row[i]));
    }
    for (const auto& row : rows) {
        std::string line = indent;
        for (size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            // The last cell gets no padding. In a column 4 wide, "CPU" is followed by 4 - 3 + 2 =
            // 3 spaces and "Fans" by 2, so the next column lines up.
            if (i + 1 < row.size())
                line += std::string(widths[i] - width(row[i]) + 2, ' ');
        }
        // Empty cells at the end of a row would otherwise leave the padding of the cells before
        // them.
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        std::printf("%s\n", line.c_str());
    }
}

void printProblem(const Problem& problem)
{
    std::fflush(stdout); // in the order it happened, on a terminal

    std::string line = "tamrin: " + problem.source;
    if (!problem.reason.empty())
        line += ": " + problem.reason;
    if (!problem.advice.empty())
        line += " \u2014 " + problem.advice;
    // The whole line is made printable because the reason can come from text the library printed.
    // A full line reads "tamrin: /dev/mem: Permission denied — run as root".
    std::fprintf(stderr, "%s\n", printable(line).c_str());
}

void Document::printForPeople() const
{
    std::set<std::string> told;
    std::vector<std::pair<std::string, std::string>> missing; // export, its sections
    for (const Section& section : sections_) {
        for (const Problem& problem : section.problems) {
            if (told.insert(problem.source + "\n" + problem.reason).second)
                printProblem(problem);
        }
        if (section.status == Section::Unavailable) {
            // Sections lacking the same export are gathered into one row with their keys joined by
            // commas. A vector keeps the rows in the order the sections came, which a map would
            // not.
            auto known = std::find_if(missing.begin(), missing.end(),
                                      [&](const auto& m) { return m.first == section.exportName; });
            if (known == missing.end())
                missing.push_back({section.exportName, section.key});
            else
                known->second += ", " + section.key;
            continue;
        }
        // A section's own `show` replaces the title and the record, and is also called when the
        // section is unreadable, so it has to handle that status itself. Source and notes still
        // follow it.
        if (section.show) {
            section.show(section);
        } else {
            std::printf("%s\n", section.title.c_str());
            if (section.status == Section::Unreadable)
                std::printf("  not readable%s\n",
                            section.problems.empty() ? ""
                                                     : (": " + section.problems[0].source).c_str());
            else
                printRecord(*section.type, section.record.data(), "  ");
        }
        if (!section.source.empty())
            std::printf("  Source  %s\n", section.source.c_str());
        for (const std::string& note : section.notes)
            std::printf("  %s\n", note.c_str());
    }
    if (!missing.empty()) {
        std::printf("Not in this library (%s):\n", library_.c_str());
        std::vector<std::vector<std::string>> rows;
        for (const auto& [name, keys] : missing)
            rows.push_back({name, keys});
        printTable(rows, "  ");
    }
}

// Nothing is merged here: each section lists its own problems in full, even those the terminal is
// told once.
void writeProblems(Json& json, const std::vector<Problem>& problems)
{
    json.beginArray();
    for (const Problem& problem : problems) {
        json.beginObject();
        json.key("source");
        json.string(problem.source);
        json.key("reason");
        json.string(problem.reason);
        json.key("advice");
        json.string(problem.advice);
        json.key("fails");
        json.boolean(problem.fails);
        json.endObject();
    }
    json.endArray();
}

void Document::printJson() const
{
    Json json(stdout);
    json.beginObject();
    json.key("tamrin");
    // The LL suffix picks the long long overload; a plain int would be ambiguous between that and
    // double.
    json.number(1LL);
    json.key("command");
    json.string(command_);
    json.key("library");
    json.string(library_);
    json.key("machine");
    if (machine_.empty())
        json.null();
    else
        json.string(machine_);
    json.key("complete");
    // A missing export makes the document incomplete even for a caller whose exit status ignores
    // it.
    json.boolean(status(true) == ExitAnswered);
    json.key("sections");
    json.beginObject();
    for (const Section& section : sections_) {
        json.key(section.key);
        json.beginObject();
        json.key("status");
        json.string(statusName(section.status));
        json.key("call");
        json.string(section.call);
        if (!section.source.empty()) {
            json.key("source");
            json.string(section.source);
        }
        // Without the export no call was made, so the export's name stands in place of a result.
        if (section.status == Section::Unavailable) {
            json.key("missing");
            json.string(section.exportName);
        } else {
            json.key("result");
            json.number((long long)section.result);
            json.key("record");
            json.string(section.type->name);
            // The record begins as zeros, so writing it for an unreadable section would pass zeros
            // off as measurements.
            if (section.status == Section::Answered) {
                json.key("data");
                writeRecord(json, *section.type, section.record.data());
            }
        }
        json.key("notes");
        json.beginArray();
        for (const std::string& note : section.notes)
            json.string(note);
        json.endArray();
        json.key("problems");
        writeProblems(json, section.problems);
        json.endObject();
    }
    json.endObject();
    json.endObject();
}
