#pragma once
// Names of the cases of parameterised tests. A case's name is what CTest and
// --gtest_filter select it by, so it says what the case is, holds only
// [A-Za-z0-9_] and never depends on an address or on the build.
//
//   INSTANTIATE_TEST_SUITE_P(Cases, SomeTest, ::testing::Values(...), NameFromLabel{});
//   INSTANTIATE_TEST_SUITE_P(Captures, SomeTest, ::testing::Values("test-108.ts"), NameFromFile{});
//   INSTANTIATE_TEST_SUITE_P(Offsets, SomeTest, ::testing::Values(1, 100), NameFromNumber{"offset"});

#include <string>
#include <string_view>

#include <gtest/gtest.h>

// The text as a test name: every character other than a letter or a digit
// becomes '_' ("test-206.1.ts" is "test_206_1_ts").
inline std::string TestNameOf(std::string_view text) {
    std::string name(text);
    for (char& c : name) {
        const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letterOrDigit)
            c = '_';
    }
    return name;
}

// The case's own label: the `name` field of the case struct.
struct NameFromLabel {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return std::string(info.param.name);
    }
};

// A case that is a capture's file name.
struct NameFromFile {
    template <class File>
    std::string operator()(const ::testing::TestParamInfo<File>& info) const {
        return TestNameOf(info.param);
    }
};

// A case that is one number: the prefix says what the number is ("offset188").
struct NameFromNumber {
    const char* prefix;

    template <class Number>
    std::string operator()(const ::testing::TestParamInfo<Number>& info) const {
        return prefix + std::to_string(info.param);
    }
};
