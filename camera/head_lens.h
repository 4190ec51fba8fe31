// The camera heads' lenses: drive steps per sensor pixel by zoom position, for the simulated head
// and for the station's auto positioning.
#pragma once

#include <array>

namespace korvane::camera {

// Steps per sensor pixel at zoom positions 0, 200, 400, ... 15000 (the picture moves 1 / entry
// pixels per pan or tilt step). The magnification at a position is the first entry over the
// entry there.
inline constexpr int kLensEntries = 76;
inline constexpr int kLensZoomSpacing = 200;

using LensTable = std::array<double, kLensEntries>;

// "PTZ Rev 2" and most heads: 7.1×.
inline constexpr LensTable kLensPtzRev2{
    1.4285, 1.4056, 1.3725, 1.3565, 1.3257, 1.3011, 1.2727, 1.2544, 1.228,  1.2069, 1.1824,
    1.1589, 1.1385, 1.1182, 1.0903, 1.0736, 1.0683, 1.046,  1.0162, 1.0,    0.9842, 0.9708,
    0.9523, 0.9259, 0.909,  0.8928, 0.8695, 0.8474, 0.8296, 0.8119, 0.7983, 0.7786, 0.7582,
    0.7441, 0.7305, 0.7042, 0.6944, 0.673,  0.6542, 0.6422, 0.625,  0.606,  0.5882, 0.5741,
    0.5555, 0.5418, 0.5263, 0.5116, 0.4954, 0.4803, 0.468,  0.4524, 0.4385, 0.4285, 0.4109,
    0.3964, 0.3864, 0.3738, 0.3619, 0.3493, 0.3389, 0.3255, 0.3153, 0.3043, 0.2941, 0.2845,
    0.2752, 0.2643, 0.2564, 0.2463, 0.238,  0.2298, 0.2222, 0.2158, 0.2068, 0.2,
};

// "PTZ Rev 3": 10×.
inline constexpr LensTable kLensPtzRev3{
    0.9756, 0.9478, 0.9375, 0.9202, 0.909,  0.8875, 0.872,  0.8571, 0.8426, 0.8152, 0.8021,
    0.7853, 0.7692, 0.7537, 0.7425, 0.7309, 0.7062, 0.6906, 0.6773, 0.6642, 0.647,  0.6351,
    0.6218, 0.6097, 0.5938, 0.5827, 0.5668, 0.5543, 0.5429, 0.5298, 0.5168, 0.5032, 0.4941,
    0.4816, 0.4719, 0.4587, 0.447,  0.4357, 0.4235, 0.4109, 0.4009, 0.3926, 0.3791, 0.3703,
    0.3579, 0.3496, 0.3381, 0.3278, 0.317,  0.3073, 0.2948, 0.2857, 0.2736, 0.2644, 0.2551,
    0.2463, 0.2356, 0.2305, 0.224,  0.2144, 0.2067, 0.1994, 0.1927, 0.1808, 0.1736, 0.1662,
    0.1591, 0.1515, 0.1409, 0.1312, 0.1262, 0.1219, 0.1139, 0.1086, 0.1036, 0.0968,
};

}  // namespace korvane::camera
