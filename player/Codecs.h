#pragma once
// The C decoder libraries' headers, which carry no C++ linkage guards and
// expect the fixed-width integer types to be declared already.

#include <cstdint>

extern "C" {
#include <mpeg2dec/mpeg2.h>
#include <mpeg2dec/mpeg2convert.h>
#include <a52dec/a52.h>
}
