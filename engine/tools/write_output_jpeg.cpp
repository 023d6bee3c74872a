// Baseline JPEG with the JFIF 1.02 header, through the image library's encoder.

#include "engine/image/image.h"
#include "engine/tools/write_output_encoders.h"

namespace cedar::output_encoders {

Result<std::vector<uint8_t>> encode_jfif_jpeg(const RgbaImage& image, int quality) {
    TRY(check_encoder_size(image.width, image.height, kJpegMaxSide, "JPEG"));
    return encode_jpeg(image, quality, 2);
}

}  // namespace cedar::output_encoders
