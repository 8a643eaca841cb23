#pragma once
// Carousel streams as a recording carries them: the bare object carousel of
// opencaster-mhp-ocdir1.ts (which has no PSI) with a PAT, a PMT (stream_type
// 0x0B, stream_identifier and data_broadcast_id descriptors) and an SDT put
// in front and repeated among its packets; and small carousels built from
// BIOP messages, wrapped the same way.

#include <QTemporaryDir>

#include <fstream>
#include <string>
#include <vector>

#include "CarouselPsi.h"
#include "TestData.h"
#include "dsmcc/CarouselStream.h"
#include "psisi/SectionFixtures.h"

namespace carousel_recording {

inline std::string WriteFile(const std::string& path, const Bytes& content) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    return path;
}

// opencaster-mhp-ocdir1.ts with PSI, written into `folder`; "" when the
// capture is absent.
inline std::string OcDir1Recording(const std::string& folder) {
    const auto source = TestDataFile("opencaster-mhp-ocdir1.ts");
    if (!std::filesystem::exists(source))
        return {};
    return WriteFile(folder + "/ocdir1-psi.ts", WithPsi(ReadWholeFile(source)));
}

}  // namespace carousel_recording
