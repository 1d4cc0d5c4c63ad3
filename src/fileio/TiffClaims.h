#pragma once

#include <QByteArrayView>

#include <cstdint>

#include "fileio/ImageClaims.h"

namespace velvik::fileio {

// A TIFF file's claim (tiffClaim) with the samples it was judged by: the first directory's
// bits and samples a pixel, the first of each tag where a tag occurs twice, as libtiff reads
// them (the defaults, 1 and 1, where a tag is absent). A decoder whose image differs from these
// is not reading the image the claim was held to.
struct TiffClaim {
    ImageClaim image;
    std::uint32_t bits = 1;
    std::uint32_t samples = 1;
};

TiffClaim tiffClaimOfSamples(QByteArrayView bytes);

}  // namespace velvik::fileio
