// Where the time of the water-quality steps goes, for the benchmarks: the
// reach transport loops (face masses, cell updates and the end-of-step copy),
// the junction and lake steps, the kinetics (the engine's work around the
// modules' calls and the modules' own) and the writing of the log, with the
// cell x transported constituent x substep units the transport loops
// computed. The clock is read around whole loops and substeps, never around
// a single module call: the time inside the modules is for the benchmark to
// find by other means. Off unless a benchmark turns it on; when off each
// measured place costs one test.
#pragma once

#include <chrono>

namespace limnova {

struct StepProbe {
    bool on = false;
    double transport_ns = 0.0;  // reach transport loops
    double network_ns = 0.0;    // junction and lake steps, less their kinetics and log
    double kinetics_ns = 0.0;   // reach and lake kinetics, the modules' own time included
    double log_ns = 0.0;        // writing log lines
    double units = 0.0;
};

extern StepProbe step_probe;

// Adds the time of its scope to a probe total when the probe is on.
class ProbeScope {
public:
    explicit ProbeScope(double& total) : total_(step_probe.on ? &total : nullptr) {
        if (total_ != nullptr) started_ = std::chrono::steady_clock::now();
    }
    ProbeScope(const ProbeScope&) = delete;
    ProbeScope& operator=(const ProbeScope&) = delete;
    ~ProbeScope() {
        if (total_ != nullptr)
            *total_ += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - started_).count();
    }

private:
    double* total_;
    std::chrono::steady_clock::time_point started_;
};

}  // namespace limnova
