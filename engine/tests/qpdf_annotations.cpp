/*
 * Runs qpdf on a PDF, parses the JSON it prints and turns the pages' /Annots lists into
 * QpdfAnnotation records for the comparison functions. Reader follows the references: direct goes
 * one step, resolved writes a whole value out. The annotation keys must be collected over all
 * pages before the first value is resolved, so qpdf_annotations works in two passes. Two results
 * are matched by key, so an annotation listed by reference has to keep its object number from one
 * file to the other to count as the same one.
 */
#include "tests/qpdf_annotations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>

namespace engine_test {

namespace {

// qpdf marks strings with "u:" or "b:" and names with "/", so a leading digit with a final " R"
// sets references apart from both. The shortest one, "1 0 R", has five characters, hence the size
// test.
bool is_reference(const json& value)
{
    if (!value.is_string()) return false;
    const std::string text = value;
    return text.size() > 4 && text.compare(text.size() - 2, 2, " R") == 0 && std::isdigit(text[0]);
}

// Appends code point `c` as UTF-8.
void put_utf8(std::string& out, unsigned c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Holds references to the caller's object table and page map, so both must outlive it.
class Reader {
public:
    Reader(const json& objects, const std::map<std::string, int>& pages) : objects_(objects), pages_(pages) {}

    const json* object(const std::string& reference) const
    {
        auto found = objects_.find("obj:" + reference);
        return found == objects_.end() ? nullptr : &*found;
    }
    // The value of an object (a stream's dictionary for a stream), null when it is missing.
    json direct(const json& value) const
    {
        if (!is_reference(value)) return value;
        const json* found = object(value.get<std::string>());
        if (!found) return nullptr;
        if (found->contains("value")) return (*found)["value"];
        return (*found)["stream"]["dict"];
    }

    // Has to be called before resolved: until then a reference to another annotation is written
    // out in place like any other object.
    void set_annotations(std::set<std::string> keys) { annotation_keys_ = std::move(keys); }

    // Recurses through references, dictionaries and arrays. `path` holds the references being
    // written out at this moment, from the starting value down, and is as it was again on return.
    json resolved(const json& value, std::set<std::string>& path) const
    {
        if (is_reference(value)) {
            const std::string reference = value;
            // Pages and annotations end the walk before the object table is read. Otherwise a /P
            // entry would pull in its page, that page's /Annots and so the annotations beside it,
            // and one change would show up in all their values.
            if (auto page = pages_.find(reference); page != pages_.end()) return "page " + std::to_string(page->second);
            if (annotation_keys_.count(reference)) return "annotation " + reference;
            if (path.count(reference)) return "cycle " + reference;
            const json* found = object(reference);
            if (!found) return nullptr;
            path.insert(reference);
            json out;
            if (found->contains("stream")) {
                json dict = (*found)["stream"]["dict"];
                for (const char* changeable : {"/Length", "/Filter", "/DecodeParms"}) dict.erase(changeable);
                // The decoded data by its length and hash: a font file shared by many annotations is
                // compared as often, not copied as often.
                const std::string data = (*found)["stream"].value("data", "");
                // std::hash promises equal results only within one run of the program, so these
                // values serve to compare files inside a test, not to be stored.
                out = {{"stream", resolved(dict, path)},
                       {"data", std::to_string(data.size()) + ":" + std::to_string(std::hash<std::string>{}(data))}};
            } else {
                out = resolved((*found)["value"], path);
            }
            // Removed again so that only a real loop reads as a cycle: an object used twice side
            // by side is written out both times.
            path.erase(reference);
            return out;
        }
        if (value.is_object()) {
            json out = json::object();
            for (const auto& [key, item] : value.items()) out[key] = resolved(item, path);
            return out;
        }
        if (value.is_array()) {
            json out = json::array();
            for (const json& item : value) out.push_back(resolved(item, path));
            return out;
        }
        return value;
    }

private:
    const json& objects_;
    const std::map<std::string, int>& pages_;
    std::set<std::string> annotation_keys_;
};

std::string reference_key(const json& value) { return is_reference(value) ? value.get<std::string>() : ""; }

// qpdf 11.3 writes some names' bytes into its JSON as they are, which is then no UTF-8: those
// bytes become '?', which no annotation's value holds.
std::string valid_utf8(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The first byte tells the length: C3 >> 5 is 6, so two bytes; E2 >> 4 is 14, so three; F0
        // >> 3 is 30, so four. A continuation byte on its own gives 0 and is invalid.
        const std::size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool valid = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) valid = (static_cast<unsigned char>(text[i + k]) >> 6) == 2;
        if (valid) {
            out.append(text, i, length);
            i += length;
        } else {
            // Only this byte is replaced and reading resumes at the next, so C3 41 becomes "?A"
            // and a quote after a bad byte survives for the JSON parser.
            out += '?';
            ++i;
        }
    }
    return out;
}

}  // namespace

