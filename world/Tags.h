#pragma once

// The tags that decide what a world script does with an object it meets: what a shot hurts, what
// the sight passes by, which walls stop the player, what a hit is worth. Scene data tags its
// objects with exactly these.

namespace tarn {

inline constexpr char kTagTower[] = "tower";          // a tower of the city
inline constexpr char kTagTower02[] = "tower02";      // an enemy tank
inline constexpr char kTagTower01[] = "tower01";      // no harm to a MangeTower02 object
inline constexpr char kTagBullet[] = "Bullet";        // the raider's damaging shot
inline constexpr char kTagBulletNot[] = "BulletNot";  // his shot out of range, which barely hurts
inline constexpr char kTagEnemyBullet[] = "EnemyBullet";      // a defender's shot
inline constexpr char kTagEnemyBullet02[] = "EnemyBullet02";  // a defender's heavy shot
inline constexpr char kTagGold[] = "Gold";                    // the raided city's gold
inline constexpr char kTagGoldExplane[] = "GoldExplane";      // the zone around it
inline constexpr char kTagPlayerCircle[] = "playerCircle";    // what towers and tanks aim at
// Walls that stop the player's walk.
inline constexpr char kTagTerrains[] = "Terrains";
inline constexpr char kTagLeftCorner[] = "LeftCorner";
inline constexpr char kTagLeftWall[] = "LeftWall";

}  // namespace tarn
