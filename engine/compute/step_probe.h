// Where the time of the reach steps goes, for the benchmarks: the transport
// loops (face masses, cell updates and the end-of-step copy) and the reach
// kinetics, with the cell x transported constituent x substep units the
// transport loops computed. Off unless a benchmark turns it on; when off it
// costs one test per substep.
#pragma once

namespace limnova {

struct StepProbe {
    bool on = false;
    double transport_ns = 0.0;
    double kinetics_ns = 0.0;
    double units = 0.0;
};

extern StepProbe step_probe;

}  // namespace limnova