// Text after "u:" is UTF-8 already. Hex bytes after "b:" are decoded as UTF-16 when they start
// with the mark FE FF and as Latin-1 otherwise, so "b:feff00f1" gives "ñ". Other strings, such as
// names, come back unchanged, and a value that is no string gives "".
std::string qpdf_text(const json& value)
{
    if (!value.is_string()) return "";
    const std::string text = value;
    if (text.rfind("u:", 0) == 0) return text.substr(2);
    if (text.rfind("b:", 0) != 0) return text;
    std::string bytes;
    for (std::size_t i = 2; i + 1 < text.size(); i += 2)
        bytes += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    std::string out;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
        static_cast<unsigned char>(bytes[1]) == 0xFF) {
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
            unsigned c = (static_cast<unsigned char>(bytes[i]) << 8) | static_cast<unsigned char>(bytes[i + 1]);
            if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size()) {
                const unsigned low =
                    (static_cast<unsigned char>(bytes[i + 2]) << 8) | static_cast<unsigned char>(bytes[i + 3]);
                // A surrogate pair makes one code point: D83D DE00 gives 0x10000 + (0x3D << 10) +
                // 0x200 = 0x1F600. The extra step of `i` passes over the second half.
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
            put_utf8(out, c);
        }
        return out;
    }
    for (unsigned char c : bytes) put_utf8(out, c);  // PDFDocEncoding agrees with Latin-1 for text
    return out;
}

std::vector<double> numbers_of(const json& value)
{
    std::vector<double> numbers;
    if (!value.is_array()) return numbers;
    for (const json& item : value) {
        if (item.is_number()) numbers.push_back(item.get<double>());
    }
    return numbers;
}

std::vector<QpdfAnnotation> qpdf_annotations(const std::string& pdf, const std::string& password, bool* read)
{
    if (read) *read = true;
    std::string out;
    run_command("qpdf --json=2 --json-key=pages --json-key=qpdf --json-stream-data=inline --password='" + password +
                    "' '" + pdf + "' 2>/dev/null",
                &out);
    // The exit status of qpdf is not looked at: what counts is whether its output parses. The
    // false turns a parse error into a discarded value instead of an exception.
    const json parsed = json::parse(valid_utf8(out), nullptr, false);
    if (parsed.is_discarded() || !parsed.contains("qpdf") || !parsed.contains("pages")) {
        if (read)
            *read = false;
        else
            ADD_FAILURE() << "qpdf cannot read " << pdf;
        return {};
    }
    // In version 2 of qpdf's JSON the first element of "qpdf" is a header and the second is the
    // object table.
    const json& objects = parsed["qpdf"][1];
    std::map<std::string, int> pages;
    for (const json& page : parsed["pages"]) pages[page["object"]] = page["pageposfrom1"];
    Reader reader(objects, pages);

    // First the list itself, so that references between annotations read as such.
    struct Listed {
        int page;
        json item;
    };
    std::vector<Listed> listed;
    std::set<std::string> keys;
    for (const json& page : parsed["pages"]) {
        const json annots = reader.direct(reader.direct(page["object"]).value("/Annots", json()));
        if (!annots.is_array()) continue;
        for (const json& item : annots) {
            if (!reader.direct(item).is_object()) continue;
            const std::string key = reference_key(item);
            if (!key.empty() && !keys.insert(key).second) continue;
            listed.push_back({page["pageposfrom1"].get<int>(), item});
        }
    }
    reader.set_annotations(keys);

    std::vector<QpdfAnnotation> all;
    for (const Listed& entry : listed) {
        const json dict = reader.direct(entry.item);
        QpdfAnnotation annotation;
        annotation.page = entry.page;
        annotation.subtype = dict.value("/Subtype", "/");
        annotation.subtype.erase(0, 1);
        annotation.contents = qpdf_text(reader.direct(dict.value("/Contents", json())));
        annotation.has_parent = reader.direct(dict.value("/Parent", json())).is_object();
        annotation.popup = reference_key(dict.value("/Popup", json()));
        annotation.parent = reference_key(dict.value("/Parent", json()));
        annotation.in_reply_to = reference_key(dict.value("/IRT", json()));
        std::set<std::string> path;
        // The dictionary itself is passed, not entry.item: a reference is among the known keys by
        // now and would read as just "annotation KEY".
        annotation.value = reader.resolved(dict, path);
        annotation.key = reference_key(entry.item);
        if (annotation.key.empty())
            annotation.key =
                "page " + std::to_string(entry.page) + ": " + annotation.subtype + ": " + annotation.contents;
        all.push_back(std::move(annotation));
    }
    return all;
}

