// Reading the JSON reports of zorsetup back in a test.
#pragma once

#include <cctype>
#include <map>
#include <string>
#include <vector>

namespace zor::test {

// Just enough JSON to read the program's reports back: objects, arrays,
// strings, integers, true, false, null.
struct Json {
    // Starts as kNull, so a JSON null needs no assignment and an absent field looks the same as
    // one that is null.
    enum class Type { kNull, kBool, kNumber, kString, kArray, kObject } type = Type::kNull;
    long long number = 0;  // also 1 for true, 0 for false
    std::string text;
    std::vector<Json> items;
    std::map<std::string, Json> fields;
    // Looks a field up without adding it. A name that is not there gives one shared null value, so
    // lookups can be chained, but its number reads as 0 and its text as empty; check the type
    // where that matters.
    const Json& operator[](const std::string& k) const {
        static const Json none;
        auto it = fields.find(k);
        return it == fields.end() ? none : it->second;
    }
};

// A recursive reader in which Value, Text and Space all advance the one index i_. It keeps a
// reference, so the string must outlive the reader.
class JsonReader {
  public:
    explicit JsonReader(const std::string& s) : s_(s) {}
    // Succeeds only if nothing but white space follows the value.
    bool Read(Json* out) {
        const bool ok = Value(out);
        Space();
        return ok && i_ == s_.size();
    }

  private:
    void Space() {
        while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) {
            ++i_;
        }
    }
    bool Text(std::string* out) {
        if (s_[i_++] != '"') {
            return false;
        }
        while (i_ < s_.size() && s_[i_] != '"') {
            char c = s_[i_++];
            if (c == '\\' && i_ < s_.size()) {
                const char e = s_[i_++];
                // An escape other than these, such as a quote or a backslash, stands for its own
                // character.
                c = e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
                if (e == 'u') {
                    c = static_cast<char>(std::stoi(s_.substr(i_, 4), nullptr, 16));
                    i_ += 4;
                }
            }
            *out += c;
        }
        // True if a closing quote was found, which is stepped over; false if the text ran out
        // first.
        return i_++ < s_.size();
    }
    bool Value(Json* out) {
        Space();
        if (i_ >= s_.size()) {
            return false;
        }
        const char c = s_[i_];
        if (c == '"') {
            out->type = Json::Type::kString;
            return Text(&out->text);
        }
        if (c == '{' || c == '[') {
            out->type = c == '{' ? Json::Type::kObject : Json::Type::kArray;
            ++i_;
            Space();
            // An empty container is handled before the loop, which demands an item each time. At
            // the end of the text the character read is the string's closing null, which matches
            // no bracket.
            if (s_[i_] == (c == '{' ? '}' : ']')) {
                ++i_;
                return true;
            }
            for (;;) {
                Json item;
                if (c == '{') {
                    std::string name;
                    Space();
                    if (!Text(&name)) {
                        return false;
                    }
                    Space();
                    if (s_[i_++] != ':' || !Value(&item)) {
                        return false;
                    }
                    // With a name given twice, the later value wins.
                    out->fields[name] = item;
                } else {
                    if (!Value(&item)) {
                        return false;
                    }
                    out->items.push_back(item);
                }
                Space();
                const char next = s_[i_++];
                if (next == (c == '{' ? '}' : ']')) {
                    return true;
                }
                if (next != ',') {
                    return false;
                }
            }
        }
        if (s_.compare(i_, 4, "null") == 0) {
            i_ += 4;
            return true;
        }
        for (const char* word : {"true", "false"}) {
            const size_t n = std::char_traits<char>::length(word);
            if (s_.compare(i_, n, word) == 0) {
                out->type = Json::Type::kBool;
                out->number = word[0] == 't';
                i_ += n;
                return true;
            }
        }
        size_t used = 0;
        out->type = Json::Type::kNumber;
        // Reads as far as the integer goes: for "194}" used is 3, which leaves i_ at the brace.
        out->number = std::stoll(s_.substr(i_), &used);
        i_ += used;
        return used > 0;
    }
    const std::string& s_;
    size_t i_ = 0;
};

}  // namespace zor::test
