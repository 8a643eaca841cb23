#pragma once
// Decoding a file's bytes without the program's own text code: iconv reads
// them strictly in a charset, so that a byte sequence the charset lacks is
// an error, not a replacement character.

#include <iconv.h>
#include <string>

// The bytes in `charset`, as UTF-8; false when iconv meets a byte sequence
// that is not of the charset.
inline bool DecodeStrictly(const char* charset, const std::string& bytes, std::string& utf8) {
    iconv_t cd = iconv_open("UTF-8", charset);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    std::string out(bytes.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char* dst = out.data();
    std::size_t dstLeft = out.size();
    const bool ok = iconv(cd, &in, &inLeft, &dst, &dstLeft) != static_cast<std::size_t>(-1) && inLeft == 0;
    iconv_close(cd);
    utf8 = out.substr(0, out.size() - dstLeft);
    return ok;
}
