/*
 * Writes JSON text straight to a stream, without building a tree first. The stack first_ holds one
 * flag per open container, and beforeValue turns it into commas, line breaks and indentation, so
 * each value and key passes through there before its first character. A key sets afterKey_, which
 * makes the next value stay on the key's line. Begin and end calls must pair up, because closing
 * reads the top of that stack.
 */
#include "Json.h"

#include <cmath>
#include <cstdlib>

namespace {

// Length of the valid UTF-8 sequence at text[i], or 0 when none starts there.
size_t sequenceLength(const std::string& text, size_t i)
{
    // Bytes go through unsigned char because a plain char may be negative and would miss the range
    // checks. 0xC0, 0xC1 and 0xF5 upwards can't start a valid sequence and give 0.
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    size_t length = 0;
    unsigned minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, minimum = 0x10000;
    } else {
        return 0;
    }
    if (i + length > text.size())
        return 0;
    // Keeps the payload bits of the lead byte: 0x7F >> 2 is 0x1F for two bytes, 0x7F >> 4 is 0x07
    // for four.
    unsigned code = lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    // A code below minimum is an overlong form: E0 80 80 decodes to 0, under 0x800, and is
    // refused.
    return code < minimum || code > 0x10FFFF || surrogate ? 0 : length;
}

} // namespace

std::string utf8(const std::string& bytes)
{
    std::string result;
    for (size_t i = 0; i < bytes.size();) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            result += char(c);
            ++i;
        } else if (const size_t length = sequenceLength(bytes, i)) {
            result.append(bytes, i, length);
            i += length;
        } else {
            // Latin-1 codes equal Unicode code points, so 0xE9 becomes C3 A9.
            result += char(0xC0 | (c >> 6));
            result += char(0x80 | (c & 0x3F));
            ++i;
        }
    }
    return result;
}

void Json::newline()
{
    std::fputc('\n', out_);
    for (size_t level = 0; level < first_.size(); ++level)
        std::fputs("  ", out_);
}

void Json::beforeValue()
{
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (first_.empty())
        return;
    if (!first_.back())
        std::fputc(',', out_);
    first_.back() = false;
    newline();
}

void Json::open(char bracket)
{
    beforeValue();
    std::fputc(bracket, out_);
    first_.push_back(true);
}

void Json::close(char bracket)
{
    // The flag is popped before the line break, which puts the bracket at the parent's depth; an
    // empty container stays on one line as {} or [].
    const bool empty = first_.back();
    first_.pop_back();
    if (!empty)
        newline();
    std::fputc(bracket, out_);
    if (first_.empty())
        std::fputc('\n', out_);
}

void Json::key(const std::string& name)
{
    beforeValue();
    quoted(name);
    std::fputs(": ", out_);
    afterKey_ = true;
}

void Json::string(const std::string& text)
{
    beforeValue();
    quoted(text);
}

void Json::quoted(const std::string& text)
{
    std::fputc('"', out_);
    for (const char c : utf8(text)) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\')
            std::fprintf(out_, "\\%c", c);
        else if (byte < 0x20 || byte == 0x7F)
            std::fprintf(out_, "\\u%04x", byte);
        else
            std::fputc(c, out_);
    }
    std::fputc('"', out_);
}

void Json::number(long long value)
{
    beforeValue();
    std::fprintf(out_, "%lld", value);
}

void Json::number(double value)
{
    // JSON has no NaN or infinity, so these become null.
    if (!std::isfinite(value)) {
        null();
        return;
    }
    // The shortest of the usual precisions that reads back as the same double.
    char text[32];
    // 0.1 passes at 15 digits, while 0.1 + 0.2 needs 17.
    for (const int precision : {15, 16, 17}) {
        std::snprintf(text, sizeof text, "%.*g", precision, value);
        if (std::strtod(text, nullptr) == value)
            break;
    }
    beforeValue();
    std::fputs(text, out_);
}

void Json::boolean(bool value)
{
    beforeValue();
    std::fputs(value ? "true" : "false", out_);
}

void Json::null()
{
    beforeValue();
    std::fputs("null", out_);
}
