/*
 * Parses a JSON document as a stream of events and builds only the parts that a DocumentPlan
 * names, then gives checked access to what was kept. Bytes flow from InputBytes through
 * InputIterator into the JSON library's SAX parser, which calls PlannedReader for each value.
 * Elements of a streamed array go one by one to their reader function instead of into the result.
 * Callers set up the plan first, pass it to readDocumentFile or readDocumentText, and wrap the
 * returned JSON in DocumentObject, whose getters check the type and name the place of a wrong
 * field. Faults are thrown as DocumentError, and a read that fails midway as DocumentReadError.
 */
#include "cli/documents/document_reader.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>

#include "cli/console/terminal_text.h"
#include "cli/files/read_file.h"

namespace quarn::cli {

using nlohmann::json;

namespace {

// Longer places in a document are cut in messages.
constexpr std::size_t kLongestPathShown = 200;

// The bytes of a document: a file read in blocks, or text in memory.
class InputBytes {
   public:
    // Neither the text nor the name is copied, so both must outlive this object. The whole text
    // counts as the one and only block.
    InputBytes(std::string_view text, const std::string& name)
        : name_(name), data_(text.data()), size_(text.size()) {}
    // The file stays owned by the caller, which closes it. With size_ still 0, the first call of
    // atEnd reads the first block of 65536 bytes.
    InputBytes(std::FILE* file, const std::string& name) : name_(name), file_(file) {
        buffer_.resize(1 << 16);
    }

    // True at the end of the input; reads the next block when this one is used up.
    bool atEnd() {
        if (at_ < size_) return false;
        if (file_ == nullptr) return true;
        // offset_ moves on by the block just used up, before size_ is reset, so that offset_ + at_
        // stays the position in the whole input.
        offset_ += size_;
        at_ = 0;
        size_ = 0;
        // Checked before each further block, so an endless file is stopped as well. Text in memory
        // has returned above and has no such limit.
        if (offset_ >= kMaxDocumentBytes) {
            throw DocumentError(name_ + ": larger than " + std::to_string(kMaxDocumentBytes) +
                                " bytes: not a result document of quarn");
        }
        // Cleared first because fread need not set errno: a value left by an earlier call would
        // otherwise be reported as the cause.
        errno = 0;
        const std::size_t got = std::fread(buffer_.data(), 1, buffer_.size(), file_);
        // A short block that ends in an error is still used. The stream's error flag stays set, so
        // the error is thrown by the next call that gets no bytes.
        if (got == 0 && std::ferror(file_) != 0) {
            throw DocumentReadError(
                "cannot read " + name_ +
                (errno != 0 ? ": " + std::generic_category().message(errno) : std::string()));
        }
        data_ = buffer_.data();
        size_ = got;
        return size_ == 0;
    }

    // A NUL byte cannot stand in JSON text; the parser would take it for the end of the text
    // and ignore whatever follows.
    char current() const {
        // Valid only after atEnd returned false: before that, data_ may be null or the block used
        // up.
        const char c = data_[at_];
        if (c == '\0') {
            throw DocumentError(name_ + ": a NUL byte at byte " + std::to_string(offset_ + at_) +
                                ": not a JSON text");
        }
        return c;
    }
    void advance() { ++at_; }

   private:
    // References the caller's string, which must live as long as this object.
    const std::string& name_;
    std::FILE* file_ = nullptr;
    std::vector<char> buffer_;
    const char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t at_ = 0;
    std::uint64_t offset_ = 0;  // of data_[0] in the input
};

// What the parser reads the bytes through.
class InputIterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = char;

    InputIterator() = default;
    // Copies point at the same InputBytes, so advancing one moves them all: the input can be read
    // once only.
    explicit InputIterator(InputBytes& bytes) : bytes_(&bytes) {}

    char operator*() const { return bytes_->current(); }
    InputIterator& operator++() {
        bytes_->advance();
        return *this;
    }
    InputIterator operator++(int) {
        InputIterator before = *this;
        bytes_->advance();
        return before;
    }
    // Tells only whether both sides are at the end or both are not, which is enough for comparing
    // with the end iterator. This comparison is also what loads the next block, so it has to come
    // before the dereference.
    bool operator==(const InputIterator& other) const { return atEnd() == other.atEnd(); }
    bool operator!=(const InputIterator& other) const { return !(*this == other); }

