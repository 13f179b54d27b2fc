// The one output layer of the tamrin command. Commands gather what the library answered
// into a Document, section by section; the document is then shown for people (titled
// blocks and aligned tables, texts as the records hold them, units added) or as one
// JSON document whose layout is described in tamrin(1).
#ifndef TAMRIN_TOOL_OUTPUT_H
#define TAMRIN_TOOL_OUTPUT_H

#include "Library.h"
#include "Records.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

struct Section {
    enum Status {
        Answered,
        Unreadable,  // the export ran and its source did not answer
        Unavailable, // this library has no such export
    };

    std::string key;         // "board"; the JSON member
    std::string title;       // "Board and BIOS"
    std::string call;        // what was asked: "GetInfo(INFO_BASEBOARD)"
    std::string exportName;  // "GetInfo"
    std::string source;      // where the library read it: "sysfs", "ports"...; or empty
    const RecordType* type = nullptr;
    std::vector<unsigned char> record; // zero-filled, then what the export wrote
    Status status = Answered;
    int result = 0;
    std::vector<Problem> problems;
    // What the record could not hold: "8 of 15 processors: the record holds 8".
    std::vector<std::string> notes;
    // How people see it when the record's own layout does not say it well; it is
    // given every status.
    std::function<void(const Section&)> show;

    Section(std::string key, std::string title, std::string exportName, std::string call,
            const RecordType& type);
    unsigned char* data() { return record.data(); }
};

class Document {
public:
    Document(std::string command, bool json) : command_(std::move(command)), json_(json) {}
    // What the JSON document names as the library and machine directory it read.
    void context(std::string library, std::string machine)
    {
        library_ = std::move(library);
        machine_ = std::move(machine);
    }

    // Adds a section, with a note for each of its arrays whose count is larger than
    // the array.
    Section& add(Section section);
    // Shows the document; the problems go to standard error for people and into the
    // document for JSON.
    void print() const;
    // 0 when every section answered, 1 when a source did not, 3 when an export asked
    // for by name is not in this library (report asks for everything and shows what is
    // there, so it leaves Unavailable out).
    int status(bool unavailableCounts) const;

private:
    void printForPeople() const;
    void printJson() const;

    std::string command_;
    bool json_;
    std::string library_;
    std::string machine_;
    std::vector<Section> sections_;
};

// Exit statuses.
enum : int {
    ExitAnswered = 0,
    ExitUnreadable = 1,
    ExitUsage = 2,
    ExitUnavailable = 3,
};

// A text made safe for a terminal: UTF-8 kept, control characters shown as \xNN (the
// texts come from firmware and devices).
std::string printable(const std::string& text);

// A section's record as the library's type (the section holds its bytes unaligned).
template <class Record>
Record recordOf(const Section& section)
{
    Record record;
    std::memcpy(&record, section.record.data(), sizeof record);
    return record;
}

// The note of a record that is full: "8 of 15 processors: the record holds 8".
std::string fullNote(size_t held, long long total, const char* label);

// Column-aligned rows for people.
void printTable(const std::vector<std::vector<std::string>>& rows, const std::string& indent);

class Json;
// Problems as a JSON array of {"source", "reason", "advice", "fails"}.
void writeProblems(Json& json, const std::vector<Problem>& problems);

// A problem as people read it: "tamrin: /dev/mem: Permission denied — run as root".
void printProblem(const Problem& problem);

#endif
