/*
 * Moves images between the OpenGL back buffer, memory and PNG files, as 8-bit RGBA with tightly
 * packed rows. Reading a frame needs the OpenGL context current. The PNG functions return false
 * with a message in error when they fail, and release what libpng allocated on those paths too.
 */
#include "platform/desktop/Screenshot.h"

#include <epoxy/gl.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace tarn::desktop {
namespace {

// Lets unique_ptr close the file on every return; it does not call the deleter for a null pointer,
// so a failed open is fine.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

Image readFrame(int width, int height) {
    Image image;
    image.width = width;
    image.height = height;
    image.rgba.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    // Rows must follow each other without padding, as the row arithmetic below assumes. This
    // setting and the read buffer stay changed after the call.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, image.rgba.data());
    // OpenGL gives rows from the bottom.
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    std::vector<std::uint8_t> swap(row);
    // Swaps rows from the outside in. With height 5, rows 0 and 4 then 1 and 3 change places, and
    // the middle row 2 stays.
    for (int y = 0; y < height / 2; ++y) {
        std::uint8_t* a = image.rgba.data() + static_cast<std::size_t>(y) * row;
        std::uint8_t* b = image.rgba.data() + static_cast<std::size_t>(height - 1 - y) * row;
        std::memcpy(swap.data(), a, row);
        std::memcpy(a, b, row);
        std::memcpy(b, swap.data(), row);
    }
    // The frame's alpha is whatever drawing left there; forcing it to opaque keeps the picture
    // from looking see-through in a viewer.
    for (std::size_t i = 3; i < image.rgba.size(); i += 4) {
        image.rgba[i] = 255;
    }
    return image;
}

bool writePng(const std::filesystem::path& file, const Image& image, std::string& error) {
    std::unique_ptr<std::FILE, FileCloser> out(std::fopen(file.c_str(), "wb"));
    if (!out) {
        error = "cannot write " + file.string() + ": " + std::strerror(errno);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // A null info covers both failures, as it is also null when png could not be created.
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        error = "out of memory writing a PNG";
        return false;
    }
    // libpng reports errors by jumping back here, so this must precede the calls that write. The
    // file handle is created before it and is still closed by the return.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        error = "cannot encode " + file.string();
        return false;
    }
    png_init_io(png, out.get());
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
                 static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // A low zlib level, which favours speed over file size.
    png_set_compression_level(png, 3);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) {
        png_write_row(png, image.at(0, y));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool readPng(const std::filesystem::path& file, Image& image, std::string& error) {
    png_image reader;
    std::memset(&reader, 0, sizeof reader);
    reader.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&reader, file.c_str())) {
        error = "cannot read " + file.string() + ": " + reader.message;
        return false;
    }
    // Asks libpng to convert to 8-bit RGBA whatever the file stores. It must be set before
    // PNG_IMAGE_SIZE, which computes the buffer size from the format.
    reader.format = PNG_FORMAT_RGBA;
    image.width = static_cast<int>(reader.width);
    image.height = static_cast<int>(reader.height);
    image.rgba.resize(PNG_IMAGE_SIZE(reader));
    // A row stride of 0 means packed rows from the top. If decoding fails here, image already has
    // the new dimensions.
    if (!png_image_finish_read(&reader, nullptr, image.rgba.data(), 0, nullptr)) {
        error = "cannot decode " + file.string() + ": " + reader.message;
        png_image_free(&reader);
        return false;
    }
    return true;
}

}  // namespace tarn::desktop