   private:
    bool atEnd() const { return bytes_ == nullptr || bytes_->atEnd(); }
    InputBytes* bytes_ = nullptr;  // null: the end
};

// The parser's events, turned into the parts of the document the plan keeps.
class PlannedReader {
   public:
    // Holds references to the plan and the name, which must outlive the reader.
    PlannedReader(const DocumentPlan& plan, const std::string& name) : plan_(plan), name_(name) {}

    // The events return true to let the parser go on. A document is refused by throwing, never by
    // returning false.
    bool null() {
        return scalar([] { return json(nullptr); });
    }
    bool boolean(bool value) {
        return scalar([=] { return json(value); });
    }
    bool number_integer(json::number_integer_t value) {
        return scalar([=] { return json(value); });
    }
    bool number_unsigned(json::number_unsigned_t value) {
        return scalar([=] { return json(value); });
    }
    bool number_float(json::number_float_t value, const std::string&) {
        return scalar([=] { return json(value); });
    }
    // The text is moved out of the parser's buffer, and only if the value is kept: for a skipped
    // one the lambda never runs.
    bool string(std::string& value) {
        return scalar([&] { return json(std::move(value)); });
    }
    bool binary(json::binary_t&) { return true; }  // JSON text has none

    bool start_object(std::size_t) { return startContainer(false); }
    bool start_array(std::size_t) { return startContainer(true); }
    bool end_object() { return endContainer(); }
    bool end_array() { return endContainer(); }
    // Arrives before the value it belongs to, and is what slotForNext looks up in the selection
    // and placeIn shows in messages.
    bool key(std::string& key) {
        frames_.back().key = std::move(key);
        return true;
    }

    bool parse_error(std::size_t, const std::string& lastToken,
                     const nlohmann::detail::exception& error) {
        // JSON has no bound on numbers, but double has.
        if (dynamic_cast<const nlohmann::detail::out_of_range*>(&error) != nullptr) {
            fail(placeOfNext(),
                 "the number " + shownText(lastToken) + " is beyond the range of numbers");
        }
        // The library's text without its "[json.exception.parse_error.101] " prefix.
        std::string what = error.what();
        // rfind with position 0 matches only at the start of the text, so a "] " further on in a
        // message without the prefix removes nothing.
        if (const std::size_t end = what.find("] ");
            what.rfind("[json.", 0) == 0 && end != std::string::npos) {
            what.erase(0, end + 2);
        }
        if (what.size() > 300) what = what.substr(0, 300) + "...";
        throw DocumentError(name_ + ": not JSON: " + what);
    }

    // The parts kept, once the whole text is read; the first error an element reader threw
    // after the plan's check.
    json finish() {
        // The check runs before a stored element error is rethrown, so its refusal wins over an
        // element's. Streamed arrays are empty in what it sees, since their elements went to the
        // readers.
        if (plan_.check()) plan_.check()(root_);
        if (elementError_) std::rethrow_exception(elementError_);
        return std::move(root_);
    }

   private:
    // A container being read: its kept value (null while skipped) and what of it is kept.
    struct Frame {
        json* value = nullptr;
        const DocumentPlan::Selection* selection = nullptr;   // null: everything in it
        const DocumentPlan::ElementReader* stream = nullptr;  // its elements go to a reader
        bool isArray = false;
        bool isElement = false;  // an element of a streamed array: handed over at its end
        // While the element [2] is being read this is 3; it is 0 before the first element.
        std::size_t index = 0;   // of the element being read, plus one
        std::string key;         // of the value being read
    };

    // Where the next value goes: its kept value (null: skipped) and what of it is kept.
    struct Slot {
        // Points into root_ or element_. It stays valid while the value is read, because the
        // container around it gets no further entry until then.
        json* value = nullptr;
        const DocumentPlan::Selection* selection = nullptr;
        const DocumentPlan::ElementReader* stream = nullptr;  // it must be an array to stream
        bool isElement = false;
    };

    [[noreturn]] void fail(const std::string& where, const std::string& what) const {
        throw DocumentError(name_ + ": " + (where.empty() ? "" : where + ": ") + what);
    }

