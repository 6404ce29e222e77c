#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Reading result documents that someone else may have written: what `quarn compare` and
// `quarn chart` share. A document is read in one pass and only the parts a reader asks for
// are kept, so that neither its size, its nesting nor its content can make a reader hang,
// crash or run out of memory; whatever is wrong with it is told naming the file and the field.
namespace quarn::cli {

// A document that cannot be read as a result document: bad input. The message names the file
// and, where there is one, the field.
struct DocumentError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The system failed while reading a file that could be opened (an input/output error).
struct DocumentReadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The layouts of result documents this quarn reads.
inline constexpr int kOldestReadableSchemaVersion = 1;
inline constexpr int kNewestReadableSchemaVersion = 2;

// The most bytes of one document read: a result document of a machine with thousands of
// processors and hundreds of runs takes some tens of MiB.
inline constexpr std::size_t kMaxDocumentBytes = std::size_t{256} << 20;

// Result documents nest five levels deep; anything deeper than this is refused.
inline constexpr std::size_t kMaxDocumentDepth = 64;

// The most values kept at once: the fields kept whole plus one element of a streamed array.
// A result document of a machine with thousands of processors keeps some tens of thousands.
inline constexpr std::size_t kMaxKeptValues = 1'000'000;

// Which parts of a document a reader keeps. Everything else is read over and never stored.
class DocumentPlan {
   public:
    // An element of a streamed array with only the fields asked for (all of them when none
    // were), and where it stands in the document ("runs[3]"), for messages.
    using ElementReader =
        std::function<void(const nlohmann::json& element, const std::string& where)>;
    // Called once the whole document is read, before an error that an element reader threw
    // is passed on: for the checks (the version, the mode) that say more than a wrong field.
    using Check = std::function<void(const nlohmann::json& document)>;

    // Keeps the value at `path`, whole: a field of the top level ("mode") or a field inside
    // one ("machine.processor").
    DocumentPlan& keep(const std::string& path);
    // Hands each element of the top-level array `field` to `read` as soon as it is read, with
    // only `fields` of it when that is not empty. The document keeps an empty array in its
    // place, so a reader can tell that the field was there.
    DocumentPlan& stream(const std::string& field, std::vector<std::string> fields,
                         ElementReader read);
    DocumentPlan& checkFirst(Check check);

    // What is kept of one value: all of it, or some of its fields.
    struct Selection {
        bool whole = true;
        std::map<std::string, Selection, std::less<>> fields;
        const ElementReader* stream = nullptr;  // a streamed array's reader
    };
    const Selection& root() const { return root_; }
    const Check& check() const { return check_; }

   private:
    Selection root_{false, {}, nullptr};
    std::map<std::string, std::unique_ptr<ElementReader>> readers_;
    Check check_;
};

// Reads the result document in `file` as `plan` asks and returns the parts kept (an object).
// Throws DocumentError for a file that cannot be opened, a folder or anything else that is not
// a regular file (a FIFO, a device), a file larger than kMaxDocumentBytes, text that is not one
// JSON object (also with anything but white space after it, a NUL byte included), nesting deeper
// than kMaxDocumentDepth, more than kMaxKeptValues values kept at once, a number beyond the
// range of double, or a field kept twice; passes on what the plan's readers throw; throws
// DocumentReadError when reading fails. Messages begin with the file's name.
nlohmann::json readDocumentFile(const std::filesystem::path& file, const DocumentPlan& plan);

// The same for a document in memory; `name` stands for the file in messages.
nlohmann::json readDocumentText(std::string_view text, const std::string& name,
                                const DocumentPlan& plan);

// One object of a document, read field by field: a field that is missing or of another type
// than asked for throws DocumentError naming the file and the field. The object must outlive
// this view.
class DocumentObject {
   public:
    // `path` is where the object stands ("" for the document itself, "runs[3]"). Throws
    // DocumentError when `value` is not an object.
    DocumentObject(const nlohmann::json& value, std::string file, std::string path);

    bool has(std::string_view key) const;  // present and not null
    std::string text(std::string_view key) const;
    std::optional<std::string> optionalText(std::string_view key) const;  // none: absent or null
    double number(std::string_view key) const;
    std::optional<double> optionalNumber(std::string_view key) const;
    std::int64_t integer(std::string_view key) const;  // a whole number written without a point
    std::optional<std::int64_t> optionalInteger(std::string_view key) const;
    bool flag(std::string_view key) const;
    DocumentObject object(std::string_view key) const;
    std::optional<DocumentObject> optionalObject(std::string_view key) const;
    const nlohmann::json& array(std::string_view key) const;
    std::optional<std::reference_wrapper<const nlohmann::json>> optionalArray(
        std::string_view key) const;

    // "runs[3].score": the field's place, for messages.
    std::string where(std::string_view key) const;
    // Throws DocumentError: "FILE: FIELD: what".
    [[noreturn]] void fail(std::string_view key, const std::string& what) const;

    const nlohmann::json& value() const { return *value_; }
    const std::string& file() const { return file_; }
    const std::string& path() const { return path_; }

   private:
    // What `read` makes of `key`; nothing where it is absent or null.
    template <class T>
    std::optional<T> ifPresent(std::string_view key,
                               T (DocumentObject::*read)(std::string_view) const) const {
        if (!has(key)) return std::nullopt;
        return (this->*read)(key);
    }
    const nlohmann::json* find(std::string_view key) const;  // null when absent
    const nlohmann::json& require(std::string_view key) const;

    const nlohmann::json* value_;
    std::string file_;
    std::string path_;
};

// The schemaVersion of a document, checked to be one this quarn reads.
int readSchemaVersion(const DocumentObject& document);

// A warning a document records: in the newer layout with a stable code, in the first layout
// as text alone (its code is then none).
struct DocumentWarning {
    std::optional<std::string> code;
    std::string text;
};

// The document's warnings (none when it has no `warnings` field), for its schema version:
// strings in the first layout, {"code", "text"} objects after it.
std::vector<DocumentWarning> readWarnings(const DocumentObject& document, int schemaVersion);

// At most `limit` columns of a document's text for a message, made safe for a terminal
// (terminalLine), cut with "..." when longer.
std::string shownText(std::string_view text, std::size_t limit = 60);

}  // namespace quarn::cli
