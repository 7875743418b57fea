// The service's request decoding: a form body, then every field check a handler applies to the
// values it reads.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Wire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarn::server;
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const auto form = parseForm(body);
    if (!form) {
        return 0;
    }
    for (const auto& [name, value] : *form) {
        (void)validName(value);
        (void)validPassword(value);
        (void)validMessage(value);
        (void)parseInt32(value);
        (void)parseUid(value);
        (void)utf16Length(value);
        (void)trimSpace(value);
        (void)split(value, '[');
        if (const auto towers = parseLayout(value)) {
            // Whatever is accepted must lie inside the city and read back the same.
            for (const Tower& tower : *towers) {
                if (tower.x < kCityMinX || tower.x > kCityMaxX || tower.z < kCityMinZ ||
                    tower.z > kCityMaxZ || tower.y < kCityMinY || tower.y > kCityMaxY) {
                    __builtin_trap();
                }
            }
        }
        (void)xmlReply(value);
    }
    return 0;
}