    // The place of the value being read in the container of `depth` frames.
    std::string placeIn(std::size_t depth) const {
        // Each frame adds the step that leads out of it. With the key "runs" in the root, index 3
        // in that array and the key "score" in its element, the result is "runs[2].score".
        std::string path;
        for (std::size_t i = 1; i <= depth && i <= frames_.size(); ++i) {
            const Frame& parent = frames_[i - 1];
            // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) about a chained +.
            if (parent.isArray) {
                path += '[';
                path += std::to_string(parent.index == 0 ? 0 : parent.index - 1);
                path += ']';
            } else {
                if (i > 1) path += '.';
                path += shownText(parent.key, 40);
            }
            if (path.size() > kLongestPathShown) return path.substr(0, kLongestPathShown) + "...";
        }
        return path;
    }
    std::string placeOfNext() const { return placeIn(frames_.size()); }

    void keepOneMore() {
        // Counts values that are kept, not those read over, so a long document passes as long as
        // the plan picks little of it.
        if (++kept_ > kMaxKeptValues) {
            fail("", "more than " + std::to_string(kMaxKeptValues) +
                         " values in the parts read: not a result document of quarn");
        }
    }

    Slot slotForNext() {
        if (frames_.empty()) return {&root_, &plan_.root(), nullptr, false};
        Frame& frame = frames_.back();
        // Done before the return for skipped containers, so that places in messages are right
        // inside those too.
        if (frame.isArray) ++frame.index;
        // An empty slot makes a nested container's frame skipped as well, so the skipping passes
        // down to any depth.
        if (frame.value == nullptr) return {};
        if (frame.isArray) {
            if (frame.stream != nullptr) {
                // One element_ is enough, because streams are set on top-level fields only and so
                // no two streamed arrays are open at once.
                element_ = json();
                keptBeforeElement_ = kept_;
                return {&element_, elementSelection_, nullptr, true};
            }
            // A null placeholder is appended and then filled through the pointer. The selection is
            // null: whatever is in a kept array is kept whole.
            frame.value->push_back(nullptr);
            return {&frame.value->back(), nullptr, nullptr, false};
        }
        const DocumentPlan::Selection* inner = nullptr;
        if (frame.selection != nullptr) {
            // With a selection, a field it does not name is skipped. Without one, every field is
            // kept and inner stays null.
            const auto found = frame.selection->fields.find(frame.key);
            if (found == frame.selection->fields.end()) return {};
            inner = &found->second;
        }
        // Must come before operator[], which would insert the key and make this test true each
        // time. Repeated fields are noticed only among those kept.
        if (frame.value->contains(frame.key)) fail(placeOfNext(), "the field appears twice");
        json& value = (*frame.value)[frame.key];
        if (inner != nullptr && inner->stream != nullptr) {
            // Set to an empty array that stays empty, so the field is present in the result and a
            // second one of the same name is still noticed.
            value = json::array();
            return {&value, inner, inner->stream, false};
        }
        // A field kept whole gets a null selection, which its frame reads as "everything in it".
        return {&value, inner == nullptr || inner->whole ? nullptr : inner, nullptr, false};
    }

    // A value made only when it is kept: most of a long document is read over.
    template <typename Make>
    bool scalar(const Make& make) {
        if (frames_.empty()) fail("", "not a result document (a JSON object was expected)");
        const Slot slot = slotForNext();
        // A null counts here too: a streamed field must be an array if it appears at all.
        if (slot.stream != nullptr) fail(placeOfNext(), "an array was expected");
        if (slot.value == nullptr) return true;
        keepOneMore();
        *slot.value = make();
        if (slot.isElement) handOver();
        return true;
    }

