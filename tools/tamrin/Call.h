// How a subcommand asks the library: one export (or one member of the class IPMIsupport)
// called into a Section, with the library's chatter kept aside and a reason found for
// every answer that did not come; and how the finished document is shown.
#ifndef TAMRIN_TOOL_CALL_H
#define TAMRIN_TOOL_CALL_H

#include "Arguments.h"
#include "Commands.h"

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace bmc {
class Facade;
}

// The record of an export that only answers with its result.
struct Outcome {
    int result;
};
extern const RecordType OutcomeType;

// Runs one export with the library's chatter kept aside; its problems join the section.
template <class Call>
int call(Section& section, Call&& run)
{
    LibraryCall guard;
    const int result = run();
    for (Problem& problem : guard.finish())
        section.problems.push_back(problem);
    section.result = result;
    return result;
}

// Settles a section from its export's result: -1 unreadable (with `fallback` when the
// library said nothing of why), 1 refused because another call is running.
void settle(Section& section, const Problem& fallback);

// The export `name`, or null with the section marked Unavailable.
template <class Function>
Function need(Context& context, Section& section, const char* name)
{
    const Function function = context.library.function<Function>(name);
    if (!function)
        section.status = Section::Unavailable;
    return function;
}

// Whether the library finds a BMC.
bool ipmiPresent(Context& context);
// Why the BMC did not answer.
Problem bmcProblem(const Context& context);
// Why a change failed: the BMC refused it, or no BMC answered.
Problem changeProblem(Context& context);

// A section for an export that changes something and answers with its result only.
template <class Function, class Run>
Section actionSection(Context& context, const char* key, const char* title, const char* name,
                      const std::string& callText, Run&& run)
{
    Section section(key, title, name, callText, OutcomeType);
    const auto function = need<Function>(context, section, name);
    if (!function)
        return section;
    Outcome outcome{call(section, [&] { return run(function); })};
    std::memcpy(section.data(), &outcome, sizeof outcome);
    settle(section, changeProblem(context));
    return section;
}

// A section answered through the class IPMIsupport: `run` gets the opened facade and
// fills the record; a library without the class leaves the section Unavailable.
Section facadeSection(Context& context, const char* key, const char* title, const char* member,
                      const std::string& callText, const RecordType& type,
                      const std::function<int(bmc::Facade&, unsigned char*)>& run);

// Shows the document, lets the library release what it read, and gives the exit status.
int finish(Context& context, Document& document, bool unavailableCounts);

// Adds one section, or several, to a document.
inline void add(Document& document, Section section) { document.add(std::move(section)); }
inline void add(Document& document, std::vector<Section> sections)
{
    for (Section& section : sections)
        document.add(std::move(section));
}

// Shows the entries of `table` that the arguments name by `name` (all when none is
// named), each made into sections by `make`; a name the table lacks is a mistake.
template <class Table, class Name, class Make>
int selected(Context& context, const char* command, const char* noun, const Table& table,
             const Arguments& arguments, Name name, Make make)
{
    for (const std::string& argument : arguments.words) {
        bool known = false;
        for (const auto& entry : table)
            known = known || argument == name(entry);
        if (!known)
            return usageError(std::string("unknown ") + noun + " '" + argument + "'");
    }
    Document document(command, context.json);
    for (const auto& entry : table) {
        bool wanted = arguments.words.empty();
        for (const std::string& argument : arguments.words)
            wanted = wanted || argument == name(entry);
        if (wanted)
            add(document, make(entry));
    }
    return finish(context, document, true);
}

#endif
