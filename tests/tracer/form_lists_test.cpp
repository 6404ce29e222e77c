// Every list of the tracer's forms outside the code names exactly the forms of the registry,
// CMakeLists.txt's form list (every form of every processor family, built here or not): the
// result schema, the C header, the .NET binding's documentation, the README's table and the
// result and developer notes. A form added to the registry and forgotten in one of them, or
// one left in a list after it is gone, fails here with the file and what it lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Form {
    std::string name;
    std::string family;  // empty: every family (the scalar reference)
};

// QUARN_TEST_EVERY_FORM: "scalar:,sse2:x86_64,...", in the registry's order.
std::vector<Form> registry() {
    std::vector<Form> forms;
    std::stringstream list(QUARN_TEST_EVERY_FORM);
    std::string item;
    while (std::getline(list, item, ',')) {
        const std::size_t colon = item.find(':');
        forms.push_back({item.substr(0, colon), item.substr(colon + 1)});
    }
    return forms;
}

// How the documents write a family's name.
std::string familyInProse(const std::string& family) {
    static const std::map<std::string, std::string> names = {{"x86_64", "x86-64"},
                                                             {"aarch64", "aarch64"}};
    const auto found = names.find(family);
    return found == names.end() ? "" : found->second;
}

// A text as a regular expression that matches it alone.
std::string escaped(const std::string& text) {
    std::string pattern;
    for (const char c : text) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) pattern += '\\';
        pattern += c;
    }
    return pattern;
}

std::vector<std::string> familiesOf(const std::vector<Form>& forms) {
    std::vector<std::string> families;
    for (const Form& form : forms) {
        if (form.family.empty()) continue;
        bool known = false;
        for (const std::string& f : families) known = known || f == form.family;
        if (!known) families.push_back(form.family);
    }
    return families;
}

// The names of a family's forms (empty family: those of every family) in registry order.
std::vector<std::string> namesOf(const std::vector<Form>& forms, const std::string& family) {
    std::vector<std::string> names;
    for (const Form& form : forms) {
        if (form.family == family) names.push_back(form.name);
    }
    return names;
}

std::vector<std::string> allNames(const std::vector<Form>& forms) {
    std::vector<std::string> names;
    for (const Form& form : forms) names.push_back(form.name);
    return names;
}

std::string fileText(const std::string& relative) {
    std::ifstream file(std::string(QUARN_TEST_SOURCE_DIR) + "/" + relative);
    EXPECT_TRUE(file) << relative << " cannot be read";
    return {std::istreambuf_iterator<char>(file), {}};
}

// The text of `file` from the end of `from` up to `to`; empty (and a failure) when absent.
std::string region(const std::string& file, const std::string& text, const std::string& from,
                   const std::string& to) {
    const std::size_t start = text.find(from);
    if (start == std::string::npos) {
        ADD_FAILURE() << file << " no longer has \"" << from << "\"; update this test";
        return "";
    }
    const std::size_t end = text.find(to, start + from.size());
    if (end == std::string::npos) {
        ADD_FAILURE() << file << " has no \"" << to << "\" after \"" << from << "\"";
        return "";
    }
    return text.substr(start + from.size(), end - start - from.size());
}

// The names written as `quote`name`quote` in a text, in order.
std::vector<std::string> quotedNames(const std::string& text, const std::string& pattern) {
    std::vector<std::string> names;
    const std::regex name(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), name);
         it != std::sregex_iterator(); ++it) {
        names.push_back((*it)[1].str());
    }
    return names;
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& n : names) text += (text.empty() ? "" : ", ") + n;
    return "[" + text + "]";
}

const char* const kDoubleQuoted = R"re("([a-z][a-z0-9]*)")re";