    bool startContainer(bool isArray) {
        // Skipped containers have frames too, so the limit bounds frames_ for parts the plan does
        // not want as well.
        if (frames_.size() >= kMaxDocumentDepth) {
            // Named by the top-level field it is in: the full place would be as deep.
            fail(placeIn(1), "nested more than " + std::to_string(kMaxDocumentDepth) +
                                 " levels deep: not a result document of quarn");
        }
        const bool isRoot = frames_.empty();
        if (isRoot && isArray) fail("", "not a result document (a JSON object was expected)");
        const Slot slot = slotForNext();
        Frame frame;
        // A frame is pushed even for a skipped container, because endContainer pops one for every
        // end.
        frame.isArray = isArray;
        frame.isElement = slot.isElement;
        if (slot.stream != nullptr) {
            if (!isArray) fail(placeOfNext(), "an array was expected");
            frame.value = slot.value;
            frame.stream = slot.stream;
            // No fields named for the stream means that its elements are kept whole.
            elementSelection_ = slot.selection->fields.empty() ? nullptr : slot.selection;
        } else if (slot.value != nullptr) {
            if (!isRoot) keepOneMore();
            *slot.value = isArray ? json::array() : json::object();
            // Fields of an array cannot be picked: a reader finds it empty and says so.
            if (!(isArray && slot.selection != nullptr)) {
                // When this is not reached, the frame's value stays null and the array's content
                // is read over, leaving the empty array.
                frame.value = slot.value;
                frame.selection = slot.selection;
            }
        }
        frames_.push_back(std::move(frame));
        return true;
    }

    bool endContainer() {
        // Read before the pop destroys the frame. handOver in turn needs the pop done, as it
        // expects the streamed array on top.
        const bool isElement = frames_.back().isElement;
        frames_.pop_back();
        if (isElement) handOver();
        return true;
    }

    // An element of a streamed array is read: its reader gets it, and then it is let go.
    void handOver() {
        // For an element that is a scalar no frame was pushed, so the array is on top in that case
        // too.
        const Frame& array = frames_.back();
        // After the first error later elements are still parsed but no longer handed over. A
        // syntax error further on therefore wins over the stored one.
        if (!elementError_) {
            try {
                (*array.stream)(element_, placeIn(frames_.size()));
            } catch (...) {
                // Kept for after the whole document is read: see DocumentPlan::checkFirst.
                elementError_ = std::current_exception();
            }
        }
        element_ = json();
        // The limit thus applies to one element at a time, not to their sum: with 5 values kept
        // before an element of 4, the count goes to 9 and back to 5.
        kept_ = keptBeforeElement_;
    }

    const DocumentPlan& plan_;
    const std::string& name_;
    // Frames point into this and into element_, so the reader must not be copied or moved while
    // parsing.
    json root_;
    json element_;  // the element of a streamed array being read
    const DocumentPlan::Selection* elementSelection_ = nullptr;
    // The open containers, outermost first; empty only before the root object starts and after it
    // ends.
    std::vector<Frame> frames_;
    std::size_t kept_ = 0;
    std::size_t keptBeforeElement_ = 0;
    std::exception_ptr elementError_;
};

json readDocument(InputBytes& bytes, const std::string& name, const DocumentPlan& plan) {
    PlannedReader reader(plan, name);
    // The result can be ignored, since each failure throws. The default-constructed iterator marks
    // the end, and the parser also refuses text after the JSON value.
    json::sax_parse(InputIterator(bytes), InputIterator(), &reader);
    return reader.finish();
}

// The words are chosen to follow "was expected, not " in messages.
const char* typeName(const json& value) {
    switch (value.type()) {
        case json::value_t::null:
            return "null";
        case json::value_t::boolean:
            return "true or false";
        case json::value_t::string:
            return "a string";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
        case json::value_t::number_float:
            return "a number";
        case json::value_t::object:
            return "an object";
        case json::value_t::array:
            return "an array";
        default:
            return "another value";
    }
}

}  // namespace

// Walks the dotted path and adds missing steps. keep("a.b") makes "a" a partly kept field holding
// a whole "b"; a later keep("a") makes "a" whole and drops that detail.
DocumentPlan& DocumentPlan::keep(const std::string& path) {
    Selection* selection = &root_;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = path.find('.', start);
        const std::string name = path.substr(start, dot == std::string::npos ? dot : dot - start);
        auto [at, added] = selection->fields.try_emplace(name);
        // Only the last step of a path is whole. A new step before it is marked partial, or the
        // test below would end the walk there.
        if (added) at->second.whole = dot == std::string::npos;
        selection = &at->second;
        if (dot == std::string::npos) break;
        if (selection->whole) return *this;  // kept whole already
        start = dot + 1;
    }
    selection->whole = true;
    selection->fields.clear();
    return *this;
}