const QpdfAnnotation* find_annotation(const std::vector<QpdfAnnotation>& all, const std::string& key)
{
    for (const QpdfAnnotation& annotation : all) {
        if (annotation.key == key) return &annotation;
    }
    return nullptr;
}

const QpdfAnnotation* named_annotation(const std::vector<QpdfAnnotation>& all, const std::string& name)
{
    for (const QpdfAnnotation& annotation : all) {
        if (qpdf_text(annotation.value.value("/NM", json())) == name) return &annotation;
    }
    return nullptr;
}

bool same_value(const json& a, const json& b, std::string* where)
{
    auto differ = [&](const std::string& at) {
        if (where) *where = at;
        return false;
    };
    // Numbers come first because 1 and 1.0 have different JSON types yet are the same number. The
    // tolerance is 0.0001 up to 1 and grows with the first value beyond that: at 612 it is 0.0612.
    if (a.is_number() && b.is_number()) {
        const double x = a.get<double>(), y = b.get<double>();
        return std::fabs(x - y) <= 1e-4 * std::max(1.0, std::fabs(x)) ? true : differ(a.dump() + " ≠ " + b.dump());
    }
    if (a.type() != b.type()) return differ(a.dump().substr(0, 80) + " ≠ " + b.dump().substr(0, 80));
    if (a.is_object()) {
        if (a.size() != b.size()) return differ("keys " + a.dump().substr(0, 120) + " ≠ " + b.dump().substr(0, 120));
        for (const auto& [key, item] : a.items()) {
            if (!b.contains(key)) return differ(key + " missing");
            std::string inner;
            if (!same_value(item, b[key], &inner)) return differ(key + ": " + inner);
        }
        return true;
    }
    if (a.is_array()) {
        if (a.size() != b.size())
            return differ("array sizes " + std::to_string(a.size()) + " ≠ " + std::to_string(b.size()));
        for (std::size_t i = 0; i < a.size(); ++i) {
            std::string inner;
            if (!same_value(a[i], b[i], &inner)) return differ("[" + std::to_string(i) + "] " + inner);
        }
        return true;
    }
    return a == b ? true : differ(a.dump().substr(0, 80) + " ≠ " + b.dump().substr(0, 80));
}

// Checks first that the survivors are unchanged and that nothing is new, then looks for one
// removed annotation whose family is exactly the removed set. A survivor that pointed at a removed
// annotation counts as changed, since its reference no longer reads "annotation KEY".
std::string removed_with_its_popups_and_replies(const std::vector<QpdfAnnotation>& before,
                                                const std::vector<QpdfAnnotation>& after)
{
    std::set<std::string> removed;
    for (const QpdfAnnotation& a : before) {
        const QpdfAnnotation* kept = find_annotation(after, a.key);
        if (!kept) {
            removed.insert(a.key);
            continue;
        }
        std::string where;
        if (!same_value(a.value, kept->value, &where)) return a.key + " (" + a.subtype + ") changed: " + where;
    }
    for (const QpdfAnnotation& a : after) {
        if (!find_annotation(before, a.key)) return "new annotation " + a.key;
    }
    if (removed.empty()) return "nothing removed";
    for (const std::string& root : removed) {
        const QpdfAnnotation* top = find_annotation(before, root);
        if (top->subtype == "Popup" || top->subtype == "Link" || top->subtype == "Widget") continue;
        std::set<std::string> family = {root};
        // Repeats until a pass adds nothing, since a reply may be listed before the one it
        // answers. With B replying to A and C to B, listed C, B, A, the first pass adds B and the
        // second C.
        for (bool grew = true; grew;) {
            grew = false;
            for (const QpdfAnnotation& a : before) {
                if (family.count(a.key)) continue;
                const bool belongs = family.count(a.in_reply_to) || (a.subtype == "Popup" && family.count(a.parent));
                bool opened = false;
                for (const std::string& member : family) {
                    const QpdfAnnotation* m = find_annotation(before, member);
                    // A pop-up counts by its own /Parent or by the /Popup of a member, so a link
                    // in either direction is enough.
                    opened = opened || (m && m->popup == a.key);
                }
                if (belongs || opened) grew = family.insert(a.key).second || grew;
            }
        }
        // Each removed annotation is tried as the root, because a reply's own family lacks the
        // annotation it answers and so does not match.
        if (family == removed) return "";
    }
    std::string list;
    for (const std::string& key : removed) list += " " + key;
    return "removed more or less than one annotation with its pop-ups and replies:" + list;
}

}  // namespace engine_test
