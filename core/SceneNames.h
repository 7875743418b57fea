#pragma once

// The scenes, by the names their data files carry. Screens load them by these names, and scripts
// that act differently at home and in a raid compare the active scene with them.

namespace tarn {

inline constexpr char kSceneLogin[] = "Login";
inline constexpr char kScenePlayerIn[] = "PlayerIn";            // the home city
inline constexpr char kScenePlayerOut[] = "PlayerOut";          // a raid on a listed player
inline constexpr char kScenePlayerTourist[] = "PlayerTourist";  // the guest raid

}  // namespace tarn
