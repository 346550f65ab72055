#include "lowrance/lowrance_screen.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/output.h"
#include "base/io.h"
#include "lowrance/lowrance_answers.h"
#include "lowrance/lowrance_downloads.h"
#include "lowrance/lowrance_frame.h"
#include "lowrance/lowrance_ident.h"
#include "lowrance/lowrance_exchange.h"
#include "lowrance/lowrance_link.h"
#include "lowrance/lowrance_records.h"

namespace tesk {

namespace {

constexpr uint8_t kBlack = 0;
constexpr uint8_t kGrey = 2;
constexpr uint8_t kWhite = 3;

// What one capture keeps between the display answer and the plane reads; set
// afresh at the start of every capture.
struct LowrScreenState {
    bool params_received = false;
    LowrDisplayParams params;
    std::vector<uint8_t>* plane = nullptr;  // the plane a memory read fills
};

LowrScreenState screen;

// A chunk of a plane read: it belongs at the offset read so far, so that a
// short answer leaves its missing bytes 0 and never shifts the rest.
void plane_chunk(CurrentRecord&, Stores&, std::span<const uint8_t> chunk) {
    if (!screen.plane) return;
    std::vector<uint8_t>& plane = *screen.plane;
    const std::size_t at = static_cast<std::size_t>(lowr_state.bytes_read);
    if (at >= plane.size()) return;
    const std::size_t n = std::min(chunk.size(), plane.size() - at);
    std::memcpy(plane.data() + at, chunk.data(), n);
}

bool read_plane(CurrentRecord& current, Stores& stores, uint32_t address, int length, const char* name,
                std::vector<uint8_t>& plane) {
    plane.assign(static_cast<std::size_t>(length), 0);
    screen.plane = &plane;
    lowr_state.bytes_read = 0;
    const bool whole = read_lowr_memory(current, stores, address, static_cast<int64_t>(address) + length, name,
                                        plane_chunk);
    screen.plane = nullptr;
    return whole;
}

std::size_t stride_of(int pixels) { return ((static_cast<std::size_t>(pixels) + 1) / 2 + 3) & ~std::size_t{3}; }

class Planes {
public:
    Planes(const LowrDisplayParams& p, const std::vector<uint8_t>& black, const std::vector<uint8_t>& grey)
        : row_pixels_(p.row_pixels), black_(black), grey_(grey) {}

    // The palette index of pixel x of display-memory row `row`: black wins
    // over grey, and a pixel with neither bit is white.
    uint8_t at(int x, int row) const {
        if (x >= row_pixels_) return kWhite;
        const std::size_t bit = static_cast<std::size_t>(row) * static_cast<std::size_t>(row_pixels_) +
                                static_cast<std::size_t>(x);
        const std::size_t byte = bit / 8;
        const uint8_t mask = static_cast<uint8_t>(0x80 >> (bit % 8));
        if (byte < black_.size() && (black_[byte] & mask)) return kBlack;
        if (byte < grey_.size() && (grey_[byte] & mask)) return kGrey;
        return kWhite;
    }

private:
    int row_pixels_;
    const std::vector<uint8_t>& black_;
    const std::vector<uint8_t>& grey_;
};

void capture_display(CurrentRecord& current, Stores& stores, const LowrDisplayParams& p) {
    const LowrIDRecord& id = lowr_state.id;
    const int width = id.screen_height + (id.screen_type < 2 ? 1 : 0);
    const long rows = p.row_pixels > 0 && p.black_length > 0 ? static_cast<long>(p.black_length) * 8 / p.row_pixels : 0;
    if (width <= 0 || rows <= 0) {
        std::fprintf(stderr,
                     "The unit's display gives no picture (%d pixels wide, %d pixels a memory row, %d bytes); "
                     "no capture\n",
                     width, p.row_pixels, p.black_length);
        return;
    }
    Output out;
    if (!open_output(out)) return;

    std::vector<uint8_t> black, grey;
    const bool whole = read_plane(current, stores, p.black_address, p.black_length, "black plane", black);
    // The operator's abort of the black plane also ends the reading.
    if (whole && id.screen_type > 0 && p.grey_length > 0) read_plane(current, stores, p.grey_address, p.grey_length,
                                                                     "grey plane", grey);

    const LowrPicture picture = lowr_screen_picture(p, black, grey, width, id.screen_rotate_angle == 90);
    const auto header = lowr_bitmap_header(picture);
    out.write(header.data(), header.size());
    out.write(picture.rows.data(), picture.rows.size());
    out.close();
}

}  // namespace

bool decode_lowr_display_params(std::span<const uint8_t> data, LowrDisplayParams& out) {
    if (data.size() < kLowrDisplayParamsSize) return false;
    out.row_pixels = get_le_i16(&data[1]);
    out.black_address = get_le32(&data[5]);
    out.black_length = get_le_i16(&data[9]);
    out.grey_address = get_le32(&data[11]);
    out.grey_length = get_le_i16(&data[15]);
    return true;
}

void lowr_display_answer(std::span<const uint8_t> data) {
    if (!decode_lowr_display_params(data, screen.params)) {
        report_short_lowr_answer(kGetLowrDispParams, data.size(), kLowrDisplayParamsSize);
        return;
    }
    screen.params_received = true;
}

LowrPicture lowr_screen_picture(const LowrDisplayParams& params, const std::vector<uint8_t>& black,
                                const std::vector<uint8_t>& grey, int width, bool turned) {
    const Planes planes(params, black, grey);
    const int rows = params.row_pixels > 0 ? static_cast<int>(static_cast<long>(params.black_length) * 8 / params.row_pixels) : 0;
    LowrPicture picture;
    if (!turned) {
        // Memory row 0 is the top of the screen; the file's rows go bottom-up.
        picture.width = width;
        picture.height = rows;
        picture.stride = stride_of(width);
        picture.rows.assign(picture.stride * static_cast<std::size_t>(rows), 0);
        for (int r = 0; r < rows; ++r) {
            uint8_t* row = picture.rows.data() + static_cast<std::size_t>(rows - 1 - r) * picture.stride;
            for (int x = 0; x < width; x += 2)
                row[x / 2] = static_cast<uint8_t>(planes.at(x, r) << 4 | planes.at(x + 1, r));
        }
        return picture;
    }
    // A screen mounted a quarter turn round: the file's row s (first stored
    // first) holds column s of the memory rows, memory row 0 at its left.
    picture.width = rows;
    picture.height = width;
    picture.stride = stride_of(rows);
    picture.rows.assign(picture.stride * static_cast<std::size_t>(width), 0xFF);
    for (int s = 0; s < width; ++s) {
        uint8_t* row = picture.rows.data() + static_cast<std::size_t>(s) * picture.stride;
        for (int r = 0; r < rows; r += 2) {
            const uint8_t low = r + 1 < rows ? planes.at(s, r + 1) : 0x0F;
            row[r / 2] = static_cast<uint8_t>(planes.at(s, r) << 4 | low);
        }
    }
    return picture;
}

std::array<uint8_t, kBitmapHeaderBytes> lowr_bitmap_header(const LowrPicture& picture) {
    return bitmap16_header(picture.width, picture.height, picture.rows.size());
}

void lowrance_screen_capture(CurrentRecord& current, Stores& stores) {
    lowr_open_device(current, stores);
    screen = LowrScreenState{};
    lowr_exchange(current, stores, kGetLowrDispParams, {}, "GetLowrDispParams");
    if (screen.params_received) capture_display(current, stores, screen.params);
    lowr_exchange(current, stores, kUnfreezeLowrDisp, {}, "UnfreezeLowrDisp");
}

}  // namespace tesk
