// PNG files whose image data is stored, not deflated: the desktop's previews, which are
// written for the window to read back at once. Making one is copying the rows behind a
// filter byte, in one pass that also takes the zlib stream's Adler-32 and each chunk's CRC
// while each block is still in the cache. The rows go in bands of a few MiB, each an IDAT
// chunk of its own, since a chunk holds at most 2 GiB. (Bands made on several cores were
// slower in quillory: waking the threads cost more than the copy.) The checksums are
// libdeflate's, which use the processor's carry-less multiply and vector units and so keep
// pace with the copy; zlib's, without those units, took longer than all the rest of the work.

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/image/codec.h"

namespace cedar::image_io {
namespace {

constexpr uint32_t kLargestChunk = 0x7fffffff;  // a PNG chunk's length is 31 bits
constexpr size_t kStoredBlock = 65535;          // the most bytes a stored deflate block holds
constexpr size_t kBlockHeader = 5;              // BFINAL and BTYPE, LEN, NLEN
constexpr size_t kChunkFrame = 12;              // length, type and CRC around the data
constexpr size_t kBandBytes = size_t{4} << 20;  // the stream bytes of a band, unless one row is more
constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr uint8_t kZlibHeader[2] = {0x78, 0x01};  // deflate, 32 KiB window, no dictionary

uint8_t* put_be32(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value >> 24);
    at[1] = static_cast<uint8_t>(value >> 16);
    at[2] = static_cast<uint8_t>(value >> 8);
    at[3] = static_cast<uint8_t>(value);
    return at + 4;
}

// The chunk's length and type, before its data at `at + 8`. Returns the CRC of the type,
// which the data's bytes carry on.
uint32_t open_chunk(uint8_t* at, const char (&type)[5], size_t size) {
    put_be32(at, static_cast<uint32_t>(size));
    std::memcpy(at + 4, type, 4);
    return libdeflate_crc32(0, at + 4, 4);
}

uint8_t* put_chunk(uint8_t* at, const char (&type)[5], const uint8_t* data, size_t size) {
    uint32_t crc = open_chunk(at, type, size);
    if (size > 0) std::memcpy(at + 8, data, size);
    crc = libdeflate_crc32(crc, at + 8, size);
    return put_be32(at + 8 + size, crc);
}

// The bytes of a run of the stream in stored blocks.
size_t stored_size(size_t stream_bytes) {
    const size_t blocks = (stream_bytes + kStoredBlock - 1) / kStoredBlock;
    return stream_bytes + blocks * kBlockHeader;
}

// Copies bytes [offset, offset + size) of the filtered stream, which starts at row `first`.
void copy_stream(const PixelView& view, size_t line, uint32_t first, size_t offset, size_t size, uint8_t* to) {
    const size_t row_bytes = line - 1;
    while (size > 0) {
        const size_t row = first + offset / line;
        const size_t column = offset % line;
        size_t taken = 0;
        if (column == 0) {
            *to = 0;
            taken = 1;
        } else {
            taken = std::min(size, line - column);
            std::memcpy(to, view.data + row * row_bytes + (column - 1), taken);
        }
        to += taken;
        offset += taken;
        size -= taken;
    }
}

// The IDAT chunk of `rows` rows from row `first`: their stream in stored blocks, the very
// last block of the file marked final. Carries the stream's Adler-32 on over them and
// returns the end of the chunk.
uint8_t* put_band(const PixelView& view, size_t line, uint32_t first, uint32_t rows, uint32_t& adler,
                  uint8_t* chunk) {
    const size_t stream_bytes = rows * line;
    const bool last_band = first + rows == view.height;
    uint32_t crc = open_chunk(chunk, "IDAT", stored_size(stream_bytes));
    uint8_t* at = chunk + 8;
    for (size_t done = 0; done < stream_bytes;) {
        const size_t size = std::min(kStoredBlock, stream_bytes - done);
        at[0] = last_band && done + size == stream_bytes ? 1 : 0;
        at[1] = static_cast<uint8_t>(size), at[2] = static_cast<uint8_t>(size >> 8);
        at[3] = static_cast<uint8_t>(~size), at[4] = static_cast<uint8_t>(~size >> 8);
        copy_stream(view, line, first, done, size, at + kBlockHeader);
        adler = libdeflate_adler32(adler, at + kBlockHeader, size);
        crc = libdeflate_crc32(crc, at, kBlockHeader + size);
        at += kBlockHeader + size;
        done += size;
    }
    return put_be32(at, crc);
}

}  // namespace

Result<std::vector<uint8_t>> encode_stored_png(PixelView view) {
    TRY(check_encode_size(view, kLargestChunk, "PNG"));
    uint8_t colour_type = 0;
    switch (view.channels) {
        case 1: colour_type = 0; break;
        case 3: colour_type = 2; break;
        case 4: colour_type = 6; break;
        default: return fail("PNG encoder: " + std::to_string(view.channels) + " channels cannot be stored");
    }
    const size_t line = size_t{view.width} * view.channels + 1;
    if (stored_size(line) > kLargestChunk) return fail("PNG encoder: a row is too long for one chunk");

    const auto band_rows = static_cast<uint32_t>(std::clamp<size_t>(kBandBytes / line, 1, view.height));
    const size_t full_bands = view.height / band_rows;
    const size_t rest_rows = view.height % band_rows;
    size_t size = sizeof kSignature + (kChunkFrame + 13) + (kChunkFrame + sizeof kZlibHeader);
    size += full_bands * (kChunkFrame + stored_size(band_rows * line));
    if (rest_rows > 0) size += kChunkFrame + stored_size(rest_rows * line);
    size += (kChunkFrame + 4) + kChunkFrame;  // the Adler-32's own IDAT chunk, IEND

    std::vector<uint8_t> file(size);
    uint8_t* at = file.data();
    std::memcpy(at, kSignature, sizeof kSignature);
    at += sizeof kSignature;
    uint8_t header[13];
    put_be32(put_be32(header, view.width), view.height);
    header[8] = 8, header[9] = colour_type, header[10] = 0, header[11] = 0, header[12] = 0;
    at = put_chunk(at, "IHDR", header, sizeof header);
    at = put_chunk(at, "IDAT", kZlibHeader, sizeof kZlibHeader);
    uint32_t adler = 1;  // Adler-32's starting value
    for (uint32_t first = 0; first < view.height; first += band_rows) {
        at = put_band(view, line, first, std::min(band_rows, view.height - first), adler, at);
    }
    uint8_t trailer[4];
    put_be32(trailer, adler);
    at = put_chunk(at, "IDAT", trailer, sizeof trailer);
    put_chunk(at, "IEND", nullptr, 0);
    return file;
}

}  // namespace cedar::image_io
