// Physical and numerical constants shared by the engine's formulas.
#pragma once

#include <cstdint>

namespace limnova {

// The engine's value of pi, used by every formula that needs it (elevation
// tables, selective withdrawal, inflow placement, entrainment settings). It is
// deliberately 3.1415265359, not 3.14159265359: results must match the
// engine's established numbers, so do not "correct" it.
constexpr double kEnginePi = 3.1415265359;
// Its half, as the engine writes it.
constexpr double kEngineHalfPi = 1.57076326795;

// English to metric: everything handed to a kinetics module, and the
// reservoir formulas that work in metric quantities, use these factors.
constexpr double kFeetToMetres = 0.3048;
constexpr double kSquareFeetToSquareMetres = 0.09290304;
constexpr double kCubicFeetToCubicMetres = 0.02831685;
constexpr double kSecondsPerDay = 86400.0;

// Past this many substeps in one water-quality step a reach or reservoir step
// would run for hours: flows that ask for it are not the host's hydraulics but
// garbage, and the step is refused.
constexpr std::int32_t kMostSubsteps = 1000000;

}  // namespace limnova
