#pragma once

// Resources by name, below the assets folder: text resources ("text/<name>.txt"), sound clips
// ("Audio/<name>.wav") and scenes ("scenes/<name>.json"). A missing resource is an absent
// result, never a crash.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace tarn {

struct AudioClip {
    std::string name;  // the clip's own name: the file name without folder and extension
    std::filesystem::path file;
    double seconds = 0;  // length, from the file's header (0 when it cannot be read)
};

class Resources {
  public:
    explicit Resources(std::filesystem::path assetsDir);

    const std::filesystem::path& assetsDir() const { return assetsDir_; }
    std::optional<std::string> text(const std::string& name) const;
    // `path` names a clip below the assets folder, e.g. "Audio/Shoot"; loaded once, then cached.
    std::shared_ptr<const AudioClip> clip(const std::string& path);
    std::filesystem::path scenePath(const std::string& sceneName) const;

    // The assets folder to use when none is given: $TARN_ASSETS, else the one next to the
    // executable's share folder, else the source tree's.
    static std::filesystem::path defaultAssetsDir();

  private:
    std::filesystem::path assetsDir_;
    std::map<std::string, std::shared_ptr<const AudioClip>> clips_;
};

}  // namespace tarn
