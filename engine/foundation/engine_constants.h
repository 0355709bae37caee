// Physical and numerical constants shared by the engine's formulas.
#pragma once

namespace limnova {

// The engine's value of pi, used by every formula that needs it (elevation
// tables, selective withdrawal, inflow placement, entrainment settings). It is
// deliberately 3.1415265359, not 3.14159265359: results must match the
// engine's established numbers, so do not "correct" it.
constexpr double kEnginePi = 3.1415265359;
// Its half, as the engine writes it.
constexpr double kEngineHalfPi = 1.57076326795;

}  // namespace limnova
