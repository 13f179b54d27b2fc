// A small writer of one JSON document, indented for reading, with every text escaped.
#ifndef TAMRIN_TOOL_JSON_H
#define TAMRIN_TOOL_JSON_H

#include <cstdio>
#include <string>
#include <vector>

class Json {
public:
    explicit Json(std::FILE* out) : out_(out) {}

    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }
    // The name of the next member of the object being written.
    void key(const std::string& name);

    void string(const std::string& text);
    void number(long long value);
    void number(double value);
    void boolean(bool value);
    void null();

private:
    void open(char bracket);
    void close(char bracket);
    void beforeValue();
    void newline();
    void quoted(const std::string& text);

    std::FILE* out_;
    std::vector<bool> first_; // per open container: nothing written in it yet
    bool afterKey_ = false;
};

// Text as UTF-8: valid UTF-8 sequences are kept, every other byte is taken as
// Latin-1 (older firmware writes Latin-1 strings).
std::string utf8(const std::string& bytes);

#endif