DocumentPlan& DocumentPlan::stream(const std::string& field, std::vector<std::string> fields,
                                   ElementReader read) {
    // The selection holds a plain pointer to the reader, so the reader lives on the heap, where
    // its address does not change as readers are added. Calling this again for a field replaces
    // its reader and, below, the pointer.
    auto& reader = readers_[field];
    reader = std::make_unique<ElementReader>(std::move(read));
    Selection& selection = root_.fields[field];
    // Overrides an earlier keep of the same field, including fields picked inside it.
    selection.whole = false;
    selection.fields.clear();
    for (std::string& name : fields) selection.fields[std::move(name)] = Selection{};
    selection.stream = reader.get();
    return *this;
}

DocumentPlan& DocumentPlan::checkFirst(Check check) {
    check_ = std::move(check);
    return *this;
}

json readDocumentFile(const std::filesystem::path& file, const DocumentPlan& plan) {
    const std::string name = file.string();
    std::string problem;
    // Closes the file on every way out, including a throw from the parser. The deleter is not
    // called for a null pointer.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(openRegularFile(file, problem),
                                                             &std::fclose);
    // Recognised by the exact wording openRegularFile puts into `problem`, so the two texts have
    // to change together.
    if (problem == "a folder") throw DocumentError(name + ": a folder, not a result document");
    if (!in) throw DocumentError("cannot read " + name + ": " + problem);
    // Borrows the handle and the name; both are declared earlier and so outlive it.
    InputBytes bytes(in.get(), name);
    return readDocument(bytes, name, plan);
}

json readDocumentText(std::string_view text, const std::string& name, const DocumentPlan& plan) {
    InputBytes bytes(text, name);
    return readDocument(bytes, name, plan);
}

// Keeps a pointer to the value, not a copy: the JSON must outlive this object and those made from
// it by object().
DocumentObject::DocumentObject(const json& value, std::string file, std::string path)
    : value_(&value), file_(std::move(file)), path_(std::move(path)) {
    // The message uses the members, as the parameters have been moved from by now.
    if (!value.is_object()) {
        throw DocumentError(file_ + ": " + (path_.empty() ? "" : path_ + ": ") +
                            "an object was expected, not " + typeName(value));
    }
}

// The key "b" in an object at "a" gives "a.b"; in the root, whose path is empty, it gives "b".
std::string DocumentObject::where(std::string_view key) const {
    return path_.empty() ? std::string(key) : path_ + "." + std::string(key);
}

void DocumentObject::fail(std::string_view key, const std::string& what) const {
    throw DocumentError(file_ + ": " + where(key) + ": " + what);
}

// Null means that the key is absent. A field holding JSON null gives a pointer to that value, a
// difference that has() removes.
const json* DocumentObject::find(std::string_view key) const {
    const auto found = value_->find(key);
    return found == value_->end() ? nullptr : &*found;
}

// Accepts a field that holds null; the type check of the calling getter then reports it, as in "a
// string was expected, not null".
const json& DocumentObject::require(std::string_view key) const {
    const json* value = find(key);
    if (value == nullptr) {
        throw DocumentError(file_ + ": " + (path_.empty() ? "" : path_ + ": ") + "the field \"" +
                            std::string(key) + "\" is missing");
    }
    return *value;
}

bool DocumentObject::has(std::string_view key) const {
    const json* value = find(key);
    return value != nullptr && !value->is_null();
}

std::string DocumentObject::text(std::string_view key) const {
    const json& value = require(key);
    if (!value.is_string()) fail(key, std::string("a string was expected, not ") + typeName(value));
    return value.get<std::string>();
}

std::optional<std::string> DocumentObject::optionalText(std::string_view key) const {
    return ifPresent(key, &DocumentObject::text);
}

// Whole numbers are accepted and converted; beyond 2^53 the double may be rounded.
double DocumentObject::number(std::string_view key) const {
    const json& value = require(key);
    if (!value.is_number()) fail(key, std::string("a number was expected, not ") + typeName(value));
    return value.get<double>();
}

std::optional<double> DocumentObject::optionalNumber(std::string_view key) const {
    return ifPresent(key, &DocumentObject::number);
}

