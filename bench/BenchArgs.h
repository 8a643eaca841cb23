#pragma once
// What every program under bench/ does with its arguments: "--help" prints
// the usage and ends the run with 0; a bad argument, a file that cannot be
// read or an input without data ends it with a message on stderr and a
// non-zero exit, before any figure is printed.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace bench {

inline constexpr int kBadArguments = 2;
inline constexpr int kNoInput = 1;

inline bool IsHelp(const char* arg) { return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0; }

// True (and the usage printed on stdout) when an argument asks for help.
inline bool AskedForHelp(int argc, char** argv, const char* usage) {
    for (int i = 1; i < argc; ++i)
        if (IsHelp(argv[i])) {
            std::fputs(usage, stdout);
            return true;
        }
    return false;
}

// The message and the usage on stderr; the exit code of bad arguments.
inline int Refuse(const char* program, const char* usage, const char* why, const char* what = "") {
    std::fprintf(stderr, "%s: %s%s\n%s", program, why, what, usage);
    return kBadArguments;
}

// A whole number written out in full (decimal, or hexadecimal after "0x")
// between low and high.
inline bool ParseNumber(const char* text, long long low, long long high, long long& value) {
    if (!text || !*text)
        return false;
    errno = 0;
    char* end = nullptr;
    const long long n = std::strtoll(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0' || n < low || n > high)
        return false;
    value = n;
    return true;
}
inline bool ParseNumber(const char* text, int low, int high, int& value) {
    long long n = 0;
    if (!ParseNumber(text, static_cast<long long>(low), static_cast<long long>(high), n))
        return false;
    value = static_cast<int>(n);
    return true;
}

// A file the program only reads: it must exist, be a regular file and hold
// at least one byte; otherwise a message and false.
inline bool CheckInputFile(const char* program, const char* path) {
    struct stat st {};
    if (::stat(path, &st) != 0) {
        std::fprintf(stderr, "%s: cannot read %s: %s\n", program, path, std::strerror(errno));
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        std::fprintf(stderr, "%s: %s is not a file\n", program, path);
        return false;
    }
    if (st.st_size == 0) {
        std::fprintf(stderr, "%s: %s is empty: nothing to measure\n", program, path);
        return false;
    }
    std::FILE* f = std::fopen(path, "rb");
    if (!f) {
        std::fprintf(stderr, "%s: cannot read %s: %s\n", program, path, std::strerror(errno));
        return false;
    }
    std::fclose(f);
    return true;
}

}  // namespace bench
