#pragma once

// Screenshots: the drawn frame read back from OpenGL and written as PNG; and PNG files read back
// (the tests look at what was written).

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tarn::desktop {

struct Image {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;  // rows from the top
    const std::uint8_t* at(int x, int y) const {
        return &rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)) *
                     4];
    }
};

// The current drawable (its back buffer, before the swap).
Image readFrame(int width, int height);
bool writePng(const std::filesystem::path& file, const Image& image, std::string& error);
bool readPng(const std::filesystem::path& file, Image& image, std::string& error);

}  // namespace tarn::desktop
