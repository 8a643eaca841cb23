#pragma once
// The descriptor classes by tag: one table, which CDescriptorList's
// CreateDescriptor reads and tests list.

#include <cstdint>
#include <memory>
#include <span>

class CDescriptor;

struct DescriptorClass {
    std::uint8_t tag;
    const char* className;
    std::unique_ptr<CDescriptor> (*make)();
};

// Every tag with a class of its own, in ascending tag order.
std::span<const DescriptorClass> RegisteredDescriptorClasses();