std::int64_t DocumentObject::integer(std::string_view key) const {
    const json& value = require(key);
    // The library stores non-negative numbers as unsigned, and converting one above INT64_MAX
    // would give a negative value: 9223372036854775808 is refused here.
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
        fail(key, "the number " + value.dump() + " is too large");
    }
    // True for signed and unsigned storage alike. A number written 2.0 is stored as floating point
    // and is refused, although its value is whole.
    if (!value.is_number_integer()) {
        fail(key, std::string("a whole number was expected, not ") +
                      (value.is_number() ? "the number " + value.dump() : typeName(value)));
    }
    return value.get<std::int64_t>();
}

std::optional<std::int64_t> DocumentObject::optionalInteger(std::string_view key) const {
    return ifPresent(key, &DocumentObject::integer);
}

bool DocumentObject::flag(std::string_view key) const {
    const json& value = require(key);
    if (!value.is_boolean())
        fail(key, std::string("true or false was expected, not ") + typeName(value));
    return value.get<bool>();
}

DocumentObject DocumentObject::object(std::string_view key) const {
    const json& value = require(key);
    if (!value.is_object())
        fail(key, std::string("an object was expected, not ") + typeName(value));
    // The child gets the full path, so its own messages name the place from the root of the
    // document.
    return DocumentObject(value, file_, where(key));
}

std::optional<DocumentObject> DocumentObject::optionalObject(std::string_view key) const {
    return ifPresent(key, &DocumentObject::object);
}

// Returns a reference into the document, valid only as long as the JSON lives.
const json& DocumentObject::array(std::string_view key) const {
    const json& value = require(key);
    if (!value.is_array()) fail(key, std::string("an array was expected, not ") + typeName(value));
    return value;
}

std::optional<std::reference_wrapper<const json>> DocumentObject::optionalArray(
    std::string_view key) const {
    // An absent field and a null one both give nullopt; a value of another type still throws in
    // array().
    if (!has(key)) return std::nullopt;
    return std::cref(array(key));
}

int readSchemaVersion(const DocumentObject& document) {
    // A schemaVersion of null is treated like a missing one.
    if (!document.has("schemaVersion")) {
        throw DocumentError(document.file() + ": no schemaVersion: not a result document of quarn");
    }
    const std::int64_t version = document.integer("schemaVersion");
    // Both limits are readable versions themselves. As the range is checked on the 64-bit value,
    // the cast to int below cannot turn a huge number into a valid version.
    if (version < kOldestReadableSchemaVersion || version > kNewestReadableSchemaVersion) {
        throw DocumentError(document.file() + ": schema version " + std::to_string(version) +
                            " is unknown here (this quarn reads " +
                            std::to_string(kOldestReadableSchemaVersion) + " to " +
                            std::to_string(kNewestReadableSchemaVersion) + ")");
    }
    return static_cast<int>(version);
}

std::vector<DocumentWarning> readWarnings(const DocumentObject& document, int schemaVersion) {
    std::vector<DocumentWarning> warnings;
    const auto list = document.optionalArray("warnings");
    // A document without warnings, or with null for them, gives an empty list rather than an
    // error.
    if (!list) return warnings;
    std::size_t index = 0;
    for (const json& item : list->get()) {
        const std::string where = "warnings[" + std::to_string(index++) + "]";
        // Version 1 holds plain strings, which become warnings without a code. Later versions hold
        // objects, where "text" is required and "code" may be missing.
        if (schemaVersion == 1) {
            if (!item.is_string()) {
                throw DocumentError(document.file() + ": " + where +
                                    ": a string was expected, not " + typeName(item));
            }
            warnings.push_back({std::nullopt, item.get<std::string>()});
        } else {
            // Throws for an item that is no object, naming its place, such as "warnings[0]".
            const DocumentObject warning(item, document.file(), where);
            warnings.push_back({warning.optionalText("code"), warning.text("text")});
        }
    }
    return warnings;
}

std::string shownText(std::string_view text, std::size_t limit) {
    // `limit` columns of text, then "..." when there is more.
    return cutToWidth(terminalLine(text), limit + 3);
}

}  // namespace quarn::cli