// A list written family by family: the forms of every family first, then "on <family>"
// and its forms, for each family once.
void expectListByFamily(const std::string& file, const std::string& list) {
    const std::vector<Form> forms = registry();
    struct Part {
        std::size_t at;
        std::string family;
    };
    std::vector<Part> parts;
    for (const std::string& family : familiesOf(forms)) {
        const std::string prose = familyInProse(family);
        ASSERT_FALSE(prose.empty()) << "no prose name for the family " << family << " in this test";
        // "on x86-64", wherever the lines break.
        std::smatch marker;
        if (!std::regex_search(list, marker, std::regex("\\bon\\s+" + escaped(prose) + "\\s"))) {
            ADD_FAILURE() << file << ": the list of forms has no \"on " << prose << "\": " << list;
            continue;
        }
        parts.push_back({static_cast<std::size_t>(marker.position(0)), family});
    }
    std::sort(parts.begin(), parts.end(), [](const Part& a, const Part& b) { return a.at < b.at; });
    const std::size_t first = parts.empty() ? list.size() : parts.front().at;
    EXPECT_EQ(joined(quotedNames(list.substr(0, first), kDoubleQuoted)), joined(namesOf(forms, "")))
        << file << ": the forms of every processor family";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::size_t end = i + 1 < parts.size() ? parts[i + 1].at : list.size();
        EXPECT_EQ(joined(quotedNames(list.substr(parts[i].at, end - parts[i].at), kDoubleQuoted)),
                  joined(namesOf(forms, parts[i].family)))
            << file << ": the forms on " << familyInProse(parts[i].family);
    }
}

TEST(FormLists, TheRegistryHasTheScalarReferenceFirstAndAFamilyForEveryOtherForm) {
    const std::vector<Form> forms = registry();
    ASSERT_GE(forms.size(), 2u);
    EXPECT_EQ(forms.front().name, "scalar");
    EXPECT_EQ(forms.front().family, "");
    for (std::size_t i = 1; i < forms.size(); ++i) EXPECT_NE(forms[i].family, "") << forms[i].name;
}

TEST(FormLists, TheResultSchemaEnumNamesEveryForm) {
    const std::string file = "cli/documents/quarn-result.schema.json";
    const std::string field = region(file, fileText(file), "\"instructionSet\": {", "}");
    EXPECT_EQ(joined(quotedNames(region(file, field, "\"enum\": [", "]"), kDoubleQuoted)),
              joined(allNames(registry())))
        << file << ": the enum of instructionSet";
}

TEST(FormLists, TheCHeaderAndTheDotNetDocumentationListTheFormsFamilyByFamily) {
    const struct {
        std::string file;
        std::string from;
        std::string to;
    } lists[] = {
        {"include/quarn/quarn.h", "renders with in this process: ", ". Chosen once"},
        {"dotnet/quarn/native_quarn_benchmark.cs", "renders with in this process (",
         "; the environment variable"},
    };
    for (const auto& l : lists) {
        expectListByFamily(l.file, region(l.file, fileText(l.file), l.from, l.to));
    }
}

TEST(FormLists, TheNotesNameEveryFormInTheRegistrysOrder) {
    const struct {
        std::string file;
        std::string from;
        std::string to;
        std::string pattern;
    } lists[] = {
        {"docs/results.md", "| `library.instructionSet` |", "\n", kDoubleQuoted},
        {"docs/developing.md", "To force one,\nset ", " (a form",
         R"re(`(?:QUARN_ISA=)?([a-z][a-z0-9]*)`)re"},
    };
    for (const auto& l : lists) {
        EXPECT_EQ(joined(quotedNames(region(l.file, fileText(l.file), l.from, l.to), l.pattern)),
                  joined(allNames(registry())))
            << l.file << ": the list after \"" << l.from << "\"";
    }
}

// The README's table: a row per system, whose second cell lists the forms of its family.
TEST(FormLists, TheReadmeTableListsEachFamilysForms) {
    const std::string file = "README.md";
    const std::string text = fileText(file);
    const std::vector<Form> forms = registry();
    for (const std::string& family : familiesOf(forms)) {
        std::vector<std::string> expected = namesOf(forms, "");
        for (const std::string& name : namesOf(forms, family)) expected.push_back(name);
        const std::regex row("\\n\\| " + escaped(familyInProse(family)) + " [^|]*\\| ([^|]*) \\|");
        int rows = 0;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), row);
             it != std::sregex_iterator(); ++it, ++rows) {
            EXPECT_EQ(joined(quotedNames((*it)[1].str(), "([a-z][a-z0-9]*)")), joined(expected))
                << file << ": the row \"" << (*it)[0].str().substr(1) << "\"";
        }
        EXPECT_GE(rows, 1) << file << " has no row for " << familyInProse(family);
    }
}

}  // namespace
