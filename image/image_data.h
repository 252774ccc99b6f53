// The run-length coded data of a bit-image file: a block reader with one
// byte of look-ahead and one of push-back, and the two forms in which the
// scan lines go to the printer, decoded ("fstimg") or as run records for the
// printer to decode ("decode").
#pragma once

#include "core/data_area.h"

namespace zok {

// Reads the image file in blocks of 512 bytes through the data area's read
// block. After every read the next byte waits at pos (unless the file has
// ended), and the byte read last can be pushed back, even right after a
// refill: position 0 of a refilled block holds the last byte of the block
// before it.
class ImageReader {
public:
    ImageReader(DataArea& d, Word file);

    // Reads the first block; the number of bytes it holds.
    UWord fill_first();
    // Whether a byte waits to be read.
    bool has_byte() const { return pos_ < fill_; }
    // The byte that waits, 0 when the data has ended.
    uint8_t peek() const { return has_byte() ? block_[pos_] : 0; }
    // Copies up to count bytes; fewer only when the file ends first.
    UWord read(UWord count, uint8_t* destination);
    // Gives back the byte read last.
    void unread();

private:
    void refill();

    DataArea& d_;
    uint8_t* block_;
    Word file_;
    UWord fill_ = 0;
    UWord pos_ = 0;
    bool file_ended_ = false;
};

// What the data decoding needs of the header.
struct ImageShape {
    Word planes;           // planes per scan line, 1 or more
    Word pattern_length;   // bytes of one pattern, 0 to kImageScratchBytes
    Word line_bytes;       // bytes per scan line and plane, 1 to kFileBufferBytes
    Word lines;            // scan lines of the image, 1 or more
};

// Whether the buffers hold every line and pattern of the shape.
bool image_shape_supported(const ImageShape& shape);

// The two forms of the data: every scan line as hex bits (expanded), or
// records of repeats, patterns and bit strings (compact).
enum class ImageForm { expanded, compact };

// Sends exactly shape.lines scan lines in the form: a file that ends early
// gets its unfinished line completed with clear bits and its missing lines
// sent as clear lines, so the printer's image takes no job text for image
// data. A replication count of 0 stands for one line; a count beyond the
// lines still to come stands for those lines. Shapes the buffers cannot
// hold send nothing.
void send_image(DataArea& d, ImageReader& reader, const ImageShape& shape, ImageForm form);

}  // namespace zok
