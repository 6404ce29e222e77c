/*
 * Checks that the table of instruction set forms, the lookups by name and value, and the choice of
 * the active form agree with each other, with the build's own list and with the result schema.
 * Most tests walk kIsaForms in table order and feed each entry's name or value to a lookup. The
 * value 99 plays a form that the lookups must reject. The active form outlives a test, so the one
 * test that changes it puts the earlier form back at its end.
 */
#include "tracer/isa.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tracer/shade_batch.h"

namespace Native {
namespace {

std::string capitals(std::string name) {
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

TEST(Isa, NamesRoundTripAndOnlyExactNamesParse) {
    std::vector<std::string> wrong = {"", "unknown", "fastest"};
    for (const IsaForm& form : kIsaForms) {
        Isa parsed = Isa::scalar;
        ASSERT_TRUE(parseIsa(form.name, parsed)) << form.name;
        EXPECT_EQ(parsed, form.isa);
        EXPECT_STREQ(isaName(form.isa), form.name);
        // Near misses: capitals, a space before or after, a letter more or less.
        const std::string name = form.name;
        // The buffer holds the name, one added character and the terminator, so names may have up
        // to 30 characters. A longer one would be cut, perhaps back to the exact name, which does
        // parse.
        for (const char* pattern : {"%s ", " %s", "%sf"}) {
            char text[32];
            std::snprintf(text, sizeof text, pattern, form.name);
            wrong.emplace_back(text);
        }
        wrong.push_back(capitals(name));
        // No form may be named like another one without its last character: that name would land
        // in this list and still parse.
        wrong.push_back(name.substr(0, name.size() - 1));
    }
    for (const std::string& name : wrong) {
        Isa parsed = static_cast<Isa>(99);
        EXPECT_FALSE(parseIsa(name, parsed)) << '"' << name << '"';
        EXPECT_EQ(parsed, static_cast<Isa>(99)) << "a failed parse changed its output";
    }
}

// The table is what CMake built: the same forms in the same order, the scalar reference first
// and without kernels, the vector forms from the narrowest to the widest.
TEST(Isa, TheTableHoldsTheFormsThisBuildCompiled) {
    std::string names;
    std::set<Isa> values;
    for (const IsaForm& form : kIsaForms) {
        if (!names.empty()) names += ',';
        names += form.name;
        EXPECT_TRUE(values.insert(form.isa).second) << form.name << ": its value twice";
    }
    EXPECT_EQ(names, QUARN_TEST_ISA_FORMS);

    // Fatal, because entry 1 is read just below.
    ASSERT_GE(kIsaFormCount, 2u) << "no vector form";
    EXPECT_EQ(kIsaForms[0].isa, Isa::scalar);
    EXPECT_EQ(kIsaForms[0].kernels, nullptr);
    EXPECT_EQ(kIsaForms[1].supported, nullptr)
        << "the narrowest vector form runs on every processor the build is for";
    std::int32_t lanes = 0;
    for (std::size_t i = 1; i < kIsaFormCount; ++i) {
        const IsaForm& form = kIsaForms[i];
        ASSERT_NE(form.kernels, nullptr) << form.name;
        EXPECT_EQ(shadeKernels(form.isa), form.kernels);
        // Neighbours of equal width pass; only a drop in width fails.
        EXPECT_GE(form.kernels->lanes, lanes) << form.name << " is narrower than the one before";
        // A batch has to split into whole vectors: a batch of 16 would admit 4, 8 or 16 lanes, but
        // not 12.
        EXPECT_EQ(kShadeBatch % form.kernels->lanes, 0) << form.name;
        lanes = form.kernels->lanes;
    }
    EXPECT_EQ(shadeKernels(static_cast<Isa>(99)), nullptr);
    EXPECT_STREQ(isaName(static_cast<Isa>(99)), "unknown");

    std::string sentence;
    for (std::size_t i = 0; i < kIsaFormCount; ++i) {
        sentence += kIsaForms[i].name;
        // With four forms, i = 0 and 1 add a comma, i = 2 adds "and", and i = 3 adds nothing: "a,
        // b, c and d". Two forms give "a and b".
        if (i + 2 < kIsaFormCount) sentence += ", ";
        if (i + 2 == kIsaFormCount) sentence += " and ";
    }
    EXPECT_EQ(std::string(kIsaFormList.data()), sentence);
}

// The result documents' schema names every form a build can report.
TEST(Isa, TheResultSchemaListsEveryFormOfThisBuild) {
    std::ifstream file(QUARN_TEST_RESULT_SCHEMA);
    ASSERT_TRUE(file) << QUARN_TEST_RESULT_SCHEMA;
    const std::string schema{std::istreambuf_iterator<char>(file), {}};
    // The field's own description (the object after its name), and the enum inside it.
    std::smatch match;
    // Excluding closing braces keeps the search inside the field's own object, so a later field's
    // enum cannot match. A nested object placed before the enum would end the search too early.
    ASSERT_TRUE(std::regex_search(
        schema, match,
        std::regex(R"re("instructionSet"\s*:\s*\{[^}]*"enum"\s*:\s*\[([^\]]*)\])re")))
        << "instructionSet has no enum of its own";
    const std::string names = match[1].str();
    for (const IsaForm& form : kIsaForms) {
        // The quotes keep a name from being found inside a longer one. Extra names in the schema
        // are accepted.
        const std::string quoted = std::string("\"").append(form.name).append("\"");
        EXPECT_NE(names.find(quoted), std::string::npos)
            << form.name << " is missing from the schema's instructionSet";
    }
}

TEST(Isa, TheBaselineRunsEverywhereAndTheBestIsTheWidestSupported) {
    EXPECT_TRUE(isaSupported(Isa::scalar));
    EXPECT_TRUE(isaSupported(kIsaForms[1].isa));
    Isa widest = Isa::scalar;
    // Set at the first unsupported form; a supported one after it fails. Support of yes, yes, no
    // leaves the second form as the widest.
    bool gap = false;
    for (const IsaForm& form : kIsaForms) {
        if (isaSupported(form.isa)) {
            // The wider form needs everything the narrower one does.
            EXPECT_FALSE(gap) << form.name << " is supported but a narrower form is not";
            widest = form.isa;
        } else {
            gap = true;
        }
    }
    EXPECT_EQ(bestIsa(), widest);
    EXPECT_TRUE(isaSupported(activeIsa()));
    EXPECT_FALSE(isaSupported(static_cast<Isa>(99)));
}

TEST(Isa, RequestsFallBackToTheBestWhenUnnamedOrUnsupported) {
    EXPECT_EQ(isaForRequest(nullptr), bestIsa());
    EXPECT_EQ(isaForRequest(""), bestIsa());
    EXPECT_EQ(isaForRequest("fastest"), bestIsa());
    for (const IsaForm& form : kIsaForms) {
        EXPECT_EQ(isaForRequest(form.name), isaSupported(form.isa) ? form.isa : bestIsa())
            << form.name;
    }
}

TEST(Isa, ForcingAFormTakesEffectOnlyWhenSupported) {
    const Isa before = activeIsa();
    // Starting from scalar, which every processor supports, makes a refused request visible: the
    // active form must still be scalar afterwards.
    ASSERT_TRUE(setActiveIsa(Isa::scalar));
    EXPECT_EQ(activeIsa(), Isa::scalar);
    for (const Isa isa : kEveryIsa) {
        if (!isaSupported(isa)) {
            EXPECT_FALSE(setActiveIsa(isa)) << isaName(isa);
            EXPECT_EQ(activeIsa(), Isa::scalar);
        }
    }
    EXPECT_FALSE(setActiveIsa(static_cast<Isa>(99)));
    EXPECT_EQ(activeIsa(), Isa::scalar);
    ASSERT_TRUE(setActiveIsa(before));
}

}  // namespace
}  // namespace Native
